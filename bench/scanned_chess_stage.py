#!/usr/bin/env python3
"""Writes a USD stage like a dense scanned chess set, for timing whole
headless runs on a stage of that scale.

    bench/scanned_chess_stage.py [--out DIR] [--scale F] [--seed N] [--distinct | --instanceable]

DIR (default ./chess_set) gets `chess_set.usda`, the stage, and one layer
per distinct piece under `pieces/` (Pawn, Rook, Knight, Bishop, Queen,
King), which the stage references 32 times on a board of 64 squares, as a
scanning tool's export would lay it out. Each piece is one dense quad mesh
of a revolved profile (the knight's head bent forward and flattened) whose
surface carries smooth bumps and per-vertex jitter of a scan, closed at
its top and bottom by a fan of triangles around a pole: about 50,000 to
100,000 faces a piece, about 2.3 million in all. The meshes keep the
default `catmullClark` scheme, author no normals and no subdivision level
of their own; each colour (white and black pieces, light and dark squares,
the board's frame) is a `UsdPreviewSurface` bound to the prims it colours;
the stage has a camera framing the board. `--scale` multiplies the rings
and segments of each piece (0.5 gives about a quarter of the faces).
`--distinct` gives each of the 32 pieces a scan of its own instead (its
own layer under `pieces/`, named by its square, with its own bumps), as a
set scanned piece by piece is: no two meshes of the stage are alike.
`--instanceable` marks the referenced pieces `instanceable`, so copies of
a shape share one prototype.

Nothing but Python's standard library is used.
"""
import argparse
import math
import os
import random

SQUARE = 5.5  # a square's side, in centimetres
BOARD_TOP = 0.0

# Each distinct piece: its height, its profile as (height, radius) fractions
# of that height from the bottom pole to the top pole, and its segments
# around and rings along the profile at --scale 1.
PIECES = {
    "Pawn": (5.0, [(0, 0), (0, 0.36), (0.08, 0.36), (0.12, 0.28), (0.2, 0.22), (0.5, 0.12), (0.56, 0.2),
                   (0.62, 0.12), (0.7, 0.16), (0.82, 0.18), (0.94, 0.12), (1, 0)], 240, 240),
    "Rook": (5.6, [(0, 0), (0, 0.38), (0.08, 0.38), (0.14, 0.3), (0.7, 0.2), (0.74, 0.28), (0.98, 0.28),
                   (1, 0.22), (0.9, 0.2), (0.9, 0)], 256, 256),
    "Knight": (6.2, [(0, 0), (0, 0.36), (0.08, 0.36), (0.14, 0.28), (0.3, 0.22), (0.5, 0.2), (0.7, 0.2),
                     (0.85, 0.16), (0.96, 0.1), (1, 0)], 288, 288),
    "Bishop": (7.0, [(0, 0), (0, 0.3), (0.07, 0.3), (0.12, 0.22), (0.55, 0.1), (0.6, 0.16), (0.64, 0.1),
                     (0.8, 0.14), (0.9, 0.08), (0.94, 0.04), (0.97, 0.05), (1, 0)], 256, 280),
    "Queen": (8.4, [(0, 0), (0, 0.28), (0.07, 0.28), (0.12, 0.2), (0.6, 0.09), (0.66, 0.15), (0.7, 0.1),
                    (0.86, 0.16), (0.9, 0.12), (0.95, 0.06), (1, 0)], 288, 320),
    "King": (9.4, [(0, 0), (0, 0.27), (0.07, 0.27), (0.12, 0.19), (0.62, 0.08), (0.67, 0.14), (0.71, 0.09),
                   (0.86, 0.13), (0.9, 0.06), (0.95, 0.03), (0.97, 0.05), (1, 0)], 320, 320),
}
BACK_RANK = ["Rook", "Knight", "Bishop", "Queen", "King", "Bishop", "Knight", "Rook"]


