# Shader sets, their constant-location records and the constant batch bracket.
list(APPEND NIMBARA_SOURCES
    shaders/AtmosphereFromSpaceShader.cpp
    shaders/GlareShader.cpp
    shaders/PrecipitationShaders.cpp
    shaders/ScopedConstantPrep.cpp
    shaders/ShaderConstantLocations.cpp
    shaders/ShaderSet.cpp
    shaders/SkyShaders.cpp
    shaders/StratocumulusShaders.cpp)
