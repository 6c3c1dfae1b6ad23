# The program's two big libraries, the runtime and the launcher, built here
# or taken from another build folder of these same sources.
#
# VELMORANT_REUSE_LIBRARIES_FROM names such a folder (built with the same
# compiler, build type and sanitizers, which is checked). A copy of the
# project configured with it compiles only what differs from that build:
# its translated units, its BIOS units and the program's entry point. The
# end-to-end tests of "Generate & rebuild" set their copies up this way, so
# that they pay for the title's units, as a player's rebuild does, and not
# for the runtime again. Nothing checks that the reused libraries are up to
# date: build them there first.
#
#   velmorant_static_library(<name> <subfolder> <sources>...)
#       add_library(<name> STATIC <sources>), or with reuse an imported
#       library of the other build's file, found through the record that
#       every build writes (velmorant_libraries.cmake).
#   VELMORANT_LIBRARY_USAGE
#       the keyword for the libraries' usage requirements: PUBLIC, or
#       INTERFACE for an imported library.

include_guard(GLOBAL)

set(VELMORANT_REUSE_LIBRARIES_FROM "" CACHE PATH
    "A build folder of these sources whose runtime and launcher libraries this build links instead of compiling them")

set(VELMORANT_LIBRARY_USAGE PUBLIC)
set(velmorant_libraries_record "${CMAKE_BINARY_DIR}/velmorant_libraries.cmake")
set(velmorant_libraries_record_text "")

if(VELMORANT_REUSE_LIBRARIES_FROM)
    set(VELMORANT_LIBRARY_USAGE INTERFACE)
    set(reused_record "${VELMORANT_REUSE_LIBRARIES_FROM}/velmorant_libraries.cmake")
    if(NOT EXISTS "${reused_record}")
        message(FATAL_ERROR "VELMORANT_REUSE_LIBRARIES_FROM: ${VELMORANT_REUSE_LIBRARIES_FROM} is not a "
                            "configured build folder of this project (it has no velmorant_libraries.cmake)")
    endif()
    include("${reused_record}")
    foreach(setting IN ITEMS CMAKE_CXX_COMPILER_ID CMAKE_CXX_COMPILER_VERSION CMAKE_BUILD_TYPE VELMORANT_SANITIZE)
        if(NOT "${reused_${setting}}" STREQUAL "${${setting}}")
            message(FATAL_ERROR "VELMORANT_REUSE_LIBRARIES_FROM: ${VELMORANT_REUSE_LIBRARIES_FROM} was built with "
                                "${setting} \"${reused_${setting}}\", this build has \"${${setting}}\"")
        endif()
    endforeach()
    message(STATUS "Linking the runtime and launcher libraries of ${VELMORANT_REUSE_LIBRARIES_FROM}")
else()
    foreach(setting IN ITEMS CMAKE_CXX_COMPILER_ID CMAKE_CXX_COMPILER_VERSION CMAKE_BUILD_TYPE VELMORANT_SANITIZE)
        string(APPEND velmorant_libraries_record_text "set(reused_${setting} \"${${setting}}\")\n")
    endforeach()
endif()

function(velmorant_static_library name)
    if(VELMORANT_REUSE_LIBRARIES_FROM)
        if(NOT reused_file_${name} OR NOT EXISTS "${reused_file_${name}}")
            message(FATAL_ERROR "VELMORANT_REUSE_LIBRARIES_FROM: ${VELMORANT_REUSE_LIBRARIES_FROM} has not built "
                                "${name} (\"${reused_file_${name}}\"); build it there first")
        endif()
        add_library(${name} STATIC IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${reused_file_${name}}")
        return()
    endif()
    add_library(${name} STATIC ${ARGN})
    set_property(GLOBAL APPEND_STRING PROPERTY velmorant_reusable_libraries
        "set(reused_file_${name} \"$<TARGET_FILE:${name}>\")\n")
endfunction()

# Writes the record of this build's libraries, once they are all declared.
function(velmorant_write_libraries_record)
    if(VELMORANT_REUSE_LIBRARIES_FROM)
        return()
    endif()
    get_property(files GLOBAL PROPERTY velmorant_reusable_libraries)
    file(GENERATE OUTPUT "${velmorant_libraries_record}"
         CONTENT "# The libraries of this build, for VELMORANT_REUSE_LIBRARIES_FROM.\n${velmorant_libraries_record_text}${files}")
endfunction()
