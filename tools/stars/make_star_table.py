#!/usr/bin/python3
"""Generates the built-in star catalogue and the star catalogue file from the Bright Star Catalogue.

Input (published data, kept outside the repository; by default in shared/data beside the
repository folder):
  bright-stars.csv   Yale Bright Star Catalogue, 5th revised edition: HR number, J2000 position,
                     FK5 proper motion, V magnitude and B-V colour of every star to V = 6.50

Outputs (committed; never edit them by hand):
  Src/sky/StarTable.h, Src/sky/StarTable.cpp
      StarRecord and kBuiltInStarCatalog: 1572 stars and the end record (9999, -1, -1, 0, 0, 0, 0, 0)
  Resources/Data/stars.txt
      the same records in the text format of the star catalogue file ("star-catalog-file"), one
      star per line: magnitude, right ascension, declination, red, green, blue, proper motion in
      right ascension, proper motion in declination; the end record is the last line. The format
      has no comments, so the file carries no header: its provenance is tools/stars/README.md.

Method (see README.md beside this file for the reasoning):
  1. Selection: every star but HR 5958 (T CrB, a recurrent nova the catalogue lists at its outburst
     brightness V = 2.0), ordered by V then HR number; the first 1572 are kept (V -1.46 to 4.98).
  2. Epoch: each J2000.0 position is moved to epoch B1950.0 (JD 2433282.4235, -50.0002 Julian
     years) along its proper motion, as a straight line in the tangent plane at the J2000 position,
     normalised back onto the sphere. Radial velocity and parallax are not used.
  3. Equinox: position and proper-motion vector are rotated from the mean equator and equinox of
     J2000.0 to those of B1950.0 with the IAU 1976 precession (Lieske et al. 1977, A&A 58, 1: the
     angles zeta_A, z_A, theta_A for the fixed epoch J2000.0, P = R3(-z_A) R2(theta_A) R3(-zeta_A)).
     The result stays in the FK5 frame: the FK4 equinox offset and the E-terms of aberration
     (together under 1") are not applied.
  4. Proper motions are written as the rates of the coordinates themselves, d(alpha)/dt and
     d(delta)/dt in radians per year at B1950.0 (the great-circle rate divided by cos(delta)), as
     the catalogue reader adds years x rate to each coordinate.
  5. Rounding (halves away from zero): magnitude to 0.1 (on the catalogue's decimal text), right
     ascension and declination to 1e-6 rad, proper motions to 1e-6 rad per year.
  6. Colour: B-V mapped to the 19-colour palette by the class bounds of COLOUR_CLASSES; stars
     without B-V are white.
  7. Four rows are fixed (FIXED_ROWS, HR 285, 424, 2491, 8630) and replace the computed rows of
     those stars value for value.
  8. Order: ten-degree declination zones from the north celestial pole southward (zone
     floor((90 - dec in degrees) / 10), the south pole in the last zone), right ascension ascending
     within a zone, on the rounded values.

Usage:
  /usr/bin/python3 tools/stars/make_star_table.py [--data DIR] [--check]
  --data DIR   folder holding bright-stars.csv (default: ../shared/data beside the repository)
  --check      write nothing; exit 1 if a committed output differs from what would be generated,
               77 if the input file is not there (so a test can skip), 0 when all agree.

Only the Python standard library is used. Malformed input (a wrong column header, a row with a
wrong field count or a field that is not a number, a repeated HR number, a missing fixed star)
stops the tool with a message and writes nothing.
"""

import argparse
import math
import os
import re
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEFAULT_DATA = os.path.normpath(os.path.join(REPO, "..", "shared", "data"))
SOURCE_FILE = "bright-stars.csv"
COMMAND = "/usr/bin/python3 tools/stars/make_star_table.py [--data DIR]"
HEADER_OUT = "Src/sky/StarTable.h"
SOURCE_OUT = "Src/sky/StarTable.cpp"
CATALOGUE_OUT = "Resources/Data/stars.txt"

