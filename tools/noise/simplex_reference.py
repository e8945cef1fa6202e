#!/usr/bin/python3
"""Reference values of simplex noise for the tests of the Tolvane module.

An implementation of its own of the published simplex-noise algorithm (skewed simplex grid,
gradients picked through the permutation table of improved Perlin noise), written from the
algorithm rather than from the module's code:

- arithmetic in IEEE single precision, every operation rounded to float32 as the module computes
  (exact: a double result of one float operation rounds correctly to float);
- the 4D corner order derived by ranking the four offsets (no lookup table), the 4D gradients
  generated from their definition (one zero component, the other three +-1);
- fastfloor(x) = int(x) for x > 0, else int(x) - 1, as in the reference form.

It prints tests/data/simplex-noise.tsv:

    python3 tools/noise/simplex_reference.py > tests/data/simplex-noise.tsv
    python3 tools/noise/simplex_reference.py --check     # exit 1 when the committed file differs

Rows: "raw2"/"raw3"/"raw4" with the coordinates and the noise value; "oct2"/"oct3" with octaves,
persistence, scale, coordinates and value; "stratus" and "fog" with a sampled area (as the
module's generators sample it) and each record's position, noise value and filled flag.
"""
import os
import struct
import sys

PERM_HALF = [
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240,
    21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88,
    237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83,
    111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80,
    73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3,
    64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17,
    182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129,
    22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238,
    210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184,
    84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195,
    78, 66, 215, 61, 156, 180,
]
assert sorted(PERM_HALF) == list(range(256)), "the table is a permutation of 0..255"
PERM = PERM_HALF * 2

# The 12 midpoints of the edges of a cube centred on the origin.
GRAD3 = [(1, 1, 0), (-1, 1, 0), (1, -1, 0), (-1, -1, 0), (1, 0, 1), (-1, 0, 1), (1, 0, -1), (-1, 0, -1),
         (0, 1, 1), (0, -1, 1), (0, 1, -1), (0, -1, -1)]


def make_grad4():
    """Grouped by the place of the zero; within a group the signs +++, ++-, +-+, ... ---."""
    out = []
    for zero in range(4):
        for signs in range(8):
            values = [1 if not (signs >> (2 - k)) & 1 else -1 for k in range(3)]
            vector = values[:zero] + [0] + values[zero:]
            out.append(tuple(vector))
    return out


GRAD4 = make_grad4()


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    return f32(a / b)


def fsqrt(a):
    return f32(a ** 0.5)


def fastfloor(x):
    return int(x) if x > 0 else int(x) - 1


F2 = mul(0.5, sub(fsqrt(3.0), 1.0))
G2 = div(sub(3.0, fsqrt(3.0)), 6.0)
F3 = div(1.0, 3.0)
G3 = div(1.0, 6.0)
F4 = div(sub(fsqrt(5.0), 1.0), 4.0)
G4 = div(sub(5.0, fsqrt(5.0)), 20.0)


def dot(g, offsets):
    total = mul(float(g[0]), offsets[0])
    for k in range(1, len(offsets)):
        total = add(total, mul(float(g[k]), offsets[k]))
    return total


def corner(r2, g, offsets):
    t = r2
    for o in offsets:
        t = sub(t, mul(o, o))
    if t < 0:
        return 0.0
    t = mul(t, t)
    return mul(mul(t, t), dot(g, offsets))


def first_corner(point):
    """The integer cell of the skewed grid holding the point, and the offsets from its first corner."""
    n = len(point)
    s = point[0]
    for c in point[1:]:
        s = add(s, c)
    s = mul(s, {2: F2, 3: F3, 4: F4}[n])
    cell = [fastfloor(add(c, s)) for c in point]
    t = mul(float(sum(cell)), {2: G2, 3: G3, 4: G4}[n])
    return cell, [sub(point[k], sub(float(cell[k]), t)) for k in range(n)]


def simplex_noise(point, r2, scale):
    """Noise at a point of n = len(point) dimensions by the general simplex construction."""
    n = len(point)
    unskew = {2: G2, 3: G3, 4: G4}[n]
    cell, first = first_corner(point)
    # Rank each offset by how many others it exceeds (ties: neither exceeds): the corners step
    # along the axes from the largest offset down.
    rank = [0] * n
    for a in range(n):
        for b in range(a + 1, n):
            if first[a] > first[b]:
                rank[a] += 1
            else:
                rank[b] += 1
    steps = []
    for m in range(n + 1):
        steps.append([1 if rank[k] >= n - m else 0 for k in range(n)])
    total = 0.0
    masked = [c & 255 for c in cell]
    contributions = []
    for m, step in enumerate(steps):
        offsets = [add(sub(first[k], float(step[k])), mul(float(m), unskew)) for k in range(n)]
        index = 0
        for k in reversed(range(n)):
            index = PERM[masked[k] + step[k] + index]
        if n == 4:
            g = GRAD4[index % 32]
        else:
            g = GRAD3[index % 12]
        contributions.append(corner(r2, g, offsets))
    for c in contributions:
        total = add(total, c)
    return mul(scale, total)


def offset_order(point):
    """The order of the offsets of a 4D point from its first simplex corner (largest first)."""
    first = first_corner(point)[1]
    return tuple(sorted(range(4), key=lambda k: -first[k]))


def raw2(x, y):
    return simplex_noise([x, y], 0.5, 70.0)


def raw3(x, y, z):
    return simplex_noise([x, y, z], 0.6, 32.0)


def raw4(x, y, z, w):
    return simplex_noise([x, y, z, w], 0.6, 27.0)


