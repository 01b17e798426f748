#!/usr/bin/env bash
# Tests the shell commands the docs show (README.md, docs/*.md), and the
# links between the docs.
#
# A command a reader may type stands in a fenced block marked "sh", one
# command a line (a line ending in "\" goes on in the next; a "#" comment
# may follow).  Indented blocks are output, formats and layouts, and are not
# read.  Two kinds of "sh" block:
#
#   ```sh        an example for a real site or machine: each command is
#                checked, not run.  `bash FILE` names a file of the sources;
#                `kelvara` gets six arguments (a seventh only /D) and a type
#                of the manual's type table; kelvara-fleet, kelvara-termsim
#                and ctest name only options their --help lists; kelvara-ini
#                only commands its usage text lists; any other command is
#                one this machine knows.
#   ```sh demo   runs, after the same checks, against a demo site (the one
#                scripts/demo.sh lays out) in a scratch directory, with the
#                terminal simulator standing in for the terminal 127.0.0.1
#                (here 127.32.0.1: this test's loopback block) and the
#                programs of BUILD_DIR first on PATH.  The block runs as one
#                script under `set -e` from the site's working directory, or
#                from the top of the sources (the site being build/demo-site)
#                when its first command is a cd or sources build/...; every
#                command must succeed.
#
#   scripts/check_doc_commands.sh BUILD_DIR    (test DocCommands)
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "$1" && pwd) || { echo "usage: $0 BUILD_DIR"; exit 2; }
terminal=127.32.0.1   # tests/support/addresses.h: Block::kDocCommands
bad=0
scratch=$(mktemp -d)
sim_pid=""
cleanup() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  if [[ -z ${KELVARA_KEEP_SITES:-} ]]; then rm -rf "$scratch"; else echo "kept: $scratch"; fi
}
trap cleanup EXIT
fail() { echo "$1"; bad=1; }

