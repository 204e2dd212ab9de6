#!/usr/bin/env python3
"""End-to-end runs of the probe against the scripted test receiver over real TLS on loopback.

  probe_e2e.py PROGRAM [--wine] [-k NAME]

PROGRAM is build/linux/zelvane or build/windows/Zelvane.exe (with --wine). Every scenario runs
in parallel with its own receiver; each checks the program's exit status, its standard error
and what the receiver recorded.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RECEIVER = os.path.join(ROOT, "tests", "receiver", "receiver.py")
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "testsrc-640x360.frames")
ZERO_PIN = "0" * 64

CHALLENGE = [{"op": "challenge"}, {"op": "expect", "type": "pairRequest", "timeout": 10}]


def hello(**extra):
    message = {"type": "hello", "pixelsWide": 640, "pixelsHigh": 360}
    message.update(extra)
    return {"op": "send", "message": message}


def fixture_frames():
    data = open(FIXTURE, "rb").read()
    frames, pos = [], 0
    while pos + 4 <= len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        frames.append(data[pos + 4:pos + 4 + n])
        pos += 4 + n
    return frames


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for_connection_record(d, receiver, timeout=20):
    """The receiver's record once its connection is in it.

    The program may exit before the receiver has seen its end of the connection (under Wine
    the socket is closed by the server process a little later), so stopping the receiver at
    once could lose the connection's record."""
    path = os.path.join(d, "record.json")
    deadline = time.monotonic() + timeout
    while True:
        record = json.load(open(path))
        if record.get("connections") or receiver.poll() is not None or time.monotonic() > deadline:
            return record
        time.sleep(0.05)


