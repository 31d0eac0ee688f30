"""Writers (and a reader for levels) of Quarnel's three binary file formats: the level
file, the texture file and the font file. Little-endian, packed, no padding. Used by the
malformed-file generator and by the fuzz seed-corpus generator; standard library only.

Each writer also reports the byte ranges of its parts (header, counts, every record), so
that a generator can cut a file at every section and inside every record."""

import struct

# ---------------------------------------------------------------- level file

LEVEL_SIGNATURE = b"LEVL"
LEVEL_VERSION = 1
FACE_TRANSLUCENT, FACE_SKY, FACE_WOBBLE, FACE_DIMMABLE, FACE_SCROLL, FACE_MIRROR = 1, 2, 4, 8, 0x10, 0x20
PLAYER_START, DYNAMIC_LIGHT = 0, 1

# Section names in file order, as the loader's readers name themselves.
LEVEL_SECTIONS = ["vertices", "faces", "cells", "vert_infos", "light_maps", "entities"]
LEVEL_READERS = {
    "vertices": "read_vertices",
    "faces": "read_faces",
    "cells": "read_cells",
    "vert_infos": "read_vert_infos",
    "light_maps": "read_light_maps",
    "entities": "read_entities",
}
LEVEL_RECORD_BYTES = {"vertices": 24, "faces": 62, "cells": 56, "vert_infos": 18, "light_maps": 4, "entities": 28}


def face(normal, distance, first_corner, corner_count, texture=b"stone", portal_cell=-1, a=1, b=1, c=0, d=0,
         light_map_offset=0, flags=0):
    """One face record as a dict; texture is up to 9 raw bytes (padded with NULs)."""
    return {
        "normal": tuple(normal), "distance": float(distance), "first_corner": first_corner,
        "portal_cell": portal_cell, "texture": bytes(texture), "corner_count": corner_count,
        "a": a, "b": b, "c": c, "d": d, "light_map_offset": light_map_offset, "flags": flags,
    }


def pack_face(f):
    name = f["texture"][:9].ljust(9, b"\0")
    return (struct.pack("<4d", *f["normal"], f["distance"]) + struct.pack("<hh", f["first_corner"], f["portal_cell"])
            + name + struct.pack("<B", f["corner_count"] & 0xFF)
            + struct.pack("<hhhh", f["a"], f["b"], f["c"], f["d"])
            + struct.pack("<ii", f["light_map_offset"], f["flags"]))


def pack_cell(c):
    return struct.pack("<hhi6d", c["first_face"], c["face_count"], c["flags"], *c.get("reserved", (0.0,) * 6))


def pack_level(level, counts=None):
    """The level's bytes and a list of parts (name, start, end). counts may override a
    section's stored count (the records written stay those of the level)."""
    counts = counts or {}
    out = bytearray()
    parts = []

    def add(name, data):
        parts.append((name, len(out), len(out) + len(data)))
        out.extend(data)

    add("signature", LEVEL_SIGNATURE)
    add("version", bytes([LEVEL_VERSION]))
    records = {
        "vertices": [struct.pack("<3d", *v) for v in level["vertices"]],
        "faces": [pack_face(f) for f in level["faces"]],
        "cells": [pack_cell(c) for c in level["cells"]],
        "vert_infos": [struct.pack("<hdd", vi[0], vi[1], vi[2]) for vi in level["vert_infos"]],
        "light_maps": [bytes(level["light_maps"][i:i + 4]) for i in range(0, len(level["light_maps"]), 4)],
        "entities": [struct.pack("<3di", *e[0], e[1]) for e in level["entities"]],
    }
    for section in LEVEL_SECTIONS:
        n = counts.get(section, len(records[section]))
        add(section + " count", struct.pack("<i", n))
        for i, r in enumerate(records[section]):
            add("%s record %d" % (section, i), r)
    return bytes(out), parts


