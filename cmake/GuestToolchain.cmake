# Guest (MIPS R3000) programs.
#
# Guest code runs on the emulated console, not on the host, so it is built
# with Debian's MIPS cross compiler through custom commands rather than with
# the host project's compilers. Each program is compiled, linked at
# 0x80010000 with our own linker script and converted into a PS-X EXE.
#
#   velmorant_add_guest_program(<name>
#       SOURCES <file.c|file.S|file.s>...
#       [ENTRY <symbol>]              entry point (default _start)
#       [OUTPUT_DIR <dir>]            default ${CMAKE_BINARY_DIR}/guest
#       [STACK <address>]             initial $sp in the header (default 0x801FFFF0)
#       [INCLUDE_DIRS <dir>...]
#       [DEFINES <NAME[=value]>...]
#       [COMPILE_OPTIONS <flag>...]
#       [DEPENDS <file-or-target>...]  extra things every step depends on
#       [LINKER_SCRIPT <file>]        default demo/guest/link.ld
#       [NO_CRT0]                     do not link demo/guest/crt0.S
#       [EXCLUDE_FROM_ALL])
#
# Produces <dir>/<name>.elf, <dir>/<name>.exe and <dir>/<name>.map, and a
# custom target guest_<name> whose properties GUEST_EXE and GUEST_ELF hold the
# absolute paths of the two files:
#
#   get_target_property(exe guest_hello GUEST_EXE)
#
# The global property VELMORANT_GUEST_TARGETS lists every guest_<name> target
# so that test executables can depend on all of them.

include_guard(GLOBAL)

