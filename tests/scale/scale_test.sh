#!/usr/bin/env bash
# Scale-out: `pindrel serve` processes on loopback behind nginx (packaging/nginx/pindrel.conf)
# on one shared PostgreSQL database. Prints CHECKMA requests per second through nginx with 1,
# 2 and 3 servers; then, with three, sends CHECKMA from many connections and overlapping
# UpdateZPGL runs from many branches at once, each run with its own operator code and time,
# and kills one server in the middle. Checks: every answer is right or a clear refusal (an
# HTTP error or a lost connection); every row of ZPGL carries the code of a run answered "0"
# (or of a run whose answer was lost with the killed server) and lies in that run; no row
# carries the code of a run answered "-1"; every number of a run answered "0" is registered;
# the servers left answer everything after the kill.
# Usage: scale_test.sh PINDREL COMPONENT_DIR NGINX_CONF
set -uo pipefail
pindrel=$1 site=$3
export PINDREL_COMPONENT_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../helpers/requests.sh
source "$here/../helpers/requests.sh"
# shellcheck source=../helpers/pg.sh
source "$here/../helpers/pg.sh"

missing=
[ -n "${PINDREL_TEST_PG_CONNECTION:-}" ] || missing="PINDREL_TEST_PG_* (run through scripts/test.sh)"
for tool in nginx wrk curl psql; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
if [ -n "$missing" ]; then
  echo "missing: $missing"
  [ "${CI:-}" = true ] && exit 1
  echo "SKIPPED"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-scale.XXXXXX")
schema="scale_$$"
declare -a pid port
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill -TERM "$nginx_pid" 2>/dev/null
  for p in "${pid[@]}"; do kill -TERM "$p" 2>/dev/null; done
  wait 2>/dev/null
  pg_sql "DROP SCHEMA IF EXISTS $schema CASCADE" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One seal database on the shared server, in a schema of this run.
mkdir -p "$work/windir" "$work/module" "$work/keys" "$work/log" "$work/nginx/tmp"
export PINDREL_WINDIR=$work/windir PINDREL_MODULE_DIR=$work/module PINDREL_DATADIR=$work
export PINDREL_DRIVES=$work/drives PINDREL_ODBC_DRIVER="PostgreSQL Unicode"
export PINDREL_ODBC_OPTIONS="PORT=$(pg_part PORT);ConnSettings={SET search_path TO $schema};"
export PINDREL_DB_USER_0=$PINDREL_TEST_PG_USER PINDREL_DB_PASSWORD_0=$PINDREL_TEST_PG_PASSWORD
pg_sql "CREATE SCHEMA $schema" || exit 1
printf '[DATABASESET]\r\nBASEMODE=SQLSERVER\r\n[SQLSERVER]\r\nSERVER=%s\r\nSEALBASE=%s\r\n[BANKPARAM]\r\nCHEQUENOLENGTH=8\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n[ERROR]\r\nERRORFILE=%s\r\n' \
  "$(pg_part SERVER)" "$(pg_part DATABASE)" "$work/keys" "$work/log" >"$work/module/seal.ini"
printf '%s\r\n' "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef" >"$work/keys/vrk.dat"
"$pindrel" db init >"$work/init.log" 2>&1 || { cat "$work/init.log"; exit 1; }
account=201000000001
pg_sql "INSERT INTO $schema.ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '$account', 'x')"
code=$("$pindrel" mima --zh $account --zhdm 1001 --zph 00001234 --zplx 3)
export CHECKMA_REQUEST=$work/checkma.xml
call CHECKMA "<ZH>$account</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX><ZPMA>${code: -6}</ZPMA>" >"$CHECKMA_REQUEST"

free_port() { "$here/../../scripts/free_port.sh"; }

start_server() {  # start_server I: server I on a port of its own choosing
  "$pindrel" serve --listen 127.0.0.1:0 --threads 2 >"$work/serve$1.log" 2>&1 &
  pid[$1]=$!
  for _ in $(seq 100); do
    port[$1]=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/serve$1.log" | grep -o '[0-9]*$')
    [ -n "${port[$1]}" ] && return 0
    sleep 0.05
  done
  cat "$work/serve$1.log"
  return 1
}

