#!/usr/bin/env bash
# Runs a Windows program under Wine the way the Windows build's tests do:
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# - a private Wine prefix (KELVARA_WINEPREFIX, default build-win/wine), never
#   the user's ~/.wine;
# - Wine's own messages off, no Mono or Gecko installer;
# - a Latin-1 locale (built by scripts/windows-deps.sh into
#   KELVARA_WINDOWS_DEPS/locale), so arguments in Windows-1252 reach the
#   program as they are instead of as "?".
# ODBCINI and every other variable of the caller pass through to the program
# (Wine's odbc32 hands the connection to the host's unixODBC).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${KELVARA_WINDOWS_DEPS:-$repo/build-win/deps}
export WINEPREFIX=${KELVARA_WINEPREFIX:-$repo/build-win/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset LANGUAGE
# Drive Z: is the Linux root.  Programs that ask for its volume label (zip.exe
# does, for every file) make Wine open the root's block device, which a
# container may not allow, and Wine then prints a message on standard error
# that the tests would read as the program's.  A null device for Z: answers
# instead (the label then comes from Wine's fallback).
# Programs started at the same time may each make the link: one wins.
if [[ -d $WINEPREFIX/dosdevices && ! -L $WINEPREFIX/dosdevices/z:: ]]; then
  ln -s /dev/null "$WINEPREFIX/dosdevices/z::" 2>/dev/null || [[ -L $WINEPREFIX/dosdevices/z:: ]]
fi
if [[ -d $deps/locale/en_US.ISO-8859-1 ]]; then
  exec env LOCPATH="$deps/locale" LC_ALL=en_US.ISO-8859-1 wine "$@"
fi
exec wine "$@"
