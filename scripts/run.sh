#!/usr/bin/env bash
# `make run`: writes the demo environment into ./var with `pindrel demo` (what is there is
# kept), prints ready `pindrel call` commands and serves the demo with `pindrel serve` until
# Ctrl-C. PINDREL_LISTEN (default 127.0.0.1:8480) is the address to serve on.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
pindrel="$top/$build/pindrel"
listen=${PINDREL_LISTEN:-127.0.0.1:8480}

"$pindrel" demo "$top/var"
export PINDREL_WINDIR="$top/var"
code=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001005 --zplx 3)
server=""
[ "$listen" = 127.0.0.1:8480 ] || server=" --server http://$listen"

cat <<TEXT

Serving the demo at http://$listen/reply (POST); status page: http://$listen/
Try these in another shell (Ctrl-C here stops the server):

  # a CHECKMA that is accepted: VALUE=1
  $build/pindrel call$server CHECKMA ZH=201000000001 ZHDM=1001 ZPH=00001005 ZPLX=3 ZPMA=${code: -6}
  # a CHECKMA that is refused, the cheque is reported lost: VALUE=0, MESSAGE=该支票已挂失!
  $build/pindrel call$server CHECKMA ZH=201000000002 ZHDM=1002 ZPH=00002001 ZPLX=3 ZPMA=000000
  # an UpdateZPGL registering the run 00001011 to 00001020: VALUE=0
  $build/pindrel call$server UpdateZPGL Accno=201000000001 CheckNoF=00001011 CheckNoL=00001020 PzTypeNo=3 OpCode=0001 SHHY=01

TEXT
exec "$pindrel" serve --listen "$listen"
