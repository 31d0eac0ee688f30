#!/usr/bin/env python3
"""How far each frame of one folder of golden frames lies from the frame of the same name
in another: the largest difference of any colour channel and the share of pixels that
differ at all, one line per frame. Reads the 8-bit RGB and RGBA PNG files the program
writes, with nothing beyond Python's own library.

Usage: golden_difference.py OLD_DIR NEW_DIR
(for example a copy of tests/golden/board taken before tools/regolden, and the folder)
"""
import os
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


def difference(old_path, new_path):
    w0, h0, s0, old = read_png(old_path)
    w1, h1, s1, new = read_png(new_path)
    if (w0, h0) != (w1, h1):
        raise ValueError(f"{new_path}: {w1}x{h1}, was {w0}x{h0}")
    largest, differing = 0, 0
    for y in range(h0):
        a, b = old[y], new[y]
        for x in range(w0):
            d = max(abs(a[x * s0 + k] - b[x * s1 + k]) for k in range(3))
            if d:
                differing += 1
                largest = max(largest, d)
    return largest, differing / (w0 * h0)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old_dir, new_dir = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(new_dir) if n.endswith(".png"))
    print(f"{'frame':<16} {'largest':>7} {'differing':>10}")
    for name in names:
        old_path = os.path.join(old_dir, name)
        if not os.path.exists(old_path):
            print(f"{name[:-4]:<16} {'new':>7}")
            continue
        largest, share = difference(old_path, os.path.join(new_dir, name))
        print(f"{name[:-4]:<16} {largest:>7} {100 * share:>9.2f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
