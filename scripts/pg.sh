#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests.
#
#   scripts/pg.sh start DIR   creates a cluster in DIR (which must be absent or empty),
#                             starts it on 127.0.0.1 at a free port, creates a login role
#                             with a random password and a database it owns, and writes
#                             DIR/odbcinst.ini and DIR/env (source it to reach the server)
#   scripts/pg.sh stop DIR    stops the cluster and removes DIR
#   scripts/pg.sh crash DIR   stops the server at once (immediate mode: backends killed, no
#                             checkpoint, as a crash would), keeping DIR
#   scripts/pg.sh resume DIR  starts the server of DIR again on the port it had
#
# Run as root, the server runs as the postgres user; run as anyone else, as that user.
# PG_BIN overrides the folder of initdb/pg_ctl (default: the newest installed version).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: $0 start|stop|crash|resume DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
action=$1
dir=$2

pg_bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
  echo "pg.sh: no PostgreSQL server binaries found (install the postgresql package)" >&2
  exit 1
fi

# Runs a command as the cluster's owner: postgres when we are root, else ourselves.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}


# Random, with ";" and "}" at the end so that every connection of the tests proves the
# password is braced in the ODBC string.
random_password() {
  echo "$(head -c 24 /dev/urandom | base64 | tr -d '/+=' | head -c 24);}"
}

# Starts the server of DIR on 127.0.0.1 at `port`; fails when it does not come up.
run_server() {
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s \
    -o "-c listen_addresses=127.0.0.1 -c port=$1 -c unix_socket_directories=$dir \
        -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start
}

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ -n "$(ls -A "$dir")" ]; then
    echo "pg.sh: $dir is not empty" >&2
    exit 1
  fi
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"

  # The superuser has no password, so it can only come in through the socket in DIR (mode 700).
  as_owner "$pg_bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log"

  # The port is probed free, then taken by the server; retry if another process won the race.
  local port started=0
  for _ in 1 2 3; do
    port=$("$here/free_port.sh")
    if run_server "$port"; then
      started=1
      break
    fi
  done
  if [ "$started" -ne 1 ]; then
    echo "pg.sh: the server did not start; see $dir/server.log" >&2
    exit 1
  fi

  local user=pindrel_test database=pindrel_test password
  password=$(random_password)
  as_owner "$pg_bin/psql" -q -X -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
    -c "CREATE ROLE $user LOGIN PASSWORD '$password'" \
    -c "CREATE DATABASE $database OWNER $user ENCODING 'UTF8'" >/dev/null

  local driver
  driver=$(ls /usr/lib/*/odbc/psqlodbcw.so /usr/lib/odbc/psqlodbcw.so 2>/dev/null | head -n 1 || true)
  if [ -z "$driver" ]; then
    echo "pg.sh: psqlodbcw.so not found (install odbc-postgresql)" >&2
    exit 1
  fi
  # CommLog=0: the driver's default configuration would log every session to /tmp.
  cat >"$dir/odbcinst.ini" <<EOF
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode version)
Driver=$driver
Debug=0
CommLog=0
EOF
  (
    umask 077
    cat >"$dir/env" <<EOF
export ODBCSYSINI='$dir'
export PINDREL_TEST_PG_CONNECTION='DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$port;DATABASE=$database;'
export PINDREL_TEST_PG_USER='$user'
export PINDREL_TEST_PG_PASSWORD='$password'
export PINDREL_TEST_PG_PORT='$port'
EOF
  )
  echo "pg.sh: PostgreSQL running on 127.0.0.1:$port in $dir"
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m fast -w -s stop
  fi
  rm -rf "$dir"
}

crash() {
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w -s stop
}

resume() {
  local port
  port=$(sed -n "s/^export PINDREL_TEST_PG_PORT='\(.*\)'$/\1/p" "$dir/env")
  run_server "$port"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  crash) crash ;;
  resume) resume ;;
  *) usage ;;
esac