COLUMNS = "hr,ra_deg,dec_deg,pmra_arcsec_yr,pmdec_arcsec_yr,vmag,bv"
# The header lines that must be there: the tool's epoch handling assumes J2000 positions and
# great-circle proper motions.
REQUIRED_HEADER_TEXT = (
    "right ascension, equinox J2000, epoch 2000.0, degrees",
    "declination, equinox J2000, epoch 2000.0, degrees",
    "mu_alpha*cos(delta)",
)

STAR_COUNT = 1572
LEFT_OUT = {5958: "T CrB, recurrent nova listed at its outburst magnitude"}

ARCSEC = math.pi / (180.0 * 3600.0)  # radians per arcsecond
JD_J2000 = 2451545.0
JD_B1950 = 2433282.4235  # Besselian epoch 1950.0
JULIAN_YEAR = 365.25  # days
JULIAN_CENTURY = 36525.0  # days

# The palette: every star colour is one of these (red, green, blue).
PALETTE = [
    (255, 235, 209), (202, 214, 255), (170, 191, 255), (167, 188, 255), (255, 210, 161),
    (255, 204, 111), (255, 244, 232), (251, 255, 255), (228, 255, 255), (175, 195, 255),
    (202, 255, 255), (255, 244, 234), (192, 255, 255), (255, 255, 249), (255, 255, 255),
    (162, 185, 255), (237, 255, 255), (155, 176, 255), (255, 190, 127),
]
# B-V classes from blue to red: (largest B-V of the class in hundredths of a magnitude, colour).
# The palette read as a colour-temperature scale: the blue series of the O and B stars, the white
# of A0 (Sirius, Vega), the pale blue-white series of A and early F stars by rising red, white at
# F5, then the yellowish, orange and red series of G, K and M stars by falling blue. The bounds
# follow the B-V of the main-sequence spectral classes (O -0.30, B1 -0.26, B3 -0.20, B5 -0.17,
# B8 -0.11, A0 0.00, A5 0.15, F0 0.30, F5 0.44, G0 0.58, G5 0.68, K0 0.81, K5 giants 1.5,
# M giants 1.6 and redder), moved a little towards the red where the bright stars are reddened.
COLOUR_CLASSES = [
    (-25, (155, 176, 255)),  # O and B0
    (-20, (162, 185, 255)),  # B1-B2
    (-15, (167, 188, 255)),  # B3-B4
    (-11, (170, 191, 255)),  # B5-B7
    (-5, (175, 195, 255)),  # B8-B9
    (4, (202, 214, 255)),  # A0
    (9, (192, 255, 255)),  # A1-A3
    (14, (202, 255, 255)),  # A4-A5
    (24, (228, 255, 255)),  # A6-A9
    (32, (237, 255, 255)),  # F0-F2
    (41, (251, 255, 255)),  # F3-F4
    (51, (255, 255, 255)),  # F5-F8
    (62, (255, 255, 249)),  # F9-G1
    (71, (255, 244, 234)),  # G2-G5
    (84, (255, 244, 232)),  # G6-K0 dwarfs
    (129, (255, 235, 209)),  # G8-K3 giants (the commonest)
    (149, (255, 210, 161)),  # K4-K5
    (179, (255, 190, 127)),  # M0-M4
    (None, (255, 204, 111)),  # M supergiants (Betelgeuse, Antares), late M, S and C stars
]
NO_COLOUR_INDEX = (255, 255, 255)

# Rows kept exactly as given, whatever the catalogue computes for the star: HR number ->
# (magnitude in tenths, right ascension and declination in 1e-6 rad, colour, proper motions in
# 1e-6 rad per year), and the place the row must take in the order.
FIXED_ROWS = {
    285: ((45, 268402, 1500810, (255, 235, 209), 6, 0), "first"),  # 2 UMi
    424: ((21, 474787, 1553846, (255, 255, 249), 13, 0), "second"),  # Polaris
    2491: ((-16, 1758180, -290531, (202, 214, 255), -3, -6), "brightest"),  # Sirius
    8630: ((43, 5938804, -1424969, (228, 255, 255), -2, 0), "last"),  # beta Oct
}
# A fixed row further than this from the computed position of its star means a wrong star.
FIXED_ROW_MATCH = 10.0 * ARCSEC

