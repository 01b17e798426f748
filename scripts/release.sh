#!/usr/bin/env bash
# Builds a release into dist/ (made anew):
#   kelvara_<version>-<rev>_amd64.deb          kelvara, kelvara-fleet, kelvara-ini
#   kelvara-termsim_<version>-<rev>_amd64.deb  the terminal simulator
#     (CPack in build/, see cmake/packaging.cmake), checked with lintian: an
#     error fails the release, warnings are shown;
#   kelvara-<version>-windows-x64.zip          kelvara.exe, kelvara-ini.exe,
#     zip.exe with Info-ZIP's licence, the guide docs/windows.md and
#     SHA256SUMS.txt (text files with CR LF), from build-win/
#     (scripts/windows.sh build);
#   SHA256SUMS                                 the sums of the three.
# The version is the CMake project's (CMakeLists.txt).  Builds what is not
# built yet; run as root on Debian 12 (it installs what is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
dist=$repo/dist
start=$SECONDS

bash scripts/deps.sh
# lintian checks the packages; CPack takes the library dependencies from
# dpkg-shlibdeps (dpkg-dev).
missing=()
for p in lintian dpkg-dev file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

bash scripts/build.sh build
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
rm -rf "$dist" build/cpack
mkdir -p "$dist"

echo "=== Debian packages (version $version)"
if ! (cd build && cpack -G DEB -B "$repo/build/cpack") >build/cpack.log 2>&1; then
  cat build/cpack.log; echo "cpack failed."; exit 1
fi
cp build/cpack/*.deb "$dist/"
for deb in "$dist"/*.deb; do
  echo "--- $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends Recommends Suggests
done
echo "=== lintian"
# Errors fail the release; warnings are shown.  (As root lintian says it
# would rather not be; it only reads the packages.)
lintian_rc=0
lintian_out=$(lintian --fail-on error "$dist"/*.deb 2>&1) || lintian_rc=$?
grep -v 'running with root privileges' <<<"$lintian_out" || echo "(no tags)"
if ((lintian_rc)); then echo "lintian found errors."; exit 1; fi

echo "=== Windows zip"
bash scripts/windows.sh build
win=$repo/build-win
stage=$win/release
name=kelvara-$version-windows-x64
rm -rf "$stage" && mkdir -p "$stage"
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }
# The programs without their debugging information (as the packages' are).
for exe in kelvara.exe kelvara-ini.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$win/$exe"
done
cp "$win/deps/bin/zip.exe" "$stage/"
crlf "$win/deps/bin/zip-LICENSE" "$stage/zip-LICENSE.txt"
crlf docs/windows.md "$stage/README-Windows.txt"
files=(kelvara.exe kelvara-ini.exe zip.exe zip-LICENSE.txt README-Windows.txt)
(cd "$stage" && sha256sum "${files[@]}") >"$stage/SHA256SUMS.lf"
crlf "$stage/SHA256SUMS.lf" "$stage/SHA256SUMS.txt" && rm "$stage/SHA256SUMS.lf"
# The same files give the same zip: one time stamp (the commit's), no
# owners.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
touch -d "@$stamp" "$stage"/*
(cd "$stage" && TZ=UTC zip -q -X -9 "$dist/$name.zip" "${files[@]}" SHA256SUMS.txt)
unzip -l "$dist/$name.zip"

(cd "$dist" && sha256sum -- *.deb *.zip >SHA256SUMS)
echo "=== dist/"
ls -l "$dist"
echo "Release $version built in $((SECONDS - start)) s"
