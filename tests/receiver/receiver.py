#!/usr/bin/env python3
"""Scripted test receiver: the receiver side of the sender's protocol over real TLS on 127.0.0.1.

Written on its own (Python's standard ssl, socket and json only, certificates made with the
`openssl` command) so that it does not share the sender's framing or TLS code, and their bugs.

Command line
------------
  receiver.py --dir DIR [--mode tls|backlog|closed-port] [--key p256|p384|ed25519|rsa]
              [--tls any|1.2|1.3] [--host ADDRESS] [--port N] [--connections N]
              [--timeout SECONDS]

  --dir          a folder the receiver owns: it reads DIR/scenario.json (absent: an empty
                 scenario), writes DIR/info.json when it listens and DIR/record.json as it goes.
  --mode         tls (default): a TLS receiver that runs the scenario on each connection.
                 backlog: a listener whose accept queue is full (filled by its own connects,
                 never accepted), so a further connect neither completes nor is refused.
                 closed-port: finds a port on the host address where nothing listens, reports
                 it, exits.
  --key          the certificate's key type (default p256); a new self-signed certificate each run.
  --tls          restrict the receiver to TLS 1.2 or 1.3 (default: both).
  --host         the local address to listen on, an IPv4 or IPv6 literal (default 127.0.0.1):
                 loopback, or an address of this machine or of the network namespace it runs
                 in. An address that is not local ends the receiver with a message and status 2
                 before DIR/info.json is written.
  --port         the port to listen on (default 0: the system picks one).
  --connections  connections to accept and script one after the other (default 1).
  --timeout      the receiver exits after this many seconds in any case (default 120).

It also exits when DIR/stop appears or when the process that started it ends, and writes
DIR/exited as it goes (so a starter without a process handle knows the files are free).

DIR/info.json (also printed as one line on standard output), written once it listens:
  {"host": "127.0.0.1", "port": 40123, "fingerprint": "<64 upper-case hex digits of SHA-256 of the leaf DER>",
   "key": "p256", "pid": 1234}

Scenario (DIR/scenario.json): either a list of steps, or an object
  {"handshake": true, "hold": 15, "steps": [...]}
or {"per_connection": [scenario, scenario, ...]}, one scenario (list or object) for each
connection in the order they are accepted.
With "handshake": false the receiver accepts TCP, records the ClientHello and then says nothing
for "hold" seconds (the sender's handshake must time out). Otherwise, after the handshake, the
steps run in order. Each step is an object with "op":

  send         {"message": {...}}        one frame with the message as compact JSON
  send_many    {"messages": [...]}       several frames in one write
  send_text    {"text": "...", "length": N}   a frame with this payload; "length" (optional)
                                          overrides the announced length (0, 32769, ...)
  send_hex     {"hex": "..."}            raw plaintext bytes, no framing
  send_raw_tcp {"hex": "..."}            bytes straight onto TCP, outside TLS (a corrupt record)
  send_padded  {"size": N, "json": true, "type": "x"}  a frame of exactly N payload bytes: a
                                          JSON object {"pad":"...","type":...} or N bytes "x"
  challenge    {"nonce": "..."}          pairingChallenge; without "nonce" a random one. The
                                          nonce is then available to later messages as "$nonce",
                                          "$nonce_upper", "$nonce_lower" and "$nonce_swapcase"
  ping         {"t": any}                a ping (without "t" when the key is absent)
  touches      {"count": N, "interval": S, "phase": true}  touch messages across the picture,
                                          with phases began/moved/ended (or without "phase")
  scroll       {"dx": n, "dy": n}        one scroll message
  wait         {"seconds": S}            do nothing, not even read (alias: stop_reading)
  read         {"seconds": S, "answer_pings": true}  read and record frames for S seconds,
                                          answering each ping with a pong (unless false)
  expect       {"type": T, "timeout": S, "answer_pings": true}  read until a message of type T
                                          arrives; otherwise the scenario fails (recorded) and stops
  expect_frames {"count": N, "timeout": S, "answer_pings": true}  read until N more frames that
                                          are not JSON (video) arrived; otherwise fails and stops
  read_until_close {"timeout": S, "answer_pings": true}  read until the sender closes TCP
  close        {"how": "close_notify" | "fin" | "rst" | "close"}
                 close_notify: send the alert and keep the TCP connection open;
                 fin: shut down the sending half; rst: reset the connection (ends the
                 connection); close: close the socket (ends the connection)

After the last step the connection is closed (FIN). Strings "$nonce..." anywhere inside a sent
message are replaced as described above.

DIR/record.json, rewritten after every connection; "done" is true once the receiver exits:
  {"done": true, "connections": [{
     "client_hello": {"legacy_version", "cipher_suites": [int], "groups": [int],
                      "signature_schemes": [int], "server_name": str|null, "alpn": [str]|null,
                      "supported_versions": [int], "extensions": [int]},
     "handshake": {"ok": bool, "error": str, "version": str, "cipher": str, "t": float},
     "frames": [{"t": float, "size": int, "sha256": hex, "text": str, "message": {...},
                 "type": str}],       (text/message/type only for payloads that are JSON)
     "close_notify_received": bool, "tcp_eof": bool, "reset": bool,
     "events": [{"t": float, "event": str, ...}], "errors": [str]}]}
Times are seconds on the monotonic clock since the connection was accepted.
"""