NUMBER = re.compile(r"^[+-]?(\d+\.\d*|\.\d+|\d+)$")


class DataError(Exception):
    pass


def hundredths(text, where):
    """Decimal text with at most two decimals as an integer number of hundredths (exact)."""
    if not NUMBER.match(text):
        raise DataError("{}: '{}' is not a decimal number".format(where, text))
    sign = -1 if text.startswith("-") else 1
    whole, _, frac = text.lstrip("+-").partition(".")
    if len(frac) > 2:
        raise DataError("{}: '{}' has more than two decimals".format(where, text))
    return sign * (int(whole or "0") * 100 + int((frac + "00")[:2]))


def real(text, where):
    if not NUMBER.match(text):
        raise DataError("{}: '{}' is not a decimal number".format(where, text))
    return float(text)


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def read_catalogue(path):
    header = []
    stars = []
    seen = set()
    with open(path, "r", encoding="utf-8") as f:
        lines = f.read().split("\n")
    body = None
    for number, line in enumerate(lines, 1):
        if body is None:
            if line.startswith("#"):
                header.append(line)
                continue
            if line.strip() != COLUMNS:
                raise DataError("{}:{}: expected the column header '{}'".format(path, number, COLUMNS))
            body = number
            continue
        if not line.strip():
            continue
        where = "{}:{}".format(path, number)
        fields = line.strip().split(",")
        if len(fields) != 7:
            raise DataError("{}: {} fields, 7 expected".format(where, len(fields)))
        if not fields[0].isdigit():
            raise DataError("{}: HR number '{}' is not a positive integer".format(where, fields[0]))
        hr = int(fields[0])
        if hr in seen:
            raise DataError("{}: HR {} appears twice".format(where, hr))
        seen.add(hr)
        stars.append({
            "hr": hr,
            "ra": real(fields[1], where),
            "dec": real(fields[2], where),
            "pmra": real(fields[3], where),
            "pmdec": real(fields[4], where),
            "v": hundredths(fields[5], where),
            "bv": hundredths(fields[6], where) if fields[6] else None,
        })
    if body is None:
        raise DataError("{}: no column header '{}'".format(path, COLUMNS))
    text = "\n".join(header)
    for required in REQUIRED_HEADER_TEXT:
        if required not in text:
            raise DataError("{}: header lacks '{}'; positions must be J2000 with great-circle proper "
                            "motions".format(path, required))
    for s in stars:
        if not (0.0 <= s["ra"] < 360.0 and -90.0 <= s["dec"] <= 90.0):
            raise DataError("HR {}: position out of range".format(s["hr"]))
    return header, stars


# Rotation matrices of the frame (the axes turn by angle a, radians, counter-clockwise seen from
# the positive axis): R2 about y, R3 about z.
def r2(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, 0.0, -s], [0.0, 1.0, 0.0], [s, 0.0, c]]


def r3(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def apply(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


def precession_from_j2000(jd):
    """IAU 1976 precession matrix from the mean equator and equinox of J2000.0 to those of the
    Julian date jd (Lieske et al. 1977), angles in arcseconds, t in Julian centuries from J2000.0:
      zeta_A  = 2306.2181 t + 0.30188 t^2 + 0.017998 t^3
      z_A     = 2306.2181 t + 1.09468 t^2 + 0.018203 t^3
      theta_A = 2004.3109 t - 0.42665 t^2 - 0.041833 t^3
    Valid for a few centuries about J2000 (here t = -0.5)."""
    t = (jd - JD_J2000) / JULIAN_CENTURY
    zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t ** 3) * ARCSEC
    z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t ** 3) * ARCSEC
    theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t ** 3) * ARCSEC
    return matmul(r3(-z), matmul(r2(theta), r3(-zeta)))


