#!/usr/bin/python3
r"""Holds tools/render_dxf.py to the drawings the program writes.

    check_render_dxf.py PROGRAM FOLDER

Runs PROGRAM in FOLDER (made empty first) on librecad_trig.dxf and
ezdxf_every_kind_r2018.dxf, with and without --shapes, under the picture
131.41 97.18 1 0.5 1, and draws each output with render_dxf's frontend into
a backend that records what it is given (no matplotlib needed):

- nothing the program writes is left out: the frontend skips no entity of
  the model space that has something to draw (ezdxf's own frontend skips
  the MTEXTs that --shapes tilts out of the sheet plane, the labels R, Q and
  S of librecad_trig.dxf, and IMAGEs);
- each text of another plane is drawn in its plan view: the baseline and
  the side of each line, carried to the sheet, are those of the text's frame
  (its direction, and its extrusion crossed with it, by ezdxf's UCS), a
  mirrored frame included, and a centred line's middle stands at the
  insertion point;
- the texts of the sheet plane are drawn as ezdxf's own frontend draws them.

The frontend is render_dxf's own, which its PNGs are drawn with through
matplotlib; matplotlib is not needed here. Exit status 0 when every check holds.
"""

import math
import os
import shutil
import subprocess
import sys

import ezdxf
from ezdxf.addons.drawing import Frontend, RenderContext
from ezdxf.addons.drawing.backend import Backend
from ezdxf.addons.drawing.frontend import is_spatial_text
from ezdxf.math import Vec3
from ezdxf.tools.fonts import MonospaceFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import render_dxf  # noqa: E402

PICTURE = "131.41\n97.18\n1\n0.5\n1\nN\n"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "dxf")
# Kinds whose geometry ezdxf cannot know (ACIS bodies) or that draw nothing.
NOTHING_TO_DRAW = {"3DSOLID", "REGION", "BODY", "SURFACE", "VIEWPORT", "SEQEND", "ATTDEF"}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


class RecordingBackend(Backend):
    """Records the texts it is asked to draw; draws nothing; monospaced metrics."""

    def __init__(self):
        super().__init__()
        self.texts = []

    def set_background(self, color):
        pass

    def draw_point(self, pos, properties):
        pass

    def draw_line(self, start, end, properties):
        pass

    def draw_filled_polygon(self, points, properties):
        pass

    def draw_text(self, text, transform, properties, cap_height):
        self.texts.append((self.current_entity, text, transform, cap_height))

    def get_font_measurements(self, cap_height, font=None):
        return MonospaceFont(cap_height).measurements

    def get_text_line_width(self, text, cap_height, font=None):
        return MonospaceFont(cap_height).text_width(text)

    def clear(self):
        pass


def draw(frontend_class, doc):
    backend = RecordingBackend()
    frontend = frontend_class(RenderContext(doc), backend)
    skipped = []
    frontend.skip_entity = lambda entity, message: skipped.append((entity, message))
    frontend.draw_layout(doc.modelspace(), finalize=True)
    return backend, skipped


def plan(v):
    return (v.x, v.y)


def close(a, b, tolerance):
    return math.hypot(a[0] - b[0], a[1] - b[1]) <= tolerance


def frame_of(entity):
    """The unit baseline and side vectors of a text in the world, and its insertion point."""
    if entity.dxftype() == "MTEXT":
        z = Vec3(entity.dxf.extrusion).normalize()
        if entity.dxf.hasattr("text_direction"):
            x = Vec3(entity.dxf.text_direction).normalize()
        else:
            x = ezdxf.math.OCS(z).to_wcs(Vec3.from_deg_angle(entity.dxf.get("rotation", 0.0)))
        return x, z.cross(x).normalize(), Vec3(entity.dxf.insert)
    ocs = entity.ocs()
    r = math.radians(entity.dxf.get("rotation", 0.0))
    return (ocs.to_wcs(Vec3(math.cos(r), math.sin(r), 0)), ocs.to_wcs(Vec3(-math.sin(r), math.cos(r), 0)),
            ocs.to_wcs(Vec3(entity.dxf.insert)))


