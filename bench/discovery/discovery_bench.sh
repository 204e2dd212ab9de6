#!/usr/bin/env bash
# Discovery latency: the time from a responder's start to our engine's Resolved, beside the time
# to the responder's first answer seen by a plain listener on the same link in the same run.
# The difference is what our engine adds. Not run by the tests.
#   bench/discovery/discovery_bench.sh PROBE [RUNS]     (as root; PROBE = zelvane-discover)
set -euo pipefail
probe=$(readlink -f "$1")
runs=${2:-5}
tag=$$ ns_r=zbr$tag ns_p=zbp$tag net=10.214.$((tag % 200 + 20))
tmp=$(mktemp -d /tmp/zelvane-bench.XXXXXX)
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  ip netns del "$ns_r" 2>/dev/null; ip netns del "$ns_p" 2>/dev/null
  rm -rf "/etc/netns/$ns_r" "$tmp"
}
trap cleanup EXIT

ip netns add "$ns_r"; ip netns add "$ns_p"
for ns in "$ns_r" "$ns_p"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0
  ip -n "$ns" link set lo up
done
ip -n "$ns_r" link add veth-r type veth peer name veth-p netns "$ns_p"
ip -n "$ns_r" addr add "$net.1/24" dev veth-r; ip -n "$ns_p" addr add "$net.2/24" dev veth-p
ip -n "$ns_r" link set veth-r up; ip -n "$ns_p" link set veth-p up
conf=/etc/netns/$ns_r/avahi
mkdir -p "$conf/services"
printf '[server]\nhost-name=zvbench\nallow-interfaces=veth-r\nenable-dbus=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' \
  > "$conf/avahi-daemon.conf"
cat > "$conf/services/r.service" <<'SVC'
<?xml version="1.0" standalone="no"?><service-group><name>Bench</name><service>
<type>_dravilen-secure._tcp</type><port>9014</port>
<txt-record>security=cert1</txt-record><txt-record>id=bench</txt-record></service></service-group>
SVC

# The plain listener: prints the monotonic time of the first response naming the service type.
cat > "$tmp/listen.py" <<'PY'
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton("224.0.0.251"), socket.inet_aton(sys.argv[1])))
while True:
    data = s.recv(9000)
    if len(data) > 12 and data[2] & 0x80 and b"_dravilen-secure" in data:
        print(time.monotonic(), flush=True)
        break
PY
now() { python3 -c 'import time; print(time.monotonic())'; }

printf '%-4s %12s %12s %12s\n' run first_answer our_resolved difference
for run in $(seq "$runs"); do
  ip netns exec "$ns_p" python3 "$tmp/listen.py" "$net.2" > "$tmp/listen.$run" & pids+=($!)
  ip netns exec "$ns_p" "$probe" --seconds 15 _dravilen-secure._tcp.local. > "$tmp/probe.$run" & probe_pid=$!
  pids+=($probe_pid)
  sleep 1  # both are listening before the responder starts
  t0=$(now)
  ip netns exec "$ns_r" sh -c 'mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon &&
    exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f /etc/avahi/avahi-daemon.conf' \
    >/dev/null 2>&1 & avahi=$!
  pids+=($avahi)
  t_ours=''
  for _ in $(seq 150); do
    if grep -q '"event":"resolved"' "$tmp/probe.$run"; then t_ours=$(now); break; fi
    sleep 0.02
  done
  t_first=$(head -n1 "$tmp/listen.$run" 2>/dev/null || true)
  kill -9 "$avahi" "$probe_pid" 2>/dev/null || true
  wait "$avahi" "$probe_pid" 2>/dev/null || true
  python3 - "$run" "$t0" "${t_first:-nan}" "${t_ours:-nan}" <<'PY'
import sys
run, t0, first, ours = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
print(f"{run:<4} {1000*(first-t0):10.0f}ms {1000*(ours-t0):10.0f}ms {1000*(ours-first):10.0f}ms")
PY
  sleep 0.5
done
echo "our_resolved is polled every 20 ms, so it reads up to 20 ms late."
