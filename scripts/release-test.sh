#!/usr/bin/env bash
# CI's release stage: builds the release (scripts/release.sh, reusing build/
# and build-win/), installs both Debian packages into this machine with apt,
# and runs the installed programs from PATH on a demo site (as a site would:
# from its working directory), against the installed simulator on
# 127.26.0.1:
#   kelvara --version, man -w for every page, a type-21 job by kelvara and
#   the same through kelvara-fleet, kelvara-ini list;
# then unpacks the Windows zip into the site's bin folder, checks its sums
# and line ends, and runs kelvara.exe --version and the same job under Wine.
# At the end the packages are removed again, with whatever apt installed for
# them (man-db included, when this stage installed it), so the machine is as
# it was.  Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
start=$SECONDS
terminal=127.26.0.1

if dpkg-query -W -f='${Status}' kelvara kelvara-termsim 2>/dev/null | grep -q "ok installed"; then
  echo "Kelvara's packages are already installed here; remove them before this test."
  exit 1
fi

bash scripts/release.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
release_done=$SECONDS

work=$(mktemp -d /tmp/kelvara-release-test.XXXXXX)
sim_pid=""
to_install=()
fail() { echo "FAILED: $*"; exit 1; }
cleanup() {
  local rc=$?
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  [[ $(type -t stop_wine) == function ]] && stop_wine
  # Everything this stage installed goes again (the packages, and what apt
  # brought for them), nothing else.
  if ((${#to_install[@]})); then
    echo "Removing what the test installed: ${to_install[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${to_install[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  if ((rc == 0)); then echo "Release stage done in $((SECONDS - start)) s"; fi
}
trap cleanup EXIT

echo "=== Installing the packages"
# man -w needs man-db; installed only for the test when missing.
extra=()
dpkg-query -W -f='${Status}' man-db 2>/dev/null | grep -q "install ok installed" || extra+=(man-db)
install=(--no-install-recommends "$repo"/dist/kelvara_*.deb "$repo"/dist/kelvara-termsim_*.deb
         "${extra[@]}")
mapfile -t to_install < <(apt-get install -s "${install[@]}" 2>/dev/null | awk '/^Inst / { print $2 }')
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${install[@]}" >/dev/null
dpkg-query -W kelvara kelvara-termsim

echo "=== The installed programs"
[[ $(command -v kelvara) == /usr/bin/kelvara ]] || fail "kelvara is not /usr/bin/kelvara"
for p in kelvara kelvara-fleet kelvara-ini kelvara-termsim; do
  [[ $($p --version) == "$p $version" ]] || fail "$p --version printed \"$($p --version)\""
  echo "$p --version: $($p --version)"
  if grep -qs '^path-exclude=/usr/share/man/' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "man -w $p: skipped (dpkg on this machine leaves out /usr/share/man)"
  else
    page=$(man -w "$p") || fail "man -w $p"
    [[ $page == /usr/share/man/man1/$p.1.gz ]] || fail "man -w $p gave $page"
    echo "man -w $p: $page"
  fi
done

echo "=== A demo site, the installed simulator on $terminal"
site=$work/site
odbcini=$(build/tests/kelvara-demo-site "$site" "$terminal")
mkdir -p "$site/terminal"
kelvara-termsim --listen "$terminal" --state "$site/terminal" >"$work/termsim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [[ -e $site/terminal/listening ]] && break; sleep 0.1; done
[[ -e $site/terminal/listening ]] || { cat "$work/termsim.out"; fail "the simulator did not start"; }

clock_line=$'^DatumUhrzeit=[0-9]{14}, Datumsformat=1, Funkuhrstatus=-\r?$'
run_in_site() {
  (cd "$site/bin/work" && env "$odbcini" KELVARA_CLOCK_FILE="$site/clock.txt" "$@")
}
echo "--- kelvara tester $terminal 21 '' '' '*NONE'"
out=$(run_in_site kelvara tester "$terminal" 21 '' '' '*NONE') || fail "kelvara exited with $?"
echo "$out"
[[ $out =~ $clock_line ]] || fail "kelvara printed no clock"
echo "--- kelvara-fleet --plain tester 21 '' '' '*NONE' $terminal"
out=$(run_in_site kelvara-fleet --plain tester 21 '' '' '*NONE' "$terminal") ||
  fail "kelvara-fleet exited with $?"
echo "$out"
[[ $out == *"1 run in "*": 1 ok, 0 failed, "* ]] || fail "kelvara-fleet's run failed"
keys=$(kelvara-ini list "$site/Files/Quorivant.Ini" | tr '\n' ' ')
echo "kelvara-ini list: $keys"
[[ $keys == *DATABASE* ]] || fail "kelvara-ini list shows no DATABASE"
runs=$(grep -c 'Start Kelvara.exe' "$site/Quorivant_php/log/TermCommLog.txt")
((runs == 2)) || fail "the site's log shows $runs runs, not 2"

echo "=== The Windows zip, unpacked into the site's bin folder"
rm -f "$site/bin/zip.exe"
unzip -q "$repo/dist/kelvara-$version-windows-x64.zip" -d "$site/bin"
ls -l "$site/bin"
(cd "$site/bin" && tr -d '\r' <SHA256SUMS.txt | sha256sum --check --quiet) || fail "SHA256SUMS.txt"
for f in README-Windows.txt zip-LICENSE.txt SHA256SUMS.txt; do
  [[ $(grep -c $'\r$' "$site/bin/$f") == $(wc -l <"$site/bin/$f") ]] || fail "$f has lines without CR LF"
done
export KELVARA_WINEPREFIX=$repo/build-win/wine KELVARA_WINDOWS_DEPS=$repo/build-win/deps
export WINEPREFIX=$KELVARA_WINEPREFIX
source scripts/wine-session.sh
start_wine "$site/bin/kelvara.exe" --version
out=$(run_in_site "$repo/scripts/wine-run.sh" ../kelvara.exe --version </dev/null) ||
  fail "kelvara.exe --version exited with $?"
[[ $out == "kelvara $version"$'\r' ]] || fail "kelvara.exe --version printed \"$out\""
echo "kelvara.exe --version: ${out%$'\r'}"
echo "--- kelvara.exe tester $terminal 21 '' '' '*NONE' (Wine)"
out=$(run_in_site "$repo/scripts/wine-run.sh" ../kelvara.exe tester "$terminal" 21 '' '' '*NONE' \
      </dev/null) || fail "kelvara.exe exited with $?"
echo "${out%$'\r'}"
[[ $out =~ $clock_line ]] || fail "kelvara.exe printed no clock"
stop_wine
echo "Installed and tested in $((SECONDS - release_done)) s after the release's build"
