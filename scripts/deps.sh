#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, non-interactively, and only those
# that are missing. `deps.sh run`: only those that building and running the service need
# (`make run`), without the PostgreSQL server and the test, fuzzing and benchmark tools;
# `deps.sh PACKAGE...`: the packages named. As root, or through sudo when it is there;
# otherwise says what to install and fails.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libpugixml-dev libexpat1-dev libsqlite3-dev unixodbc unixodbc-dev libssl-dev libcli11-dev
  libcurl4-openssl-dev libmicrohttpd-dev libgnutls28-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
test_packages=(
  clang-14 clang-16 libfuzzer-16-dev nftables postgresql odbc-postgresql tdsodbc sqlite3
  python3 curl openssl wrk nginx-light debootstrap systemd systemd-container chromium fonts-wqy-microhei
)
if [ "${1:-}" = run ]; then
  :
elif [ $# -gt 0 ]; then
  packages=("$@")
else
  packages+=("${test_packages[@]}")
fi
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
