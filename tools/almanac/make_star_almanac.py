#!/usr/bin/python3
"""Writes the star almanac the star tests compare against: tests/data/star-almanac.tsv.

Where Sirius stands in the sky for SAMPLES instants from 1950 to 2050 at places spread over all
latitudes, from PyEphem (the Debian package python3-ephem, which wraps the XEphem astronomy
library): the star of its built-in catalogue (J2000 position with proper motion), its apparent
place of date (precession, nutation, aberration) turned into the place's horizon frame, with no
refraction (pressure 0). Far more precise than the library's star field, so the differences the
tests see are the library's own.

Instants and places are drawn with a fixed seed (so a run reproduces the committed file exactly):
a universal time uniform between 1950-01-01 and 2051-01-01, whole seconds; a latitude uniform in
-89 .. 89 degrees and a longitude uniform in -180 .. 180 degrees at sea level.

Columns (tab-separated, one header line; angles in degrees):
  year month day hour minute second   universal time (the library is fed it with time zone 0)
  latitude longitude                  degrees north, degrees east
  sirius_alt sirius_az                altitude above the horizon, geometric; azimuth from north
                                      through east, 0 .. 360

Usage: /usr/bin/python3 tools/almanac/make_star_almanac.py [--check]  (the command line of almanac_table.py)
"""

import math
import os
import sys

sys.dont_write_bytecode = True
import almanac_table  # noqa: E402

OUTPUT = os.path.join(almanac_table.REPO, "tests", "data", "star-almanac.tsv")

SAMPLES = 60
SEED = 19500102


def rows(ephem):
    for _, ut, latitude, longitude in almanac_table.samples(SEED, SAMPLES):
        place = almanac_table.observer(ephem, latitude, longitude, almanac_table.ephem_date(ephem, ut))
        sirius = ephem.star("Sirius")
        sirius.compute(place)
        yield [ut.year, ut.month, ut.day, ut.hour, ut.minute, ut.second, latitude, longitude,
               math.degrees(float(sirius.alt)), math.degrees(float(sirius.az))]


def generate(ephem):
    names = ["year", "month", "day", "hour", "minute", "second", "latitude", "longitude", "sirius_alt",
             "sirius_az"]
    return almanac_table.table(names, rows(ephem))


def main():
    return almanac_table.run("make_star_almanac", __doc__.splitlines()[0], OUTPUT, generate)


if __name__ == "__main__":
    sys.exit(main())
