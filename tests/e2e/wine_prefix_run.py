#!/usr/bin/env python3
"""Runs one Windows test program under Wine in a prefix and on an Xvfb display of its own.

  wine_prefix_run.py [--locale LC] [--artifacts DIR] [--screen WxHxD] [--log-pixels DPI]
                     PROGRAM [ARGS...]

For tests that draw and read windows: a shared prefix or display would let other tests' windows
into the screenshots and their registry settings into ours. The prefix gets:
  HKCU\\Software\\Wine\\X11 Driver  Managed=N        (hiding a window or a box takes ms, not 2 s)
  HKCU\\Software\\Wine\\WineDbg     ShowCrashDialog=0 (a crash ends the program, no dialog)
  HKCU\\Software\\Wine\\Fonts\\Replacements  Segoe UI, Tahoma = WenQuanYi Micro Hei (Chinese)
  HKCU\\Software\\Wine\\WineBrowser Browsers = a recorder that appends each address it is given
                                   to a file instead of opening a browser
  HKCR\\.txt = txtfile                (text files open in notepad)
  HKCU\\Control Panel\\Desktop LogPixels = DPI, with --log-pixels (the system DPI; 96 without)
The screen is 1920x1080x24 unless --screen says otherwise.
The program sees these variables (Windows paths under Z:):
  ZELVANE_TEST_BROWSER_LOG  the recorder's file
  ZELVANE_TEST_ARTIFACTS    where screenshots go (DIR, made empty first)
  ZELVANE_TEST_DESKTOP      the desktop.py helper (its OCR reading), run with /usr/bin/python3
The exit status is the program's.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop  # noqa: E402


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def registry(recorder, log_pixels):
    dpi = ("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"LogPixels\"=dword:%08x\r\n\r\n" % log_pixels
           if log_pixels else "")
    return ("Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n\"Managed\"=\"N\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n\"ShowCrashDialog\"=dword:00000000\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"
            "\"Segoe UI\"=\"WenQuanYi Micro Hei\"\r\n\"Tahoma\"=\"WenQuanYi Micro Hei\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]\r\n\"Browsers\"=\"%s\"\r\n\r\n"
            # A prefix made without mshtml has notepad's txtfile class but no .txt pointing at it.
            "[HKEY_CLASSES_ROOT\\.txt]\r\n@=\"txtfile\"\r\n\"Content Type\"=\"text/plain\"\r\n\r\n"
            % recorder.replace("\\", "\\\\")) + dpi


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--locale")
    parser.add_argument("--artifacts")
    parser.add_argument("--screen", default="1920x1080x24")
    parser.add_argument("--log-pixels", type=int)
    parser.add_argument("program")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="zelvane-wine-run.")
    display = desktop.Display(args.screen)
    env = dict(os.environ, WINEPREFIX=os.path.join(tmp, "prefix"), WINEDEBUG="-all", DISPLAY=display.name,
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    try:
        for attempt in range(3):  # about one prefix creation in fifteen fails here
            if subprocess.run(["wineboot", "-i"], env=env, capture_output=True).returncode == 0:
                break
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
            shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
        else:
            print("wine_prefix_run: wineboot failed", file=sys.stderr)
            return 1
        log = os.path.join(tmp, "browser.log")
        recorder = os.path.join(tmp, "browser-recorder")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s'; done\n" % log)
        os.chmod(recorder, 0o755)
        reg = os.path.join(tmp, "test.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write(registry(recorder, args.log_pixels))
        subprocess.run(["wine", "reg", "import", reg], env=env, check=True, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env)

        artifacts = args.artifacts or os.path.join(tmp, "artifacts")
        shutil.rmtree(artifacts, ignore_errors=True)
        os.makedirs(artifacts)
        env.update(ZELVANE_TEST_BROWSER_LOG=windows_path(log), ZELVANE_TEST_ARTIFACTS=windows_path(artifacts),
                   ZELVANE_TEST_DESKTOP=os.path.join(HERE, "desktop.py"))
        if args.locale:
            env.update(LANG=args.locale, LC_ALL=args.locale)
        return subprocess.run(["wine", args.program, *args.args], env=env).returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
