#!/usr/bin/env bash
# The Windows build in one command: installs and builds its dependencies
# (scripts/windows-deps.sh), cross-builds kelvara.exe and kelvara-ini.exe
# into build-win/, runs the Windows unit tests there under Wine through
# ctest, then runs the Linux build's end-to-end tests (build/, built when
# missing) against the Windows programs: KELVARA_TEST_WINDOWS makes the test
# drivers start kelvara.exe through Wine, while the simulator, the ODBC rig
# and the drivers themselves stay Linux programs.
#
#   bash scripts/windows.sh           deps, build, all tests
#   bash scripts/windows.sh build     deps and build only
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
win=$repo/build-win
deps=$win/deps
mode=${1:-test}

bash scripts/deps.sh
bash scripts/windows-deps.sh "$deps"
bash scripts/build.sh "$win" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
  -DKELVARA_WINDOWS_DEPS="$deps"
echo "Built: $win/kelvara.exe $win/kelvara-ini.exe (${SECONDS} s)"
[[ $mode == build ]] && exit 0

bash scripts/build.sh build

# One Wine server for the whole run, in a private prefix; a first run boots
# the prefix and starts Wine's own service processes with their output away
# from ctest (otherwise they hold ctest's pipes open and the first test
# hangs until its time-out).
export KELVARA_WINEPREFIX=$win/wine KELVARA_WINDOWS_DEPS=$deps
export WINEPREFIX=$KELVARA_WINEPREFIX
stop_wine() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
# A server left running in this private prefix (an earlier run that was cut
# short) would make the new one fail to start.
stop_wine
wineserver -p
scripts/wine-run.sh "$win/kelvara-exitcode.exe" "$win/warm-up.code" "$win/kelvara.exe" \
  </dev/null >/dev/null 2>&1 || true
# After the first program Wine goes on starting the prefix's services (device
# drivers, plug and play, the desktop) one after another for some seconds; a
# program started meanwhile can fail to start (error 1359).  Wait until no
# process of this prefix has started for 3 seconds (at most 60).
settle_wine() {
  local deadline=$((SECONDS + 60)) newest age p
  while ((SECONDS < deadline)); do
    newest=999999
    for p in /proc/[0-9]*; do
      grep -qzx "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
      age=$(ps -o etimes= -p "${p#/proc/}" 2>/dev/null) || continue
      ((age < newest)) && newest=$age
    done
    ((newest >= 3)) && return 0
    sleep 0.5
  done
  echo "Wine's services did not settle within 60 s; testing anyway."
}
settle_wine

jobs=${KELVARA_TEST_JOBS:-2}
echo "=== Windows unit tests under Wine"
(cd "$win" && ctest --output-on-failure -j"$jobs" --timeout 600)
echo "=== End-to-end tests against kelvara.exe under Wine"
# The tests that start the program (label "program", see tests/CMakeLists.txt).
(cd build && KELVARA_TEST_WINDOWS=$win ctest --output-on-failure -j"$jobs" --timeout 600 \
  -L program)
echo "Windows stage done in ${SECONDS} s"
