"""Looking at and driving windows on an Xvfb display: screenshots, OCR, clicks and keys.

Used by the end-to-end runs of the windowed sender under Wine. Everything goes through the X
server (xwd, xdotool, xprop), so it works the same for a program that runs in another network
namespace: X clients there reach the display through its socket in /tmp/.X11-unix.
"""

import difflib
import os
import re
import subprocess
import time
import unicodedata


class Display:
    """An Xvfb server of its own; the display number is the one it chose (-displayfd)."""

    def __init__(self, size="1920x1080x24"):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def run(self, *args, check=True):
        return subprocess.run(list(args), env=self.env, check=check, capture_output=True, text=True).stdout

    # ---- windows ----

    def windows(self, name_regex):
        """X windows whose title (UTF-8 _NET_WM_NAME or WM_NAME) matches, oldest first."""
        out = subprocess.run(["xdotool", "search", "--name", name_regex], env=self.env,
                             capture_output=True, text=True).stdout
        return [int(w) for w in out.split()]

    def window_name(self, window):
        """The UTF-8 title; unmanaged Wine windows leave WM_NAME as question marks."""
        env = dict(self.env, LC_ALL="C.UTF-8")
        out = subprocess.run(["xprop", "-id", str(window), "-notype", "_NET_WM_NAME"], env=env,
                             capture_output=True).stdout.decode("utf-8", "replace")
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else ""

    def window_class(self, window):
        """The instance part of WM_CLASS: Wine puts the program's file name there."""
        out = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], env=self.env, capture_output=True,
                             text=True).stdout
        m = re.search(r'= "([^"]*)"', out)
        return m.group(1).lower() if m else ""

    def transient_for(self, window):
        out = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"], env=self.env,
                             capture_output=True, text=True).stdout
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(m.group(1), 16) if m else None

    def viewable(self, window):
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
                             text=True).stdout
        return "IsViewable" in out

    def geometry(self, window):
        """(x, y, width, height) of the X window on the screen."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_window(self, name_regex, timeout, exclude=(), alive=None):
        """The first viewable window matching name_regex that is not in exclude, or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for w in self.windows(name_regex):
                if w not in exclude and self.viewable(w):
                    return w
            if alive is not None and not alive():
                return None
            time.sleep(0.1)
        return None

    # ---- input ----

    def click(self, x, y, button=1):
        """A press and, a moment later, a release, as a hand gives them."""
        self.run("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)
        self.run("xdotool", "mousedown", str(button))
        time.sleep(0.08)
        self.run("xdotool", "mouseup", str(button))

    def key(self, *keys, window=None):
        """Keys to the window with the input focus; with `window`, that window is given the focus
        first (there is no window manager to do it, and events sent to a window are ignored)."""
        if window is not None:
            self.run("xdotool", "windowfocus", "--sync", str(window))
        self.run("xdotool", "key", *keys)

    # ---- pictures and text ----

    def screenshot(self, path, window=None):
        """The picture saved at path; ScreenshotFailed when xwd cannot read the window. xwd asks
        for a window's size and for its pixels in two requests, and the second fails (BadMatch)
        when the window was moved, resized or unmapped in between, or is not wholly on screen."""
        target = ["-id", str(window)] if window is not None else ["-root"]
        run = subprocess.run(["xwd", "-silent", *target], env=self.env, capture_output=True)
        if run.returncode != 0:
            raise ScreenshotFailed(run.stderr.decode("utf-8", "replace").strip().split("\n")[0]
                                   or "xwd exited %d" % run.returncode)
        xwd = run.stdout
        subprocess.run(["convert", "xwd:-", path], input=xwd, check=True, capture_output=True)
        return path


class ScreenshotFailed(Exception):
    pass


def crop(path, x, y, width, height, out):
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", out],
                   check=True, capture_output=True)
    return out


def black_share(path, x, y, width, height):
    """The share (0 to 1) of pure black pixels in a part of the picture: every pixel that is not
    black turned white, then the mean taken."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                          "-fill", "white", "+opaque", "black", "-colorspace", "Gray", "-format",
                          "%[fx:1-mean]", "info:"], check=True, capture_output=True, text=True).stdout
    return float(out)


def pixels(path, x, y, width, height):
    """The raw RGB bytes of a part of the picture, for comparing two pictures."""
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "rgb:-"], check=True, capture_output=True).stdout


def _prepared(path, variant):
    """A copy of the picture that tesseract reads well: 3x, grey; 'inverted' also reads white
    text on coloured buttons, from the darkest channel turned over."""
    out = "%s.%s.png" % (path[:-4], variant)
    if variant == "grey":
        ops = ["-colorspace", "Gray", "-resize", "300%"]
    else:
        ops = ["-separate", "-evaluate-sequence", "min", "-negate", "-resize", "300%"]
    subprocess.run(["convert", path, *ops, out], check=True, capture_output=True)
    return out


# Its own threads only slow tesseract down on a machine that is busy with other tests.
_one_thread = dict(os.environ, OMP_THREAD_LIMIT="1")


def ocr(path, lang="eng"):
    """Everything tesseract reads in the picture, from both prepared copies."""
    # Sparse text (psm 11) finds scattered labels; a uniform block (psm 6) keeps a wrapped
    # sentence's lines in order, so that it can be matched across its line break.
    texts = []
    for variant, modes in (("grey", ("11", "6")), ("inverted", ("11",))):
        prepared = _prepared(path, variant)
        for mode in modes:
            texts.append(subprocess.run(["tesseract", prepared, "-", "-l", lang, "--psm", mode],
                                        capture_output=True, text=True, env=_one_thread).stdout)
        os.remove(prepared)
    return "\n".join(texts)


def normalised(text):
    """Letters and digits only, lower case; OCR's spacing and punctuation do not count."""
    text = unicodedata.normalize("NFKC", text).lower()
    return "".join(c for c in text if c.isalnum())


def reads(text, expected, ratio=0.86):
    """Whether the OCR text holds `expected`, allowing a few misread characters."""
    want, got = normalised(expected), normalised(text)
    if not want:
        return True
    if want in got:
        return True
    n = len(want)
    best = 0.0
    matcher = difflib.SequenceMatcher(autojunk=False)
    matcher.set_seq2(want)
    for start in range(0, max(1, len(got) - n + 1)):
        matcher.set_seq1(got[start:start + n])
        if matcher.real_quick_ratio() < ratio or matcher.quick_ratio() < ratio:
            continue
        best = max(best, matcher.ratio())
        if best >= ratio:
            return True
    return False


def main(argv):
    """For test programs that run under Wine and cannot call tesseract themselves:
      desktop.py reads PICTURE LANG TEXT...      exit 0 when OCR reads every TEXT in the picture;
                                                 otherwise exit 1, naming the missing ones and
                                                 printing what was read
    """
    import argparse
    parser = argparse.ArgumentParser(prog="desktop.py")
    sub = parser.add_subparsers(dest="command", required=True)
    check = sub.add_parser("reads")
    check.add_argument("path")
    check.add_argument("lang")
    check.add_argument("texts", nargs="+")
    args = parser.parse_args(argv)
    text = ocr(args.path, args.lang)
    missing = [t for t in args.texts if not reads(text, t)]
    for t in missing:
        print("not read: %s" % t)
    if missing:
        print("--- OCR read ---\n" + text)
    return 1 if missing else 0


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv[1:]))
