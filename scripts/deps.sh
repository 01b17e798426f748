#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, where
# they are missing.  Run as root (or with sudo available).
set -euo pipefail

packages=(g++ cmake make pkg-config libgtest-dev libgcrypt20-dev nettle-dev unixodbc unixodbc-dev odbcinst
          libsqliteodbc libsqlite3-dev sqlite3 tdsodbc zip unzip procps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The SQLite ODBC driver registers itself as "SQLite3"; make sure it is there.
if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  lib=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n1)
  printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' "$lib" "$lib" > /tmp/kelvara-odbcinst.ini
  ${SUDO:-} odbcinst -i -d -f /tmp/kelvara-odbcinst.ini >/dev/null
fi
