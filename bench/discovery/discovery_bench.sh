#!/usr/bin/env bash
# Discovery latency: the time from the first packet on the link that carries the service's SRV
# record (the responder gives SRV, TXT and the addresses only once it has finished probing) to
# our engine's Resolved line. One process times both ends on one clock: it listens on the link
# beside the engine, runs the engine with its output on a pipe, and notes when each arrives.
# That is what our engine adds; the responder's own probing comes before it and is shown apart.
# Not run by the tests.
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

# Listens on the link, runs the engine, and times the packets and the engine's output in one
# loop. Writes "ready" to the file in argv[3] once both are listening.
cat > "$tmp/measure.py" <<'PY'
import select, socket, struct, subprocess, sys, time

address, probe, ready_file, instance = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].lower()

def read_name(data, pos):
    labels, jumped, end = [], False, pos
    for _ in range(128):
        length = data[pos]
        if length & 0xC0 == 0xC0:
            if not jumped:
                end = pos + 2
            pos, jumped = ((length & 0x3F) << 8) | data[pos + 1], True
        elif length == 0:
            return ".".join(labels), (end if jumped else pos + 1)
        else:
            labels.append(data[pos + 1:pos + 1 + length].decode("utf-8", "replace"))
            pos += 1 + length
    raise ValueError("name loop")

def kinds(data):
    """(owner, type) of every record in the answer and additional sections of a response."""
    if len(data) < 12 or not data[2] & 0x80:
        return []
    qd, an, ns, ar = struct.unpack("!4H", data[4:12])
    pos, out = 12, []
    for _ in range(qd):
        pos = read_name(data, pos)[1] + 4
    for i in range(an + ns + ar):
        owner, pos = read_name(data, pos)
        rtype, _, _, rdlength = struct.unpack("!HHIH", data[pos:pos + 10])
        pos += 10 + rdlength
        if i < an or i >= an + ns:
            out.append((owner.lower(), rtype))
    return out

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton("224.0.0.251"), socket.inet_aton(address)))
engine = subprocess.Popen([probe, "--seconds", "15", "_dravilen-secure._tcp.local."],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
time.sleep(1)
with open(ready_file, "w") as f:
    f.write("ready\n")
first_answer = first_srv = resolved = None
pending = b""
deadline = time.monotonic() + 10
while resolved is None and time.monotonic() < deadline:
    readable, _, _ = select.select([s, engine.stdout], [], [], 0.5)
    now = time.monotonic()
    if s in readable:
        try:
            records = kinds(s.recv(9000))
        except (ValueError, IndexError, struct.error):
            records = []
        if first_answer is None and any(t == 12 and o.endswith("_dravilen-secure._tcp.local")
                                        for o, t in records):
            first_answer = now
        if first_srv is None and (instance, 33) in records:
            first_srv = now
    if engine.stdout in readable:
        chunk = engine.stdout.read1(65536) if hasattr(engine.stdout, "read1") else b""
        if not chunk:
            break
        pending += chunk
        if b'"event":"resolved"' in pending:
            resolved = now
engine.kill()
engine.wait()
ms = lambda a, b: float("nan") if a is None or b is None else 1000 * (b - a)
print(f"{ms(first_answer, first_srv):.1f} {ms(first_srv, resolved):.2f}")
PY

printf '%-4s %22s %22s\n' run first_ptr_to_srv srv_packet_to_resolved
for run in $(seq "$runs"); do
  rm -f "$tmp/ready"
  ip netns exec "$ns_p" python3 "$tmp/measure.py" "$net.2" "$probe" "$tmp/ready" \
    'Bench._dravilen-secure._tcp.local' > "$tmp/measure.$run" & measure=$!
  pids+=($measure)
  for _ in $(seq 100); do [[ -e $tmp/ready ]] && break; sleep 0.05; done
  ip netns exec "$ns_r" sh -c 'mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon &&
    exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f /etc/avahi/avahi-daemon.conf' \
    >/dev/null 2>&1 & avahi=$!
  pids+=($avahi)
  wait "$measure" || true
  kill -9 "$avahi" 2>/dev/null || true
  wait "$avahi" 2>/dev/null || true
  read -r probing ours < "$tmp/measure.$run" || { probing=nan ours=nan; }
  printf '%-4s %20sms %20sms\n' "$run" "$probing" "$ours"
  sleep 0.5
done
