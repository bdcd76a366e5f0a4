"""Reads an output of Clinaxis back with ezdxf and checks what ezdxf finds.

    check_ezdxf.py construction CLINAXIS_DXF
    check_ezdxf.py transformed INPUT_DXF OUTPUT_DXF
    check_ezdxf.py shapes INPUT_DXF OUTPUT_DXF

The construction drawing must hold the eleven LINEs on their layers with their
colours; a transformed drawing must hold the entities of its input, type by
type and in the same order. A drawing transformed with --shapes must pass
ezdxf's audit without an error and hold its model space as the view draws it:
no circle, arc, attribute or block reference left as it was, every plane
entity in the sheet plane (extrusion (0, 0, 1)), the handle of every entity it
converted, new handles above the input's $HANDSEED, no handle twice, the
paper space, blocks and objects as in the input, and $EXTMIN/$EXTMAX, where
present, around the whole drawing. Every point that ezdxf reports must carry
the very numbers of the value lines in the file, found by a plain reading of
its lines. Exit status 0 when all holds; 1 with the reasons on standard error
otherwise, also when ezdxf cannot load a file.
"""

import math
import sys

import ezdxf
from ezdxf.math import OCS, Vec3

# Layer and colour of the eleven construction lines, in file order: the trace
# triangle, the three axes, the normal, the projection direction, the joins.
CONSTRUCTION_LINES = [("2", 0), ("2", 0), ("2", 0), ("1", 1), ("1", 3), ("1", 4),
                      ("3", 6), ("1", 2), ("4", 20), ("4", 80), ("4", 140)]


def scan_entities(path):
    """The entities section as pairs: [(type, [(code, value text), ...]), ...].

    Lines end at LF, a CR before it is dropped, as the program reads them.
    Group codes are taken with or without leading blanks.
    """
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    at = lines.index("ENTITIES") + 1
    entities = []
    while at + 1 < len(lines):
        code, value = int(lines[at]), lines[at + 1]
        at += 2
        if code == 0:
            if value == "ENDSEC":
                return entities
            entities.append((value, []))
        elif entities:
            entities[-1][1].append((code, value))
    raise ValueError(f"{path}: the entities section has no ENDSEC")


def flatten(layout):
    """The entities of a layout in file order, with the VERTEX, ATTRIB and
    SEQEND entities that ezdxf keeps inside their POLYLINE or INSERT."""
    for entity in layout:
        yield entity
        if entity.dxftype() == "POLYLINE":
            yield from entity.vertices
            yield entity.seqend
        elif entity.dxftype() == "INSERT" and entity.attribs:
            yield from entity.attribs
            yield entity.seqend


# The single points that ezdxf reports for an entity: (x group code, attribute).
# Those the file leaves out are left out (ezdxf does not report them as set).
SINGLE_POINTS = {
    "LINE": [(10, "start"), (11, "end")],
    "POINT": [(10, "location")],
    "VERTEX": [(10, "location")],
    "3DFACE": [(10, "vtx0"), (11, "vtx1"), (12, "vtx2"), (13, "vtx3")],
    "SOLID": [(10, "vtx0"), (11, "vtx1"), (12, "vtx2"), (13, "vtx3")],
    "TRACE": [(10, "vtx0"), (11, "vtx1"), (12, "vtx2"), (13, "vtx3")],
    "TEXT": [(10, "insert"), (11, "align_point")],
    "ATTRIB": [(10, "insert"), (11, "align_point")],
    "ATTDEF": [(10, "insert"), (11, "align_point")],
    "MTEXT": [(10, "insert"), (11, "text_direction")],
    "INSERT": [(10, "insert")],
    "CIRCLE": [(10, "center")],
    "ARC": [(10, "center")],
    "ELLIPSE": [(10, "center"), (11, "major_axis")],
    "POLYLINE": [(10, "elevation")],
    "SPLINE": [(12, "start_tangent"), (13, "end_tangent")],
    "IMAGE": [(10, "insert"), (11, "u_pixel"), (12, "v_pixel"), (13, "image_size")],
    "WIPEOUT": [(10, "insert"), (11, "u_pixel"), (12, "v_pixel"), (13, "image_size")],
    "DIMENSION": [(10, "defpoint"), (11, "text_midpoint"), (12, "insert"), (13, "defpoint2"), (14, "defpoint3"),
                  (15, "defpoint4"), (16, "defpoint5")],
    "HATCH": [(10, "elevation")],
    "SEQEND": [],
}
# Points that ezdxf makes up when the file has none: compared only where the
# file has them (an image's clipping boundary is its whole rectangle then).
MADE_UP = {("IMAGE", 14), ("WIPEOUT", 14)}


