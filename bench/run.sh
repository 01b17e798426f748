#!/usr/bin/env bash
# Download benchmark on loopback against the terminal simulator.  Measures
# side by side, in one run, each as a whole process timed from outside the
# same way (bench/timed.cc: start to end of the wait, CPU time, peak RSS):
#   (a) a type-1 download by the real binary (checksum, CRC, progress writes
#       through the ODBC rig included),
#   (b) a minimal sender pushing the same file in the same 512-byte blocks
#       with the same wait-for-writable after each send (login included),
#   (c) md5sum of the same file (the checksum pass that precedes a download),
# and prints the times, the ratio (a) / ((b) + (c)) beside its goal, the
# binary's CPU time per MiB and its peak RSS for a 1 MiB and a 64 MiB file.
# Then a run that transfers nothing (type 21): start to exit, and where its
# time goes phase by phase (bench/phases.cc).
#
#   bash bench/run.sh [REPEATS]      (default 3; the best run of each counts)
#
# KELVARA=/path/to/kelvara measures another build of the program (an older
# one, say) against the same yardsticks.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
repeats=${1:-3}
bash scripts/deps.sh
command -v bc >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq bc >/dev/null; }
bash scripts/build.sh build

site=$repo/build/bench-site
terminal=127.0.0.2
rm -rf "$site"
odbcini=$(build/tests/kelvara-demo-site "$site" "$terminal")
export "${odbcini?}" KELVARA_CLOCK_FILE="$site/clock.txt"
# The benchmark measures the host program, not the test rig's database: the
# status writes go through the ODBC stack to SQLite without syncing and with
# the rollback journal in memory, so a statement costs tens of microseconds.
# A site's database adds its own round trip per statement; the statements a
# run makes are counted below.
printf 'SyncPragma=OFF\nJournalMode=MEMORY\n' >>"${ODBCINI}"
mkdir -p "$site/pgm" "$site/terminal"
head -c $((1 << 20)) /dev/urandom >"$site/pgm/bench1.bin"
head -c $((64 << 20)) /dev/urandom >"$site/pgm/bench64.bin"

build/kelvara-termsim --listen "$terminal" --state "$site/terminal" >"$site/termsim.out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e $site/terminal/listening ]] && break; sleep 0.1; done
if ! kill -0 "$sim_pid" 2>/dev/null || [[ ! -e $site/terminal/listening ]]; then
  echo "The simulator did not start on $terminal:5010 (is another one listening there?):"
  cat "$site/termsim.out"
  exit 1
fi

timed=$repo/build/bench/timed
work=$site/bin/work
program=${KELVARA:-$repo/build/kelvara}
kelvara() { "$timed" --cwd "$work" "$program" bench "$terminal" "$@"; }
# Keeps, of "wall cpu rss" lines, the one with the least wall time.
least() { sort -g | head -n1; }

measure() {  # file -> prints "a_wall a_cpu a_rss b_wall c_wall"
  local file=$site/pgm/$1 sum a b c
  sum=$( (printf '%s' "$(echo "$1" | tr 'A-Z' 'a-z')"; cat "$file") | md5sum | cut -c1-32 | tr 'a-f' 'A-F')
  : >"$site/a.txt"; : >"$site/b.txt"; : >"$site/c.txt"
  for _ in $(seq "$repeats"); do
    kelvara 1 "" "..\\..\\pgm\\$1" '*NONE' >>"$site/a.txt"
    "$timed" build/bench/minimal_sender "$terminal" "$file" "$sum" >>"$site/b.txt"
    "$timed" md5sum "$file" >>"$site/c.txt"
  done
  read -r a_wall a_cpu a_rss < <(least <"$site/a.txt")
  read -r b _ < <(least <"$site/b.txt")
  read -r c _ < <(least <"$site/c.txt")
  echo "$a_wall $a_cpu $a_rss $b $c"
}