def resample(profile, height, count):
    """`count` + 1 points evenly spaced by arc length along the profile, in
    centimetres, each corner eased so the silhouette reads as turned."""
    fine = []
    for (h0, r0), (h1, r1) in zip(profile, profile[1:]):
        for k in range(32):
            t = k / 32.0
            s = t * t * (3 - 2 * t)
            fine.append(((h0 + (h1 - h0) * t) * height, (r0 + (r1 - r0) * s) * height))
    fine.append((profile[-1][0] * height, profile[-1][1] * height))
    lengths = [0.0]
    for (a, b), (c, d) in zip(fine, fine[1:]):
        lengths.append(lengths[-1] + math.hypot(c - a, d - b))
    out, j = [], 0
    for i in range(count + 1):
        target = lengths[-1] * i / count
        while j < len(lengths) - 2 and lengths[j + 1] < target:
            j += 1
        span = lengths[j + 1] - lengths[j]
        t = (target - lengths[j]) / span if span > 0 else 0.0
        out.append((fine[j][0] + (fine[j + 1][0] - fine[j][0]) * t, fine[j][1] + (fine[j + 1][1] - fine[j][1]) * t))
    return out


def piece_mesh(name, scale, rng):
    """Points, face vertex counts and indices of one piece."""
    height, profile, segments, rings = PIECES[name]
    segments, rings = max(8, int(segments * scale)), max(8, int(rings * scale))
    samples = resample(profile, height, rings)
    # Smooth bumps: a few waves around and along the piece, of random phase.
    waves = [(rng.randint(2, 9), rng.uniform(3, 20), rng.uniform(0, 6.3), rng.uniform(0.004, 0.012))
             for _ in range(6)]
    points = [(0.0, 0.0, samples[0][0])]
    for i in range(1, rings):
        z, r = samples[i]
        for k in range(segments):
            a = 2 * math.pi * k / segments
            bump = sum(amp * math.sin(around * a + along * z / height + phase)
                       for around, along, phase, amp in waves)
            radius = max(0.0, r * (1 + bump) + rng.gauss(0, 0.004))
            x, y = radius * math.cos(a), radius * math.sin(a)
            if name == "Knight" and z > 0.35 * height:
                lift = (z - 0.35 * height) / (0.65 * height)
                x += 0.3 * height * lift * lift
                y *= 1 - 0.4 * lift
            points.append((x, y, z + rng.gauss(0, 0.002)))
    points.append((0.0, 0.0, samples[-1][0]))
    top = len(points) - 1
    counts, indices = [], []
    ring = lambda i, k: 1 + (i - 1) * segments + k % segments
    for k in range(segments):
        counts.append(3)
        indices += [0, ring(1, k + 1), ring(1, k)]
    for i in range(1, rings - 1):
        for k in range(segments):
            counts.append(4)
            indices += [ring(i, k), ring(i, k + 1), ring(i + 1, k + 1), ring(i + 1, k)]
    for k in range(segments):
        counts.append(3)
        indices += [ring(rings - 1, k), ring(rings - 1, k + 1), top]
    return points, counts, indices


def fmt(v):
    return "%.5g" % v


def tuples(points):
    return ", ".join("(" + fmt(x) + ", " + fmt(y) + ", " + fmt(z) + ")" for x, y, z in points)


def ints(values):
    return ", ".join(map(str, values))


def extent(points):
    lo = [min(p[i] for p in points) for i in range(3)]
    hi = [max(p[i] for p in points) for i in range(3)]
    return "[" + tuples([lo, hi]) + "]"


def mesh_text(name, points, counts, indices, indent, extra=""):
    pad = " " * indent
    return (f'{pad}def Mesh "{name}"\n{pad}{{\n'
            f'{pad}    uniform token subdivisionScheme = "catmullClark"\n'
            f'{pad}    float3[] extent = {extent(points)}\n'
            f'{pad}    int[] faceVertexCounts = [{ints(counts)}]\n'
            f'{pad}    int[] faceVertexIndices = [{ints(indices)}]\n'
            f'{pad}    point3f[] points = [{tuples(points)}]\n'
            f'{extra}{pad}}}\n')


