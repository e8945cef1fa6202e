# Builds and runs the host project of this folder the two ways a host takes Nimbara, from nothing:
#   1. `cmake --install` of the built library into an empty prefix, then the host configured with
#      find_package(Nimbara CONFIG) against that prefix alone;
#   2. the host configured with add_subdirectory of the checkout (only the targets the host needs are
#      built, a few jobs at a time; the object files of an earlier run are reused).
# Each host must draw its frame and pass its pixel check (exit code 0).
#
#   cmake -DNIMBARA_BUILD=<built tree> -DNIMBARA_CHECKOUT=<checkout> -DWORK=<folder>
#         -DGENERATOR=<generator> -DBUILD_TYPE=<type> -DCXX=<compiler> -DCC=<compiler>
#         -DSANITIZE=<ON|OFF> [-DVARIANTS=package;subdirectory] -P RunHostProject.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT VARIANTS)
    set(VARIANTS package subdirectory)
endif()
set(host_source ${CMAKE_CURRENT_LIST_DIR})
set(jobs 4)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    set(run_output "${output}" PARENT_SCOPE)
endfunction()

set(configure_options -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_C_COMPILER=${CC})

function(run_host build expected_resources)
    run("the host of ${build}" ${build}/host)
    message(STATUS "${build}/host:\n${run_output}")
    string(FIND "${run_output}" "resources ${expected_resources}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the host of ${build} did not use the resource folder ${expected_resources}")
    endif()
endfunction()

if(package IN_LIST VARIANTS)
    set(prefix ${WORK}/prefix)
    set(build ${WORK}/package)
    file(REMOVE_RECURSE ${prefix} ${build})
    run("cmake --install" ${CMAKE_COMMAND} --install ${NIMBARA_BUILD} --prefix ${prefix})
    # What a host needs and nothing private: the public headers only.
    foreach(file include/Nimbara/Nimbara.h include/Nimbara/CloudLayerFactory.h lib/libNimbara.a
            lib/libNimbaraPlatform.a lib/cmake/Nimbara/NimbaraConfig.cmake
            share/Nimbara/Resources/Nimbara.config share/Nimbara/Resources/gcc/x64/NimbaraOpenGL32-MT-DLL.so)
        if(NOT EXISTS ${prefix}/${file})
            message(FATAL_ERROR "the installation lacks ${file}")
        endif()
    endforeach()
    file(GLOB included RELATIVE ${prefix}/include ${prefix}/include/*)
    if(NOT included STREQUAL "Nimbara")
        message(FATAL_ERROR "the installation's include/ holds more than Nimbara/: ${included}")
    endif()
    run("configuring the host against the installation" ${CMAKE_COMMAND} -S ${host_source} -B ${build}
        ${configure_options} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
    run("building the host against the installation" ${CMAKE_COMMAND} --build ${build} -j ${jobs})
    run_host(${build} ${prefix}/share/Nimbara/Resources)
endif()

if(subdirectory IN_LIST VARIANTS)
    set(build ${WORK}/subdirectory)
    # A fresh configuration each time; the compiled objects stay for the next run.
    file(REMOVE ${build}/CMakeCache.txt)
    run("configuring the host with the checkout" ${CMAKE_COMMAND} -S ${host_source} -B ${build}
        ${configure_options} -DNIMBARA_CHECKOUT=${NIMBARA_CHECKOUT} -DNIMBARA_SANITIZE=${SANITIZE})
    run("building the host with the checkout" ${CMAKE_COMMAND} --build ${build} --target host -j ${jobs})
    run_host(${build} ${build}/nimbara/Resources)
endif()
