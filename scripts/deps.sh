#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, non-interactively,
# and only those that are missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang-14
  libpugixml-dev libexpat1-dev libsqlite3-dev unixodbc unixodbc-dev libssl-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql odbc-postgresql tdsodbc sqlite3
  libmicrohttpd-dev libgnutls28-dev python3 openssl
  debootstrap curl systemd
  chromium fonts-wqy-microhei
)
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
