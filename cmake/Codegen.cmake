# Translating guest programs into game units at build time.
#
#   velmorant_translate_guest_program(<name>
#       GUEST <guest-target>      a target of velmorant_add_guest_program
#       [TARGET <object-lib>]     default velmorant_game_<name>
#       [UNITS <n>]               game units to split the code into (default 2, at most 100)
#       [NO_ELF]                  find functions by recursive descent instead of
#                                 the ELF's symbols
#       [CONFIG <game.toml>]      the title's configuration: its seed list and
#                                 the site tables whose instructions call the
#                                 runtime
#       [PRECISE_SLICE_GATE])     every block first offers itself to the
#                                 precise-slice gate while slicing is on
#
# Runs velmorant/velmorant_cli.py on the program's PS-X EXE (and ELF) into
# ${CMAKE_BINARY_DIR}/generated/<name>/ - build output only, never the source
# tree - and makes an OBJECT library of the generated C, to be passed as GAME
# to velmorant_link_translated_units(). Generated units compile against
# runtime/include only (the translated-code contract); programs that link
# them link the launcher too, whose code-generation host the dispatch unit
# forwards to.
#
# The generated code is warning-free under -Wall -Wextra, so the library
# needs no warning options of its own.

include_guard(GLOBAL)

get_filename_component(VELMORANT_CODEGEN_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VELMORANT_GENERATOR "${VELMORANT_CODEGEN_ROOT}/velmorant/velmorant_cli.py")
file(GLOB VELMORANT_GENERATOR_SOURCES CONFIGURE_DEPENDS
    "${VELMORANT_CODEGEN_ROOT}/velmorant/*.py"
    "${VELMORANT_CODEGEN_ROOT}/velmorant/codegen/*.py")
find_package(Python3 COMPONENTS Interpreter REQUIRED)

