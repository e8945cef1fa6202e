#!/usr/bin/python3
"""Generates the sky model data sources of the library from the published data files.

Inputs (the published data, kept outside the repository; by default in shared/data beside the
repository folder):
  hosek-wilkie-xyz.txt    Hosek-Wilkie sky model, CIE XYZ configuration and radiance datasets
                          (data of the authors' sample implementation, version 1.4a)
  cie1931-2deg-5nm.csv    CIE 1931 2-degree colour-matching functions, 380..780 nm in 5 nm steps

Outputs (committed; never edit them by hand):
  Src/sky/HosekWilkieData.h, Src/sky/HosekWilkieData.cpp
      datasetXYZ1..3 (1080 doubles each) and datasetXYZRad1..3 (120 doubles each), every value
      in the decimal text of the published file.
  Src/sky/CIE1931Data.h, Src/sky/CIE1931Data.cpp
      cie_colour_match[81][3], the colour-matching functions rounded to four decimals (half away
      from zero, on the decimal text, so 0.001650 becomes 0.0017).

Usage:
  python3 tools/skydata/generate_sky_data.py [--data DIR] [--check]
  --data DIR   folder holding the two input files (default: ../shared/data beside the repository)
  --check      write nothing; exit 1 if a committed output differs from what would be generated,
               77 if the input files are not there (so a test can skip), 0 when all agree.

Only the Python standard library is used. Any malformed input (wrong count of lines or values,
indices out of order, text that is not a number) stops the tool with a message and writes nothing.
"""

import argparse
import decimal
import os
import re
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEFAULT_DATA = os.path.normpath(os.path.join(REPO, "..", "shared", "data"))
HOSEK_FILE = "hosek-wilkie-xyz.txt"
CIE_FILE = "cie1931-2deg-5nm.csv"
COMMAND = "python3 tools/skydata/generate_sky_data.py [--data DIR]"

CHANNELS = 3
ALBEDOS = 2
TURBIDITIES = 10
CONTROL_POINTS = 6
COEFFICIENTS = 9
CONFIG_SIZE = ALBEDOS * TURBIDITIES * CONTROL_POINTS * COEFFICIENTS  # 1080
RADIANCE_SIZE = ALBEDOS * TURBIDITIES * CONTROL_POINTS  # 120
CIE_ROWS = 81

NUMBER = re.compile(r"^[+-]?(\d+\.\d*|\.\d+|\d+)([eE][+-]?\d+)?$")


class DataError(Exception):
    pass


def check_number(text, where):
    if not NUMBER.match(text):
        raise DataError("{}: '{}' is not a decimal number".format(where, text))
    return text


def read_hosek_wilkie(path):
    """Returns (header lines, configuration tables, radiance tables) with values as decimal text.

    configuration[channel] is a list of 1080 texts in the published order
    [albedo][turbidity 1..10][control point][A..I]; radiance[channel] a list of 120 texts
    [albedo][turbidity][control point]. Every line must come in exactly that order."""
    header = []
    config_lines = []
    radiance_lines = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = "{}:{}".format(os.path.basename(path), number)
            stripped = line.strip()
            if not stripped:
                continue
            if stripped.startswith("#"):
                if not config_lines and not radiance_lines:
                    header.append(line.rstrip("\n"))
                continue
            fields = stripped.split()
            if len(fields) == 4 + COEFFICIENTS:
                if radiance_lines:
                    raise DataError("{}: configuration line after the radiance lines".format(where))
                config_lines.append((where, fields))
            elif len(fields) == 3 + CONTROL_POINTS:
                radiance_lines.append((where, fields))
            else:
                raise DataError("{}: {} fields, expected {} or {}".format(
                    where, len(fields), 4 + COEFFICIENTS, 3 + CONTROL_POINTS))

    expected_config = CHANNELS * ALBEDOS * TURBIDITIES * CONTROL_POINTS
    if len(config_lines) != expected_config:
        raise DataError("{}: {} configuration lines, expected {}".format(path, len(config_lines), expected_config))
    expected_radiance = CHANNELS * ALBEDOS * TURBIDITIES
    if len(radiance_lines) != expected_radiance:
        raise DataError("{}: {} radiance lines, expected {}".format(path, len(radiance_lines), expected_radiance))

    configuration = [[] for _ in range(CHANNELS)]
    i = 0
    for channel in range(CHANNELS):
        for albedo in range(ALBEDOS):
            for turbidity in range(1, TURBIDITIES + 1):
                for point in range(CONTROL_POINTS):
                    where, fields = config_lines[i]
                    i += 1
                    if fields[:4] != [str(channel), str(albedo), str(turbidity), str(point)]:
                        raise DataError("{}: indices {} out of order, expected {} {} {} {}".format(
                            where, " ".join(fields[:4]), channel, albedo, turbidity, point))
                    configuration[channel].extend(check_number(v, where) for v in fields[4:])
    radiance = [[] for _ in range(CHANNELS)]
    i = 0
    for channel in range(CHANNELS):
        for albedo in range(ALBEDOS):
            for turbidity in range(1, TURBIDITIES + 1):
                where, fields = radiance_lines[i]
                i += 1
                if fields[:3] != [str(channel), str(albedo), str(turbidity)]:
                    raise DataError("{}: indices {} out of order, expected {} {} {}".format(
                        where, " ".join(fields[:3]), channel, albedo, turbidity))
                radiance[channel].extend(check_number(v, where) for v in fields[3:])
    return header, configuration, radiance