def run_scenario(program, wine, steps, pin="zero", seconds=4, key="p256", tls="any"):
    with tempfile.TemporaryDirectory(prefix="zelvane-e2e-") as d:
        with open(os.path.join(d, "scenario.json"), "w") as f:
            json.dump(steps, f)
        receiver = subprocess.Popen(
            [sys.executable, RECEIVER, "--dir", d, "--key", key, "--tls", tls, "--timeout", "90"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            info = json.loads(receiver.stdout.readline())
            pin_text = {"zero": ZERO_PIN, "right": info["fingerprint"],
                        "wrong": hashlib.sha256(b"another certificate").hexdigest()}[pin]
            cmd = ([program] if not wine else ["wine", program]) + [
                "--probe", "127.0.0.1:%d" % info["port"], pin_text, FIXTURE, str(seconds)]
            started = time.monotonic()
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
            elapsed = time.monotonic() - started
            record = wait_for_connection_record(d, receiver)
            open(os.path.join(d, "stop"), "w").close()
            receiver.wait(timeout=30)
        finally:
            if receiver.poll() is None:
                receiver.kill()
        connections = record.get("connections", [])
        return {"rc": proc.returncode, "stderr": proc.stderr.replace("\r\n", "\n"),
                "elapsed": elapsed, "conn": connections[0] if connections else None}


def wine_lines(stderr):
    """Lines that Wine itself writes: its client's errors, its own messages and channel lines."""
    return [l for l in stderr.splitlines()
            if l.startswith(("wine client error", "wine: ")) or re.match(r"^[0-9a-f]{4}:(err|fixme|warn):", l)]


def wine_signature(status, stderr):
    """Whether a failed run shows only Wine's own failure, not the program's: a `wine client error`
    line, or status 1 with nothing at all from the program. Seen on loaded machines, where a
    detached thread of the program still runs as the process ends (Windows tolerates it)."""
    own = [l for l in stderr.splitlines() if l not in wine_lines(stderr)]
    return (any(l.startswith("wine client error") for l in stderr.splitlines())
            or (status == 1 and not "".join(own).strip()))


def once_more_on_wine_signature(wine, name, run, judge):
    """Runs `run` and judges its result; a run that failed on Wine's signature alone is run again
    once, and that run's judgement stands."""
    result = run()
    ok, why = judge(result)
    if not ok and wine and wine_signature(result["rc"], result["stderr"]):
        print("again %s: %s; Wine's own failure, run again once" % (name, why))
        result = run()
        ok, why = judge(result)
    return result, ok, why


def error_line(result):
    lines = [l for l in result["stderr"].splitlines() if l.startswith("Zelvane: ")]
    return lines[-1] if lines else None


def expect_failure(message_prefix):
    def verify(r):
        check(r["rc"] == 1, "exit status %r, want 1" % r["rc"])
        line = error_line(r)
        check(line is not None and line.startswith("Zelvane: " + message_prefix),
              "error line %r, want it to begin %r" % (line, "Zelvane: " + message_prefix))
    return verify


def verify_full_run(r):
    check(r["rc"] == 0, "exit status %r: %s" % (r["rc"], r["stderr"][-400:]))
    err = r["stderr"].splitlines()
    for line in ['Status("Connecting securely…")',
                 'Status("Approve the connection on your iPad or Android tablet…")',
                 'Paired { id: "manual:probe", .. }', "Connected(640, 360, 30)",
                 'TEST_TOUCH "began"', 'TEST_TOUCH "moved"', 'TEST_TOUCH "ended"', "TEST_TOUCH null"]:
        check(line in err, "missing stderr line %r in %r" % (line, err))
    check(err[-1] == "PROBE_COMPLETE touches=4", "last line %r" % err[-1])
    c = r["conn"]
    frames = c["frames"]
    types = [f.get("type") for f in frames]
    check(types[0] == "pairRequest", "first frame %r" % types[0])
    pr = frames[0]["message"]
    check(list(pr) == ["credential", "name", "nonce", "type"], "pairRequest keys %r" % list(pr))
    check(re.fullmatch(r"[0-9a-f]{64}", pr["credential"]) is not None, "credential form")
    check(frames[1]["text"] == '{"min":1,"pv":3,"type":"welcome"}' and frames[1]["size"] == 33,
          "welcome %r" % frames[1].get("text"))
    check(frames[2]["text"] ==
          '{"codec":"h264","framesPerSecond":30,"height":360,"type":"streamConfig","width":640}',
          "streamConfig %r" % frames[2].get("text"))
    video = [f for f in frames if f.get("type") is None]
    expected = [hashlib.sha256(p).hexdigest() for p in fixture_frames()]
    check(len(video) >= 60, "only %d video frames" % len(video))
    check([f["sha256"] for f in video] == expected[:len(video)], "video frames differ or reordered")
    # The receiver timestamps frames as it reads them, so pacing is judged over its first read
    # step only (during the other steps it does not read continuously).
    first = video[0]["t"]
    live = [f for f in video if f["t"] < first + 0.9]
    gaps = [b["t"] - a["t"] for a, b in zip(live, live[1:])]
    median = statistics.median(gaps)
    check(0.030 <= median <= 0.040, "median frame interval %.4f s" % median)
    check(min(gaps) >= 0.020, "frames burst: min interval %.4f s" % min(gaps))
    pongs = [f["message"] for f in frames if f.get("type") == "pong"]
    check(any(p.get("t") == 12345 for p in pongs), "no pong with t 12345: %r" % pongs)
    check(any("t" in p and p["t"] is None for p in pongs), "no pong with t null")
    pings = [f for f in frames if f.get("type") == "ping"]
    check(len(pings) >= 2, "only %d pings" % len(pings))
    check(c["close_notify_received"], "no close_notify after the timer's cancel")


def verify_pinned_run(r):
    check(r["rc"] == 0, "exit status %r: %s" % (r["rc"], r["stderr"][-400:]))
    check("Paired" not in r["stderr"], "a pinned session must not pair again")
    check(r["stderr"].splitlines()[-1] == "PROBE_COMPLETE touches=0", "last line")
    types = [f.get("type") for f in r["conn"]["frames"]]
    check(types[:2] == ["welcome", "streamConfig"], "first frames %r" % types[:2])


def verify_ends_early(trigger_op, close_notify_expected):
    """The sender closed its end soon after the receiver's step `trigger_op`, long before the
    program's own timer. Judged on the receiver's clock: the program's wall time includes
    Wine's start and exit, which can take seconds on a loaded machine."""
    def verify(r):
        check(r["rc"] == 0, "exit status %r: %s" % (r["rc"], r["stderr"][-300:]))
        check(r["stderr"].splitlines()[-1] == "PROBE_COMPLETE touches=0", "last line")
        c = r["conn"]
        check(c is not None, "the receiver recorded no connection")
        events = c["events"]
        trigger = [e["t"] for e in events if e.get("event") == "step" and e.get("op") == trigger_op]
        eof = [e["t"] for e in events if e.get("event") in ("tcp_eof", "reset_by_sender")]
        check(trigger and eof, "no %r step or no end of stream in %r" % (trigger_op, events))
        check(eof[0] - trigger[0] < 3,
              "the sender closed %.1f s after %r" % (eof[0] - trigger[0], trigger_op))
        check(c["close_notify_received"] == close_notify_expected,
              "close_notify received: %r" % c["close_notify_received"])
    return verify


def verify_close_notify_alone_goes_on(r):
    check(r["rc"] == 0, "exit status %r: %s" % (r["rc"], r["stderr"][-300:]))
    check(r["elapsed"] >= 3.5, "the session ended at %.1f s, before its timer" % r["elapsed"])
    c = r["conn"]
    sent_at = [e["t"] for e in c["events"] if e.get("event") == "step" and e.get("op") == "close"]
    check(sent_at, "the receiver did not send close_notify")
    later = [f for f in c["frames"] if f["t"] > sent_at[0] + 0.5 and f.get("type") is None]
    check(len(later) >= 10, "only %d video frames after the receiver's close_notify" % len(later))


SCENARIOS = {
    "full_pairing_and_streaming": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"),
                           {"op": "read", "seconds": 1},
                           {"op": "ping", "t": 12345}, {"op": "ping"},
                           {"op": "touches", "count": 3, "interval": 0.1, "phase": True},
                           {"op": "touches", "count": 1, "interval": 0.1, "phase": False},
                           {"op": "scroll", "dx": 1, "dy": -2},
                           {"op": "read_until_close", "timeout": 20}],
        seconds=4, verify=verify_full_run),
    "pinned_receiver_sends_hello_at_once": dict(
        steps=[hello(), {"op": "read_until_close", "timeout": 20}], pin="right", seconds=2,
        key="ed25519", tls="1.2", verify=verify_pinned_run),
    "declined": dict(steps=CHALLENGE + [{"op": "send", "message": {"type": "pairingDeclined"}},
                                        {"op": "read", "seconds": 2}],
                     verify=expect_failure("Receiver declined pairing")),
    "wrong_nonce_case": dict(steps=CHALLENGE + [hello(pairingNonce="$nonce_swapcase"),
                                                {"op": "read", "seconds": 2}],
                             verify=expect_failure("Device did not confirm pairing approval")),
    "wrong_pin": dict(steps=[hello(), {"op": "read", "seconds": 2}], pin="wrong",
                      verify=expect_failure("Certificate verification or TLS handshake failed: ")),
    "zero_pin_without_challenge": dict(
        steps=[hello(), {"op": "read", "seconds": 2}],
        verify=expect_failure("Update the receiver to use confirmation-only pairing")),
    "silence_past_nine_seconds": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"), {"op": "read", "seconds": 0.5},
                           {"op": "wait", "seconds": 12}],
        seconds=30, verify=expect_failure("Receiver stopped responding")),
    "oversized_control_message": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"), {"op": "read", "seconds": 0.5},
                           {"op": "send_padded", "size": 32769, "json": True, "type": "pong"},
                           {"op": "read", "seconds": 2}],
        seconds=10, verify=expect_failure("Oversized receiver control message")),
    "receiver_fin_ends_normally_with_close_notify": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"), {"op": "read", "seconds": 1},
                           {"op": "close", "how": "fin"}, {"op": "read_until_close", "timeout": 10}],
        seconds=20, verify=verify_ends_early("close", True)),
    "closing_ends_at_once_without_close_notify": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"), {"op": "read", "seconds": 1},
                           {"op": "send_many", "messages": [{"type": "closing"}, {"type": "ping", "t": 1}]},
                           {"op": "read_until_close", "timeout": 10}],
        seconds=20, verify=verify_ends_early("send_many", False)),
    "close_notify_alone_does_not_end_the_session": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"), {"op": "read", "seconds": 0.5},
                           {"op": "close", "how": "close_notify"},
                           # After its close_notify the receiver can no longer answer pings.
                           {"op": "read_until_close", "timeout": 20, "answer_pings": False}],
        seconds=4, verify=verify_close_notify_alone_goes_on),
    "renegotiation_leaves_640x360": dict(
        steps=CHALLENGE + [hello(pairingNonce="$nonce"), {"op": "read", "seconds": 0.5},
                           {"op": "send", "message": {"type": "hello", "pixelsWide": 1024,
                                                      "pixelsHigh": 768, "maxEncodeWide": 320,
                                                      "maxEncodeHigh": 180}},
                           {"op": "read", "seconds": 2}],
        seconds=10, verify=expect_failure("Fixture requires640x360")),
}