# The site file as shipped, with its upstream servers replaced by ours and its listen
# address by a free loopback port, inside a minimal nginx.conf that also has a black hole: a
# server that reads a request and closes the connection without an answer. The upstream HOLE
# stands for the black hole. Each attempt takes ports of its own: a port found free may be
# taken by a test running beside this one before nginx binds it.
start_nginx() {  # start_nginx ADDRESS|HOLE...
  local servers
  for _ in 1 2 3; do
    nginx_port=$(free_port)
    hole_port=$(free_port)
    servers=$(echo "$*" | sed "s/HOLE/127.0.0.1:$hole_port/g")
    awk -v servers="$servers" -v listen="127.0.0.1:$nginx_port" '
      /^ *server 10\.0\.0\.[0-9]+:8480/ {
        if (!done) { n = split(servers, s, " "); for (i = 1; i <= n; i++) { line = $0; sub(/10\.0\.0\.[0-9]+:8480/, s[i], line); print line } }
        done = 1; next }
      /^ *listen 80;/ { sub(/80;/, listen ";") }
      { print }' "$site" >"$work/nginx/pindrel.conf"
    cat >"$work/nginx/nginx.conf" <<CONF
$([ "$(id -u)" -eq 0 ] && echo "user nobody nogroup;")
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  include $work/nginx/pindrel.conf;
  server { listen 127.0.0.1:$hole_port; return 444; }
}
CONF
    nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    nginx_pid=$!
    for _ in $(seq 100); do
      curl -fs -o /dev/null --max-time 2 "http://127.0.0.1:$nginx_port/healthz" && return 0
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -TERM "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null
    nginx_pid=
  done
  cat "$work/nginx/error.log"
  return 1
}

stop_nginx() {
  kill -QUIT "$nginx_pid"
  wait "$nginx_pid" 2>/dev/null
  nginx_pid=
}

load() {  # load SECONDS LOG: CHECKMA from 64 connections through nginx; prints the answers line
  wrk -t4 -c64 -d"$1"s --timeout 10s -s "$here/checkma.lua" "http://127.0.0.1:$nginx_port/reply" >"$2" 2>&1
  grep '^answers:' "$2" || echo "answers: none ($(tail -n 1 "$2"))"
}

field() {  # field NAME LINE: the number after NAME= in an answers line
  grep -o "$1=[0-9]*" <<<"$2" | cut -d= -f2
}

for i in 1 2 3; do start_server "$i" || exit 1; done
servers() {  # servers N: the addresses of the first N servers
  local i
  for ((i = 1; i <= $1; i++)); do echo "127.0.0.1:${port[$i]}"; done
}

# Requests per second with 1, 2 and 3 servers; nothing may be refused or wrong.
for n in 1 2 3; do
  start_nginx $(servers "$n") || exit 1
  load 1 "$work/warm$n.log" >/dev/null
  line=$(load 3 "$work/rate$n.log")
  echo "CHECKMA through nginx with $n server(s): $(field rps "$line") requests/s"
  expect_same "$n server(s): every CHECKMA accepted" "0 0 0" \
    "$(field refused "$line") $(field wrong "$line") $(field socket_errors "$line")"
  stop_nginx
done

# Overlapping runs from many branches: run i registers 200 numbers from 10000 + 100 i, so
# each shares half its numbers with the next. The "bad" runs have an operator code longer
# than the column, so the database refuses them after their transaction began.
runs=36
send_run() {  # send_run I OPCODE: posts run I; its HTTP status and answer go to run.I.*
  local first=$((10000 + 100 * $1))
  register_run $account "$(printf '%08d' $first)" "$(printf '%08d' $((first + 199)))" "$2" \
    2026-12-24 "$(printf '10:%02d:%02d' $(($1 / 60)) $(($1 % 60)))" >"$work/run.$1.xml"
  echo "$1 $first $((first + 199)) $2" >"$work/run.$1.info"
  curl -s --max-time 30 -o "$work/run.$1.answer" -w '%{http_code}' \
    -H 'Content-Type: text/xml; charset=utf-8' --data-binary "@$work/run.$1.xml" \
    "http://127.0.0.1:$nginx_port/reply" >"$work/run.$1.status"
}
wave() {  # wave FROM TO: runs FROM..TO at once, each as its own branch
  local i opcode
  for ((i = $1; i <= $2; i++)); do
    opcode=$(printf 'BR%02d-OP%03d' $((i % 12)) "$i")
    [ $((i % 9)) -eq 4 ] && opcode="$opcode-$(printf 'x%.0s' $(seq 40))"
    send_run "$i" "$opcode" &
    run_pids+=($!)
  done
}
run_pids=()

