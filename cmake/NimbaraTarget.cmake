# Warnings and sanitizers for the project's own targets.
function(nimbara_target_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
        -Wno-unused-parameter -Werror)
    if(NIMBARA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
            -fno-sanitize-recover=all
            # GCC 12 reports false maybe-uninitialized warnings in instrumented standard headers.
            -Wno-maybe-uninitialized)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    # The fuzzing configuration (clang, tests/fuzz): coverage for the fuzzer and both sanitizers in
    # everything linked into a fuzz target. Shared libraries (the renderer libraries the targets
    # load) stay plain: the fuzzer and sanitizer run times live in the executable only.
    if(NIMBARA_FUZZ)
        # The warnings are GCC's business (the normal builds); clang's own stay warnings here.
        target_compile_options(${target} PRIVATE -Wno-error)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "SHARED_LIBRARY")
            target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                -fno-sanitize-recover=all -fno-omit-frame-pointer)
        endif()
        # A program with its own main (NIMBARA_FUZZ_OWN_MAIN) links the fuzzer's hooks, not its main.
        get_target_property(own_main ${target} NIMBARA_FUZZ_OWN_MAIN)
        if(type STREQUAL "EXECUTABLE" AND own_main)
            target_link_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
        elseif(type STREQUAL "EXECUTABLE")
            target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
        endif()
    endif()
    if(NIMBARA_TSAN)
        target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
endfunction()

# A static library built with the sanitizers needs their run time in every program that links it:
# the program (the host's too) is linked with them.
function(nimbara_sanitized_library target)
    if(NIMBARA_SANITIZE)
        target_link_options(${target} INTERFACE -fsanitize=address,undefined)
    endif()
endfunction()

# nimbara_add_renderer_library(<target> <output-stem> <sources...> [OUTPUT_DIRECTORY <dir>])
# A renderer library: a shared library named "<output-stem>.so" (no "lib" prefix, no soname, loaded
# by path) in the renderer folder of the built resource folder, ${NIMBARA_RENDERER_DIR}, unless
# OUTPUT_DIRECTORY names another folder. It is built with hidden visibility, so it exports only the
# renderer interface (NIMBARA_RENDERER_API in include/Nimbara/RendererInterface.h) and keeps every
# other symbol to itself (no GNU unique symbols either, so it can be unloaded and shares no static
# with another library). It gets its own private copy of the allocator code so that MemObject and
# NimbaraAllocator work inside it; its SetEnvironment installs the library's Allocator there. It
# must not link the Nimbara library; undefined symbols fail the link. A library of the renderer
# folder is one of the deliverables: it joins NimbaraRuntime (the global property
# NIMBARA_RENDERER_LIBRARIES) and is installed into the installed resource folder's renderer folder.
function(nimbara_add_renderer_library target stem)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT_DIRECTORY" "")
    set(deliverable OFF)
    if(NOT arg_OUTPUT_DIRECTORY)
        set(arg_OUTPUT_DIRECTORY ${NIMBARA_RENDERER_DIR})
        set(deliverable ON)
    endif()
    add_library(${target} SHARED ${arg_UNPARSED_ARGUMENTS}
        ${PROJECT_SOURCE_DIR}/Src/core/Allocator.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        PREFIX ""
        OUTPUT_NAME ${stem}
        SUFFIX ".so"
        NO_SONAME ON
        # The generator expression keeps multi-configuration generators from adding a sub-folder.
        LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}/$<0:>)
    # GCC marks some template statics of the standard headers STB_GNU_UNIQUE, which binds them
    # across every library of the process and makes the library impossible to unload.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    target_link_options(${target} PRIVATE -Wl,--no-undefined
        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/RendererExports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/RendererExports.map)
    nimbara_target_options(${target})
    if(deliverable)
        set_property(GLOBAL APPEND PROPERTY NIMBARA_RENDERER_LIBRARIES ${target})
        if(NIMBARA_INSTALL)
            install(TARGETS ${target} LIBRARY DESTINATION ${NIMBARA_INSTALL_RESOURCEDIR}/${NIMBARA_RENDERER_SUBDIR})
        endif()
    endif()
endfunction()
