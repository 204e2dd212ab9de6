#!/usr/bin/env python3
"""End to end: the windowed sender under Wine finds a receiver over mDNS, pairs with it and
reports the failure that Wine's missing video device gives.

  gui_e2e.py ZELVANE_EXE ARTIFACT_DIR

Two network namespaces joined by a veth pair on a private /24, so every packet (multicast
included) stays on the pair: in one, avahi-daemon publishes "Kitchen iPad" for the scripted test
receiver listening on that namespace's address; in the other, Zelvane.exe runs under Wine, its
wineserver started there. The display is an Xvfb in the root namespace, reached through its Unix
socket. The windows are read by OCR and clicked with xdotool; every screenshot is kept in
ARTIFACT_DIR. Needs root; exits 77 (skipped) without it, or when the program has no windowed
mode. The windowed sender is never started outside the namespace: its discovery sends mDNS.
"""

import atexit
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import desktop  # noqa: E402

RECEIVER = os.path.join(ROOT, "tests", "receiver", "receiver.py")
SKIP = 77

# Main window layout at 96 DPI, client 1120 x 720 (DIP = pixels), the points clicked.
CLIENT_W, CLIENT_H = 1120, 720
CHECK_COLUMN_CARD_0 = (40, 258)  # leftmost 56 DIP of the first card (list at 28, 214; 88 high)
# Parts of the client area read on their own (x, y, width, height): OCR reads white on the accent
# colour only without the page around it.
CARDS = (28, 214, 540, 326)
CONNECT_AREA = (310, 646, 242, 48)
STATUS_LINE = (616, 474, 452, 60)
MIRROR_BUTTON = (979, 318)       # 102 at (890, 296, 178, 44)
EXTENDED_BUTTON = (801, 318)     # 103 at (712, 296, 178, 44)
CONNECT_BUTTON = (431, 670)      # 101 at (310, 646, 242, 48)
SETTINGS_BUTTON = (1070, 46)     # 106 at (W - 72, 24, 44, 44)
# The settings window's client area, 96 DPI, and where Wine 8's frame puts it in the window.
SETTINGS_CLIENT_IN_WINDOW = (3, 22)
ADDRESS_EDIT = (128, 133)        # 201 at (28, 116, 480, 34)
ADDRESS_AREA = (28, 116, 480, 34)
SAVE_AND_CONNECT = (268, 282)    # 203 at (28, 258, 480, 48)
# Wine 8's frame around a window's client area (left, top, right, bottom), at most: the part of a
# window judged for being painted lies inside it.
FRAME = (4, 23, 4, 4)
# A window that Wine has mapped shows pure black until its first picture reaches the X server;
# what this program and Wine draw has next to no pure black in it.
UNPAINTED_BLACK_SHARE = 0.1
PAINT_TIMEOUT = 30

DEFAULT_TEXT_EN = "The connection could not finish. Check the receiver; the details below can help support."
DEFAULT_TEXT_ZH = "连接未完成。请检查接收端状态，以下详细信息可提供给客服。"
NO_VIRTUAL_DISPLAY_EN = "No independent virtual display is available."
NO_VIRTUAL_DISPLAY_ZH = "没有可分配的独立扩展屏"
MIRROR_DETAILS = "D3D11 video device: (0x80004002)"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def sh(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw)


