"""libNimbaraInt.so driven from Python through ctypes, as a Python host drives it: only the exports,
with a headless OpenGL context (surfaceless EGL, llvmpipe) current on the calling thread.

Environment (set by CTest): NIMBARA_INT_LIBRARY (the library), NIMBARA_RESOURCE_DIR (the built
resource folder, ending in "/"), NIMBARA_GOLDEN_DIR (tests/render/golden/opengl/ of the source tree).

The frame's golden is flat-interface-python-clouds.png; after looking at a new picture, accept it
with
    NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir build -R FlatInterfacePython
which writes the drawn frame over the golden. A failing comparison writes
flat-interface-python-clouds-actual.png and -diff.png into the test's working folder.
"""
import math
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gl_host  # noqa: E402
import nimbara_int as ni  # noqa: E402

LIBRARY = os.environ.get("NIMBARA_INT_LIBRARY", "")
RESOURCES = os.environ.get("NIMBARA_RESOURCE_DIR", "")
GOLDEN_DIR = os.environ.get("NIMBARA_GOLDEN_DIR", "")
NAN = float("nan")

nb = ni.load(LIBRARY)


def configured_defaults():
    """The default-* keys of the resource folder's configuration (the override file over it)."""
    values = {}
    for name in ("Nimbara.config", "Nimbara.override"):
        path = os.path.join(RESOURCES, name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as text:
            for line in text:
                line = line.split("#")[0].strip()
                if line.startswith("default-") and "=" in line:
                    key, value = (part.strip() for part in line.split("=", 1))
                    values[key] = value
    return values


def look_north(elevation_degrees, fov_degrees, aspect):
    """A camera at the origin facing north (-z, right-handed) pitched up, and its projection, both
    column by column."""
    e = math.radians(elevation_degrees)
    ce, se = math.cos(e), math.sin(e)
    # The rotation about x by -e: a direction raised by e ends up straight ahead.
    view = [1, 0, 0, 0, 0, ce, -se, 0, 0, se, ce, 0, 0, 0, 0, 1]
    t = 1 / math.tan(math.radians(fov_degrees) / 2)
    n, f = 1.0, 1e6
    projection = [t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0]
    return ni.matrix(view), ni.matrix(projection)


def changed_share(a, b, threshold):
    """The share of the pixels of two RGBA pictures with a colour channel apart by more than
    `threshold`."""
    pixels = len(a) // 4
    return sum(1 for i in range(pixels)
               if max(abs(a[4 * i + k] - b[4 * i + k]) for k in range(3)) > threshold) / pixels


def close(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class HostFixture(unittest.TestCase):
    """An initialised atmosphere over the OpenGL renderer with a small pbuffer current."""

    width, height = 160, 120

    def setUp(self):
        try:
            self.gl = gl_host.Context(self.width, self.height)
        except gl_host.Unavailable as reason:
            self.skipTest("no headless OpenGL context: %s" % reason)
        self.atm = nb.CreateAtmosphere()
        self.assertIsNotNone(self.atm)
        self.assertEqual(nb.InitializeAtmosphere(self.atm, ni.OPENGL, RESOURCES.encode(), True, None), 0)
        self.conditions = nb.GetAtmosphereConditions(self.atm)
        self.assertIsNotNone(self.conditions)
        self.set_camera(15, 60)
        self.handles = {}

    def tearDown(self):
        nb.DeleteAtmosphere(self.atm)
        self.gl.close()

    def set_camera(self, elevation, fov):
        view, projection = look_north(elevation, fov, self.width / self.height)
        nb.SetCameraMatrix(self.atm, view)
        nb.SetProjectionMatrix(self.atm, projection)

    def draw(self, frames=1):
        for _ in range(frames):
            self.gl.clear(0, 0, 0)
            self.assertTrue(nb.DrawSky(self.atm, True, True))
            self.assertTrue(nb.DrawObjects(self.atm))
        return self.gl.read_pixels()

    def sun_after(self, change):
        """The sun direction once `change` has run and the ephemeris caught up."""
        change()
        nb.UpdateEphemeris(self.atm)
        return ni.floats3(nb.GetSunPosition, self.atm)

    def layer(self, kind, altitude, width, length, thickness, density, east, north):
        layer = nb.CreateCloudLayer(kind, self.atm)
        self.assertIsNotNone(layer)
        nb.CloudLayerSetBaseAltitude(layer, altitude)
        nb.CloudLayerSetBaseWidth(layer, width)
        nb.CloudLayerSetBaseLength(layer, length)
        nb.CloudLayerSetThickness(layer, thickness)
        nb.CloudLayerSetDensity(layer, density)
        nb.SetCloudLayerPosition(layer, east, north)
        self.assertTrue(nb.SeedCloudLayer(layer, self.atm))
        handle = nb.AtmConditionsAddCloudLayer(self.conditions, layer)
        self.assertGreater(handle, 0)
        self.handles[layer] = handle
        return layer


class InterfaceTable(HostFixture):
    """The interface's guards, clamps, handles, remap and unit scale, one table of cases."""

    def test_cases(self):
        defaults = configured_defaults()
        for name, case in [
            ("latitude out of range keeps the configured one", self.case_latitude),
            ("longitude out of range keeps the configured one", self.case_longitude),
            ("time fields out of range keep the configured ones", self.case_time_fields),
            ("turbidity is clamped to 1.8 .. 8", self.case_turbidity),
            ("fog needs a positive density and a colour in 0 .. 1", self.case_fog),
            ("layer and wind volume handles", self.case_handles),
            ("null handles are refused", self.case_null_handles),
            ("interface cloud type numbers", self.case_remap),
            ("world units", self.case_world_units),
            ("a fresh listener polls nothing", self.case_fresh_listener),
            ("settings read back as stored", self.case_settings),
        ]:
            with self.subTest(name):
                case(defaults)

    def case_latitude(self, defaults):
        c = self.conditions
        lat = float(defaults["default-latitude"])
        expected = self.sun_after(lambda: nb.AtmConditionsSetLocation(c, lat, 10))
        for bad in (95, -90.5, NAN, math.inf):
            self.assertTrue(close(self.sun_after(lambda: nb.AtmConditionsSetLocation(c, bad, 10)), expected, 1e-4),
                            bad)
        # The configured latitude, not the last one set, is what stays.
        nb.AtmConditionsSetLocation(c, -60, 10)
        self.assertTrue(close(self.sun_after(lambda: nb.AtmConditionsSetLocation(c, 95, 10)), expected, 1e-4))
        # The probe sees latitude: a valid one moves the sun.
        self.assertFalse(close(self.sun_after(lambda: nb.AtmConditionsSetLocation(c, -60, 10)), expected, 1e-2))

    def case_longitude(self, defaults):
        c = self.conditions
        lon = float(defaults["default-longitude"])
        expected = self.sun_after(lambda: nb.AtmConditionsSetLocation(c, 45, lon))
        for bad in (-200, 180.5, NAN):
            self.assertTrue(close(self.sun_after(lambda: nb.AtmConditionsSetLocation(c, 45, bad)), expected, 1e-4),
                            bad)
        self.assertFalse(close(self.sun_after(lambda: nb.AtmConditionsSetLocation(c, 45, 60)), expected, 1e-2))

    def case_time_fields(self, defaults):
        c = self.conditions
        d = {key: float(defaults["default-" + key]) for key in ("year", "month", "day", "hour", "minute",
                                                                  "second", "timezone")}
        nb.AtmConditionsSetLocation(c, 45, 10)

        def time(year, month, day, hour, minute, seconds, zone):
            return self.sun_after(lambda: nb.AtmConditionsSetTime(c, year, month, day, hour, minute, seconds,
                                                                  False, zone))

        # Month 13, hour -1 and second 60 keep the defaults; the other fields are taken.
        expected = time(2020, int(d["month"]), 5, int(d["hour"]), 30, d["second"], 1.0)
        self.assertTrue(close(time(2020, 13, 5, -1, 30, 60.0, 1.0), expected, 1e-4))
        self.assertFalse(close(time(int(d["year"]), int(d["month"]), int(d["day"]), int(d["hour"]),
                                    int(d["minute"]), d["second"], d["timezone"]), expected, 1e-3))
        # Each remaining bound, against the same time with the default in that field.
        for bad, good in [
            ((1581, 3, 5, 9, 30, 0.0, 1.0), (int(d["year"]), 3, 5, 9, 30, 0.0, 1.0)),
            ((2020, 0, 5, 9, 30, 0.0, 1.0), (2020, int(d["month"]), 5, 9, 30, 0.0, 1.0)),
            ((2020, 3, 32, 9, 30, 0.0, 1.0), (2020, 3, int(d["day"]), 9, 30, 0.0, 1.0)),
            ((2020, 3, 5, 24, 30, 0.0, 1.0), (2020, 3, 5, int(d["hour"]), 30, 0.0, 1.0)),
            ((2020, 3, 5, 9, -1, 0.0, 1.0), (2020, 3, 5, 9, int(d["minute"]), 0.0, 1.0)),
            ((2020, 3, 5, 9, 60, 0.0, 1.0), (2020, 3, 5, 9, int(d["minute"]), 0.0, 1.0)),
            ((2020, 3, 5, 9, 30, -0.5, 1.0), (2020, 3, 5, 9, 30, d["second"], 1.0)),
            ((2020, 3, 5, 9, 30, NAN, 1.0), (2020, 3, 5, 9, 30, d["second"], 1.0)),
            ((2020, 3, 5, 9, 30, 0.0, 12.5), (2020, 3, 5, 9, 30, 0.0, d["timezone"])),
            ((2020, 3, 5, 9, 30, 0.0, NAN), (2020, 3, 5, 9, 30, 0.0, d["timezone"])),
        ]:
            self.assertTrue(close(time(*bad), time(*good), 1e-4), bad)
        # The day is not checked against the month: 31 February is taken as given.
        self.assertFalse(close(time(2020, 2, 31, 9, 30, 0.0, 1.0), time(2020, 2, int(d["day"]), 9, 30, 0.0, 1.0),
                               1e-3))

    def case_turbidity(self, defaults):
        c = self.conditions
        for given, stored in [(0.5, 1.8), (20, 8.0), (4.0, 4.0), (1.8, 1.8), (8.0, 8.0), (NAN, 1.8),
                              (-math.inf, 1.8), (math.inf, 8.0)]:
            self.assertEqual(nb.AtmConditionsSetTurbidity(c, given), stored, given)
            self.assertEqual(nb.AtmConditionsGetTurbidity(c), stored, given)

    def case_fog(self, defaults):
        c = self.conditions
        # A fog that is on hides the clouds 9 km away; one that was ignored leaves them as they were.
        layer = self.layer(ni.CUMULUS_CONGESTUS, 1200, 16000, 10000, 1500, 0.9, 0, -9000)
        clear = self.draw(2)

        def changed():
            return changed_share(clear, self.draw(2), 24)

        self.assertLess(changed(), 0.002)
        for density, r, g, b in [(0, 1, 0, 0), (-1, 1, 0, 0), (0.01, 1.5, 0, 0), (0.01, 1, -0.1, 0),
                                 (0.01, 1, 0, NAN), (NAN, 1, 0, 0)]:
            nb.AtmConditionsSetFog(c, density, r, g, b)
            self.assertLess(changed(), 0.002, (density, r, g, b))
        nb.AtmConditionsSetFog(c, 0.01, 1, 0, 0)
        fogged = changed()
        self.assertGreater(fogged, 0.05)
        # Ignored values leave a fog that is on as it was.
        nb.AtmConditionsSetFog(c, 0.01, 2, 2, 2)
        self.assertAlmostEqual(changed(), fogged, delta=0.002)
        nb.AtmConditionsClearFog(c)
        self.assertLess(changed(), 0.002)
        self.assertTrue(nb.AtmConditionsRemoveCloudLayer(c, self.handles[layer]))

    def case_handles(self, defaults):
        c = self.conditions
        self.assertEqual(nb.AtmConditionsAddCloudLayer(c, None), 0)
        first = nb.AtmConditionsAddCloudLayer(c, nb.CreateCloudLayer(ni.CIRRUS, self.atm))
        second = nb.AtmConditionsAddCloudLayer(c, nb.CreateCloudLayer(ni.STRATUS, self.atm))
        self.assertGreater(first, 0)
        self.assertEqual(second, first + 1)
        for handle, removed in [(first, True), (first, False), (0, False), (-3, False), (second + 100, False),
                                (second, True)]:
            self.assertEqual(nb.AtmConditionsRemoveCloudLayer(c, handle), removed, handle)
        # Handles are never reused.
        third = nb.AtmConditionsAddCloudLayer(c, nb.CreateCloudLayer(ni.CIRRUS, self.atm))
        self.assertEqual(third, second + 1)
        self.assertTrue(nb.AtmConditionsRemoveCloudLayer(c, third))

        low = nb.AtmConditionsSetWindVolume(c, 0, 1000, 5, 90)
        high = nb.AtmConditionsSetWindVolume(c, 1000, 5000, 12, 270)
        self.assertEqual(high, low + 1)
        for altitude, wind in [(500, (5, 90)), (1000, (12, 270)), (4999, (12, 270)), (5000, (0, 0)), (-1, (0, 0))]:
            self.assertEqual(ni.doubles(2, nb.AtmConditionsGetWind, c, trailing=(altitude,))[1], wind, altitude)
        for handle, removed in [(low, True), (low, False), (0, False), (high, True)]:
            self.assertEqual(nb.AtmConditionsRemoveWindVolume(c, handle), removed, handle)
        self.assertEqual(ni.doubles(2, nb.AtmConditionsGetWind, c, trailing=(2000,))[1], (0, 0))

    def case_null_handles(self, defaults):
        # Every call on a null object answers its failure value and touches nothing.
        nb.DeleteAtmosphere(None)
        nb.DeleteLightningListener(None)
        self.assertEqual(nb.InitializeAtmosphere(None, ni.OPENGL, RESOURCES.encode(), True, None), 4)
        self.assertIsNone(nb.GetAtmosphereConditions(None))
        self.assertFalse(nb.DrawSky(None, True, True))
        self.assertFalse(nb.DrawObjects(None))
        self.assertFalse(nb.SetDepthRange(None, 0, 1))
        self.assertTrue(all(math.isnan(v) for v in ni.floats3(nb.GetSunOrMoonColor, None)))
        self.assertEqual(nb.GetGamma(None), 0)
        self.assertEqual(nb.GetSunOcclusion(None), 0)
        self.assertIsNone(nb.CreateCloudLayer(ni.CIRRUS, None))
        self.assertEqual(nb.AtmConditionsSetTurbidity(None, 4), 0)
        self.assertEqual(nb.AtmConditionsAddCloudLayer(None, None), 0)
        self.assertEqual(nb.AtmConditionsSetWindVolume(None, 0, 1, 2, 3), 0)
        self.assertFalse(nb.AtmConditionsRemoveCloudLayer(None, 1))
        nb.AtmConditionsSetTime(None, 2020, 1, 1, 0, 0, 0.0, False, 0.0)
        nb.AtmConditionsSetLocation(None, 0, 0)
        self.assertTrue(all(math.isnan(v) for v in ni.doubles(2, nb.AtmConditionsGetWind, None, trailing=(0,))[1]))
        for setter in ("CloudLayerSetBaseWidth", "CloudLayerSetBaseLength", "CloudLayerSetBaseAltitude",
                       "CloudLayerSetThickness", "CloudLayerSetDensity", "CloudLayerSetAlpha"):
            getattr(nb, setter)(None, 1.0)
        for setter in ("CloudLayerSetEnabled", "CloudLayerSetIsInfinite", "CloudLayerSetWrapping",
                       "CloudLayerSetFadeToEdges", "CloudLayerGenerateShadowMaps"):
            getattr(nb, setter)(None, True)
        for getter in ("CloudLayerGetEnabled", "CloudLayerGetBaseWidth", "CloudLayerGetBaseLength",
                       "CloudLayerGetBaseAltitude", "CloudLayerGetThickness", "CloudLayerGetDensity",
                       "CloudLayerGetIsInfinite", "CloudLayerGetAlpha", "CloudLayerGetWrapping",
                       "CloudLayerGetFadeToEdges", "CloudLayerSupportsShadowMaps"):
            self.assertFalse(getattr(nb, getter)(None), getter)
        nb.SetCloudLayerPosition(None, 1, 2)
        nb.SetCloudLayerWind(None, 1, 2)
        nb.CloudLayerSetPrecipitation(None, 1, 0.5, 1, 100)
        nb.CloudLayerForceLightning(None)
        nb.AddLightningListener(None, None)
        self.assertTrue(all(math.isnan(v) for v in ni.doubles(2, nb.GetCloudLayerPosition, None)[1]))
        self.assertTrue(all(math.isnan(v) for v in ni.doubles(2, nb.GetCloudLayerWind, None)[1]))
        self.assertFalse(nb.SeedCloudLayer(None, self.atm))
        self.assertFalse(nb.CloudLayerHasPrecipitation(None, 0, 0, 0))
        self.assertFalse(nb.IsInsideCloud(None, 0, 0, 0))
        self.assertFalse(nb.CloudLayerBindShadowMap(None, 0, None))
        self.assertFalse(ni.doubles(3, nb.PollLightning, None)[0])
        # A layer seeds only for a real atmosphere, and a null listener is not registered.
        layer = nb.CreateCloudLayer(ni.CUMULUS_MEDIOCRIS, self.atm)
        self.assertFalse(nb.SeedCloudLayer(layer, None))
        nb.AddLightningListener(layer, None)
        self.assertGreater(nb.AtmConditionsAddCloudLayer(self.conditions, layer), 0)

    def case_remap(self, defaults):
        # What tells the layer kinds apart through the exports: shadow-map support (the cumulus
        # kinds), the stratus deck's opacity 0.95, the thunderhead refusing to be infinite, and the
        # sandstorm's ground-level settings. A shift of the numbers by one changes a row.
        expected = {
            ni.CIRROCUMULUS: (False, 0.8, True, 1000), ni.CIRRUS: (False, 0.8, True, 1000),
            ni.STRATUS: (False, 0.95, True, 1000), ni.CUMULUS_MEDIOCRIS: (True, 0.8, True, 1000),
            ni.CUMULUS_CONGESTUS: (True, 0.8, True, 1000), ni.CUMULUS_CONGESTUS_HI_RES: (True, 0.8, True, 1000),
            ni.CUMULONIMBUS: (True, 0.8, False, 1000), ni.STRATOCUMULUS: (False, 0.8, True, 1000),
            ni.STRATOCUMULUS_PARTICLE: (False, 0.8, True, 1000), ni.TOWERING_CUMULUS: (True, 0.8, True, 1000),
            ni.SANDSTORM: (True, 0.8, True, 0),
        }
        for kind, signature in expected.items():
            layer = nb.CreateCloudLayer(kind, self.atm)
            self.assertIsNotNone(layer, kind)
            nb.CloudLayerSetIsInfinite(layer, True)
            found = (nb.CloudLayerSupportsShadowMaps(layer), nb.CloudLayerGetAlpha(layer),
                     nb.CloudLayerGetIsInfinite(layer), nb.CloudLayerGetBaseAltitude(layer))
            self.assertEqual(found, signature, kind)
            if kind == ni.SANDSTORM:
                self.assertEqual((nb.CloudLayerGetThickness(layer), nb.CloudLayerGetDensity(layer)), (0, 2))
            self.assertTrue(nb.AtmConditionsRemoveCloudLayer(self.conditions,
                                                             nb.AtmConditionsAddCloudLayer(self.conditions, layer)))
        for kind in (11, -1, 2 ** 31 - 1, -2 ** 31):
            self.assertIsNone(nb.CreateCloudLayer(kind, self.atm), kind)

    def case_world_units(self, defaults):
        self.assertEqual(nb.GetUnitScale(), 1.0)
        try:
            self.assertEqual(nb.SetWorldUnits(None, 0.3048), 1 / 0.3048)
            self.assertEqual(nb.GetUnitScale(), 1 / 0.3048)
            # Not a positive finite number of metres (or one too small to invert): nothing changes.
            for bad in (0.0, -1.0, NAN, math.inf, -math.inf, 1e-320):
                self.assertEqual(nb.SetWorldUnits(None, bad), 1 / 0.3048, bad)
            self.assertEqual(nb.GetUnitScale(), 1 / 0.3048)
        finally:
            self.assertEqual(nb.SetWorldUnits(None, 1.0), 1.0)

    def case_fresh_listener(self, defaults):
        listener = nb.CreateLightningListener()
        self.assertIsNotNone(listener)
        self.assertEqual(ni.doubles(3, nb.PollLightning, listener), (False, (0.0, 0.0, 0.0)))
        nb.PollLightning(listener, None, None, None)
        nb.DeleteLightningListener(listener)

    def case_settings(self, defaults):
        atm, c = self.atm, self.conditions
        layer = nb.CreateCloudLayer(ni.CUMULUS_CONGESTUS, atm)
        self.assertEqual((nb.CloudLayerGetAlpha(layer), nb.CloudLayerGetFadeToEdges(layer)), (0.8, False))
        nb.CloudLayerSetAlpha(layer, 0.4)
        nb.CloudLayerSetFadeToEdges(layer, True)
        nb.SetCloudLayerPosition(layer, 1500, -2500)
        nb.CloudLayerSetBaseAltitude(layer, 2200)
        self.assertEqual((nb.CloudLayerGetAlpha(layer), nb.CloudLayerGetFadeToEdges(layer)), (0.4, True))
        self.assertEqual(ni.doubles(2, nb.GetCloudLayerPosition, layer)[1], (1500, -2500))
        self.assertEqual(nb.CloudLayerGetBaseAltitude(layer), 2200)
        for speed, direction in [(5, 270), (3, 45), (8, 180)]:
            nb.SetCloudLayerWind(layer, speed, direction)
            self.assertTrue(close(ni.doubles(2, nb.GetCloudLayerWind, layer)[1], (speed, direction), 1e-9))
        nb.SetCloudLayerWind(layer, 0, 90)
        self.assertEqual(ni.doubles(2, nb.GetCloudLayerWind, layer)[1][0], 0)
        nb.CloudLayerSetEnabled(layer, False)
        self.assertFalse(nb.CloudLayerGetEnabled(layer))
        nb.CloudLayerSetEnabled(layer, True)
        self.assertTrue(nb.CloudLayerGetEnabled(layer))
        self.assertGreater(nb.AtmConditionsAddCloudLayer(c, layer), 0)

        nb.AtmConditionsSetPrecipWind(c, 1.5, -2.5)
        self.assertEqual(ni.doubles(2, nb.AtmConditionsGetPrecipWind, c)[1], (1.5, -2.5))
        nb.AtmConditionsSetVisibility(c, 12000)
        self.assertEqual(nb.AtmConditionsGetVisibility(c), 12000)
        nb.AtmConditionsSetLightPollution(c, 0.25)
        self.assertEqual(nb.AtmConditionsGetLightPollution(c), 0.25)
        for setter, getter in [(nb.DisableFarCulling, nb.GetFarCullingDisabled),
                               (nb.EnableLensFlare, nb.GetLensFlareEnabled),
                               (nb.SetInfraRedMode, nb.GetInfraRedMode)]:
            self.assertFalse(getter(atm))
            setter(atm, True)
            self.assertTrue(getter(atm))
            setter(atm, False)
            self.assertFalse(getter(atm))
        self.assertFalse(nb.GetHDREnabled())
        nb.EnableHDR(None, True)
        self.assertTrue(nb.GetHDREnabled())
        nb.EnableHDR(None, False)
        nb.SetGamma(atm, 2.2)
        self.assertAlmostEqual(nb.GetGamma(atm), 2.2, places=12)
        self.assertTrue(nb.SetDepthRange(atm, 0, 1))

class InitialiseCodes(unittest.TestCase):
    """The renderer library comes from the resource folder's "gcc/x64/". The library loads it once
    per process, so these run while no other atmosphere holds it."""

    def test_codes(self):
        folder = tempfile.mkdtemp(prefix="nimbara-int-")
        try:
            shutil.copy(os.path.join(RESOURCES, "Nimbara.config"), folder)
            for path, renderer, code in [(folder + "/", ni.OPENGL, 3), (folder + "/missing/", ni.OPENGL, 1),
                                         (RESOURCES, 4, 3), (RESOURCES, -1, 3)]:
                with self.subTest(path=path, renderer=renderer):
                    atm = nb.CreateAtmosphere()
                    self.assertEqual(nb.InitializeAtmosphere(atm, renderer, path.encode(), True, None), code)
                    nb.DeleteAtmosphere(atm)
        finally:
            shutil.rmtree(folder)


    def test_before_initialisation(self):
        # Without a configuration loaded the factory makes no layer, and an atmosphere that was
        # never initialised answers every call without drawing or writing anything.
        atm = nb.CreateAtmosphere()
        try:
            self.assertIsNone(nb.CreateCloudLayer(ni.CIRRUS, atm))
            c = nb.GetAtmosphereConditions(atm)
            self.assertIsNotNone(c)
            nb.AtmConditionsSetTime(c, 2020, 1, 1, 12, 0, 0.0, False, 0.0)
            nb.AtmConditionsSetLocation(c, 10, 10)
            nb.UpdateEphemeris(atm)
            nb.D3D9DeviceLost(atm)
            nb.D3D9DeviceReset(atm)
            nb.ForceLightingRecompute(atm)
            nb.SetInfraRedMode(atm, True)
            self.assertFalse(nb.SetDepthRange(atm, 0, 1))
            for getter in (nb.GetSunPosition, nb.GetSunOrMoonColor, nb.GetAmbientColor, nb.GetMoonPositionEquatorial):
                self.assertTrue(all(math.isnan(v) for v in ni.floats3(getter, atm)))
            self.assertEqual((nb.GetGamma(atm), nb.GetSunOcclusion(atm), nb.GetFramerate(atm)), (0, 0, 0))
            self.assertFalse(nb.GetFogEnabled(atm))
            nb.DrawSky(atm, True, True)
            nb.DrawObjects(atm)
        finally:
            nb.DeleteAtmosphere(atm)


class HostDrive(HostFixture):
    """The calling order a host follows: time, place and conditions, layers, frames, queries."""

    def set_scene(self):
        c = self.conditions
        nb.AtmConditionsSetTime(c, 2024, 6, 21, 13, 0, 0.0, True, -8.0)
        nb.AtmConditionsSetLocation(c, 47.6, -122.3)
        self.assertEqual(nb.AtmConditionsSetTurbidity(c, 2.5), 2.5)
        nb.AtmConditionsSetVisibility(c, 40000)
        self.assertGreater(nb.AtmConditionsSetWindVolume(c, 0, 20000, 0, 0), 0)

    def test_clouds_sun_and_colours(self):
        self.set_scene()
        clear = self.draw(2)
        self.layer(ni.CIRRUS, 8000, 60000, 60000, 500, 0.8, 0, -20000)
        self.layer(ni.CUMULUS_CONGESTUS, 1200, 16000, 10000, 1500, 0.9, 0, -9000)
        cloudy = self.draw(3)

        pixels = self.width * self.height
        # The clear sky is blue above the horizon, and the clouds are there: white or grey where the
        # clear sky was blue, over a good part of the picture.
        upper = range(self.height // 2 * self.width, pixels)
        self.assertGreater(sum(clear[4 * i + 2] - clear[4 * i] for i in upper) / len(upper), 20)
        greyer = 0
        for i in range(pixels):
            a, b = clear[4 * i:4 * i + 3], cloudy[4 * i:4 * i + 3]
            if max(abs(x - y) for x, y in zip(a, b)) > 24 and (b[2] - b[0]) < (a[2] - a[0]) - 12:
                greyer += 1
        self.assertGreater(greyer / pixels, 0.05)

        # Early afternoon in June at 47.6 N: the sun stands high in the south, bright and nearly
        # white; the sky light is bluer than the sunlight.
        sun = ni.floats3(nb.GetSunPosition, self.atm)
        self.assertAlmostEqual(sum(v * v for v in sun), 1.0, places=5)
        self.assertGreater(sun[1], math.sin(math.radians(50)))
        self.assertGreater(sun[2], 0)  # south is +z in this right-handed world
        self.assertTrue(close(ni.floats3(nb.GetSunOrMoonPosition, self.atm), sun, 1e-6))
        colour = ni.floats3(nb.GetSunColor, self.atm)
        self.assertTrue(close(ni.floats3(nb.GetSunOrMoonColor, self.atm), colour, 1e-6))
        self.assertTrue(all(0.5 < v <= 1.0 for v in colour), colour)
        ambient = ni.floats3(nb.GetAmbientColor, self.atm)
        self.assertTrue(all(0.2 < v <= 1 for v in ambient), ambient)
        for getter in (nb.GetMoonPosition, nb.GetSunPositionGeographic, nb.GetMoonPositionGeographic,
                       nb.GetSunPositionEquatorial, nb.GetMoonPositionEquatorial,
                       nb.GetSunOrMoonPositionGeographic, nb.GetSunOrMoonPositionEquatorial):
            self.assertAlmostEqual(sum(v * v for v in ni.floats3(getter, self.atm)), 1.0, places=5)
        # By day the brighter body is the sun, in the geographic frame too.
        self.assertTrue(close(ni.floats3(nb.GetSunOrMoonPositionGeographic, self.atm),
                              ni.floats3(nb.GetSunPositionGeographic, self.atm), 1e-6))

        self.compare_with_golden("flat-interface-python-clouds", cloudy, max_difference=12, share=0.01)

    def test_lightning_reaches_the_listeners(self):
        self.set_scene()
        # A thunderhead 20 km wide: a bolt hangs from a column top that is cloud with a chance of
        # 0.1, and such a storm has well over a hundred (one 5 km wide has about 30, and then no
        # bolt at all for one generator state in 25); none at all is then below one in a million.
        storm = self.layer(ni.CUMULONIMBUS, 1000, 20000, 3000, 8000, 0.5, 0, -10000)
        each, latest = nb.CreateLightningListener(), nb.CreateLightningListener()
        try:
            nb.AddLightningListener(storm, each)
            nb.AddLightningListener(storm, latest)
            self.draw(2)
            strikes = []
            for _ in range(2):
                nb.CloudLayerForceLightning(storm)
                self.draw()
                struck, position = ni.doubles(3, nb.PollLightning, each)
                self.assertTrue(struck)
                strikes.append(position)
            # The strikes come from the storm 10 km north, between the ground and its top.
            for x, y, z in strikes:
                self.assertLess(abs(x), 10500)
                self.assertTrue(-12000 < z < -8000, z)
                self.assertTrue(0 <= y <= 9500, y)
            # A listener polled only now reports once, with the later strike.
            self.assertEqual(ni.doubles(3, nb.PollLightning, latest), (True, strikes[-1]))
            self.assertEqual(ni.doubles(3, nb.PollLightning, latest), (False, strikes[-1]))
        finally:
            # The layers go first: they keep calling their listeners.
            nb.DeleteAtmosphere(self.atm)
            self.atm = None
            nb.DeleteLightningListener(each)
            nb.DeleteLightningListener(latest)

    def test_layer_queries_and_the_remaining_calls(self):
        self.set_scene()
        # A stratus deck over the camera, 500 to 900 m, raining below.
        deck = self.layer(ni.STRATUS, 500, 20000, 20000, 400, 1.0, 0, 0)
        nb.CloudLayerSetPrecipitation(deck, 1, 0.6, 1, 300)
        self.draw(2)
        for point, inside, rain in [((0, 700, 0), True, False), ((0, 2000, 0), False, False),
                                    ((0, 100, 0), False, True), ((0, 700, -15000), False, False)]:
            self.assertEqual((nb.IsInsideCloud(deck, *point), nb.CloudLayerHasPrecipitation(deck, *point)),
                             (inside, rain), point)
        nb.CloudLayerSetPrecipitation(deck, 0, 0, 0, 0)
        self.assertFalse(nb.CloudLayerHasPrecipitation(deck, 0, 100, 0))

        # The lens flare measures the sun, which stands behind this camera: hidden.
        nb.EnableLensFlare(self.atm, True)
        nb.SetHaze(self.atm, 0.8, 0.8, 0.9, 2000, 0.0005)
        nb.CloudLayerGenerateShadowMaps(deck, True)
        # Snow for a frame; the falling flakes would differ between the frames compared below.
        nb.AtmConditionsSetPrecipitation(self.conditions, 2, 0.5, 1, 200)
        self.draw()
        nb.AtmConditionsSetPrecipitation(self.conditions, 0, 0, 0, 0)
        before = self.draw(3)
        self.assertEqual(nb.GetSunOcclusion(self.atm), 1.0)
        self.assertGreaterEqual(nb.GetFramerate(self.atm), 0)
        # A device loss drops the environment and shadow maps; the frames go on as before.
        nb.D3D9DeviceLost(self.atm)
        nb.D3D9DeviceReset(self.atm)
        self.assertLess(changed_share(before, self.draw(2), 24), 0.02)

    def compare_with_golden(self, name, rgba, max_difference, share):
        from PIL import Image, ImageChops

        actual = Image.frombytes("RGBA", (self.width, self.height), rgba).transpose(Image.FLIP_TOP_BOTTOM)
        golden_path = os.path.join(GOLDEN_DIR, name + ".png")
        if os.environ.get("NIMBARA_ACCEPT_GOLDENS") == "1":
            actual.save(golden_path)
            return
        self.assertTrue(os.path.exists(golden_path), "no golden %s (accept one with NIMBARA_ACCEPT_GOLDENS=1)"
                        % golden_path)
        golden = Image.open(golden_path).convert("RGBA")
        self.assertEqual(golden.size, actual.size)
        difference = ImageChops.difference(actual, golden)
        over = sum(1 for p in difference.getdata() if max(p) > max_difference)
        if over > share * self.width * self.height:
            actual.save(name + "-actual.png")
            opaque = difference.copy()
            opaque.putalpha(255)
            opaque.save(name + "-diff.png")
            self.fail("%s: %d pixels differ by more than %d (allowed %.0f); wrote %s-actual.png and %s-diff.png in %s"
                      % (name, over, max_difference, share * self.width * self.height, name, name, os.getcwd()))


if __name__ == "__main__":
    unittest.main()