def tangent_axes(ra, dec):
    """Unit vectors towards rising right ascension and rising declination at (ra, dec), radians."""
    return ([-math.sin(ra), math.cos(ra), 0.0],
            [-math.sin(dec) * math.cos(ra), -math.sin(dec) * math.sin(ra), math.cos(dec)])


def to_b1950(star, precession):
    """(right ascension, declination, d ra/dt, d dec/dt) at epoch and equinox B1950.0: radians and
    radians per year."""
    ra = math.radians(star["ra"])
    dec = math.radians(star["dec"])
    p = [math.cos(ra) * math.cos(dec), math.sin(ra) * math.cos(dec), math.sin(dec)]
    east, north = tangent_axes(ra, dec)
    # Proper-motion vector, radians per year: the catalogue's pmra is already mu_alpha cos(delta).
    v = [star["pmra"] * ARCSEC * east[i] + star["pmdec"] * ARCSEC * north[i] for i in range(3)]
    years = (JD_B1950 - JD_J2000) / JULIAN_YEAR
    q = [p[i] + years * v[i] for i in range(3)]
    norm = math.sqrt(sum(x * x for x in q))
    q = apply(precession, [x / norm for x in q])
    w = apply(precession, v)
    ra50 = math.atan2(q[1], q[0]) % (2.0 * math.pi)
    dec50 = math.asin(max(-1.0, min(1.0, q[2])))
    east, north = tangent_axes(ra50, dec50)
    rate_ra = sum(w[i] * east[i] for i in range(3)) / math.cos(dec50)
    rate_dec = sum(w[i] * north[i] for i in range(3))
    return ra50, dec50, rate_ra, rate_dec


def colour(bv):
    if bv is None:
        return NO_COLOUR_INDEX
    for bound, rgb in COLOUR_CLASSES:
        if bound is None or bv <= bound:
            return rgb
    raise AssertionError("unreachable")


def separation(ra1, dec1, ra2, dec2):
    c = (math.sin(dec1) * math.sin(dec2) + math.cos(dec1) * math.cos(dec2) * math.cos(ra1 - ra2))
    return math.acos(max(-1.0, min(1.0, c)))


def zone(dec_micro):
    """Ten-degree declination zone, 0 at the north pole to 17 at the south pole."""
    dec_degrees = dec_micro * 1e-6 * 180.0 / math.pi
    return min(17, int(math.floor((90.0 - dec_degrees) / 10.0)))


