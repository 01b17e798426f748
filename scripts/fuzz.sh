#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for a bounded time.
#
#   bash scripts/fuzz.sh [TARGET...]     each target FUZZ_SECONDS (default 60)
#                                        on its kept corpus fuzz/corpus/<name>/
#                                        and its working copy
#                                        build-fuzz/corpus/<name>/, where new
#                                        inputs go
#   bash scripts/fuzz.sh ci [TARGET...]  the same, FUZZ_SECONDS default 20,
#                                        on the kept corpus alone (new inputs
#                                        go to build-fuzz/ci-corpus/, emptied
#                                        first)
#   bash scripts/fuzz.sh merge [TARGET...]
#                                        adds to the kept corpus the inputs of
#                                        the working copy that reach code the
#                                        kept corpus does not
#
# Targets: answers arguments settings_file time_zone settings_store
# fleet_list fleet_retry (the executable is fuzz_<name>).  A finding (crash, sanitizer
# report, failed check, hang, leak) fails the script; the reproducer is
# build-fuzz/findings/<name>-..., run again with
#   build-fuzz/fuzz/fuzz_<name> build-fuzz/findings/<name>-...
# Each target runs in one process (at most one at a time), with TMPDIR inside
# build-fuzz/, so its scratch files stay there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=run
if [[ ${1:-} == ci || ${1:-} == merge ]]; then mode=$1; shift; fi
all=(answers arguments settings_file time_zone settings_store fleet_list fleet_retry)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "unknown fuzz target: $t (${all[*]})"; exit 2; }
done
if [[ $mode == ci ]]; then seconds=${FUZZ_SECONDS:-20}; else seconds=${FUZZ_SECONDS:-60}; fi

# clang and libFuzzer's runtime (libclang-rt-14-dev on Debian 12) besides
# the build's own packages.
bash scripts/deps.sh
need=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

dir=build-fuzz
mkdir -p "$dir"
echo "Building the fuzz targets in $dir ..."
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_FUZZ=ON \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
       cmake --build "$dir" -j"$(nproc)" --target kelvara_fuzz; } >"$dir/build.log" 2>&1; then
  cat "$dir/build.log"
  echo "Build failed."
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$dir/tmp" "$dir/findings" "$dir/logs"
export TMPDIR=$root/$dir/tmp

max_len() {  # room for an answer longer than the 2000 bytes kept, a list
  case $1 in   # longer than the fleet reader's 8 KiB reads
    answers) echo 6000 ;;
    fleet_list | fleet_retry) echo 10000 ;;
    *) echo 4096 ;;
  esac
}

if [[ $mode == merge ]]; then
  for t in "${targets[@]}"; do
    [[ -d $dir/corpus/$t ]] || continue
    mkdir -p "fuzz/corpus/$t"
    "$dir/fuzz/fuzz_$t" -merge=1 -close_fd_mask=3 -max_len="$(max_len "$t")" \
      "fuzz/corpus/$t" "$dir/corpus/$t" >"$dir/logs/$t-merge.log" 2>&1 ||
      { cat "$dir/logs/$t-merge.log"; exit 1; }
    echo "$t: $(ls "fuzz/corpus/$t" | wc -l) inputs kept"
  done
  exit 0
fi

failed=0
for t in "${targets[@]}"; do
  work=$dir/corpus/$t
  if [[ $mode == ci ]]; then work=$dir/ci-corpus/$t; rm -rf "$work"; fi
  mkdir -p "$work"
  log=$dir/logs/$t.log
  touch "$dir/logs/$t.start"
  # One process, inputs one after the other; new inputs go to the working
  # copy (the first directory); stdout and stderr of the code under test
  # are closed (its console texts), libFuzzer's and the sanitizers' reports
  # still come through.
  if "$dir/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len="$(max_len "$t")" -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$t-" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$t: ${seconds} s, ${runs:-?} inputs run, no finding ($(ls "$work" | wc -l) in $work)"
  else
    failed=1
    tail -n 60 "$log"
    echo "$t: FINDING (log $log); reproducer:"
    find "$dir/findings" -name "$t-*" -newer "$dir/logs/$t.start" | sed 's/^/  /'
  fi
done
if ((failed)); then
  echo "Fuzzing found faults; run a reproducer again with build-fuzz/fuzz/fuzz_<name> FILE."
  exit 1
fi
echo "Fuzzing: no finding."