class World:
    """The namespaces, avahi, the receiver, the display and the Wine prefix; all removed in close."""

    def __init__(self, artifacts):
        tag = os.getpid()
        self.ns_r, self.ns_s = "zgr%d" % tag, "zgs%d" % tag
        self.net = "10.214.%d" % (tag % 200 + 20)
        self.tmp = tempfile.mkdtemp(prefix="zelvane-gui-e2e.")
        self.artifacts = artifacts
        self.procs = []
        self.display = None
        self.prefix = os.path.join(self.tmp, "prefix")
        self.shots = 0

    # ---- setting up ----

    def network(self):
        sh("ip", "netns", "add", self.ns_r)
        sh("ip", "netns", "add", self.ns_s)
        for ns in (self.ns_r, self.ns_s):
            sh("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.default.accept_dad=0",
               "net.ipv6.conf.all.accept_dad=0")
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        sh("ip", "-n", self.ns_r, "link", "add", "veth-r", "type", "veth", "peer", "name", "veth-s",
           "netns", self.ns_s)
        sh("ip", "-n", self.ns_r, "addr", "add", self.net + ".1/24", "dev", "veth-r")
        sh("ip", "-n", self.ns_s, "addr", "add", self.net + ".2/24", "dev", "veth-s")
        sh("ip", "-n", self.ns_r, "link", "set", "veth-r", "up")
        sh("ip", "-n", self.ns_s, "link", "set", "veth-s", "up")

    def receiver(self, connections):
        self.receiver_dir = os.path.join(self.tmp, "receiver")
        os.mkdir(self.receiver_dir)
        # Every connection pairs, says hello and waits for the sender to give up; the typed
        # address's connection (the third) is approved only after a while, so that its card is
        # seen connecting.
        steps = [{"op": "challenge"}, {"op": "expect", "type": "pairRequest", "timeout": 40},
                 {"op": "send", "message": {"type": "hello", "pairingNonce": "$nonce", "id": "kitchen-1",
                                            "pixelsWide": 2048, "pixelsHigh": 1536}},
                 {"op": "read_until_close", "timeout": 30}]
        slow = [{"op": "wait", "seconds": 12}] + steps
        with open(os.path.join(self.receiver_dir, "scenario.json"), "w") as f:
            json.dump({"per_connection": [steps, steps, slow, steps]}, f)
        proc = self.spawn(["ip", "netns", "exec", self.ns_r, sys.executable, RECEIVER, "--dir",
                           self.receiver_dir, "--host", self.net + ".1", "--connections", str(connections),
                           "--timeout", "400"], "receiver")
        info_path = os.path.join(self.receiver_dir, "info.json")
        end = time.monotonic() + 20
        while not os.path.exists(info_path):
            check(proc.poll() is None and time.monotonic() < end, "the test receiver did not start")
            time.sleep(0.05)
        self.receiver_info = json.load(open(info_path))

    def avahi(self):
        conf = "/etc/netns/%s/avahi" % self.ns_r
        os.makedirs(conf + "/services")
        os.makedirs("/etc/netns/%s" % self.ns_s, exist_ok=True)
        with open(conf + "/avahi-daemon.conf", "w") as f:
            f.write("[server]\nhost-name=zvkitchen\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=veth-r\n"
                    "enable-dbus=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n"
                    "[reflector]\n[rlimits]\n")
        with open(conf + "/services/kitchen.service", "w") as f:
            f.write('<?xml version="1.0" standalone="no"?>\n<service-group><name>Kitchen iPad</name>'
                    "<service><type>_dravilen-secure._tcp</type><port>%d</port>"
                    "<txt-record>security=cert1</txt-record><txt-record>id=kitchen-1</txt-record>"
                    "</service></service-group>\n" % self.receiver_info["port"])
        # /run/avahi-daemon is not per namespace: this daemon gets its own.
        self.spawn(["ip", "netns", "exec", self.ns_r, "sh", "-c",
                    "mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon && exec "
                    "avahi-daemon --no-drop-root --no-chroot --no-rlimits -f /etc/avahi/avahi-daemon.conf"],
                   "avahi")

    def wine_env(self):
        return dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", DISPLAY=self.display.name,
                    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def in_sender_ns(self, *args):
        return ["ip", "netns", "exec", self.ns_s, *args]

    def wine_prefix(self):
        self.display = desktop.Display()
        env = self.wine_env()
        for attempt in range(3):  # about one prefix creation in fifteen fails here
            r = subprocess.run(self.in_sender_ns("wineboot", "-i"), env=env, capture_output=True)
            if r.returncode == 0:
                break
            subprocess.run(self.in_sender_ns("wineserver", "-k"), env=env, capture_output=True)
            shutil.rmtree(self.prefix, ignore_errors=True)
        else:
            raise Failure("wineboot failed")
        reg = os.path.join(self.tmp, "settings.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n\"Managed\"=\"N\"\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n\"ShowCrashDialog\"=dword:00000000\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"
                    "\"Segoe UI\"=\"WenQuanYi Micro Hei\"\r\n\"Tahoma\"=\"WenQuanYi Micro Hei\"\r\n\r\n")
        sh(*self.in_sender_ns("wine", "reg", "import", reg), env=env)
        sh(*self.in_sender_ns("wineserver", "-w"), env=env)
        users = [u for u in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        check(len(users) == 1, "the prefix has no single user folder")
        self.preferences_path = os.path.join(users[0], "AppData", "Local", "Dravilen", "preferences.json")

    def spawn(self, args, name, env=None):
        out = open(os.path.join(self.tmp, name + ".out"), "wb")
        proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=env)
        self.procs.append(proc)
        return proc

    # ---- the files ----

    def write_preferences(self, **fields):
        prefs = {"device_options": {}, "credentials": {}, "background_notice_seen": False,
                 "install_seen": False, "install_hidden": False, "install_connected": False,
                 "language": "", "pins": {}}
        prefs.update(fields)
        os.makedirs(os.path.dirname(self.preferences_path), exist_ok=True)
        with open(self.preferences_path, "w", encoding="utf-8") as f:
            f.write(json.dumps(prefs, indent=2, ensure_ascii=False))

    def preferences(self):
        with open(self.preferences_path, encoding="utf-8") as f:
            return json.load(f)

    def record(self):
        with open(os.path.join(self.receiver_dir, "record.json")) as f:
            return json.load(f)

    def shot(self, label, window, whole_screen=False):
        """A picture of `window` (or, with whole_screen, of the screen), kept as NN-label.png once
        the window has painted and come to rest. Taken again while the window's client area is
        black (mapped, its first picture not yet at the X server), differs from the picture
        before (a handler's changes still being painted: a button erases its old text at once and
        is drawn again after the handler) or cannot be read (moved or resized while xwd read it);
        a failure when none of these ends within PAINT_TIMEOUT. `window` None (a window that was
        not found) is shot whole screen, unjudged, to show what was there."""
        self.shots += 1
        path = os.path.join(self.artifacts, "%02d-%s.png" % (self.shots, label))
        end = time.monotonic() + PAINT_TIMEOUT
        before = None
        while True:
            try:
                self.display.screenshot(path, None if whole_screen or window is None else window)
            except desktop.ScreenshotFailed as e:
                before, state = None, "not readable (%s)" % e
                if time.monotonic() > end:
                    raise Failure("%s: the window is %s after %d s" % (label, state, PAINT_TIMEOUT))
                time.sleep(0.2)
                continue
            if window is None:
                return path
            area = self.client_area(window, whole_screen)
            black = desktop.black_share(path, *area)
            if black > UNPAINTED_BLACK_SHARE:
                before, state = None, "unpainted (%.0f%% black)" % (100 * black)
                time.sleep(0.2)
            else:
                now = desktop.pixels(path, *area)
                if now == before:
                    return path
                before, state = now, "still changing"
            if time.monotonic() > end:
                raise Failure("%s: the window's client area is %s after %d s; see %s"
                              % (label, state, PAINT_TIMEOUT, path))

    def client_area(self, window, whole_screen):
        """(x, y, width, height) of the window's client area (at most) within its picture."""
        x, y, w, h = self.display.geometry(window)
        if not whole_screen:
            x, y = 0, 0
        left, top, right, bottom = FRAME
        return x + left, y + top, max(w - left - right, 1), max(h - top - bottom, 1)

    # ---- tearing down ----

    def close(self):
        if self.display is not None:
            subprocess.run(self.in_sender_ns("wineserver", "-k"), env=self.wine_env(), capture_output=True)
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.display is not None:
            self.display.close()
        for ns in (self.ns_r, self.ns_s):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
            shutil.rmtree("/etc/netns/" + ns, ignore_errors=True)
        for name in ("receiver", "avahi", "zelvane-en", "zelvane-zh"):
            log = os.path.join(self.tmp, name + ".out")
            if os.path.exists(log):
                shutil.copy(log, os.path.join(self.artifacts, name + ".log"))
        shutil.rmtree(self.tmp, ignore_errors=True)


