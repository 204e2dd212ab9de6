#!/usr/bin/env python3
"""The installer end to end, each case in a Wine prefix of its own.

  setup_e2e.py CASE --setup ZelvaneSetup.exe --helper setup_helper.exe --powershell STANDIN
               --newdev STANDIN --marker setup_marker.exe --payload <build>/payload
               --planted <folder with the marker dxgi.dll and CRYPT32.dll>
               --openssl-marker <a marker DLL> --openssl-prefix <the MinGW OpenSSL's folder>

Each case makes a fresh prefix with our stand-ins for powershell.exe and newdev.dll, copies the
installer into the user's Downloads folder and runs it while setup_helper answers every box and the
completion page from another process. The page's "open now" box is always cleared: the sender's
discovery would send mDNS on this machine's network. Screenshots of failures stay in the case's
folder under $ZELVANE_ARTIFACTS (or the temporary folder).
"""

import argparse
import atexit
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import desktop  # noqa: E402

PRODUCT = "Program Files/Zelvane"
INSTALL = PRODUCT + "/0.4.5"
WIN_INSTALL = "C:\\Program Files\\Zelvane\\0.4.5"
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs"
WIN_START_MENU = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
DESKTOP = "users/Public/Desktop"
WIN_DESKTOP = "C:\\users\\Public\\Desktop"

M2 = "将安装泽韵台和官方 MIT 许可的签名虚拟显示器驱动"
M3 = "将直接更新已安装的 Zelvane"
M4 = "卸载泽韵台？"
M5 = "卸载完成。正在使用的文件将在 Windows 重启后清理。"
M6_END = "\\n\\n未关闭驱动签名检查，也未修改其他显示驱动。"
RESTART_MAYBE = "程序与驱动已安装，显示器可能需要重启后启用。 / A restart may be required."
UPGRADED = ("更新完成，单屏默认配置已升级为三屏，请重启 Windows 生效。 / Restart Windows to "
            "activate three virtual displays.")
DOWNGRADE = "已安装更新的版本，不能覆盖降级。 / A newer version is installed."
SENDER_RUNS = ("请先从通知区域退出已安装的 Zelvane，再重新运行安装程序。 / Quit the installed Zelvane from "
               "its tray menu, then retry.")
INACTIVE = "This is an inactive installer; use Windows Apps to uninstall the active version"
PS_FOLDER = "C:\\windows\\system32"
PS_MODULES = PS_FOLDER + "\\WindowsPowerShell\\v1.0\\Modules"
# The user's own module folder comes first in the environment the installer is started with.
USER_MODULES = "C:\\users\\me\\Documents\\WindowsPowerShell\\Modules;" + PS_MODULES


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(root):
    """Relative path -> SHA-256 of every file below root."""
    out = {}
    for folder, _, files in os.walk(root):
        for name in files:
            full = os.path.join(folder, name)
            out[os.path.relpath(full, root).replace(os.sep, "/")] = sha256(full)
    return out


PREFIXES = []