def check_output(label, name):
    doc = ezdxf.readfile(name)
    backend, skipped = draw(render_dxf.PlanFrontend, doc)
    for entity, message in skipped:
        if entity.dxftype() not in NOTHING_TO_DRAW:
            fail(f"{label}: {entity.dxftype()} {entity.dxf.handle} left out: {message}")
    drawn = {}
    for entity, text, transform, cap_height in backend.texts:
        drawn.setdefault(id(entity), []).append((text, transform, cap_height))
    spatial = 0
    for entity in doc.modelspace().query("TEXT MTEXT"):
        lines = drawn.get(id(entity))
        if not lines:
            if entity.plain_text().strip():
                fail(f"{label}: {entity.dxftype()} {entity.dxf.handle} {entity.plain_text()!r} not drawn")
            continue
        if not is_spatial_text(Vec3(entity.dxf.extrusion)):
            continue
        spatial += 1
        x, y, insert = frame_of(entity)
        size = max(1.0, insert.magnitude) * 1e-9
        for text, transform, cap_height in lines:
            along = transform.transform_direction(Vec3(1, 0, 0))
            side = transform.transform_direction(Vec3(0, 1, 0))
            mirrored = entity.dxftype() == "TEXT" and entity.dxf.get("text_generation_flag", 0) & 2
            if not close(plan(along), plan(-x if mirrored else x), 1e-9) or not close(plan(side), plan(y), 1e-9):
                fail(f"{label}: {entity.dxftype()} {text!r}: drawn along {along} and {side}, "
                     f"not the plan view of its frame {x} and {y}")
            if entity.dxftype() == "MTEXT" and entity.dxf.attachment_point == 5 and len(lines) == 1:
                # ezdxf centres an MTEXT on the middle of its lower-case letters.
                font = MonospaceFont(cap_height)
                middle = transform.transform(Vec3(font.text_width(text) / 2, font.measurements.x_height / 2, 0))
                if not close(plan(middle), plan(insert), 1e-6 + size):
                    fail(f"{label}: MTEXT {text!r}: its middle {middle} is not at its insertion point {insert}")
    # The texts of the sheet plane: as ezdxf's own frontend draws them.
    reference, _ = draw(Frontend, doc)
    ours = [(text, transform) for entity, text, transform, _ in backend.texts
            if not is_spatial_text(Vec3(entity.dxf.extrusion))]
    theirs = [(text, transform) for _, text, transform, _ in reference.texts]
    def same(a, b):
        return a[0] == b[0] and all(math.isclose(u, v, abs_tol=1e-9) for u, v in zip(a[1], b[1]))

    if len(ours) != len(theirs) or not all(same(a, b) for a, b in zip(ours, theirs)):
        fail(f"{label}: the texts of the sheet plane are not drawn as ezdxf draws them")
    print(f"{label}: {len(backend.texts)} lines of text drawn, of {spatial} texts of another plane")
    return spatial


def main(argv):
    program, folder = argv[1], argv[2]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tilted = 0
    for drawing in ("librecad_trig.dxf", os.path.join("generated", "ezdxf_every_kind_r2018.dxf")):
        for arguments in ([], ["--shapes"]):
            label = os.path.basename(drawing) + (" --shapes" if arguments else "")
            output = label.replace(" --", ".").replace(".dxf", "") + ".dxf"
            answers = PICTURE + os.path.abspath(os.path.join(FIXTURES, drawing)) + "\n" + output + "\n"
            run = subprocess.run([program] + arguments, cwd=folder, input=answers.encode(), capture_output=True)
            if run.returncode != 0:
                fail(f"{label}: the program ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
                continue
            spatial = check_output(label, os.path.join(folder, output))
            if label == "librecad_trig.dxf --shapes":
                tilted = spatial
    if tilted != 3:
        fail(f"librecad_trig.dxf --shapes: {tilted} texts of another plane, not its three tilted labels")
    print(f"{len(failures)} failed" if failures else "every check holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