def read_cie(path):
    """Returns (header lines, rows of (wavelength, xbar, ybar, zbar) as decimal text)."""
    header = []
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = "{}:{}".format(os.path.basename(path), number)
            stripped = line.strip()
            if not stripped:
                continue
            if stripped.startswith("#"):
                if not rows:
                    header.append(line.rstrip("\n"))
                continue
            fields = [v.strip() for v in stripped.split(",")]
            if len(fields) != 4:
                raise DataError("{}: {} fields, expected 4".format(where, len(fields)))
            expected = 380 + 5 * len(rows)
            if fields[0] != str(expected):
                raise DataError("{}: wavelength {}, expected {}".format(where, fields[0], expected))
            rows.append(tuple(check_number(v, where) for v in fields))
    if len(rows) != CIE_ROWS:
        raise DataError("{}: {} rows, expected {}".format(path, len(rows), CIE_ROWS))
    return header, rows


def round4(text):
    """Rounds decimal text to four decimals, halves away from zero, without binary floating point."""
    value = decimal.Decimal(text).quantize(decimal.Decimal("0.0001"), rounding=decimal.ROUND_HALF_UP)
    return "{:.4f}".format(value)


# Entries of the data file headers left out of the generated files: where the maintainers of the
# shared data found and compared their copies is their record, not part of the citation.
OMITTED_ENTRIES = ("# Copies", "# Cross-check")


def citation(lines):
    """The header comment lines of a data file that cite its source and licence, as C++ comments:
    its layout notes (from '# Layout' on) and the entries named in OMITTED_ENTRIES (an entry runs
    from its first line over the indented lines after it) are left out."""
    out = []
    skipping = False
    for line in lines:
        if line.startswith("# Layout"):
            break
        if line.startswith(OMITTED_ENTRIES):
            skipping = True
            continue
        if skipping and line.startswith("#  "):
            continue
        skipping = False
        comment = ("//" + line[1:]).rstrip()
        if not (comment == "//" and out and out[-1] == "//"):
            out.append(comment)
    while out and out[-1] == "//":
        out.pop()
    return out


GENERATED = [
    "// GENERATED FILE, do not edit. Regenerate with",
    "//   " + COMMAND,
    "// from the repository root, DIR being the folder of {} and {}".format(HOSEK_FILE, CIE_FILE),
    "// (by default shared/data beside the repository folder).",
]


def hosek_files(header, configuration, radiance):
    intro = GENERATED + [
        "//",
        "// The CIE XYZ datasets of the Hosek-Wilkie sky model, copied value for value (same decimal text)",
        "// from the published data file " + HOSEK_FILE + ", whose header reads:",
        "//",
    ] + citation(header) + [
        "//",
        "// Layout, as published: datasetXYZ1, datasetXYZ2, datasetXYZ3 are the configuration tables of",
        "// the X, Y and Z channels, 1080 doubles each, [albedo 0..1][turbidity 1..10][control point 0..5]",
        "// [coefficient A..I], flat index ((albedo * 10 + (turbidity - 1)) * 6 + point) * 9 + coefficient.",
        "// datasetXYZRad1..3 are the radiance tables, 120 doubles each, [albedo][turbidity][control point],",
        "// flat index (albedo * 10 + (turbidity - 1)) * 6 + point. The six control points of a quintic",
        "// Bezier curve in u = (solar elevation / (pi / 2))^(1/3); see HosekWilkie.h for the evaluation.",
    ]

    h = intro + [
        "#pragma once",
        "",
        "namespace Nimbara {",
        "",
        "// Doubles per configuration table and per radiance table.",
        "constexpr int kHosekWilkieConfigurationSize = {};".format(CONFIG_SIZE),
        "constexpr int kHosekWilkieRadianceSize = {};".format(RADIANCE_SIZE),
        "",
        "// Configuration tables of the X, Y and Z channels (dimensionless model coefficients).",
    ]
    for c in range(CHANNELS):
        h.append("extern const double datasetXYZ{}[kHosekWilkieConfigurationSize];".format(c + 1))
    h += ["", "// Radiance tables of the X, Y and Z channels: the radiance the model's distribution is scaled by",
          "// (the product is in the dataset's physical units; Y times 683 lm/W is luminance in cd/m2)."]
    for c in range(CHANNELS):
        h.append("extern const double datasetXYZRad{}[kHosekWilkieRadianceSize];".format(c + 1))
    h += ["", "}  // namespace Nimbara", ""]

    cpp = intro + [
        '#include "HosekWilkieData.h"',
        "",
        "namespace Nimbara {",
        "",
        "// clang-format off",
    ]
    for c in range(CHANNELS):
        cpp.append("")
        cpp.append("const double datasetXYZ{}[kHosekWilkieConfigurationSize] = {{".format(c + 1))
        values = configuration[c]
        for albedo in range(ALBEDOS):
            for turbidity in range(1, TURBIDITIES + 1):
                cpp.append("    // {}, albedo {}, turbidity {}; one line per control point, A..I".format(
                    "XYZ"[c], albedo, turbidity))
                for point in range(CONTROL_POINTS):
                    start = ((albedo * TURBIDITIES + turbidity - 1) * CONTROL_POINTS + point) * COEFFICIENTS
                    cpp.append("    " + ", ".join(values[start:start + COEFFICIENTS]) + ",")
        cpp.append("};")
    for c in range(CHANNELS):
        cpp.append("")
        cpp.append("const double datasetXYZRad{}[kHosekWilkieRadianceSize] = {{".format(c + 1))
        values = radiance[c]
        for albedo in range(ALBEDOS):
            cpp.append("    // {}, albedo {}; one line per turbidity 1..10, control points 0..5".format("XYZ"[c], albedo))
            for turbidity in range(1, TURBIDITIES + 1):
                start = (albedo * TURBIDITIES + turbidity - 1) * CONTROL_POINTS
                cpp.append("    " + ", ".join(values[start:start + CONTROL_POINTS]) + ",")
        cpp.append("};")
    cpp += ["", "// clang-format on", "", "}  // namespace Nimbara", ""]
    return "\n".join(h), "\n".join(cpp)