printf '%-8s %10s %10s %10s %10s %6s %12s %10s\n' size "(a) s" "(b) s" "(c) s" "a/(b+c)" "goal" "CPU ms/MiB" "peak RSS"
declare -A GOAL=([1]=1.0 [64]=0.8)
declare -A A B C
for item in "1 bench1.bin" "64 bench64.bin"; do
  set -- $item
  read -r a cpu rss b c < <(measure "$2")
  A[$1]=$a; B[$1]=$b; C[$1]=$c
  ratio=$(echo "scale=3; $a / ($b + $c)" | bc -l)
  cpu_per_mib=$(echo "scale=2; $cpu * 1000 / $1" | bc -l)
  printf '%-8s %10.4f %10.4f %10.4f %10s %6s %12s %7s KB\n' "$1 MiB" "$a" "$b" "$c" "$ratio" "${GOAL[$1]}" "$cpu_per_mib" "$rss"
done
marginal=$(echo "scale=3; (${A[64]} - ${A[1]}) / (${B[64]} - ${B[1]} + ${C[64]} - ${C[1]})" | bc -l)
echo "per MiB beyond the fixed start (64 MiB minus 1 MiB): a/(b+c) = $marginal"
echo "(a) kelvara type 1, (b) minimal sender, (c) md5sum; each a whole process timed the same way;"
echo "best of $repeats runs each, taken in turns."
echo "Goals: a/(b+c) at most 0.8 for 64 MiB and 1.0 for 1 MiB; peak RSS independent of the file size."

# A run that transfers nothing: type 21 (read the terminal's clock).
: >"$site/t21.txt"; : >"$site/true.txt"
for _ in $(seq $((repeats * 4))); do
  kelvara 21 "" "" '*NONE' >>"$site/t21.txt"
  "$timed" /bin/true >>"$site/true.txt"
done
read -r t21 t21_cpu _ < <(least <"$site/t21.txt")
read -r t_true _ < <(least <"$site/true.txt")
printf '\ntype 21 (no transfer), start to exit: %.2f ms (CPU %.2f ms); /bin/true: %.2f ms\n' \
  "$(echo "$t21 * 1000" | bc -l)" "$(echo "$t21_cpu * 1000" | bc -l)" "$(echo "$t_true * 1000" | bc -l)"

# Statements per run, from the rig's statement trace.
count_statements() {  # typ quelle -> count
  local trace=$site/statements.txt
  rm -f "$trace"
  KELVARA_SQL_TRACE=$trace "$timed" --cwd "$work" "$program" bench "$terminal" "$1" "" "$2" '*NONE' >/dev/null
  grep -c . "$trace" || true
}
echo "statements per run: type 21 $(count_statements 21 ""), type 1 with 1 MiB $(count_statements 1 '..\..\pgm\bench1.bin')"

# Where the time of a type-21 run goes: the run's steps timed one by one in a
# process of their own (median of the runs), the driver and the SQL extension
# loaded first on their own.
driver=$(odbcinst -q -d -n SQLite3 | sed -n 's/^Driver=//p')
[[ $driver == /* ]] || driver=/usr/lib/x86_64-linux-gnu/odbc/$driver
: >"$site/phases.txt"
for _ in $(seq $((repeats * 4))); do
  (cd "$work" && "$repo/build/bench/phases" "$driver" "$repo/build/kelvara_sqlserver_ext.so" \
    bench "$terminal" 21 "" "" '*NONE' 2>/dev/null | grep -E '^[a-z-]+ [0-9.]+$') >>"$site/phases.txt"
done
echo "type 21 phase by phase (ms, median of $((repeats * 4)) runs):"
awk '{v[$1] = v[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END { for (i = 1; i <= n; i++) {
             k = split(substr(v[order[i]], 2), xs, " ");
             for (a = 1; a <= k; a++) for (b = a + 1; b <= k; b++) if (xs[b] < xs[a]) { t = xs[a]; xs[a] = xs[b]; xs[b] = t }
             printf "  %-22s %6.2f\n", order[i], xs[int((k + 1) / 2)] } }' "$site/phases.txt"
