list(APPEND NIMBARA_SOURCES
    core/Allocator.cpp
    core/Atmosphere.cpp
    core/AtmosphericConditions.cpp
    core/Camera.cpp
    core/Configuration.cpp
    core/DefaultRandomNumberGenerator.cpp
    core/Profiler.cpp
    core/ResourceLoader.cpp)
