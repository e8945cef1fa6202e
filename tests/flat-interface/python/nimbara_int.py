"""ctypes declarations of libNimbaraInt.so, as a Python host writes them.

    nb = nimbara_int.load("/path/to/libNimbaraInt.so")
    atm = nb.CreateAtmosphere()
    nb.InitializeAtmosphere(atm, 5, b"/path/to/Resources/", True, None)

Handles are c_void_p (None for null); bool crosses as one byte (c_bool), int as 32 bits (c_int).
"""
import ctypes
from ctypes import POINTER, c_bool, c_char_p, c_double, c_float, c_int, c_void_p

_f3 = [POINTER(c_float)] * 3
_d2 = [POINTER(c_double)] * 2

# name: (result, [arguments])
DECLARATIONS = {
    # Atmosphere lifetime and set-up
    "CreateAtmosphere": (c_void_p, []),
    "DeleteAtmosphere": (None, [c_void_p]),
    "InitializeAtmosphere": (c_int, [c_void_p, c_int, c_char_p, c_bool, c_void_p]),
    "GetAtmosphereConditions": (c_void_p, [c_void_p]),
    "SetCameraMatrix": (None, [c_void_p, POINTER(c_double)]),
    "SetProjectionMatrix": (None, [c_void_p, POINTER(c_double)]),
    "SetDepthRange": (c_bool, [c_void_p, c_float, c_float]),
    "SetUpVector": (None, [c_void_p, c_double, c_double, c_double]),
    "SetRightVector": (None, [c_void_p, c_double, c_double, c_double]),
    "UpdateEphemeris": (None, [c_void_p]),
    "D3D9DeviceLost": (None, [c_void_p]),
    "D3D9DeviceReset": (None, [c_void_p]),
    # Drawing
    "DrawSky": (c_bool, [c_void_p, c_bool, c_bool]),
    "DrawObjects": (c_bool, [c_void_p]),
    # Lighting and sky queries
    "GetSunOrMoonPosition": (None, [c_void_p] + _f3),
    "GetSunPosition": (None, [c_void_p] + _f3),
    "GetMoonPosition": (None, [c_void_p] + _f3),
    "GetSunOrMoonPositionGeographic": (None, [c_void_p] + _f3),
    "GetSunOrMoonPositionEquatorial": (None, [c_void_p] + _f3),
    "GetSunPositionGeographic": (None, [c_void_p] + _f3),
    "GetMoonPositionGeographic": (None, [c_void_p] + _f3),
    "GetSunPositionEquatorial": (None, [c_void_p] + _f3),
    "GetMoonPositionEquatorial": (None, [c_void_p] + _f3),
    "GetSunOrMoonColor": (None, [c_void_p] + _f3),
    "GetSunColor": (None, [c_void_p] + _f3),
    "GetMoonColor": (None, [c_void_p] + _f3),
    "GetAmbientColor": (None, [c_void_p] + _f3),
    "GetHorizonColor": (None, [c_void_p, c_float, c_float] + _f3),
    "GetFogEnabled": (c_bool, [c_void_p]),
    "GetFogSettings": (None, [c_void_p, POINTER(c_float)] + _f3),
    "GetSunOcclusion": (c_float, [c_void_p]),
    # Atmosphere settings
    "SetHaze": (None, [c_void_p, c_float, c_float, c_float, c_double, c_double]),
    "SetGamma": (None, [c_void_p, c_double]),
    "GetGamma": (c_double, [c_void_p]),
    "ForceLightingRecompute": (None, [c_void_p]),
    "GetFramerate": (c_double, [c_void_p]),
    "SetInfraRedMode": (None, [c_void_p, c_bool]),
    "GetInfraRedMode": (c_bool, [c_void_p]),
    "DisableFarCulling": (None, [c_void_p, c_bool]),
    "GetFarCullingDisabled": (c_bool, [c_void_p]),
    "EnableLensFlare": (None, [c_void_p, c_bool]),
    "GetLensFlareEnabled": (c_bool, [c_void_p]),
    # Library-wide settings
    "EnableHDR": (None, [c_void_p, c_bool]),
    "GetHDREnabled": (c_bool, []),
    "SetWorldUnits": (c_double, [c_void_p, c_double]),
    "GetUnitScale": (c_double, []),
    # Atmospheric conditions
    "AtmConditionsAddCloudLayer": (c_int, [c_void_p, c_void_p]),
    "AtmConditionsRemoveCloudLayer": (c_bool, [c_void_p, c_int]),
    "AtmConditionsSetWindVolume": (c_int, [c_void_p, c_double, c_double, c_double, c_double]),
    "AtmConditionsRemoveWindVolume": (c_bool, [c_void_p, c_int]),
    "AtmConditionsGetWind": (None, [c_void_p] + _d2 + [c_double]),
    "AtmConditionsSetVisibility": (None, [c_void_p, c_double]),
    "AtmConditionsGetVisibility": (c_double, [c_void_p]),
    "AtmConditionsSetLocation": (None, [c_void_p, c_double, c_double]),
    "AtmConditionsSetTime": (None, [c_void_p, c_int, c_int, c_int, c_int, c_int, c_double, c_bool, c_double]),
    "AtmConditionsSetTurbidity": (c_double, [c_void_p, c_double]),
    "AtmConditionsGetTurbidity": (c_double, [c_void_p]),
    "AtmConditionsSetFog": (None, [c_void_p, c_double, c_double, c_double, c_double]),
    "AtmConditionsClearFog": (None, [c_void_p]),
    "AtmConditionsSetLightPollution": (None, [c_void_p, c_double]),
    "AtmConditionsGetLightPollution": (c_double, [c_void_p]),
    "AtmConditionsSetPrecipitation": (None, [c_void_p, c_int, c_double, c_double, c_double]),
    "AtmConditionsSetPrecipWind": (None, [c_void_p, c_double, c_double]),
    "AtmConditionsGetPrecipWind": (None, [c_void_p] + _d2),
    # Cloud layers
    "CreateCloudLayer": (c_void_p, [c_int, c_void_p]),
    "SeedCloudLayer": (c_bool, [c_void_p, c_void_p]),
    "CloudLayerSetEnabled": (None, [c_void_p, c_bool]),
    "CloudLayerGetEnabled": (c_bool, [c_void_p]),
    "CloudLayerSetBaseWidth": (None, [c_void_p, c_double]),
    "CloudLayerGetBaseWidth": (c_double, [c_void_p]),
    "CloudLayerSetBaseLength": (None, [c_void_p, c_double]),
    "CloudLayerGetBaseLength": (c_double, [c_void_p]),
    "CloudLayerSetBaseAltitude": (None, [c_void_p, c_double]),
    "CloudLayerGetBaseAltitude": (c_double, [c_void_p]),
    "CloudLayerSetThickness": (None, [c_void_p, c_double]),
    "CloudLayerGetThickness": (c_double, [c_void_p]),
    "CloudLayerSetDensity": (None, [c_void_p, c_double]),
    "CloudLayerGetDensity": (c_double, [c_void_p]),
    "SetCloudLayerPosition": (None, [c_void_p, c_double, c_double]),
    "GetCloudLayerPosition": (None, [c_void_p] + _d2),
    "CloudLayerSetIsInfinite": (None, [c_void_p, c_bool]),
    "CloudLayerGetIsInfinite": (c_bool, [c_void_p]),
    "CloudLayerSetAlpha": (None, [c_void_p, c_double]),
    "CloudLayerGetAlpha": (c_double, [c_void_p]),
    "SetCloudLayerWind": (None, [c_void_p, c_double, c_double]),
    "GetCloudLayerWind": (None, [c_void_p] + _d2),
    "CloudLayerSetWrapping": (None, [c_void_p, c_bool]),
    "CloudLayerGetWrapping": (c_bool, [c_void_p]),
    "CloudLayerSetFadeToEdges": (None, [c_void_p, c_bool]),
    "CloudLayerGetFadeToEdges": (c_bool, [c_void_p]),
    "CloudLayerSetPrecipitation": (None, [c_void_p, c_int, c_double, c_double, c_double]),
    "CloudLayerHasPrecipitation": (c_bool, [c_void_p, c_double, c_double, c_double]),
    "IsInsideCloud": (c_bool, [c_void_p, c_double, c_double, c_double]),
    "CloudLayerSupportsShadowMaps": (c_bool, [c_void_p]),
    "CloudLayerGenerateShadowMaps": (None, [c_void_p, c_bool]),
    "CloudLayerBindShadowMap": (c_bool, [c_void_p, c_int, POINTER(c_double)]),
    "CloudLayerForceLightning": (None, [c_void_p]),
    # Lightning
    "CreateLightningListener": (c_void_p, []),
    "DeleteLightningListener": (None, [c_void_p]),
    "AddLightningListener": (None, [c_void_p, c_void_p]),
    "PollLightning": (c_bool, [c_void_p] + [POINTER(c_double)] * 3),
}

