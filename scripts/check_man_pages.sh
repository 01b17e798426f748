#!/usr/bin/env bash
# Fails when a manual page (docs/man/*.1) and its program's own usage text
# list different things:
#   kelvara-fleet, kelvara-termsim  the long options of --help, against every
#                                   option the page names;
#   kelvara-ini                     the commands of its usage text, against
#                                   those of the page's SYNOPSIS;
#   kelvara                         the arguments of its usage text (the
#                                   console text of a run without arguments),
#                                   against the page's SYNOPSIS, in order.
# Every page also shows --version, which kelvara's usage text leaves out (it
# is the console text sites know), and every program prints "NAME VERSION".
#
#   scripts/check_man_pages.sh BUILD_DIR    (test ManPages)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
man=docs/man
bad=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A page's text without comments, with "\-" as "-" and no font changes.
page_text() {
  grep -v '^\.\\"' "$man/$1.1" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g'
}
# The SYNOPSIS section of that text, macros dropped.
synopsis() {
  page_text "$1" | sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' | sed -e '1d;$d' -e '/^\.br/d' \
    -e 's/^\.[A-Z]* *//' -e 's/"//g'
}
long_options() { grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u; }
compare() {  # what, from the usage text, from the page
  if [[ $2 != "$3" ]]; then
    echo "$1: the usage text and the manual page differ (< usage, > page):"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | grep '^[<>]' || true
    bad=1
  fi
}

for tool in kelvara-fleet kelvara-termsim; do
  compare "$tool options" "$("$build/$tool" --help | long_options)" \
    "$(page_text "$tool" | long_options)"
done

ini_commands() { grep -oE 'kelvara-ini (codes )?[-a-z]+' | sed 's/^kelvara-ini //' | sort -u; }
compare "kelvara-ini commands" "$("$build/kelvara-ini" 2>&1 >/dev/null | ini_commands || true)" \
  "$(synopsis kelvara-ini | ini_commands)"

# kelvara without arguments prints its usage text (and writes its log two
# folders up: a scratch site).
mkdir -p "$scratch/bin/work"
usage=$(cd "$scratch/bin/work" && "$build/kelvara" || true)
compare "kelvara arguments" \
  "$(grep -oE '[<[][A-Za-z]+[]>]' <<<"$usage" | tr -d '<>[]')" \
  "$(synopsis kelvara | grep -v -- '--version' | tr -d '[]' | tr ' ' '\n' |
     grep -vx -e '' -e kelvara)"

for page in kelvara kelvara-fleet kelvara-ini kelvara-termsim; do
  if ! synopsis "$page" | grep -q -- "--version"; then
    echo "$page: the manual page's SYNOPSIS does not show --version"; bad=1
  fi
  printed=$("$build/$page" --version)
  if [[ ! $printed =~ ^$page\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "$page --version printed \"$printed\""; bad=1
  fi
done

if ((bad)); then echo "Manual page check failed."; exit 1; fi
echo "Manual page check passed: every page lists what its program's usage text lists."
