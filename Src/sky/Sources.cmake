list(APPEND NIMBARA_SOURCES
    sky/CIE1931Data.cpp
    sky/HosekWilkie.cpp
    sky/HosekWilkieData.cpp
    sky/StarTable.cpp)