def hatch_points(entity):
    """A hatch's boundary points in file order: polyline vertices, or per edge
    its line ends, arc centre, ellipse centre and axis, spline control and fit
    points and tangents; then its seed points."""
    points = []
    for path in entity.paths:
        if hasattr(path, "vertices"):
            points += [(10, (v[0], v[1])) for v in path.vertices]
            continue
        for edge in path.edges:
            kind = type(edge).__name__
            if kind == "LineEdge":
                points += [(10, edge.start), (11, edge.end)]
            elif kind == "ArcEdge":
                points.append((10, edge.center))
            elif kind == "EllipseEdge":
                points += [(10, edge.center), (11, edge.major_axis)]
            elif kind == "SplineEdge":
                points += [(10, p) for p in edge.control_points] + [(11, p) for p in edge.fit_points]
                points += [(code, t) for code, t in ((12, edge.start_tangent), (13, edge.end_tangent)) if t]
            else:
                raise ValueError(f"HATCH edge {kind} not read here")
    return points + [(10, p) for p in entity.seeds]


def points_of(entity):
    """The points ezdxf reports for an entity: [(x group code, (x, y[, z])), ...]
    in file order; None for a kind whose points are not read here."""
    kind = entity.dxftype()
    if kind not in SINGLE_POINTS and kind not in ("LWPOLYLINE", "LEADER", "MESH"):
        return None
    dxf = entity.dxf
    points = [(code, dxf.get(name)) for code, name in SINGLE_POINTS.get(kind, []) if dxf.hasattr(name)]
    if kind == "LWPOLYLINE":
        points += [(10, (x, y)) for x, y in entity.get_points("xy")]
    elif kind in ("LEADER", "MESH"):
        points += [(10, p) for p in entity.vertices]
    elif kind == "SPLINE":
        points += [(10, p) for p in entity.control_points] + [(11, p) for p in entity.fit_points]
    elif kind in ("IMAGE", "WIPEOUT"):
        points += [(14, p) for p in entity.boundary_path]
    elif kind == "HATCH":
        points += hatch_points(entity)
    return points


def compare_points(index, entity, scanned, failures):
    """Each reported point against the value lines of its group codes: the k-th
    point with x code c takes the k-th values of the codes c, c + 10, c + 20."""
    kind, pairs = scanned
    values = {}
    for code, text in pairs:
        if 10 <= code <= 39:  # coordinates
            values.setdefault(code, []).append(float(text.split()[0]))
    seen = {}
    compared = 0
    points = points_of(entity)
    if points is None:
        return 0
    for code, point in points:
        if (kind, code) in MADE_UP and code not in values:
            continue
        k = seen.get(code, 0)
        seen[code] = k + 1
        for axis, value in enumerate(point):
            axis_code = code + 10 * axis
            expected = values.get(axis_code, [])
            if axis == 2 and k >= len(expected):
                continue  # a 2-D point: no z in the file either
            if k >= len(expected) or value != expected[k]:
                wrote = expected[k] if k < len(expected) else "nothing"
                failures.append(f"entity {index} {kind}: group {axis_code} #{k}: ezdxf {value!r}, file {wrote!r}")
            compared += 1
    return compared


