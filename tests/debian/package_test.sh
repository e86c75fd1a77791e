#!/usr/bin/env bash
# The Debian package, installed with apt into a throwaway Debian 12 root: its files and
# conffiles (GBK settings), the pindrel user and what it owns, the unit accepted by
# systemd-analyze without a word, edited settings kept across a reinstall, the installed
# command and server answering requests as the pindrel user (the server telling it is ready
# through a notify socket), the service enabled and started by systemd as init in a
# container made of the root (active only once ready, sandboxed, answering), and a purge.
# Usage: package_test.sh BUILD_DIR CACHE_DIR NOTIFY_LISTENER (see debian_root.sh)
# Exits 77 (skipped) when this machine cannot make a Debian root, saying why.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../helpers/requests.sh
source "$here/../helpers/requests.sh"
# shellcheck source=../helpers/debian_root.sh
source "$here/../helpers/debian_root.sh"

debian_root_skip_unless_available
cache=$2 listener=$3
mkdir -p "$cache"
work=$(mktemp -d "$cache/package.XXXXXX")
root=$work/root
serve_pid=
cleanup() {
  [ -n "$serve_pid" ] && kill -KILL "$serve_pid" 2>/dev/null
  debian_root_remove "$root"
  rm -rf "$work"
}
trap cleanup EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb=$(ls "$work"/pkg/pindrel_*_amd64.deb)
debian_root_make "$cache" "$root" && debian_root_mount "$root" "$cache/archives-package" || exit 1
cp "$deb" "$root/tmp/pindrel.deb"
in_root() { debian_root_run "$root" "$@"; }
as_pindrel() { debian_root_run --userspec=pindrel:pindrel "$root" HOME=/var/lib/pindrel "$@"; }
if ! { debian_root_apt "$root" update && debian_root_apt "$root" install --no-install-recommends \
  systemd /tmp/pindrel.deb; } >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  echo "FAIL: the package does not install"
  exit 1
fi

# Files, conffiles, the user and what it owns.
for file in /usr/bin/pindrel /usr/lib/libpindrel.so.0 /usr/include/pindrel/pindrel.h \
  /usr/lib/pindrel/components/ciphercom.so /usr/lib/pindrel/components/keydll.so \
  /usr/lib/pindrel/components/pdcheck.so /usr/lib/pkgconfig/pindrel.pc \
  /lib/systemd/system/pindrel.service /etc/pindrel/CONVERT.INI /etc/pindrel/seal.ini; do
  expect "installed: $file" "yes" "$([ -f "$root$file" ] && echo yes)"
done
conffiles=$(in_root dpkg-query -W -f='${Conffiles}' pindrel)
for file in /etc/pindrel/CONVERT.INI /etc/pindrel/seal.ini /etc/pindrel/pindrel.env; do
  expect "conffile: $file" "$file " "$conffiles"
done
expect "seal.ini is GBK" "MODE=普通银行" "$(iconv -f GBK -t UTF-8 "$root/etc/pindrel/seal.ini")"
expect "seal.ini is not UTF-8" "not UTF-8" \
  "$(iconv -f UTF-8 -t UTF-8 "$root/etc/pindrel/seal.ini" >/dev/null 2>&1 || echo not UTF-8)"
expect "the system user" "pindrel:x:" "$(in_root getent passwd pindrel)"
expect "the user has no login shell" ":/usr/sbin/nologin" "$(in_root getent passwd pindrel)"
expect "the credentials file" "pindrel pindrel 600" \
  "$(in_root stat -c '%U %G %a' /etc/pindrel/credentials.ini 2>&1)"
expect "the environment file is root's alone" "root 600" "$(in_root stat -c '%U %a' /etc/pindrel/pindrel.env)"
for dir in /var/lib/pindrel/data /var/lib/pindrel/keys /var/log/pindrel; do
  expect "owned by pindrel: $dir" "pindrel" "$(in_root stat -c '%U' "$dir")"
done

# systemd-analyze exits 0 on unknown keys and bad values: any output at all is a fault.
expect_same "systemd-analyze verify says nothing" "exit 0" \
  "$(systemd-analyze verify --root="$root" pindrel.service 2>&1; echo "exit $?")"
for key in Type=notify "ExecStart=/usr/bin/pindrel serve" Restart=on-failure LimitNOFILE= \
  ProtectSystem=strict PrivateTmp=yes NoNewPrivileges=yes "ReadWritePaths=/var/lib/pindrel /var/log/pindrel" \
  EnvironmentFile=-/etc/pindrel/pindrel.env User=pindrel; do
  expect "the unit has $key" "$key" "$(cat "$root/lib/systemd/system/pindrel.service")"
done

# An operator's edit survives a reinstall of the package.
printf '\r\n; edited by the bank\r\n' >>"$root/etc/pindrel/seal.ini"
debian_root_apt "$root" install --reinstall /tmp/pindrel.deb >>"$work/apt.log" 2>&1
expect "an edited conffile is kept" "edited by the bank" "$(cat "$root/etc/pindrel/seal.ini")"

