#!/usr/bin/env python3
"""gen_shapes_dxf.py - write a large, valid, deterministic DXF R2000 drawing of shapes.

Usage:
  python3 gen_shapes_dxf.py OUT SIZE_MB [--part-entities N]
  (SIZE_MB may be fractional; 1 MB = 1,000,000 bytes)

Standard library only; runs with any Python 3. The same arguments always give the same bytes.

What it writes, for the transformation with --shapes (beside gen_big_dxf.py's mesh, which
holds only the kinds the point rule draws):
  - AC1015 (R2000) ASCII DXF, every line ended with CR LF, group codes right-aligned in 3
    characters, real values with 6 decimals, a handle on every table, table entry, block
    and entity, and $HANDSEED above them all.
  - HEADER: $ACADVER, $INSBASE, $EXTMIN, $EXTMAX (exact), $HANDSEED.
  - TABLES: LTYPE CONTINUOUS, LAYER 0, CURVES, TEXTS, PARTS.
  - BLOCKS: two small blocks, BOLT (a circle, an arc and a bulged polyline) and PART (a
    circle, two lines and an INSERT of BOLT), about 3 KB together.
  - ENTITIES: cells of a square grid over 0..1000 x 0..1000, each holding a CIRCLE, an ARC,
    a TEXT, a bulged LWPOLYLINE of four vertices (two bulges, closed) and an INSERT of PART
    (scaled and turned); every seventh cell's circle and arc lie in a tilted object
    coordinate system (extrusion (0.3, -0.5, 0.8)) and every fifth polyline has an
    elevation. The z of the cells follows the saddle of gen_big_dxf.py, so that the
    drawing is 3-D. The number of cells is chosen so that the file is about SIZE_MB.
  - --part-entities N puts N more entities in PART, circles and lines in turn on a ring
    around its centre: each INSERT of PART is drawn as N more entities, so that the
    output outgrows the input many times (N = 20 draws about 8 bytes for each byte read).
    Without it (N = 0) the bytes are those of the drawing without the option.
Prints the number of cells, the entity counts and the byte size.
"""
import math
import sys

EOL = "\r\n"
TILT = (0.3, -0.5, 0.8)


def pair(code, value):
    return "%3d%s%s%s" % (code, EOL, value, EOL)


def f6(v):
    s = "%.6f" % v
    return "0.000000" if s == "-0.000000" else s


def point(code, x, y, z):
    return pair(code, f6(x)) + pair(code + 10, f6(y)) + pair(code + 20, f6(z))


class Handles:
    def __init__(self, first):
        self.next = first

    def take(self):
        h = "%X" % self.next
        self.next += 1
        return h


def entity(kind, handles, layer, subclass):
    return pair(0, kind) + pair(5, handles.take()) + pair(100, "AcDbEntity") + pair(8, layer) + pair(100, subclass)


def circle(handles, layer, cx, cy, cz, r, tilted=False):
    text = entity("CIRCLE", handles, layer, "AcDbCircle") + point(10, cx, cy, cz) + pair(40, f6(r))
    return text + (point(210, *TILT) if tilted else "")


def arc(handles, layer, cx, cy, cz, r, a0, a1, tilted=False):
    text = entity("ARC", handles, layer, "AcDbCircle") + point(10, cx, cy, cz) + pair(40, f6(r))
    if tilted:
        text += point(210, *TILT)
    return text + pair(100, "AcDbArc") + pair(50, f6(a0)) + pair(51, f6(a1))


def lwpolyline(handles, layer, vertices, closed, elevation):
    text = entity("LWPOLYLINE", handles, layer, "AcDbPolyline") + pair(90, "%9d" % len(vertices))
    text += pair(70, "%6d" % (1 if closed else 0))
    if elevation:
        text += pair(38, f6(elevation))
    for x, y, bulge in vertices:
        text += pair(10, f6(x)) + pair(20, f6(y))
        if bulge:
            text += pair(42, f6(bulge))
    return text


def line(handles, layer, a, b):
    return entity("LINE", handles, layer, "AcDbLine") + point(10, *a) + point(11, *b)


def insert(handles, layer, name, x, y, z, sx, sy, rotation):
    return (entity("INSERT", handles, layer, "AcDbBlockReference") + pair(2, name) + point(10, x, y, z) +
            pair(41, f6(sx)) + pair(42, f6(sy)) + pair(43, f6(1)) + pair(50, f6(rotation)))


def text_entity(handles, layer, x, y, z, height, rotation, words):
    return (entity("TEXT", handles, layer, "AcDbText") + point(10, x, y, z) + pair(40, f6(height)) +
            pair(1, words) + pair(50, f6(rotation)) + pair(41, f6(0.8)) + pair(100, "AcDbText"))


def block(handles, name, content):
    begin = (pair(0, "BLOCK") + pair(5, handles.take()) + pair(100, "AcDbEntity") + pair(8, "0") +
             pair(100, "AcDbBlockBegin") + pair(2, name) + pair(70, "%6d" % 0) + point(10, 0, 0, 0) +
             pair(3, name) + pair(1, ""))
    end = pair(0, "ENDBLK") + pair(5, handles.take()) + pair(100, "AcDbEntity") + pair(8, "0") + pair(100, "AcDbBlockEnd")
    return begin + content + end


def ring(handles, count):
    out = ""
    for n in range(count):
        a = 2 * math.pi * n / count
        x, y = 1.5 * math.cos(a), 1.5 * math.sin(a)
        if n % 2 == 0:
            out += circle(handles, "0", x, y, 0, 0.2)
        else:
            out += line(handles, "0", (x, y, 0), (1.2 * x, 1.2 * y, 0.5))
    return out


