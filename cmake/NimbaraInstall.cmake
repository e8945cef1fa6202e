# What `cmake --install` puts in the prefix:
#   include/Nimbara/                         the public headers
#   lib/libNimbara.a, lib/libNimbaraPlatform.a
#   share/Nimbara/Resources/                 the built resource folder, with the renderer libraries
#                                            in its gcc/x64/ (nimbara_add_renderer_library)
#   lib/cmake/Nimbara/                       the package: find_package(Nimbara CONFIG) gives the
#                                            imported targets Nimbara::Nimbara and Nimbara::Platform
#                                            and Nimbara_RESOURCE_DIR, the installed resource folder
include(CMakePackageConfigHelpers)

install(TARGETS Nimbara NimbaraPlatform EXPORT NimbaraTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/Nimbara DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The renderer libraries come from their own install rules.
install(DIRECTORY ${NIMBARA_RESOURCE_DIR}/ DESTINATION ${NIMBARA_INSTALL_RESOURCEDIR}
    PATTERN "*-MT-DLL.so" EXCLUDE)

set(nimbara_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Nimbara)
install(EXPORT NimbaraTargets NAMESPACE Nimbara:: DESTINATION ${nimbara_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/NimbaraConfig.cmake.in
    ${PROJECT_BINARY_DIR}/NimbaraConfig.cmake
    INSTALL_DESTINATION ${nimbara_package_dir}
    PATH_VARS NIMBARA_INSTALL_RESOURCEDIR)
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NimbaraConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NimbaraConfig.cmake ${PROJECT_BINARY_DIR}/NimbaraConfigVersion.cmake
    DESTINATION ${nimbara_package_dir})
