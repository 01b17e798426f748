#!/usr/bin/env bash
# The main job on the embedded default: a welcome-board download (type 5)
# from a demo site (SQLite through unixODBC with the SQL Server extension) to
# the terminal simulator on 127.0.0.1:5010.  Run it twice: the second run finds
# the module already on the terminal.
#
#   bash scripts/demo.sh                    the demo; the simulator stops at the end
#   bash scripts/demo.sh --keep-simulator   the simulator stays, for runs by hand
#                                           (source build/demo-site/env.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
keep=0
case "${1:-}" in
  "") ;;
  --keep-simulator) keep=1 ;;
  *) echo "usage: bash scripts/demo.sh [--keep-simulator]" >&2; exit 2 ;;
esac
bash scripts/deps.sh
bash scripts/build.sh build

site=$repo/build/demo-site
terminal=127.0.0.1
if [[ -f $site/termsim.pid ]]; then  # a simulator an earlier demo left running
  kill "$(cat "$site/termsim.pid")" 2>/dev/null || true
  rm -f "$site/termsim.pid"
  sleep 0.2
fi
odbcini=$(build/tests/kelvara-demo-site "$site" "$terminal")
mkdir -p "$site/terminal"
# For runs by hand: the site's data source and clock file, the programs on PATH.
cat >"$site/env.sh" <<ENV
# source build/demo-site/env.sh: runs by hand on the demo site
export ${odbcini@Q}
export KELVARA_CLOCK_FILE=${site@Q}/clock.txt
export PATH=${repo@Q}/build:\$PATH
ENV

sim_pid=""
stop_simulator() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_simulator EXIT

rm -f "$site/terminal/listening"
build/kelvara-termsim --listen "$terminal" --port 5010 --state "$site/terminal" \
  >"$site/termsim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [[ -e $site/terminal/listening ]] && break; sleep 0.1; done
if [[ ! -e $site/terminal/listening ]]; then
  echo "The terminal simulator did not start:"; cat "$site/termsim.out"; exit 1
fi
lines() { if [[ -f $1 ]]; then wc -l <"$1"; else echo 0; fi; }
log_lines_before=$(lines "$site/Quorivant_php/log/TermCommLog.txt")
conv_lines_before=$(lines "$site/terminal/conversation.log")

echo "=== kelvara demo $terminal 5 Empfang ..\\..\\zusatzmodule\\welcomeboard\\Willkommen.exc *NONE /D"
set +e
(cd "$site/bin/work" && env "$odbcini" KELVARA_CLOCK_FILE="$site/clock.txt" \
  "$repo/build/kelvara" demo "$terminal" 5 Empfang \
  '..\..\zusatzmodule\welcomeboard\Willkommen.exc' '*NONE' /D)
result=$?
set -e
echo "=== exit status: $result"

echo; echo "=== communication log (this run)"
tail -n +"$((log_lines_before + 1))" "$site/Quorivant_php/log/TermCommLog.txt"

echo "=== status row of the terminal"
sqlite3 -header -column "$site/odbc/kelvara.db" \
  "SELECT TrmNam, TrmDtd, TrmDbe, TrmDtp, TrmDst, TrmDpg, TrmDac FROM QVS1140TRM"

echo; echo "=== what the terminal received (commands and answers)"
tail -n +"$((conv_lines_before + 1))" "$site/terminal/conversation.log"

echo; echo "=== the profile package the terminal holds"
unzip -l "$site/terminal/prf/Empfang.prf"
echo "--- Willkommen.txt in it:"
unzip -p "$site/terminal/prf/Empfang.prf" Willkommen.txt; echo
echo; echo "=== the time control the terminal holds"
tail -n 1 "$site/terminal/timectrl.txt"
if ((keep)); then
  echo "$sim_pid" >"$site/termsim.pid"
  trap - EXIT
  echo
  echo "The simulator stays on $terminal port 5010 (stop it: kill \$(cat build/demo-site/termsim.pid))."
  echo "Runs by hand: source build/demo-site/env.sh; cd build/demo-site/bin/work"
else
  stop_simulator
  echo; echo "Simulator stopped. Run again to see the module already present (QRYEXC 200)."
fi
exit "$result"
