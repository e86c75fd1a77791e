#!/usr/bin/env bash
# `pindrel config check` on a working environment (exit 0, every check ok) and on each kind of
# broken one (exit 1, the problem on a line of its own with what to do); `config show` prints
# what is in effect; no password is ever printed.
# Usage: config_check.sh PINDREL COMPONENT_DIR
set -uo pipefail
pindrel=$1
export PINDREL_COMPONENT_DIR=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-cfg.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=../helpers/requests.sh
source "$(dirname "$0")/../helpers/requests.sh"
use_folders "$work"
export PINDREL_DB_PASSWORD_0="Secret-Pa55"

seal() {  # seal [extra lines]
  printf '[DATABASESET]\r\nBASEMODE=ACCESS\r\n[SQLSERVER]\r\nSEALBASE=seal\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n%b' \
    "$work/keys" "${1:-}" >"$PINDREL_MODULE_DIR/seal.ini"
}
# check NAME STATUS NEEDLE [ENV...]: config check's status and a line of its output.
# check NAME STATUS NEEDLE [VARIABLE=VALUE...]: `config check` in that environment exits with
# STATUS, says NEEDLE, and never prints the password.
check() {
  local name=$1 status=$2 needle=$3
  shift 3
  expect_status "$name" "$status" "$needle" env "$@" "$pindrel" config check
  [[ "$last_output" != *"Secret-Pa55"* ]] && passed=$((passed + 1)) ||
    { failed=$((failed + 1)); printf 'FAIL %s: the password is printed\n' "$name"; }
}

seal
"$pindrel" db init >/dev/null 2>&1
printf 'K\r\n' >"$work/keys/vrk.dat"
check "a working environment" 0 "All checks passed."
out=$("$pindrel" config show)
[[ "$out" == *"seal.ini          $PINDREL_MODULE_DIR/seal.ini, beside the library"* &&
   "$out" == *"SQLite file $PINDREL_DATADIR/seal.db"* &&
   "$out" == *"password from PINDREL_DB_PASSWORD_0"* && "$out" != *"Secret-Pa55"* ]] &&
  passed=$((passed + 1)) || { failed=$((failed + 1)); printf 'FAIL config show:\n%s\n' "$out"; }

sed -i 's/BASEMODE=ACCESS/BASEMODE=SQLSERVER/' "$PINDREL_MODULE_DIR/seal.ini"
out=$(PINDREL_ODBC_OPTIONS="PORT=1;PWD=Secret-Pa55;" "$pindrel" config show)
[[ "$out" == *"SQLOLEDB, ODBC DRIVER={FreeTDS};SERVER="*"PWD=***;"* && "$out" != *"Secret-Pa55"* ]] &&
  passed=$((passed + 1)) ||
  { failed=$((failed + 1)); printf 'FAIL a password in the ODBC options is shown:\n%s\n' "$out"; }
seal
check "a bad environment setting" 1 "PROBLEM  PINDREL_DB_POOL_IDLE=abc: expected a whole number" \
  PINDREL_DB_POOL_IDLE=abc
seal '[BANKPARAM]\r\nTOTALACCNO=abc\r\n'
check "a settings key that does not convert" 1 \
  "PROBLEM  the settings of $PINDREL_MODULE_DIR/seal.ini [BANKPARAM] TOTALACCNO=abc: Type mismatch; correct"
seal
mv "$PINDREL_DATADIR/seal.db" "$work/seal.db"
check "no database file" 1 "PROBLEM  database ACCESS seal: The SQLite database file"
sqlite3 "$PINDREL_DATADIR/seal.db" "CREATE TABLE ZL (ZHDM INTEGER)"
check "tables missing" 1 "the schema lacks the table(s) ZPGL, GS, YJZH, MERROWAYOLDMIMA; check"
rm "$PINDREL_DATADIR/seal.db"
mv "$work/seal.db" "$PINDREL_DATADIR/seal.db"
rm "$work/keys/vrk.dat"
check "no centre key file" 1 "PROBLEM  centre key file: $work/keys/vrk.dat is missing; put the key"
printf 'K\r\n' >"$work/keys/vrk.dat"
printf '[PROGID]\r\nCiphercom.Cipher=/nonexistent/cipher.so\r\n' >"$PINDREL_WINDIR/components.ini"
check "a component missing" 1 "PROBLEM  component Ciphercom.Cipher: "
rm "$PINDREL_WINDIR/components.ini"
seal '[ERROR]\r\nERRORFILE=d:\\no\\such\\logs\r\n'
check "an error log folder that cannot be made" 1 "PROBLEM  error log folder $PINDREL_DRIVES/d/no/such/logs"

report