# The type numbers of the manual's type table: "1", "3, 4", "902..907".
known_types=()
while IFS='|' read -r _ numbers _; do
  numbers=${numbers// /}
  if [[ $numbers =~ ^([0-9]+)\.\.([0-9]+)$ ]]; then
    for ((t = BASH_REMATCH[1]; t <= BASH_REMATCH[2]; t++)); do known_types+=("$t"); done
  else
    IFS=, read -ra list <<<"$numbers"
    known_types+=("${list[@]}")
  fi
done < <(sed -n '/^| Typ | Job | Profil | QuellDatei |/,/^$/p' docs/manual.md | sed '1,2d;/^$/d')
((${#known_types[@]})) || fail "docs/manual.md: no type table found"

fleet_help=$("$build/kelvara-fleet" --help)
termsim_help=$("$build/kelvara-termsim" --help)
ini_usage=$("$build/kelvara-ini" 2>&1)
ctest_help=$(ctest --help)

# Whether every option in words 2.. is one the help text names.
options_known() {  # where, help text, words...
  local where=$1 help=$2 word
  shift 3
  for word in "$@"; do
    [[ $word == -* ]] || continue
    grep -qE -- "(^|[ ,\[])${word%%=*}([ ,=]|\]|$)" <<<"$help" ||
      fail "$where: option $word is not in the program's help"
  done
}

# Checks one command line (continuations joined).
check_command() {  # where, line
  local where=$1 line=$2 words=()
  local -
  set -f  # the words as a shell reads them, without globbing
  if ! eval "words=( $line
)" 2>/dev/null; then
    fail "$where: not one plain command: $line"; return
  fi
  while ((${#words[@]})) && [[ ${words[0]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    words=("${words[@]:1}")  # an environment setting before the command
  done
  ((${#words[@]})) || return
  case ${words[0]} in
    bash)
      [[ -f ${words[1]:-} ]] || fail "$where: bash ${words[1]:-}: no such file in the sources" ;;
    kelvara)
      if [[ ${words[*]:1} != --version && ${words[*]:1} != --help ]]; then
        local n=$((${#words[@]} - 1))
        if ((n == 7)); then
          [[ ${words[7],,} == /d ]] || fail "$where: kelvara's seventh argument is /D: $line"
        elif ((n != 6)); then
          fail "$where: kelvara takes six arguments (and /D), not $n: $line"
        fi
        local type=${words[3]:-} t found=0
        for t in "${known_types[@]}"; do [[ $t == "$type" ]] && found=1; done
        ((found)) || fail "$where: kelvara type \"$type\" is not in the manual's type table"
      fi ;;
    kelvara-fleet) options_known "$where" "$fleet_help" "${words[@]}" ;;
    kelvara-termsim) options_known "$where" "$termsim_help" "${words[@]}" ;;
    ctest) options_known "$where" "$ctest_help" "${words[@]}" ;;
    kelvara-ini)
      local command=${words[1]:-}
      [[ $command == codes ]] && command="codes ${words[2]:-}"
      [[ $command == --version ]] ||
        grep -qF "kelvara-ini $command " <<<"$ini_usage" ||
        fail "$where: kelvara-ini $command is not in its usage text" ;;
    cd) ;;
    *) type -t "${words[0]}" >/dev/null || fail "$where: ${words[0]}: no such command here" ;;
  esac
}

# The demo site, its simulator, the programs on PATH.
demo_ready=0
start_demo() {
  mkdir -p "$scratch/top/build"
  site=$scratch/top/build/demo-site
  odbcini=$("$build/tests/kelvara-demo-site" "$site" "$terminal") ||
    { fail "the demo site could not be laid out"; return 1; }
  # As scripts/demo.sh writes it, for the blocks that source it.
  printf 'export %q\nexport KELVARA_CLOCK_FILE=%q\nexport PATH=%q:$PATH\n' \
    "$odbcini" "$scratch/clock.txt" "$build" >"$site/env.sh"
  mkdir -p "$scratch/terminal"
  "$build/kelvara-termsim" --listen "$terminal" --state "$scratch/terminal" \
    >"$scratch/termsim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [[ -e $scratch/terminal/listening ]] && break; sleep 0.1; done
  [[ -e $scratch/terminal/listening ]] ||
    { fail "the terminal simulator did not start: $(cat "$scratch/termsim.out")"; return 1; }
  demo_ready=1
}

run_block() {  # where, block text
  local where=$1 block=${2//127.0.0.1/$terminal} start
  ((demo_ready)) || start_demo || return
  start=$site/bin/work
  [[ $block == cd\ * || $block == source\ build/* ]] && start=$scratch/top
  if ! out=$(cd "$start" && env "$odbcini" KELVARA_CLOCK_FILE="$scratch/clock.txt" \
      PATH="$build:$PATH" timeout 120 bash -e -c "$block" 2>&1 </dev/null); then
    fail "$where: the block failed:"$'\n'"$block"$'\n'"--- its output:"$'\n'"$out"
  fi
}

blocks=0
ran=0
for file in README.md docs/*.md; do
  in_block=0; kind=""; text=""; pending=""; start_line=0; n=0
  while IFS= read -r raw || [[ -n $raw ]]; do
    n=$((n + 1))
    if ((!in_block)); then
      if [[ $raw =~ ^\`\`\`sh(\ +(demo))?\ *$ ]]; then
        in_block=1; kind=${BASH_REMATCH[2]}; text=""; pending=""; start_line=$n
      fi
      continue
    fi
    if [[ $raw == '```' ]]; then
      in_block=0; blocks=$((blocks + 1))
      [[ -z $pending ]] || check_command "$file:$start_line" "$pending"
      if [[ $kind == demo ]]; then run_block "$file:$start_line" "$text"; ran=$((ran + 1)); fi
      continue
    fi
    text+=$raw$'\n'
    if [[ $raw == *\\ ]]; then pending+="${raw%\\} "; continue; fi
    pending+=$raw
    check_command "$file:$n" "$pending"
    pending=""
  done <"$file"
  ((in_block)) && fail "$file:$start_line: a block that does not end"
done

# The links between the docs: each names a file that exists and, after "#",
# a heading of it (as GitHub makes anchors: lower case, blanks to "-",
# punctuation but "-" and "_" dropped).
anchors() { grep -E '^#+ ' "$1" | sed -E 's/^#+ //' | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9_\n-'; }
links=0
for file in README.md docs/*.md; do
  dir=$(dirname "$file")
  while IFS= read -r link; do
    links=$((links + 1))
    target=${link%%#*}
    anchor=""; [[ $link == *#* ]] && anchor=${link#*#}
    path=$file; [[ -n $target ]] && path=$dir/$target
    if [[ ! -e $path ]]; then fail "$file: link to $link: no such file"; continue; fi
    [[ -z $anchor ]] || anchors "$path" | grep -qx -- "$anchor" ||
      fail "$file: link to $link: no such heading"
  done < <(grep -oE '\]\([^) ]+\)' "$file" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:')
done

if ((bad)); then echo "Doc command check failed."; exit 1; fi
echo "Doc command check passed: the commands of $blocks blocks checked, $ran demo blocks run, $links links followed."
