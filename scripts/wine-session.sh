# One Wine server for a series of Windows programs, in a private prefix;
# sourced by scripts/windows.sh (the tests) and scripts/release-test.sh (the
# release's zip).  The caller sets WINEPREFIX (and KELVARA_WINEPREFIX for
# scripts/wine-run.sh) and calls
#   start_wine PROGRAM.exe [ARGS...]   server up, PROGRAM as the first run
#   stop_wine                          server down (also from a trap)
#
# A first run boots the prefix and starts Wine's own service processes, with
# their output away from the caller's (otherwise they hold its pipes open,
# and the first test of ctest hangs until its time-out).

stop_wine() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }

# After the first program Wine goes on starting the prefix's services (device
# drivers, plug and play, the desktop) one after another for some seconds; a
# program started meanwhile can fail to start (error 1359).  Waits until no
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
  echo "Wine's services did not settle within 60 s; going on anyway."
}

start_wine() {
  mkdir -p "$WINEPREFIX"
  # A server left running in this private prefix (an earlier run that was
  # cut short) would make the new one fail to start.
  stop_wine
  wineserver -p
  "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" "$@" </dev/null >/dev/null 2>&1 || true
  settle_wine
}