def read_entities(path, failures):
    try:
        doc = ezdxf.readfile(path)
    except Exception as error:  # any failure to load is a failed check
        failures.append(f"{path}: ezdxf does not load it: {type(error).__name__}: {error}")
        return None
    return list(flatten(doc.modelspace()))


def in_paper_space(pairs):
    return any(code == 67 and value.strip() == "1" for code, value in pairs)


def check_against_file(path, entities, failures):
    """The model space entities as ezdxf reads them against the file's own
    (those of the paper space, 67 = 1, left aside): kinds and points."""
    scanned = [(kind, pairs) for kind, pairs in scan_entities(path) if not in_paper_space(pairs)]
    kinds = [e.dxftype() for e in entities]
    if kinds != [kind for kind, _ in scanned]:
        failures.append(f"{path}: ezdxf finds {kinds}, the file holds {[k for k, _ in scanned]}")
        return 0
    return sum(compare_points(i + 1, e, s, failures) for i, (e, s) in enumerate(zip(entities, scanned)))


def check_construction(path, failures):
    entities = read_entities(path, failures)
    if entities is None:
        return
    found = [(e.dxftype(), e.dxf.layer, e.dxf.color) for e in entities]
    wanted = [("LINE", layer, colour) for layer, colour in CONSTRUCTION_LINES]
    if found != wanted:
        failures.append(f"{path}: ezdxf finds {found}, not the eleven construction lines {wanted}")
        return
    compared = check_against_file(path, entities, failures)
    # The lines meet where the construction says: at the origin, the traces
    # TX, TY, TZ of the axes and the trace TD of the projection direction.
    ends = [(e.dxf.start, e.dxf.end) for e in entities]
    origin, tx, ty, tz, td = ends[3][0], ends[3][1], ends[4][1], ends[5][1], ends[7][1]
    wanted_ends = [(tx, ty), (ty, tz), (tx, tz), (origin, tx), (origin, ty), (origin, tz), (origin, None),
                   (origin, td), (tx, td), (ty, td), (tz, td)]
    for number, ((start, end), (want_start, want_end)) in enumerate(zip(ends, wanted_ends), 1):
        if start != want_start or (want_end is not None and end != want_end):
            failures.append(f"{path}: line {number} runs from {start} to {end}, not from {want_start} to {want_end}")
    if origin != (0, 0, 0):
        failures.append(f"{path}: the axes start at {origin}, not at the origin")
    print(f"{path}: 11 LINEs on layers 1 to 4, {compared} coordinates as written")


def check_transformed(input_path, output_path, failures):
    before = read_entities(input_path, failures)
    after = read_entities(output_path, failures)
    if before is None or after is None:
        return
    kinds_before = [e.dxftype() for e in before]
    kinds_after = [e.dxftype() for e in after]
    if kinds_after != kinds_before:
        failures.append(f"{output_path}: entities {kinds_after}, the input has {kinds_before}")
        return
    # Layers and colours pass through unchanged: only coordinates are rewritten.
    for number, (old, new) in enumerate(zip(before, after), 1):
        if (old.dxf.layer, old.dxf.color) != (new.dxf.layer, new.dxf.color):
            failures.append(f"{output_path}: entity {number} {new.dxftype()} on layer {new.dxf.layer!r} colour "
                            f"{new.dxf.color}, in the input {old.dxf.layer!r} colour {old.dxf.color}")
    compared = check_against_file(output_path, after, failures)
    if compared == 0:
        failures.append(f"{output_path}: no point compared")
    counts = {}
    for kind in kinds_after:
        counts[kind] = counts.get(kind, 0) + 1
    print(f"{output_path}: {counts} as in the input, {compared} coordinates as written")


# Kinds that the shapes transformation draws as others: circles and arcs as
# ellipses, attributes as texts, block references as their blocks' content.
DRAWN_AS_OTHERS = {"CIRCLE", "ARC", "ATTRIB", "ATTDEF", "INSERT", "DIMENSION"}
# Kinds whose entity stands for the content of a block: their handles go with them.
EXPANDED = {"INSERT", "DIMENSION", "ATTRIB"}
CURVE_SAMPLES = 361  # points exactly on each curve for the extents


