# The player's own title. The project folder holds a title only when its
# game.toml and the generator's generation marker (generated/title_dispatch.c,
# written last by velmorant/velmorant_cli.py generate) are both there; the
# program is then built from the title's generated units instead of the
# bundled demo, with the BIOS units generated under velmorant/generated/,
# and the title's game.toml is placed beside the program. A plain checkout
# has neither and builds the demo.
#
# Sets VELMORANT_TITLE_BUILD, and for a title build:
#   velmorant_game_title             the OBJECT library of the game units
#   VELMORANT_TITLE_BIOS             the OBJECT libraries of generated BIOS units
#   VELMORANT_TITLE_BIOS_BACKENDS    their backend symbols
#   VELMORANT_TITLE_REPLACES_OPENBIOS  a generated BIOS unit has the built-in
#                                    open BIOS's name and takes its place
#
# The globs are checked again at every build, so that a generate (or a
# removed title) between two builds makes the next build configure again.

include_guard(GLOBAL)

set(VELMORANT_TITLE_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
get_filename_component(VELMORANT_TITLE_ROOT "${VELMORANT_TITLE_ROOT}" ABSOLUTE)
set(title_marker "${VELMORANT_TITLE_ROOT}/generated/title_dispatch.c")

file(GLOB title_config CONFIGURE_DEPENDS "${VELMORANT_TITLE_ROOT}/game.toml")
file(GLOB title_dispatch CONFIGURE_DEPENDS "${VELMORANT_TITLE_ROOT}/generated/*_dispatch.c")
file(GLOB title_units CONFIGURE_DEPENDS "${VELMORANT_TITLE_ROOT}/generated/*_game_*.c")
file(GLOB title_bios_dispatch CONFIGURE_DEPENDS "${VELMORANT_TITLE_ROOT}/velmorant/generated/*_dispatch.c")
file(GLOB title_bios_units CONFIGURE_DEPENDS "${VELMORANT_TITLE_ROOT}/velmorant/generated/*_full*.c")

set(VELMORANT_TITLE_BUILD OFF)
if(title_config AND title_marker IN_LIST title_dispatch)
    set(VELMORANT_TITLE_BUILD ON)
endif()

if(VELMORANT_TITLE_BUILD)
    message(STATUS "Building the title of ${VELMORANT_TITLE_ROOT}/game.toml from generated/")
    add_library(velmorant_game_title OBJECT ${title_units} "${title_marker}")
    target_include_directories(velmorant_game_title PRIVATE
        "${VELMORANT_TITLE_ROOT}/generated" "${VELMORANT_TITLE_ROOT}/runtime/include")
    # As for the build's own translations (cmake/Codegen.cmake).
    target_compile_options(velmorant_game_title PRIVATE -fno-tree-slp-vectorize -falign-loops=32)
    target_link_libraries(velmorant_game_title INTERFACE velmorant_launcher)

    set(VELMORANT_TITLE_BIOS "")
    set(VELMORANT_TITLE_BIOS_BACKENDS "")
    set(VELMORANT_TITLE_REPLACES_OPENBIOS OFF)
    foreach(dispatch IN LISTS title_bios_dispatch)
        get_filename_component(name "${dispatch}" NAME)
        string(REGEX REPLACE "_dispatch\\.c$" "" stem "${name}")
        if(NOT stem MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
            message(WARNING "velmorant/generated/${name}: not a BIOS unit name; left out")
            continue()
        endif()
        set(units "")
        foreach(unit IN LISTS title_bios_units)
            get_filename_component(unit_name "${unit}" NAME)
            if(unit_name MATCHES "^${stem}_full(_[0-9]+)?\\.c$")
                list(APPEND units "${unit}")
            endif()
        endforeach()
        if(NOT units)
            message(WARNING "velmorant/generated/${name} has no ${stem}_full.c; left out")
            continue()
        endif()
        add_library(velmorant_bios_title_${stem} OBJECT ${units} "${dispatch}")
        target_include_directories(velmorant_bios_title_${stem} PRIVATE
            "${VELMORANT_TITLE_ROOT}/velmorant/generated" "${VELMORANT_TITLE_ROOT}/runtime/include")
        list(APPEND VELMORANT_TITLE_BIOS velmorant_bios_title_${stem})
        list(APPEND VELMORANT_TITLE_BIOS_BACKENDS ${stem}_psx_bios_backend)
        if(stem STREQUAL "OpenBIOS")
            set(VELMORANT_TITLE_REPLACES_OPENBIOS ON)
        endif()
    endforeach()

    # The title's configuration beside the program, and the program's name
    # for the deferred rebuild helper, which starts what the build names.
    configure_file("${VELMORANT_TITLE_ROOT}/game.toml" "${CMAKE_BINARY_DIR}/game.toml" COPYONLY)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/velmorant_exe_name-velmorant.txt" CONTENT "velmorant\n")
endif()

# Links the program's translated units: the title's, or the demo's.
function(velmorant_link_program_units target)
    if(VELMORANT_TITLE_BUILD)
        set(bios ${VELMORANT_TITLE_BIOS})
        set(backends ${VELMORANT_TITLE_BIOS_BACKENDS})
        if(NOT VELMORANT_TITLE_REPLACES_OPENBIOS)
            list(PREPEND bios velmorant_bios_openbios)
            list(PREPEND backends OpenBIOS_psx_bios_backend)
        endif()
        velmorant_link_translated_units(${target} GAME velmorant_game_title BIOS ${bios} BIOS_BACKENDS ${backends})
    else()
        velmorant_link_translated_units(${target} GAME velmorant_game_demo
            BIOS velmorant_bios_openbios BIOS_BACKENDS OpenBIOS_psx_bios_backend)
    endif()
endfunction()