def read_level(data):
    """Parses a well-formed level file into the dict form used by pack_level."""
    pos = 5
    if data[:4] != LEVEL_SIGNATURE or data[4] != LEVEL_VERSION:
        raise ValueError("not a level file")

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    level = {}
    (n,) = take("<i")
    level["vertices"] = [take("<3d") for _ in range(n)]
    (n,) = take("<i")
    faces = []
    for _ in range(n):
        nx, ny, nz, dist, first, portal = take("<4dhh")
        name = data[pos:pos + 9]
        pos += 9
        (count,) = take("<B")
        a, b, c, d, offset, flags = take("<hhhhii")
        faces.append(face((nx, ny, nz), dist, first, count, name, portal, a, b, c, d, offset, flags))
    level["faces"] = faces
    (n,) = take("<i")
    cells = []
    for _ in range(n):
        values = take("<hhi6d")
        cells.append({"first_face": values[0], "face_count": values[1], "flags": values[2],
                      "reserved": values[3:]})
    level["cells"] = cells
    (n,) = take("<i")
    level["vert_infos"] = [take("<hdd") for _ in range(n)]
    (n,) = take("<i")
    level["light_maps"] = bytes(data[pos:pos + 4 * n])
    pos += 4 * n
    (n,) = take("<i")
    entities = []
    for _ in range(n):
        x, y, z, kind = take("<3di")
        entities.append(((x, y, z), kind))
    level["entities"] = entities
    return level


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def box_level(lo=(-64.0, 0.0, -64.0), hi=(64.0, 128.0, 64.0), texture=b"stone", light=200):
    """A one-cell level: an axis-aligned box seen from inside, six lit solid faces of four
    corners each, one light-map cell per 16 units, a player start in the middle and a
    dynamic light. Every load check accepts it and it draws on both rasterisers."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    vertices = [(x, y, z) for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]

    def vid(x, y, z):
        return vertices.index((x, y, z))

    # (inward normal, the four corners in some order, the two axes the surface spans)
    sides = [
        ((1.0, 0.0, 0.0), [(x0, y0, z0), (x0, y1, z0), (x0, y1, z1), (x0, y0, z1)], (2, 1)),
        ((-1.0, 0.0, 0.0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (2, 1)),
        ((0.0, 1.0, 0.0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, 2)),
        ((0.0, -1.0, 0.0), [(x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)], (0, 2)),
        ((0.0, 0.0, 1.0), [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)], (0, 1)),
        ((0.0, 0.0, -1.0), [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 1)),
    ]
    faces, vert_infos, light_maps = [], [], bytearray()
    for normal, corners, (ua, va) in sides:
        # Clockwise as seen from inside the cell: in this left-handed world the edge cross
        # product then points along the inward normal.
        if _dot(_cross(_sub(corners[1], corners[0]), _sub(corners[2], corners[1])), normal) < 0:
            corners.reverse()
        lows = [min(c[k] for c in corners) for k in range(3)]
        us = [c[ua] - lows[ua] for c in corners]
        vs = [c[va] - lows[va] for c in corners]
        a = max(1, int(max(us) // 16))
        b = max(1, int(max(vs) // 16))
        first = len(vert_infos)
        for corner, u, v in zip(corners, us, vs):
            vert_infos.append((vid(*corner), float(u), float(v)))
        distance = _dot(normal, corners[0])
        faces.append(face(normal, distance, first, 4, texture, -1, a, b, 0, 0, len(light_maps)))
        for j in range(b + 1):
            for i in range(a + 1):
                light_maps.extend(bytes([0, light, (light + 16 * i) & 0xFF, (light + 16 * j) & 0xFF]))
    cells = [{"first_face": 0, "face_count": 6, "flags": 0, "reserved": (0.0,) * 6}]
    centre = ((x0 + x1) / 2, y0 + (y1 - y0) * 0.4, (z0 + z1) / 2)
    entities = [(centre, PLAYER_START), ((centre[0], y1 - 8, centre[2]), DYNAMIC_LIGHT)]
    return {"vertices": vertices, "faces": faces, "cells": cells, "vert_infos": vert_infos,
            "light_maps": bytes(light_maps), "entities": entities}


def two_cell_level():
    """Two boxes side by side joined by a portal in their shared wall (the second cell's
    wall toward the first is a translucent portal), so the traversal passes a portal."""
    left = box_level((-64.0, 0.0, -64.0), (64.0, 128.0, 64.0))
    right = box_level((64.0, 0.0, -64.0), (192.0, 128.0, 64.0), texture=b"brick")
    base_v = len(left["vertices"])
    base_vi = len(left["vert_infos"])
    base_f = len(left["faces"])
    base_lm = len(left["light_maps"])
    level = {
        "vertices": left["vertices"] + right["vertices"],
        "vert_infos": left["vert_infos"] + [(v + base_v, u, w) for v, u, w in right["vert_infos"]],
        "light_maps": left["light_maps"] + right["light_maps"],
        "entities": left["entities"],
    }
    faces = [dict(f) for f in left["faces"]]
    for f in right["faces"]:
        g = dict(f)
        g["first_corner"] += base_vi
        g["light_map_offset"] += base_lm
        faces.append(g)
    # Left cell's +x wall (normal -x, index 1) opens into cell 1; right cell's -x wall
    # (normal +x, index 0) opens back into cell 0 and is painted as glass.
    faces[1]["portal_cell"] = 1
    faces[base_f + 0]["portal_cell"] = 0
    faces[base_f + 0]["flags"] = FACE_TRANSLUCENT
    faces[base_f + 0]["texture"] = b"glass"
    level["faces"] = faces
    level["cells"] = [{"first_face": 0, "face_count": 6, "flags": 0, "reserved": (0.0,) * 6},
                      {"first_face": 6, "face_count": 6, "flags": 1, "reserved": (0.0,) * 6}]
    return level


# ---------------------------------------------------------------- texture file

TEXTURE_RECORD_BYTES = 38229
SHADE_TABLE_BYTES = 16384
PYRAMID_BYTES = TEXTURE_RECORD_BYTES - SHADE_TABLE_BYTES


def texture_record(seed):
    """A texture record: a shade table (row r of each index darkened toward row 0) and a
    mip pyramid of a small checker pattern."""
    shade = bytearray()
    for r in range(32):
        for i in range(256):
            red = ((i + seed) & 31) * r // 31
            green = ((i * 3 + seed) & 63) * r // 31
            blue = ((i * 7) & 31) * r // 31
            shade.extend(struct.pack("<H", (red << 11) | (green << 5) | blue))
    pyramid = bytearray()
    size = 128
    while size >= 1:
        for y in range(size):
            pyramid.extend(bytes(((x // 8 + y // 8 + seed) & 1) * 200 + (x & 7) for x in range(size)))
        size //= 2
    assert len(shade) + len(pyramid) == TEXTURE_RECORD_BYTES
    return bytes(shade + pyramid)


def directory_entry(name):
    """A 32-byte directory entry: the name in bytes 0..27 (raw, padded with NULs), 28..31 zero."""
    return bytes(name[:28]).ljust(28, b"\0") + b"\0\0\0\0"


def pack_textures(names, records=None, count=None):
    """Texture file bytes and parts; records default to one synthetic record per name."""
    if records is None:
        records = [texture_record(k) for k in range(len(names))]
    out = bytearray()
    parts = []

    def add(name, data):
        parts.append((name, len(out), len(out) + len(data)))
        out.extend(data)

    add("texture count", struct.pack("<I", len(names) if count is None else count & 0xFFFFFFFF))
    for j, n in enumerate(names):
        add("directory entry %d" % j, directory_entry(n))
    for j, r in enumerate(records):
        add("texture record %d" % j, r)
    return bytes(out), parts


# ---------------------------------------------------------------- font file

FONT_SIGNATURE = b"FONT"
FONT_VERSION = 1


def small_font(height=8, glyph_width=5, first=32, last=126, transparent=0):
    """A font with a glyph for each code first..last (each glyph_width wide, side by side),
    the rest -1; a palette of greys with one transparent index; a strip of stripes."""
    glyphs = [(0, -1)] * 256
    for k, code in enumerate(range(first, last + 1)):
        glyphs[code] = (k * glyph_width, glyph_width)
    width = (last - first + 1) * glyph_width
    strip = bytes(((x + y) % 3) * 120 for y in range(height) for x in range(width))
    palette = bytes(v for i in range(256) for v in (i, i, 255 - i))
    return {"width": width, "height": height, "transparent": transparent, "glyphs": glyphs, "palette": palette,
            "strip": strip}


def pack_font(font, version=FONT_VERSION, signature=FONT_SIGNATURE):
    """Font file bytes and parts."""
    out = bytearray()
    parts = []

    def add(name, data):
        parts.append((name, len(out), len(out) + len(data)))
        out.extend(data)

    add("signature", signature)
    add("version", bytes([version]))
    add("width", struct.pack("<i", font["width"]))
    add("height", struct.pack("<i", font["height"]))
    add("transparent", bytes([font["transparent"]]))
    for code, (x, w) in enumerate(font["glyphs"]):
        add("glyph %d" % code, struct.pack("<hh", x, w))
    add("palette", font["palette"])
    add("strip", font["strip"])
    return bytes(out), parts
