# The generated textures of the resource folder (tools/textures/README.md): make_textures.py writes
# every texture file the library names into the built resource folder ${NIMBARA_RESOURCE_DIR}, next
# to what NimbaraResources copies from Resources/ (which holds none of these names). Target:
# NimbaraTextures, part of the default build.
find_program(NIMBARA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NIMBARA_PYTHON3)
    message(WARNING "No /usr/bin/python3: the build makes no textures (scripts/setup-deps installs it)")
    return()
endif()

set(NIMBARA_TEXTURE_TOOL ${CMAKE_CURRENT_LIST_DIR}/make_textures.py)
# The file list comes from the tool itself; editing the tool re-runs the configuration.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NIMBARA_TEXTURE_TOOL})
execute_process(COMMAND ${NIMBARA_PYTHON3} ${NIMBARA_TEXTURE_TOOL} --list
    OUTPUT_VARIABLE nimbara_texture_names
    RESULT_VARIABLE nimbara_texture_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT nimbara_texture_result EQUAL 0)
    message(FATAL_ERROR "${NIMBARA_TEXTURE_TOOL} --list failed")
endif()
string(REPLACE "\n" ";" nimbara_texture_names "${nimbara_texture_names}")
list(TRANSFORM nimbara_texture_names PREPEND ${NIMBARA_RESOURCE_DIR}/ OUTPUT_VARIABLE NIMBARA_TEXTURE_FILES)

add_custom_command(OUTPUT ${NIMBARA_TEXTURE_FILES}
    COMMAND ${NIMBARA_PYTHON3} ${NIMBARA_TEXTURE_TOOL} --out ${NIMBARA_RESOURCE_DIR}
    DEPENDS ${NIMBARA_TEXTURE_TOOL}
    COMMENT "Generating the textures of the resource folder"
    VERBATIM)
add_custom_target(NimbaraTextures ALL DEPENDS ${NIMBARA_TEXTURE_FILES})