def cie_files(header, rows):
    intro = GENERATED + [
        "//",
        "// The CIE 1931 2-degree standard colorimetric observer, colour-matching functions xbar, ybar, zbar",
        "// at 380 to 780 nm in 5 nm steps (81 rows, row i for 380 + 5 i nm), rounded to four decimals",
        "// (halves away from zero, on the decimal text) from the six-decimal values of the published file",
        "// " + CIE_FILE + ", given beside each row. That file's header reads:",
        "//",
    ] + citation(header)

    h = intro + [
        "#pragma once",
        "",
        "namespace Nimbara {",
        "",
        "constexpr int kColourMatchRows = {};  // 380 to 780 nm in 5 nm steps".format(CIE_ROWS),
        "",
        "// Row i: (xbar, ybar, zbar) at 380 + 5 i nanometres, dimensionless, four decimals.",
        "extern const double cie_colour_match[kColourMatchRows][3];",
        "",
        "}  // namespace Nimbara",
        "",
    ]
    cpp = intro + [
        '#include "CIE1931Data.h"',
        "",
        "namespace Nimbara {",
        "",
        "// clang-format off",
        "const double cie_colour_match[kColourMatchRows][3] = {",
    ]
    for wavelength, x, y, z in rows:
        cpp.append("    {{{}, {}, {}}},  // {} nm: {} {} {}".format(round4(x), round4(y), round4(z), wavelength, x, y, z))
    cpp += ["};", "// clang-format on", "", "}  // namespace Nimbara", ""]
    return "\n".join(h), "\n".join(cpp)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=DEFAULT_DATA, help="folder holding the published data files")
    parser.add_argument("--check", action="store_true", help="compare with the committed files, write nothing")
    args = parser.parse_args()

    hosek_path = os.path.join(args.data, HOSEK_FILE)
    cie_path = os.path.join(args.data, CIE_FILE)
    for path in (hosek_path, cie_path):
        if not os.path.isfile(path):
            print("generate_sky_data: {} not found".format(path), file=sys.stderr)
            return 77 if args.check else 2
    try:
        hosek_h, hosek_cpp = hosek_files(*read_hosek_wilkie(hosek_path))
        cie_h, cie_cpp = cie_files(*read_cie(cie_path))
    except (DataError, OSError, UnicodeDecodeError, decimal.InvalidOperation) as error:
        print("generate_sky_data: {}".format(error), file=sys.stderr)
        return 2

    outputs = {
        os.path.join(REPO, "Src", "sky", "HosekWilkieData.h"): hosek_h,
        os.path.join(REPO, "Src", "sky", "HosekWilkieData.cpp"): hosek_cpp,
        os.path.join(REPO, "Src", "sky", "CIE1931Data.h"): cie_h,
        os.path.join(REPO, "Src", "sky", "CIE1931Data.cpp"): cie_cpp,
    }
    if args.check:
        stale = []
        for path, text in outputs.items():
            try:
                with open(path, encoding="utf-8", newline="") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(os.path.relpath(path, REPO))
        if stale:
            print("generate_sky_data: out of date: {} (run {})".format(", ".join(stale), COMMAND), file=sys.stderr)
            return 1
        return 0
    # Every output is written to a temporary file first and moved into place only when all four
    # are written, so a failed run leaves the committed files as they were.
    written = []
    try:
        for path, text in outputs.items():
            with open(path + ".tmp", "w", encoding="utf-8", newline="") as f:
                f.write(text)
            written.append(path)
    except OSError as error:
        for path in written:
            os.remove(path + ".tmp")
        print("generate_sky_data: {}".format(error), file=sys.stderr)
        return 2
    for path in written:
        os.replace(path + ".tmp", path)
        print("wrote {}".format(os.path.relpath(path, REPO)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