class Prefix:
    def __init__(self, args, name, netns=None):
        PREFIXES.append(self)
        # Every Wine command of a prefix inside a network namespace runs there, its server too.
        self.inside = ["ip", "netns", "exec", netns] if netns else []
        self.args = args
        base = os.environ.get("ZELVANE_ARTIFACTS") or tempfile.gettempdir()
        self.dir = tempfile.mkdtemp(prefix="zelvane-setup-%s-" % name, dir=base)
        self.prefix = os.path.join(self.dir, "prefix")
        self.c = os.path.join(self.prefix, "drive_c")
        self.env = dict(os.environ)
        # Wine links the user's folders (Downloads among them) to $HOME: one of our own per case.
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        self.env.update({
            "HOME": home,
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "PSModulePath": USER_MODULES,
        })
        self.runs = 0
        self.script_kinds = set()

    def log(self, name):
        return open(os.path.join(self.dir, name), "wb")

    def wine(self, *command, env=None, check_status=True, timeout=120):
        with self.log("wine-%d.out" % self.runs) as out:
            self.runs += 1
            p = subprocess.run([*self.inside, "wine", *command], env=env or self.env, stdout=subprocess.PIPE,
                               stderr=out, timeout=timeout)
        if check_status and p.returncode != 0:
            raise Failure("wine %s: exit %d" % (" ".join(command), p.returncode))
        return p.stdout.decode("utf-8", "replace")

    def create(self):
        # About one creation in fifteen fails to load kernel32.dll; a second try works.
        for attempt in range(3):
            with self.log("wineboot-%d.out" % attempt) as out:
                # The server inherits the first command's output: a file, never a pipe.
                subprocess.run([*self.inside, "wineboot", "-i"], env=self.env, stdout=out, stderr=out,
                               timeout=180)
                subprocess.run([*self.inside, "wineserver", "-w"], env=self.env, stdout=out, stderr=out,
                               timeout=180)
            if os.path.exists(os.path.join(self.c, "windows/system32/kernel32.dll")):
                break
            shutil.rmtree(self.prefix, ignore_errors=True)
        else:
            raise Failure("could not create a Wine prefix")
        for key, value, kind, data in (
                ("HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N"),
                ("HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")):
            self.wine("reg", "add", key, "/v", value, "/t", kind, "/d", data, "/f")
        ps = os.path.join(self.c, "windows/system32/WindowsPowerShell/v1.0")
        os.makedirs(ps, exist_ok=True)
        shutil.copy(self.args.powershell, os.path.join(ps, "powershell.exe"))
        shutil.copy(self.args.newdev, os.path.join(self.c, "windows/system32/newdev.dll"))
        self.user = os.path.join(self.c, "users", os.environ.get("USER", "root"))
        self.downloads = os.path.join(self.user, "Downloads")
        if os.path.islink(self.downloads):
            os.unlink(self.downloads)
        os.makedirs(self.downloads, exist_ok=True)
        shutil.copy(self.args.setup, os.path.join(self.downloads, "ZelvaneSetup.exe"))
        self.win_downloads = "C:\\users\\%s\\Downloads" % os.environ.get("USER", "root")
        shutil.copy(self.args.helper, os.path.join(self.c, "setup_helper.exe"))

    def helper(self, *command, check_status=True):
        return self.wine("C:\\setup_helper.exe", *command, check_status=check_status)

    def run_setup(self, program, arguments, answers, extra_env=None):
        """Runs the installer to its end while the helper answers; (exit status, boxes seen)."""
        n = self.runs
        log = os.path.join(self.dir, "boxes-%d.txt" % n)
        stop = os.path.join(self.dir, "stop-%d" % n)
        helper_out = self.log("helper-%d.out" % n)
        helper = subprocess.Popen(
            [*self.inside, "wine", "C:\\setup_helper.exe", "answer", "Z:" + log, "Z:" + stop, *answers],
            env=self.env, stdout=helper_out, stderr=helper_out)
        env = dict(self.env)
        # Our newdev.dll only for the process under test: a session start with it aborts.
        env["WINEDLLOVERRIDES"] = env["WINEDLLOVERRIDES"] + ";newdev=n"
        env["ZELVANE_PS_LOG"] = "Z:" + os.path.join(self.dir, "powershell-%d.log" % n)
        env["ZELVANE_NEWDEV_LOG"] = "Z:" + os.path.join(self.dir, "newdev-%d.log" % n)
        ps_env_log = os.path.join(self.dir, "powershell-env-%d.log" % n)
        env["ZELVANE_PS_ENV_LOG"] = "Z:" + ps_env_log
        env.update(extra_env or {})
        try:
            with self.log("setup-%d.out" % n) as out:
                self.runs += 1
                # Started in Downloads, as from the browser or the file manager.
                status = subprocess.run([*self.inside, "wine", program, *arguments], env=env, stdout=out,
                                        stderr=out, timeout=150, cwd=self.downloads).returncode
        except subprocess.TimeoutExpired:
            self.screenshot("timeout-%d" % n)
            raise
        finally:
            open(stop, "w").close()
            helper.wait(timeout=30)
            helper_out.close()
        # Every script ran with the system's own module folder alone, whatever the user's is, set
        # it again as its first statement, and started in the system folder, not in Downloads.
        if os.path.exists(ps_env_log):
            with open(ps_env_log, encoding="utf-8") as f:
                for kind, first, module_path, folder in (line.rstrip("\n").split("\t") for line in f):
                    check(first == "module-path-first", "%s script does not set the module path first" % kind)
                    check(module_path == PS_MODULES, "%s script got PSModulePath %r" % (kind, module_path))
                    check(folder == PS_FOLDER, "%s script started in %r" % (kind, folder))
                    self.script_kinds.add(kind)
        boxes = []
        if os.path.exists(log):
            with open(log, encoding="utf-8") as f:
                boxes = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        return status, boxes

    def screenshot(self, name):
        path = os.path.join(self.dir, name + ".png")
        subprocess.run("xwd -root -silent | convert xwd:- '%s'" % path, shell=True, env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def restart(self):
        """The next Wine session start carries out what was scheduled for the restart."""
        subprocess.run([*self.inside, "wineserver", "-w"], env=self.env, timeout=120)
        self.helper("devices")

    def path(self, relative):
        return os.path.join(self.c, relative)

    def lnk(self, win_path):
        return self.helper("lnk", win_path).rstrip("\n").split("\t")


def expect_boxes(boxes, expected):
    """expected: (kind, start of text) in order; kind "ask", "box" or "page"."""
    got = [(b[0], b[2] if b[0] != "page" else "\t".join(b[2:])) for b in boxes]
    check(len(got) == len(expected), "boxes %r, expected %r" % (got, expected))
    for (kind, text), (want_kind, want_text) in zip(got, expected):
        check(kind == want_kind and want_text in text, "box %r, expected %r" % ((kind, text),
                                                                              (want_kind, want_text)))


def install(prefix, answers=("ok", "page:0:0"), extra_env=None):
    return prefix.run_setup(prefix.win_downloads + "\\ZelvaneSetup.exe", [], list(answers),
                            extra_env)


def installed_tree_matches(prefix, args):
    expected = tree(args.payload)
    expected["ZelvaneSetup.exe"] = sha256(args.setup)
    got = tree(prefix.path(INSTALL))
    record = got.pop("zelvane-install.json", None)
    check(record is not None, "no install record")
    missing = sorted(set(expected) - set(got))
    extra = sorted(set(got) - set(expected))
    changed = sorted(k for k in expected if k in got and got[k] != expected[k])
    check(not missing and not extra and not changed,
          "tree differs: missing %s, extra %s, changed %s" % (missing[:5], extra[:5], changed[:5]))


def record_text(prefix):
    with open(prefix.path(INSTALL + "/zelvane-install.json"), "rb") as f:
        return f.read()


def record_bytes(config, driver, shared):
    b = lambda v: "true" if v else "false"
    return ('{\n  "configOwned": %s,\n  "driverOwned": %s,\n  "instance": "ROOT\\\\ZELVANEVDD\\\\0000",\n'
            '  "sharedDriverPreserved": %s,\n  "version": "0.4.5"\n}' % (b(config), b(driver), b(shared))
            ).encode()


def uninstall_values(prefix):
    return [line.split("\t") for line in prefix.helper("regvalues").splitlines() if line]


def expected_values(name="Zelvane", version="0.4.5"):
    values = [("DisplayName", name), ("DisplayVersion", version), ("Publisher", "Trevanquil"),
              ("InstallLocation", WIN_INSTALL), ("DisplayIcon", WIN_INSTALL + "\\Zelvane.ico"),
              ("UninstallString", '"%s\\ZelvaneSetup.exe" --uninstall' % WIN_INSTALL)]
    # Type 1 is REG_SZ; the size counts the terminating NUL in UTF-16.
    return [[n, "1", str(2 * (len(v.encode("utf-16-le")) // 2 + 1)), v] for n, v in values]


def devices(prefix):
    return [line.split("\t") for line in prefix.helper("devices").splitlines() if line]


def owned_device_present(prefix):
    return any(d[0] == "ROOT\\ZELVANEVDD\\0000" for d in devices(prefix))


def vddpath(prefix):
    return prefix.helper("vddpath").strip()


def nothing_installed(prefix):
    check(not os.path.exists(prefix.path(INSTALL)), "install folder remains")
    leftovers = [n for n in os.listdir(prefix.path(PRODUCT))] if os.path.exists(prefix.path(PRODUCT)) else []
    check(not leftovers, "product folder holds %s" % leftovers)
    check(uninstall_values(prefix) == [["absent"]], "uninstall entry remains")
    check(vddpath(prefix) == "absent", "VDDPATH remains")
    check(not owned_device_present(prefix), "owned device remains")
    for folder in (START_MENU, DESKTOP):
        for name in ("Zelvane", "泽韵台", "澤韻臺"):
            check(not os.path.exists(prefix.path("%s/%s.lnk" % (folder, name))),
                  "shortcut %s/%s remains" % (folder, name))


# --- cases ---------------------------------------------------------------------------------

def case_install_update_uninstall(args):
    p = Prefix(args, "lifecycle")
    p.create()
    status, boxes = install(p, ("ok", "page:0:1"))
    check(status == 0, "install exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("page", RESTART_MAYBE)])
    page = boxes[1]
    check(page[1] == "Zelvane · 安装完成 / Installed", "page title %r" % page[1])
    installed_tree_matches(p, args)
    check(record_text(p) == record_bytes(True, True, False), "record %r" % record_text(p))
    # Wine lists a key's values by name, so the order they were written in cannot be seen here.
    values = uninstall_values(p)
    check(sorted(values) == sorted(expected_values()), "uninstall entry %r" % values)
    check(vddpath(p) == "1\t" + WIN_INSTALL + "\\driver", "VDDPATH %r" % vddpath(p))
    owned = [d for d in devices(p) if d[0] == "ROOT\\ZELVANEVDD\\0000"]
    check(owned and "Root\\WbzVDD" in owned[0][1:], "owned device %r" % owned)
    for folder in (WIN_START_MENU, WIN_DESKTOP):
        link = p.lnk(folder + "\\Zelvane.lnk")
        check(link == [WIN_INSTALL + "\\Zelvane.exe", WIN_INSTALL, WIN_INSTALL + "\\Zelvane.ico"],
              "shortcut in %s: %r" % (folder, link))

    # The same version again is an update: the user's file and edited settings survive.
    before = tree(p.path(INSTALL))
    with open(p.path(INSTALL + "/notes.txt"), "w") as f:
        f.write("mine")
    settings = p.path(INSTALL + "/driver/vdd_settings.xml")
    with open(settings, "ab") as f:
        f.write(b"<!-- edited -->")
    edited = sha256(settings)
    status, boxes = install(p, ("ok", "ok", "page:0:0"))
    check(status == 0, "update exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("ask", M3), ("page", RESTART_MAYBE)])
    backups = [n for n in os.listdir(p.path(PRODUCT)) if n.startswith(".rollback-")]
    check(len(backups) == 1 and backups[0][len(".rollback-"):].isdigit(), "backups %r" % backups)
    backup = tree(p.path(PRODUCT + "/" + backups[0]))
    before["notes.txt"] = sha256(p.path(INSTALL + "/notes.txt"))
    before["driver/vdd_settings.xml"] = edited
    check(backup == before, "backup differs from the previous tree")
    check(os.path.exists(p.path(INSTALL + "/notes.txt")), "user's file lost")
    check(sha256(settings) == edited, "edited settings replaced")
    check(not [n for n in os.listdir(p.path(PRODUCT)) if n.startswith(".stage-")], "stage left")
    check(not os.path.exists(p.path(DESKTOP + "/Zelvane.lnk")), "desktop shortcut kept")
    check(os.path.exists(p.path(START_MENU + "/Zelvane.lnk")), "start menu shortcut lost")

    # A copy outside the install folder may not uninstall.
    status, boxes = p.run_setup(p.win_downloads + "\\ZelvaneSetup.exe", ["--uninstall"], ["ok"])
    check(status == 1, "inactive uninstall exit %d" % status)
    expect_boxes(boxes, [("box", "操作未完成：" + INACTIVE + M6_END)])

    # A shortcut of another program under our name is never removed.
    check(p.helper("mklnk", WIN_DESKTOP + "\\Zelvane.lnk", "C:\\windows\\notepad.exe") == "",
          "foreign shortcut")
    status, boxes = p.run_setup(WIN_INSTALL + "\\ZelvaneSetup.exe", ["--uninstall"], ["ok", "ok"])
    check(status == 0, "uninstall exit %d" % status)
    expect_boxes(boxes, [("ask", M4), ("box", M5)])
    check(uninstall_values(p) == [["absent"]], "uninstall entry remains")
    check(vddpath(p) == "absent", "VDDPATH remains")
    check(not owned_device_present(p), "owned device remains")
    check(not os.path.exists(p.path(START_MENU + "/Zelvane.lnk")), "start menu shortcut remains")
    p.restart()
    # What stays is the backup and the user's own file, in the folder that holds it.
    left = sorted(os.listdir(p.path(PRODUCT)))
    check(left == sorted(backups + ["0.4.5"]), "product folder after restart: %r" % left)
    check(list(tree(p.path(INSTALL))) == ["notes.txt"], "left in the install folder: %r" %
          sorted(tree(p.path(INSTALL))))
    check(p.lnk(WIN_DESKTOP + "\\Zelvane.lnk")[0].lower() == "c:\\windows\\notepad.exe",
          "foreign shortcut lost")
    kinds = {"RUNNING", "CATALOG", "SHORTCUT_CREATE", "SHORTCUT_REMOVE"}
    check(kinds <= p.script_kinds, "scripts seen: %r" % sorted(p.script_kinds))


def case_upgrade_and_downgrade(args):
    p = Prefix(args, "upgrade")
    p.create()
    status, boxes = install(p)
    check(status == 0, "install exit %d" % status)
    # The previous single-monitor default, as an older installer wrote it with CR LF.
    with open(os.path.join(args.payload, "driver/vdd_settings.xml"), "rb") as f:
        template = f.read()
    old = template.replace(b"<count>3</count>", b"<count>1</count>").replace(b"\n", b"\r\n")
    settings = p.path(INSTALL + "/driver/vdd_settings.xml")
    with open(settings, "wb") as f:
        f.write(old)
    status, boxes = install(p, ("ok", "ok", "page:0:0"))
    check(status == 0, "update exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("ask", M3), ("page", UPGRADED)])
    check(sha256(settings) == hashlib.sha256(template).hexdigest(), "settings not upgraded")

    # A record of a newer version: refused, nothing touched.
    record = p.path(INSTALL + "/zelvane-install.json")
    with open(record, "rb") as f:
        text = f.read().replace(b'"0.4.5"', b'"0.10.0"')
    with open(record, "wb") as f:
        f.write(text)
    before = tree(p.path(PRODUCT))
    values = uninstall_values(p)
    status, boxes = install(p, ("ok",))
    check(status == 1, "downgrade exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("box", "操作未完成：" + DOWNGRADE + M6_END)])
    check(tree(p.path(PRODUCT)) == before, "files changed")
    check(uninstall_values(p) == values, "uninstall entry changed")

    # The registered location written with other separators still finds a program running from
    # the install folder: the location goes on in the product folder's own form.
    with open(record, "wb") as f:
        f.write(text.replace(b'"0.10.0"', b'"0.4.5"'))
    p.wine("reg", "add", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvane",
           "/v", "InstallLocation", "/t", "REG_SZ", "/d", "C:/Program Files/Zelvane/0.4.5/", "/f")
    os.makedirs(p.path(INSTALL + "/running"))
    shutil.copy(args.marker, p.path(INSTALL + "/running/Zelvane.exe"))
    marker = WIN_INSTALL + "\\running\\Zelvane.exe"
    with p.log("marker.out") as out:
        subprocess.Popen([*p.inside, "wine", marker, "--sleep"], env=p.env, stdout=out, stderr=out)
    for _ in range(50):
        listing = p.helper("processes", check_status=False)
        if marker.lower() in (line.lower() for line in listing.splitlines()):
            break
        time.sleep(0.2)
    else:
        raise Failure("the marker program did not start")
    status, boxes = install(p, ("ok", "ok"))
    check(status == 1, "update beside a running program: exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("ask", M3), ("box", "操作未完成：" + SENDER_RUNS + M6_END)])


def case_driver_failures(args):
    p = Prefix(args, "driver-failures")
    p.create()
    for name, env, message in (
            ("device", {"ZELVANE_NEWDEV_RESULT": "13"}, None),
            ("catalog", {"ZELVANE_PS_EXIT_CATALOG": "2"},
             "Windows did not trust the original driver catalog; installation stopped")):
        status, boxes = install(p, ("ok",), env)
        check(status == 1, "%s failure: exit %d" % (name, status))
        check(len(boxes) == 2 and boxes[1][0] == "box" and boxes[1][2].startswith("操作未完成："),
              "%s failure boxes %r" % (name, boxes))
        if message:
            check(message in boxes[1][2], "%s failure text %r" % (name, boxes[1][2]))
        nothing_installed(p)


def case_foreign_device(args):
    p = Prefix(args, "foreign-device")
    p.create()
    check(p.helper("foreign-device") == "", "foreign device")
    status, boxes = install(p)
    check(status == 0, "install exit %d" % status)
    check(record_text(p) == record_bytes(False, False, True), "record %r" % record_text(p))
    check(vddpath(p) == "absent", "VDDPATH set %r" % vddpath(p))
    check(not owned_device_present(p), "a device was made")
    status, boxes = p.run_setup(WIN_INSTALL + "\\ZelvaneSetup.exe", ["--uninstall"], ["ok", "ok"])
    check(status == 0, "uninstall exit %d" % status)
    check(any("ROOT\\WBZVDD" in d[1:] for d in devices(p)), "foreign device removed")


def case_kept_config(args):
    """A driver device that appears after the install keeps VDDPATH at the uninstall, and with it
    the settings file that VDDPATH names."""
    p = Prefix(args, "kept-config")
    p.create()
    status, boxes = install(p)
    check(status == 0, "install exit %d" % status)
    check(p.helper("foreign-device") == "", "foreign device")
    status, boxes = p.run_setup(WIN_INSTALL + "\\ZelvaneSetup.exe", ["--uninstall"], ["ok", "ok"])
    check(status == 0, "uninstall exit %d" % status)
    check(not owned_device_present(p), "owned device remains")
    check(vddpath(p) == "1\t" + WIN_INSTALL + "\\driver", "VDDPATH %r" % vddpath(p))
    p.restart()
    check(sorted(tree(p.path(INSTALL))) == ["driver/vdd_settings.xml"],
          "left in the install folder: %r" % sorted(tree(p.path(INSTALL))))

    # The next install goes over that folder and keeps the file as the device's user left it.
    settings = p.path(INSTALL + "/driver/vdd_settings.xml")
    with open(settings, "ab") as f:
        f.write(b"<!-- the device's own -->")
    kept = sha256(settings)
    status, boxes = install(p)
    check(status == 0, "install over the kept file: exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("page", RESTART_MAYBE)])
    check(sha256(settings) == kept, "the kept settings file changed")
    check(record_text(p) == record_bytes(False, False, True), "record %r" % record_text(p))
    check(vddpath(p) == "1\t" + WIN_INSTALL + "\\driver", "VDDPATH %r" % vddpath(p))
    got = tree(p.path(INSTALL))
    check(got.get("Zelvane.exe") == sha256(os.path.join(args.payload, "Zelvane.exe")), "no new program")
    check(sorted(uninstall_values(p)) == sorted(expected_values()), "uninstall entry %r" % uninstall_values(p))


def case_failed_restore(args):
    """An update whose commit fails and whose previous tree then cannot be moved back: nothing
    stays registered at the missing folder, the previous tree is kept, and the next run installs."""
    p = Prefix(args, "failed-restore")
    p.create()
    status, boxes = install(p)
    check(status == 0, "install exit %d" % status)
    before = tree(p.path(INSTALL))
    # The commit's shortcut step fails; by then the stand-in has moved the backup away, as a
    # program holding it would keep it from being renamed back.
    status, boxes = install(p, ("ok", "ok"), {"ZELVANE_PS_EXIT_SHORTCUT_CREATE": "1",
                                              "ZELVANE_PS_SET_ASIDE": "C:\\Program Files\\Zelvane"})
    check(status == 1, "failed update exit %d" % status)
    check(len(boxes) == 3 and "Could not restore previous installation" in boxes[2][2],
          "failed update boxes %r" % boxes)
    held = [n for n in os.listdir(p.path(PRODUCT)) if n.endswith(".held")]
    check(len(held) == 1, "product folder %r" % sorted(os.listdir(p.path(PRODUCT))))
    check(not os.path.exists(p.path(INSTALL)), "install folder came back")
    check(uninstall_values(p) == [["absent"]], "an entry stays registered: %r" % uninstall_values(p))
    check(not os.path.exists(p.path(START_MENU + "/Zelvane.lnk")), "a shortcut into the missing folder")

    # The holder lets go; the next run installs afresh beside the kept tree.
    backup = held[0][:-len(".held")]
    os.rename(p.path(PRODUCT + "/" + held[0]), p.path(PRODUCT + "/" + backup))
    status, boxes = install(p)
    check(status == 0, "install after the failed restore: exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("page", RESTART_MAYBE)])
    installed_tree_matches(p, args)
    check(sorted(uninstall_values(p)) == sorted(expected_values()), "uninstall entry %r" % uninstall_values(p))
    check(tree(p.path(PRODUCT + "/" + backup)) == before, "the previous tree was not kept whole")


def case_planted_dlls(args):
    """DLLs named like the system DLLs the installer delay-loads, saved into Downloads beside it
    (as a web page can), are never loaded during a whole install."""
    p = Prefix(args, "planted-dlls")
    p.create()
    names = sorted(os.listdir(args.planted))
    check(names == ["CRYPT32.dll", "dxgi.dll"], "planted DLLs %r" % names)
    for name in names:
        shutil.copy(os.path.join(args.planted, name), os.path.join(p.downloads, name))
    # Wine prefers its own dxgi and crypt32 to a DLL found beside a program; this makes it take
    # a planted one first, as Windows does for a DLL that is not a KnownDLL.
    overrides = p.env["WINEDLLOVERRIDES"] + ";newdev=n;dxgi,crypt32=n,b"
    traces = [os.path.join(p.downloads, name + ".loaded") for name in names]
    # The check can see a load: a program that imports dxgi statically takes the planted one.
    shutil.copy(args.helper, os.path.join(p.downloads, "static_dxgi.exe"))
    p.wine(p.win_downloads + "\\static_dxgi.exe", "regvalues", env=dict(p.env, WINEDLLOVERRIDES=overrides))
    check(os.path.exists(os.path.join(p.downloads, "dxgi.dll.loaded")), "a static import did not load the planted DLL")
    os.remove(os.path.join(p.downloads, "static_dxgi.exe"))
    os.remove(os.path.join(p.downloads, "dxgi.dll.loaded"))

    status, boxes = install(p, extra_env={"WINEDLLOVERRIDES": overrides})
    check(status == 0, "install exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("page", RESTART_MAYBE)])
    installed_tree_matches(p, args)
    loaded = [os.path.basename(t) for t in traces if os.path.exists(t)]
    check(not loaded, "planted DLLs loaded: %r" % loaded)


def case_planted_openssl(args):
    """OpenSSL in both programs reads no configuration and loads no module or engine, whatever is
    planted at the folders the library was built with (a folder under C:\\ that any user may
    create) or named by OPENSSL_CONF, OPENSSL_MODULES and OPENSSL_ENGINES. The probe runs a TLS
    session and the installer digests its whole payload, with all of it in place."""
    p = Prefix(args, "planted-openssl")
    p.create()
    prefix_dir = os.path.realpath(args.openssl_prefix)
    sender = os.path.join(args.payload, "Zelvane.exe")
    for image in (args.setup, sender):
        with open(image, "rb") as f:
            check((prefix_dir + "/ssl").encode() in f.read(),
                  "%s does not name %s/ssl: the planted folders would miss" % (image, prefix_dir))
    # A path without a drive is taken on the current drive: both runs below start on C:.
    baked = p.path(prefix_dir.lstrip("/"))
    markers = os.path.join(p.c, "markers")
    planted = []

    def plant(folder, name):
        os.makedirs(folder, exist_ok=True)
        shutil.copy(args.openssl_marker, os.path.join(folder, name))
        planted.append(os.path.join(folder, name))

    def config(folder, tag):
        # A backslash escapes the next character in OpenSSL's configuration syntax.
        win = "C:/markers/" + tag
        plant(os.path.join(markers, tag), "provider.dll")
        plant(os.path.join(markers, tag), "engine.dll")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "openssl.cnf"), "w") as f:
            f.write("openssl_conf = init\n[init]\nproviders = providers\nengines = engines\n"
                    "[providers]\nmarker = marker_provider\ndefault = default_provider\n"
                    "[marker_provider]\nmodule = %s/provider.dll\nactivate = 1\n"
                    "[default_provider]\nactivate = 1\n"
                    "[engines]\nmarker = marker_engine\n"
                    "[marker_engine]\ndynamic_path = %s/engine.dll\ninit = 1\n" % (win, win))

    config(os.path.join(baked, "ssl"), "baked-cnf")
    config(os.path.join(markers, "conf"), "env-cnf")
    for name in ("legacy.dll", "fips.dll", "default.dll", "base.dll"):
        plant(os.path.join(baked, "lib", "ossl-modules"), name)
        plant(os.path.join(markers, "modules"), name)
    for name in ("capi.dll", "padlock.dll", "dasync.dll", "loader_attic.dll"):
        plant(os.path.join(baked, "lib", "engines-3"), name)
        plant(os.path.join(markers, "engines"), name)
    env = {"OPENSSL_CONF": "C:\\markers\\conf\\openssl.cnf",
           "OPENSSL_MODULES": "C:\\markers\\modules", "OPENSSL_ENGINES": "C:\\markers\\engines"}

    def loaded():
        return sorted(os.path.relpath(t[:-len(".loaded")], p.c) for t in (x + ".loaded" for x in planted)
                      if os.path.exists(t))

    # The check can see a load: loading one marker leaves its trace.
    p.wine("rundll32.exe", "C:\\markers\\modules\\legacy.dll,CertCloseStore", check_status=False)
    check(loaded() == ["markers/modules/legacy.dll"], "a loaded marker left no trace: %r" % loaded())
    os.remove(os.path.join(markers, "modules", "legacy.dll.loaded"))

    # The probe, pinned to the receiver's certificate: a whole TLS session with the markers in place.
    rx = os.path.join(p.dir, "receiver")
    os.makedirs(rx)
    with open(os.path.join(rx, "scenario.json"), "w") as f:
        json.dump([{"op": "send", "message": {"type": "hello", "pixelsWide": 640, "pixelsHigh": 360}},
                   {"op": "read_until_close", "timeout": 20}], f)
    receiver = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "receiver", "receiver.py"),
                                 "--dir", rx, "--timeout", "90"], stdout=subprocess.PIPE, text=True)
    try:
        info = json.loads(receiver.stdout.readline())
        probe = subprocess.run(
            ["wine", "Z:" + sender, "--probe", "127.0.0.1:%d" % info["port"], info["fingerprint"],
             "Z:" + os.path.join(ROOT, "tests", "fixtures", "testsrc-640x360.frames"), "1"],
            env=dict(p.env, **env), cwd=p.downloads, capture_output=True, timeout=120)
    finally:
        open(os.path.join(rx, "stop"), "w").close()
        receiver.wait(timeout=30)
    err = probe.stderr.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
    check(probe.returncode == 0 and err and err[-1] == "PROBE_COMPLETE touches=0",
          "probe exit %d, last lines %r" % (probe.returncode, err[-3:]))
    check(not loaded(), "planted OpenSSL modules loaded by the probe: %r" % loaded())

    status, boxes = install(p, extra_env=env)
    check(status == 0, "install exit %d" % status)
    expect_boxes(boxes, [("ask", M2), ("page", RESTART_MAYBE)])
    installed_tree_matches(p, args)
    check(not loaded(), "planted OpenSSL modules loaded by the installer: %r" % loaded())


class Skip(Exception):
    pass


def case_language(args):
    """An update under another display language renames the shortcuts and the entry's name."""
    if shutil.which("localedef") is None:
        raise Skip("needs localedef to build the zh_CN locale")
    p = Prefix(args, "language")
    p.create()
    status, boxes = install(p, ("ok", "page:0:1"))
    check(status == 0, "install exit %d" % status)
    check(boxes[0][1] == "Zelvane / Setup", "caption %r" % boxes[0][1])
    # Without the locale compiled Wine cannot make a file with a Chinese name.
    locales = os.path.join(p.dir, "locales")
    os.makedirs(locales)
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(os.path.isdir(os.path.join(locales, "zh_CN.UTF-8")), "localedef made no locale")
    status, boxes = install(p, ("ok", "ok", "page:0:1"), {"LC_ALL": "zh_CN.UTF-8", "LOCPATH": locales})
    check(status == 0, "update exit %d" % status)
    check(boxes[0][1] == "泽韵台 / Setup", "caption %r" % boxes[0][1])
    for folder, win_folder in ((START_MENU, WIN_START_MENU), (DESKTOP, WIN_DESKTOP)):
        check(not os.path.exists(p.path(folder + "/Zelvane.lnk")), "old name left in %s" % folder)
        check(os.path.exists(p.path(folder + "/泽韵台.lnk")), "no new name in %s" % folder)
    names = [v[3] for v in uninstall_values(p) if v[0] == "DisplayName"]
    check(names == ["泽韵台"], "DisplayName %r" % names)


def case_open_now(args):
    """The one run that starts the real sender: inside a network namespace with loopback alone,
    so its discovery reaches no network."""
    if os.geteuid() != 0 or shutil.which("ip") is None:
        raise Skip("needs root and ip to make a network namespace")
    ns = "zelvane-setup-%d" % os.getpid()
    subprocess.run(["ip", "netns", "add", ns], check=True)
    p = None
    try:
        subprocess.run(["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"], check=True)
        p = Prefix(args, "open-now", netns=ns)
        p.create()
        status, boxes = install(p, ("ok", "page:1:0"))
        check(status == 0, "install exit %d" % status)
        expect_boxes(boxes, [("ask", M2), ("page", RESTART_MAYBE)])
        # No M7: the shell took the start. The sender then runs from the install folder, unless
        # this build's sender ends at once (its windowed part not built yet), which running it
        # here, in the same namespace, shows.
        program = WIN_INSTALL + "\\Zelvane.exe"
        for _ in range(25):
            # A listing that fails on a loaded machine only means: not seen yet.
            listing = p.helper("processes", check_status=False)
            if program.lower() in (line.lower() for line in listing.splitlines()):
                break
            time.sleep(0.2)
        else:
            with p.log("sender.err") as err:
                subprocess.run([*p.inside, "wine", program], env=p.env, stdout=subprocess.DEVNULL,
                               stderr=err, timeout=60)
            with open(os.path.join(p.dir, "sender.err"), "rb") as f:
                ends_at_once = b"not available in this build" in f.read()
            check(ends_at_once, "the sender did not start from the install folder")
    finally:
        if p is not None:
            subprocess.run(["wineserver", "-k"], env=p.env, stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "delete", ns])


CASES = {
    "kept-config": case_kept_config,
    "language": case_language,
    "open-now": case_open_now,
    "lifecycle": case_install_update_uninstall,
    "upgrade": case_upgrade_and_downgrade,
    "driver-failures": case_driver_failures,
    "foreign-device": case_foreign_device,
    "planted-dlls": case_planted_dlls,
    "failed-restore": case_failed_restore,
    "planted-openssl": case_planted_openssl,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for name in ("setup", "helper", "powershell", "newdev", "marker", "payload", "planted",
                 "openssl-marker", "openssl-prefix"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    # An X display of the case's own: cases run side by side with the Wine tests of the shared
    # prefix, and the X input focus is one for the whole display, so a window that one Wine
    # server activates can take the focus, and with it the activation, from another server's.
    display = desktop.Display()
    atexit.register(display.close)
    os.environ["DISPLAY"] = display.name
    status = 0
    try:
        CASES[args.case](args)
        print("ok %s" % args.case)
    except Skip as e:
        print("skipped %s: %s" % (args.case, e))
        status = 77
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL %s: %s" % (args.case, e), file=sys.stderr)
        status = 1
    for p in PREFIXES:
        subprocess.run(["wineserver", "-k"], env=p.env, stderr=subprocess.DEVNULL)
        if status != 1:
            shutil.rmtree(p.dir, ignore_errors=True)
        else:
            print("kept for inspection: %s" % p.dir, file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
