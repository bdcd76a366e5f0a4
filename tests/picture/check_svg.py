#!/usr/bin/python3
r"""Holds the SVG pictures of --svg to the DXF files they picture.

    check_svg.py PROGRAM CASE_FOLDER DRAWING.dxf [--shapes]

Runs PROGRAM --svg (and --shapes) in CASE_FOLDER, made empty first, under
the picture 131.41 97.18 1 0.5 1, transforming DRAWING.dxf into out.dxf, and
holds out.svg to out.dxf and clinaxis.svg to clinaxis.dxf:

- the geometry: every path, dot and infinite line of the SVG, read by this
  script's own reading of SVG paths (arcs by SVG's endpoint rules), lies on the DXF's entities as ezdxf reads and flattens
  them (blocks and dimensions decomposed), and every entity lies on the
  SVG: both ways within a ten-thousandth of the view;
- the texts: each TEXT, ATTRIB and MTEXT has a text element with its
  characters whose matrix is the entity's frame in plan view, found by
  ezdxf's own object coordinates and, for MTEXT, its UCS; a tilted MTEXT too;
- the rendering: rsvg-convert renders the SVG, its fills and texts taken
  out, and the ink lies within 3 pixels of the DXF's flattened entities
  drawn on the same pixels, and they within 3 pixels of the ink; with its
  texts alone, the ink of each text lies in the box of its frame;
- clinaxis.svg: each of the eleven lines has its colour.

Needs Debian's python3-ezdxf, python3-numpy, python3-scipy, python3-pil and
rsvg-convert (librsvg2-bin). Exit status 0 when every check holds.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import ezdxf
import numpy as np
from ezdxf import disassemble
from ezdxf.colors import DXF_DEFAULT_COLORS
from ezdxf.math import Vec3
import ezdxf.path
from ezdxf.path import tools as path_tools
from PIL import Image, ImageDraw
from scipy import ndimage
from scipy.spatial import cKDTree

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"
INKSCAPE = "{http://www.inkscape.org/namespaces/inkscape}"
PICTURE = "131.41\n97.18\n1\n0.5\n1\nN\n"
GEOMETRY_TOLERANCE = 1e-4   # of the view's larger side
RENDER_WIDTH = 1000         # pixels
RENDER_TOLERANCE = 3        # pixels
RENDER_SHARE = 0.995        # of the ink that must lie within the tolerance

failures = []

# ezdxf draws an elliptic arc as cubic Bezier curves, one per quarter turn
# (off the arc by 2.7e-4 of its radius): sixteen per quarter turn, within
# 1e-10 of it, make it a reference for arcs.
_curves_of_ellipse = path_tools.cubic_bezier_from_ellipse
path_tools.cubic_bezier_from_ellipse = lambda ellipse, segments=1: _curves_of_ellipse(ellipse, max(segments, 16))


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# --- The SVG, read here ---

def numbers_of(text):
    return [float(t) for t in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", text)]


def arc_points(x1, y1, rx, ry, phi_degrees, large, sweep, x2, y2, count):
    """The points of an SVG arc by the endpoint-to-centre rules of SVG 1.1, F.6.5."""
    if rx == 0 or ry == 0 or (x1 == x2 and y1 == y2):
        return [(x2, y2)]
    phi = math.radians(phi_degrees)
    c, s = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    x1p, y1p = c * dx + s * dy, -s * dx + c * dy
    rx, ry = abs(rx), abs(ry)
    lam = x1p ** 2 / rx ** 2 + y1p ** 2 / ry ** 2
    if lam > 1:
        rx, ry = rx * math.sqrt(lam), ry * math.sqrt(lam)
    num = rx ** 2 * ry ** 2 - rx ** 2 * y1p ** 2 - ry ** 2 * x1p ** 2
    den = rx ** 2 * y1p ** 2 + ry ** 2 * x1p ** 2
    coef = math.sqrt(max(0.0, num / den)) * (-1 if large == sweep else 1)
    cxp, cyp = coef * rx * y1p / ry, -coef * ry * x1p / rx
    cx, cy = c * cxp - s * cyp + (x1 + x2) / 2, s * cxp + c * cyp + (y1 + y2) / 2

    def angle(ux, uy, vx, vy):
        return math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)

    theta = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not sweep and delta > 0:
        delta -= 2 * math.pi
    if sweep and delta < 0:
        delta += 2 * math.pi
    points = []
    for i in range(1, count + 1):
        t = theta + delta * i / count
        points.append((cx + rx * c * math.cos(t) - ry * s * math.sin(t),
                       cy + rx * s * math.cos(t) + ry * c * math.sin(t)))
    return points


def path_polylines(d, step):
    """The subpaths of a path's d attribute as lists of points, each curve cut finely."""
    tokens = re.findall(r"[MLQCAZ]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    polylines, current, i = [], None, 0
    start = (0.0, 0.0)
    while i < len(tokens):
        command = tokens[i]
        i += 1
        arity = {"M": 2, "L": 2, "Q": 4, "C": 6, "A": 7, "Z": 0}[command]
        values = [float(t) for t in tokens[i:i + arity]]
        i += arity
        if command == "M":
            current = [(values[0], values[1])]
            polylines.append(current)
            start = current[0]
            continue
        x0, y0 = current[-1]
        if command == "L":
            current.append((values[0], values[1]))
        elif command == "Z":
            current.append(start)
        elif command in "QC":
            points = [(x0, y0)] + [(values[k], values[k + 1]) for k in range(0, arity, 2)]
            length = sum(math.dist(points[k], points[k + 1]) for k in range(len(points) - 1))
            count = max(2, int(length / step) + 1)
            for j in range(1, count + 1):
                t = j / count
                level = points
                while len(level) > 1:
                    level = [((1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1]) for a, b in zip(level, level[1:])]
                current.append(level[0])
        elif command == "A":
            rx, ry, phi, large, sweep, x, y = values
            count = max(8, int(2 * math.pi * max(abs(rx), abs(ry)) / step) + 1)
            current.extend(arc_points(x0, y0, rx, ry, phi, int(large), int(sweep), x, y, count))
    return polylines


def read_svg(name):
    tree = ET.parse(name)  # a well-formed document, or an exception
    root = tree.getroot()
    view = numbers_of(root.get("viewBox"))
    picture = {"view": view, "side": max(view[2], view[3]), "paths": [], "dots": [], "texts": [], "layers": []}
    sheet = root.find(SVG + "g")
    for group in sheet.findall(SVG + "g"):
        layer = {"name": group.get(INKSCAPE + "label"), "colour": group.get("color"),
                 "shown": group.get("display") != "none"}
        picture["layers"].append(layer)
        for element in group:
            colour = element.get("color") or layer["colour"]
            entry = {"layer": layer["name"], "colour": colour, "shown": layer["shown"], "element": element}
            if element.tag == SVG + "path":
                entry["d"] = element.get("d")
                entry["filled"] = element.get("fill") == "currentColor"
                picture["paths"].append(entry)
            elif element.tag == SVG + "use":
                entry["point"] = (float(element.get("x")), float(element.get("y")))
                picture["dots"].append(entry)
            elif element.tag == SVG + "text":
                entry["matrix"] = numbers_of(element.get("transform"))
                entry["lines"] = ["".join(t.itertext()) for t in element.findall(SVG + "tspan")]
                entry["anchor"] = element.get("text-anchor") or "start"
                entry["baselines"] = [float(t.get("y")) for t in element.findall(SVG + "tspan")]
                picture["texts"].append(entry)
            else:
                fail(f"{name}: an element <{element.tag}> in layer {layer['name']}")
    return tree, picture


# --- The DXF, read by ezdxf ---

def plan(v):
    return (v.x, -v.y)


def densify(points, step):
    out = []
    for a, b in zip(points, points[1:]):
        n = max(1, int(math.dist(a, b) / step) + 1)
        out.extend((a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n) for k in range(n))
    if points:
        out.append(points[-1])
    return out


def shown_layer(doc, name):
    layer = doc.layers.get(name) if doc.layers.has_entry(name) else None
    return layer is None or (layer.is_on() and not layer.is_frozen())


def decompose(entities, m):
    """The entities drawn, blocks drawn through the product of their
    references' matrices (ezdxf's own decomposition moves a nested reference
    as an INSERT, which holds no shear, and so misplaces what a reference
    scaled unevenly holds), each entity transformed by that product; a
    LEADER as the line through its vertices, as the picture draws it."""
    for e in entities:
        kind = e.dxftype()
        if kind == "INSERT":
            for insert in (e.multi_insert() if e.mcount > 1 else [e]):
                matrix = insert.matrix44() if m is None else insert.matrix44() * m
                yield from decompose(insert.attribs, m)
                if insert.dxf.name in insert.doc.blocks:
                    yield from decompose([x for x in insert.block() if x.dxftype() != "ATTDEF"], matrix)
        elif kind == "LEADER":
            polyline = ezdxf.entities.Polyline.new(dxfattribs={"flags": 8, "layer": e.dxf.layer})
            polyline.append_vertices(e.vertices)
            yield from decompose([polyline], m)
        elif kind == "POLYLINE" and (e.is_polygon_mesh or e.is_poly_face_mesh):  # as its faces
            yield from decompose(e.virtual_entities(), m)
        elif kind in ("DIMENSION", "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION"):
            yield from decompose(e.virtual_entities(), m)
        else:
            yield e, m


def transformed(e, m):
    """A copy of the entity through the matrix m, or None where ezdxf cannot carry it."""
    if m is None:
        return e
    try:
        if e.dxftype() in ("CIRCLE", "ARC"):  # unevenly scaled: an ellipse
            return ezdxf.entities.Ellipse.from_arc(e).transform(m)
        return e.copy().transform(m)
    except (NotImplementedError, ezdxf.DXFTypeError, ezdxf.math.NonUniformScalingError):
        return None


def dxf_geometry(name, size):
    """The entities of the model space: polylines of sampled points, points, infinite lines and texts."""
    doc = ezdxf.readfile(name)
    flattening = size * 1e-6
    polylines, points, infinite, texts = [], [], [], []
    for e, m in decompose(doc.modelspace(), None):
        kind = e.dxftype()
        if e.dxf.get("invisible", 0) == 1 or not shown_layer(doc, e.dxf.get("layer", "0")):
            continue
        if kind in ("TEXT", "ATTRIB", "ATTDEF", "MTEXT"):
            if kind == "ATTDEF" or not (kind in ("ATTRIB",) and e.dxf.get("flags", 0) & 1):
                texts.append((e, m))
            continue
        moved = transformed(e, m)
        if moved is None:  # what ezdxf cannot move (bulges unevenly scaled): its path moved
            path = ezdxf.path.make_path(e).transform(m)
            polylines.extend((kind, [plan(v) for v in sub.flattening(flattening)]) for sub in path.sub_paths())
            continue
        e = moved
        if kind in ("XLINE", "RAY"):
            infinite.append((plan(e.dxf.start), plan(e.dxf.unit_vector)))
            continue
        if kind == "3DFACE":  # its hidden edges are drawn by neither
            corners = [plan(Vec3(e.dxf.get(f"vtx{k}"))) for k in range(4)]
            flags = e.dxf.get("invisible", 0)
            for k in range(4):
                if not flags & (1 << k):
                    polylines.append((kind, [corners[k], corners[(k + 1) % 4]]))
            continue
        primitive = disassemble.make_primitive(e, max_flattening_distance=flattening)
        if kind in ("LWPOLYLINE", "POLYLINE") and not (kind == "POLYLINE" and not e.is_2d_polyline):
            # Its line: the picture draws a polyline's widths as lines of the picture's own width.
            path = ezdxf.path.make_path(e)
            polylines.extend((kind, [plan(v) for v in sub.flattening(flattening)]) for sub in path.sub_paths())
        elif kind == "POINT":
            points.append((kind, plan(e.dxf.location)))
        elif primitive.path is not None:
            for sub in primitive.path.sub_paths():
                polylines.append((kind, [plan(v) for v in sub.flattening(flattening)]))
        elif primitive.mesh is not None:
            mesh = primitive.mesh
            for face in mesh.faces:
                corners = [plan(mesh.vertices[k]) for k in face]
                polylines.append((kind, corners + corners[:1]))
        else:
            points.extend((kind, plan(v)) for v in primitive.vertices())
    return doc, polylines, points, infinite, texts


# --- The checks ---

def svg_samples(picture, step):
    """Points on what the SVG draws, each with the start of its element."""
    samples = []
    for entry in picture["paths"]:
        if entry["shown"]:
            for polyline in path_polylines(entry["d"], step):
                samples.extend((entry["d"][:40], p) for p in densify(polyline, step))
    samples.extend(("dot", entry["point"]) for entry in picture["dots"] if entry["shown"])
    return samples


def dxf_samples(polylines, points, step):
    """Points on the drawing's entities, each with its kind."""
    return [(kind, p) for kind, polyline in polylines for p in densify(polyline, step)] + points


def where(samples, selected):
    """The sources of the selected samples, most first."""
    counts = {}
    for source, _ in selected:
        counts[source] = counts.get(source, 0) + 1
    return ", ".join(f"{source!r} {count}" for source, count in sorted(counts.items(), key=lambda c: -c[1])[:4])


def on_infinite_line(p, infinite, tolerance):
    for (x, y), (dx, dy) in infinite:
        if abs((p[0] - x) * dy - (p[1] - y) * dx) <= tolerance:
            return True
    return False


def check_geometry(label, picture, polylines, points, infinite):
    side = picture["side"]
    step = side * GEOMETRY_TOLERANCE / 4
    tolerance = side * GEOMETRY_TOLERANCE
    ours = svg_samples(picture, step)
    theirs = dxf_samples(polylines, points, step)
    if not ours or not theirs:
        if ours or theirs:
            fail(f"{label}: {len(ours)} points drawn, {len(theirs)} in the drawing")
        return
    ours_xy, theirs_xy = np.array([p for _, p in ours]), np.array([p for _, p in theirs])
    ours_tree, theirs_tree = cKDTree(ours_xy), cKDTree(theirs_xy)
    far = [(source, p) for (source, p), dist in zip(ours, theirs_tree.query(ours_xy)[0])
           if dist > tolerance and not on_infinite_line(p, infinite, tolerance)]
    if far:
        fail(f"{label}: {len(far)} of {len(ours)} points of the SVG off the drawing, e.g. {far[0][1]}, "
             f"from {where(ours, far)}")
    distances = ours_tree.query(theirs_xy)[0]
    missing = [(kind, p) for (kind, p), dist in zip(theirs, distances) if dist > tolerance]
    if missing:
        fail(f"{label}: {len(missing)} of {len(theirs)} points of the drawing not in the SVG, e.g. "
             f"{missing[0][1]}, of {where(theirs, missing)}")
    print(f"{label}: geometry, {len(ours)} points of the SVG and {len(theirs)} of the drawing, "
          f"largest distance {max(distances) / side:.2e} of the view")


def expected_frame(e, m):
    """The text's frame on the picture, by ezdxf's reading, through the matrix
    m of the references it is drawn by: (a, b, c, d, e, f) of SVG's matrix."""
    x, y, origin = text_frame(e)
    if m is not None:
        x, y, origin = m.transform_direction(x), m.transform_direction(y), m.transform(origin)
    ax, ay = plan(x)
    bx, by = plan(y)
    ox, oy = plan(origin)
    return (ax, ay, -bx, -by, ox, oy)


def text_frame(e):
    """A text's frame in its world: its baseline and side vectors, and its anchor."""
    dxf = e.dxf
    if e.dxftype() == "MTEXT":
        ucs = e.ucs()
        if not dxf.hasattr("text_direction") and not dxf.hasattr("rotation"):
            # The rotation 0 from the object x axis, as for a rotation given
            # (ezdxf alone takes the world's x axis for an MTEXT without either).
            ucs = ezdxf.math.UCS(origin=dxf.insert, ux=ezdxf.math.OCS(dxf.extrusion).to_wcs(Vec3(1, 0, 0)), uz=dxf.extrusion)
        h = dxf.char_height
        return ucs.ux * h, ucs.uy * h, Vec3(dxf.insert)
    ocs = e.ocs()
    h, w = dxf.get("height", 2.5), dxf.get("width", 1.0)
    rotation = math.radians(dxf.get("rotation", 0.0))
    oblique = dxf.get("oblique", 0.0)
    slant = math.tan(math.radians(oblique)) if abs(oblique) < 85 else 0.0
    flags = dxf.get("text_generation_flag", 0)
    halign = dxf.get("halign", 0)
    valign = dxf.get("valign", 0)
    insert, align = Vec3(dxf.insert), dxf.get("align_point")
    anchor = insert
    if halign in (3, 5):
        if align is not None and (Vec3(align) - insert).magnitude > 0:
            rotation = math.atan2(align[1] - insert.y, align[0] - insert.x)
    elif (halign or valign) and align is not None:
        anchor = Vec3(align)
    along = h * w * (-1 if flags & 2 else 1)
    up = h * (-1 if flags & 4 else 1)
    c, s = math.cos(rotation), math.sin(rotation)
    return (ocs.to_wcs(Vec3(along * c, along * s, 0)), ocs.to_wcs(Vec3(up * (-s + slant * c), up * (c + slant * s), 0)),
            ocs.to_wcs(anchor))


def characters(e):
    if e.dxftype() == "MTEXT":
        return e.plain_text(split=True)
    return [e.plain_text() if e.dxftype() != "ATTDEF" else e.dxf.tag]


def check_texts(label, picture, texts):
    side = picture["side"]
    unmatched = list(picture["texts"])
    for e, m in texts:
        frame = expected_frame(e, m)
        size = max(math.hypot(frame[0], frame[1]), math.hypot(frame[2], frame[3]), 1e-12)
        wanted = [line.strip() for line in characters(e)]
        best = None
        for entry in unmatched:
            if [line.strip() for line in entry["lines"]] != wanted and wanted != [""]:
                continue
            off = max(abs(a - b) for a, b in zip(entry["matrix"], frame))
            if best is None or off < best[0]:
                best = (off, entry)
        if best is None:
            fail(f"{label}: no text element for {e.dxftype()} {wanted!r}")
            continue
        off, entry = best
        if off > 1e-5 * max(size, side):
            fail(f"{label}: {e.dxftype()} {wanted!r}: matrix {entry['matrix']} is not its frame {frame}")
        unmatched.remove(entry)
    for entry in unmatched:
        fail(f"{label}: a text element {entry['lines']!r} for no text of the drawing")
    print(f"{label}: {len(texts)} texts, each in its frame")


def render(tree, name, keep_texts, keep_geometry):
    """rsvg-convert's pixels of a copy of the SVG: without its background, fills
    turned into lines, texts or geometry left out; an alpha mask."""
    root = tree.getroot()
    copy = ET.ElementTree(ET.fromstring(ET.tostring(root)))
    croot = copy.getroot()
    for rect in croot.findall(SVG + "rect"):
        croot.remove(rect)
    sheet = croot.find(SVG + "g")
    for group in sheet.findall(SVG + "g"):
        for element in list(group):
            is_text = element.tag == SVG + "text"
            if (is_text and not keep_texts) or (not is_text and not keep_geometry):
                group.remove(element)
            elif element.tag == SVG + "path" and element.get("fill"):
                element.attrib.pop("fill")
                element.attrib.pop("fill-opacity", None)
                element.set("stroke", "currentColor")
    ET.register_namespace("", SVG[1:-1])
    ET.register_namespace("xlink", XLINK[1:-1])
    ET.register_namespace("inkscape", INKSCAPE[1:-1])
    copy.write(name)
    png = name + ".png"
    subprocess.run(["rsvg-convert", "-w", str(RENDER_WIDTH), name, "-o", png], check=True)
    return np.array(Image.open(png).convert("RGBA"))[:, :, 3] > 64


def to_pixels(picture, shape, xy):
    vx, vy, vw, vh = picture["view"]
    return ((np.asarray(xy)[:, 0] - vx) / vw * shape[1], (np.asarray(xy)[:, 1] - vy) / vh * shape[0])


def check_rendering(label, tree, picture, polylines, points, infinite, folder):
    ink = render(tree, os.path.join(folder, label + ".lines.svg"), keep_texts=False, keep_geometry=True)
    drawn = np.zeros_like(ink)
    step = picture["view"][2] / ink.shape[1] / 2
    samples = [p for _, p in dxf_samples(polylines, points, step)]
    for (x, y), (dx, dy) in infinite:  # across the view, as far as it reaches
        reach = 2 * (abs(picture["view"][2]) + abs(picture["view"][3]) + abs(x) + abs(y))
        samples.extend(densify([(x - reach * dx, y - reach * dy), (x + reach * dx, y + reach * dy)], step))
    if samples:
        px, py = to_pixels(picture, ink.shape, samples)
        inside = (px >= 0) & (px < ink.shape[1]) & (py >= 0) & (py < ink.shape[0])
        drawn[py[inside].astype(int), px[inside].astype(int)] = True
    if not ink.any() and not drawn.any():
        return
    near_drawn = ndimage.distance_transform_edt(~drawn) <= RENDER_TOLERANCE
    near_ink = ndimage.distance_transform_edt(~ink) <= RENDER_TOLERANCE
    ink_share = (ink & near_drawn).sum() / max(1, ink.sum())
    drawn_share = (drawn & near_ink).sum() / max(1, drawn.sum())
    if ink_share < RENDER_SHARE or drawn_share < RENDER_SHARE:
        fail(f"{label}: rendered, {ink_share:.4f} of the ink near the drawing and {drawn_share:.4f} "
             f"of the drawing near the ink")
    print(f"{label}: rendered {ink.shape[1]}x{ink.shape[0]}, {ink_share:.4f} of the ink near the drawing, "
          f"{drawn_share:.4f} of the drawing near the ink")
    texts = render(tree, os.path.join(folder, label + ".texts.svg"), keep_texts=True, keep_geometry=False)
    boxes = np.zeros_like(texts)
    for entry in picture["texts"]:
        m = entry["matrix"]
        box = np.zeros_like(texts)
        for tspan in entry["element"].findall(SVG + "tspan"):
            x, y = float(tspan.get("x")), float(tspan.get("y"))
            length = float(tspan.get("textLength", "0"))
            corners = [(m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5])
                       for u in (x - 0.3, x + length + 0.3) for v in (y - 1.4, y + 0.5)]
            px, py = to_pixels(picture, texts.shape, corners)
            polygon = Image.new("1", (texts.shape[1], texts.shape[0]))
            ImageDraw.Draw(polygon).polygon([(px[k], py[k]) for k in (0, 1, 3, 2)], fill=1)
            box |= np.array(polygon, dtype=bool)
        box = ndimage.binary_dilation(box, iterations=RENDER_TOLERANCE)
        # A text of a few pixels leaves ink too faint to count.
        height = math.hypot(m[2], m[3]) / picture["view"][2] * texts.shape[1]
        if entry["shown"] and "".join(entry["lines"]).strip() and height >= 4 and not (texts & box).any():
            fail(f"{label}: no ink in the frame of the text {entry['lines']!r}")
        boxes |= box
    stray = texts & ~boxes
    if stray.any():
        rows, columns = np.nonzero(stray)
        fail(f"{label}: {stray.sum()} pixels of text ink outside the texts' frames, "
             f"within x {columns.min()}..{columns.max()}, y {rows.min()}..{rows.max()}")


