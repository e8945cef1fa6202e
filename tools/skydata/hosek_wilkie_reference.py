#!/usr/bin/python3
"""Writes tests/data/hosek-wilkie-reference.tsv: expected Hosek-Wilkie coefficients, channel
radiances and radiance distribution values, computed straight from the published data file.

This is a second, independent evaluation of the model, written from the paper, for checking the
library's own code; it shares nothing with the library or with generate_sky_data.py.

Model (L. Hosek and A. Wilkie, "An Analytic Model for Full Spectral Sky-Dome Radiance", ACM
Transactions on Graphics 31(4), 2012, article 95: the analytic radiance formula and its
interpolation over the fitted parameters; CIE XYZ dataset of the authors' sample implementation,
version 1.4a):

  Radiance of a channel in the direction with zenith angle theta and angle gamma to the sun:
      L = F(theta, gamma) * L_M
      F = (1 + A exp(B / (cos theta + 0.01))) *
          (C + D exp(E gamma) + F cos^2 gamma + G chi(I, gamma) + H sqrt(cos theta))
      chi(g, a) = (1 + cos^2 a) / (1 + g^2 - 2 g cos a)^(3/2)
  The paper writes the last two coefficients the other way round (G chi(H, gamma) + I sqrt(cos
  theta)); the dataset stores them in the order (weight of sqrt(cos theta), anisotropy g), which is
  the order used here and the order of the columns H and I of the data file (its I column holds
  the anisotropy values, -0.26 to 1.56, while H spans -5.6 to 8.8). For directions at or below the
  horizon cos theta is taken as at least 1e-10 (the model itself is fitted above the horizon only).

  Each of the nine coefficients and L_M is a quintic Bezier curve in u = (elevation / (pi/2))^(1/3)
  over six control points, stored per ground albedo (0 and 1) and per whole turbidity 1..10, and
  interpolated linearly in albedo and in turbidity between the two neighbouring whole values.
  Elevation is the solar elevation in radians, taken as at least 0; pi is 3.14159265, the value the
  library uses everywhere. Turbidity is clamped to the tables' range [1, 10] first; at 10 only the
  last row is used. L_M is finally multiplied by the radiance scale.

Usage:
  python3 tools/skydata/hosek_wilkie_reference.py [--data DIR] [--check]
  --data DIR   folder holding hosek-wilkie-xyz.txt (default: ../shared/data beside the repository)
  --check      write nothing; exit 1 if the committed table differs, 77 if the data file is absent.
"""

import argparse
import math
import os
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUTPUT = os.path.join(REPO, "tests", "data", "hosek-wilkie-reference.tsv")
DATA_FILE = "hosek-wilkie-xyz.txt"
PI = 3.14159265

# The grid: turbidities outside [1, 10] exercise the clamp, 9.99/10 the last row, negative
# elevation the lower limit, asin(1) the sun at the zenith; the last two directions lie on and
# below the horizon.
TURBIDITIES = [0.5, 1.0, 2.5, 3.7, 6.25, 9.99, 10.0, 12.0]
ALBEDOS = [0.0, 0.35, 1.0]
ELEVATIONS = [-0.2, 0.0, 0.02, 0.3, 0.75, 1.2, math.asin(1.0)]
RADIANCE_SCALES = [1.0, 2.5]  # 2.5 only for one turbidity and albedo, see configurations()
DIRECTIONS = [(0.0, 0.0), (0.5, 0.05), (1.0, 0.7), (math.asin(1.0), PI), (1.9, 1.2)]


def load(path):
    """Returns (coefficients, radiances): coefficients[(channel, albedo, turbidity, point)] is the
    list of the nine values A..I; radiances[(channel, albedo, turbidity)] the six control points."""
    coefficients = {}
    radiances = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) == 13:
                key = tuple(int(w) for w in words[:4])
                coefficients[key] = [float(w) for w in words[4:]]
            elif len(words) == 9:
                key = tuple(int(w) for w in words[:3])
                radiances[key] = [float(w) for w in words[3:]]
            else:
                raise ValueError("unexpected line: " + line.strip())
    if len(coefficients) != 360 or len(radiances) != 60:
        raise ValueError("expected 360 coefficient and 60 radiance lines")
    return coefficients, radiances


def bezier(points, u):
    """Quintic Bezier curve through six control points, in Bernstein form."""
    return sum(math.comb(5, j) * u ** j * (1.0 - u) ** (5 - j) * p for j, p in enumerate(points))


