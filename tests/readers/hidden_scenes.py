#!/usr/bin/python3
"""hidden_scenes.py CLINAXIS: small scenes drawn with --hidden, each part the
program writes held to a visibility oracle of this test's own, and every
output read back by ezdxf with a clean audit.

The oracle: the program's own point rule projects probe points, whose sheet
positions give the linear view A (2 x 3) and the viewer's side s = a1 x a2;
a world point is hidden when a triangle of the scene covers its picture (by
more than a small margin) with its plane nearer along s. Each output part is
sampled on the sheet; a sample is matched with the nearest point of the
scene's pieces (their pictures), whose class must be the part's (a visible
part on the piece's layer, a hidden one on NASCOSTE_ + that layer). Samples
within the margin of a change of class, or of a covering face's outline,
are not judged. Exit status 0 when every scene passes.
"""

import math
import os
import subprocess
import sys
import tempfile

import ezdxf
import numpy as np
from scipy.spatial import cKDTree

PICTURES = {
    'isometric': '120 120 1 1 1',
    'cabinet': '131.41 97.18 1 0.5 1',
    'general': '100 140 0.9 0.6 1.1',
}
CUBE = [(x, y, z) for x in (0, 10) for y in (0, 10) for z in (0, 10)]
CUBE_QUADS = [(0, 1, 3, 2), (4, 5, 7, 6), (0, 1, 5, 4), (2, 3, 7, 6), (0, 2, 6, 4), (1, 3, 7, 5)]


def run(exe, folder, picture, args, name='in.dxf'):
    answers = '\n'.join(picture.split() + ['N', name, 'out.dxf']) + '\n'
    done = subprocess.run([exe] + args, cwd=folder, input=answers, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f'clinaxis {args} exit status {done.returncode}: {done.stderr}')
    return done.stderr


def linear_view(exe, folder, picture):
    """The program's sheet as an affine map of the world, from probe points."""
    doc = ezdxf.new('R12')
    probes = [(0, 0, 0), (100, 0, 0), (0, 100, 0), (0, 0, 100)]
    for p in probes:
        doc.modelspace().add_point(p)
    doc.saveas(os.path.join(folder, 'probe.dxf'))
    run(exe, folder, picture, [], 'probe.dxf')
    sheet = [np.array(e.dxf.location)[:2] for e in ezdxf.readfile(os.path.join(folder, 'out.dxf')).modelspace()]
    a = np.array([(sheet[k] - sheet[0]) / 100.0 for k in (1, 2, 3)]).T  # 2 x 3
    s = np.cross(a[0], a[1])
    return a, sheet[0], s / np.linalg.norm(s)


def cube_faces():
    return [[CUBE[i] for i in quad] for quad in CUBE_QUADS]


def hidden_by(point, triangles, a, b, s, margin):
    """'hidden', 'visible' or None (within the margin of a covering face's outline)."""
    q = a @ point + b
    unsure = False
    for tri in triangles:
        t = np.array(tri, dtype=float)
        pics = t @ a.T + b
        n = np.cross(t[1] - t[0], t[2] - t[0])
        if abs(n @ s) < 1e-12:
            continue
        nearer = (n @ (t[0] - point)) / (n @ s)  # how much nearer the plane is along s
        if nearer <= 1e-9:
            continue
        # signed distance of q inside the triangle's picture
        area = np.cross(pics[1] - pics[0], pics[2] - pics[0])
        inside = math.inf
        for k in range(3):
            e = pics[(k + 1) % 3] - pics[k]
            d = np.cross(e, q - pics[k]) / np.linalg.norm(e)
            inside = min(inside, d if area > 0 else -d)
        if inside > margin:
            return 'hidden'
        if inside > -margin:
            unsure = True
    return None if unsure else 'visible'


def samples_of(entity):
    kind = entity.dxftype()
    if kind == 'LINE':
        p0, p1 = np.array(entity.dxf.start)[:2], np.array(entity.dxf.end)[:2]
        return [p0 + (p1 - p0) * t for t in np.linspace(0, 1, 41)]
    if kind == 'ELLIPSE':
        start, end = entity.dxf.start_param, entity.dxf.end_param
        if end <= start:
            end += 2 * math.pi
        return [np.array(v)[:2] for v in entity.vertices(np.linspace(start, end, 200))]
    if kind == 'POINT':
        return [np.array(entity.dxf.location)[:2]]
    raise SystemExit(f'unexpected output entity {kind}')


