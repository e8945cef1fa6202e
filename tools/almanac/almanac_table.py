"""What the almanac tools share: the repository's place, the seeded draw of instants and places,
the PyEphem observer, the table's text and the command line (write, or --check).

Usage of a tool:
  /usr/bin/python3 tools/almanac/<tool>.py [--check]
  --check   write nothing; exit 1 when the committed table differs from what would be written,
            77 when python3-ephem is missing, 0 when they agree.
Call /usr/bin/python3 itself: another python3 on the PATH may lack the ephem module.

Both tools draw from one generator in one order (universal time, latitude, longitude, then what a
tool draws for itself), so a table is reproduced exactly from its seed.
"""

import argparse
import datetime
import os
import random
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

START = datetime.datetime(1950, 1, 1)
END = datetime.datetime(2051, 1, 1)


def ephem_date(ephem, moment):
    return ephem.Date(moment.strftime("%Y/%m/%d %H:%M:%S"))


def samples(seed, count):
    """Yields (generator, universal time, latitude, longitude) count times: a universal time uniform
    between START and END in whole seconds, a latitude uniform in -89 .. 89 degrees and a longitude
    uniform in -180 .. 180 degrees. The generator is handed on for the tool's own draws."""
    rng = random.Random(seed)
    span = int((END - START).total_seconds())
    for _ in range(count):
        ut = START + datetime.timedelta(seconds=rng.randrange(span))
        latitude = rng.uniform(-89.0, 89.0)
        longitude = rng.uniform(-180.0, 180.0)
        yield rng, ut, latitude, longitude


def observer(ephem, latitude, longitude, date):
    """A PyEphem observer at sea level at the place (degrees), on the date, with positions of date and
    no refraction (pressure 0)."""
    place = ephem.Observer()
    place.lat = str(latitude)
    place.lon = str(longitude)
    place.elevation = 0
    place.date = date
    place.epoch = date
    place.pressure = 0
    return place


def format_value(value):
    if isinstance(value, int):
        return str(value)
    return "%.6f" % value


def table(names, rows):
    """The tab-separated text: a header line of names, then one line a row."""
    lines = ["\t".join(names)]
    for row in rows:
        lines.append("\t".join(format_value(v) for v in row))
    return "\n".join(lines) + "\n"


def run(tool, description, output, generate):
    """The tools' command line: writes generate(ephem) to output, or with --check compares it with the
    committed file (exit 1 when they differ); exit 77 when python3-ephem is missing."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--check", action="store_true", help="compare with the committed table")
    args = parser.parse_args()
    try:
        import ephem
    except ImportError:
        print("%s: the python3-ephem package is not installed" % tool, file=sys.stderr)
        return 77
    text = generate(ephem)
    if args.check:
        try:
            with open(output, encoding="ascii") as f:
                committed = f.read()
        except OSError:
            committed = None
        if committed != text:
            print("%s: %s differs from what the tool writes" % (tool, os.path.relpath(output, REPO)),
                  file=sys.stderr)
            return 1
        return 0
    with open(output, "w", encoding="ascii") as f:
        f.write(text)
    return 0
