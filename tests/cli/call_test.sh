#!/usr/bin/env bash
# The branch side end to end: `pindrel demo` writes an environment (twice: the second run
# keeps everything), `pindrel serve` serves it on a free loopback port, and `pindrel call`
# sends each function, checked by its output and its exit status (0 success, 1 refused,
# 2 unreachable); then the profile-50 folder of the demo with the old-code fallback, and
# the TLS options against a server with a certificate and client-certificate checking.
# Usage: call_test.sh PINDREL
set -uo pipefail
pindrel=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-call.XXXXXX")
passed=0 failed=0
server_pids=()

cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME CONDITION-STATUS DETAIL
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n%s\n' "$1" "$3"
  fi
}

# start_server WINDIR [serve options...]: starts `pindrel serve` on a free port; sets $url.
start_server() {
  local windir=$1 out="$work/serve.$RANDOM"
  shift
  PINDREL_WINDIR=$windir "$pindrel" serve --listen 127.0.0.1:0 --threads 2 "$@" >"$out" 2>&1 &
  server_pids+=($!)
  url=
  for _ in $(seq 100); do
    url=$(grep -o -m1 -E 'https?://127\.0\.0\.1:[0-9]+' "$out")
    [ -n "$url" ] && return 0
    kill -0 "${server_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: pindrel serve did not start:"
  cat "$out"
  exit 1
}

# expect_call NAME STATUS NEEDLE call-arguments...: runs `pindrel call`, wants the exit status
# and NEEDLE in its standard output and standard error.
expect_call() {
  local name=$1 status=$2 needle=$3 out got
  shift 3
  out=$("$pindrel" call "$@" 2>&1)
  got=$?
  [ "$got" -eq "$status" ] && [[ "$out" == *"$needle"* ]]
  check "$name" $? "exit $got (want $status), want $(printf %q "$needle") in:
$out"
}

# The demo, written twice.
first=$("$pindrel" demo "$work/demo" 2>&1)
check "demo writes the environment" $? "$first"
demo=$(sed -n 's/^export PINDREL_WINDIR=//p' <<<"$first" | head -1)
profile50=$(sed -n 's/^export PINDREL_WINDIR=//p' <<<"$first" | sed -n 2p)
[ "$demo" = "$(cd "$work/demo" && pwd -P)" ] && [ "$profile50" = "$demo/profile50" ]
check "demo prints both export lines" $? "$first"
! grep -q -E '(BASE|PATH|FILE|INITCFG)=[^/]' "$demo/seal.ini" "$demo/CONVERT.INI" "$profile50/seal.ini" &&
  grep -q 'MODE=MERROWAY' "$profile50/seal.ini"
check "the settings hold absolute paths; profile50 runs MERROWAY" $? "$(cat "$demo/seal.ini" "$profile50/seal.ini")"
second=$("$pindrel" demo "$work/demo" 2>&1)
[ $? -eq 0 ] && ! grep -q -E 'written|added|created' <<<"$second" && grep -q 'kept' <<<"$second"
check "demo run again keeps everything" $? "$second"

export PINDREL_WINDIR=$demo
code=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001005 --zplx 3)
released=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001002 --zplx 3)
key=$(head -1 "$demo/keys/vrk.dat" | tr -d '\r')
start_server "$demo"
plain=$url
cheque="ZH=201000000001 ZHDM=1001 ZPLX=3"
expect_call "CHECKMA accepted" 0 "VALUE=1" --server "$plain" CHECKMA $cheque ZPH=00001005 "ZPMA=${code: -6}"
expect_call "CHECKMA of a released cheque (loss-report count 2)" 0 "VALUE=1" --server "$plain" \
  CHECKMA $cheque ZPH=00001002 "ZPMA=${released: -6}"
expect_call "CHECKMA of a lost cheque" 1 $'VALUE=0\nMESSAGE=该支票已挂失!' --server "$plain" \
  CHECKMA ZH=201000000002 ZHDM=1002 ZPH=00002001 ZPLX=3 ZPMA=000000
expect_call "CHECKMA with a wrong code" 1 "MESSAGE=输入密码不正确!" --server "$plain" \
  CHECKMA $cheque ZPH=00001005 ZPMA=000000
expect_call "CHECKMA with another account code" 1 "MESSAGE=中心与网点账号数据库不一致！" \
  --server "$plain" CHECKMA ZH=201000000001 ZHDM=7 ZPH=00001005 ZPLX=3 ZPMA=000000
