# Bootable data discs of guest programs.
#
#   velmorant_add_guest_disc(<name>
#       EXE_TARGET <target>           a guest program target (property GUEST_EXE)
#       [BOOT_NAME <NAME>]            file name on the disc, without .EXE unless it
#                                     carries its own extension (SLUS_000.01)
#                                     (default: <name>; 1 to 8 of A-Z, 0-9, _)
#       [VOLUME <ID>]                 volume identifier (default: BOOT_NAME)
#       [OUTPUT_DIR <dir>]            default ${CMAKE_BINARY_DIR}/discs
#       [FILES <NAME>=<path> ...]     more files on the disc, laid before the
#                                     program in this order (from sector 22)
#       [DEPENDS <target or file> ...] what makes those files
#       [EXCLUDE_FROM_ALL])
#
# Produces <dir>/<name>.iso (ISO 9660), <dir>/<name>.bin (raw Mode 2 Form 1
# sectors) and <dir>/<name>.cue with velmorant_make_disc (demo/tools/
# make_disc.cpp): SYSTEM.CNF boots cdrom:\<BOOT_NAME>.EXE;1. The custom
# target disc_<name> carries the absolute paths in its properties DISC_ISO,
# DISC_BIN and DISC_CUE, and is added to VELMORANT_GUEST_TARGETS so that the
# tests are built after it.

include_guard(GLOBAL)

get_filename_component(VELMORANT_DISC_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The host tool needs only the disc-image library (runtime/devices/disc) and
# the platform layer's whole-file writer, not the console.
add_executable(velmorant_make_disc "${VELMORANT_DISC_ROOT}/demo/tools/make_disc.cpp"
    "${VELMORANT_DISC_ROOT}/runtime/platform/atomic_file.cpp")
target_link_libraries(velmorant_make_disc PRIVATE velmorant_disc)

function(velmorant_add_guest_disc name)
    cmake_parse_arguments(PARSE_ARGV 1 arg
        "EXCLUDE_FROM_ALL"
        "EXE_TARGET;BOOT_NAME;VOLUME;OUTPUT_DIR"
        "FILES;DEPENDS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "velmorant_add_guest_disc(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_EXE_TARGET)
        message(FATAL_ERROR "velmorant_add_guest_disc(${name}): EXE_TARGET is required")
    endif()
    if(NOT TARGET ${arg_EXE_TARGET})
        message(FATAL_ERROR
            "velmorant_add_guest_disc(${name}): ${arg_EXE_TARGET} is not a target")
    endif()
    get_target_property(exe ${arg_EXE_TARGET} GUEST_EXE)
    if(NOT exe)
        message(FATAL_ERROR
            "velmorant_add_guest_disc(${name}): ${arg_EXE_TARGET} has no GUEST_EXE property "
            "(make it with velmorant_add_guest_program)")
    endif()
    if(TARGET disc_${name})
        message(FATAL_ERROR "velmorant_add_guest_disc(${name}): defined twice")
    endif()
    if(NOT arg_BOOT_NAME)
        set(arg_BOOT_NAME "${name}")
    endif()
    if(NOT arg_OUTPUT_DIR)
        set(arg_OUTPUT_DIR "${CMAKE_BINARY_DIR}/discs")
    endif()
    get_filename_component(out_dir "${arg_OUTPUT_DIR}" ABSOLUTE
        BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")

    set(base "${out_dir}/${name}")
    set(volume_args "")
    if(arg_VOLUME)
        set(volume_args --volume "${arg_VOLUME}")
    endif()
    set(file_args "")
    set(file_paths "")
    foreach(file IN LISTS arg_FILES)
        list(APPEND file_args --file "${file}")
        string(REGEX REPLACE "^[^=]*=" "" path "${file}")
        list(APPEND file_paths "${path}")
    endforeach()
    add_custom_command(
        OUTPUT "${base}.iso" "${base}.bin" "${base}.cue"
        COMMAND velmorant_make_disc --name "${arg_BOOT_NAME}" ${volume_args} ${file_args} "${exe}" "${base}"
        DEPENDS "${exe}" ${arg_EXE_TARGET} velmorant_make_disc ${file_paths} ${arg_DEPENDS}
        COMMENT "Making guest disc ${name}"
        VERBATIM COMMAND_EXPAND_LISTS)

    if(arg_EXCLUDE_FROM_ALL)
        set(all_flag "")
    else()
        set(all_flag ALL)
    endif()
    add_custom_target(disc_${name} ${all_flag} DEPENDS "${base}.iso" "${base}.bin" "${base}.cue")
    set_target_properties(disc_${name} PROPERTIES
        DISC_ISO "${base}.iso"
        DISC_BIN "${base}.bin"
        DISC_CUE "${base}.cue")
    set_property(GLOBAL APPEND PROPERTY VELMORANT_GUEST_TARGETS disc_${name})
endfunction()
