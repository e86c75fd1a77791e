#!/usr/bin/env bash
# The README's set-up on a bare machine: a minimal Debian 12 root (debootstrap minbase)
# holding the source tree as a clone has it, where, as the README says, `apt-get install make`
# comes first and then `make test` and `make run` install the rest themselves. Also: without
# root or sudo, the package install says what to do. Prints the time of each step.
# Usage: bare_machine_test.sh SOURCE_DIR CACHE_DIR (see debian_root.sh)
# Exits 77 (skipped) when this machine cannot make a Debian root, saying why.
set -uo pipefail
source_dir=$(cd "$1" && pwd)
cache=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../helpers/requests.sh
source "$here/../helpers/requests.sh"
# shellcheck source=../helpers/debian_root.sh
source "$here/../helpers/debian_root.sh"

debian_root_skip_unless_available
mkdir -p "$cache"
work=$(mktemp -d "$cache/bare.XXXXXX")
root=$work/root
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -KILL -- "-$run_pid" 2>/dev/null
  debian_root_remove "$root"
  rm -rf "$work"
}
trap cleanup EXIT
# Inside the root the suite leaves out the tests that would make roots of their own.
in_root() { debian_root_run "$root" IN_BARE_MACHINE_TEST=1 "$@"; }
step() {  # step NAME LOG COMMAND...: runs a command in the root, timed; prints the log on failure
  local name=$1 log=$2 start=$SECONDS status=0
  shift 2
  in_root "$@" >"$log" 2>&1 || status=$?
  printf '%s: %d s (exit %d)\n' "$name" $((SECONDS - start)) "$status"
  [ "$status" -eq 0 ] || tail -n 40 "$log"
  expect_same "$name succeeds" 0 "$status"
}

start=$SECONDS
debian_root_make "$cache" "$root" && debian_root_mount "$root" "$cache/archives-bare" || exit 1
echo "root: $((SECONDS - start)) s"
# The tracked files and the untracked ones git does not ignore, as a clone has them.
mkdir -p "$root/src/pindrel"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf -) | tar -C "$root/src/pindrel" -xf -

expect "a minimal root has no make" "no make" "$(in_root sh -c 'command -v make || echo no make')"
expect "without root or sudo the install says what to do" "run this as root (or install sudo)" \
  "$(debian_root_run --userspec=nobody:nogroup "$root" /src/pindrel/scripts/deps.sh 2>&1)"

step "apt-get install make" "$work/make.log" sh -c 'apt-get update -qq && apt-get install -y -qq make'
step "make test" "$work/make-test.log" sh -c 'cd /src/pindrel && make test'
expect "make test ran the suite" "tests passed" "$(cat "$work/make-test.log")"

# `make run` may serve until it is stopped: it passes when it ends well on its own or when
# the service it started answers; then it is stopped.
start=$SECONDS
# On a free port: this machine may serve on the default one.
listen=127.0.0.1:$("$here/../../scripts/free_port.sh")
setsid chroot "$root" "${debian_root_env[@]}" IN_BARE_MACHINE_TEST=1 PINDREL_LISTEN="$listen" \
  sh -c 'cd /src/pindrel && exec make run' >"$work/make-run.log" 2>&1 &
run_pid=$!
getkey=$(call GETKEY '')
verdict="neither ended nor answered within 300 s"
while [ $((SECONDS - start)) -lt 300 ]; do
  if ! kill -0 "$run_pid" 2>/dev/null; then
    wait "$run_pid"
    status=$?
    run_pid=
    verdict="ended with exit $status"
    [ "$status" -eq 0 ] && grep -q "<VALUE>1</VALUE>" "$work/make-run.log" && verdict=answered
    break
  fi
  url=$(grep -o 'http://[0-9.:]*/' "$work/make-run.log" | head -n 1)
  if [ -n "$url" ] && answer=$(curl -fsS --max-time 5 -H 'Content-Type: text/xml; charset=utf-8' \
    --data-binary "$getkey" "${url}reply" 2>/dev/null); then
    [[ "$answer" == *"<VALUE>1</VALUE>"* ]] && verdict=answered || verdict="answered: $answer"
    break
  fi
  sleep 1
done
printf 'make run: %d s to answer\n' $((SECONDS - start))
if [ -n "$run_pid" ]; then
  kill -TERM -- "-$run_pid" 2>/dev/null
  wait "$run_pid" 2>/dev/null
  run_pid=
fi
[ "$verdict" = answered ] || tail -n 40 "$work/make-run.log"
expect_same "make run answers GETKEY" answered "$verdict"
report
