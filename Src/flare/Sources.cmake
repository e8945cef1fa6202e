# The lens flare of the sun and the sun occlusion.
list(APPEND NIMBARA_SOURCES flare/LensFlare.cpp)
