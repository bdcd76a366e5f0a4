#!/usr/bin/python3
r"""Renders a DXF file to PNG with ezdxf's drawing add-on and matplotlib.

    /usr/bin/python3 tools/render_dxf.py INPUT.dxf OUTPUT.png [options]

Options:
    --view AZIMUTH ELEVATION  look at the drawing's space from this direction
                              (degrees; azimuth from +x towards +y, elevation
                              above the xy plane), Z up on the picture;
                              without it the sheet's x and y are drawn as they are
    --construction            label the points of a clinaxis.dxf: the origin O,
                              the axis traces TX, TY, TZ, the normal's end N and
                              the trace TD of the projection direction
    --title TEXT              a title above the picture
    --beside OTHER.dxf TEXT   draw OTHER.dxf to the right of INPUT.dxf, on the
                              same scale, TEXT under it and --title's under INPUT

IMAGEs are drawn by the frame of their clipping boundary. Texts whose plane
is not the sheet's (an MTEXT that --shapes tilts out of it,
a TEXT or MTEXT of another plane in a drawing transformed without it), which
ezdxf's own drawing leaves out, are drawn as their plan view shows them:
their frame (direction, side and insertion point) carried into the world and
seen from above, sheared as it comes. An MTEXT of another plane is drawn by
its plain text.

Run it with Debian's /usr/bin/python3, where python3-ezdxf and
python3-matplotlib are installed. The README's picture of the construction is
made so in the folder of its first session, after the isometric run:

    /usr/bin/python3 "$checkout/tools/render_dxf.py" clinaxis.dxf construction_isometric.png \
        --view -15 12 --construction --title "clinaxis.dxf of the isometric picture"

Its other pictures are the program's own --svg, turned into PNG by rsvg-convert.
"""

import argparse
import logging
import math
import sys

import ezdxf
import ezdxf.path
from ezdxf.addons.drawing import Frontend, RenderContext
from ezdxf.addons.drawing.config import Configuration
from ezdxf.addons.drawing.frontend import is_spatial_text
from ezdxf.addons.drawing.properties import LayoutProperties
from ezdxf.addons.drawing.text import simplified_text_chunks
from ezdxf.math import OCS, Matrix44, Vec3

# Text styles name fonts that matplotlib does not have; it falls back quietly.
logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)


