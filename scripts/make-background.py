#!/usr/bin/env python3
"""Draws the VELKO boot-menu background as a PNG without extra modules.

usage: make-background.py OUT.png [WIDTH HEIGHT]

vesamenu wants a picture of exactly the menu resolution (640x480), so the
default size is that. The picture is a dark blue vertical gradient with a
thin band near the top, where the menu title sits, so that light menu text
stays readable on any part of it.
"""
import struct
import sys
import zlib


def chunk(kind: bytes, data: bytes) -> bytes:
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pixel(x: int, y: int, w: int, h: int) -> tuple:
    t = y / max(h - 1, 1)
    r = int(8 + 10 * t)
    g = int(20 + 30 * t)
    b = int(48 + 70 * t)
    # a band behind the title row
    if 18 <= y < 22:
        return (204, 204, 102)
    # faint diagonal texture so the picture is not a flat colour
    if (x + y) % 64 == 0:
        return (min(r + 12, 255), min(g + 12, 255), min(b + 12, 255))
    return (r, g, b)


def make_png(w: int, h: int) -> bytes:
    rows = bytearray()
    for y in range(h):
        rows.append(0)  # filter: none
        for x in range(w):
            rows.extend(pixel(x, y, w, h))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main() -> int:
    if len(sys.argv) not in (2, 4):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    w, h = (640, 480) if len(sys.argv) == 2 else (int(sys.argv[2]), int(sys.argv[3]))
    with open(sys.argv[1], "wb") as f:
        f.write(make_png(w, h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
