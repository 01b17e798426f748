#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $1, with extra
# CMake options after it).  The build's output goes to DIR/build.log and is
# shown when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
mkdir -p "$dir"
echo "Building in $dir ..."
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
       cmake --build "$dir" -j"$(nproc)"; } >"$dir/build.log" 2>&1; then
  cat "$dir/build.log"
  echo "Build failed."
  exit 1
fi
