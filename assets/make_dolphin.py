#!/usr/bin/env python3
"""Builds the park's dolphin, dolphins.obj with its dolphins.mtl, beside this script.

The dolphin is made of simple lofted shapes: a tapered body with a beak and
a melon, a swept dorsal fin, two flippers and a crescent tail fluke. Model
axes: the head points towards -x, the back towards +y, the left side towards
+z; the body is 1,300 units long from the beak tip to the fluke tips (the
park draws it scaled by 0.003). Faces wind counter-clockwise seen from
outside. Run it again after changing a shape: python3 assets/make_dolphin.py
"""

import math
import os

BEAK_X = -650.0   # beak tip
TAIL_X = 430.0    # end of the tail stock, where the fluke sits
AROUND = 16       # points around every body ring

# Body cross-sections along the spine, s = 0 at the beak tip, 1 at the tail:
# (s, radius above the spine, radius below, half width, height of the spine).
BODY = [
    (0.00, 3, 3, 3, -25),
    (0.03, 14, 12, 15, -27),
    (0.08, 22, 20, 24, -27),
    (0.11, 40, 30, 38, -28),
    (0.16, 95, 55, 72, -20),
    (0.24, 135, 90, 100, -15),
    (0.34, 150, 115, 115, -15),
    (0.45, 145, 115, 110, -12),
    (0.56, 125, 100, 92, -8),
    (0.67, 95, 75, 65, -2),
    (0.78, 66, 50, 38, 4),
    (0.88, 44, 32, 20, 8),
    (0.96, 28, 22, 11, 8),
    (1.00, 20, 16, 8, 8),
]

# Positions of the rings along the spine: close together at the head.
RINGS = [0.0, 0.01, 0.02, 0.03, 0.045, 0.06, 0.08, 0.095, 0.11, 0.125, 0.14, 0.16,
         0.18, 0.20, 0.22, 0.24, 0.27, 0.30, 0.34, 0.38, 0.42, 0.45, 0.49, 0.53,
         0.56, 0.60, 0.64, 0.67, 0.71, 0.75, 0.78, 0.82, 0.85, 0.88, 0.92, 0.96, 1.0]


class Mesh:
    """Vertices and faces of one OBJ file, faces kept per group."""

    def __init__(self):
        self.vertices = []
        self.groups = []  # (name, material, faces)

    def vertex(self, x, y, z):
        self.vertices.append((x, y, z))
        return len(self.vertices)  # OBJ indices start at 1

    def group(self, name, material):
        self.groups.append((name, material, []))
        return self.groups[-1][2]


def body_section(s):
    """Cross-section at s, interpolated smoothly between the table's rows."""
    for i in range(len(BODY) - 1):
        if BODY[i][0] <= s <= BODY[i + 1][0]:
            break
    p0 = BODY[max(i - 1, 0)]
    p1, p2 = BODY[i], BODY[i + 1]
    p3 = BODY[min(i + 2, len(BODY) - 1)]
    t = (s - p1[0]) / (p2[0] - p1[0])
    # Catmull-Rom on each column; the knots are nearly even, so it stays tame.
    return [0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t
                   + (-a + 3 * b - 3 * c + d) * t ** 3)
            for a, b, c, d in zip(p0[1:], p1[1:], p2[1:], p3[1:])]


def body_x(s):
    return BEAK_X + s * (TAIL_X - BEAK_X)


def body_top(x):
    """Height of the body's back at x, where the dorsal fin stands."""
    top, _, _, spine = body_section((x - BEAK_X) / (TAIL_X - BEAK_X))
    return spine + top


def ring_point(s, angle):
    """Point of the body surface at s; angle 0 is the top, pi / 2 the left side."""
    top, bottom, width, spine = body_section(s)
    c, sn = math.cos(angle), math.sin(angle)
    return body_x(s), spine + (top if c > 0 else bottom) * c, width * sn


def add_body(mesh):
    faces = mesh.group("body", "skin")
    tip = mesh.vertex(*ring_point(0.0, 0.0))
    rings = []
    for s in RINGS[1:]:
        rings.append([mesh.vertex(*ring_point(s, 2 * math.pi * k / AROUND)) for k in range(AROUND)])
    for k in range(AROUND):
        k1 = (k + 1) % AROUND
        faces.append((tip, rings[0][k], rings[0][k1]))
        for a, b in zip(rings, rings[1:]):
            faces.append((a[k], b[k], b[k1], a[k1]))
    end = mesh.vertex(TAIL_X, body_section(1.0)[3], 0.0)
    last = rings[-1]
    for k in range(AROUND):
        faces.append((end, last[(k + 1) % AROUND], last[k]))


# Chord stations and half thickness of the fins' section, leading edge first.
FOIL = [(0.0, 0.0), (0.12, 0.75), (0.35, 1.0), (0.65, 0.7), (1.0, 0.0)]