get_filename_component(VELMORANT_GUEST_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

find_program(VELMORANT_GUEST_CC NAMES mipsel-linux-gnu-gcc
    DOC "C compiler for guest (MIPS R3000) programs")
if(NOT VELMORANT_GUEST_CC)
    message(FATAL_ERROR
        "mipsel-linux-gnu-gcc was not found; it is needed to build guest "
        "(MIPS) programs. Install the Debian package gcc-mipsel-linux-gnu "
        "(apt-get install gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu), "
        "or point VELMORANT_GUEST_CC at a mipsel cross gcc.")
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(VELMORANT_GUEST_PYTHON "${Python3_EXECUTABLE}")
set(VELMORANT_ELF2PSEXE "${VELMORANT_GUEST_ROOT}/demo/tools/elf2psexe.py")
set(VELMORANT_GUEST_LINKER_SCRIPT "${VELMORANT_GUEST_ROOT}/demo/guest/link.ld")
set(VELMORANT_GUEST_CRT0 "${VELMORANT_GUEST_ROOT}/demo/guest/crt0.S")

# Flags shared by compiling and linking. They keep the output to the R3000's
# MIPS I instruction set, unrelocated and free of the host C library. Debian's
# cross gcc links position-independent executables and adds a build-id note
# by default, hence -no-pie and --build-id=none. Unwind tables and loop-to-
# memset rewriting are switched off because nothing in a guest program
# provides an unwinder or a C library.
set(VELMORANT_GUEST_FLAGS
    -march=r3000 -mabi=32 -EL
    -mno-abicalls -fno-pic -no-pie -static
    -G0 -msoft-float
    -ffreestanding -fno-builtin -nostdlib
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-stack-protector -fno-tree-loop-distribute-patterns
    -O2 -Wall)
set(VELMORANT_GUEST_C_FLAGS -std=gnu11)
set(VELMORANT_GUEST_LINK_FLAGS
    -Wl,--build-id=none
    -Wl,--orphan-handling=error
    -Wl,-z,max-page-size=4096)

function(velmorant_add_guest_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg
        "NO_CRT0;EXCLUDE_FROM_ALL"
        "ENTRY;OUTPUT_DIR;STACK;LINKER_SCRIPT"
        "SOURCES;INCLUDE_DIRS;DEFINES;COMPILE_OPTIONS;DEPENDS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "velmorant_add_guest_program(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "velmorant_add_guest_program(${name}): no SOURCES given")
    endif()
    if(TARGET guest_${name})
        message(FATAL_ERROR "velmorant_add_guest_program(${name}): defined twice")
    endif()
    if(NOT arg_ENTRY)
        set(arg_ENTRY _start)
    endif()
    if(NOT arg_OUTPUT_DIR)
        set(arg_OUTPUT_DIR "${CMAKE_BINARY_DIR}/guest")
    endif()
    get_filename_component(out_dir "${arg_OUTPUT_DIR}" ABSOLUTE
        BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    if(NOT arg_LINKER_SCRIPT)
        set(arg_LINKER_SCRIPT "${VELMORANT_GUEST_LINKER_SCRIPT}")
    endif()
    get_filename_component(linker_script "${arg_LINKER_SCRIPT}" ABSOLUTE)

    set(sources ${arg_SOURCES})
    if(NOT arg_NO_CRT0)
        list(PREPEND sources "${VELMORANT_GUEST_CRT0}")
    endif()

    set(cpp_flags "")
    foreach(dir IN LISTS arg_INCLUDE_DIRS)
        get_filename_component(dir "${dir}" ABSOLUTE)
        list(APPEND cpp_flags "-I${dir}")
    endforeach()
    foreach(def IN LISTS arg_DEFINES)
        list(APPEND cpp_flags "-D${def}")
    endforeach()

    set(obj_dir "${CMAKE_CURRENT_BINARY_DIR}/guest_${name}.dir")
    set(objects "")
    foreach(src IN LISTS sources)
        get_filename_component(src "${src}" ABSOLUTE)
        get_filename_component(ext "${src}" LAST_EXT)
        if(ext STREQUAL ".c")
            set(lang_flags ${VELMORANT_GUEST_C_FLAGS})
            set(preprocessed TRUE)
        elseif(ext STREQUAL ".S")
            set(lang_flags "")
            set(preprocessed TRUE)
        elseif(ext STREQUAL ".s")
            set(lang_flags "")
            set(preprocessed FALSE)
        else()
            message(FATAL_ERROR
                "velmorant_add_guest_program(${name}): unsupported source ${src} "
                "(expected .c, .S or .s)")
        endif()

        # Mirror the source tree under the object directory so that files
        # with the same name in different folders do not collide.
        string(FIND "${src}" "${CMAKE_SOURCE_DIR}/" in_source)
        string(FIND "${src}" "${CMAKE_BINARY_DIR}/" in_binary)
        if(in_binary EQUAL 0)
            file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${src}")
            set(rel "build/${rel}")
        elseif(in_source EQUAL 0)
            file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${src}")
        else()
            string(MD5 hash "${src}")
            string(SUBSTRING "${hash}" 0 8 hash)
            get_filename_component(base "${src}" NAME)
            set(rel "external/${hash}/${base}")
        endif()
        set(obj "${obj_dir}/${rel}.o")
        get_filename_component(obj_parent "${obj}" DIRECTORY)
        file(MAKE_DIRECTORY "${obj_parent}")
        file(RELATIVE_PATH obj_display "${CMAKE_BINARY_DIR}" "${obj}")

        set(dep_args "")
        if(preprocessed)
            set(depfile "${obj}.d")
            set(dep_args DEPFILE "${depfile}")
            set(dep_flags -MD -MF "${depfile}" -MT "${obj}")
        else()
            set(dep_flags "")
        endif()

        add_custom_command(
            OUTPUT "${obj}"
            COMMAND "${VELMORANT_GUEST_CC}" ${VELMORANT_GUEST_FLAGS} ${lang_flags}
                    ${cpp_flags} ${arg_COMPILE_OPTIONS} ${dep_flags}
                    -c "${src}" -o "${obj}"
            DEPENDS "${src}" ${arg_DEPENDS}
            ${dep_args}
            COMMENT "Building guest object ${obj_display}"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND objects "${obj}")
    endforeach()

    set(elf "${out_dir}/${name}.elf")
    set(exe "${out_dir}/${name}.exe")
    set(map "${out_dir}/${name}.map")
    file(MAKE_DIRECTORY "${out_dir}")

    add_custom_command(
        OUTPUT "${elf}"
        BYPRODUCTS "${map}"
        COMMAND "${VELMORANT_GUEST_CC}" ${VELMORANT_GUEST_FLAGS}
                ${VELMORANT_GUEST_LINK_FLAGS}
                -T "${linker_script}" "-Wl,-e,${arg_ENTRY}" "-Wl,-Map=${map}"
                ${objects} -o "${elf}"
        DEPENDS ${objects} "${linker_script}" ${arg_DEPENDS}
        COMMENT "Linking guest program ${name}.elf"
        VERBATIM COMMAND_EXPAND_LISTS)

    set(stack_args "")
    if(arg_STACK)
        set(stack_args --stack "${arg_STACK}")
    endif()
    add_custom_command(
        OUTPUT "${exe}"
        COMMAND "${VELMORANT_GUEST_PYTHON}" "${VELMORANT_ELF2PSEXE}"
                ${stack_args} "${elf}" "${exe}"
        DEPENDS "${elf}" "${VELMORANT_ELF2PSEXE}"
        COMMENT "Converting guest program ${name}.exe"
        VERBATIM COMMAND_EXPAND_LISTS)

    if(arg_EXCLUDE_FROM_ALL)
        set(all_flag "")
    else()
        set(all_flag ALL)
    endif()
    add_custom_target(guest_${name} ${all_flag} DEPENDS "${exe}" "${elf}")
    set_target_properties(guest_${name} PROPERTIES
        GUEST_EXE "${exe}"
        GUEST_ELF "${elf}")
    set_property(GLOBAL APPEND PROPERTY VELMORANT_GUEST_TARGETS guest_${name})
endfunction()