import argparse
import hashlib
import ipaddress
import json
import os
import secrets
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

MAX_FRAME = 1 << 24


def write_json_atomic(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f)
    os.replace(tmp, path)


def make_certificate(directory, key):
    openssl = shutil.which("openssl") or "/usr/bin/openssl"
    key_args = {
        "p256": ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"],
        "p384": ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"],
        "ed25519": ["-newkey", "ed25519"],
        "rsa": ["-newkey", "rsa:2048"],
    }[key]
    cert = os.path.join(directory, "cert.pem")
    keyfile = os.path.join(directory, "key.pem")
    # A test may point OPENSSL_CONF somewhere on purpose (or at a Windows path); not for us.
    env = {k: v for k, v in os.environ.items() if k != "OPENSSL_CONF"}
    subprocess.run([openssl, "req", "-x509", *key_args, "-nodes", "-keyout", keyfile, "-out", cert,
                    "-days", "30", "-subj", "/CN=receiver.test"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    with open(cert, encoding="ascii") as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    return cert, keyfile, hashlib.sha256(der).hexdigest().upper()


def parse_client_hello(handshake):
    """The fields of a ClientHello handshake message (type 1), by hand."""
    out = {"cipher_suites": [], "groups": [], "signature_schemes": [], "server_name": None,
           "alpn": None, "supported_versions": [], "extensions": []}
    if len(handshake) < 4 or handshake[0] != 1:
        raise ValueError("not a ClientHello")
    body = handshake[4:4 + int.from_bytes(handshake[1:4], "big")]
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(body):
            raise ValueError("truncated ClientHello")
        chunk = body[pos:pos + n]
        pos += n
        return chunk

    out["legacy_version"] = int.from_bytes(take(2), "big")
    take(32)
    take(take(1)[0])
    suites = take(int.from_bytes(take(2), "big"))
    out["cipher_suites"] = [int.from_bytes(suites[i:i + 2], "big") for i in range(0, len(suites), 2)]
    take(take(1)[0])
    if pos == len(body):
        return out
    extensions = take(int.from_bytes(take(2), "big"))
    e = 0
    while e + 4 <= len(extensions):
        etype = int.from_bytes(extensions[e:e + 2], "big")
        elen = int.from_bytes(extensions[e + 2:e + 4], "big")
        data = extensions[e + 4:e + 4 + elen]
        e += 4 + elen
        out["extensions"].append(etype)
        if etype == 0 and len(data) >= 5:  # server_name
            name_len = int.from_bytes(data[3:5], "big")
            out["server_name"] = data[5:5 + name_len].decode("ascii", "replace")
        elif etype == 10:  # supported_groups
            out["groups"] = [int.from_bytes(data[i:i + 2], "big") for i in range(2, len(data), 2)]
        elif etype == 13:  # signature_algorithms
            out["signature_schemes"] = [int.from_bytes(data[i:i + 2], "big")
                                        for i in range(2, len(data), 2)]
        elif etype == 16:  # application_layer_protocol_negotiation
            names, i = [], 2
            while i < len(data):
                n = data[i]
                names.append(data[i + 1:i + 1 + n].decode("ascii", "replace"))
                i += 1 + n
            out["alpn"] = names
        elif etype == 43:  # supported_versions
            out["supported_versions"] = [int.from_bytes(data[i:i + 2], "big")
                                         for i in range(1, len(data), 2)]
    return out


class ConnectionEnded(Exception):
    pass


class Connection:
    def __init__(self, sock, context, scenario):
        self.sock = sock
        self.context = context
        self.scenario = scenario
        self.t0 = time.monotonic()
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = None
        self.plain = bytearray()
        self.open = True
        self.nonce = None
        self.record = {"client_hello": None, "handshake": None, "frames": [],
                       "close_notify_received": False, "tcp_eof": False, "reset": False,
                       "events": [], "errors": []}

    def now(self):
        return round(time.monotonic() - self.t0, 6)

    def event(self, name, **fields):
        self.record["events"].append({"t": self.now(), "event": name, **fields})

    # --- raw socket -------------------------------------------------------------------------

    def recv_raw(self, timeout):
        """Bytes, b'' at the end of the stream, or None when nothing came within timeout."""
        if not self.open:
            raise ConnectionEnded()
        ready, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not ready:
            return None
        try:
            data = self.sock.recv(65536)
        except (ConnectionResetError, ConnectionAbortedError):
            self.record["reset"] = True
            self.event("reset_by_sender")
            return b""
        if not data:
            self.record["tcp_eof"] = True
            self.event("tcp_eof")
        return data

    def flush(self):
        data = self.outgoing.read()
        if data and self.open:
            try:
                self.sock.sendall(data)
            except OSError as e:
                self.event("send_failed", error=str(e))

    # --- handshake --------------------------------------------------------------------------

    def read_client_hello(self, deadline):
        raw = bytearray()
        handshake = bytearray()
        pos = 0
        while True:
            while len(raw) - pos >= 5:
                length = int.from_bytes(raw[pos + 3:pos + 5], "big")
                if len(raw) - pos < 5 + length:
                    break
                if raw[pos] != 22:
                    raise ValueError("the first record is not a handshake record")
                handshake += raw[pos + 5:pos + 5 + length]
                pos += 5 + length
            if len(handshake) >= 4 and len(handshake) >= 4 + int.from_bytes(handshake[1:4], "big"):
                return bytes(raw), parse_client_hello(bytes(handshake))
            data = self.recv_raw(deadline - time.monotonic())
            if data is None:
                raise TimeoutError("no ClientHello arrived")
            if not data:
                raise ConnectionEnded()
            raw += data

    def handshake(self):
        deadline = time.monotonic() + 20
        raw, hello = self.read_client_hello(deadline)
        self.record["client_hello"] = hello
        if not self.scenario.get("handshake", True):
            hold_until = time.monotonic() + float(self.scenario.get("hold", 15))
            while time.monotonic() < hold_until:
                if self.recv_raw(hold_until - time.monotonic()) == b"":
                    break
            return False
        self.incoming.write(raw)
        self.tls = self.context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                self.flush()
                data = self.recv_raw(deadline - time.monotonic())
                if data is None:
                    self.record["handshake"] = {"ok": False, "error": "handshake timed out", "t": self.now()}
                    return False
                if not data:
                    self.record["handshake"] = {"ok": False, "error": "sender closed during handshake",
                                                "t": self.now()}
                    return False
                self.incoming.write(data)
            except (ssl.SSLError, OSError) as e:
                self.flush()
                self.record["handshake"] = {"ok": False, "error": str(e), "t": self.now()}
                return False
        self.flush()
        self.record["handshake"] = {"ok": True, "version": self.tls.version(),
                                    "cipher": self.tls.cipher()[0], "t": self.now()}
        return True

    # --- frames -----------------------------------------------------------------------------

    def send_plain(self, data):
        if not self.open:
            raise ConnectionEnded()
        self.tls.write(data)
        self.flush()

    @staticmethod
    def frame(payload, length=None):
        return struct.pack(">I", len(payload) if length is None else length) + payload

    def substitute(self, value):
        if isinstance(value, dict):
            return {k: self.substitute(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self.substitute(v) for v in value]
        if isinstance(value, str) and value.startswith("$nonce") and self.nonce is not None:
            return {"$nonce": self.nonce, "$nonce_upper": self.nonce.upper(),
                    "$nonce_lower": self.nonce.lower(),
                    "$nonce_swapcase": self.nonce.swapcase()}.get(value, value)
        return value

    def encode(self, message):
        text = json.dumps(self.substitute(message), separators=(",", ":"), ensure_ascii=False)
        return self.frame(text.encode("utf-8"))

    def pump(self, timeout, answer_pings):
        """One read from the socket; records every completed frame. False at the end of TCP."""
        data = self.recv_raw(timeout)
        if data is None:
            return True
        if not data:
            self.open = False
            return False
        self.incoming.write(data)
        while True:
            try:
                chunk = self.tls.read(65536)
            except ssl.SSLWantReadError:
                break
            except ssl.SSLZeroReturnError:
                if not self.record["close_notify_received"]:
                    self.record["close_notify_received"] = True
                    self.event("close_notify_received")
                break
            except ssl.SSLError as e:
                self.record["errors"].append("TLS error: " + str(e))
                self.open = False
                return False
            if not chunk:
                # Python's ssl gives b"" rather than raising once the peer's close_notify has
                # been processed.
                if not self.record["close_notify_received"]:
                    self.record["close_notify_received"] = True
                    self.event("close_notify_received")
                break
            self.plain += chunk
        self.flush()
        self.take_frames(answer_pings)
        return True

    def take_frames(self, answer_pings):
        while len(self.plain) >= 4:
            length = int.from_bytes(self.plain[:4], "big")
            if length == 0 or length > MAX_FRAME:
                self.record["errors"].append("sender sent an invalid frame length %d" % length)
                self.plain.clear()
                return
            if len(self.plain) < 4 + length:
                return
            payload = bytes(self.plain[4:4 + length])
            del self.plain[:4 + length]
            entry = {"t": self.now(), "size": length, "sha256": hashlib.sha256(payload).hexdigest()}
            if payload[:1] == b"{" and length <= 65536:
                try:
                    text = payload.decode("utf-8")
                    message = json.loads(text)
                    entry["text"] = text
                    entry["message"] = message
                    if isinstance(message, dict) and isinstance(message.get("type"), str):
                        entry["type"] = message["type"]
                except (UnicodeDecodeError, ValueError):
                    pass
            self.record["frames"].append(entry)
            if answer_pings and entry.get("type") == "ping":
                self.send_plain(self.encode({"t": entry["message"].get("t"), "type": "pong"}))

    def read_for(self, seconds, answer_pings, until_type=None):
        end = time.monotonic() + seconds
        seen = len(self.record["frames"])
        while True:
            if until_type is not None:
                for entry in self.record["frames"][seen:]:
                    if entry.get("type") == until_type:
                        return entry
                seen = len(self.record["frames"])
            left = end - time.monotonic()
            if left <= 0 or not self.open:
                return None
            if not self.pump(min(left, 0.05), answer_pings):
                return None

    # --- steps ------------------------------------------------------------------------------

    def run_step(self, step):
        op = step.get("op")
        self.event("step", op=op)
        if op == "send":
            self.send_plain(self.encode(step["message"]))
        elif op == "send_many":
            self.send_plain(b"".join(self.encode(m) for m in step["messages"]))
        elif op == "send_text":
            self.send_plain(self.frame(step["text"].encode("utf-8"), step.get("length")))
        elif op == "send_hex":
            self.send_plain(bytes.fromhex(step["hex"]))
        elif op == "send_raw_tcp":
            self.sock.sendall(bytes.fromhex(step["hex"]))
        elif op == "send_padded":
            size = int(step["size"])
            if step.get("json", True):
                head = json.dumps({"pad": "", "type": step.get("type", "padding")}, separators=(",", ":"))
                fill = size - len(head)
                payload = head.replace('"pad":""', '"pad":"' + "a" * fill + '"', 1).encode()
            else:
                payload = b"x" * size
            self.send_plain(self.frame(payload))
        elif op == "challenge":
            self.nonce = step.get("nonce", secrets.token_hex(32))
            self.send_plain(self.encode({"nonce": self.nonce, "type": "pairingChallenge"}))
        elif op == "ping":
            message = {"type": "ping"}
            if "t" in step:
                message["t"] = step["t"]
            self.send_plain(self.encode(message))
        elif op == "touches":
            count = int(step.get("count", 3))
            for i in range(count):
                message = {"type": "touch", "x": (i + 1) / (count + 1), "y": 0.5}
                if step.get("phase", True):
                    message["phase"] = "began" if i == 0 else ("ended" if i == count - 1 else "moved")
                self.send_plain(self.encode(message))
                time.sleep(float(step.get("interval", 0.0)))
        elif op == "scroll":
            self.send_plain(self.encode({"dx": step.get("dx", 0), "dy": step.get("dy", 1), "type": "scroll"}))
        elif op in ("wait", "stop_reading"):
            time.sleep(float(step.get("seconds", 1)))
        elif op == "read":
            self.read_for(float(step.get("seconds", 1)), step.get("answer_pings", True))
        elif op == "expect":
            wanted = step["type"]
            found = self.read_for(float(step.get("timeout", 10)), step.get("answer_pings", True), wanted)
            self.event("expected", type=wanted, ok=found is not None)
            if found is None:
                raise RuntimeError("expected a %s message" % wanted)
        elif op == "expect_frames":
            wanted = int(step.get("count", 1))
            start = sum(1 for f in self.record["frames"] if "message" not in f)
            end = time.monotonic() + float(step.get("timeout", 10))
            while self.open and time.monotonic() < end:
                if sum(1 for f in self.record["frames"] if "message" not in f) - start >= wanted:
                    break
                self.pump(min(end - time.monotonic(), 0.05), step.get("answer_pings", True))
            got = sum(1 for f in self.record["frames"] if "message" not in f) - start
            self.event("expected_frames", count=wanted, got=got)
            if got < wanted:
                raise RuntimeError("expected %d video frames, got %d" % (wanted, got))
        elif op == "read_until_close":
            self.read_for(float(step.get("timeout", 15)), step.get("answer_pings", True))
        elif op == "close":
            how = step.get("how", "close")
            if how == "close_notify":
                try:
                    self.tls.unwrap()
                except (ssl.SSLWantReadError, ssl.SSLError):
                    pass
                self.flush()
            elif how == "fin":
                self.sock.shutdown(socket.SHUT_WR)
            elif how == "rst":
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.sock.close()
                self.open = False
            else:
                self.sock.close()
                self.open = False
        else:
            raise RuntimeError("unknown step %r" % op)

    def run(self):
        try:
            if self.handshake():
                for step in self.scenario.get("steps", []):
                    if not self.open:
                        self.record["errors"].append("connection ended before step %r" % step.get("op"))
                        break
                    self.run_step(step)
        except ConnectionEnded:
            self.record["errors"].append("connection ended")
        except Exception as e:  # the record says what went wrong; the tests read it
            self.record["errors"].append("%s: %s" % (type(e).__name__, e))
        finally:
            if self.open:
                try:
                    self.sock.close()
                except OSError:
                    pass
                self.open = False
        return self.record


def mark_exited(directory):
    try:
        with open(os.path.join(directory, "exited"), "w") as f:
            f.write("exited")
    except OSError:
        pass


def host_address(text):
    """The --host value as a literal in its standard form; names are refused (no lookups)."""
    try:
        return str(ipaddress.ip_address(text))
    except ValueError:
        raise argparse.ArgumentTypeError("not an IPv4 or IPv6 address: %r" % text)


def bound_listener(host, port, reuse):
    """A socket bound to (host, port), or exit 2 with the reason when host is not ours."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    if reuse:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind((host, port))
    except OSError as e:
        sock.close()
        print("receiver: cannot listen on %s port %d: %s" % (host, port, e.strerror or e),
              file=sys.stderr, flush=True)
        sys.exit(2)
    return sock


def watchdog(directory, deadline, parent):
    stop = os.path.join(directory, "stop")
    while True:
        if os.path.exists(stop) or time.monotonic() > deadline or os.getppid() != parent:
            mark_exited(directory)
            os._exit(3)
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description="Scripted test receiver")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", default="tls", choices=["tls", "backlog", "closed-port"])
    parser.add_argument("--key", default="p256", choices=["p256", "p384", "ed25519", "rsa"])
    parser.add_argument("--tls", default="any", choices=["any", "1.2", "1.3"])
    parser.add_argument("--host", default="127.0.0.1", type=host_address)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    directory = args.dir
    info_path = os.path.join(directory, "info.json")
    threading.Thread(target=watchdog, args=(directory, time.monotonic() + args.timeout, os.getppid()),
                     daemon=True).start()

    def announce(info):
        info["pid"] = os.getpid()
        write_json_atomic(info_path, info)
        print(json.dumps(info), flush=True)

    if args.mode == "closed-port":
        probe = bound_listener(args.host, 0, False)
        port = probe.getsockname()[1]
        probe.close()
        announce({"host": args.host, "port": port})
        return

    if args.mode == "backlog":
        listener = bound_listener(args.host, args.port, False)
        listener.listen(0)
        address = listener.getsockname()
        fillers = []
        for _ in range(64):
            c = socket.socket(listener.family, socket.SOCK_STREAM)
            c.setblocking(False)
            c.connect_ex(address)
            fillers.append(c)
            _, writable, _ = select.select([], [c], [], 0.3)
            if not writable:
                break  # this connect hangs: the queue is full
        announce({"host": args.host, "port": address[1], "fillers": len(fillers)})
        while True:
            time.sleep(1)

    scenario_path = os.path.join(directory, "scenario.json")
    scenario = {}
    if os.path.exists(scenario_path):
        with open(scenario_path, encoding="utf-8") as f:
            scenario = json.load(f)
    if isinstance(scenario, list):
        scenario = {"steps": scenario}

    cert, keyfile, fingerprint = make_certificate(directory, args.key)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, keyfile)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    if args.tls == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    elif args.tls == "1.3":
        context.minimum_version = ssl.TLSVersion.TLSv1_3

    listener = bound_listener(args.host, args.port, True)
    listener.listen(8)
    record = {"done": False, "connections": []}
    record_path = os.path.join(directory, "record.json")
    write_json_atomic(record_path, record)
    announce({"host": args.host, "port": listener.getsockname()[1], "fingerprint": fingerprint,
              "key": args.key})
    for index in range(args.connections):
        this = scenario
        if "per_connection" in scenario:
            cases = scenario["per_connection"]
            this = cases[index] if index < len(cases) else {}
            if isinstance(this, list):
                this = {"steps": this}
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        record["connections"].append(Connection(sock, context, this).run())
        write_json_atomic(record_path, record)
    record["done"] = True
    write_json_atomic(record_path, record)


if __name__ == "__main__":
    try:
        main()
    finally:
        # Only a folder given with --dir is ours to mark: --help, or a command line argparse
        # refuses, names none, and the current folder belongs to whoever started us.
        if "--dir" in sys.argv[:-1]:
            mark_exited(sys.argv[sys.argv.index("--dir") + 1])