def add_fin(mesh, faces, sections, tip):
    """Lofts a fin through sections; each section is (leading, trailing,
    thickness direction, half thickness) with leading and trailing edge
    points. The last section closes onto the tip point."""
    loops = []
    for lead, trail, across, half in sections:
        top, bottom = [], []
        for at, fat in FOIL:
            centre = [l + (t - l) * at for l, t in zip(lead, trail)]
            top.append([c + a * half * fat for c, a in zip(centre, across)])
            bottom.append([c - a * half * fat for c, a in zip(centre, across)])
        # One closed loop: along the top side, back along the bottom side.
        loop = top + bottom[-2:0:-1]
        loops.append([mesh.vertex(*p) for p in loop])
    tip_index = mesh.vertex(*tip)
    n = len(loops[0])
    for a, b in zip(loops, loops[1:]):
        for k in range(n):
            faces.append((a[k], a[(k + 1) % n], b[(k + 1) % n], b[k]))
    for k in range(n):
        faces.append((loops[-1][k], loops[-1][(k + 1) % n], tip_index))
    # Close the root, which lies inside the body.
    faces.append(tuple(reversed(loops[0])))


def add_dorsal_fin(mesh):
    faces = mesh.group("dorsal_fin", "fin")
    root, chord, sweep, height = -170.0, 230.0, 280.0, 175.0
    sections = []
    for i in range(7):
        u = i / 7
        lead = root + sweep * u ** 1.6
        # The trailing edge curves forward: a swept, hooked fin.
        trail = root + chord + (sweep - chord) * u ** 3 - 90 * math.sin(math.pi * u)
        y = lambda x: body_top(x) - 12 + height * u
        sections.append(((lead, y(lead), 0.0), (trail, y(trail), 0.0), (0.0, 0.0, 1.0), 14 * (1 - u) + 2))
    tip_x = root + sweep
    add_fin(mesh, faces, sections, (tip_x, body_top(tip_x) - 12 + height, 0.0))


def add_flippers(mesh):
    faces = mesh.group("flippers", "fin")
    for side in (1.0, -1.0):
        # Out, down and back from a root low on the side of the chest.
        span = normalize((0.45, -0.55, 0.70 * side))
        chord = normalize(sub((1.0, 0.0, 0.0), scale(span, span[0])))
        across = cross(span, chord) if side > 0 else cross(chord, span)
        s = 0.25
        _, y, z = ring_point(s, math.pi * 0.68 * side)
        root = (body_x(s) - 10, y, z * 0.85)
        length, root_chord = 210.0, 110.0
        sections = []
        for i in range(6):
            u = i / 6
            c = root_chord * math.sqrt(1 - u * u * 0.9)
            base = add(root, scale(span, length * u))
            lead = add(base, scale(chord, 60 * u ** 1.5 - 0.35 * c))
            trail = add(lead, scale(chord, c))
            sections.append((lead, trail, across, 12 * (1 - u) + 3))
        add_fin(mesh, faces, sections, add(root, add(scale(span, length), scale(chord, 75))))


def add_fluke(mesh):
    faces = mesh.group("fluke", "fin")
    half_span, spine = 230.0, body_section(1.0)[3]
    # One loft from the left tip across the tail to the right tip, so the
    # two lobes are a single closed surface.
    def section(u):
        a = abs(u)
        lead = 380 + 270 * a ** 1.8
        trail = 530 + 120 * a ** 2.2 - 30 * (1 - a) ** 8  # notch in the middle
        z = half_span * u
        return (lead, spine, z), (trail, spine, z), (0.0, 1.0, 0.0), 20 * (1 - a) + 3

    steps = 8
    left = [section(1 - i / steps) for i in range(steps)]   # from the tip to the middle
    right = [section(-i / steps) for i in range(1, steps)]  # on to the other tip
    sections = left + right
    add_fin(mesh, faces, sections, (380 + 270, spine, -half_span))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def scale(a, f):
    return tuple(x * f for x in a)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalize(a):
    length = math.sqrt(sum(x * x for x in a))
    return scale(a, 1 / length)


MATERIALS = """\
# The park's dolphin: blue-grey skin, darker fins.

newmtl skin
Ns 96
Ka 0.05 0.06 0.08
Kd 0.45 0.52 0.62
Ks 0.30 0.30 0.30
illum 2

newmtl fin
Ns 64
Ka 0.04 0.05 0.06
Kd 0.30 0.35 0.44
Ks 0.20 0.20 0.20
illum 2
"""


def write(directory):
    mesh = Mesh()
    add_body(mesh)
    add_dorsal_fin(mesh)
    add_flippers(mesh)
    add_fluke(mesh)

    triangles = sum(len(face) - 2 for _, _, faces in mesh.groups for face in faces)
    lines = ["# The park's dolphin, built by make_dolphin.py: "
             f"{len(mesh.vertices)} vertices, {triangles} triangles.",
             "# Head towards -x, back towards +y.",
             "mtllib dolphins.mtl", ""]
    lines += [f"v {x:.2f} {y:.2f} {z:.2f}" for x, y, z in mesh.vertices]
    for name, material, faces in mesh.groups:
        lines += ["", f"g {name}", f"usemtl {material}"]
        lines += ["f " + " ".join(str(i) for i in face) for face in faces]
    with open(os.path.join(directory, "dolphins.obj"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    with open(os.path.join(directory, "dolphins.mtl"), "w", newline="\n") as out:
        out.write(MATERIALS)
    return len(mesh.vertices), triangles


if __name__ == "__main__":
    vertices, triangles = write(os.path.dirname(os.path.abspath(__file__)))
    print(f"dolphins.obj: {vertices} vertices, {triangles} triangles")
