#!/usr/bin/python3
"""Draws the picture that the dialogue asks for: the three projected axes with
the two angles (ZY, ZX) and the three projected lengths (LX, LY, LZ), as an SVG.

usage: draw_axes_figure.py OUT.svg [ZY ZX LX LY LZ]

The default picture (130, 110, 0.8, 1, 0.9) is deliberately not isometric, so
that every angle and length is told apart. Python's standard library only.
"""
import math
import sys

SCALE = 150.0  # pixels for a projected length of 1
ORIGIN = (250.0, 215.0)
INK = "#222"
COLOURS = {"X": "#c62828", "Y": "#2e7d32", "Z": "#00838f"}  # red, green and cyan, as the axes of clinaxis.dxf


def direction(from_z_deg, clockwise):
    """Unit direction on the page (y downwards) at an angle from the upward Z axis."""
    a = math.radians(from_z_deg)
    return (math.sin(a) if clockwise else -math.sin(a), -math.cos(a))


def point(d, length):
    return (ORIGIN[0] + d[0] * length, ORIGIN[1] + d[1] * length)


def arc(radius, d_from, d_to, sweep):
    p, q = point(d_from, radius), point(d_to, radius)
    return f'M {p[0]:.1f} {p[1]:.1f} A {radius} {radius} 0 0 {sweep} {q[0]:.1f} {q[1]:.1f}'


def text(x, y, body, anchor="middle", colour=INK, size=16, style=""):
    return (f'<text x="{x:.1f}" y="{y:.1f}" text-anchor="{anchor}" font-family="sans-serif" '
            f'font-size="{size}" fill="{colour}" {style}>{body}</text>')


def figure(zy, zx, lx, ly, lz):
    dz = (0.0, -1.0)
    dy = direction(zy, clockwise=True)
    dx = direction(zx, clockwise=False)
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="500" height="400" viewBox="0 0 500 400">',
        '<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" '
        'orient="auto-start-reverse"><path d="M 0 0 L 10 5 L 0 10 z" fill="context-stroke"/></marker></defs>',
        '<rect width="500" height="400" fill="white"/>',
    ]
    for name, d, length in (("X", dx, lx), ("Y", dy, ly), ("Z", dz, lz)):
        end = point(d, length * SCALE)
        colour = COLOURS[name]
        parts.append(f'<line x1="{ORIGIN[0]}" y1="{ORIGIN[1]}" x2="{end[0]:.1f}" y2="{end[1]:.1f}" '
                     f'stroke="{colour}" stroke-width="3" marker-end="url(#arrow)"/>')
        tip = point(d, length * SCALE + 22)
        parts.append(text(tip[0], tip[1] + 6, name, colour=colour, size=20, style='font-weight="bold"'))
        # The length beside its axis, past the angles' arcs and away from them.
        middle = point(d, length * SCALE * 0.75)
        if name == "X":
            label = (middle[0] + abs(d[1]) * 26, middle[1] + abs(d[0]) * 26 + 5)
            parts.append(text(label[0], label[1], f"LX = {length:g}", colour=colour, size=15))
        else:  # on the side of the angle ZY, past its arc
            label = (middle[0] + abs(d[1]) * 12, middle[1] - abs(d[0]) * 12)
            parts.append(text(label[0] + 4, label[1], f"L{name} = {length:g}", anchor="start", colour=colour, size=15))

    for radius, d_to, sweep, label in ((48, dy, 1, f"angle ZY = {zy:g}°"), (70, dx, 0, f"angle ZX = {zx:g}°")):
        parts.append(f'<path d="{arc(radius, dz, d_to, sweep)}" fill="none" stroke="{INK}" stroke-width="1.3"/>')
        half = (zy if d_to is dy else zx) / 2
        mid = point(direction(half, clockwise=d_to is dy), radius + 14)
        parts.append(text(mid[0], mid[1] + 5, label, anchor="start" if d_to is dy else "end", size=15))

    parts.append(f'<circle cx="{ORIGIN[0]}" cy="{ORIGIN[1]}" r="3" fill="{INK}"/>')
    parts.append(text(ORIGIN[0], ORIGIN[1] + 26, "O", size=15))
    parts.append(text(250, 380, "angle XY = 360° − angle ZY − angle ZX (report line 3)", size=13,
                      colour="#555"))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    if len(sys.argv) not in (2, 7):
        sys.exit(__doc__)
    values = [float(v) for v in sys.argv[2:]] or [130.0, 110.0, 0.8, 1.0, 0.9]
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write(figure(*values))


if __name__ == "__main__":
    main()
