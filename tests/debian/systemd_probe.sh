#!/bin/sh
# Inside the package test's container: waits up to 20 s for pindrel.service to be active (a
# Type=notify service is "activating" until it sends READY=1), writes what the test checks
# into /var/lib/pindrel-probe, then powers the container off.
out=/var/lib/pindrel-probe
mkdir -p "$out"
touch "$out/booted"
for _ in $(seq 40); do
  state=$(systemctl is-active pindrel.service)
  [ "$state" = active ] || [ "$state" = failed ] && break
  sleep 0.5
done
echo "$state" >"$out/active"
systemctl show pindrel.service -p User -p MainPID -p NRestarts >"$out/show" 2>&1
pid=$(systemctl show -p MainPID --value pindrel.service)
cat "/proc/$pid/status" >"$out/status" 2>&1
# Mount point and options of each mount the service sees.
awk '{ print $5, substr($6, 1, 2) }' "/proc/$pid/mountinfo" >"$out/mounts" 2>&1
pindrel call GETKEY >"$out/getkey" 2>&1
journalctl -u pindrel.service --no-pager >"$out/journal" 2>&1
systemctl poweroff
