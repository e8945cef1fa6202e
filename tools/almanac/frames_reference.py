#!/usr/bin/python3
"""Prints the reference values of the test of the sun and moon in the three frames
(tests/unit/frame/HostInterfaceTest.cpp): 2000-01-01 12:00 UT, seen from 51.4769 N, 0 E at sea
level, computed with PyEphem (python3-ephem).

  sun_ra sun_dec, moon_ra moon_dec  apparent geocentric right ascension and declination of date
                                     (the equatorial frame: x to the equinox, z to the north pole)
  gmst                               Greenwich mean sidereal time (hours of angle turned to degrees)
  sun_lon_geographic                 longitude east of the point under the sun: ra - gmst
  sun_alt sun_az                     the sun seen from the place, geometric (no refraction);
                                     azimuth from north through east

Angles in degrees. Usage: /usr/bin/python3 tools/almanac/frames_reference.py
"""

import math

import ephem


def main():
    when = ephem.Date("2000/01/01 12:00:00")
    sun = ephem.Sun(when)
    moon = ephem.Moon(when)
    place = ephem.Observer()
    place.lat, place.lon, place.elevation = "51.4769", "0", 0
    place.date = when
    place.pressure = 0  # geometric altitudes
    greenwich = ephem.Observer()
    greenwich.lon = "0"
    greenwich.date = when
    seen = ephem.Sun(place)
    gmst = math.degrees(greenwich.sidereal_time())
    print("sun_ra %.5f sun_dec %.5f" % (math.degrees(sun.g_ra), math.degrees(sun.g_dec)))
    print("moon_ra %.5f moon_dec %.5f" % (math.degrees(moon.g_ra), math.degrees(moon.g_dec)))
    print("gmst %.5f sun_lon_geographic %.5f" % (gmst, (math.degrees(sun.g_ra) - gmst + 540) % 360 - 180))
    print("sun_alt %.5f sun_az %.5f" % (math.degrees(seen.alt), math.degrees(seen.az)))


if __name__ == "__main__":
    main()
