list(APPEND NIMBARA_SOURCES
    sky/CIE1931Data.cpp
    sky/HosekWilkie.cpp
    sky/HosekWilkieData.cpp
    sky/PreethamModel.cpp
    sky/StarTable.cpp)

list(APPEND NIMBARA_SOURCES
    sky/Spectrum.cpp
    sky/SolarSpectrum.cpp
    sky/LuminanceMapper.cpp)
