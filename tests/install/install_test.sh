#!/usr/bin/env bash
# The installed tree: `cmake --install` into a throwaway prefix, then a CHECKMA answered by the
# installed `pindrel` and by two hosts built against the tree, one through find_package and
# one through pkg-config. All three read the seal.ini beside the installed library (its
# module folder, lib/pindrel) and load the components installed there; nothing points them
# at a folder.
# Usage: install_test.sh BUILD_DIR C_COMPILER CXX_COMPILER [FLAGS]
# FLAGS (compile and link) are those the library was built with that a host needs too: the
# sanitizers of a sanitizer build.
set -uo pipefail
build=$1 cc=$2 cxx=$3 flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../helpers/requests.sh
source "$here/../helpers/requests.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset PINDREL_MODULE_DIR PINDREL_COMPONENT_DIR

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
lib=$prefix/lib
expect "SONAME" "Library soname: [libpindrel.so.0]" "$(readelf -d "$lib/libpindrel.so.0.1.0")"
expect "the development link" "libpindrel.so.0.1.0" "$(readlink -f "$lib/libpindrel.so")"
linked=$(ldd "$prefix/bin/pindrel" | awk '/libpindrel/ { print $3 }')
expect "the command links the installed library" "$(readlink -f "$lib/libpindrel.so.0")" \
  "$(readlink -f "$linked")"
for file in include/pindrel/pindrel.h include/pindrel/clsCheckMa.h \
  include/pindrel/component_cipher.h lib/pindrel/components/ciphercom.so \
  lib/pindrel/components/keydll.so lib/pindrel/components/pdcheck.so \
  lib/pkgconfig/pindrel.pc lib/cmake/pindrel/pindrelConfig.cmake; do
  expect "installed: $file" "yes" "$([ -f "$prefix/$file" ] && echo yes)"
done

# The environment: seal.ini beside the library; a Windows folder with nothing in it.
export PINDREL_WINDIR=$work/windir PINDREL_DATADIR=$work/data PINDREL_DRIVES=$work/drives
mkdir -p "$PINDREL_WINDIR" "$PINDREL_DATADIR" "$work/keys"
printf '[DATABASESET]\r\nBASEMODE=ACCESS\r\n[SQLSERVER]\r\nSEALBASE=%s\r\n[BANKPARAM]\r\nCHEQUENOLENGTH=8\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n' \
  "$work/seal.db" "$work/keys" >"$lib/pindrel/seal.ini"
printf '%s\r\n' "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef" >"$work/keys/vrk.dat"
pindrel=$prefix/bin/pindrel
expect "db init on the seal.ini beside the library" "ZPGL: created" "$("$pindrel" db init 2>&1)"
sqlite3 "$work/seal.db" "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '201000000001', 'x')"
code=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001234 --zplx 3)
checkma=$(call CHECKMA "<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX><ZPMA>${code: -6}</ZPMA>")
accepted="<VALUE>1</VALUE><ERROR><MESSAGE/>"
expect "CHECKMA by the installed command" "$accepted" "$(printf '%s' "$checkma" | "$pindrel" reply)"

# Hosts built against the installed tree.
if cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  expect "CHECKMA by a C host (find_package)" "$accepted" \
    "$(printf '%s' "$checkma" | "$work/consumer/consumer_c" 2>&1)"
  expect "CHECKMA by a C++ host (find_package)" "$accepted" \
    "$(printf '%s' "$checkma" | "$work/consumer/consumer_cxx" 2>&1)"
else
  cat "$work/consumer.log"
  expect "the find_package host builds" "built" "failed"
fi
# shellcheck disable=SC2046,SC2086  # pkg-config's flags and FLAGS are words
if "$cc" $flags -o "$work/consumer_pc" "$here/consumer/consumer.c" \
  $(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs pindrel) 2>"$work/pc.log"; then
  expect "CHECKMA by a C host (pkg-config)" "$accepted" \
    "$(printf '%s' "$checkma" | LD_LIBRARY_PATH=$lib "$work/consumer_pc" 2>&1)"
else
  cat "$work/pc.log"
  expect "the pkg-config host builds" "built" "failed"
fi
report