# Interface cloud type numbers (cirrostratus has none).
CIRROCUMULUS, CIRRUS, STRATUS, CUMULUS_MEDIOCRIS, CUMULUS_CONGESTUS, CUMULUS_CONGESTUS_HI_RES, \
    CUMULONIMBUS, STRATOCUMULUS, STRATOCUMULUS_PARTICLE, TOWERING_CUMULUS, SANDSTORM = range(11)

OPENGL = 5


def load(path):
    """The library at `path` with every export declared."""
    library = ctypes.CDLL(path)
    for name, (result, arguments) in DECLARATIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def floats3(function, *leading):
    """Calls a getter of three float outputs; returns them (NaN where nothing was written)."""
    out = [c_float(float("nan")) for _ in range(3)]
    function(*leading, *[ctypes.byref(v) for v in out])
    return tuple(v.value for v in out)


def doubles(count, function, *leading, trailing=()):
    """Calls a getter of `count` double outputs (after `leading`, before `trailing` arguments)."""
    out = [c_double(float("nan")) for _ in range(count)]
    result = function(*leading, *[ctypes.byref(v) for v in out], *trailing)
    return (result, tuple(v.value for v in out))


def matrix(values):
    """16 doubles, column by column, for SetCameraMatrix and SetProjectionMatrix."""
    return (c_double * 16)(*values)
