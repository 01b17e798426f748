#!/usr/bin/env bash
# Fails when a file of the program includes a header of a layer above its own.
# Layers, lowest first: platform, base, db, terminal, presentation, run
# (src/main.cc belongs to run).  A layer may include its own headers and
# those of the layers below it.  The terminal layer is also kept apart from
# the database: the conversation reports status through base/status_report.h
# and never includes db/.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform base db terminal presentation run)
rank() {
  local i
  for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}
bad=0
while IFS= read -r file; do
  rel=${file#src/}
  own=${rel%%/*}
  [[ $rel == main.cc ]] && own=run
  own_rank=$(rank "$own")
  if ((own_rank < 0)); then
    echo "$file: not inside a layer folder (${layers[*]})"; bad=1; continue
  fi
  while IFS= read -r line; do
    target=${line#*\"}; target=${target%%/*}
    target_rank=$(rank "$target")
    ((target_rank < 0)) && continue
    if ((target_rank > own_rank)); then
      echo "$file: includes ${line#*#include } from layer '$target', above '$own'"
      bad=1
    elif [[ $own == terminal && $target == db ]]; then
      echo "$file: includes ${line#*#include }: the terminal layer stays apart from the database"
      bad=1
    fi
  done < <(grep -E '^#include "[a-z_]+/' "$file" || true)
done < <(find src -name '*.h' -o -name '*.cc' | sort)
if ((bad)); then echo "Layer check failed."; exit 1; fi
echo "Layer check passed: every include goes to the same layer or below, and terminal/ includes no db/."