function(velmorant_translate_guest_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_ELF;PRECISE_SLICE_GATE" "GUEST;TARGET;UNITS;CONFIG" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "velmorant_translate_guest_program(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_GUEST OR NOT TARGET ${arg_GUEST})
        message(FATAL_ERROR
            "velmorant_translate_guest_program(${name}): GUEST must name a guest program target")
    endif()
    if(NOT arg_TARGET)
        set(arg_TARGET velmorant_game_${name})
    endif()
    if(NOT arg_UNITS)
        set(arg_UNITS 2)
    endif()
    if(arg_UNITS LESS 1 OR arg_UNITS GREATER 100)
        message(FATAL_ERROR "velmorant_translate_guest_program(${name}): UNITS must be 1..100")
    endif()

    get_target_property(exe ${arg_GUEST} GUEST_EXE)
    get_target_property(elf ${arg_GUEST} GUEST_ELF)
    set(out_dir "${CMAKE_BINARY_DIR}/generated/${name}")

    set(units "")
    math(EXPR last "${arg_UNITS} - 1")
    foreach(k RANGE ${last})
        if(k LESS 10)
            set(k "0${k}")
        endif()
        list(APPEND units "${out_dir}/${name}_game_${k}.c")
    endforeach()
    set(header "${out_dir}/${name}_game.h")
    set(dispatch "${out_dir}/${name}_dispatch.c")

    set(elf_args --elf "${elf}")
    set(elf_dep "${elf}")
    if(arg_NO_ELF)
        set(elf_args "")
        set(elf_dep "")
    endif()

    set(gate_args "")
    if(arg_PRECISE_SLICE_GATE)
        set(gate_args --precise-slice-gate)
    endif()

    set(config_args "")
    if(arg_CONFIG)
        set(config_args --config "${arg_CONFIG}")
    endif()

    add_custom_command(
        OUTPUT ${units} "${header}" "${dispatch}"
        COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" generate
                --exe "${exe}" ${elf_args} ${gate_args} ${config_args}
                --out-dir "${out_dir}" --out-stem "${name}" --units ${arg_UNITS}
        DEPENDS ${VELMORANT_GENERATOR_SOURCES} "${exe}" ${elf_dep} ${arg_GUEST} ${arg_CONFIG}
        COMMENT "Translating guest program ${name}"
        VERBATIM)

    add_library(${arg_TARGET} OBJECT ${units} "${dispatch}")
    target_include_directories(${arg_TARGET} PRIVATE
        "${out_dir}" "${VELMORANT_CODEGEN_ROOT}/runtime/include")
    # Guest registers held in locals are written back only on cold paths;
    # packing them into vector registers on the hot path costs more than
    # the write-backs save. A guest loop's host loop is often a few
    # instructions long: starting each on a 32-byte boundary keeps it in one
    # fetch window, whatever the function's place in the program (otherwise
    # the same code ran a third slower after an unrelated change moved it).
    target_compile_options(${arg_TARGET} PRIVATE -fno-tree-slp-vectorize -falign-loops=32)
    # Programs that link the units link the launcher too; the units
    # themselves compile against runtime/include alone.
    target_link_libraries(${arg_TARGET} INTERFACE velmorant_launcher)
    set_target_properties(${arg_TARGET} PROPERTIES
        VELMORANT_GENERATED_DIR "${out_dir}"
        VELMORANT_GUEST_EXE "${exe}"
        VELMORANT_GUEST_ELF "${elf}")
endfunction()

# Translating a BIOS image into a BIOS unit at build time.
#
#   velmorant_translate_bios(<name>
#       [BIOS <target>]       the target whose properties BIOS_IMAGE, BIOS_ELF and
#                             BIOS_COPYMAP name the image (default <name>)
#       [TARGET <object-lib>] default velmorant_bios_<name>
#       [STEM <prefix>]       name prefix of the unit's files and symbols
#                             (default OpenBIOS)
#       [UNITS <n>])          files the routines are split into (default 1)
#
# Runs velmorant/velmorant_cli.py in BIOS mode with the calling directory's
# binary folder as output root, into ${CMAKE_CURRENT_BINARY_DIR}/velmorant/
# generated/ (build/bios/velmorant/generated/ for the open BIOS; not the
# top of the build tree, where the program `velmorant` itself lies) -
# <STEM>_full.c (and
# <STEM>_full_02.c ... for more units), <STEM>_full.h and <STEM>_dispatch.c,
# build output only - and makes an OBJECT library of them, to be passed as
# BIOS to velmorant_link_translated_units() with the backend symbol held in
# its property VELMORANT_BIOS_BACKEND (<STEM>_psx_bios_backend). The property
# VELMORANT_BIOS_IMAGE names the image the unit was translated from: the
# unit runs only with that image loaded.
function(velmorant_translate_bios name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "BIOS;TARGET;STEM;UNITS" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "velmorant_translate_bios(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_BIOS)
        set(arg_BIOS ${name})
    endif()
    if(NOT TARGET ${arg_BIOS})
        message(FATAL_ERROR "velmorant_translate_bios(${name}): BIOS must name the image's target")
    endif()
    if(NOT arg_TARGET)
        set(arg_TARGET velmorant_bios_${name})
    endif()
    if(NOT arg_STEM)
        set(arg_STEM OpenBIOS)
    endif()
    if(NOT arg_UNITS)
        set(arg_UNITS 1)
    endif()
    if(arg_UNITS LESS 1 OR arg_UNITS GREATER 99)
        message(FATAL_ERROR "velmorant_translate_bios(${name}): UNITS must be 1..99")
    endif()

    get_target_property(image ${arg_BIOS} BIOS_IMAGE)
    get_target_property(elf ${arg_BIOS} BIOS_ELF)
    get_target_property(copymap ${arg_BIOS} BIOS_COPYMAP)
    set(out_root "${CMAKE_CURRENT_BINARY_DIR}")
    set(out_dir "${out_root}/velmorant/generated")

    set(units "${out_dir}/${arg_STEM}_full.c")
    if(arg_UNITS GREATER 1)
        foreach(k RANGE 2 ${arg_UNITS})
            if(k LESS 10)
                set(k "0${k}")
            endif()
            list(APPEND units "${out_dir}/${arg_STEM}_full_${k}.c")
        endforeach()
    endif()
    set(header "${out_dir}/${arg_STEM}_full.h")
    set(dispatch "${out_dir}/${arg_STEM}_dispatch.c")

    add_custom_command(
        OUTPUT ${units} "${header}" "${dispatch}"
        COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" generate
                --bios "${image}" --bios-elf "${elf}" --bios-copymap "${copymap}"
                --bios-out-root "${out_root}" --bios-stem "${arg_STEM}" --bios-units ${arg_UNITS}
        DEPENDS ${VELMORANT_GENERATOR_SOURCES} "${image}" "${elf}" "${copymap}" ${arg_BIOS}
        COMMENT "Translating BIOS ${name}"
        VERBATIM)

    add_library(${arg_TARGET} OBJECT ${units} "${dispatch}")
    target_include_directories(${arg_TARGET} PRIVATE
        "${out_dir}" "${VELMORANT_CODEGEN_ROOT}/runtime/include")
    set_target_properties(${arg_TARGET} PROPERTIES
        VELMORANT_GENERATED_DIR "${out_dir}"
        VELMORANT_BIOS_BACKEND "${arg_STEM}_psx_bios_backend"
        VELMORANT_BIOS_IMAGE "${image}"
        VELMORANT_BIOS_ELF "${elf}"
        VELMORANT_BIOS_COPYMAP "${copymap}")
endfunction()
