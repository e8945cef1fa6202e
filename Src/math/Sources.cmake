list(APPEND NIMBARA_SOURCES
    math/Color.cpp
    math/Frustum.cpp
    math/Matrix3.cpp
    math/Matrix4.cpp)
