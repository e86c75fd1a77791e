#!/usr/bin/env bash
# Each kind of broken environment shows its real cause on standard error and in error.txt (the
# five-field entry), answers carry a short cause with the reference of that entry, and no
# password, centre key or payment code appears anywhere. SQLite: a deleted, corrupt, read-only
# and locked file; PostgreSQL: a wrong password, a server that is down, a listener that never
# answers, a lock held past the command time-out; a missing component; a settings key that
# does not convert.
# Usage: failures.sh PINDREL COMPONENT_DIR
set -uo pipefail
pindrel=$1
export PINDREL_COMPONENT_DIR=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-fail.XXXXXX")
chmod 755 "$work"
# shellcheck source=../helpers/requests.sh
source "$(dirname "$0")/../helpers/requests.sh"
# shellcheck source=../helpers/pg.sh
source "$(dirname "$0")/../helpers/pg.sh"
holders=()
cleanup() {
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
use_folders "$work"
key=0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef
printf '%s\r\n' "$key" >"$work/keys/vrk.dat"
log="$PINDREL_DRIVES/c/errorpath/error.txt"
code=Q7W3E9  # the payment code of every CHECKMA below: it must never be written anywhere

fail() { failed=$((failed + 1)); printf 'FAIL %s\n' "$*"; }
ok() { passed=$((passed + 1)); }

seal() {  # seal MODE SERVER DATABASE [extra lines]
  printf '[DATABASESET]\r\nBASEMODE=%s\r\n[SQLSERVER]\r\nSERVER=%s\r\nSEALBASE=%s\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n%b' \
    "$1" "$2" "$3" "$work/keys" "${4:-}" >"$PINDREL_MODULE_DIR/seal.ini"
}
checkma() { call CHECKMA "<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX><ZPMA>$code</ZPMA>"; }
isexist() { call ISEXISTZPID '<CheckNoBegin>00001234</CheckNoBegin><CheckNoEnd>00001236</CheckNoEnd>'; }
register() {
  printf '<REQUEST><FILELIST/><CALLFUNC><COM NAME="t" FUNCTION="UpdateZPGL"><PARAMLIST><PARAM Accno="201000000001"/><PARAM CheckNoF="00001234"/><PARAM CheckNoL="00001236"/><PARAM PzTypeNo="3"/><PARAM OpCode="01"/><PARAM SHHY="01"/><PARAM OpDate="2026-12-22"/><PARAM OpTime="10:00:00"/></PARAMLIST></COM></CALLFUNC></REQUEST>'
}

# expect_failure NAME REQUEST-FUNCTION WHERE CAUSE [SECRET] [RUNNER...]: runs one request with
# a fresh error.txt, then checks that stderr and error.txt both name WHERE with CAUSE, that the
# entry has the five fields, that an answer's reference is the entry's, and that no secret shows.
expect_failure() {
  local name=$1 request=$2 where=$3 cause=$4 secret=${5:-}
  shift 5 2>/dev/null || shift $#
  rm -f "$log"
  local answer errors entries
  answer=$("$request" | "$@" "$pindrel" reply 2>"$work/stderr")
  errors=$(cat "$work/stderr")
  entries=$(iconv -f GBK -t UTF-8 "$log" 2>/dev/null)
  local good=1
  [[ "$errors" == *"$where"*"$cause"* ]] || { good=0; fail "$name: stderr lacks '$where … $cause':"; printf '%s\n' "$errors"; }
  if [[ "$entries" != *"$where  "*"$cause"* ]]; then
    good=0; fail "$name: error.txt lacks '$where … $cause':"; printf '%s\n' "$entries"
  elif ! grep -qaE "^[^ ].*  -?[0-9]+  .*  [0-9]{4}-[0-9]{2}-[0-9]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2}"$'\r'"\$" "$log"; then
    good=0; fail "$name: error.txt entry is not five fields ending in CR LF"; cat -A "$log"
  fi
  local ref
  ref=$(grep -oE 'ref [0-9a-f]{8}' <<<"$answer" | head -1)
  if [ -n "$ref" ] && [[ "$entries" != *"$ref"* ]]; then
    good=0; fail "$name: the answer's $ref is not in error.txt"
  fi
  # The answer repeats the request (the code in it); what is written must not.
  for s in "$code" "$key" ${secret:+"$secret"}; do
    if [[ "$errors$entries" == *"$s"* ]]; then good=0; fail "$name: a secret ($s) was written"; fi
  done
  [[ "$answer" == *"$key"* ]] && { good=0; fail "$name: the centre key is in the answer"; }
  [ "$good" = 1 ] && ok
  last_answer=$answer
}

# --- SQLite ---
seal ACCESS local seal
expect_failure "deleted database file" checkma "CSealConnection.COpen" \
  "The SQLite database file \"$PINDREL_DATADIR/seal.db\" could not be opened: unable to open database file"
expect_failure "deleted file, register look-up" isexist "CSealConnection.COpen" "unable to open database file"
[[ "$last_answer" == *"<MESSAGE>the database cannot be opened or reached (ref "* ]] && ok ||
  fail "ISEXISTZPID answer without the short cause: $last_answer"
[[ "$last_answer" != *"$PINDREL_DATADIR"* ]] && ok || fail "the answer names a server path: $last_answer"

printf 'this is not a database at all, only text that fills a page ....' >"$PINDREL_DATADIR/seal.db"
expect_failure "corrupt database file" checkma "CSealConnection.COpen" "file is not a database"

rm -f "$PINDREL_DATADIR/seal.db"
"$pindrel" db init >/dev/null 2>&1 || fail "db init"
sqlite3 "$PINDREL_DATADIR/seal.db" "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '201000000001', 'x')"
if [ "$(id -u)" = 0 ]; then
  # root writes any file: the read-only case runs as an unprivileged user.
  chmod 755 "$work"/* "$PINDREL_DATADIR"; chmod 644 "$PINDREL_DATADIR/seal.db"
  mkdir -p "$PINDREL_DRIVES/c/errorpath"
  chmod 777 "$PINDREL_DRIVES" "$PINDREL_DRIVES/c" "$PINDREL_DRIVES/c/errorpath"
  expect_failure "read-only database file" register "CSealConnection.COpen" "attempt to write a readonly database" "" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups
  rm -rf "$PINDREL_DRIVES/c/errorpath"
else
  chmod 444 "$PINDREL_DATADIR/seal.db"
  expect_failure "read-only database file" register "CSealConnection.COpen" "attempt to write a readonly database"
  chmod 644 "$PINDREL_DATADIR/seal.db"
fi

# Another session holds the write lock for as long as its input stays open.
mkfifo "$work/lock.sql"
sqlite3 "$PINDREL_DATADIR/seal.db" <"$work/lock.sql" >/dev/null 2>&1 &
holders+=($!)
exec 3>"$work/lock.sql"
printf 'BEGIN IMMEDIATE;\nINSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (9, "9", "x");\n' >&3
sleep 0.5
expect_failure "locked database file" register "CSealConnection.BeginTrans" "database is locked" "" \
  env PINDREL_DB_COMMAND_TIMEOUT=1
exec 3>&-

# A failure that leaves no answer at all (the request text comes back unchanged) is logged too.
printf '' >"$work/keys/vrk.dat"
getkey() { call GETKEY ''; }
expect_failure "centre key file without a line" getkey "clsCheckMa.Reply" "vrk.dat"
printf '%s\r\n' "$key" >"$work/keys/vrk.dat"

# --- components and settings ---
printf '[PROGID]\r\nCiphercom.Cipher=/nonexistent/cipher.so\r\n' >"$PINDREL_WINDIR/components.ini"
expect_failure "component missing" checkma "clsCheckMa.CHECKMA" "/nonexistent/cipher.so"
[[ "$last_answer" == *"<MESSAGE>a component could not be loaded (ref "* ]] && ok ||
  fail "component answer: $last_answer"
rm -f "$PINDREL_WINDIR/components.ini"

seal ACCESS local seal '[BANKPARAM]\r\nTOTALACCNO=abc\r\n'
expect_failure "settings key wrong" checkma "CSysCfg.GetParameter" \
  "$PINDREL_MODULE_DIR/seal.ini [BANKPARAM] TOTALACCNO=abc: Type mismatch"
[[ "$(cat "$work/stderr")" == *"系统提示: 初始化系统参数错误！Type mismatch ($PINDREL_MODULE_DIR/seal.ini [BANKPARAM] TOTALACCNO=abc)"* ]] &&
  ok || fail "the notice lacks its text and detail: $(cat "$work/stderr")"

# --- PostgreSQL ---
if [ -n "${PINDREL_TEST_PG_CONNECTION:-}" ]; then
  schema="fail_$$"
  pg_sql "CREATE SCHEMA $schema"
  trap 'pg_sql "DROP SCHEMA IF EXISTS $schema CASCADE" 2>/dev/null; cleanup' EXIT
  export PINDREL_ODBC_DRIVER="PostgreSQL Unicode"
  base_options="ConnSettings={SET search_path TO $schema};"
  export PINDREL_ODBC_OPTIONS="PORT=$(pg_part PORT);$base_options"
  export PINDREL_DB_USER_0=$PINDREL_TEST_PG_USER PINDREL_DB_PASSWORD_0=$PINDREL_TEST_PG_PASSWORD
  seal SQLSERVER "$(pg_part SERVER)" "$(pg_part DATABASE)"
  "$pindrel" db init >/dev/null 2>&1 || fail "db init on PostgreSQL"
  pg_sql "INSERT INTO $schema.zl (zhdm, accno, accname) VALUES (1001, '201000000001', 'x')"

  wrong="Wr0ng-Pa55;word"
  expect_failure "wrong password" checkma "CSealConnection.COpen" "password authentication failed" "$wrong" \
    env PINDREL_DB_PASSWORD_0="$wrong"

  free_port=$("$(dirname "$0")/../../scripts/free_port.sh")
  expect_failure "server down" checkma "CSealConnection.COpen" "Connection refused" "" \
    env PINDREL_ODBC_OPTIONS="PORT=$free_port;$base_options"

  python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8); print(s.getsockname()[1], flush=True); time.sleep(60)' \
    >"$work/silent.port" 2>/dev/null </dev/null &
  holders+=($!)
  for _ in 1 2 3 4 5 6 7 8 9 10; do [ -s "$work/silent.port" ] && break; sleep 0.2; done
  expect_failure "server never answers the login" checkma "CSealConnection.COpen" "timeout expired" "" \
    env PINDREL_DB_CONNECT_TIMEOUT=1 PINDREL_ODBC_OPTIONS="PORT=$(cat "$work/silent.port");$base_options"
  kill "${holders[-1]}" 2>/dev/null

  pg_psql -c "BEGIN; LOCK TABLE $schema.zpgl IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(30); COMMIT;" \
    >/dev/null 2>&1 </dev/null &
  holders+=($!)
  sleep 0.5
  expect_failure "lock wait past the time-out" register "" "57014" "" env PINDREL_DB_COMMAND_TIMEOUT=1
  # The lock goes with the session that holds it; then the same request succeeds.
  pg_sql "SELECT pg_terminate_backend(pid) FROM pg_stat_activity
          WHERE query LIKE '%LOCK TABLE $schema.zpgl%' AND pid <> pg_backend_pid()"
  wait "${holders[-1]}" 2>/dev/null
  [[ "$(register | "$pindrel" reply 2>&1)" == *"<RETURN><VALUE>0</VALUE></RETURN>"* ]] && ok ||
    fail "the register does not recover after the lock"
elif [ "${CI:-}" = true ]; then
  fail "PINDREL_TEST_PG_* are not set; run through scripts/test.sh"
else
  echo "PostgreSQL skipped: PINDREL_TEST_PG_* not set (scripts/test.sh sets them)"
fi

report
