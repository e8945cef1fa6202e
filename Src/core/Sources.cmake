list(APPEND NIMBARA_SOURCES
    core/Allocator.cpp
    core/Atmosphere.cpp
    core/AtmosphereComplement.cpp
    core/AtmosphereHostInterface.cpp
    core/AtmosphereSerialization.cpp
    core/AtmosphereMaps.cpp
    core/InitializeFailure.cpp
    core/AtmosphericConditions.cpp
    core/Camera.cpp
    core/Configuration.cpp
    core/DefaultRandomNumberGenerator.cpp
    core/Profiler.cpp
    core/ResourceLoader.cpp)

# Conditions, time, place, wind and the ephemeris.
list(APPEND NIMBARA_SOURCES
    core/Ephemeris.cpp
    core/LocalTime.cpp
    core/Location.cpp
    core/MillisecondTimer.cpp
    core/ThreadCameraStreamData.cpp
    core/WindVolume.cpp)
list(APPEND NIMBARA_SOURCES core/StratusMieTables.cpp)

# TGA decoding.
list(APPEND NIMBARA_SOURCES core/TGALoader.cpp)
list(APPEND NIMBARA_SOURCES core/TextureManager.cpp)
