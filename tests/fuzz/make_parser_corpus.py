#!/usr/bin/env python3
"""Makes the seed corpus of the two runner parsers' fuzz targets:

  script/  the demo's key scripts (the tour and the menu session), a short cut of the stress
           script, and small hand-made ones (comments, CR LF ends, every action)
  pcx/     24-bit run-length encoded PCX files written by the same rules the program's
           screen shot follows: one pixel, runs across the 63 limit, a noisy image, a
           160 x 120 gradient, a value of 192 or more alone, padded lines

usage: make_parser_corpus.py --scripts DIR --stress FILE --out DIR"""

import argparse
import os
import struct


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def encode_line(values):
    """One scan line by the PCX rule: runs of up to 63, a marker for runs and for values
    with both top bits set."""
    out = bytearray()
    i = 0
    while i < len(values):
        v = values[i]
        n = 1
        while i + n < len(values) and values[i + n] == v and n < 63:
            n += 1
        if n > 1 or v >= 0xC0:
            out += bytes((0xC0 + n, v))
        else:
            out.append(v)
        i += n
    return bytes(out)


def pcx(width, height, pixel, line_bytes=None):
    """pixel(x, y) gives (r, g, b); lines padded with zeros to line_bytes."""
    line_bytes = line_bytes or width
    header = bytearray(128)
    header[0:4] = bytes((10, 5, 1, 8))
    struct.pack_into("<HHHHHH", header, 4, 0, 0, width - 1, height - 1, 150, 150)
    header[65] = 3
    struct.pack_into("<HH", header, 66, line_bytes, 1)
    data = bytearray()
    for y in range(height):
        row = [pixel(x, y) for x in range(width)]
        for c in range(3):
            data += encode_line([p[c] for p in row] + [0] * (line_bytes - width))
    return bytes(header) + bytes(data)


def script_seeds(out, scripts, stress):
    for name in ("tour.txt", "menu.txt"):
        with open(os.path.join(scripts, name), "rb") as f:
            write(out, name, f.read())
    with open(stress, "rb") as f:
        write(out, "stress_start.txt", b"".join(f.readlines()[:80]))
    write(out, "comments.txt", b"# only a comment\n\n   \t\n1 down UP # fly\n101 up UP\n")
    write(out, "crlf.txt", b"1 down ESCAPE\r\n2 up ESCAPE\r\n3 down RETURN\r\n4 up RETURN\r\n")
    write(out, "cases.txt", b"5 DOWN lmenu\n5 Down LEFT\n9 up left\n9 UP LMENU\n2147483647 down F12")
    write(out, "menu_quit.txt", b"1 down ESCAPE\n2 up ESCAPE\n3 down UP\n4 up UP\n5 down RETURN\n")


def pcx_seeds(out):
    write(out, "one_pixel.pcx", pcx(1, 1, lambda x, y: (0x80, 0x40, 0x20)))
    write(out, "runs_63.pcx", pcx(200, 4, lambda x, y: (248, 0, 0) if x < 64 else (0, 0, 248)))
    write(out, "noise.pcx", pcx(37, 23, lambda x, y: (((x * 7919 + y * 104729) * 2654435761 >> 16) & 0xF8,
                                                      ((x * 31 + y * 17) * 2654435761 >> 20) & 0xFC,
                                                      (x * y * 13) & 0xF8)))
    write(out, "gradient.pcx", pcx(160, 120, lambda x, y: ((x * 8 // 5) & 0xF8, (y * 2) & 0xFC, 0x40)))
    write(out, "high_values.pcx", pcx(5, 2, lambda x, y: (0xC0 + x, 0xF8, 0xFC if y else 0xC1)))
    write(out, "padded.pcx", pcx(3, 3, lambda x, y: (x * 80, y * 80, 8), line_bytes=4))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--stress", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for kind in ("script", "pcx"):
        os.makedirs(os.path.join(args.out, kind), exist_ok=True)
    script_seeds(os.path.join(args.out, "script"), args.scripts, args.stress)
    pcx_seeds(os.path.join(args.out, "pcx"))


if __name__ == "__main__":
    main()
