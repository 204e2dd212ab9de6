#!/usr/bin/env python3
"""The test receiver listens on the address it is given, and only there.

  receiver_host_test.py

Each case starts receiver.py with --host and then connects the way a sender would: a TLS
handshake at the announced address must succeed and show the announced certificate, while the
same port at another loopback address must refuse, so a receiver that quietly listened on every
address (or on 127.0.0.1 whatever it was told) fails here. Addresses that are not ours, or not
address literals at all, must end the receiver with its own message before it announces anything.
"""

import hashlib
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RECEIVER = os.path.join(HERE, "receiver.py")


def ipv6_loopback_usable():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Started:
    """receiver.py in its own folder; stopped and reaped on exit."""

    def __init__(self, *args):
        self.dir = tempfile.mkdtemp(prefix="zelvane-receiver-host.")
        self.proc = subprocess.Popen([sys.executable, RECEIVER, "--dir", self.dir, "--timeout", "30", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def info(self, timeout=20):
        path = os.path.join(self.dir, "info.json")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    return json.load(f)
            if self.proc.poll() is not None:
                return None
            time.sleep(0.02)
        return None

    def finish(self, timeout=10):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def close(self):
        open(os.path.join(self.dir, "stop"), "w").close()
        try:
            self.proc.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)


def handshake_fingerprint(host, port):
    """The SHA-256 of the certificate the listener at (host, port) presents, upper-case hex."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as raw:
        raw.settimeout(10)
        raw.connect((host, port))
        with context.wrap_socket(raw, server_hostname="dravilen.local") as tls:
            return hashlib.sha256(tls.getpeercert(binary_form=True)).hexdigest().upper()


def refuses(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        return s.connect_ex((host, port)) != 0


class ReceiverHostTest(unittest.TestCase):
    def test_listens_only_on_the_given_address(self):
        # (what --host says, how info.json must write it, an address that must stay closed)
        cases = [
            ("127.0.0.1", "127.0.0.1", "127.0.0.2"),
            ("127.0.0.2", "127.0.0.2", "127.0.0.1"),
            ("127.0.0.3", "127.0.0.3", "127.0.0.1"),
        ]
        if ipv6_loopback_usable():
            cases.append(("0:0:0:0:0:0:0:1", "::1", "127.0.0.1"))
        for given, announced, other in cases:
            with self.subTest(host=given):
                r = Started("--host", given)
                try:
                    info = r.info()
                    self.assertIsNotNone(info, "the receiver did not announce itself")
                    self.assertEqual(info["host"], announced)
                    self.assertEqual(handshake_fingerprint(announced, info["port"]), info["fingerprint"])
                    self.assertTrue(refuses(other, info["port"]),
                                    "port %d is open on %s too" % (info["port"], other))
                finally:
                    r.close()

    def test_closed_port_mode_reports_a_closed_port_at_the_given_address(self):
        r = Started("--mode", "closed-port", "--host", "127.0.0.2")
        try:
            info = r.info()
            self.assertIsNotNone(info)
            self.assertEqual(info["host"], "127.0.0.2")
            self.assertTrue(refuses("127.0.0.2", info["port"]))
        finally:
            r.close()

    def test_addresses_it_cannot_listen_on_end_it_with_a_message(self):
        # 192.0.2.1 is a documentation address, never assigned to a machine; the names are not
        # looked up at all.
        for host, message in [("192.0.2.1", "cannot listen on 192.0.2.1"),
                              ("localhost", "not an IPv4 or IPv6 address"),
                              ("receiver.invalid", "not an IPv4 or IPv6 address"),
                              ("127.0.0.1:9014", "not an IPv4 or IPv6 address")]:
            with self.subTest(host=host):
                r = Started("--host", host)
                try:
                    status, _, err = r.finish()
                    self.assertEqual(status, 2)
                    self.assertIn(message, err)
                    self.assertFalse(os.path.exists(os.path.join(r.dir, "info.json")))
                finally:
                    r.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