expect_call "the old code outside profile 50" 1 "MESSAGE=输入密码不正确!" --server "$plain" \
  CHECKMA $cheque ZPH=00003001 ZPMA=135790
expect_call "GETKEY hands out the key file's line" 0 $'VALUE=1\nMESSAGE='"$key" --server "$plain" GETKEY
expect_call "ISEXISTZPID over the demo run" 1 "MESSAGE=输入的支票号已经存在，请重新输入!" \
  --server "$plain" ISEXISTZPID CheckNoBegin=00001008 CheckNoEnd=00001012
expect_call "ISEXISTZPID over a free range" 0 "VALUE=1" --server "$plain" ISEXISTZPID \
  CheckNoBegin=00004001 CheckNoEnd=00004003
expect_call "UpdateZPGL registers a run" 0 "VALUE=0" --server "$plain" UpdateZPGL \
  Accno=201000000001 CheckNoF=00004001 CheckNoL=00004003 PzTypeNo=3 OpCode=操作员甲 SHHY=01
expect_call "ISEXISTZPID finds it" 1 "输入的支票号已经存在" --server "$plain" ISEXISTZPID \
  CheckNoBegin=00004003 CheckNoEnd=00004003
stored=$(sqlite3 "$demo/seal.db" "SELECT OpCode || '|' || length(OpDate) FROM ZPGL WHERE ZPID = '00004002'")
[ "$stored" = "操作员甲|10" ]
check "the run is stored with the Chinese operator and today's date" $? "stored: $stored"
expect_call "UpdateZPGL refused" 1 $'VALUE=-1\nMESSAGE=起始支票号和结束支票号有误。\nNUMBER=2006' \
  --server "$plain" UpdateZPGL Accno=201000000001 CheckNoF=12A CheckNoL=00004003 PzTypeNo=3
expect_call "a function the service does not serve" 1 "MESSAGE=远程调用方法名错误!" \
  --server "$plain" CHECK
expect_call "an HTTP refusal" 1 "answered HTTP 404" --server "$plain/elsewhere" GETKEY
expect_call "a parameter the function does not take" 2 "not Zh" --server "$plain" CHECKMA Zh=1
# A port that was just free: nothing listens there.
closed=$(sed 's/.*://' <<<"$plain")
kill "${server_pids[0]}" && wait "${server_pids[0]}" 2>/dev/null
expect_call "an unreachable server" 2 "cannot reach http://127.0.0.1:$closed/reply" \
  --server "http://127.0.0.1:$closed" GETKEY

# Profile 50: the old-code record of the demo is accepted.
start_server "$profile50"
expect_call "the old code under profile 50" 0 "VALUE=1" --server "$url" CHECKMA $cheque \
  ZPH=00003001 ZPMA=135790
expect_call "another old code under profile 50" 1 "MESSAGE=输入密码不正确!" --server "$url" \
  CHECKMA $cheque ZPH=00003001 ZPMA=135791

# TLS: a CA, a server certificate for 127.0.0.1 and a client certificate, all made here.
tls=$work/tls
mkdir -p "$tls"
make_cert() {  # make_cert NAME SUBJECT EXTENSIONS
  openssl req -new -newkey rsa:2048 -nodes -keyout "$tls/$1.key" -subj "$2" -out "$tls/$1.csr" 2>/dev/null &&
    openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
      -days 2 -extfile <(printf '%s\n' "$3") -out "$tls/$1.pem" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/ca.key" -subj "/CN=call test CA" \
  -days 2 -out "$tls/ca.pem" 2>/dev/null &&
  make_cert server "/CN=127.0.0.1" "subjectAltName=IP:127.0.0.1" &&
  make_cert client "/CN=branch 1" "extendedKeyUsage=clientAuth"
check "test certificates made" $? ""
start_server "$demo" --tls-cert "$tls/server.pem" --tls-key "$tls/server.key" --client-ca "$tls/ca.pem"
expect_call "TLS with the CA and a client certificate" 0 "VALUE=1" --server "$url" \
  --cacert "$tls/ca.pem" --cert "$tls/client.pem" --key "$tls/client.key" GETKEY
expect_call "TLS without a client certificate" 1 "answered HTTP 403" --server "$url" \
  --cacert "$tls/ca.pem" GETKEY
expect_call "TLS without the CA: the server is not trusted" 2 "cannot reach" --server "$url" \
  --cert "$tls/client.pem" --key "$tls/client.key" GETKEY

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