# The installed command on the example settings, as the service's user: a centre key, the
# schema, one account, then requests.
printf '%s\r\n' "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef" \
  >"$root/var/lib/pindrel/keys/vrk.dat"
in_root chown pindrel: /var/lib/pindrel/keys/vrk.dat
# The README's command: the service's environment file, read by a shell, then its user.
expect "db init as pindrel, with the service's environment" "ZPGL: created" \
  "$(in_root sh -c 'set -a; . /etc/pindrel/pindrel.env; exec runuser -u pindrel -- pindrel db init' 2>&1)"
sqlite3 "$root/var/lib/pindrel/data/seal.db" \
  "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '201000000001', 'x')"
code=$(as_pindrel pindrel mima --zh 201000000001 --zhdm 1001 --zph 00001234 --zplx 3)
checkma=$(call CHECKMA "<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX><ZPMA>${code: -6}</ZPMA>")
expect "CHECKMA by the installed command" "<VALUE>1</VALUE><ERROR><MESSAGE/>" \
  "$(printf '%s' "$checkma" | as_pindrel pindrel reply 2>&1)"

# The installed server as the unit starts it: ready through the notify socket, then answering.
"$listener" "$root/run/notify.sock" 20 >"$work/notify.log" 2>&1 &
listen_pid=$!
for _ in $(seq 100); do grep -q listening "$work/notify.log" && break; sleep 0.05; done
chroot --userspec=pindrel:pindrel "$root" "${debian_root_env[@]}" NOTIFY_SOCKET=/run/notify.sock \
  pindrel serve --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
serve_pid=$!
wait "$listen_pid"
expect_same "the installed server tells it is ready" 0 "$?"
url=$(grep -o 'STATUS=listening on http://[0-9.:]*/' "$work/notify.log" | sed 's/^STATUS=listening on //')
expect "CHECKMA over HTTP to the installed server" "<VALUE>1</VALUE><ERROR><MESSAGE/>" \
  "$(curl -sS --max-time 10 -H 'Content-Type: text/xml; charset=utf-8' --data-binary "$checkma" "${url}reply" 2>&1)"
kill -TERM "$serve_pid"
wait "$serve_pid"
expect_same "the installed server stops on SIGTERM" 0 "$?"
serve_pid=

# The package under systemd as init: the root booted in a container (systemd-nspawn, with a
# network of its own) with the service enabled as the README says, and a probe unit that
# waits for it, records what the test checks, then powers the container off. Skipped where
# this machine cannot boot a container.
if command -v systemd-nspawn >/dev/null; then
  mkdir -p "$root/usr/local/sbin"
  cp "$here/systemd_probe.sh" "$root/usr/local/sbin/pindrel-probe"
  chmod 755 "$root/usr/local/sbin/pindrel-probe"
  cat >"$root/etc/systemd/system/pindrel-probe.service" <<'UNIT'
[Unit]
Description=What the package test checks of pindrel.service
Wants=pindrel.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/pindrel-probe

[Install]
WantedBy=multi-user.target
UNIT
  systemctl --root="$root" --quiet enable pindrel.service pindrel-probe.service
  debian_root_umount "$root"
  timeout 90 systemd-nspawn --quiet --directory="$root" --boot --register=no --keep-unit \
    --private-network >"$work/boot.log" 2>&1 </dev/null
  probe=$root/var/lib/pindrel-probe
  if [ -f "$probe/booted" ]; then
    expect_same "under systemd: the service is active (it told READY=1)" active "$(cat "$probe/active")"
    expect "under systemd: it runs as pindrel" "User=pindrel" "$(cat "$probe/show")"
    expect "under systemd: it answers GETKEY" "VALUE=1" "$(cat "$probe/getkey")"
    expect "under systemd: no new privileges" "NoNewPrivs:	1" "$(cat "$probe/status")"
    expect "under systemd: the system is read-only to it" "/ ro" "$(cat "$probe/mounts")"
    expect "under systemd: its data folder is writable" "/var/lib/pindrel rw" "$(cat "$probe/mounts")"
    [ "$failed" -eq 0 ] || cat "$probe/journal"
  else
    echo "systemd in a container: skipped, the root did not boot here:"
    tail -n 5 "$work/boot.log"
  fi
  debian_root_mount "$root" "$cache/archives-package" || exit 1
else
  echo "systemd in a container: skipped, systemd-nspawn is not installed (systemd-container)"
fi

# A purge removes the settings and the credentials; the data stays.
debian_root_apt "$root" purge pindrel >>"$work/apt.log" 2>&1
expect "purged: credentials" "gone" "$([ -e "$root/etc/pindrel/credentials.ini" ] || echo gone)"
expect "purged: settings" "gone" "$([ -e "$root/etc/pindrel/seal.ini" ] || echo gone)"
expect "purged: the command" "gone" "$([ -e "$root/usr/bin/pindrel" ] || echo gone)"
expect "the data stays" "yes" "$([ -f "$root/var/lib/pindrel/data/seal.db" ] && echo yes)"
report
