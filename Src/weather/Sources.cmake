list(APPEND NIMBARA_SOURCES
    weather/PrecipitationManager.cpp)