def pyplot():
    """matplotlib's pyplot, drawing into files: needed only to draw, not to lay out."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def matplotlib_backend(ax):
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend

    return MatplotlibBackend(ax)


def text_plane(entity):
    """The matrix from a text's own plane to the world, and a copy of the text
    laid in that plane as if it were the sheet (its coordinates those of the
    plane): a TEXT's object coordinates, an MTEXT's frame of its direction
    (or its rotation from the object x axis) and its extrusion."""
    flat = entity.copy()
    flat.dxf.extrusion = Vec3(0, 0, 1)
    if entity.dxftype() != "MTEXT":
        ocs = OCS(entity.dxf.extrusion)
        return Matrix44.ucs(ocs.ux, ocs.uy, ocs.uz), flat
    extrusion = Vec3(entity.dxf.extrusion).normalize()
    if entity.dxf.hasattr("text_direction"):
        x = Vec3(entity.dxf.text_direction)
    else:
        x = OCS(extrusion).to_wcs(Vec3.from_deg_angle(entity.dxf.get("rotation", 0.0)))
    x = x.normalize()
    y = extrusion.cross(x).normalize()
    for name in ("text_direction", "rotation"):
        flat.dxf.discard(name)
    flat.dxf.insert = Vec3(0, 0, 0)
    return Matrix44.ucs(x, y, extrusion, Vec3(entity.dxf.insert)), flat


def plan_text_chunks(entity, out, font):
    """The lines of a text of another plane, each with the matrix that takes
    its glyphs to the world: laid out by ezdxf in the text's plane, then
    carried into the world, where a backend draws their plan view."""
    plane, flat = text_plane(entity)
    if flat.dxftype() == "MTEXT":
        flat.text = flat.plain_text()
    for line, transform, cap_height in simplified_text_chunks(flat, out, font=font):
        yield line, transform @ plane, cap_height


class PlanFrontend(Frontend):
    """ezdxf's frontend, which draws texts of another plane too, by their plan
    view, the frame of an IMAGE (its clipping boundary: ezdxf draws no image)
    and a HELIX, as the curve it is."""

    def _build_dispatch_table(self):
        table = super()._build_dispatch_table()
        table["IMAGE"] = self.draw_image_frame
        table["HELIX"] = self.draw_curve_entity
        return table

    def draw_image_frame(self, entity, properties):
        self._designer.draw_path(ezdxf.path.from_vertices(entity.boundary_path_wcs(), close=True), properties)

    def draw_text_entity_3d(self, entity, properties):
        for line, transform, cap_height in plan_text_chunks(entity, self.out, properties.font):
            self._designer.draw_text(line, transform, properties, cap_height)

    def draw_mtext_entity(self, entity, properties):
        if not is_spatial_text(Vec3(entity.dxf.extrusion)):
            super().draw_mtext_entity(entity, properties)
            return
        for line, transform, cap_height in plan_text_chunks(entity, self.out, properties.font):
            self._designer.draw_text(line, transform, properties, cap_height)


def view_matrix(azimuth, elevation):
    """From space to the picture: x to the right, y up, seen from the direction
    (azimuth, elevation); a parallel view, Z drawn vertical."""
    a, e = math.radians(azimuth), math.radians(elevation)
    towards_viewer = Vec3(math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e))
    right = Vec3(-math.sin(a), math.cos(a), 0)
    up = towards_viewer.cross(right)
    # ezdxf multiplies row vectors: the picture's axes are the columns.
    return Matrix44(
        [right.x, up.x, towards_viewer.x, 0,
         right.y, up.y, towards_viewer.y, 0,
         right.z, up.z, towards_viewer.z, 0,
         0, 0, 0, 1])


def construction_labels(msp):
    """The named points of a clinaxis.dxf from its eleven LINEs, in file order."""
    lines = list(msp.query("LINE"))
    if len(lines) != 11:
        raise SystemExit(f"--construction: {len(lines)} LINEs, not the eleven of clinaxis.dxf")
    return {"O": lines[3].dxf.start, "TX": lines[3].dxf.end, "TY": lines[4].dxf.end,
            "TZ": lines[5].dxf.end, "N": lines[6].dxf.end, "TD": lines[7].dxf.end}


def draw_plan(name, ax):
    """The model space of a DXF file in plan view on ax, as the single picture draws it."""
    doc = ezdxf.readfile(name)
    msp = doc.modelspace()
    properties = LayoutProperties.from_layout(msp)
    properties.set_colors("#FFFFFF")
    config = Configuration.defaults().with_changes(min_lineweight=0.6)
    PlanFrontend(RenderContext(doc), matplotlib_backend(ax), config).draw_layout(
        msp, finalize=True, layout_properties=properties)


def draw_beside(left, left_title, right, right_title, output):
    """Two drawings side by side on one scale: each box widened to the larger one's size."""
    plt = pyplot()
    fig, axes = plt.subplots(1, 2, figsize=(12, 5.5))
    for name, ax, title in ((left, axes[0], left_title), (right, axes[1], right_title)):
        draw_plan(name, ax)
        ax.set_title(title, fontsize=13)
    width = max(ax.get_xlim()[1] - ax.get_xlim()[0] for ax in axes)
    height = max(ax.get_ylim()[1] - ax.get_ylim()[0] for ax in axes)
    for ax in axes:
        x, y = sum(ax.get_xlim()) / 2, sum(ax.get_ylim()) / 2
        ax.set_xlim(x - width / 2, x + width / 2)
        ax.set_ylim(y - height / 2, y + height / 2)
        ax.set_aspect("equal")
    fig.tight_layout()
    fig.savefig(output, dpi=110, facecolor="#FFFFFF")
    plt.close(fig)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description="Render a DXF file to PNG.")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--view", nargs=2, type=float, metavar=("AZIMUTH", "ELEVATION"))
    parser.add_argument("--construction", action="store_true")
    parser.add_argument("--title")
    parser.add_argument("--beside", nargs=2, metavar=("OTHER", "TEXT"))
    args = parser.parse_args(argv[1:])
    if args.beside:
        return draw_beside(args.input, args.title or "", args.beside[0], args.beside[1], args.output)

    doc = ezdxf.readfile(args.input)
    msp = doc.modelspace()
    labels = construction_labels(msp) if args.construction else {}
    if args.view:
        m = view_matrix(*args.view)
        for entity in msp:
            entity.transform(m)
        labels = {name: m.transform(point) for name, point in labels.items()}

    plt = pyplot()
    fig = plt.figure()
    ax = fig.add_axes((0.02, 0.02, 0.96, 0.90 if args.title else 0.96))
    ax.margins(0.06)  # room for the labels; the backend sizes the figure to the drawing
    properties = LayoutProperties.from_layout(msp)
    properties.set_colors("#FFFFFF")  # white sheet: colour 7 and BYBLOCK draw black
    config = Configuration.defaults().with_changes(min_lineweight=0.6)
    PlanFrontend(RenderContext(doc), matplotlib_backend(ax), config).draw_layout(
        msp, finalize=True, layout_properties=properties)
    # Points that fall together on the picture (N and TD when the projection is
    # perpendicular to the plane) share one label.
    placed = []
    for name, point in labels.items():
        for other in placed:
            if math.hypot(other[1].x - point.x, other[1].y - point.y) < 1e-3 * max(1.0, point.magnitude):
                other[0].append(name)
                break
        else:
            placed.append(([name], point))
    for names, point in placed:
        ax.annotate(" = ".join(names), (point.x, point.y), textcoords="offset points", xytext=(4, 4), fontsize=11)
    if args.title:
        fig.suptitle(args.title, fontsize=13)
    fig.savefig(args.output, dpi=150, facecolor="#FFFFFF")
    plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
