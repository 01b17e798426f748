#!/usr/bin/env bash
# Download benchmark on loopback against the terminal simulator.  Measures
# side by side, in one run:
#   (a) a type-1 download by the real binary (CRC, checksum, progress writes
#       through the ODBC rig included),
#   (b) a minimal sender pushing the same file in the same 512-byte blocks
#       with the same wait-for-writable after each send,
#   (c) md5sum of the same file (the checksum pass that precedes a download),
# and prints the times, the ratio (a) / ((b) + (c)), the binary's CPU time
# per MiB and its peak RSS for a 1 MiB and a 64 MiB file.
#
#   bash bench/run.sh [REPEATS]      (default 3; the best run of each counts)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
repeats=${1:-3}
bash scripts/deps.sh
command -v /usr/bin/time >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }
bash scripts/build.sh build

site=$repo/build/bench-site
terminal=127.0.0.2
rm -rf "$site"
odbcini=$(build/tests/kelvara-demo-site "$site" "$terminal")
# The status writes go through the ODBC stack to SQLite in WAL mode with
# NORMAL sync: a commit costs what a database server's round trip would,
# instead of two fsyncs of the rollback journal on this disk.
printf 'SyncPragma=NORMAL\nJournalMode=WAL\n' >>"${odbcini#ODBCINI=}"
mkdir -p "$site/pgm" "$site/terminal"
head -c $((1 << 20)) /dev/urandom >"$site/pgm/bench1.bin"
head -c $((64 << 20)) /dev/urandom >"$site/pgm/bench64.bin"

build/kelvara-termsim --listen "$terminal" --state "$site/terminal" >"$site/termsim.out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e $site/terminal/listening ]] && break; sleep 0.1; done

best() { sort -g | head -n1; }

measure() {  # size name -> prints "a_wall a_cpu a_rss b_wall c_wall"
  local file=$site/pgm/$1
  local a_best="" b_best="" c_best="" cpu="" rss=""
  for _ in $(seq "$repeats"); do
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f "%e %U %S %M" -o "$site/time.txt" \
      env -C "$site/bin/work" "$odbcini" KELVARA_CLOCK_FILE="$site/clock.txt" \
      "$repo/build/kelvara" bench "$terminal" 1 "" "..\\..\\pgm\\$1" '*NONE' >/dev/null
    t1=$(date +%s%N)
    read -r _ user sys maxrss <"$site/time.txt"
    wall=$(printf '%d.%06d' $(( (t1 - t0) / 1000000000 )) $(( (t1 - t0) / 1000 % 1000000 )))
    if [[ -z $a_best ]] || (( $(echo "$wall < $a_best" | bc -l) )); then
      a_best=$wall; cpu=$(echo "$user + $sys" | bc -l); rss=$maxrss
    fi
    local sum
    sum=$( (printf '%s' "$(echo "$1" | tr 'A-Z' 'a-z')"; cat "$file") | md5sum | cut -c1-32 | tr 'a-f' 'A-F')
    b=$(build/bench/minimal_sender "$terminal" "$file" "$sum")
    [[ -z $b_best ]] || (( $(echo "$b < $b_best" | bc -l) )) && b_best=$b
    t0=$(date +%s%N)
    md5sum "$file" >/dev/null
    t1=$(date +%s%N)
    c=$(printf '%d.%06d' $(( (t1 - t0) / 1000000000 )) $(( (t1 - t0) / 1000 % 1000000 )))
    [[ -z $c_best ]] || (( $(echo "$c < $c_best" | bc -l) )) && c_best=$c
  done
  echo "$a_best $cpu $rss $b_best $c_best"
}

command -v bc >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq bc >/dev/null; }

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
echo "(a) kelvara type 1, (b) minimal sender, (c) md5sum; best of $repeats runs each."
echo "Goals: a/(b+c) at most 0.8 for 64 MiB and 1.0 for 1 MiB; peak RSS independent of the file size."
echo "(a) and (c) are whole processes timed from outside; (b) times itself from its start."