def build_rows(stars):
    """The rows of the table in order; each row is a dict with the integer fields and the HR number."""
    assert len(PALETTE) == 19 and len(set(PALETTE)) == 19
    assert all(rgb in PALETTE for _, rgb in COLOUR_CLASSES) and NO_COLOUR_INDEX in PALETTE
    candidates = [s for s in stars if s["hr"] not in LEFT_OUT]
    candidates.sort(key=lambda s: (s["v"], s["hr"]))
    chosen = candidates[:STAR_COUNT]
    if len(chosen) != STAR_COUNT:
        raise DataError("only {} stars in the catalogue, {} needed".format(len(chosen), STAR_COUNT))
    if round_half_away(chosen[-1]["v"] / 10.0) > 50:
        raise DataError("the {}th star has V = {:.2f}, fainter than 5.0".format(STAR_COUNT, chosen[-1]["v"] / 100))
    precession = precession_from_j2000(JD_B1950)
    rows = []
    notes = []
    for s in chosen:
        ra, dec, rate_ra, rate_dec = to_b1950(s, precession)
        row = {
            "hr": s["hr"],
            "mag": round_half_away(s["v"] / 10.0),
            "ra": round_half_away(ra * 1e6),
            "dec": round_half_away(dec * 1e6),
            "rgb": colour(s["bv"]),
            "pmra": round_half_away(rate_ra * 1e6),
            "pmdec": round_half_away(rate_dec * 1e6),
        }
        if row["ra"] >= round_half_away(2.0 * math.pi * 1e6):
            row["ra"] = 0
        if s["hr"] in FIXED_ROWS:
            fixed, _ = FIXED_ROWS[s["hr"]]
            if separation(ra, dec, fixed[1] * 1e-6, fixed[2] * 1e-6) > FIXED_ROW_MATCH:
                raise DataError("fixed row of HR {} is not at that star's position".format(s["hr"]))
            computed = (row["mag"], row["ra"], row["dec"], row["rgb"], row["pmra"], row["pmdec"])
            names = ("magnitude x10", "ra 1e-6 rad", "dec 1e-6 rad", "colour", "pm ra 1e-6 rad/yr",
                     "pm dec 1e-6 rad/yr")
            for name, a, b in zip(names, computed, fixed):
                if a != b:
                    notes.append("HR {}: {} computed {}, fixed row {}".format(s["hr"], name, a, b))
            row.update(mag=fixed[0], ra=fixed[1], dec=fixed[2], rgb=fixed[3], pmra=fixed[4], pmdec=fixed[5])
        rows.append(row)
    missing = [hr for hr in FIXED_ROWS if hr not in {r["hr"] for r in rows}]
    if missing:
        raise DataError("fixed stars not among the chosen: {}".format(missing))
    for r in rows:
        boundary = (90.0 - r["dec"] * 1e-6 * 180.0 / math.pi) / 10.0
        if abs(boundary - round(boundary)) < 1e-9 and 0 < round(boundary) < 18:
            raise DataError("HR {} lies on a zone boundary".format(r["hr"]))
    rows.sort(key=lambda r: (zone(r["dec"]), r["ra"], -r["dec"], r["hr"]))
    places = {"first": rows[0], "second": rows[1], "last": rows[-1],
              "brightest": min(rows, key=lambda r: r["mag"])}
    for hr, (_, place) in FIXED_ROWS.items():
        if places[place]["hr"] != hr:
            raise DataError("HR {} should be the {} row, HR {} is".format(hr, place, places[place]["hr"]))
    if sum(1 for r in rows if r["mag"] == places["brightest"]["mag"]) != 1:
        raise DataError("the brightest row is not unique")
    return rows, notes


def decimal_text(value, decimals):
    """An integer count of 10^-decimals units as decimal text, e.g. (-3, 6) -> -0.000003."""
    sign = "-" if value < 0 else ""
    whole, frac = divmod(abs(value), 10 ** decimals)
    return "{}{}.{:0{}d}".format(sign, whole, frac, decimals)


def fields(row):
    return [decimal_text(row["mag"], 1), decimal_text(row["ra"], 6), decimal_text(row["dec"], 6),
            str(row["rgb"][0]), str(row["rgb"][1]), str(row["rgb"][2]),
            decimal_text(row["pmra"], 6), decimal_text(row["pmdec"], 6)]


END_FIELDS = ["9999", "-1", "-1", "0", "0", "0", "0", "0"]


def citation(header):
    """The catalogue's title, publication and licence lines (up to its transcription notes)."""
    out = []
    for line in header:
        if line.startswith("# Transcribed"):
            break
        out.append(("//" + line[1:]).rstrip())
    return out


