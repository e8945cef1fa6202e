list(APPEND NIMBARA_SOURCES
    sky/CIE1931Data.cpp
    sky/HosekWilkie.cpp
    sky/HosekWilkieData.cpp
    sky/PreethamModel.cpp
    sky/StarTable.cpp)

list(APPEND NIMBARA_SOURCES
    sky/Irradiance.cpp
    sky/SolarIrradiance.cpp
    sky/LuminanceMapper.cpp)

list(APPEND NIMBARA_SOURCES
    sky/Stars.cpp)

list(APPEND NIMBARA_SOURCES
    sky/Sky.cpp
    sky/SkyModels.cpp
    sky/SkySunMoon.cpp
    sky/SkyLight.cpp)

list(APPEND NIMBARA_SOURCES
    sky/GlareManager.cpp
    sky/Glare.cpp)

list(APPEND NIMBARA_SOURCES
    sky/AtmosphereFromSpace.cpp
    sky/AtmosphereSegment.cpp
    sky/CrepuscularRays.cpp
    sky/ShadowMap.cpp
    sky/EnvironmentMap.cpp)
