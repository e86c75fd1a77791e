#!/usr/bin/env bash
# The command line end to end, on SQLite and on the PostgreSQL server of the test run:
# `pindrel db init`, a code from `pindrel mima` accepted by CHECKMA through `pindrel reply`,
# the refusals, a cheque run registered and found, GETKEY and an ill-formed request.
# Usage: end_to_end.sh PINDREL COMPONENT_DIR
set -uo pipefail
pindrel=$1
export PINDREL_COMPONENT_DIR=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-cli.XXXXXX")
# shellcheck source=../helpers/requests.sh
source "$(dirname "$0")/../helpers/requests.sh"
# shellcheck source=../helpers/pg.sh
source "$(dirname "$0")/../helpers/pg.sh"
pg_schema="cli_$$"

cleanup() {
  if [ -n "${pg_cleanup:-}" ]; then pg_sql "DROP SCHEMA IF EXISTS $pg_schema CASCADE" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

register() {  # register FIRST LAST
  register_run 201000000001 "$1" "$2" 01 2026-12-22 10:00:00
}

run_backend() {  # run_backend NAME
  local name=$1 dir="$work/$1"
  mkdir -p "$dir/windir" "$dir/module" "$dir/keys" "$dir/data"
  export PINDREL_WINDIR="$dir/windir" PINDREL_MODULE_DIR="$dir/module" PINDREL_DATADIR="$dir/data"
  local mode server database
  if [ "$name" = sqlite ]; then
    mode=ACCESS server=local database=seal
  else
    mode=SQLSERVER server=$(pg_part SERVER) database=$(pg_part DATABASE)
    pg_sql "CREATE SCHEMA $pg_schema" && pg_cleanup=1
    export PINDREL_ODBC_DRIVER="PostgreSQL Unicode"
    export PINDREL_ODBC_OPTIONS="PORT=$(pg_part PORT);ConnSettings={SET search_path TO $pg_schema};"
    export PINDREL_DB_USER_0=$PINDREL_TEST_PG_USER PINDREL_DB_PASSWORD_0=$PINDREL_TEST_PG_PASSWORD
  fi
  printf '[DATABASESET]\r\nBASEMODE=%s\r\n[SQLSERVER]\r\nSERVER=%s\r\nSEALBASE=%s\r\n[BANKPARAM]\r\nCHEQUENOLENGTH=8\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n' \
    "$mode" "$server" "$database" "$dir/keys" >"$dir/module/seal.ini"

  expect "$name: mima without a key file fails" "centre key file is missing" \
    "$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001234 --zplx 3 2>&1 && echo EXIT0)"
  expect "$name: GETKEY without a key file" "<MESSAGE>中心密钥文件丢失!</MESSAGE>" \
    "$(call GETKEY '' | "$pindrel" reply)"
  printf '%s\r\n' "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef" >"$dir/keys/vrk.dat"

  expect "$name: db init" "ZPGL: created" "$("$pindrel" db init 2>&1)"
  expect "$name: db init again" "ZPGL: already present" "$("$pindrel" db init 2>&1)"
  local account="ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '201000000001', 'x')"
  if [ "$name" = sqlite ]; then
    sqlite3 "$dir/data/seal.db" "INSERT INTO $account"
  else
    pg_sql "INSERT INTO $pg_schema.$account"
  fi

  local code zpma
  code=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001234 --zplx 3)
  zpma=${code: -6}
  local cheque="<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX>"
  expect "$name: the code from mima is accepted" "<VALUE>1</VALUE><ERROR><MESSAGE/>" \
    "$(call CHECKMA "$cheque<ZPMA>$zpma</ZPMA>" | "$pindrel" reply)"
  expect "$name: a wrong code is refused" "<VALUE>0</VALUE><ERROR><MESSAGE>输入密码不正确!</MESSAGE>" \
    "$(call CHECKMA "$cheque<ZPMA>x$zpma</ZPMA>" | "$pindrel" reply)"
  expect "$name: another account code" "中心与网点账号数据库不一致！" \
    "$(call CHECKMA "<ZH>201000000001</ZH><ZHDM>7</ZHDM><ZPH>1</ZPH><ZPLX>3</ZPLX><ZPMA>1</ZPMA>" | "$pindrel" reply)"
  expect "$name: GETKEY" "<VALUE>1</VALUE><ERROR><MESSAGE>0123456789ABCDEF" "$(call GETKEY '' | "$pindrel" reply)"

  expect "$name: a run registers" "<RETURN><VALUE>0</VALUE></RETURN>" \
    "$(register 00001234 00001236 | "$pindrel" reply)"
  expect "$name: a bad run is refused" "<ERROR><MESSAGE>起始支票号和结束支票号有误。</MESSAGE><NUMBER>2006</NUMBER></ERROR><VALUE>-1</VALUE>" \
    "$(register 12A 00001236 | "$pindrel" reply)"
  expect "$name: the run is found" "输入的支票号已经存在，请重新输入!" \
    "$(call ISEXISTZPID '<CheckNoBegin>00001236</CheckNoBegin><CheckNoEnd>00001240</CheckNoEnd>' | "$pindrel" reply)"
  expect "$name: a free range" "<VALUE>1</VALUE>" \
    "$(call ISEXISTZPID '<CheckNoBegin>00001237</CheckNoBegin><CheckNoEnd>00001240</CheckNoEnd>' | "$pindrel" reply)"
  expect "$name: an ill-formed text" "载入网点传输串出错!" "$(printf '<REQUEST>' | "$pindrel" reply)"
}

run_backend sqlite
if [ -n "${PINDREL_TEST_PG_CONNECTION:-}" ]; then
  run_backend postgres
elif [ "${CI:-}" = true ]; then
  echo "FAIL: PINDREL_TEST_PG_* are not set; run through scripts/test.sh"
  failed=$((failed + 1))
else
  echo "PostgreSQL skipped: PINDREL_TEST_PG_* not set (scripts/test.sh sets them)"
fi

report