class Sender:
    """One run of Zelvane.exe in the sender's namespace and its main window."""

    def __init__(self, world, exe, label):
        self.world, self.label = world, label
        self.proc = world.spawn(world.in_sender_ns("wine", exe), "zelvane-" + label, env=world.wine_env())
        self.display = world.display
        self.window = None

    def log(self):
        with open(os.path.join(self.world.tmp, "zelvane-%s.out" % self.label), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_main_window(self, title):
        """The main window, or None when the program ended first (its log says why)."""
        self.window = self.display.wait_window("^%s$" % re.escape(title), 30,
                                               alive=lambda: self.proc.poll() is None)
        if self.window is not None:
            x, y, w, h = self.display.geometry(self.window)
            border = (w - CLIENT_W) // 2
            check(border >= 0 and h - CLIENT_H - border >= 0,
                  "the main window is %dx%d, not a 1120x720 client area with a frame" % (w, h))
            self.client = (x + border, y + h - CLIENT_H - border)
            self.client_in_window = (border, h - CLIENT_H - border)
        return self.window

    def click(self, point):
        self.display.click(self.client[0] + point[0], self.client[1] + point[1])

    def click_taken(self, point, taken, what, timeout=8):
        """A click whose effect `taken` shows; clicked once more when it does not within `timeout`.
        On a heavily loaded machine a click has been seen to reach the button (it takes the
        focus) without its command; the second click is noted in the log and the screenshots."""
        self.click(point)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if taken():
                return
            time.sleep(0.2)
        print("gui_e2e: note: the click on %s showed nothing in %d s; clicking again" % (what, timeout))
        self.world.shot("click-not-taken-" + what.replace(" ", "-"), self.window, whole_screen=True)
        self.click(point)

    def box_shown(self, caption):
        return any(w != self.window and self.display.viewable(w)
                   for w in self.display.windows("^%s$" % re.escape(caption)))

    def main_text(self, label, lang="eng", area=None):
        picture = self.world.shot(label, self.window)
        if area is not None:
            x, y, w, h = area
            dx, dy = self.client_in_window
            picture = desktop.crop(picture, x + dx, y + dy, w, h, picture[:-4] + "-part.png")
        return desktop.ocr(picture, lang)

    def wait_reads(self, label, expected, timeout, lang="eng", area=None):
        """OCR of the main window (or a part of its client area) until every text of `expected`
        is read; the last reading."""
        end = time.monotonic() + timeout
        while True:
            text = self.main_text(label, lang, area)
            missing = [e for e in expected if not desktop.reads(text, e)]
            if not missing:
                return text
            if time.monotonic() > end:
                raise Failure("%s: the main window does not read %s; OCR gave:\n%s" % (label, missing, text))
            time.sleep(0.5)

    def wait_box(self, caption, timeout=45):
        """A message box: a window named by its caption, owned (WM_TRANSIENT_FOR) by the main window."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for w in self.display.windows("^%s$" % re.escape(caption)):
                if w != self.window and self.display.viewable(w):
                    return w
            check(self.proc.poll() is None, "the program ended while a box was awaited")
            time.sleep(0.2)
        raise Failure("no box captioned %r appeared" % caption)

    def read_box(self, box, label, expected, lang="eng"):
        text = desktop.ocr(self.world.shot(label, box), lang)
        missing = [e for e in expected if not desktop.reads(text, e)]
        check(not missing, "%s: the box does not read %s; OCR gave:\n%s" % (label, missing, text))
        return text

    def dismiss_box(self, box):
        # Through the X server's input (the box given the focus first), press and release both:
        # keys sent to the box's window lose their release when the press closes it, and Wine
        # then holds Return down, so that the next box closes itself before it is seen.
        self.display.key("Return", window=box)
        end = time.monotonic() + 10
        while self.display.viewable(box) and time.monotonic() < end:
            time.sleep(0.1)
        check(not self.display.viewable(box), "the box stayed after Return")

    def manual_connection(self, address):
        """Types the address on the settings page and presses Save and connect."""
        self.click(SETTINGS_BUTTON)
        settings = self.display.wait_window("^Zelvane settings and pairing$", 10)
        check(settings is not None, "Settings opened no settings window")
        x, y, _, _ = self.display.geometry(settings)
        dx, dy = SETTINGS_CLIENT_IN_WINDOW
        self.display.click(x + dx + ADDRESS_EDIT[0], y + dy + ADDRESS_EDIT[1])
        self.display.run("xdotool", "windowfocus", "--sync", str(settings))
        self.display.run("xdotool", "type", "--delay", "30", address)
        picture = self.world.shot("settings-typed", settings)
        ax, ay, aw, ah = ADDRESS_AREA
        text = desktop.ocr(desktop.crop(picture, ax + dx, ay + dy, aw, ah, picture[:-4] + "-part.png"))
        check(desktop.reads(text, address), "the address box does not read %s; OCR gave:\n%s" % (address, text))
        self.display.click(x + dx + SAVE_AND_CONNECT[0], y + dy + SAVE_AND_CONNECT[1])
        end = time.monotonic() + 10
        while self.display.viewable(settings) and time.monotonic() < end:
            time.sleep(0.1)
        check(not self.display.viewable(settings), "the settings window stayed after Save and connect")

    def quit_from_tray(self):
        # The close box hides the window into the notification area, whose window it covered
        # (both start at the top left corner). The close box is the caption's last button.
        x, y, w, h = self.display.geometry(self.window)
        self.display.click(x + w - 12, y + 11)
        end = time.monotonic() + 10
        while self.display.viewable(self.window) and time.monotonic() < end:
            time.sleep(0.1)
        tray = self.display.wait_window("^Wine System Tray$", 10)
        self.world.shot("hidden-to-tray", tray, whole_screen=True)
        check(not self.display.viewable(self.window), "the close box did not hide the main window")
        check(self.proc.poll() is None, "closing the main window ended the program")
        check(tray is not None, "no notification area window")
        x, y, w, h = self.display.geometry(tray)
        before = set(self.display.windows(".*"))
        # The first icon sits at the left of the tray's client area, below its caption.
        self.display.click(x + 12, y + h - 12, button=3)
        # The menu is the program's new window: the balloon of the first hide, explorer's, can
        # appear seconds after the hide, before the menu or after it.
        menu = None
        end = time.monotonic() + 10
        while menu is None and time.monotonic() < end:
            time.sleep(0.2)
            fresh = [w for w in self.display.windows(".*") if w not in before and self.display.viewable(w)
                     and self.display.window_class(w) == "zelvane.exe"]
            menu = fresh[0] if fresh else None
        self.world.shot("tray-menu", menu, whole_screen=True)
        check(menu is not None, "the tray menu did not open")
        # Quit is the menu's last item.
        mx, my, mw, mh = self.display.geometry(menu)
        self.display.click(mx + 30, my + mh - 10)
        try:
            status = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not exit after Quit")
        check(status == 0, "the program exited %d after Quit; its log:\n%s" % (status, self.log()))


def connection_count(world):
    return len(world.record().get("connections", []))


def wait_connections(world, count, timeout):
    end = time.monotonic() + timeout
    while connection_count(world) < count:
        check(time.monotonic() < end, "the receiver saw %d connections, not %d" % (connection_count(world), count))
        time.sleep(0.2)
    return world.record()["connections"][count - 1]


def english_run(world, exe):
    fingerprint = world.receiver_info["fingerprint"]
    world.write_preferences(install_seen=True, language="en")
    sender = Sender(world, exe, "en")
    if sender.wait_main_window("Zelvane") is None:
        log = sender.log()
        if "not available in this build" in log:
            print("gui_e2e: skipped, Zelvane.exe has no windowed mode yet")
            sys.exit(SKIP)
        raise Failure("no main window; the program's log:\n" + log)

    sender.wait_reads("discovered", ["Kitchen iPad", "Not connected", "Wi-Fi · Extend · Balanced"], 20, area=CARDS)

    sender.click(CHECK_COLUMN_CARD_0)
    sender.wait_reads("ticked", ["Connect selected (1)"], 15, area=CONNECT_AREA)

    mode = lambda extend: lambda: world.preferences()["device_options"].get("kitchen-1", {}).get("extend") == extend
    sender.click_taken(MIRROR_BUTTON, mode(False), "Mirror screen")
    sender.wait_reads("mirror", ["Wi-Fi · Mirror · Balanced"], 15, area=CARDS)
    options = world.preferences()["device_options"].get("kitchen-1")
    check(options == {"extend": False, "quality": 60}, "device_options.kitchen-1 is %r" % (options,))

    # Mirror: the session pairs, then fails at the video device that Wine does not have.
    sender.click_taken(CONNECT_BUTTON, lambda: sender.box_shown("Zelvane"), "Connect selected")
    box = sender.wait_box("Zelvane")
    first = wait_connections(world, 1, 30)
    types = [f.get("type") for f in first["frames"]]
    check("pairRequest" in types, "the receiver recorded no pairRequest: %r" % types)
    sender.read_box(box, "mirror-failed", ["Kitchen iPad", DEFAULT_TEXT_EN, MIRROR_DETAILS])
    check(world.display.transient_for(box) == sender.window, "the failure box is not owned by the main window")
    sender.dismiss_box(box)
    sender.wait_reads("after-mirror-status", ["Kitchen iPad: The connection could not finish."], 15, area=STATUS_LINE)
    sender.wait_reads("after-mirror-card", ["Not connected"], 15, area=CARDS)
    prefs = world.preferences()
    check(prefs["pins"].get("kitchen-1", "").upper() == fingerprint,
          "pins.kitchen-1 is %r, the receiver's fingerprint is %s" % (prefs["pins"].get("kitchen-1"), fingerprint))
    credential = prefs["credentials"].get("kitchen-1", "")
    check(re.fullmatch(r"[0-9a-f]{2,}", credential) is not None,
          "credentials.kitchen-1 is not lower-case hex: %r" % credential)

    # Extended: no virtual display under Wine.
    sender.click_taken(EXTENDED_BUTTON, mode(True), "Extended screen")
    sender.wait_reads("extended", ["Wi-Fi · Extend · Balanced"], 15, area=CARDS)
    sender.click_taken(CONNECT_BUTTON, lambda: sender.box_shown("Zelvane"), "Connect selected")
    box = sender.wait_box("Zelvane")
    wait_connections(world, 2, 30)
    sender.read_box(box, "extended-failed", ["Kitchen iPad", NO_VIRTUAL_DISPLAY_EN])
    sender.dismiss_box(box)

    # A typed address through the settings window: a card of its own, connecting until the
    # receiver approves, then the same end as any Extended session here.
    address = "%s.1:%d" % (world.net, world.receiver_info["port"])
    sender.manual_connection(address)
    sender.wait_reads("manual-connecting", [address, "Connecting"], 10, area=CARDS)
    box = sender.wait_box("Zelvane")
    wait_connections(world, 3, 30)
    sender.read_box(box, "manual-failed", [address, NO_VIRTUAL_DISPLAY_EN])
    sender.dismiss_box(box)
    sender.quit_from_tray()
    prefs = world.preferences()
    check(prefs["background_notice_seen"] is True, "the first hide to the tray did not record its notice")
    return prefs


def chinese_run(world, exe, prefs):
    options = dict(prefs["device_options"])
    options["kitchen-1"] = {"extend": False, "quality": 60}
    world.write_preferences(install_seen=True, language="zh", device_options=options,
                            credentials=prefs["credentials"], pins=prefs["pins"],
                            background_notice_seen=prefs["background_notice_seen"])
    sender = Sender(world, exe, "zh")
    check(sender.wait_main_window("泽韵台") is not None, "no main window titled 泽韵台:\n" + sender.log())
    sender.wait_reads("zh-discovered", ["Kitchen iPad"], 20, area=CARDS)
    sender.click(CHECK_COLUMN_CARD_0)
    time.sleep(0.5)
    sender.click_taken(CONNECT_BUTTON, lambda: sender.box_shown("泽韵台"), "Connect selected")
    box = sender.wait_box("泽韵台")
    fourth = wait_connections(world, 4, 30)
    check(fourth["handshake"]["ok"], "the pinned reconnection did not complete TLS: %r" % fourth["handshake"])
    sender.read_box(box, "zh-mirror-failed", [DEFAULT_TEXT_ZH, MIRROR_DETAILS], lang="chi_sim+eng")
    sender.dismiss_box(box)
    sender.quit_from_tray()


def main():
    exe = os.path.abspath(sys.argv[1])
    artifacts = os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        print("gui_e2e: skipped, needs root for network namespaces")
        return SKIP
    for tool in ("ip", "avahi-daemon", "wine", "Xvfb", "xdotool", "xwd", "convert", "tesseract", "xprop"):
        if shutil.which(tool) is None:
            print("gui_e2e: skipped, %s is not installed (scripts/bootstrap installs it)" % tool)
            return SKIP
    with open(exe, "rb") as f:
        if b"The windowed program is not available in this build" in f.read():
            print("gui_e2e: skipped, Zelvane.exe has no windowed mode yet")
            return SKIP
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    world = World(artifacts)
    atexit.register(world.close)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        world.network()
        world.receiver(connections=4)
        world.avahi()
        world.wine_prefix()
        prefs = english_run(world, exe)
        chinese_run(world, exe, prefs)
    except Failure as e:
        print("gui_e2e: FAILED: %s" % e, file=sys.stderr)
        print("screenshots in %s" % artifacts, file=sys.stderr)
        return 1
    print("gui_e2e: passed; screenshots in %s" % artifacts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
