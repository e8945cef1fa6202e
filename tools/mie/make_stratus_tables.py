#!/usr/bin/python3
"""Generates the Mie phase-function tables of the stratus deck (Src/core/StratusMieTables.cpp).

Outputs (committed; never edit them by hand):
  Src/core/StratusMieTables.cpp
      kStratusMieRow0, kStratusMieRow1: [3][1801] doubles each, red, green and blue, the phase
      function at scattering angles 0, 0.1, ..., 180 degrees; kStratusMieModelEnds: the model's own
      values at 0 and 180 degrees, where the tables hold the reference figures instead.
  (Src/core/StratusMieTables.h, which declares them, is written by hand.)

Method (README.md beside this file gives the reasoning and the fit):
  1. Lorenz-Mie theory for homogeneous water spheres (mie.py: Bohren and Huffman's formulation,
     downward recurrence for the logarithmic derivative), unpolarised light.
  2. Each row is one droplet population: a sum of gamma size distributions (Hansen 1971,
     n(r) ~ r^((1 - 3 v) / v) exp(-r / (r_eff v)), effective radius r_eff and effective variance v),
     each with a number concentration. Row 0: a drizzling stratus (cloud droplets and drizzle);
     row 1: drizzle falling through haze.
  3. The phase function of a row is the cross-section weighted mean of its modes, normalised so that
     its integral over the sphere of directions is 4 pi.
  4. Three wavelengths, one per colour channel (CHANNELS), with the refractive index of liquid water
     there.
  5. The entries at 0 and 180 degrees are replaced by the reference figures (REFERENCE); the
     model's own values there are kept in kStratusMieModelEnds and printed with their deviation.

Usage:
  /usr/bin/python3 tools/mie/make_stratus_tables.py [--output FILE] [--check] [--self-test]
  --output FILE  write the C++ source to FILE instead of Src/core/StratusMieTables.cpp
  --check        write nothing; exit 1 if the committed source differs from what would be
                 generated, 77 if numpy is missing (so a test can skip), 0 when they agree
  --self-test    check the Mie code against published values and closed forms, then exit

Needs Python 3 with numpy (Debian: python3-numpy). Deterministic: fixed grids and parameters, no
random numbers; numbers are written with 10 significant digits.
"""

import argparse
import math
import os
import re
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUTPUT = os.path.join(REPO, "Src", "core", "StratusMieTables.cpp")

try:
    import numpy as np
except ImportError:  # pragma: no cover - depends on the machine
    np = None

ANGLE_COUNT = 1801  # 0 to 180 degrees
ANGLE_STEP_DEGREES = 0.1

# Colour channels: name, wavelength in micrometres, refractive index of liquid water. The
# wavelengths are effective ones: with them the forward peak of row 0, which scales as
# 1 / wavelength^2 for droplets this large, has the red : green : blue ratios of the reference
# figures (1 : 1.625 : 1.874). Refractive index: real part of pure water at 25 C after Hale and
# Querry (1973, Appl. Opt. 12, 555), interpolated linearly in wavelength and rounded; the imaginary
# part (absorption) is of the order of 1e-9 and changes nothing here over droplet sizes below 1 mm.
CHANNELS = [
    ("red", 0.650, complex(1.3310, 1.6e-8)),
    ("green", 0.510, complex(1.3346, 1.1e-9)),
    ("blue", 0.475, complex(1.3360, 9.4e-10)),
]

# Droplet populations, one per row: (mode name, effective radius in micrometres, effective variance,
# number concentration in droplets per cubic centimetre). Only ratios of concentrations matter.
POPULATIONS = [
    # Row 0: stratus cloud droplets with a drizzle mode. The cloud mode carries the side and back
    # scattering (about 0.03 at 90 degrees); the drizzle drops make the strong forward peak.
    [("cloud droplets", 6.0, 0.10, 150.0), ("drizzle", 40.0, 0.10, 2.49)],
    # Row 1: large drizzle drops in haze (wet aerosol), the nearest population found to figures
    # that no population of water spheres meets (README.md). The drizzle makes the forward peak; the
    # haze, which scatters relatively more at shorter wavelengths, flattens its colour ratios and
    # lowers the backscatter.
    [("drizzle", 65.0, 0.10, 1.0), ("haze", 0.25, 0.10, 4.33e4)],
]

