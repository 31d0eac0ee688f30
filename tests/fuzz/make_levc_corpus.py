#!/usr/bin/env python3
"""Makes fuzz_levc's seed corpus: the demo level's source, every example source in the
format document (a fenced block holding a cell), grid and maze sources printed by levc, and
sources at the edges the compiler's tolerances meet (edges a 1024th apart, a thin sky box).

usage: make_levc_corpus.py --levc LEVC --demo SOURCE --doc FORMAT_DOC --out DIR"""

import argparse
import os
import shutil
import subprocess


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--levc", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--doc", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    shutil.copyfile(args.demo, os.path.join(args.out, "celltest.txt"))

    blocks, block, inside = [], [], False
    with open(args.doc, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                if inside and any(l.startswith("cell ") for l in block):
                    blocks.append("".join(block))
                block, inside = [], not inside
            elif inside:
                block.append(line)
    for i, text in enumerate(blocks):
        with open(os.path.join(args.out, "doc_example_%d.txt" % (i + 1)), "w", encoding="utf-8") as f:
            f.write(text)

    for n, m in ((1, 1), (2, 2), (3, 1)):
        text = subprocess.run([args.levc, "--grid-source", str(n), str(m)], check=True,
                              capture_output=True).stdout
        with open(os.path.join(args.out, "grid_%dx%d.txt" % (n, m)), "wb") as f:
            f.write(text)
    for n, m, seed in ((3, 3, 1), (2, 4, 7)):
        text = subprocess.run([args.levc, "--maze-source", str(n), str(m), str(seed)], check=True,
                              capture_output=True).stdout
        with open(os.path.join(args.out, "maze_%dx%d_%d.txt" % (n, m, seed)), "wb") as f:
            f.write(text)
    room = "cell a box 0 0 0 128 128 128\n all brick\n%send\n"
    edges = {
        "near_floor_edge": room % "" + "cell b box 128 0.0009765625 0 256 128 128\n all stone\nend\n"
                           "player_start 64 64 64\n",
        "near_door_edge": room % "" + "cell b box 128 0 0 256 128 128\n all stone\nend\n"
                          "door a b 127 0.0009765625 32 129 96 96\nplayer_start 64 64 64\n",
        "thin_sky_box": room % " ceiling sky portal s\n" + "cell s box -64 -64 -64 64 0.5 64 sky\n all sky\nend\n"
                        "player_start 64 64 64\n",
    }
    for name, text in edges.items():
        with open(os.path.join(args.out, name + ".txt"), "w", encoding="utf-8") as f:
            f.write(text)
    print("fuzz_levc seeds: %d in %s" % (len(os.listdir(args.out)), args.out))


if __name__ == "__main__":
    main()