def write_piece(directory, name, layer, scale, seed):
    """Writes the piece `name` as `layer`.usda, its scan's noise seeded by
    `seed` and the layer's name; its faces."""
    points, counts, indices = piece_mesh(name, scale, random.Random(f"{seed}:{layer}"))
    with open(os.path.join(directory, layer + ".usda"), "w") as out:
        out.write(f'#usda 1.0\n(\n    defaultPrim = "{name}"\n    metersPerUnit = 0.01\n    upAxis = "Z"\n)\n\n'
                  f'def Xform "{name}" (\n    kind = "component"\n)\n{{\n')
        out.write(mesh_text("Geom", points, counts, indices, 4))
        out.write("}\n")
    return len(counts)


def board_text():
    """The squares as two meshes (light and dark) and the frame as a slab."""
    light, dark = ([], [], []), ([], [], [])
    half = 4 * SQUARE
    for row in range(8):
        for col in range(8):
            points, counts, indices = light if (row + col) % 2 else dark
            x, y = -half + col * SQUARE, -half + row * SQUARE
            base = len(points)
            points += [(x, y, BOARD_TOP), (x + SQUARE, y, BOARD_TOP), (x + SQUARE, y + SQUARE, BOARD_TOP),
                       (x, y + SQUARE, BOARD_TOP)]
            counts.append(4)
            indices += [base, base + 1, base + 2, base + 3]
    rim, depth = half + 2.5, 2.0
    frame = [(-rim, -rim, BOARD_TOP - 0.01), (rim, -rim, BOARD_TOP - 0.01), (rim, rim, BOARD_TOP - 0.01),
             (-rim, rim, BOARD_TOP - 0.01), (-rim, -rim, -depth), (rim, -rim, -depth), (rim, rim, -depth),
             (-rim, rim, -depth)]
    frame_faces = [[0, 1, 2, 3], [4, 7, 6, 5], [0, 4, 5, 1], [1, 5, 6, 2], [2, 6, 7, 3], [3, 7, 4, 0]]
    text = '    def Xform "Board"\n    {\n'
    for name, (points, counts, indices), look in (("LightSquares", light, "BoardLight"),
                                                  ("DarkSquares", dark, "BoardDark")):
        text += mesh_text(name, points, counts, indices, 8, binding(look, 12))
    text += mesh_text("Frame", frame, [4] * 6, [i for f in frame_faces for i in f], 8, binding("BoardFrame", 12))
    return text + "    }\n"


def binding(look, indent):
    pad = " " * indent
    return f"{pad}rel material:binding = </ChessSet/Looks/{look}>\n"


LOOKS = {
    "White": ((0.82, 0.76, 0.64), 0.35),
    "Black": ((0.05, 0.04, 0.035), 0.3),
    "BoardLight": ((0.78, 0.68, 0.5), 0.5),
    "BoardDark": ((0.28, 0.16, 0.08), 0.5),
    "BoardFrame": ((0.18, 0.1, 0.05), 0.45),
}


def looks_text():
    text = '    def Scope "Looks"\n    {\n'
    for name, (colour, roughness) in LOOKS.items():
        text += (f'        def Material "{name}"\n        {{\n'
                 f'            token outputs:surface.connect = </ChessSet/Looks/{name}/PreviewSurface.outputs:surface>\n'
                 f'            def Shader "PreviewSurface"\n            {{\n'
                 f'                uniform token info:id = "UsdPreviewSurface"\n'
                 f'                color3f inputs:diffuseColor = ({", ".join(fmt(c) for c in colour)})\n'
                 f'                float inputs:roughness = {fmt(roughness)}\n'
                 f'                token outputs:surface\n            }}\n        }}\n')
    return text + "    }\n"