start_nginx $(servers 3) || exit 1
load 6 "$work/mixed.log" >"$work/mixed.answers" &
load_pid=$!
sleep 1
wave 0 11
sleep 1
wave 12 23
kill -KILL "${pid[2]}"
wait "${pid[2]}" 2>/dev/null
killed_at=$SECONDS
sleep 1
wave 24 35
wait "$load_pid"
wait "${run_pids[@]}"
mixed=$(cat "$work/mixed.answers")
echo "during the kill: $mixed"
expect_same "no CHECKMA answered wrongly during the kill" 0 "$(field wrong "$mixed")"

# Each run's outcome: ok ("0"), failed ("-1") or lost (no answer from a server).
: >"$work/outcomes"
for ((i = 0; i < runs; i++)); do
  status=$(cat "$work/run.$i.status") answer=$(cat "$work/run.$i.answer" 2>/dev/null)
  if [ "$status" = 200 ] && [[ "$answer" == *"<VALUE>0</VALUE>"* ]]; then
    outcome=ok
  elif [ "$status" = 200 ] && [[ "$answer" == *"<VALUE>-1</VALUE>"* ]]; then
    outcome=failed
  elif [ "$status" = 200 ]; then
    outcome=wrong
  else
    outcome=lost
  fi
  echo "$(cat "$work/run.$i.info") $outcome" >>"$work/outcomes"
  # The runs sent before or after the kill have an answer, by their kind.
  if [ "$i" -lt 12 ] || [ "$i" -ge 24 ]; then
    want=ok
    [[ "$(cat "$work/run.$i.info")" == *xxxx* ]] && want=failed
    expect_same "run $i answered" "$want" "$outcome"
  fi
done
expect "no run answered wrongly" "" "$(grep ' wrong$' "$work/outcomes")"
echo "runs: $(awk '{ n[$5]++ } END { for (k in n) printf "%s=%d ", k, n[k] }' "$work/outcomes")"

# The register against the runs' outcomes.
pg_rows "SELECT zpid, opcode FROM $schema.zpgl" | tr '|' ' ' >"$work/rows"
verdict=$(awk '
  FNR == NR { first[$4] = $2; last[$4] = $3; outcome[$4] = $5; runs[NR] = $4; nruns = NR; next }
  {
    n = $1 + 0; code = $2; registered[n] = 1; rows++
    if (!(code in outcome)) { print "row " $1 " carries an unknown code " code; next }
    if (outcome[code] == "failed") print "row " $1 " carries the code of a failed run " code
    if (n < first[code] || n > last[code]) print "row " $1 " lies outside the run of " code
    if (outcome[code] == "lost") lost++
  }
  END {
    for (r = 1; r <= nruns; r++) {
      code = runs[r]
      if (outcome[code] != "ok") continue
      for (n = first[code]; n <= last[code]; n++) if (!(n in registered)) { print "number " n " of " code " is missing"; break }
    }
    printf "rows=%d of_lost_runs=%d\n", rows, lost
  }' "$work/outcomes" "$work/rows")
echo "register: $(tail -n 1 <<<"$verdict")"
expect_same "the register matches the answers" "" "$(sed '$d' <<<"$verdict")"

# The servers left carry the load: nothing refused, nothing wrong.
sleep $((killed_at + 2 > SECONDS ? killed_at + 2 - SECONDS : 0))
after=$(load 2 "$work/after.log")
echo "after the kill: $after"
expect_same "after the kill: every CHECKMA accepted" "0 0 0" \
  "$(field refused "$after") $(field wrong "$after") $(field socket_errors "$after")"
expect "after the kill: CHECKMA answered" "accepted=" "$after"
stop_nginx

# A register run that reached a server which then gave no answer is not sent to another:
# behind a black hole and a real server, the runs the hole swallowed get 502 and stay
# unregistered (a balancer passing them on would register them).
start_nginx HOLE "127.0.0.1:${port[1]}" || exit 1
swallowed=0
for ((i = 100; i < 106; i++)); do
  send_run "$i" "$(printf 'HOLE-OP%03d' "$i")"
  status=$(cat "$work/run.$i.status")
  first=$((10000 + 100 * i))
  rows=$(pg_rows "SELECT count(*) FROM $schema.zpgl WHERE opcode = 'HOLE-OP$i'")
  if [ "$status" = 200 ]; then
    expect "run $i through the real server" "<VALUE>0</VALUE>" "$(cat "$work/run.$i.answer")"
    expect_same "run $i registered" 200 "$rows"
  else
    swallowed=$((swallowed + 1))
    expect_same "run $i swallowed by the hole: 502" 502 "$status"
    expect_same "run $i swallowed by the hole: not registered" 0 "$rows"
  fi
done
expect "some runs went to the black hole" "yes" "$([ "$swallowed" -gt 0 ] && echo yes)"
stop_nginx
report