def octave(raw, octaves, persistence, scale, point):
    total = 0.0
    frequency = scale
    amplitude = 1.0
    max_amplitude = 0.0
    i = 0
    while float(i) < octaves:
        total = add(total, mul(raw(*[mul(c, frequency) for c in point]), amplitude))
        frequency = mul(frequency, 2.0)
        max_amplitude = add(max_amplitude, amplitude)
        amplitude = mul(amplitude, persistence)
        i += 1
    return div(total, max_amplitude)


def level(n):
    return mul(add(n, 1.0), 0.5)


def stratus_records(resolution, width, depth, density):
    step = resolution // 10
    z = 0
    while z < depth:
        x = 0
        while x < width:
            n = octave(raw2, 12.0, f32(0.85), f32(0.1), [float(x), float(z)])
            yield (x, 0, z, n, density > level(n))
            x += step
        z += step


def fog_records(width, height, depth, density):
    y = 0.0
    while y < height:
        x = 0.0
        while x < width:
            z = 0.0
            while z < depth:
                n = octave(raw3, 12.0, f32(0.85), f32(0.1), [x, y, z])
                yield (x, y, z, n, density > level(n))
                z = add(z, 25.0)
            x = add(x, 25.0)
        y = add(y, 25.0)


def fmt(v):
    return repr(float(v))


def table():
    lines = ["# Simplex noise reference values: tools/noise/simplex_reference.py (float32 arithmetic)."]
    points2 = [(0.0, 0.0), (0.5, 0.25), (-1.75, 3.2), (12.3, -7.7), (100.5, 200.25), (-0.001, 0.001),
               (3.0, 3.0), (-4.0, -2.0)]
    for p in points2:
        lines.append("\t".join(["raw2"] + [fmt(c) for c in p] + [fmt(raw2(*[f32(c) for c in p]))]))
    points3 = [(0.0, 0.0, 0.0), (0.5, 0.25, 0.125), (-1.75, 3.2, 0.6), (12.3, -7.7, 4.4), (100.5, 20.25, -30.75),
               (2.0, 2.0, 2.0), (-3.0, 1.0, -5.0), (0.3, 0.7, 0.2)]
    for p in points3:
        lines.append("\t".join(["raw3"] + [fmt(c) for c in p] + [fmt(raw3(*[f32(c) for c in p]))]))
    points4 = [(0.0, 0.0, 0.0, 0.0), (0.5, 0.25, 0.125, 0.0625), (-1.75, 3.2, 0.6, -2.4), (12.3, -7.7, 4.4, 9.1),
               (0.9, 0.1, 0.5, 0.3), (0.1, 0.9, 0.3, 0.5), (0.3, 0.5, 0.9, 0.1), (0.5, 0.3, 0.1, 0.9),
               (7.25, -3.5, 2.75, -11.5), (-0.2, -0.6, -0.4, -0.8)]
    # And points of a fixed pseudo-random sequence until every one of the 24 orders of the four
    # offsets (every path through the 4D simplex table) has been met.
    orders = set()
    state = 12345
    while len(orders) < 24:
        coordinates = []
        for _ in range(4):
            state = (state * 1103515245 + 12345) % 2147483648
            coordinates.append(round((state / 2147483648.0) * 40.0 - 20.0, 3))
        order = offset_order([f32(c) for c in coordinates])
        if order not in orders:
            orders.add(order)
            points4.append(tuple(coordinates))
    for p in points4:
        lines.append("\t".join(["raw4"] + [fmt(c) for c in p] + [fmt(raw4(*[f32(c) for c in p]))]))
    for octaves, persistence, scale, p in [(1, 0.5, 1.0, (0.5, 0.25)), (12, 0.85, 0.1, (40.0, 30.0)),
                                           (4, 0.5, 0.37, (-5.5, 8.25))]:
        value = octave(raw2, float(octaves), f32(persistence), f32(scale), [f32(c) for c in p])
        lines.append("\t".join(["oct2", str(octaves), fmt(persistence), fmt(scale)] + [fmt(c) for c in p] +
                               [fmt(value)]))
    for octaves, persistence, scale, p in [(1, 0.5, 1.0, (0.5, 0.25, 0.75)), (12, 0.85, 0.1, (50.0, 25.0, 75.0)),
                                           (3, 0.6, 0.21, (-5.5, 8.25, 1.5))]:
        value = octave(raw3, float(octaves), f32(persistence), f32(scale), [f32(c) for c in p])
        lines.append("\t".join(["oct3", str(octaves), fmt(persistence), fmt(scale)] + [fmt(c) for c in p] +
                               [fmt(value)]))
    # The generators' areas: resolution, width, depth (stratus, density 0.8); width, height, depth
    # (fog, density 0.6).
    for resolution, width, depth in [(100, 50, 50), (100, 55, 32), (250, 100, 75), (10, 6, 4)]:
        for x, y, z, n, filled in stratus_records(resolution, width, depth, f32(0.8)):
            lines.append("\t".join(["stratus", str(resolution), fmt(width), fmt(depth), fmt(x), fmt(y), fmt(z),
                                    fmt(n), "1" if filled else "0"]))
    for width, height, depth in [(100, 50, 75), (60, 30, 130)]:
        for x, y, z, n, filled in fog_records(width, height, depth, f32(0.6)):
            lines.append("\t".join(["fog", fmt(width), fmt(height), fmt(depth), fmt(x), fmt(y), fmt(z), fmt(n),
                                    "1" if filled else "0"]))
    return "\n".join(lines) + "\n"


def main():
    text = table()
    if "--check" in sys.argv[1:]:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data",
                            "simplex-noise.tsv")
        with open(path) as committed:
            if committed.read() != text:
                print("tests/data/simplex-noise.tsv differs from what the script prints", file=sys.stderr)
                return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
