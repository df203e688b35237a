#!/usr/bin/env python3
"""Reads an XWD window dump (as xwd writes it for a 24- or 32-bit TrueColor window) and
answers questions about its pixels for the desktop end-to-end test.

  xwd_image.py stats FILE [x y w h]   prints: width height distinct-colours share-not-background
  xwd_image.py same FILE1 FILE2       exit 0 when the pixels are identical, 1 otherwise
  xwd_image.py png FILE OUT.png       writes the image as PNG (for docs and failure reports)
"""
import struct
import sys
import zlib
from collections import Counter


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit(f"{path}: {bits_per_pixel} bits per pixel not supported")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            px = line[x * step: x * step + step]
            value = int.from_bytes(px[:3] if step == 3 else px, "little" if byte_order == 0 else "big")
            row.append(value & 0xFFFFFF)
        rows.append(row)
    return width, height, rows


def region(rows, x, y, w, h):
    return [r[x:x + w] for r in rows[y:y + h]]


def stats(rows):
    pixels = [p for r in rows for p in r]
    counts = Counter(pixels)
    background, n = counts.most_common(1)[0]
    return len(counts), 1 - n / len(pixels)


def write_png(rows, out):
    raw = b"".join(b"\0" + b"".join(struct.pack(">I", p)[1:] for p in r) for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(argv):
    command = argv[1]
    if command == "stats":
        width, height, rows = read_xwd(argv[2])
        if len(argv) == 7:
            rows = region(rows, *map(int, argv[3:7]))
        colours, share = stats(rows)
        print(width, height, colours, f"{share:.4f}")
        return 0
    if command == "same":
        return 0 if read_xwd(argv[2])[2] == read_xwd(argv[3])[2] else 1
    if command == "png":
        write_png(read_xwd(argv[2])[2], argv[3])
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
