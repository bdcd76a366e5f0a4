"""Reads an output of Clinaxis back with ezdxf and checks what ezdxf finds.

    check_ezdxf.py construction CLINAXIS_DXF
    check_ezdxf.py transformed INPUT_DXF OUTPUT_DXF

The construction drawing must hold the eleven LINEs on their layers with their
colours; a transformed drawing must hold the entities of its input, type by
type and in the same order. Every point that ezdxf reports must carry the very
numbers of the value lines in the file, found by a plain reading of its lines.
Exit status 0 when all holds; 1 with the reasons on standard error otherwise,
also when ezdxf cannot load a file.
"""

import sys

import ezdxf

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


def points_of(entity):
    """The points ezdxf reports for an entity: [(x group code, (x, y[, z])), ...]
    in file order."""
    kind = entity.dxftype()
    dxf = entity.dxf
    if kind == "LINE":
        return [(10, dxf.start), (11, dxf.end)]
    if kind in ("POINT", "VERTEX"):
        return [(10, dxf.location)]
    if kind == "3DFACE":
        return [(10, dxf.vtx0), (11, dxf.vtx1), (12, dxf.vtx2), (13, dxf.vtx3)]
    if kind in ("TEXT", "ATTRIB"):
        points = [(10, dxf.insert)]
        if dxf.hasattr("align_point"):
            points.append((11, dxf.align_point))
        return points
    if kind == "INSERT":
        return [(10, dxf.insert)]
    if kind in ("CIRCLE", "ARC"):
        return [(10, dxf.center)]
    if kind == "POLYLINE":
        return [(10, dxf.elevation)]
    if kind == "LWPOLYLINE":
        return [(10, (x, y)) for x, y in entity.get_points("xy")]
    if kind == "HATCH":
        points = [(10, dxf.elevation)]
        for path in entity.paths:
            if hasattr(path, "vertices"):
                points += [(10, (v[0], v[1])) for v in path.vertices]
            else:
                for edge in path.edges:
                    if type(edge).__name__ != "LineEdge":
                        raise ValueError(f"HATCH edge {type(edge).__name__} not read here")
                    points += [(10, (edge.start[0], edge.start[1])), (11, (edge.end[0], edge.end[1]))]
        return points
    if kind == "SEQEND":
        return []
    raise ValueError(f"entity {kind} not read here")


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
    for code, point in points_of(entity):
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


def check_against_file(path, entities, failures):
    scanned = scan_entities(path)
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


def main(argv):
    failures = []
    if len(argv) == 3 and argv[1] == "construction":
        check_construction(argv[2], failures)
    elif len(argv) == 4 and argv[1] == "transformed":
        check_transformed(argv[2], argv[3], failures)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
