#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, non-interactively,
# and only those that are missing. `deps.sh run`: only those that building and running the
# service needs (`make run`), without the PostgreSQL server and the test and benchmark tools.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libpugixml-dev libexpat1-dev libsqlite3-dev unixodbc unixodbc-dev libssl-dev libcli11-dev
  libcurl4-openssl-dev libmicrohttpd-dev libgnutls28-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
test_packages=(
  clang-14 postgresql odbc-postgresql tdsodbc sqlite3
  python3 curl openssl wrk nginx-light debootstrap systemd
)
[ "${1:-}" = run ] || packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