def camera_text():
    """A camera above the white side looking down at the board's middle
    (its local -Z towards the target, +Y up the picture)."""
    eye, target = (0.0, -62.0, 48.0), (0.0, 0.0, 3.0)
    z = [e - t for e, t in zip(eye, target)]
    n = math.sqrt(sum(c * c for c in z))
    z = [c / n for c in z]
    x = [-z[1], z[0], 0.0]  # (0, 0, 1) x z, normalised below
    n = math.sqrt(sum(c * c for c in x))
    x = [c / n for c in x]
    y = [z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]]
    rows = ", ".join("(" + ", ".join(fmt(c) for c in r) + ")" for r in (x + [0], y + [0], z + [0], list(eye) + [1]))
    return ('    def Camera "Camera"\n    {\n'
            f'        matrix4d xformOp:transform = ({rows})\n'
            '        uniform token[] xformOpOrder = ["xformOp:transform"]\n'
            '        float focalLength = 35\n        float horizontalAperture = 36\n'
            '        float verticalAperture = 20.25\n        float2 clippingRange = (1, 1000)\n    }\n')


def placements():
    """Each piece as (side, piece, square, x, y, turn about Z)."""
    half = 4 * SQUARE
    for side, back, front, turn in (("White", 0, 1, 0), ("Black", 7, 6, 180)):
        ranks = [(name, col, back) for col, name in enumerate(BACK_RANK)] + [("Pawn", col, front) for col in range(8)]
        for name, col, row in ranks:
            yield (side, name, "abcdefgh"[col] + str(row + 1), -half + (col + 0.5) * SQUARE,
                   -half + (row + 0.5) * SQUARE, turn)


def stage_text(layer_of, instanceable):
    """The stage; `layer_of(piece, square)` names the layer a piece references."""
    text = ('#usda 1.0\n(\n    defaultPrim = "ChessSet"\n    metersPerUnit = 0.01\n    upAxis = "Z"\n)\n\n'
            'def Xform "ChessSet" (\n    kind = "assembly"\n)\n{\n')
    text += camera_text() + looks_text() + board_text()
    for group in ("White", "Black"):
        text += f'    def Xform "{group}"\n    {{\n'
        for side, name, square, x, y, turn in placements():
            if side != group:
                continue
            text += (f'        def Xform "{name}_{square}" (\n'
                     f'            prepend apiSchemas = ["MaterialBindingAPI"]\n'
                     f'            instanceable = {"true" if instanceable else "false"}\n'
                     f'            prepend references = @./pieces/{layer_of(name, square)}.usda@\n        )\n        {{\n'
                     f'            rel material:binding = </ChessSet/Looks/{side}>\n'
                     f'            double3 xformOp:translate = ({fmt(x)}, {fmt(y)}, {fmt(BOARD_TOP)})\n'
                     f'            float xformOp:rotateZ = {turn}\n'
                     '            uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateZ"]\n'
                     '        }\n')
        text += "    }\n"
    return text + "}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="chess_set")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=1)
    layout = parser.add_mutually_exclusive_group()
    layout.add_argument("--distinct", action="store_true")
    layout.add_argument("--instanceable", action="store_true")
    args = parser.parse_args()
    pieces = os.path.join(args.out, "pieces")
    os.makedirs(pieces, exist_ok=True)
    if args.distinct:
        layer_of = lambda name, square: f"{name}_{square}"
        faces = [write_piece(pieces, name, layer_of(name, square), args.scale, args.seed)
                 for _, name, square, _, _, _ in placements()]
    else:
        layer_of = lambda name, square: name
        shapes = {name: write_piece(pieces, name, name, args.scale, args.seed) for name in PIECES}
        faces = [shapes[name] for _, name, _, _, _, _ in placements()]
    with open(os.path.join(args.out, "chess_set.usda"), "w") as out:
        out.write(stage_text(layer_of, args.instanceable))
    print(f"{os.path.join(args.out, 'chess_set.usda')}: 32 pieces of {min(faces):,} to {max(faces):,} faces, "
          f"{sum(faces):,} in all, {'each its own scan' if args.distinct else 'six shapes referenced'}"
          f"{', instanceable' if args.instanceable else ''}")


if __name__ == "__main__":
    main()