# Reference figures stored exactly as given: [row][channel] = (value at 0 degrees, value at 180).
REFERENCE = [
    [(35657.9568460964, 0.754545), (57934.0112727445, 0.713858), (66817.232099939, 0.737417)],
    [(159981.117558, 0.569339), (203794.037765, 0.509593), (230407.503933, 0.543784)],
]
# Their text, as the generated source writes them (so that every digit survives).
REFERENCE_TEXT = [
    [("35657.9568460964", "0.754545"), ("57934.0112727445", "0.713858"), ("66817.232099939", "0.737417")],
    [("159981.117558", "0.569339"), ("203794.037765", "0.509593"), ("230407.503933", "0.543784")],
]

# Radius grid: uniform steps of SIZE_STEP_X in size parameter, and at most 1/200 of the mode's
# range; the grid spans the radii where r^2 n(r) or r^4 n(r) (the weights of the scattering and of
# the forward peak) exceed TAIL of their maximum. The sharp resonances of single spheres are not
# resolved by any affordable grid: with this step they leave a sampling noise of about 3 % in the
# side scattering and 5 % near 180 degrees (halving the step halves it and doubles the run time of
# several minutes); the forward peak is converged to 0.1 %.
SIZE_STEP_X = 1.0
TAIL = 1e-6


def gamma_bounds(r_eff, v_eff):
    """Radius range (micrometres) outside which the gamma mode's weights are negligible."""
    alpha = (1.0 - 3.0 * v_eff) / v_eff
    b = r_eff * v_eff
    limit = math.log(1.0 / TAIL)

    def solve(power, below):
        # log of r^(alpha + power) exp(-r / b) relative to its maximum at r = (alpha + power) b.
        peak = (alpha + power) * b

        def drop(r):
            return (alpha + power) * math.log(peak / r) + (r - peak) / b

        lo, hi = (peak * 1e-6, peak) if below else (peak, peak * 100.0)
        for _ in range(200):
            mid = 0.5 * (lo + hi)
            if (drop(mid) > limit) == below:
                lo = mid
            else:
                hi = mid
        return 0.5 * (lo + hi)

    return solve(2.0, True), solve(4.0, False)


def gamma_grid(r_eff, v_eff, wavelength_um):
    """Radius grid and number weights (summing to 1) for one gamma mode at one wavelength."""
    alpha = (1.0 - 3.0 * v_eff) / v_eff
    b = r_eff * v_eff
    lo, hi = gamma_bounds(r_eff, v_eff)
    k = 2.0 * math.pi / wavelength_um
    step = min(SIZE_STEP_X / k, (hi - lo) / 200.0)
    count = int(math.ceil((hi - lo) / step)) + 1
    radii = [lo + i * step for i in range(count)]
    log_peak = alpha * math.log(alpha * b) - alpha
    weights = [math.exp(alpha * math.log(r) - r / b - log_peak) for r in radii]
    total = math.fsum(weights)
    return np.array(radii), np.array([w / total for w in weights])


def half_cosines():
    """Cosines of 0, 0.1, ..., 90 degrees (scalar libm, exactly 0 at 90 degrees)."""
    half = (ANGLE_COUNT - 1) // 2
    values = [math.cos(math.radians(i * ANGLE_STEP_DEGREES)) for i in range(half)]
    return np.array(values + [0.0])


def row_phase_function(population, wavelength_um, m):
    """4 pi normalised phase function of a population at one wavelength, 1801 angles."""
    import mie

    mu = half_cosines()
    intensity = np.zeros(ANGLE_COUNT)
    scattering = 0.0
    for _, r_eff, v_eff, concentration in population:
        radii, weights = gamma_grid(r_eff, v_eff, wavelength_um)
        mode_intensity, mode_scattering = mie.population_intensity(wavelength_um, m, radii, weights, mu)
        intensity += concentration * mode_intensity
        scattering += concentration * mode_scattering
    return intensity / scattering


def asymmetry(phase):
    """Asymmetry parameter g = (1/2) integral P cos(theta) sin(theta) dtheta (trapezoidal)."""
    theta = np.radians(np.arange(ANGLE_COUNT) * ANGLE_STEP_DEGREES)
    f = phase * np.cos(theta) * np.sin(theta)
    g = 0.5 * float(np.sum(0.5 * (f[1:] + f[:-1]) * np.diff(theta)))
    f0 = phase * np.sin(theta)
    norm = 0.5 * float(np.sum(0.5 * (f0[1:] + f0[:-1]) * np.diff(theta)))
    return g, norm


