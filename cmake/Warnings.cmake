# The project's own code builds without a warning, and CI holds it to that: there a warning in it is
# an error. The framework's sources, which several targets compile, keep theirs as warnings, so that
# a newer framework or compiler cannot stop the build for code that is not ours.

# Adds -Werror to every source under the project's folder (not its build folder) of every target
# defined in `directory` and the folders below it.
function(tellane_own_warnings_as_errors directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()

        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(own)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\$<")
                continue()
            endif()
            if(NOT IS_ABSOLUTE "${source}")
                set(source "${source_dir}/${source}")
            endif()
            string(FIND "${source}" "${PROJECT_BINARY_DIR}/" in_build)
            string(FIND "${source}" "${PROJECT_SOURCE_DIR}/" in_project)
            if(in_project EQUAL 0 AND NOT in_build EQUAL 0 AND source MATCHES "\\.(c|cpp)$")
                list(APPEND own "${source}")
            endif()
        endforeach()

        if(own)
            set_property(SOURCE ${own} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Werror)
        endif()
    endforeach()

    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tellane_own_warnings_as_errors("${subdirectory}")
    endforeach()
endfunction()
