#!/usr/bin/env python3
"""Draws Zelvane.ico: one icon of seven images (16 to 256 pixels) of a tablet beside a screen.

The images are drawn here with plain arithmetic and 4x4 supersampling, so the build needs nothing
but Python. Sizes below 256 are 32-bit DIBs with an AND mask; 256 is PNG, as Windows expects.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
BACKGROUND = (0x1F, 0x6F, 0x8B)   # teal
SCREEN = (0xFF, 0xFF, 0xFF)
TABLET = (0xF2, 0xB1, 0x34)       # amber


def rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(u, v):
    """The colour at a point of the unit square, or None where the icon is transparent."""
    if not rounded_rect(u, v, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    if rounded_rect(u, v, 0.14, 0.24, 0.70, 0.66, 0.04):
        return SCREEN
    if rounded_rect(u, v, 0.36, 0.70, 0.48, 0.78, 0.0):
        return SCREEN
    if rounded_rect(u, v, 0.62, 0.40, 0.88, 0.82, 0.05):
        return TABLET
    return BACKGROUND


def render(size, samples=4):
    pixels = []
    for row in range(size):
        line = []
        for col in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((col + (sx + 0.5) / samples) / size, (row + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = samples * samples
            if a == 0:
                line.append((0, 0, 0, 0))
            else:
                line.append((r // a, g // a, b // a, 255 * a // n))
        pixels.append(line)
    return pixels


def dib(pixels):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for line in reversed(pixels):
        for r, g, b, a in line:
            body += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for line in reversed(pixels):
        row = bytearray(mask_stride)
        for col, (_, _, _, a) in enumerate(line):
            if a == 0:
                row[col // 8] |= 0x80 >> (col % 8)
        mask += row
    return header + bytes(body) + bytes(mask)


def png(pixels):
    size = len(pixels)
    # Each line filtered by "Up" (the difference to the line above): the flat areas become zeros.
    raw = bytearray()
    previous = bytes(size * 4)
    for line in pixels:
        current = bytes(v for pixel in line for v in pixel)
        raw.append(2)
        raw += bytes((c - p) & 0xFF for c, p in zip(current, previous))
        previous = current

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main(out_path):
    images = [png(render(s)) if s == 256 else dib(render(s)) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(out_path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
