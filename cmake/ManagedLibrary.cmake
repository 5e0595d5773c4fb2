# OrlexManaged: the application-facing object library, one folder per subsystem.
set(ORLEX_MANAGED_SUBSYSTEMS core bus records camera image utilities)

orlex_subsystem_sources(orlex_managed_sources ${PROJECT_SOURCE_DIR} ${ORLEX_MANAGED_SUBSYSTEMS})
add_library(OrlexManaged SHARED ${orlex_managed_sources})
add_library(OrlexManaged::OrlexManaged ALIAS OrlexManaged)
set_target_properties(OrlexManaged PROPERTIES VERSION ${PROJECT_VERSION}
                                              SOVERSION ${PROJECT_VERSION_MAJOR}
                                              EXPORT_NAME OrlexManaged
                                              INSTALL_RPATH "$ORIGIN")
# The public headers are C++20; applications compile them with at least that standard.
target_compile_features(OrlexManaged PUBLIC cxx_std_20)
target_compile_definitions(OrlexManaged PRIVATE ORLEX_MANAGED_BUILDING_LIBRARY)

set(ORLEX_MANAGED_INCLUDE_DIRS)
foreach(sub IN LISTS ORLEX_MANAGED_SUBSYSTEMS)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${sub}/include)
        list(APPEND ORLEX_MANAGED_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/${sub}/include)
        target_include_directories(OrlexManaged
            PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/${sub}/include>)
    endif()
endforeach()
target_include_directories(OrlexManaged
    PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(OrlexManaged PUBLIC Orlex::Orlex PRIVATE $<BUILD_INTERFACE:orlex_build_flags>)
