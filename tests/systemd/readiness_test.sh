#!/usr/bin/env bash
# `pindrel serve` under systemd's readiness protocol: with NOTIFY_SOCKET set it sends
# READY=1 with the address in STATUS, only once it listens (a request sent the moment READY=1
# arrives is answered), and STOPPING=1 when told to stop.
# Usage: readiness_test.sh PINDREL NOTIFY_LISTENER
set -uo pipefail
pindrel=$1 listener=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../helpers/requests.sh
source "$here/../helpers/requests.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-ready.XXXXXX")
serve_pid= listen_pid=
cleanup() {
  for pid in $serve_pid $listen_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export PINDREL_WINDIR=$work PINDREL_MODULE_DIR=$work PINDREL_DATADIR=$work

start_listener() {  # start_listener LOG: waits until the socket is bound
  "$listener" "$work/notify.sock" 20 >"$1" 2>&1 &
  listen_pid=$!
  for _ in $(seq 100); do grep -q listening "$1" && return 0; sleep 0.05; done
  return 1
}

start_listener "$work/ready.log"
NOTIFY_SOCKET=$work/notify.sock "$pindrel" serve --listen 127.0.0.1:0 --threads 2 \
  >"$work/serve.log" 2>&1 &
serve_pid=$!
wait "$listen_pid"
expect_same "READY=1 arrives" 0 "$?"
listen_pid=
url=$(grep -o 'STATUS=listening on http://[0-9.:]*/' "$work/ready.log" | sed 's/^STATUS=listening on //')
expect "STATUS names the address" "http://127.0.0.1:" "$url"
expect "answered at once" "<VALUE>" "$(curl -sS --max-time 5 -H 'Content-Type: text/xml; charset=utf-8' \
  --data-binary "$(call GETKEY '')" "${url}reply" 2>&1)"

start_listener "$work/stop.log"
kill -TERM "$serve_pid"
wait "$serve_pid"
expect_same "SIGTERM ends it well" 0 "$?"
serve_pid=
sleep 0.2
expect "STOPPING=1 on SIGTERM" "STOPPING=1" "$(cat "$work/stop.log")"
report
