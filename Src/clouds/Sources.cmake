list(APPEND NIMBARA_SOURCES
    clouds/CloudLayer.cpp
    clouds/BillboardRenderingParameters.cpp
    clouds/MetaballRenderingParameters.cpp
    clouds/CloudRenderingParameters.cpp
    clouds/CumulusCloudRenderingParameters.cpp)