def check_pair(label, svg_name, dxf_name, folder):
    tree, picture = read_svg(svg_name)
    doc, polylines, points, infinite, texts = dxf_geometry(dxf_name, picture["side"])
    names = {layer["name"] for layer in picture["layers"]}
    drawn_layers = {e.dxf.get("layer", "0") for e in doc.modelspace()}
    table = {layer.dxf.name for layer in doc.layers}
    for name in names - drawn_layers - table:
        fail(f"{label}: a group for the layer {name!r}, which the drawing does not have")
    check_geometry(label, picture, polylines, points, infinite)
    check_texts(label, picture, texts)
    check_rendering(label, tree, picture, polylines, points, infinite, folder)
    return doc, picture


def check_construction_colours(doc, picture):
    """Each line of clinaxis.dxf in its ACI colour (7 and BYBLOCK black on the white sheet)."""
    drawn = [(numbers_of(entry["d"])[:4], entry["colour"]) for entry in picture["paths"]]
    lines = list(doc.modelspace().query("LINE"))
    for line in lines:
        aci = line.dxf.get("color", 256)
        rgb = DXF_DEFAULT_COLORS[aci] if 1 <= aci <= 255 and aci != 7 else 0
        ends = [*plan(line.dxf.start), *plan(line.dxf.end)]
        colour = "#%06x" % rgb
        found = [k for k, (d, c) in enumerate(drawn) if c == colour and max(abs(a - b) for a, b in zip(d, ends)) < 1e-5]
        if not found:
            fail(f"clinaxis.svg: no line {ends} of colour {colour} (ACI {aci})")
        else:
            drawn.pop(found[0])
    wanted = lines
    print(f"clinaxis.svg: {len(wanted)} lines in their colours")


def main(argv):
    program, folder, drawing = argv[1], argv[2], argv[3]
    arguments = ["--svg"] + (["--shapes"] if "--shapes" in argv[4:] else [])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    answers = PICTURE + os.path.abspath(drawing) + "\nout.dxf\n"
    run = subprocess.run([program] + arguments, cwd=folder, input=answers.encode(), capture_output=True)
    if run.returncode != 0:
        print(run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace"))
        print(f"FAIL: the program ended with {run.returncode}")
        return 1
    for name in ("out.svg", "clinaxis.svg"):
        if not os.path.exists(os.path.join(folder, name)):
            print(f"FAIL: no {name}")
            return 1
    check_pair("out.svg", os.path.join(folder, "out.svg"), os.path.join(folder, "out.dxf"), folder)
    doc, picture = check_pair("clinaxis.svg", os.path.join(folder, "clinaxis.svg"),
                              os.path.join(folder, "clinaxis.dxf"), folder)
    check_construction_colours(doc, picture)
    print(f"{len(failures)} failed" if failures else "every check holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
