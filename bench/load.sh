#!/usr/bin/env bash
# The HTTP host under load, beside two references measured in the same run on the same CPUs:
#   - nginx answering every POST with a fixed text of the size of a GETKEY answer (the most
#     a small-reply HTTP server does on these CPUs);
#   - `Reply` in-process (reply_load), two threads, the same GETKEY and CHECKMA.
# `pindrel serve` runs on the demo environment with its access log on, as deployed; the
# servers are pinned to two CPUs, wrk drives them from two others (keep-alive, 64
# connections, LOAD_SECONDS each, default 5). The five measurements run in LOAD_ROUNDS rounds
# (default 3), each printing requests/s and p50/p99 latency; the ratios GETKEY over HTTP /
# nginx (target >= 0.4) and CHECKMA over HTTP / in-process (target >= 0.85) are taken in each
# round and their medians reported. Also prints the server's RSS before and after the load.
# Usage: load.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
pindrel="$build/pindrel"
reply_load="$build/reply_load"
seconds=${LOAD_SECONDS:-5}
rounds=${LOAD_ROUNDS:-3}
connections=64
for tool in wrk nginx taskset curl; do
  command -v "$tool" >/dev/null || { echo "load.sh: $tool is not installed (make deps)"; exit 1; }
done
[ -x "$pindrel" ] && [ -x "$reply_load" ] || { echo "load.sh: build $build first"; exit 1; }

cpus=$(nproc)
if [ "$cpus" -ge 4 ]; then
  server_cpus=0,1 client_cpus=2,3
else
  server_cpus=0-$((cpus - 1)) client_cpus=$server_cpus
  echo "load.sh: only $cpus CPUs: servers and wrk share CPUs $server_cpus; the figures are low"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-load.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$pindrel" demo "$work/demo" >/dev/null
export PINDREL_WINDIR="$work/demo"

# The two requests: GETKEY, and a CHECKMA with the code the service accepts.
call_message() {  # call_message FUNCTION PARAMS-XML
  printf '<REQUEST><FILELIST/><CALLFUNC><COM NAME="load" FUNCTION="%s"><PARAMLIST>%s</PARAMLIST></COM><RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>' "$1" "$2"
}
code=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001005 --zplx 3)
call_message GETKEY '' >"$work/getkey.xml"
call_message CHECKMA "<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001005</ZPH><ZPLX>3</ZPLX><ZPMA>${code: -6}</ZPMA>" >"$work/checkma.xml"
accepted='<VALUE>1</VALUE>'

lua_post() {  # lua_post REQUEST_FILE > script: wrk posting that body
  local body
  body=$(sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' "$1")
  printf 'wrk.method = "POST"\nwrk.headers["Content-Type"] = "text/xml; charset=utf-8"\nwrk.body = "%s"\n' "$body"
}
lua_post "$work/getkey.xml" >"$work/getkey.lua"
lua_post "$work/checkma.xml" >"$work/checkma.lua"

# wrk's figures as "requests/s=R p50_us=P p99_us=Q"; fails on socket errors or non-2xx answers.
drive() {  # drive URL LUA
  local out
  out=$(taskset -c "$client_cpus" wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$2" "$1")
  if grep -q -e 'Non-2xx' -e 'Socket errors' <<<"$out"; then
    echo "load.sh: errors under load at $1:" >&2
    echo "$out" >&2
    return 1
  fi
  awk '
    function us(t) {
      if (t ~ /us$/) return t + 0; if (t ~ /ms$/) return t * 1000; if (t ~ /s$/) return t * 1e6
      return t
    }
    $1 == "50%" { p50 = us($2) } $1 == "99%" { p99 = us($2) }
    $1 == "Requests/sec:" { rps = $2 }
    END { printf "requests/s=%.0f p50_us=%.1f p99_us=%.1f\n", rps, p50, p99 }' <<<"$out"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }  # field NAME FIGURES
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The service, as deployed: access log on (standard error, here a file).
taskset -c "$server_cpus" "$pindrel" serve --listen 127.0.0.1:0 --threads 2 \
  >"$work/serve.out" 2>"$work/access.log" &
serve_pid=$!
pids+=("$serve_pid")
address=
for _ in $(seq 100); do
  address=$(grep -o -m1 -E '127\.0\.0\.1:[0-9]+' "$work/serve.out" "$work/access.log" 2>/dev/null |
    head -1 | sed 's/^[^:]*://') || true
  [ -n "$address" ] && break
  kill -0 "$serve_pid" 2>/dev/null || { cat "$work/serve.out" "$work/access.log"; exit 1; }
  sleep 0.1
done
[ -n "$address" ] || { echo "load.sh: pindrel serve printed no address"; exit 1; }
for request in getkey checkma; do
  answer=$(curl -sS -H 'Content-Type: text/xml; charset=utf-8' --data-binary "@$work/$request.xml" \
    "http://$address/reply")
  [[ "$answer" == *"$accepted"* ]] || { echo "load.sh: $request not accepted: $answer"; exit 1; }
done
getkey_size=$(curl -sS -o /dev/null -w '%{size_download}' -H 'Content-Type: text/xml; charset=utf-8' \
  --data-binary "@$work/getkey.xml" "http://$address/reply")

# nginx with a fixed answer of that size, on a free port of its own.
head -c "$getkey_size" /dev/zero | tr '\0' 'x' >"$work/fixed.txt"
mkdir -p "$work/nginx"
nginx_port=
for _ in $(seq 20); do
  port=$("$(dirname "$0")/../scripts/free_port.sh")
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  keepalive_requests 10000000;
  server {
    listen 127.0.0.1:$port;
    location / { default_type text/xml; return 200 '$(cat "$work/fixed.txt")'; }
  }
}
CONF
  taskset -c "$server_cpus" nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/start.log" &
  nginx_pid=$!
  for _ in $(seq 20); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && { nginx_port=$port; break 2; }
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
done
[ -n "$nginx_port" ] || { echo "load.sh: nginx did not start:"; cat "$work/nginx/start.log"; exit 1; }
pids+=("$nginx_pid")

# One measurement of NAME: its figures line.
measure() {
  case $1 in
    nginx) drive "http://127.0.0.1:$nginx_port/reply" "$work/getkey.lua" ;;
    http_getkey) drive "http://$address/reply" "$work/getkey.lua" ;;
    http_checkma) drive "http://$address/reply" "$work/checkma.lua" ;;
    inproc_getkey) taskset -c "$server_cpus" "$reply_load" "$work/getkey.xml" "$accepted" 2 "$seconds" ;;
    inproc_checkma) taskset -c "$server_cpus" "$reply_load" "$work/checkma.xml" "$accepted" 2 "$seconds" ;;
  esac
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

