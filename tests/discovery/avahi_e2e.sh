#!/usr/bin/env bash
# End-to-end: avahi-daemon publishes receivers in one network namespace, zelvane-discover browses
# from another; the two are joined by a veth pair on a private /24, so no packet leaves the pair.
#   avahi_e2e.sh PROBE [RUNNER...]     e.g. avahi_e2e.sh build/zelvane-discover
#                                            avahi_e2e.sh build/zelvane-discover.exe wine
# Needs root and `ip netns`. Everything it makes is removed on every way out.
set -euo pipefail

probe=$(readlink -f "$1")
shift
runner=("$@")
tag=$$
ns_r=zvr$tag ns_p=zvp$tag
net=10.213.$((tag % 200 + 20))
tmp=$(mktemp -d /tmp/zelvane-avahi.XXXXXX)
out=$tmp/probe.jsonl
avahi_pid='' probe_pid=''

cleanup() {
  set +e
  [[ -n $probe_pid ]] && kill "$probe_pid" 2>/dev/null
  [[ -n $avahi_pid ]] && kill -9 "$avahi_pid" 2>/dev/null
  if [[ ${runner[0]:-} == wine* ]]; then
    WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null
  fi
  [[ -n $probe_pid ]] && wait "$probe_pid" 2>/dev/null
  [[ -n $avahi_pid ]] && wait "$avahi_pid" 2>/dev/null
  ip netns del "$ns_r" 2>/dev/null
  ip netns del "$ns_p" 2>/dev/null
  rm -rf "/etc/netns/$ns_r" "/etc/netns/$ns_p" "$tmp"
}
trap cleanup EXIT

die() {
  echo "avahi_e2e: $*" >&2
  echo "--- probe output ---" >&2
  cat "$out" >&2 || true
  exit 1
}

# Waits up to $1 seconds for a line of the probe's output to match the regular expression $2.
wait_for() {
  local deadline=$((SECONDS + $1))
  while ((SECONDS < deadline)); do
    grep -qE "$2" "$out" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

ip netns add "$ns_r"
ip netns add "$ns_p"
for ns in "$ns_r" "$ns_p"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0
  ip -n "$ns" link set lo up
done
ip -n "$ns_r" link add veth-r type veth peer name veth-p netns "$ns_p"
ip -n "$ns_r" addr add "$net.1/24" dev veth-r
ip -n "$ns_p" addr add "$net.2/24" dev veth-p
ip -n "$ns_r" link set veth-r up
ip -n "$ns_p" link set veth-p up

conf=/etc/netns/$ns_r/avahi
mkdir -p "$conf/services" "/etc/netns/$ns_p"
cat > "$conf/avahi-daemon.conf" <<CONF
[server]
host-name=zvrecv
use-ipv4=yes
use-ipv6=yes
allow-interfaces=veth-r
enable-dbus=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
[rlimits]
CONF
# A host with one address off our subnet that sorts first, and one on it that must win.
printf '10.0.0.7 multi.local\n%s.20 multi.local\n' "$net" > "$conf/hosts"

service() {  # file name type port host-or-empty txt...
  local file=$1 name=$2 type=$3 port=$4 host=$5
  shift 5
  {
    echo '<?xml version="1.0" standalone="no"?>'
    echo "<service-group><name>$name</name><service><type>$type</type><port>$port</port>"
    [[ -n $host ]] && echo "<host-name>$host</host-name>"
    for t in "$@"; do echo "<txt-record>$t</txt-record>"; done
    echo '</service></service-group>'
  } > "$conf/services/$file.service"
}
long_id=$(printf 'x%.0s' {1..129})
service kitchen 'Kitchen iPad' _dravilen-secure._tcp 9014 '' security=cert1 id=kitchen-1
service tablet 'Tab S9' _dravilen-cert._tcp 9015 multi.local security=android-tls2 id=tab-9
service badsec 'Bad Sec' _dravilen-secure._tcp 9016 '' security=CERT1 id=bad-1
service longid 'Long Id' _dravilen-secure._tcp 9017 '' security=cert2 "id=$long_id"
service manual 'Sneaky' _dravilen-cert._tcp 9018 '' security=android-tls1 id=manual:10.0.0.1:9014

start_avahi() {
  # /run/avahi-daemon is not per namespace: give this daemon its own, or it finds another's pid.
  ip netns exec "$ns_r" sh -c 'mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon &&
    exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f /etc/avahi/avahi-daemon.conf' \
    > "$tmp/avahi.log" 2>&1 &
  avahi_pid=$!
}

if [[ ${runner[0]:-} == wine* ]]; then
  # Wine makes its sockets in wineserver, so the prefix's server must start inside the namespace.
  export WINEPREFIX=$tmp/prefix WINEDEBUG=-all
  unset DISPLAY
  ip netns exec "$ns_p" wineboot -i >/dev/null 2>&1 || die "wineboot failed"
fi

start_avahi
ip netns exec "$ns_p" "${runner[@]}" "$probe" --records --seconds 50 --verify-every 2 \
  _dravilen-secure._tcp.local. _dravilen-cert._tcp.local. > "$out" 2> "$tmp/probe.err" &
probe_pid=$!

kitchen='"fullname":"Kitchen iPad._dravilen-secure._tcp.local."'
tablet='"fullname":"Tab S9._dravilen-cert._tcp.local."'
wait_for 15 "\"event\":\"record\".*$kitchen" || die "Kitchen iPad gave no record"
wait_for 5 "\"event\":\"record\".*$tablet" || die "Tab S9 gave no record"
grep -qE "\"address\":\"$net\\.1:9014\".*\"event\":\"record\".*\"id\":\"kitchen-1\".*\"kind\":\"iPad / iPhone\".*\"name\":\"Kitchen iPad\"" "$out" \
  || die "Kitchen iPad's record is wrong"
grep -qE "\"address\":\"$net\\.20:9015\".*\"event\":\"record\".*\"id\":\"tab-9\".*\"kind\":\"Android\".*\"name\":\"Tab S9\"" "$out" \
  || die "Tab S9's record is wrong (the address on the local subnet must win)"
grep -qE "\"event\":\"resolved\".*$kitchen.*\"port\":9014.*\"txt\":\{\"id\":\"kitchen-1\",\"security\":\"cert1\"\}" "$out" \
  || die "Kitchen iPad's resolved event is wrong"
for bad in 'Bad Sec._dravilen-secure' 'Long Id._dravilen-secure' 'Sneaky._dravilen-cert'; do
  wait_for 5 "\"event\":\"resolved\".*\"fullname\":\"$bad" || die "$bad did not resolve"
  ! grep -E "\"event\":\"record\".*\"fullname\":\"$bad" "$out" || die "$bad gave a record"
done

# Withdrawing a publication sends goodbyes.
rm "$conf/services/tablet.service"
kill -HUP "$avahi_pid"
wait_for 5 "\"event\":\"removed\".*$tablet" || die "withdrawn Tab S9 was not removed"
grep -qE "\"event\":\"removed\".*$kitchen" "$out" && die "Kitchen iPad was removed while it still answered"

# A responder that dies without goodbyes is found out by the probe's verification.
kill -9 "$avahi_pid"
wait "$avahi_pid" 2>/dev/null || true
avahi_pid=''
killed_at=$SECONDS
wait_for 14 "\"event\":\"removed\".*$kitchen" || die "Kitchen iPad was not removed after its responder died"
echo "avahi_e2e: passed (removal $((SECONDS - killed_at)) s after the responder died)"