def corners(turbidity, albedo):
    """(albedo table, whole turbidity, weight) of the rows mixed for a turbidity and an albedo."""
    turbidity = min(max(turbidity, 1.0), 10.0)
    low = int(turbidity)
    frac = turbidity - low
    result = []
    for row, weight in ((low, 1.0 - frac), (low + 1, frac)):
        if row > 10:
            continue
        result.append((0, row, (1.0 - albedo) * weight))
        result.append((1, row, albedo * weight))
    return result


def model(data, turbidity, albedo, elevation, scale):
    """Per channel: (nine coefficients, radiance)."""
    coefficients, radiances = data
    u = (max(elevation, 0.0) / (PI / 2.0)) ** (1.0 / 3.0)
    result = []
    for channel in range(3):
        values = [0.0] * 9
        radiance = 0.0
        for table, row, weight in corners(turbidity, albedo):
            for k in range(9):
                points = [coefficients[(channel, table, row, j)][k] for j in range(6)]
                values[k] += weight * bezier(points, u)
            radiance += weight * bezier(radiances[(channel, table, row)], u)
        result.append((values, radiance * scale))
    return result


def distribution(c, theta, gamma):
    """F(theta, gamma) of the paper with the dataset's coefficient order, see the module notes."""
    a, b, cc, d, e, f, g, h, i = c
    cos_theta = max(math.cos(theta), 1e-10)
    cos_gamma = math.cos(gamma)
    chi = (1.0 + cos_gamma ** 2) / (1.0 + i * i - 2.0 * i * cos_gamma) ** 1.5
    return (1.0 + a * math.exp(b / (cos_theta + 0.01))) * (
        cc + d * math.exp(e * gamma) + f * cos_gamma ** 2 + g * chi + h * math.sqrt(cos_theta))


def configurations():
    for turbidity in TURBIDITIES:
        for albedo in ALBEDOS:
            for elevation in ELEVATIONS:
                for scale in RADIANCE_SCALES:
                    if scale != 1.0 and (turbidity, albedo) != (3.7, 0.35):
                        continue
                    yield turbidity, albedo, elevation, scale


def table(data):
    lines = [
        "# Hosek-Wilkie sky model, CIE XYZ: expected coefficients and radiance distribution values.",
        "# Generated by tools/skydata/hosek_wilkie_reference.py from hosek-wilkie-xyz.txt (the published",
        "# dataset, version 1.4a); do not edit. Numbers are the shortest decimal text of the double.",
        "# Angles in radians; channel 0 = X, 1 = Y, 2 = Z.",
        "# coefficients rows: turbidity albedo elevation scale channel A B C D E F G H I radiance",
        "# distribution rows: turbidity albedo elevation scale theta gamma FX FY FZ",
        "#   (F is the distribution of the channel, to be multiplied by its radiance)",
    ]
    for turbidity, albedo, elevation, scale in configurations():
        inputs = [repr(turbidity), repr(albedo), repr(elevation), repr(scale)]
        channels = model(data, turbidity, albedo, elevation, scale)
        for channel, (values, radiance) in enumerate(channels):
            lines.append("\t".join(["coefficients"] + inputs + [str(channel)] + [repr(v) for v in values + [radiance]]))
        if scale != 1.0:
            continue  # the scale leaves the distribution alone
        for theta, gamma in DIRECTIONS:
            values = [distribution(c, theta, gamma) for c, _ in channels]
            lines.append("\t".join(["distribution"] + inputs + [repr(theta), repr(gamma)] + [repr(v) for v in values]))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=os.path.normpath(os.path.join(REPO, "..", "shared", "data")))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    path = os.path.join(args.data, DATA_FILE)
    if not os.path.isfile(path):
        print("hosek_wilkie_reference: {} not found".format(path), file=sys.stderr)
        return 77 if args.check else 2
    try:
        text = table(load(path))
    except (OSError, ValueError, KeyError) as error:
        print("hosek_wilkie_reference: {}".format(error), file=sys.stderr)
        return 2
    if args.check:
        try:
            with open(OUTPUT, encoding="utf-8", newline="") as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            print("hosek_wilkie_reference: {} is out of date".format(os.path.relpath(OUTPUT, REPO)), file=sys.stderr)
            return 1
        return 0
    with open(OUTPUT + ".tmp", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(OUTPUT + ".tmp", OUTPUT)
    print("wrote {}".format(os.path.relpath(OUTPUT, REPO)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
