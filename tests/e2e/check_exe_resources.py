#!/usr/bin/env python3
"""A program's resources as Windows reads them: one application manifest (RT_MANIFEST, id 1) with
the given execution level, Common Controls 6 and no DPI entry (both programs set their awareness
themselves), and one icon group of seven images. The sender's manifest also names Windows 10/11 as
a supported system.

  check_exe_resources.py EXE LEVEL [--supported-os]

The installer carries the sender byte for byte, manifest included, so a search of the whole file
would find the sender's manifest in the installer's payload; only the program's own resource counts.

The resource tree and the section map come from x86_64-w64-mingw32-objdump; the manifest is read
from the bytes its leaf points at, not searched for in the whole file.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET

OBJDUMP = "x86_64-w64-mingw32-objdump"
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                   "processorArchitecture": "amd64", "publicKeyToken": "6595b64144ccf1df"}
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def resources(dump):
    """(type id, name id, leaf RVA, size) for each leaf of the resource tree."""
    found = []
    inside = False
    kind = name = None
    for line in dump.splitlines():
        if line.startswith("The .rsrc Resource Directory section:"):
            inside = True
            continue
        if not inside:
            continue
        if not line.strip():
            break
        entry = re.match(r"^[0-9a-f]+( +)Entry: ID: 0x([0-9a-f]+)", line)
        if entry and len(entry.group(1)) == 3:
            kind = int(entry.group(2), 16)
        elif entry and len(entry.group(1)) == 5:
            name = int(entry.group(2), 16)
        leaf = re.match(r"^[0-9a-f]+ +Leaf: Addr: 0x([0-9a-f]+), Size: 0x([0-9a-f]+)", line)
        if leaf:
            found.append((kind, name, int(leaf.group(1), 16), int(leaf.group(2), 16)))
    return found


def file_offset(headers, image_base, rva):
    for line in headers.splitlines():
        section = re.match(r"^ *\d+ (\S+) +([0-9a-f]+) +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+)", line)
        if not section:
            continue
        size, vma, offset = (int(section.group(i), 16) for i in (2, 3, 4))
        start = vma - image_base
        if start <= rva < start + size:
            return rva - start + offset
    raise ValueError("RVA 0x%x is in no section" % rva)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def manifest_problems(text, level, supported_os):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return ["the manifest is not XML: %s" % e]
    problems = []
    levels = [e.get("level") for e in root.iter() if local(e.tag) == "requestedExecutionLevel"]
    if levels != [level]:
        problems.append("the execution level is %s, not %s" % (levels or "missing", level))
    dependencies = [{k: e.get(k) for k in COMMON_CONTROLS} for e in root.iter()
                    if local(e.tag) == "assemblyIdentity" and e.get("name") == COMMON_CONTROLS["name"]]
    if dependencies != [COMMON_CONTROLS]:
        problems.append("the Common Controls dependency is %s, not %s" % (dependencies or "missing", COMMON_CONTROLS))
    systems = [e.get("Id", "").lower() for e in root.iter() if local(e.tag) == "supportedOS"]
    if supported_os and WINDOWS_10_AND_11 not in systems:
        problems.append("no supportedOS for Windows 10/11 (found %s)" % systems)
    dpi = sorted({local(e.tag) for e in root.iter() if local(e.tag) in ("dpiAware", "dpiAwareness")})
    if dpi:
        problems.append("the manifest sets the DPI awareness (%s)" % ", ".join(dpi))
    return problems


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--supported-os"]):
        print(__doc__)
        return 2
    exe, level, supported_os = sys.argv[1], sys.argv[2], sys.argv[3:] == ["--supported-os"]
    dump = subprocess.run([OBJDUMP, "-p", exe], check=True, capture_output=True, text=True).stdout
    headers = subprocess.run([OBJDUMP, "-h", exe], check=True, capture_output=True, text=True).stdout
    image_base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", dump, re.M).group(1), 16)
    tree = resources(dump)
    problems = []
    count = lambda kind: sum(1 for r in tree if r[0] == kind)  # noqa: E731
    if count(RT_ICON) != 7:
        problems.append("expected 7 icon images, found %d" % count(RT_ICON))
    if count(RT_GROUP_ICON) != 1:
        problems.append("expected 1 icon group, found %d" % count(RT_GROUP_ICON))
    manifests = [r for r in tree if r[0] == RT_MANIFEST]
    if [r[1] for r in manifests] != [1]:
        problems.append("expected one manifest with id 1, found ids %s" % [r[1] for r in manifests])
    else:
        _, _, rva, size = manifests[0]
        with open(exe, "rb") as f:
            f.seek(file_offset(headers, image_base, rva))
            problems += manifest_problems(f.read(size), level, supported_os)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
