include(CMakePackageConfigHelpers)

install(TARGETS Orlex EXPORT OrlexTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS OrlexManaged EXPORT OrlexManagedTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(dir IN LISTS ORLEX_NATIVE_INCLUDE_DIRS ORLEX_MANAGED_INCLUDE_DIRS)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

install(EXPORT OrlexTargets NAMESPACE Orlex:: FILE OrlexTargets.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrlexManaged)
install(EXPORT OrlexManagedTargets NAMESPACE OrlexManaged:: FILE OrlexManagedTargets.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrlexManaged)
configure_package_config_file(cmake/OrlexManagedConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/OrlexManagedConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrlexManaged)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrlexManagedConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrlexManagedConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/OrlexManagedConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrlexManaged)

# The pkg-config files find the prefix from their own place, so an installed tree can move.
file(RELATIVE_PATH ORLEX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ORLEX_PC_TO_PREFIX "${ORLEX_PC_TO_PREFIX}")
foreach(pc orlex orlex-managed)
    configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
