# The overlay compile toolkit beside the program, in
# ${CMAKE_BINARY_DIR}/overlay_toolchain/, as background compilation of
# captured overlays looks for it:
#   python/bin/python3     the interpreter (a link to the build's Python)
#   compile_overlays.py    the compile script, with the generator's package
#                          in velmorant/ beside it
#   velmorant-game         the generator's launcher
#   include/               the translated-code contract headers and
#                          overlay_codegen_hash.h, the code-generation
#                          identity this runtime reads its shard cache under
#   compiler.txt           the gcc-class compiler of this build
#   tcc/tcc                tcc (a link), only when it is installed
# Staged by the target overlay_toolchain, part of every build.

include_guard(GLOBAL)

set(VELMORANT_OVERLAY_TOOLCHAIN "${CMAKE_BINARY_DIR}/overlay_toolchain")

# The identity values live in the runtime's own sources: read them there.
file(STRINGS "${PROJECT_SOURCE_DIR}/runtime/core/bios/bios_module.h" hash_line
    REGEX "^#define PSX_BIOS_MODULE_CODEGEN_HASH ")
string(REGEX REPLACE ".*HASH (0x[0-9A-Fa-f]+)u.*" "\\1" overlay_codegen_hash "${hash_line}")
file(STRINGS "${PROJECT_SOURCE_DIR}/runtime/overlay/shard/shard_loader.cpp" generation_line
    REGEX "constexpr int kCodegenGeneration = ")
string(REGEX REPLACE ".*= ([0-9]+).*" "\\1" overlay_codegen_generation "${generation_line}")
if(NOT overlay_codegen_hash MATCHES "^0x[0-9A-Fa-f]+$" OR NOT overlay_codegen_generation MATCHES "^[0-9]+$")
    message(FATAL_ERROR "overlay toolchain: the code-generation identity was not found in the runtime's sources")
endif()

# The interpreter itself, not a launcher in front of it (a version
# manager's shim, say), so that the link works from any folder.
execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE overlay_python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE python_failed)
if(python_failed OR NOT overlay_python)
    set(overlay_python "${Python3_EXECUTABLE}")
endif()
find_program(VELMORANT_TCC tcc)
file(GLOB overlay_contract_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/runtime/include/*.h")
set(overlay_toolchain_stamp "${VELMORANT_OVERLAY_TOOLCHAIN}/.staged")
add_custom_command(
    OUTPUT "${overlay_toolchain_stamp}"
    COMMAND "${CMAKE_COMMAND}"
        -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${VELMORANT_OVERLAY_TOOLCHAIN}
        -DPYTHON=${overlay_python} -DCC=${CMAKE_C_COMPILER} -DTCC=${VELMORANT_TCC}
        -DHASH=${overlay_codegen_hash} -DGENERATION=${overlay_codegen_generation}
        -P "${CMAKE_CURRENT_LIST_DIR}/stage_overlay_toolchain.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${overlay_toolchain_stamp}"
    DEPENDS ${VELMORANT_GENERATOR_SOURCES} ${overlay_contract_headers}
        "${CMAKE_CURRENT_LIST_DIR}/stage_overlay_toolchain.cmake"
        "${PROJECT_SOURCE_DIR}/runtime/core/bios/bios_module.h"
        "${PROJECT_SOURCE_DIR}/runtime/overlay/shard/shard_loader.cpp"
    COMMENT "Staging the overlay compile toolkit"
    VERBATIM)
add_custom_target(overlay_toolchain ALL DEPENDS "${overlay_toolchain_stamp}")