def file_pairs(path):
    """The whole file as (group code, value text) pairs, lines ended by LF or CR LF."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    if lines and lines[-1] == "":
        lines.pop()
    return [(int(lines[i]), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]


def section(pairs, name):
    """The pairs of a section from its name to its ENDSEC, or None."""
    for i in range(len(pairs) - 1):
        if pairs[i] == (0, "SECTION") and pairs[i + 1][0] == 2 and pairs[i + 1][1] == name:
            end = pairs.index((0, "ENDSEC"), i)
            return pairs[i + 2:end]
    return None


def entity_pairs(pairs):
    """A section's pairs cut into entities: [(kind, [(code, value), ...]), ...]."""
    entities = []
    for code, value in pairs or []:
        if code == 0:
            entities.append((value, []))
        elif entities:
            entities[-1][1].append((code, value))
    return entities


def handle_of(entity_pair_list):
    return next((value.strip().upper() for code, value in entity_pair_list if code == 5), None)


def all_handles(path):
    """The handles of every record after the header: code 5, or 105 in a
    DIMSTYLE, whose code 5 is an old arrow block name."""
    pairs = file_pairs(path)
    start = next((i for i in range(len(pairs) - 1) if pairs[i] == (0, "SECTION") and pairs[i + 1][1] != "HEADER"
                  and i > 0), 0)
    handles = []
    for kind, record in entity_pairs(pairs[start:]):
        code = 105 if kind == "DIMSTYLE" else 5
        handles += [value.strip().upper() for c, value in record if c == code][:1]
    return handles


def header_handseed(doc):
    seed = doc.header.get("$HANDSEED")
    try:
        return int(seed, 16)
    except (TypeError, ValueError):
        return None


def wcs_points(entity):
    """Points exactly on the entity (its positions, and samples of its curves) in world coordinates."""
    kind = entity.dxftype()
    dxf = entity.dxf
    spread = [i / (CURVE_SAMPLES - 1) for i in range(CURVE_SAMPLES)]
    if kind == "ELLIPSE":
        tool = entity.construction_tool()
        span = (tool.end_param - tool.start_param) % math.tau or math.tau
        return list(tool.vertices([tool.start_param + span * t for t in spread]))
    if kind in ("CIRCLE", "ARC"):
        start, end = (0.0, 360.0) if kind == "CIRCLE" else (dxf.start_angle, dxf.end_angle)
        span = (end - start) % 360.0 or 360.0
        return list(entity.vertices([start + span * t for t in spread]))
    if kind == "SPLINE":
        return list(entity.construction_tool().approximate(CURVE_SAMPLES - 1))
    if kind in ("LWPOLYLINE", "POLYLINE") and not (kind == "POLYLINE" and not entity.is_2d_polyline):
        return [p for part in entity.virtual_entities() for p in wcs_points(part)]
    if kind == "POLYLINE":
        return [Vec3(v.dxf.location) for v in entity.vertices]
    if kind in ("3DFACE", "SOLID", "TRACE"):
        return list(entity.wcs_vertices())
    if kind in ("IMAGE", "WIPEOUT"):
        return list(entity.boundary_path_wcs())
    if kind in ("TEXT", "ATTRIB", "ATTDEF", "MTEXT"):
        ocs = OCS(dxf.get("extrusion", (0, 0, 1))) if kind != "MTEXT" else OCS()
        return [ocs.to_wcs(Vec3(dxf.get(name))) for name in ("insert", "align_point") if dxf.hasattr(name)]
    if kind == "HATCH":
        ocs, z = entity.ocs(), Vec3(dxf.elevation).z
        flat = []
        for path in entity.paths:
            if hasattr(path, "vertices"):
                flat += [Vec3(v[0], v[1]) for v in path.vertices]
                continue
            for edge in path.edges:
                name = type(edge).__name__
                if name == "LineEdge":
                    flat += [Vec3(edge.start), Vec3(edge.end)]
                elif name in ("ArcEdge", "EllipseEdge"):
                    tool = edge.construction_tool()
                    if name == "ArcEdge":
                        span = (tool.end_angle - tool.start_angle) % 360.0 or 360.0
                        flat += list(tool.vertices([tool.start_angle + span * t for t in spread]))
                    else:
                        span = (tool.end_param - tool.start_param) % math.tau or math.tau
                        flat += list(tool.vertices([tool.start_param + span * t for t in spread]))
                elif name == "SplineEdge" and edge.control_points:
                    flat += list(edge.construction_tool().approximate(CURVE_SAMPLES - 1))
        return [ocs.to_wcs(Vec3(p.x, p.y, z)) for p in flat]
    points = points_of(entity)
    return [Vec3(p) for code, p in points if code == 10] if points else []