def check_scene(exe, name, build, picture, problems):
    """build(msp) draws the scene and returns (triangles, pieces): pieces are
    (layer, world points along it) and the faces' edges are pieces too."""
    folder = tempfile.mkdtemp()
    doc = ezdxf.new('R2000')
    triangles, pieces = build(doc.modelspace())
    doc.saveas(os.path.join(folder, 'in.dxf'))
    a, b, s = linear_view(exe, folder, PICTURES[picture])
    run(exe, folder, PICTURES[picture], ['--hidden'])
    out = ezdxf.readfile(os.path.join(folder, 'out.dxf'))
    auditor = out.audit()
    if auditor.has_errors:
        problems.append(f'{name} {picture}: audit errors {[e.message for e in auditor.errors]}')
    layers = {layer.dxf.name.upper(): layer for layer in out.layers}
    margin = 1e-4 * 20
    # The oracle's classes along every piece, on the sheet.
    truth = {}
    for layer, points in pieces:
        points = [np.array(p, dtype=float) for p in points]
        states = [hidden_by(p, triangles, a, b, s, margin) for p in points]
        for i, p in enumerate(points):
            # Next to a change of class the part's end may lie either side: not judged.
            near = states[max(0, i - 2):i + 3]
            state = states[i] if all(x == states[i] for x in near) else None
            truth.setdefault(layer.upper(), []).append((a @ p + b, state))
    trees = {layer: cKDTree([t[0] for t in ts]) for layer, ts in truth.items()}
    counts = {'visible': 0, 'hidden': 0}
    for entity in out.modelspace():
        layer = entity.dxf.layer.upper()
        hidden = layer.startswith('NASCOSTE_')
        if hidden:
            entry = layers.get(layer)
            if entry is None or entry.dxf.linetype.upper() != 'HIDDEN':
                problems.append(f'{name} {picture}: layer {layer} not declared with line type HIDDEN')
            layer = layer[len('NASCOSTE_'):]
        counts['hidden' if hidden else 'visible'] += 1
        for q in samples_of(entity):
            if layer not in trees:
                problems.append(f'{name} {picture}: a part on {entity.dxf.layer}, which no piece has')
                break
            # The classes of the oracle's samples about it (of every piece there: at a
            # corner edges of both classes meet); unjudged where one is unsure.
            states = {truth[layer][i][1] for i in trees[layer].query_ball_point(q, 0.06)}
            if not states or None in states:
                continue
            if ('hidden' if hidden else 'visible') not in states:
                state = states.pop()
                problems.append(f'{name} {picture}: {entity.dxftype()} on {entity.dxf.layer} at {q} is {state}')
                break
    if 'HIDDEN' not in {lt.dxf.name.upper() for lt in out.linetypes}:
        problems.append(f'{name} {picture}: no HIDDEN line type')
    return counts


def along(p0, p1, n=200):
    p0, p1 = np.array(p0, float), np.array(p1, float)
    return [p0 + (p1 - p0) * t for t in np.linspace(0, 1, n)]


def triangles_of(quads):
    return [t for q in quads for t in ([q[0], q[1], q[2]], [q[0], q[2], q[3]])]


def cube(msp):
    pieces = []
    for quad in cube_faces():
        msp.add_3dface(quad)
        for k in range(4):
            pieces.append(('0', along(quad[k], quad[(k + 1) % 4])))
    return triangles_of(cube_faces()), pieces


WALL = [(0, 0, 0), (10, 0, 0), (10, 0, 10), (0, 0, 10)]  # the plane y = 0, x and z from 0 to 10


def wall_edges():
    return [('0', along(WALL[k], WALL[(k + 1) % 4])) for k in range(4)]


def line_behind(msp):
    msp.add_3dface(WALL)
    # One line in front of the wall (y > 0, toward the viewer of these pictures), one behind it.
    msp.add_line((-5, -5, 3), (15, -5, 3), dxfattribs={'layer': 'LINEE'})
    msp.add_line((-5, 5, 3), (15, 5, 3), dxfattribs={'layer': 'LINEE'})
    return triangles_of([WALL]), wall_edges() + [('LINEE', along((-5, -5, 3), (15, -5, 3))),
                                                 ('LINEE', along((-5, 5, 3), (15, 5, 3)))]


def arc_half_behind(msp):
    msp.add_3dface(WALL)
    # A circle in the plane z = 5 about the wall's middle: the half at y < 0 lies behind it, from some sides.
    msp.add_circle((5, 0, 5), 4, dxfattribs={'layer': 'ARCHI'})
    msp.add_arc((5, 0, 3), 3, 0, 180, dxfattribs={'layer': 'ARCHI'})
    circle = [(5 + 4 * math.cos(t), 4 * math.sin(t), 5) for t in np.linspace(0, 2 * math.pi, 400)]
    arc = [(5 + 3 * math.cos(t), 3 * math.sin(t), 3) for t in np.linspace(0, math.pi, 200)]
    return triangles_of([WALL]), wall_edges() + [('ARCHI', circle), ('ARCHI', arc)]


def main():
    exe = os.path.abspath(sys.argv[1])
    problems = []
    for picture in PICTURES:
        counts = check_scene(exe, 'cube', cube, picture, problems)
        if picture == 'isometric' and counts != {'visible': 9, 'hidden': 3}:
            problems.append(f'cube isometric: {counts} edges, not 9 visible and 3 hidden')
        for name, build in (('line behind a face', line_behind), ('arc half behind a face', arc_half_behind)):
            counts = check_scene(exe, name, build, picture, problems)
            if counts['hidden'] == 0:
                problems.append(f'{name} {picture}: nothing hidden')
    for p in problems:
        print(p)
    print('hidden scenes:', 'OK' if not problems else f'{len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