def cli_cases(program, wine):
    """Command-line handling that ends before any connection: (arguments, status, last line)."""
    with tempfile.TemporaryDirectory(prefix="zelvane-cli-") as d:
        return run_cli_cases(program, wine, d)


def run_cli_cases(program, wine, d):
    empty = os.path.join(d, "empty.frames")
    open(empty, "wb").close()
    zero_length = os.path.join(d, "zero.frames")
    open(zero_length, "wb").write(b"\0\0\0\0\1\2")
    usage = "Zelvane: --probe LOCAL_IP:PORT SHA256 ORIGINAL_FIXTURE.frames SECONDS"
    cases = [
        (["--probe", "a", "b", "c"], 1, usage),
        (["--probe", "a", "b", "c", "d", "e"], 1, usage),
        (["--probe", "127.0.0.1:9", "12:34", FIXTURE, "1"], 1,
         "Zelvane: Enter the complete 64-character SHA-256 fingerprint shown on your device"),
        (["--probe", "127.0.0.1:9", ZERO_PIN, empty, "1"], 1, "Zelvane: Empty video fixture"),
        (["--probe", "127.0.0.1:9", ZERO_PIN, zero_length, "1"], 1, "Zelvane: Invalid frame length"),
        (["--probe", "127.0.0.1:9", ZERO_PIN, FIXTURE, "-1"], 1, None),
        (["--probe", "127.0.0.1", ZERO_PIN, FIXTURE, "1"], 1, None),
        (["--probe", "127.0.0.1:9", ZERO_PIN, os.path.join(d, "missing.frames"), "1"], 1, None),
        (["--probe", "8.8.8.8:7000", ZERO_PIN, FIXTURE, "1"], 1,
         "Zelvane: Use a local-network IP address and port"),
    ]
    if not wine:
        cases += [([], 1, "Zelvane: The windowed program needs Windows"),
                  (["--PROBE", "a"], 1, "Zelvane: The windowed program needs Windows"),
                  (["--prepare-display", "x", "y"], 1, "Zelvane: --prepare-display needs Windows")]
    failures = 0
    for argv, status, line in cases:
        cmd = ([program] if not wine else ["wine", program]) + argv

        def run():
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
            return {"rc": proc.returncode, "stderr": proc.stderr.replace("\r\n", "\n")}

        def judge(r):
            err = r["stderr"].splitlines()
            last = err[-1] if err else ""
            ok = r["rc"] == status and last.startswith("Zelvane: ") and (line is None or last == line)
            return ok, "%d %r" % (r["rc"], last)

        _, ok, why = once_more_on_wine_signature(wine, "cli %s" % argv, run, judge)
        print(("ok    " if ok else "FAIL  ") + "cli %s -> %s" % (argv, why))
        failures += 0 if ok else 1
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("-k", dest="only")
    args = parser.parse_args()
    names = [n for n in SCENARIOS if not args.only or args.only in n]
    failures = 0 if args.only else cli_cases(args.program, args.wine)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(names)) as pool:
        futures = {}
        for name in names:
            s = dict(SCENARIOS[name])
            verify = s.pop("verify")
            futures[name] = (pool.submit(run_scenario, args.program, args.wine, **s), verify, s)
        for name, (future, verify, s) in futures.items():
            pending = [future]

            def run():
                # The first run was started with all the others; a second one runs alone.
                return pending.pop().result() if pending else run_scenario(args.program, args.wine, **s)

            def judge(result):
                try:
                    verify(result)
                    return True, None
                except Exception as e:  # a failed check, or a result the check cannot read
                    return False, str(e) or repr(e)

            try:
                result, ok, why = once_more_on_wine_signature(args.wine, name, run, judge)
            except Exception as e:  # a broken run: report and go on
                result, ok, why = None, False, repr(e)
            if ok:
                print("ok    %s (%.1f s)" % (name, result["elapsed"]))
            else:
                failures += 1
                print("FAIL  %s: %s" % (name, why))
    print("%d of %d scenarios passed" % (len(names) - failures, len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