def check_extents(path, doc, entities, failures):
    """$EXTMIN and $EXTMAX, where the header has them, around every point of the model space."""
    if "$EXTMIN" not in doc.header or "$EXTMAX" not in doc.header:
        return "no extents in the header"
    low, high = Vec3(doc.header["$EXTMIN"]), Vec3(doc.header["$EXTMAX"])
    points = [p for e in entities for p in wcs_points(e)]
    if not points:
        return "no point to bound"
    lows = Vec3(min(p.x for p in points), min(p.y for p in points), min(p.z for p in points))
    highs = Vec3(max(p.x for p in points), max(p.y for p in points), max(p.z for p in points))
    # Six decimals in the file, and 1e-6 of the drawing's size for the arithmetic.
    slack = 1e-6 + 1e-6 * (highs - lows).magnitude
    for axis, name in enumerate("xyz"):
        if lows[axis] < low[axis] - slack or highs[axis] > high[axis] + slack:
            failures.append(f"{path}: the drawing spans {name} {lows[axis]!r} .. {highs[axis]!r}, "
                            f"outside $EXTMIN/$EXTMAX {low[axis]!r} .. {high[axis]!r}")
    return f"extents around {len(points)} points"


def check_handles(input_path, output_path, before, after, input_doc, output_doc, failures):
    """Handles: those of the converted entities kept, the new ones above the
    input's $HANDSEED and below the output's (or none), none twice."""
    # A polyline's VERTEX and SEQEND records go with it: its pieces may hold others.
    kept = {handle_of(pairs) for kind, pairs in before if kind not in EXPANDED | {"VERTEX", "SEQEND"}} - {None}
    written = [handle_of(pairs) for kind, pairs in after]
    missing = kept - set(written)
    if missing:
        failures.append(f"{output_path}: the handles of {len(missing)} converted entities are gone, "
                        f"such as {sorted(missing)[:5]}")
    everywhere = all_handles(output_path)
    twice = sorted({h for h in everywhere if everywhere.count(h) > 1})
    if twice:
        failures.append(f"{output_path}: handles written twice: {twice[:10]}")
    seed_in, seed_out = header_handseed(input_doc), header_handseed(output_doc)
    inputs = {handle_of(pairs) for kind, pairs in before}
    new = [h for h in written if h is not None and h not in inputs]
    if seed_in is not None:
        low = [h for h in new if int(h, 16) < seed_in]
        if low:
            failures.append(f"{output_path}: new handles below the input's $HANDSEED {seed_in:X}: {low[:5]}")
    if seed_out is not None:
        high = [h for h in new if int(h, 16) >= seed_out]
        if high:
            failures.append(f"{output_path}: handles at or above its $HANDSEED {seed_out:X}: {high[:5]}")
    unnamed = sum(h is None for h in written)
    return f"{len(kept)} handles kept, {len(new)} new, {unnamed} entities without one"


