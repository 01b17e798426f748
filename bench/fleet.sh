#!/usr/bin/env bash
# Fleet benchmark on loopback: one type-20 job (set the terminal's clock)
# against TERMINALS simulated terminals whose every answer is delayed DELAY ms,
#   (a) one run after another in a shell loop,
#   (b) kelvara-fleet at 1, 8, 32 and 64 runs at once (LEVELS="1 8 32 64 128"
#       in the environment chooses others),
# each once (or REPEATS times, the best counting).  Prints wall time, speed-up
# over the loop, runs per second and the host CPU per run (user + system of
# every kelvara run and of the fleet itself; the simulators' own CPU apart).
#
#   bash bench/fleet.sh [REPEATS] [TERMINALS] [DELAY]   (defaults 1, 200, 50)
#
# Every simulator is its own process on its own address 127.13.x.y; all are
# started at once, waited for (bounded), and stopped on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
repeats=${1:-1}
count=${2:-200}
delay=${3:-50}
bash scripts/deps.sh
for tool in time bc; do
  command -v "$tool" >/dev/null || [[ -x /usr/bin/$tool ]] || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$tool" >/dev/null; }
done
bash scripts/build.sh build

site=$repo/build/bench-fleet-site
rm -rf "$site"
terminals=()
for ((i = 0; i < count; i++)); do terminals+=("127.13.$((i / 250)).$((i % 250 + 1))"); done
odbcini=$(build/tests/kelvara-demo-site "$site" "${terminals[@]}")
# As in bench/run.sh: WAL and NORMAL sync, so a status write costs what a
# database server's round trip would, not two fsyncs of a rollback journal.
printf 'SyncPragma=NORMAL\nJournalMode=WAL\n' >>"${odbcini#ODBCINI=}"

pids=()
stop_sims() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_sims EXIT
mkdir -p "$site/sims"
for t in "${terminals[@]}"; do
  mkdir -p "$site/sims/$t"
  build/kelvara-termsim --listen "$t" --state "$site/sims/$t" --delay-ms "$delay" \
    --idle-timeout 30 >"$site/sims/$t/termsim.out" 2>&1 &
  pids+=($!)
done
for _ in $(seq 300); do
  up=$(find "$site/sims" -name listening | wc -l)
  ((up == count)) && break
  sleep 0.1
done
((up == count)) || { echo "only $up of $count simulators came up" >&2; exit 1; }

job=(bench 20 '*NOW' '' '*NONE')
run_env=(env -C "$site/bin/work" "$odbcini" KELVARA_CLOCK_FILE="$site/clock.txt")

# Busy and total jiffies of the whole host so far (all cores, every process:
# the simulators and anything else running on the machine included).
host_jiffies() {
  local _cpu user nice system idle iowait rest
  read -r _cpu user nice system idle iowait rest </proc/stat
  local total=$((user + nice + system + idle + iowait))
  for x in $rest; do total=$((total + x)); done
  echo "$((total - idle - iowait)) $total"
}

# CPU seconds the simulators have used so far (user + system).
sims_cpu() {
  local ticks=0 pid fields
  for pid in "${pids[@]}"; do
    [[ -r /proc/$pid/stat ]] || continue
    read -r -a fields <"/proc/$pid/stat"
    ticks=$((ticks + fields[13] + fields[14]))
  done
  echo "$ticks / $(getconf CLK_TCK)" | bc -l
}

# Prints "wall cpu failures host_busy_percent sims_cpu" for one configuration.
measure() {
  local mode=$1 best_wall="" best_cpu="" best_busy="" best_sims="" failures=0
  for _ in $(seq "$repeats"); do
    read -r busy0 total0 < <(host_jiffies)
    sims0=$(sims_cpu)
    if [[ $mode == loop ]]; then
      "${run_env[@]}" /usr/bin/time -f "%e %U %S" -o "$site/time.txt" bash -c '
        failed=0
        for t in "${@:6}"; do
          '"$repo"'/build/kelvara "$1" "$t" "$2" "$3" "$4" "$5" >/dev/null 2>&1 || failed=$((failed + 1))
        done
        echo "$failed" >'"$site"'/loop-failures.txt' _ "${job[@]}" "${terminals[@]}"
      failures=$(cat "$site/loop-failures.txt")
    else
      "${run_env[@]}" /usr/bin/time -f "%e %U %S" -o "$site/time.txt" \
        "$repo/build/kelvara-fleet" --all --match '127.13.*' --parallel "$mode" --plain --discard-output \
        --json "$site/fleet.json" "${job[@]}" >/dev/null || true
      failures=$(grep -vc '"state":"ok"' "$site/fleet.json" || true)
    fi
    read -r busy1 total1 < <(host_jiffies)
    sims1=$(sims_cpu)
    read -r wall user sys <"$site/time.txt"
    cpu=$(echo "$user + $sys" | bc -l)
    if [[ -z $best_wall ]] || (($(echo "$wall < $best_wall" | bc -l))); then
      best_wall=$wall; best_cpu=$cpu; best_sims=$(echo "$sims1 - $sims0" | bc -l)
      best_busy=$((100 * (busy1 - busy0) / (total1 - total0 > 0 ? total1 - total0 : 1)))
    fi
  done
  echo "$best_wall $best_cpu $failures $best_busy $best_sims"
}

cores=$(nproc)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %8s %8s %8s %11s %11s %11s %7s %7s\n' "" "wall s" speed-up "runs/s" \
  "CPU ms/run" "sims ms/run" "CPU-bound s" "host %" failed
loop_wall=""
for mode in loop ${LEVELS:-1 8 32 64}; do
  read -r wall cpu failures busy sims < <(measure "$mode")
  [[ -z $loop_wall ]] && loop_wall=$wall
  label=$([[ $mode == loop ]] && echo "shell loop" || echo "fleet -p $mode")
  printf '%-16s %8.2f %8.1f %8.1f %11.1f %11.1f %11.2f %7s %7s\n' "$label" "$wall" \
    "$(echo "$loop_wall / $wall" | bc -l)" "$(echo "$count / $wall" | bc -l)" \
    "$(echo "$cpu * 1000 / $count" | bc -l)" "$(echo "$sims * 1000 / $count" | bc -l)" \
    "$(echo "($cpu + $sims) / $cores" | bc -l)" "$busy" "$failures"
done
echo "$count terminals, every answer delayed $delay ms, job: type 20 *NOW; best of $repeats."
echo "CPU ms/run: user + system of all kelvara runs (and the fleet) per run."
echo "sims ms/run: the same for the $count simulators (not on the host in real use)."
echo "CPU-bound s: both spread over the host's $cores cores, the least wall time they allow."
echo "host %: how busy the host's cores were meanwhile (everything on the machine)."
