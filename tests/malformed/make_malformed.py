#!/usr/bin/env python3
"""Writes crafted, mostly malformed level, texture and font files and a manifest saying,
for each, the exit code the loader driver must give and the texts its report must hold.

usage: make_malformed.py --out DIR [--kind level|texture|font]...

The manifest (DIR/manifest.json) is a list of cases:
  {"kind": "level", "file": "name", "exit": 1, "expect": ["read_faces", "Couldn't read"],
   "alternatives": [[...], ...]}
"expect" texts must all appear in the driver's standard error or error.txt; when
"alternatives" is given, the report must instead hold all texts of one of its lists."""

import argparse
import json
import os
import struct

import quarnel_files as qf

SHORT_READ = "Couldn't read from external file"
OUT_OF_MEMORY = "Error: Out of memory"


class Cases:
    def __init__(self, out):
        self.out = out
        self.cases = []

    def add(self, kind, name, data, exit_code, expect, alternatives=None):
        file_name = "%s_%s" % (kind, name)
        with open(os.path.join(self.out, file_name), "wb") as f:
            f.write(data)
        case = {"kind": kind, "file": file_name, "exit": exit_code, "expect": list(expect)}
        if alternatives:
            case["alternatives"] = alternatives
        self.cases.append(case)


def truncations(cases, kind, data, parts, reader_of, skip_inside=()):
    """Cuts the file at the start of every part and in the middle of every part longer than
    one byte. Parts named in skip_inside (records read in one block) are cut only at the
    block's first record, inside its middle record and one byte short of its end."""
    cuts = set()
    for name, start, end in parts:
        if any(name.startswith(s) for s in skip_inside):
            continue
        cuts.add((start, name))
        if end - start > 1:
            cuts.add((start + (end - start) // 2, name))
    for prefix in skip_inside:
        named = [p for p in parts if p[0].startswith(prefix)]
        if named:
            cuts.add((named[0][1], named[0][0]))
            cuts.add((named[len(named) // 2][1] + 1, named[len(named) // 2][0]))
            cuts.add((named[-1][2] - 1, named[-1][0]))
    for at, name in sorted(cuts):
        label = "cut%06d_%s" % (at, name.replace(" ", "_"))
        cases.add(kind, label, data[:at], 1, [reader_of(name), SHORT_READ])


# ---------------------------------------------------------------- levels

def level_reader(part_name):
    if part_name in ("signature", "version"):
        return "Error in function lev_load:"
    section = part_name.split(" ")[0]
    return "Error in function %s:" % qf.LEVEL_READERS[section]


def without_records(level, section):
    changed = dict(level)
    changed[section] = b"" if section == "light_maps" else []
    return changed


def level_cases(cases):
    base = qf.box_level()
    data, parts = qf.pack_level(base)
    cases.add("level", "good_box", data, 0, [])
    cases.add("level", "good_two_cells", qf.pack_level(qf.two_cell_level())[0], 0, [])

    # Header.
    cases.add("level", "empty_file", b"", 1, ["Error in function lev_load:", SHORT_READ])
    cases.add("level", "signature_reversed", b"LVEL" + data[4:], 1,
              ["Fatal error in function: Invalid level file signature"])
    cases.add("level", "signature_other", b"FONT" + data[4:], 1, ["Invalid level file signature"])
    for version in (0, 2, 255):
        cases.add("level", "version_%d" % version, data[:4] + bytes([version]) + data[5:], 1,
                  ["Fatal error in function: Invalid level file version"])

    # Cut at every section and inside every record (the light-map block is one read).
    truncations(cases, "level", data, parts, level_reader, skip_inside=("light_maps record",))

    # Counts. Zero drops the section's records, so that the rest of the file still lines up.
    zero_expect = {
        "vertices": ["corner 0: vertex", "outside 0 vertices"],
        "faces": ["cell 0: face run 0..5 outside 0 faces"],
        "cells": ["level has no cells"],
        "vert_infos": ["face 0: corner run 0..3 outside 0 corner records"],
        "light_maps": ["face 0: light map 0..", "outside 0 light-map bytes"],
    }
    what = {"vertices": "vertex", "faces": "face", "cells": "cell", "vert_infos": "corner record",
            "light_maps": "light-map word", "entities": "entity"}
    for section in qf.LEVEL_SECTIONS:
        reader = "Error in function %s:" % qf.LEVEL_READERS[section]
        if section in zero_expect:
            cases.add("level", "count0_" + section, qf.pack_level(without_records(base, section))[0], 1,
                      ["Error in function lev_load:"] + zero_expect[section])
        cases.add("level", "countm1_" + section, qf.pack_level(base, {section: -1})[0], 1,
                  [reader, "%s count -1 is negative" % what[section]])
        cases.add("level", "countmin_" + section, qf.pack_level(base, {section: -0x80000000})[0], 1,
                  [reader, "%s count -2147483648 is negative" % what[section]])
        for big in (0x7FFFFFFF, 0x40000000):
            blob = qf.pack_level(base, {section: big})[0]
            if section == "light_maps":
                expect = [reader, "light-map word count %d is too large" % big]
            elif section == "entities":
                expect = [OUT_OF_MEMORY]  # 28-byte records, 32 in memory: 32 or 64 GiB
            else:
                expect = [reader, "%s count %d is above 32767" % (what[section], big)]
            cases.add("level", "count%x_%s" % (big, section), blob, 1, expect)
    cases.add("level", "count0_entities", qf.pack_level(without_records(base, "entities"))[0], 0, [])
    cases.add("level", "count32768_vertices", qf.pack_level(base, {"vertices": 32768})[0], 1,
              ["vertex count 32768 is above 32767"])
    # The largest light-map block the loader takes (2 GiB less 4 bytes): refused by the
    # allocator or, where it can be had, read short.
    cases.add("level", "count1fffffff_light_maps", qf.pack_level(base, {"light_maps": 0x1FFFFFFF})[0], 1, [],
              alternatives=[[OUT_OF_MEMORY], ["Error in function read_light_maps:", SHORT_READ]])

    def variant(name, edit, expect, exit_code=1, start=None):
        level = start() if start else qf.box_level()
        edit(level)
        cases.add("level", name, qf.pack_level(level)[0], exit_code, expect)

    def set_face(i, **fields):
        return lambda lv: lv["faces"][i].update(fields)

    # Every index one past its range, and negative.
    def corner_vertex(v):
        def edit(lv):
            lv["vert_infos"][5] = (v,) + tuple(lv["vert_infos"][5][1:])
        return edit
    variant("corner_vertex_past", corner_vertex(8), ["corner 5: vertex 8 outside 8 vertices"])
    variant("corner_vertex_negative", corner_vertex(-1), ["corner 5: vertex -1 outside 8 vertices"])
    variant("corner_vertex_min", corner_vertex(-32768), ["corner 5: vertex -32768 outside"])
    variant("first_corner_past", set_face(5, first_corner=21), ["face 5: corner run 21..24 outside 24 corner records"])
    variant("first_corner_negative", set_face(0, first_corner=-1), ["face 0: corner run -1..2 outside"])
    variant("first_corner_max", set_face(3, first_corner=32767), ["face 3: corner run 32767..32770 outside"])
    variant("portal_cell_past", set_face(2, portal_cell=1), ["face 2: portal cell 1 outside 1 cells"])
    variant("portal_cell_negative", set_face(2, portal_cell=-2), ["face 2: portal cell -2 outside 1 cells"])
    variant("portal_cell_two_past", set_face(1, portal_cell=2), ["face 1: portal cell 2 outside 2 cells"],
            start=qf.two_cell_level)

    def set_cell(**fields):
        return lambda lv: lv["cells"][0].update(fields)
    variant("cell_first_face_past", set_cell(first_face=1), ["cell 0: face run 1..6 outside 6 faces"])
    variant("cell_first_face_negative", set_cell(first_face=-1), ["cell 0: first face -1 is negative"])
    variant("cell_face_count_past", set_cell(face_count=7), ["cell 0: face run 0..6 outside 6 faces"])
    variant("cell_face_count_negative", set_cell(face_count=-1), ["cell 0: face count -1 is negative"])
    variant("cell_second_runs_off", lambda lv: lv["cells"][1].update(face_count=7),
            ["cell 1: face run 6..12 outside 12 faces"], start=qf.two_cell_level)

    # Corner counts outside 3..31.
    for count in (0, 2, 32, 255):
        variant("corner_count_%d" % count, set_face(4, corner_count=count),
                ["face 4: corner count %d is outside 3..31" % count])

    # Light maps: offsets past the end and negative, a map that runs off the block, sizes.
    total = len(base["light_maps"])
    last = base["faces"][5]
    last_bytes = (last["a"] + 1) * (last["b"] + 1) * 4
    variant("light_map_offset_past", set_face(5, light_map_offset=total - last_bytes + 4),
            ["face 5: light map", "outside %d light-map bytes" % total])
    variant("light_map_offset_end", set_face(0, light_map_offset=total),
            ["face 0: light map %d.." % total, "outside %d light-map bytes" % total])
    variant("light_map_offset_negative", set_face(0, light_map_offset=-4), ["face 0: light-map offset -4 is negative"])
    variant("light_map_offset_max", set_face(0, light_map_offset=0x7FFFFFFF),
            ["face 0: light map 2147483647..", "outside"])
    variant("light_map_runs_off", set_face(5, a=last["a"] + 1), ["face 5: light map", "outside %d" % total])
    variant("light_map_a_zero", set_face(2, a=0), ["face 2: light-map size 0x8 has a side below 1"])
    variant("light_map_b_negative", set_face(2, b=-1), ["face 2: light-map size 8x-1 has a side below 1"])
    variant("light_map_a_min", set_face(2, a=-32768), ["face 2: light-map size -32768x8 has a side below 1"])
    variant("light_map_a_max", set_face(2, a=32767), ["face 2: light-map size 32767x8 has a side above 255"])
    variant("light_map_b_256", set_face(2, b=256), ["face 2: light-map size 8x256 has a side above 255"])

    def translucent_portal_sizeless(lv):
        lv["faces"][6].update(a=0)
    variant("translucent_portal_a_zero", translucent_portal_sizeless,
            ["face 6: light-map size 0x8 has a side below 1"], start=qf.two_cell_level)
    # A solid sky face is drawn without a light map: its offset is not checked.
    variant("sky_face_offset_ignored", set_face(3, flags=qf.FACE_SKY, texture=b"sky", light_map_offset=-4),
            [], exit_code=0)

    # Names: no NUL in the 9 bytes; a name the texture file does not hold.
    variant("texture_name_no_nul", set_face(1, texture=b"stonestone"),
            ["face 1: texture name holds no NUL in its 9 bytes"])
    # A missing name is found at start-up, before the first frame.
    variant("texture_name_missing", set_face(0, texture=b"nosuch"),
            ["Error in function level_textures:", "Texture 'nosuch' not found (face 0)"])
    variant("texture_name_percent", set_face(0, texture=b"%s%n%x"),
            ["Texture '%s%n%x' not found"])
    variant("texture_name_other_case", set_face(0, texture=b"StOnE"), [], exit_code=0)

    # Reals the renderer computes with are refused when they are not finite or lie far past
    # any level's range, naming the file; the rest the frame must cope with, drawing what it
    # can without a sanitizer report.
    nan, inf = float("nan"), float("inf")

    def all_corners(u, v):
        def edit(lv):
            lv["vert_infos"] = [(vi[0], u, v) for vi in lv["vert_infos"]]
        return edit

    def all_faces(**fields):
        return lambda lv: [f.update(fields) for f in lv["faces"]]
    refused = [
        ("vertex_nan", lambda lv: lv["vertices"].__setitem__(3, (nan, 0.0, 0.0)), "vertex 3: x nan is not a finite number"),
        ("vertex_infinite", lambda lv: lv["vertices"].__setitem__(3, (inf, -inf, 0.0)),
         "vertex 3: x inf is not a finite number"),
        ("vertex_huge", lambda lv: lv["vertices"].__setitem__(3, (1e300, -1e300, 1e300)),
         "vertex 3: x 1e+300 is beyond 1.04858e+06"),
        ("corner_uv_nan", all_corners(nan, nan), "corner 0: u nan is not a finite number"),
        ("normal_nan", set_face(0, normal=(nan, nan, nan), distance=nan), "face 0: normal x nan is not a finite number"),
        ("distance_infinite", set_face(2, distance=-inf), "face 2: distance -inf is not a finite number"),
        ("start_nan", lambda lv: lv.__setitem__("entities", [((nan, nan, nan), qf.PLAYER_START)]),
         "player start 0: x nan is not a finite number"),
        ("start_infinite", lambda lv: lv.__setitem__("entities", [((inf, 0.0, -inf), qf.PLAYER_START)]),
         "player start 0: x inf is not a finite number"),
        ("start_huge", lambda lv: lv.__setitem__("entities", [((1e300, 0.0, 1e300), qf.PLAYER_START)]),
         "player start 0: x 1e+300 is beyond"),
    ]
    for name, edit, message in refused:
        variant(name, edit, ["Error in function lev_load:", "level_%s: %s" % (name, message)])
    # A level file ends with its entities section.
    cases.add("level", "trailing_byte", data + b"\0", 1,
              ["Error in function lev_load:", "level_trailing_byte: 1 stray bytes after the entities section"])
    reals = [
        ("corner_uv_huge", all_corners(1e300, -1e300)),
        ("corner_uv_past_int", all_corners(1e10, -3e9)),
        ("normals_zero", all_faces(normal=(0.0, 0.0, 0.0), distance=0.0)),
        ("other_entity_nan", lambda lv: lv.__setitem__("entities", [((nan, nan, nan), 7)])),
        ("texture_origins_extreme", all_faces(c=32767, d=-32768)),
        ("all_faces_animated", all_faces(flags=qf.FACE_WOBBLE | qf.FACE_SCROLL)),
        ("all_faces_sky", all_faces(flags=qf.FACE_SKY, texture=b"sky")),
    ]
    for name, edit in reals:
        variant(name, edit, [], exit_code=0)


# ---------------------------------------------------------------- textures

def texture_reader(part_name):
    if part_name.startswith("texture record"):
        return "Error in function texture_ptr:"
    return "Error in function init_textures:"


def texture_cases(cases):
    names = [b"stone", b"Brick", b"a" * 27]
    data, parts = qf.pack_textures(names)
    cases.add("texture", "good_three", data, 0, [])
    cases.add("texture", "empty_file", b"", 1, ["Error in function init_textures:", SHORT_READ])
    truncations(cases, "texture", data, parts, texture_reader, skip_inside=())
    for cut in (1, 2):
        cases.add("texture", "last_record_short_by_%d" % cut, data[:len(data) - cut], 1,
                  ["Error in function texture_ptr:", SHORT_READ])

    head = data[4:]
    cases.add("texture", "count0", struct.pack("<I", 0), 0, [])
    for count in (0xFFFFFFFF, 0x7FFFFFFF, 0x40000000, 112256):
        cases.add("texture", "count%x" % count, struct.pack("<I", count) + head, 1,
                  ["Error in function init_textures:", "texture count %d is too large" % count])
    # The largest count whose offsets fit: the directory is read and runs off the file.
    cases.add("texture", "count1b67f", struct.pack("<I", 112255) + head, 1,
              ["Error in function init_textures:", SHORT_READ])
    cases.add("texture", "count_one_more", struct.pack("<I", 4) + head[:3 * 32], 1,
              ["Error in function init_textures:", SHORT_READ])

    # Names without a NUL in their 28 bytes.
    for j in range(3):
        bad = list(names)
        bad[j] = b"N" * 28
        cases.add("texture", "name_no_nul_%d" % j, qf.pack_textures(bad)[0], 1,
                  ["Error in function init_textures:", "directory entry %d: name holds no NUL in its 28 bytes" % j])
    cases.add("texture", "name_27_characters", qf.pack_textures([b"z" * 27])[0], 0, [])
    cases.add("texture", "name_empty", qf.pack_textures([b""])[0], 0, [])
    # Bytes 28..31 of an entry are replaced by the loader; what the file holds there is not read.
    entry = bytearray(qf.pack_textures([b"stone"])[0])
    entry[4 + 28:4 + 32] = b"\xff\xff\xff\xff"
    cases.add("texture", "offset_field_ignored", bytes(entry), 0, [])

    # Records past the end: the directory names more textures than the file holds.
    record = qf.texture_record(1)
    cases.add("texture", "record_missing", qf.pack_textures([b"a", b"b", b"c"], [record, record])[0], 1,
              ["Error in function texture_ptr:", SHORT_READ])
    cases.add("texture", "no_records", qf.pack_textures([b"a"], [])[0], 1,
              ["Error in function texture_ptr:", SHORT_READ])
    cases.add("texture", "duplicate_names", qf.pack_textures([b"stone", b"STONE"], [record, record])[0], 0, [])
    # 33 textures: the 33rd lookup evicts the least recently used of the 32 slots.
    many = [b"t%02d" % k for k in range(33)]
    cases.add("texture", "evict_33", qf.pack_textures(many, [record] * 33)[0], 0, [])


# ---------------------------------------------------------------- fonts

def font_reader(part_name):
    return "Error in function font_load:"


def font_cases(cases):
    base = qf.small_font()
    data, parts = qf.pack_font(base)
    cases.add("font", "good_small", data, 0, [])
    cases.add("font", "empty_file", b"", 1, ["Error in function font_load:", SHORT_READ])
    cases.add("font", "signature_reversed", qf.pack_font(base, signature=b"TNOF")[0], 1,
              ["File error: Couldn't load font1.fnt"])
    cases.add("font", "signature_level", qf.pack_font(base, signature=b"LEVL")[0], 1,
              ["File error: Couldn't load font1.fnt"])
    for version in (0, 2):
        cases.add("font", "version_%d" % version, qf.pack_font(base, version=version)[0], 1,
                  ["File error: Couldn't load font1.fnt"])

    # Cut at every field and inside the larger ones; of the 256 glyph entries, the first,
    # those of the drawn codes' edges and the last.
    keep = {"glyph 0", "glyph 31", "glyph 32", "glyph 126", "glyph 255"}
    chosen = [p for p in parts if not p[0].startswith("glyph ") or p[0] in keep]
    truncations(cases, "font", data, chosen, font_reader)
    cases.add("font", "strip_short_by_one", data[:-1], 1, ["Error in function font_load:", SHORT_READ])

    def variant(name, edit, expect, exit_code=1):
        font = qf.small_font()
        edit(font)
        cases.add("font", name, qf.pack_font(font)[0], exit_code, expect)

    # Strip sizes: not positive, too large for the int arithmetic of the drawing code.
    for field in ("width", "height"):
        for value in (0, -1, -0x80000000):
            def edit(font, field=field, value=value):
                font[field] = value
            w = value if field == "width" else base["width"]
            h = value if field == "height" else base["height"]
            variant("%s_%d" % (field, value), edit, ["strip size %dx%d is not positive" % (w, h)])
        for value in (0x7FFFFFFF, 0x40000000):
            def edit(font, field=field, value=value):
                font[field] = value
            w = value if field == "width" else base["width"]
            h = value if field == "height" else base["height"]
            variant("%s_%x" % (field, value), edit, ["strip size %dx%d is too large" % (w, h)])

    # A strip as large as the checks allow: refused by the allocator or read short.
    def huge(font):
        font["width"] = 0x7FFFFFFF
        font["height"] = 1
    font = qf.small_font()
    huge(font)
    cases.add("font", "strip_2gib", qf.pack_font(font)[0], 1, [],
              alternatives=[[OUT_OF_MEMORY], ["Error in function font_load:", SHORT_READ]])

    # Glyphs outside the strip: wider than it, starting past it or before it, bad widths.
    width = base["width"]

    def glyph(code, x, w):
        def edit(font):
            font["glyphs"][code] = (x, w)
        return edit
    variant("glyph_wider_than_strip", glyph(65, 0, width + 1),
            ["glyph 65 (x 0, width %d) lies outside the %d pixel strip" % (width + 1, width)])
    variant("glyph_one_past_end", glyph(66, width - 4, 5),
            ["glyph 66 (x %d, width 5) lies outside the %d pixel strip" % (width - 4, width)])
    variant("glyph_starts_at_end", glyph(67, width, 1), ["glyph 67 (x %d, width 1) lies outside" % width])
    variant("glyph_negative_x", glyph(68, -1, 5), ["glyph 68 (x -1, width 5) lies outside"])
    variant("glyph_x_min", glyph(69, -32768, 5), ["glyph 69 (x -32768, width 5) lies outside"])
    variant("glyph_width_minus_2", glyph(70, 0, -2), ["glyph 70 (x 0, width -2) lies outside"])
    variant("glyph_width_max", glyph(71, 0, 32767), ["glyph 71 (x 0, width 32767) lies outside"])
    variant("glyph_undrawn_code_outside", glyph(200, width, 10), ["glyph 200 (x %d, width 10) lies outside" % width])
    variant("glyph_ends_at_strip_end", glyph(72, width - 5, 5), [], exit_code=0)
    variant("glyph_width_zero", glyph(73, width, 0), [], exit_code=0)
    variant("glyph_absent_anywhere", glyph(74, -32768, -1), [], exit_code=0)
    variant("transparent_255", lambda font: font.update(transparent=255), [], exit_code=0)
    tall = qf.small_font(height=40, glyph_width=60, first=32, last=40)
    cases.add("font", "glyphs_beyond_limits", qf.pack_font(tall)[0], 0, [])


MAKERS = {"level": level_cases, "texture": texture_cases, "font": font_cases}


def generate(out, kinds):
    os.makedirs(out, exist_ok=True)
    cases = Cases(out)
    for kind in kinds:
        MAKERS[kind](cases)
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(cases.cases, f, indent=1)
    return cases.cases


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--kind", action="append", choices=sorted(MAKERS))
    args = parser.parse_args()
    cases = generate(args.out, args.kind or sorted(MAKERS))
    for kind in sorted({c["kind"] for c in cases}):
        print("%s: %d files" % (kind, sum(1 for c in cases if c["kind"] == kind)))


if __name__ == "__main__":
    main()
