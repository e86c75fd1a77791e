#!/usr/bin/env bash
# Prints a loopback TCP port that nothing listens on, taken outside the kernel's range of
# ephemeral ports: a port in that range may be the local end of an outgoing connection, which
# no probe sees and which makes a listener's bind fail. Exits 1 when 100 tries find none.
set -euo pipefail
low=32768 high=60999
read -r low high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
if [ "$low" -gt 11024 ]; then
  first=10000 last=$((low - 1))
else
  first=$((high + 1)) last=65535
fi
for _ in $(seq 100); do
  port=$((first + RANDOM % (last - first + 1)))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; exit 0; }
done
echo "free_port.sh: found no free port between $first and $last" >&2
exit 1