def check_shapes(input_path, output_path, failures):
    try:
        input_doc = ezdxf.readfile(input_path)
        output_doc = ezdxf.readfile(output_path)
    except Exception as error:  # any failure to load is a failed check
        failures.append(f"ezdxf does not load the drawings: {type(error).__name__}: {error}")
        return
    auditor = output_doc.audit()
    for error in auditor.errors:
        failures.append(f"{output_path}: ezdxf's audit: {error.message}")
    entities = list(flatten(output_doc.modelspace()))
    for number, e in enumerate(entities, 1):
        kind = e.dxftype()
        if kind in DRAWN_AS_OTHERS and not (kind == "INSERT" and e.dxf.name not in input_doc.blocks):
            failures.append(f"{output_path}: entity {number} is a {kind}, not drawn as the view shows it")
        if kind == "MTEXT" and e.dxf.hasattr("extrusion"):
            # An MTEXT whose frame the view deforms is tilted out of the sheet plane: a unit
            # extrusion, and a unit direction in its plane.
            n, d = Vec3(e.dxf.extrusion), Vec3(e.dxf.get("text_direction", (0, 0, 0)))
            if abs(n.magnitude - 1) > 1e-12 or abs(d.magnitude - 1) > 1e-12 or abs(n.dot(d)) > 1e-12:
                failures.append(f"{output_path}: entity {number} MTEXT has extrusion {e.dxf.extrusion} and "
                                f"direction {d}, not a unit direction in a plane of unit normal")
        elif e.dxf.is_supported("extrusion") and e.dxf.hasattr("extrusion"):
            if not Vec3(e.dxf.extrusion).isclose(Vec3(0, 0, 1), abs_tol=1e-12):
                failures.append(f"{output_path}: entity {number} {kind} has extrusion {e.dxf.extrusion}, "
                                "not the sheet's (0, 0, 1)")
        vectors = {"ELLIPSE": ["major_axis"], "IMAGE": ["u_pixel", "v_pixel"], "WIPEOUT": ["u_pixel", "v_pixel"]}
        for name in vectors.get(kind, []):
            if Vec3(e.dxf.get(name)).z != 0:
                failures.append(f"{output_path}: entity {number} {kind}: its {name} {e.dxf.get(name)} leaves "
                                "the sheet plane")
    input_pairs, output_pairs = file_pairs(input_path), file_pairs(output_path)
    before = entity_pairs(section(input_pairs, "ENTITIES"))
    after = entity_pairs(section(output_pairs, "ENTITIES"))
    paper_before = [e for e in before if in_paper_space(e[1])]
    paper_after = [e for e in after if in_paper_space(e[1])]
    if paper_before != paper_after:
        failures.append(f"{output_path}: the paper space entities are not those of the input")
    for name in ("BLOCKS", "OBJECTS"):
        if section(input_pairs, name) != section(output_pairs, name):
            failures.append(f"{output_path}: the {name} section is not the input's")
    model_before = [e for e in before if not in_paper_space(e[1])]
    model_after = [e for e in after if not in_paper_space(e[1])]
    handles = check_handles(input_path, output_path, model_before, model_after, input_doc, output_doc, failures)
    extents = check_extents(output_path, output_doc, entities, failures)
    compared = check_against_file(output_path, entities, failures)
    counts = {}
    for e in entities:
        counts[e.dxftype()] = counts.get(e.dxftype(), 0) + 1
    print(f"{output_path}: audit without errors ({len(auditor.fixes)} fixes), {counts}, {handles}, {extents}, "
          f"{len(paper_after)} paper space entities as in the input, {compared} coordinates as written")


def main(argv):
    failures = []
    if len(argv) == 3 and argv[1] == "construction":
        check_construction(argv[2], failures)
    elif len(argv) == 4 and argv[1] == "transformed":
        check_transformed(argv[2], argv[3], failures)
    elif len(argv) == 4 and argv[1] == "shapes":
        check_shapes(argv[2], argv[3], failures)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
