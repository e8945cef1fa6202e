# The Vulkan renderer's shader modules, compiled by the build from the GLSL sources the OpenGL
# renderer reads (Resources/Shaders): for each program P, the vertex stage is P-common.glsl15 (when
# there is one) followed by P.glsl15, the fragment stage the common file followed by P-frag.glsl15,
# as the OpenGL renderer puts them together. A small generated wrapper includes them after the
# defines that select the uniform-block variant and put samplers in descriptor set 1; bindings and
# locations the sources leave open are assigned by glslc. Every module gets its reflection file from
# `spirv-cross --reflect`. Both go into Shaders/ of the built resource folder as P.vert.spv,
# P.vert.spv.json, P.frag.spv and P.frag.spv.json, which the renderer reads at run time.
#
# The instanced rain and sleet programs pick their textures by bindless handles, which Vulkan has
# only as sampler arrays with descriptor indexing: they are not compiled here.
find_program(NIMBARA_GLSLC glslc)
find_program(NIMBARA_SPIRV_CROSS spirv-cross)
if(NOT NIMBARA_GLSLC OR NOT NIMBARA_SPIRV_CROSS)
    message(STATUS "glslc or spirv-cross not found (Debian packages glslc, spirv-cross): no Vulkan shader modules")
    return()
endif()

set(nimbara_vulkan_programs
    Atmosphere Atmosphere-noshadow Billboard CirrusHDR Flare Glare Line Particle Sky Sky-complex Sky-Hosek-Wilkie
    Sky-Hosek-Wilkie-HDR SkyHDR Stars Stratiform Stratocumulus StratocumulusHDR VolumetricLighting
    Particle-instanced-snow Backdrop)
set(source_dir ${PROJECT_SOURCE_DIR}/Resources/Shaders)
set(wrapper_dir ${CMAKE_CURRENT_BINARY_DIR}/shader-wrappers)
set(output_dir ${NIMBARA_RESOURCE_DIR}/Shaders)
set(NIMBARA_VULKAN_SHADER_FILES)
foreach(program IN LISTS nimbara_vulkan_programs)
    set(common)
    set(includes)
    if(EXISTS ${source_dir}/${program}-common.glsl15)
        set(common ${source_dir}/${program}-common.glsl15)
        set(includes "#include \"${program}-common.glsl15\"\n")
    endif()
    foreach(stage vert frag)
        if(stage STREQUAL "vert")
            set(body ${program}.glsl15)
        else()
            set(body ${program}-frag.glsl15)
        endif()
        set(wrapper ${wrapper_dir}/${program}.${stage})
        file(CONFIGURE OUTPUT ${wrapper} CONTENT
"#version 450
#extension GL_GOOGLE_include_directive : require
#define USE_UBO 1
#define NB_VULKAN 1
#define NB_TEXTURE_UNIT(unit) layout(set = 1, binding = unit)
#define NB_STORAGE_BUFFER(index) layout(std430, set = 2, binding = 0)
#define NB_INSTANCE_INDEX gl_InstanceIndex
${includes}#include \"${body}\"
" @ONLY)
        set(module ${output_dir}/${program}.${stage}.spv)
        add_custom_command(OUTPUT ${module} ${module}.json
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
            COMMAND ${NIMBARA_GLSLC} -fshader-stage=${stage} -I${source_dir} -fauto-bind-uniforms -fauto-map-locations
                    ${wrapper} -o ${module}
            COMMAND ${NIMBARA_SPIRV_CROSS} ${module} --reflect --output ${module}.json
            DEPENDS ${wrapper} ${source_dir}/${body} ${common}
            COMMENT "Compiling the Vulkan shader module ${program}.${stage}"
            VERBATIM)
        list(APPEND NIMBARA_VULKAN_SHADER_FILES ${module} ${module}.json)
    endforeach()
endforeach()
add_custom_target(NimbaraVulkanShaders ALL DEPENDS ${NIMBARA_VULKAN_SHADER_FILES})
add_dependencies(NimbaraVulkanShaders NimbaraResources)
