#!/usr/bin/env bash
# Installs what the Windows build needs and builds what Debian does not
# package for it, into a cache folder (default build-win/deps, or $1):
#   - Debian packages: the MinGW-w64 cross compiler (the -posix variant, whose
#     C++ library has std::thread), Wine, libgcrypt for MinGW, the locale
#     sources;
#   - GoogleTest for Windows, cross-built from Debian's /usr/src/googletest;
#   - Info-ZIP's zip.exe, cross-built from Debian's source package of zip
#     (a Windows program cannot start the Linux zip under Wine), and its
#     licence (zip-LICENSE, from the same source);
#   - a Latin-1 locale for Wine (see scripts/wine-run.sh).
# Each step is skipped when its result is already there, so a second run
# takes a moment.  Run as root (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
deps=$(mkdir -p "${1:-build-win/deps}" && cd "${1:-build-win/deps}" && pwd)
triple=x86_64-w64-mingw32

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

packages=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
          libgcrypt-mingw-w64-dev libgcrypt20-dev locales make cmake xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# GoogleTest for Windows.
if [[ ! -f $deps/lib/libgtest.a || ! -f $deps/lib/libgtest_main.a ]]; then
  echo "Building GoogleTest for Windows ..."
  rm -rf "$deps/googletest-build"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    >"$deps/googletest.log" 2>&1
  cmake --build "$deps/googletest-build" -j2 >>"$deps/googletest.log" 2>&1
  cmake --install "$deps/googletest-build" >>"$deps/googletest.log" 2>&1
  rm -rf "$deps/googletest-build"
fi

# zip.exe from Info-ZIP's source.  The system's apt lists hold no source
# indexes, so a private apt state (below $deps/apt, the system's sources with
# "deb" read as "deb-src") fetches them; apt checks the downloads against the
# signed index.  Only the upstream tarball is needed: Debian's patches are
# for Unix.  The newest version whose tarball the mirror serves is taken.
if [[ ! -f $deps/bin/zip.exe || ! -f $deps/bin/zip-LICENSE ]]; then
  echo "Building Info-ZIP zip.exe for Windows ..."
  apt_dir=$deps/apt
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
           "$apt_dir/src"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
            -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
            -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" -qq update
  tarball=""
  for version in $(apt-cache "${apt_opts[@]}" showsrc zip | sed -n 's/^Version: //p'); do
    rm -f "$apt_dir/src"/*
    if (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" -qq source --download-only --tar-only \
          "zip=$version" >/dev/null 2>&1); then
      tarball=$(ls "$apt_dir"/src/zip_*.orig.tar.* 2>/dev/null | head -n1)
      [[ -n $tarball ]] && break
    fi
  done
  if [[ -z $tarball ]]; then echo "No source tarball of zip could be fetched."; exit 1; fi
  rm -rf "$deps/zip-src" && mkdir -p "$deps/zip-src"
  tar -xf "$tarball" -C "$deps/zip-src" --strip-components=1
  # The makefile's assembler routines are 32-bit: use the C ones.  The
  # sources take Windows' types from <windows.h> without including it first.
  make -C "$deps/zip-src" -f win32/makefile.gcc -j2 zip.exe CC=$triple-gcc \
    RC=$triple-windres OBJA= CRCA_O= LOCAL_ZIP="-include windows.h -DNO_ASM" \
    >"$deps/zip.log" 2>&1
  mkdir -p "$deps/bin"
  cp "$deps/zip-src/zip.exe" "$deps/bin/zip.exe"
  # Its licence travels with it in the release's zip (scripts/release.sh).
  cp "$deps/zip-src/LICENSE" "$deps/bin/zip-LICENSE"
  rm -rf "$deps/zip-src" "$apt_dir"
fi

# A Latin-1 locale for Wine's view of the Linux side (arguments, file names).
if [[ ! -d $deps/locale/en_US.ISO-8859-1 ]]; then
  mkdir -p "$deps/locale"
  localedef -i en_US -f ISO-8859-1 "$deps/locale/en_US.ISO-8859-1"
fi
echo "Windows dependencies ready in $deps"