names=(nginx http_getkey http_checkma inproc_getkey inproc_checkma)
declare -A label=(
  [nginx]="nginx, fixed $getkey_size-byte answer" [http_getkey]="GETKEY over HTTP"
  [http_checkma]="CHECKMA over HTTP" [inproc_getkey]="GETKEY in-process, 2 threads"
  [inproc_checkma]="CHECKMA in-process, 2 threads")
declare -A rates rate
getkey_ratios="" checkma_ratios=""
echo "CPUs: servers on $server_cpus, wrk on $client_cpus; $connections connections, ${seconds} s" \
  "each, $rounds rounds (the machine is shared: the medians count)"
rss_before=$(rss_kb "$serve_pid")
for round in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    figures=$(measure "$name")
    printf 'round %s  %-32s %s\n' "$round" "${label[$name]}:" "$figures"
    rate[$name]=$(field 'requests\/s' "$figures")
    rates[$name]+="${rate[$name]} "
  done
  getkey_ratios+="$(awk -v a="${rate[http_getkey]}" -v b="${rate[nginx]}" 'BEGIN { printf "%.2f", a / b }') "
  checkma_ratios+="$(awk -v a="${rate[http_checkma]}" -v b="${rate[inproc_checkma]}" 'BEGIN { printf "%.2f", a / b }') "
done
rss_after=$(rss_kb "$serve_pid")
echo "medians (requests/s):"
for name in "${names[@]}"; do
  rates[$name]=$(median "${rates[$name]}")
  printf '  %-32s %s\n' "${label[$name]}:" "${rates[$name]}"
done

# ratio NAME TARGET RATIOS: prints the median of the rounds' ratios, and adds it to make
# bench's summary ($PINDREL_BENCH_RESULTS: name, value, target, met) when that is kept.
ratio() {
  awk -v name="$1" -v r="$(median "$3")" -v t="$2" -v all="$3" -v tsv="${PINDREL_BENCH_RESULTS:-}" 'BEGIN {
    met = r >= t ? "yes" : "no"
    printf "%s: %.2f (rounds: %s; target >= %.2f: %s)\n", name, r, all, t,
      (met == "yes" ? "met" : "NOT met")
    if (tsv != "") printf "%s\t%.2f\t>= %.2f\t%s\n", name, r, t, met >>tsv }'
}
ratio "GETKEY over HTTP / nginx" 0.4 "$getkey_ratios"
ratio "CHECKMA over HTTP / in-process" 0.85 "$checkma_ratios"
echo "pindrel serve RSS: ${rss_before} kB before, ${rss_after} kB after the load"
echo "access log: $(wc -l <"$work/access.log") lines"
