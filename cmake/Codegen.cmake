# Translating guest programs into game units at build time.
#
#   velmorant_translate_guest_program(<name>
#       GUEST <guest-target>      a target of velmorant_add_guest_program
#       [TARGET <object-lib>]     default velmorant_game_<name>
#       [UNITS <n>]               game units to split the code into (default 2, at most 100)
#       [NO_ELF])                 find functions by recursive descent instead of
#                                 the ELF's symbols
#
# Runs velmorant/velmorant_cli.py on the program's PS-X EXE (and ELF) into
# ${CMAKE_BINARY_DIR}/generated/<name>/ - build output only, never the source
# tree - and makes an OBJECT library of the generated C, to be passed as GAME
# to velmorant_link_translated_units(). The library links the launcher, whose
# code-generation host the dispatch unit forwards to.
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
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_ELF" "GUEST;TARGET;UNITS" "")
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

    add_custom_command(
        OUTPUT ${units} "${header}" "${dispatch}"
        COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" generate
                --exe "${exe}" ${elf_args}
                --out-dir "${out_dir}" --out-stem "${name}" --units ${arg_UNITS}
        DEPENDS ${VELMORANT_GENERATOR_SOURCES} "${exe}" ${elf_dep} ${arg_GUEST}
        COMMENT "Translating guest program ${name}"
        VERBATIM)

    add_library(${arg_TARGET} OBJECT ${units} "${dispatch}")
    target_include_directories(${arg_TARGET} PRIVATE
        "${out_dir}" "${VELMORANT_CODEGEN_ROOT}/runtime/include")
    target_link_libraries(${arg_TARGET} PUBLIC velmorant_launcher)
    set_target_properties(${arg_TARGET} PROPERTIES
        VELMORANT_GENERATED_DIR "${out_dir}"
        VELMORANT_GUEST_EXE "${exe}"
        VELMORANT_GUEST_ELF "${elf}")
endfunction()
