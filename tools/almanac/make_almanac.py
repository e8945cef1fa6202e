#!/usr/bin/python3
"""Writes the almanac the ephemeris tests compare against: tests/data/almanac.tsv.

The positions come from PyEphem (the Debian package python3-ephem, which wraps the XEphem
astronomy library: VSOP87 planets, a full lunar theory, nutation, aberration, tabulated Delta T),
far more precise than the low-precision formulae of the library, so the differences the tests see
are the errors of those formulae.

Instants and places: SAMPLES rows drawn with a fixed seed (so a run reproduces the committed file
exactly): a universal time uniform between 1950-01-01 and 2051-01-01, whole seconds; a latitude
uniform in -89 .. 89 degrees and a longitude uniform in -180 .. 180 degrees at sea level; a time
zone from TIME_ZONES and a daylight-saving flag. The row gives the civil time the library is fed
(universal time + time zone + 1 h with daylight saving) and the values expected for it.

Columns (tab-separated, one header line; angles in degrees):
  year month day hour minute second   civil date and time at the place
  timezone dst                        hours east of Greenwich; 1 when daylight saving is on
  latitude longitude                  degrees north, degrees east
  jd                                  Julian date of the instant, universal time
  sun_alt sun_az                      the sun seen from the place, geometric (no refraction);
                                      azimuth from north through east, 0 .. 360
  sun_alt_refracted                   the same with refraction of a standard atmosphere
                                      (1010 hPa, 10 C), where PyEphem refracts (see below)
  moon_alt moon_az                    direction of the geocentric moon in the place's horizon
                                      frame: PyEphem's apparent geocentric right ascension and
                                      declination of date turned by the apparent local sidereal
                                      time (the library's moon has no parallax)
  moon_fraction                       illuminated fraction of the moon's disc, 0 .. 1
  moon_distance_km                    distance from the observer (on a sphere of radius
                                      6378.137 km) to the moon's centre
  <planet>_ra <planet>_dec <planet>_mag
                                      for mercury, venus, mars, jupiter, saturn: astrometric
                                      geocentric right ascension (0 .. 360) and declination of
                                      the mean equator and equinox of 1990.0 (1989-12-31 0h, the
                                      frame of the library's orbital elements), visual magnitude
  venus_fraction                      illuminated fraction of Venus' disc, 0 .. 1

Below the horizon refraction depends on a convention: PyEphem carries its horizon formula on
down to a geometric altitude of about -5 degrees (more than a degree of lift there) and refracts
nothing further down, while the library follows the refraction seen from a height. The values are
written as PyEphem gives them; the tests compare refracted altitudes only from -0.5 degree up,
where both describe the same standard atmosphere.

Usage: /usr/bin/python3 tools/almanac/make_almanac.py [--check]  (the command line of almanac_table.py)
"""

import datetime
import math
import os
import sys

sys.dont_write_bytecode = True
import almanac_table  # noqa: E402

OUTPUT = os.path.join(almanac_table.REPO, "tests", "data", "almanac.tsv")

SAMPLES = 240
SEED = 19500101
TIME_ZONES = [-12, -10, -9.5, -8, -7, -6, -5, -3.5, -3, -1, 0, 0, 0, 1, 2, 3, 4.5, 5.5, 5.75, 8, 9, 9.5, 10,
              12, 13, 14]
EARTH_RADIUS_KM = 6378.137
AU_KM = 149597870.7
PLANETS = ["mercury", "venus", "mars", "jupiter", "saturn"]


# The epoch of the orbital elements: 1990.0 = JD 2447891.5 (in PyEphem's Dublin Julian days).
EPOCH_1990 = 2447891.5 - 2415020.0


def horizon_from_equatorial(ra, dec, lst, latitude):
    """Altitude and azimuth (north through east), radians, of a direction given by right ascension
    and declination, for local sidereal time lst at the latitude."""
    h = lst - ra
    sin_alt = math.sin(latitude) * math.sin(dec) + math.cos(latitude) * math.cos(dec) * math.cos(h)
    alt = math.asin(max(-1.0, min(1.0, sin_alt)))
    # East, north components of the direction in the horizon plane.
    east = -math.cos(dec) * math.sin(h)
    north = math.cos(latitude) * math.sin(dec) - math.sin(latitude) * math.cos(dec) * math.cos(h)
    az = math.atan2(east, north) % (2 * math.pi)
    return alt, az


def rows(ephem):
    for rng, ut, latitude, longitude in almanac_table.samples(SEED, SAMPLES):
        zone = rng.choice(TIME_ZONES)
        dst = rng.random() < 0.3
        civil = ut + datetime.timedelta(hours=zone + (1 if dst else 0))

        date = almanac_table.ephem_date(ephem, ut)
        place = almanac_table.observer(ephem, latitude, longitude, date)
        sun = ephem.Sun(place)
        sun_alt, sun_az = float(sun.alt), float(sun.az)
        refracted = ephem.Observer()
        refracted.lat, refracted.lon, refracted.elevation = place.lat, place.lon, 0
        refracted.date, refracted.epoch = date, date
        refracted.pressure, refracted.temp = 1010, 10
        sun_alt_refracted = float(ephem.Sun(refracted).alt)

        moon = ephem.Moon(place)
        moon_alt, moon_az = horizon_from_equatorial(float(moon.g_ra), float(moon.g_dec),
                                                    float(place.sidereal_time()), float(place.lat))
        # With an observer PyEphem's earth_distance is topocentric (on its ellipsoid); the
        # geocentric distance comes from the moon computed for the date alone.
        geocentric_km = ephem.Moon(date).earth_distance * AU_KM
        topocentric_km = math.sqrt(geocentric_km ** 2 + EARTH_RADIUS_KM ** 2 -
                                   2 * geocentric_km * EARTH_RADIUS_KM * math.sin(moon_alt))

        planets = []
        for name in PLANETS:
            body = getattr(ephem, name.capitalize())()
            body.compute(date, epoch=EPOCH_1990)
            planets += [math.degrees(float(body.a_ra)), math.degrees(float(body.a_dec)), float(body.mag)]
            if name == "venus":
                venus_fraction = float(body.phase) / 100.0

        yield ([civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second, zone, int(dst),
                latitude, longitude, ephem.julian_date(date),
                math.degrees(sun_alt), math.degrees(sun_az), math.degrees(sun_alt_refracted),
                math.degrees(moon_alt), math.degrees(moon_az), float(moon.moon_phase), topocentric_km] + planets +
               [venus_fraction])


def header():
    names = ["year", "month", "day", "hour", "minute", "second", "timezone", "dst", "latitude", "longitude", "jd",
             "sun_alt", "sun_az", "sun_alt_refracted", "moon_alt", "moon_az", "moon_fraction", "moon_distance_km"]
    for name in PLANETS:
        names += [name + "_ra", name + "_dec", name + "_mag"]
    return names + ["venus_fraction"]


def generate(ephem):
    return almanac_table.table(header(), rows(ephem))


def main():
    return almanac_table.run("make_almanac", __doc__.splitlines()[0], OUTPUT, generate)


if __name__ == "__main__":
    sys.exit(main())
