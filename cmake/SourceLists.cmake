# Explicit source lists, and a configure-time check that no source file is
# left out of them.
#
# kv_listed(<files...>): records files (relative to the calling folder, or
# absolute) as built.  Generator expressions are skipped.
# kv_require_listed(<folder> [EXCLUDE <regex>] [HINT <text>]): fails the
# configuration when a .cpp file under folder was recorded by no kv_listed
# call; HINT replaces the advice of the message.  The search is
# redone on every build, so a file added later stops the next build with the
# same message.
include_guard(GLOBAL)

function(kv_listed)
    foreach(f IN LISTS ARGN)
        if(f MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        set_property(GLOBAL APPEND PROPERTY KESVESK_LISTED_SOURCES "${abs}")
    endforeach()
endfunction()

function(kv_require_listed folder)
    cmake_parse_arguments(A "" "EXCLUDE;HINT" "" ${ARGN})
    if(NOT A_HINT)
        set(A_HINT "add each to the list of the CMakeLists.txt of its folder, or of the nearest folder above that has one")
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}/*.cpp")
    get_property(listed GLOBAL PROPERTY KESVESK_LISTED_SOURCES)
    set(missing "")
    foreach(f IN LISTS found)
        if(A_EXCLUDE AND f MATCHES "${A_EXCLUDE}")
            continue()
        endif()
        if(NOT f IN_LIST listed)
            file(RELATIVE_PATH rel "${folder}" "${f}")
            string(APPEND missing "\n    ${rel}")
        endif()
    endforeach()
    if(missing)
        message(FATAL_ERROR "Source files under ${folder} that no source list "
            "names (${A_HINT}):${missing}")
    endif()
endfunction()
