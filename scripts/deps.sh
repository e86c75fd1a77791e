#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (or the packages named as
# arguments), non-interactively, and only those that are missing. As root, or through sudo
# when it is there; otherwise says what to install and fails.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang-14
  libpugixml-dev libexpat1-dev libsqlite3-dev unixodbc unixodbc-dev libssl-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql odbc-postgresql tdsodbc sqlite3
  libmicrohttpd-dev libgnutls28-dev libsystemd-dev python3 openssl
  debootstrap curl systemd nginx-light wrk
  clang-16 libfuzzer-16-dev
)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "deps.sh: run this as root (or install sudo), or install them: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
# sudo clears the environment, so the setting goes on the command line.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq)
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