def blocks(handles, part_entities):
    bolt = (circle(handles, "0", 0, 0, 0, 0.6) + arc(handles, "0", 0, 0, 0, 0.9, 200, 340) +
            lwpolyline(handles, "0", [(-0.5, -0.5, 0.4), (0.5, -0.5, 0), (0.5, 0.5, -0.3), (-0.5, 0.5, 0)], True, 0))
    part = (circle(handles, "0", 0, 0, 0, 2.0) + line(handles, "0", (-2.5, 0, 0), (2.5, 0, 0)) +
            line(handles, "0", (0, -2.5, 0), (0, 2.5, 1)) + insert(handles, "0", "BOLT", 1.2, 1.2, 0, 1, 1, 30) +
            ring(handles, part_entities))
    return pair(0, "SECTION") + pair(2, "BLOCKS") + block(handles, "BOLT", bolt) + block(handles, "PART", part) + \
        pair(0, "ENDSEC")


def saddle(x, y):
    return 20.0 * ((x - 500.0) ** 2 - (y - 500.0) ** 2) / 250000.0


def cell(handles, i, j, step):
    x0, y0 = i * step, j * step
    z = saddle(x0 + step / 2, y0 + step / 2)
    k = i * 7919 + j * 104729
    r = step * (0.12 + 0.02 * (k % 5))
    tilted = k % 7 == 0
    out = circle(handles, "CURVES", x0 + 0.25 * step, y0 + 0.25 * step, z, r, tilted)
    out += arc(handles, "CURVES", x0 + 0.75 * step, y0 + 0.25 * step, z + 0.5, r, (k * 37) % 360, (k * 37 + 120 +
                                                                                                   k % 90) % 360, tilted)
    out += text_entity(handles, "TEXTS", x0 + 0.1 * step, y0 + 0.55 * step, z, 0.08 * step, (k * 13) % 360,
                       "C%d.%d" % (i, j))
    s = 0.15 * step
    cx, cy = x0 + 0.75 * step, y0 + 0.7 * step
    out += lwpolyline(handles, "CURVES", [(cx - s, cy - s, 0.4), (cx + s, cy - s, 0), (cx + s, cy + s, -0.7),
                                          (cx - s, cy + s, 0)], True, z if k % 5 == 0 else 0)
    out += insert(handles, "PARTS", "PART", x0 + 0.5 * step, y0 + 0.5 * step, z, 0.02 * step * (1 + k % 3),
                  0.02 * step, (k * 29) % 360)
    return out


def header(cells, step, handseed):
    low = saddle(500, 0) - 1
    high = saddle(0, 500) + 1
    return (pair(999, "gen_shapes_dxf.py: %d x %d cells of shapes" % (cells, cells)) +
            pair(0, "SECTION") + pair(2, "HEADER") +
            pair(9, "$ACADVER") + pair(1, "AC1015") +
            pair(9, "$INSBASE") + point(10, 0, 0, 0) +
            pair(9, "$EXTMIN") + point(10, 0, 0, low) +
            pair(9, "$EXTMAX") + point(10, cells * step, cells * step, high) +
            pair(9, "$HANDSEED") + pair(5, "%X" % handseed) +
            pair(0, "ENDSEC"))


def tables(handles):
    out = pair(0, "SECTION") + pair(2, "TABLES")
    out += pair(0, "TABLE") + pair(2, "LTYPE") + pair(5, handles.take()) + pair(70, "%6d" % 1)
    out += pair(0, "LTYPE") + pair(5, handles.take()) + pair(2, "CONTINUOUS") + pair(70, "%6d" % 0) + \
        pair(3, "Solid line") + pair(72, "%6d" % 65) + pair(73, "%6d" % 0) + pair(40, f6(0))
    out += pair(0, "ENDTAB")
    out += pair(0, "TABLE") + pair(2, "LAYER") + pair(5, handles.take()) + pair(70, "%6d" % 4)
    for name, colour in (("0", 7), ("CURVES", 1), ("TEXTS", 3), ("PARTS", 5)):
        out += pair(0, "LAYER") + pair(5, handles.take()) + pair(2, name) + pair(70, "%6d" % 0) + \
            pair(62, "%6d" % colour) + pair(6, "CONTINUOUS")
    return out + pair(0, "ENDTAB") + pair(0, "ENDSEC")


def main(argv):
    part_entities = 0
    if len(argv) == 5 and argv[3] == "--part-entities":
        part_entities = int(argv[4])
        argv = argv[:3]
    if len(argv) != 3 or part_entities < 0:
        sys.exit(__doc__)
    path, size = argv[1], float(argv[2]) * 1e6
    probe = cell(Handles(0x100000), 1, 1, 10.0)
    n = max(1, int(math.sqrt(size / len(probe.encode("ascii")))))
    step = 1000.0 / n
    handles = Handles(0x100)
    table_section = tables(handles)
    definitions = blocks(handles, part_entities)
    handseed = handles.next + 5 * n * n  # five entities a cell
    written = 0
    with open(path, "w", newline="") as f:
        for part in (header(n, step, handseed), table_section, definitions, pair(0, "SECTION") + pair(2, "ENTITIES")):
            written += f.write(part)
        for i in range(n):
            written += f.write("".join(cell(handles, i, j, step) for j in range(n)))
        written += f.write(pair(0, "ENDSEC") + pair(0, "EOF"))
    assert handles.next == handseed
    cells = n * n
    print("%d x %d cells: CIRCLE %d, ARC %d, TEXT %d, LWPOLYLINE %d, INSERT %d; %d bytes"
          % (n, n, cells, cells, cells, cells, cells, written))


if __name__ == "__main__":
    main(sys.argv)
