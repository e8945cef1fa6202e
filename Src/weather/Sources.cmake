list(APPEND NIMBARA_SOURCES
    weather/Lightning.cpp
    weather/LightningBranch.cpp
    weather/LightningParameters.cpp
    weather/Precipitation.cpp
    weather/PrecipitationManager.cpp
    weather/PrecipitationParticles.cpp
    weather/Rain.cpp
    weather/Sleet.cpp
    weather/Snow.cpp
    weather/Virga.cpp)