def generate(header, rows):
    intro = [
        "// GENERATED FILE, do not edit. Regenerate with",
        "//   " + COMMAND,
        "// from the repository root, DIR being the folder of {} (by default shared/data beside".format(SOURCE_FILE),
        "// the repository folder). tools/stars/README.md describes the method. The source catalogue:",
        "//",
    ] + citation(header) + [
        "//",
        "// The {} stars brightest in V (HR 5958, T CrB, left out), moved by their proper motions to".format(STAR_COUNT),
        "// epoch B1950.0 and precessed to the equinox B1950.0 (IAU 1976 precession, FK5 frame). Colours",
        "// from B-V on a 19-colour palette. Order: ten-degree declination zones from the north pole",
        "// southward, right ascension ascending within a zone. The same records are in {}.".format(CATALOGUE_OUT),
    ]
    h = intro + [
        "#pragma once",
        "",
        "namespace Nimbara {",
        "",
        "// One star of a star catalogue, the built-in one or one read from a catalogue file.",
        "struct StarRecord {",
        "    // Visual magnitude V; kStarCatalogEndMagnitude marks the end record of a catalogue.",
        "    double magnitude;",
        "    // Right ascension, radians in [0, 2 pi), equinox and epoch 1950.0.",
        "    double rightAscension;",
        "    // Declination, radians in [-pi / 2, pi / 2], north positive, equinox and epoch 1950.0.",
        "    double declination;",
        "    // Star colour, 0 to 255 per channel.",
        "    unsigned char red;",
        "    unsigned char green;",
        "    unsigned char blue;",
        "    // Rate of the right ascension itself (d alpha / dt, not multiplied by cos(declination)),",
        "    // radians per year; right ascension at 1950.0 + y years = rightAscension + y x this.",
        "    double properMotionRightAscension;",
        "    // Rate of the declination, radians per year, north positive.",
        "    double properMotionDeclination;",
        "};",
        "",
        "// The magnitude of the record that ends a catalogue.",
        "constexpr double kStarCatalogEndMagnitude = 9999.0;",
        "",
        "// Stars in the built-in catalogue, the end record not counted.",
        "constexpr int kBuiltInStarCount = {};".format(STAR_COUNT),
        "",
        "// The built-in catalogue: kBuiltInStarCount stars, magnitudes -1.6 to 5.0 in steps of 0.1, then",
        "// the end record (9999, -1, -1, 0, 0, 0, 0, 0).",
        "extern const StarRecord kBuiltInStarCatalog[kBuiltInStarCount + 1];",
        "",
        "}  // namespace Nimbara",
        "",
    ]
    cpp = intro + [
        '#include "StarTable.h"',
        "",
        "namespace Nimbara {",
        "",
        "// clang-format off",
        "const StarRecord kBuiltInStarCatalog[kBuiltInStarCount + 1] = {",
        "    // magnitude, right ascension, declination, red, green, blue, proper motion in right",
        "    // ascension, proper motion in declination; the Bright Star Catalogue's HR number after each",
    ]
    for r in rows:
        cpp.append("    {{{}}},  // HR {}".format(", ".join(fields(r)), r["hr"]))
    cpp += [
        "    {{{}}},  // end".format(", ".join(END_FIELDS)),
        "};",
        "// clang-format on",
        "",
        "}  // namespace Nimbara",
        "",
    ]
    text = "".join(",".join(fields(r)) + "\n" for r in rows) + ",".join(END_FIELDS) + "\n"
    return {HEADER_OUT: "\n".join(h), SOURCE_OUT: "\n".join(cpp), CATALOGUE_OUT: text}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=DEFAULT_DATA, help="folder holding " + SOURCE_FILE)
    parser.add_argument("--check", action="store_true", help="compare with the committed files, write nothing")
    parser.add_argument("--verbose", action="store_true", help="list where the fixed rows differ from the catalogue")
    args = parser.parse_args()
    path = os.path.join(args.data, SOURCE_FILE)
    if not os.path.isfile(path):
        print("make_star_table: {} not found".format(path), file=sys.stderr)
        return 77 if args.check else 1
    try:
        header, stars = read_catalogue(path)
        rows, notes = build_rows(stars)
    except (DataError, OSError, UnicodeDecodeError) as error:
        print("make_star_table: {}".format(error), file=sys.stderr)
        return 1
    if args.verbose:
        for note in notes:
            print(note)
    outputs = generate(header, rows)
    if args.check:
        stale = []
        for name, text in outputs.items():
            target = os.path.join(REPO, name)
            try:
                with open(target, "r", encoding="utf-8", newline="") as f:
                    if f.read() != text:
                        stale.append(name)
            except OSError:
                stale.append(name)
        for name in stale:
            print("make_star_table: {} differs from the generated text".format(name), file=sys.stderr)
        return 1 if stale else 0
    for name, text in outputs.items():
        target = os.path.join(REPO, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        print("wrote " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