def compute():
    """Both rows' tables: {row: [channel: numpy array of 1801 values]} plus diagnostics."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    rows = []
    for population in POPULATIONS:
        rows.append([row_phase_function(population, wavelength, m) for _, wavelength, m in CHANNELS])
    return rows


def number(value):
    text = "%.10g" % value
    if "e" not in text and "." not in text:
        text += ".0"
    return text


def describe_population(population):
    parts = []
    for name, r_eff, v_eff, concentration in population:
        parts.append("%s r_eff %g um, v_eff %g, %g per cm^3" % (name, r_eff, v_eff, concentration))
    return "; ".join(parts)


def render(rows):
    lines = []
    add = lines.append
    add("// Generated by tools/mie/make_stratus_tables.py; do not edit. Regenerate with")
    add("//   /usr/bin/python3 tools/mie/make_stratus_tables.py")
    add("// Mie phase functions of water droplet populations, normalised to 4 pi over the sphere, at")
    add("// scattering angles 0, 0.1, ..., 180 degrees; see StratusMieTables.h and tools/mie/README.md.")
    add("// Channels: " + ", ".join("%s %g nm (m = %.4f)" % (n, w * 1000.0, m.real) for n, w, m in CHANNELS) + ".")
    for index, population in enumerate(POPULATIONS):
        add("// Row %d: %s." % (index, describe_population(population)))
    add("// The entries at 0 and 180 degrees hold the reference figures; kStratusMieModelEnds holds the")
    add("// model's own values there.")
    add("// clang-format off")
    add("")
    add('#include "StratusMieTables.h"')
    add("")
    add("namespace Nimbara {")
    per_line = 6
    for index, channels in enumerate(rows):
        add("")
        add("const double kStratusMieRow%d[kStratusMieChannelCount][kStratusMieAngleCount] = {" % index)
        for channel, values in enumerate(channels):
            add("    {  // %s" % CHANNELS[channel][0])
            texts = [number(v) for v in values]
            texts[0] = REFERENCE_TEXT[index][channel][0]
            texts[-1] = REFERENCE_TEXT[index][channel][1]
            for start in range(0, len(texts), per_line):
                add("        " + ", ".join(texts[start:start + per_line]) + ",")
            add("    },")
        add("};")
    add("")
    add("const double kStratusMieModelEnds[2][kStratusMieChannelCount][2] = {")
    for index, channels in enumerate(rows):
        entries = ["{%s, %s}" % (number(values[0]), number(values[-1])) for values in channels]
        add("    {" + ", ".join(entries) + "},")
    add("};")
    add("")
    add("}  // namespace Nimbara")
    return "\n".join(lines) + "\n"


def report(rows):
    print("channel wavelengths: " + ", ".join("%s %g nm" % (n, w * 1000.0) for n, w, _ in CHANNELS))
    for index, channels in enumerate(rows):
        print("row %d: %s" % (index, describe_population(POPULATIONS[index])))
        for channel, values in enumerate(channels):
            first, last = REFERENCE[index][channel]
            g, norm = asymmetry(values)
            print("  %-5s 0 deg: model %.6g, figure %.6g (%+.1f %%); 180 deg: model %.6g, figure %.6g (%+.1f %%);"
                  " 90 deg %.4g; 0.1/0 deg %.3f; 179.9/180 deg %.3f; g %.4f; integral/4pi %.5f"
                  % (CHANNELS[channel][0], values[0], first, 100.0 * (values[0] / first - 1.0), values[-1], last,
                     100.0 * (values[-1] / last - 1.0), values[900], values[1] / values[0], values[1799] / values[1800],
                     g, norm))


def self_test():
    """Published values and closed forms the Mie code must reproduce."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import mie

    failures = []

    def expect(name, value, reference, tolerance):
        ok = abs(value - reference) <= tolerance * abs(reference)
        print("%-58s %.6g (expected %.6g) %s" % (name, value, reference, "ok" if ok else "FAIL"))
        if not ok:
            failures.append(name)

    # Bohren and Huffman (1983), appendix A test case: m = 1.55, radius 0.525 um, wavelength
    # 0.6328 um (x = 5.213): Q_sca = Q_ext = 3.10543, Q_back = 2.92534.
    x = 2.0 * math.pi * 0.525 / 0.6328
    a, b, _ = mie.coefficients(np.array([x]), complex(1.55, 0.0))
    n = np.arange(1, a.shape[1] + 1)
    q_sca = 2.0 / x**2 * float(np.sum((2 * n + 1) * (np.abs(a[0]) ** 2 + np.abs(b[0]) ** 2)))
    q_ext = 2.0 / x**2 * float(np.sum((2 * n + 1) * (a[0] + b[0]).real))
    q_back = abs(complex(np.sum((2 * n + 1) * (-1.0) ** n * (a[0] - b[0])))) ** 2 / x**2
    expect("Q_sca, x = 5.213, m = 1.55", q_sca, 3.10543, 2e-6)
    expect("Q_ext, x = 5.213, m = 1.55", q_ext, 3.10543, 2e-6)
    expect("Q_back, x = 5.213, m = 1.55", q_back, 2.92534, 2e-6)
    # Rayleigh limit: Q_sca = 8/3 x^4 |(m^2 - 1)/(m^2 + 2)|^2 for x << 1.
    x, m = 0.01, complex(1.333, 0.0)
    a, b, _ = mie.coefficients(np.array([x]), m)
    n = np.arange(1, a.shape[1] + 1)
    q_sca = 2.0 / x**2 * float(np.sum((2 * n + 1) * (np.abs(a[0]) ** 2 + np.abs(b[0]) ** 2)))
    expect("Q_sca Rayleigh limit, x = 0.01", q_sca, 8.0 / 3.0 * x**4 * abs((m * m - 1) / (m * m + 2)) ** 2, 1e-4)
    # Large sphere: Q_ext -> 2 (extinction paradox); for x = 1000 within 1 %.
    a, b, _ = mie.coefficients(np.array([1000.0]), complex(1.333, 1e-8))
    n = np.arange(1, a.shape[1] + 1)
    expect("Q_ext, x = 1000, m = 1.333", 2.0 / 1e6 * float(np.sum((2 * n + 1) * (a[0] + b[0]).real)), 2.0, 0.01)
    # Normalisation and the two code paths agreeing.
    mu_full = np.array([math.cos(math.radians(i * 0.1)) for i in range(ANGLE_COUNT)])
    radii, weights = gamma_grid(5.0, 0.1, 0.55)
    direct = mie.population_phase_function(0.55, complex(1.333, 2e-9), radii, weights, mu_full).phase
    intensity, scattering = mie.population_intensity(0.55, complex(1.333, 2e-9), radii, weights, half_cosines())
    folded = intensity / scattering
    expect("folded and direct sums agree (max relative difference)", 1.0 + float(np.max(np.abs(folded / direct - 1))),
           1.0, 1e-9)
    expect("integral of P over the sphere / 4 pi, r_eff 5 um", asymmetry(folded)[1], 1.0, 1e-3)
    return 1 if failures else 0


NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def compare(committed, generated):
    """None when the two sources agree, else a description of the first difference.

    On the machine that generated the file the text is identical byte for byte. Elsewhere the
    cancellation in the near-backward amplitudes (about 1e-10 relative) can carry a last-bit
    difference of the floating-point kernels (vectorised complex arithmetic differs between CPU
    generations) into the tenth digit, so numbers may differ by 1e-8 relative; all other text must be
    identical.
    """
    if committed == generated:
        return None
    a, b = NUMBER.split(committed), NUMBER.split(generated)
    if a != b:
        return "text other than numbers differs"
    numbers_a, numbers_b = NUMBER.findall(committed), NUMBER.findall(generated)
    for index, (x, y) in enumerate(zip(numbers_a, numbers_b)):
        u, v = float(x), float(y)
        if abs(u - v) > 1e-8 * max(abs(u), abs(v)):
            return "number %d is %s, the tool makes %s" % (index, x, y)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", help="where to write the C++ source")
    parser.add_argument("--check", action="store_true", help="compare with the committed source, write nothing")
    parser.add_argument("--self-test", action="store_true", help="check the Mie code, then exit")
    args = parser.parse_args()
    if np is None:
        print("make_stratus_tables: numpy is not installed (Debian: python3-numpy)", file=sys.stderr)
        return 77 if args.check or args.self_test else 1
    if args.self_test:
        return self_test()
    rows = compute()
    text = render(rows)
    if args.check:
        try:
            with open(OUTPUT, encoding="utf-8") as handle:
                committed = handle.read()
        except OSError as error:
            print("make_stratus_tables: cannot read %s: %s" % (OUTPUT, error), file=sys.stderr)
            return 1
        difference = compare(committed, text)
        if difference:
            print("make_stratus_tables: %s differs from what the tool generates: %s" % (OUTPUT, difference),
                  file=sys.stderr)
            return 1
        print("make_stratus_tables: %s is up to date" % os.path.relpath(OUTPUT, REPO))
        return 0
    report(rows)
    target = args.output or OUTPUT
    temporary = target + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(text)
    os.replace(temporary, target)
    print("wrote %s" % target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
