list(APPEND NIMBARA_SOURCES
    clouds/CloudLayer.cpp
    clouds/StratusCloudLayer.cpp
    clouds/StratusCloud.cpp
    clouds/CirrusFamily.cpp
    clouds/CirrusCloudLayer.cpp
    clouds/CirroCumulusCloudLayer.cpp
    clouds/CirroStratusCloudLayer.cpp
    clouds/CloudLayerSorter.cpp
    clouds/Cloud.cpp
    clouds/CloudLayerCullSet.cpp
    clouds/CloudLayerFactory.cpp
    clouds/CloudLayerTcsUserData.cpp
    clouds/BillboardRenderingParameters.cpp
    clouds/MetaballRenderingParameters.cpp
    clouds/CloudRenderingParameters.cpp
    clouds/CumulusCloudRenderingParameters.cpp)
