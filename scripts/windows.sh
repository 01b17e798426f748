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

# One Wine server for the whole run, in a private prefix (wine-session.sh).
export KELVARA_WINEPREFIX=$win/wine KELVARA_WINDOWS_DEPS=$deps
export WINEPREFIX=$KELVARA_WINEPREFIX
source scripts/wine-session.sh
trap stop_wine EXIT
start_wine "$win/kelvara-exitcode.exe" "$win/warm-up.code" "$win/kelvara.exe"

jobs=${KELVARA_TEST_JOBS:-2}
echo "=== Windows unit tests under Wine"
(cd "$win" && ctest --output-on-failure -j"$jobs" --timeout 600)
echo "=== End-to-end tests against kelvara.exe under Wine"
# The tests that start the program (label "program", see tests/CMakeLists.txt).
(cd build && KELVARA_TEST_WINDOWS=$win ctest --output-on-failure -j"$jobs" --timeout 600 \
  -L program)
echo "Windows stage done in ${SECONDS} s"
