#!/usr/bin/env python3
"""Draws the two pictures the sender carries and writes them out as a C++ source file.

    make_pictures.py OUTPUT.cpp DOWNLOAD_URL

The banner (1300 x 460) is the product's mark and its Latin name in stroked capitals on a
transparent background; the QR picture (390 x 390) encodes DOWNLOAD_URL. Both are PNG files,
8 bits per RGBA channel, not interlaced. Only the standard library is used, and the output
depends on nothing but the arguments, so every build carries the same bytes.
"""

import math
import struct
import sys
import zlib

ACCENT = (36, 99, 255)
INK = (23, 36, 60)


# ---- PNG ----

def png(width, height, rows):
    """rows: a list of bytearrays, 4 * width bytes each (RGBA)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# ---- banner: anti-aliased strokes by coverage ----

class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.cover = [[0.0] * width for _ in range(height)]  # 0..1, alpha of the ink
        self.colour = [[INK] * width for _ in range(height)]

    def stroke(self, points, radius, colour):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self._segment(x0, y0, x1, y1, radius, colour)

    def _segment(self, x0, y0, x1, y1, radius, colour):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        left = max(0, int(min(x0, x1) - radius - 1))
        right = min(self.w - 1, int(max(x0, x1) + radius + 1))
        top = max(0, int(min(y0, y1) - radius - 1))
        bottom = min(self.h - 1, int(max(y0, y1) + radius + 1))
        for y in range(top, bottom + 1):
            py = y + 0.5
            row, crow = self.cover[y], self.colour[y]
            for x in range(left, right + 1):
                px = x + 0.5
                t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
                d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
                c = max(0.0, min(1.0, radius + 0.5 - d))
                if c > row[x]:
                    row[x] = c
                    crow[x] = colour

    def fill_round_rect(self, x0, y0, x1, y1, r, colour):
        for y in range(int(y0), int(y1) + 1):
            for x in range(int(x0), int(x1) + 1):
                px, py = x + 0.5, y + 0.5
                qx = max(x0 + r - px, 0.0, px - (x1 - r))
                qy = max(y0 + r - py, 0.0, py - (y1 - r))
                d = math.hypot(qx, qy) - r
                c = max(0.0, min(1.0, 0.5 - d))
                if c > self.cover[y][x]:
                    self.cover[y][x] = c
                    self.colour[y][x] = colour

    def erase(self, points, radius):
        """Cuts strokes out of what is drawn (the mark's white lines, kept transparent)."""
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            dx, dy = x1 - x0, y1 - y0
            length2 = dx * dx + dy * dy
            for y in range(max(0, int(min(y0, y1) - radius - 1)), min(self.h, int(max(y0, y1) + radius + 2))):
                for x in range(max(0, int(min(x0, x1) - radius - 1)), min(self.w, int(max(x0, x1) + radius + 2))):
                    px, py = x + 0.5, y + 0.5
                    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
                    d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
                    keep = 1.0 - max(0.0, min(1.0, radius + 0.5 - d))
                    self.cover[y][x] = min(self.cover[y][x], keep)

    def rows(self):
        out = []
        for y in range(self.h):
            row = bytearray()
            for x in range(self.w):
                r, g, b = self.colour[y][x]
                row += bytes((r, g, b, int(round(self.cover[y][x] * 255))))
            out.append(row)
        return out


# Capitals on a grid 0..60 wide, 0..100 high (y down), as polylines.
LETTERS = {
    "Z": [[(0, 0), (60, 0), (0, 100), (60, 100)]],
    "E": [[(58, 0), (0, 0), (0, 100), (58, 100)], [(0, 50), (48, 50)]],
    "L": [[(0, 0), (0, 100), (58, 100)]],
    "V": [[(0, 0), (30, 100), (60, 0)]],
    "A": [[(0, 100), (30, 0), (60, 100)], [(11, 64), (49, 64)]],
    "N": [[(0, 100), (0, 0), (60, 100), (60, 0)]],
}


def banner():
    c = Canvas(1300, 460)
    # The mark: a rounded accent tile with a tablet and a screen beside it cut out of it, joined
    # by the stream between them.
    c.fill_round_rect(40, 80, 340, 380, 64, ACCENT)
    c.erase([(95, 150), (95, 310), (200, 310), (200, 150), (95, 150)], 9)
    c.erase([(235, 190), (235, 300), (295, 300), (295, 190), (235, 190)], 8)
    c.erase([(200, 245), (235, 245)], 6)
    # The name.
    x, scale, top = 420, 1.55, 152
    for ch in "ZELVANE":
        for line in LETTERS[ch]:
            c.stroke([(x + px * scale, top + py * scale) for px, py in line], 11, INK)
        x += 60 * scale + 30
    # An accent rule under the name.
    c.stroke([(424, 356), (1240, 356)], 5, ACCENT)
    return png(c.w, c.h, c.rows())


# ---- QR code: byte mode, error correction L, versions 1 to 5 (one block each) ----

DATA_CODEWORDS = {1: 19, 2: 34, 3: 55, 4: 80, 5: 108}
EC_CODEWORDS = {1: 7, 2: 10, 3: 15, 4: 20, 5: 26}
ALIGNMENT = {2: 18, 3: 22, 4: 26, 5: 30}


def gf_tables():
    exp, log = [0] * 512, [0] * 256
    v = 1
    for i in range(255):
        exp[i] = v
        log[v] = i
        v <<= 1
        if v & 0x100:
            v ^= 0x11D
    for i in range(255, 512):
        exp[i] = exp[i - 255]
    return exp, log


EXP, LOG = gf_tables()


def rs_remainder(data, degree):
    gen = [1]
    for i in range(degree):
        nxt = [0] * (len(gen) + 1)
        for j, g in enumerate(gen):
            nxt[j] ^= g
            if g:
                nxt[j + 1] ^= EXP[LOG[g] + i]
        gen = nxt
    rem = list(data) + [0] * degree
    for i in range(len(data)):
        coef = rem[i]
        if coef:
            for j in range(1, len(gen)):
                if gen[j]:
                    rem[i + j] ^= EXP[LOG[gen[j]] + LOG[coef]]
    return rem[len(data):]


def qr_matrix(text):
    data = text.encode("utf-8")
    version = next((v for v in sorted(DATA_CODEWORDS) if 4 + 8 + 8 * len(data) <= 8 * DATA_CODEWORDS[v]), None)
    if version is None:
        raise SystemExit(f"make_pictures: the download address is too long for the QR picture: {text}")
    bits = [0, 1, 0, 0] + [(len(data) >> i) & 1 for i in range(7, -1, -1)]
    for byte in data:
        bits += [(byte >> i) & 1 for i in range(7, -1, -1)]
    capacity = 8 * DATA_CODEWORDS[version]
    bits += [0] * min(4, capacity - len(bits))
    bits += [0] * (-len(bits) % 8)
    words = [int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8)]
    # Pad words alternate 0xEC and 0x11.
    while len(words) < DATA_CODEWORDS[version]:
        words.append(0x11 if (len(words) - len(bits) // 8) % 2 else 0xEC)
    codewords = words + rs_remainder(words, EC_CODEWORDS[version])

    n = 17 + 4 * version
    grid = [[None] * n for _ in range(n)]

    def finder(r0, c0):
        for r in range(-1, 8):
            for c in range(-1, 8):
                rr, cc = r0 + r, c0 + c
                if 0 <= rr < n and 0 <= cc < n:
                    inside = 0 <= r <= 6 and 0 <= c <= 6
                    ring = inside and (r in (0, 6) or c in (0, 6))
                    core = 2 <= r <= 4 and 2 <= c <= 4
                    grid[rr][cc] = 1 if (ring or core) else 0

    finder(0, 0)
    finder(0, n - 7)
    finder(n - 7, 0)
    for i in range(8, n - 8):
        grid[6][i] = grid[i][6] = 1 if i % 2 == 0 else 0
    if version in ALIGNMENT:
        a = ALIGNMENT[version]
        for r in range(-2, 3):
            for c in range(-2, 3):
                grid[a + r][a + c] = 1 if max(abs(r), abs(c)) != 1 else 0
    grid[n - 8][8] = 1  # the dark module
    # Reserve the format areas.
    reserved = set()
    for i in range(9):
        reserved.add((8, i))
        reserved.add((i, 8))
    for i in range(8):
        reserved.add((8, n - 1 - i))
        reserved.add((n - 1 - i, 8))
    function = {(r, c) for r in range(n) for c in range(n) if grid[r][c] is not None} | reserved

    stream = [(w >> i) & 1 for w in codewords for i in range(7, -1, -1)]
    k = 0
    col = n - 1
    upward = True
    while col > 0:
        if col == 6:
            col -= 1
        rows = range(n - 1, -1, -1) if upward else range(n)
        for r in rows:
            for c in (col, col - 1):
                if (r, c) not in function:
                    bit = stream[k] if k < len(stream) else 0
                    k += 1
                    if (r + c) % 2 == 0:  # mask pattern 0
                        bit ^= 1
                    grid[r][c] = bit
        upward = not upward
        col -= 2

    # Format information: level L (01) and mask 0, a BCH(15,5) code masked with 0x5412; bit i is
    # the i-th least significant.
    fmt = (0b01 << 3) | 0
    rem = fmt
    for _ in range(10):
        rem = (rem << 1) ^ ((rem >> 9) * 0x537)
    word = ((fmt << 10) | rem) ^ 0x5412
    bit = [(word >> i) & 1 for i in range(15)]
    for i in range(6):
        grid[i][8] = bit[i]
    grid[7][8] = bit[6]
    grid[8][8] = bit[7]
    grid[8][7] = bit[8]
    for i in range(9, 15):
        grid[8][14 - i] = bit[i]
    for i in range(8):
        grid[8][n - 1 - i] = bit[i]
    for i in range(8, 15):
        grid[n - 15 + i][8] = bit[i]
    return grid


def qr_picture(text, size=390):
    grid = qr_matrix(text)
    n = len(grid)
    module = size // (n + 8)
    offset = (size - module * n) // 2
    rows = []
    for y in range(size):
        row = bytearray()
        gy = (y - offset) // module if y >= offset else -1
        for x in range(size):
            gx = (x - offset) // module if x >= offset else -1
            dark = 0 <= gy < n and 0 <= gx < n and grid[gy][gx] == 1
            row += bytes((0, 0, 0, 255)) if dark else bytes((255, 255, 255, 255))
        rows.append(row)
    return png(size, size, rows)


def as_cpp(name, data):
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ",".join(f"0x{b:02x}" for b in data[i:i + 20]) + ",")
    return (f"extern const std::uint8_t {name}[] = {{\n" + "\n".join(lines) + "\n};\n"
            f"extern const std::size_t {name}_size = sizeof({name});\n")


def main():
    out, url = sys.argv[1], sys.argv[2]
    text = ("// Written by make_pictures.py at build time.\n#include <cstddef>\n#include <cstdint>\n\n"
            "namespace zelvane::pictures::data {\n" + as_cpp("banner", banner()) + as_cpp("qr", qr_picture(url)) +
            "}  // namespace zelvane::pictures::data\n")
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
