# Compiler settings shared by every target of the project.
add_library(orlex_build_flags INTERFACE)
target_compile_options(orlex_build_flags INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    # Error file names are reported relative to the source tree.
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(ORLEX_WARNINGS_AS_ERRORS)
    target_compile_options(orlex_build_flags INTERFACE -Werror)
endif()
if(ORLEX_SANITIZE)
    list(JOIN ORLEX_SANITIZE "," _orlex_san)
    target_compile_options(orlex_build_flags INTERFACE -fsanitize=${_orlex_san} -fno-omit-frame-pointer
                                                       -fno-sanitize-recover=all)
    target_link_options(orlex_build_flags INTERFACE -fsanitize=${_orlex_san})
endif()

# orlex_subsystem_sources(<var> <root> <subsystem>...) collects the sources of each subsystem
# folder (<root>/<subsystem>/src/*.cpp) into <var>.
function(orlex_subsystem_sources var root)
    set(_all)
    foreach(sub IN LISTS ARGN)
        file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${root}/${sub}/src/*.cpp)
        list(APPEND _all ${_src})
    endforeach()
    set(${var} ${_all} PARENT_SCOPE)
endfunction()
