list(APPEND NIMBARA_SOURCES
    clouds/CloudLayer.cpp)
