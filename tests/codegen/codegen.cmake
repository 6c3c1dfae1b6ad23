# The generator's decoder, discovery and emitter on their own, without the
# command line: instruction words decoded, routines found in text that mixes
# code and data, the C of single instructions and of small routines, and
# emitted routines compiled with the host C compiler and run; and the shard
# mode's C and manifest (Python unittests run by CTest; the emitter's, which
# compile and run their routines, take about half a minute).

add_test(NAME codegen_decoder
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v decoder_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/codegen")
set_tests_properties(codegen_decoder PROPERTIES LABELS codegen TIMEOUT 120)

add_test(NAME codegen_emitter
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v emitter_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/codegen")
# Its run tests compile their routines as four programs at once.
set_tests_properties(codegen_emitter PROPERTIES
    LABELS codegen
    TIMEOUT 600
    PROCESSORS 4
    ENVIRONMENT "VELMORANT_CC=${CMAKE_C_COMPILER};VELMORANT_COMPILE_JOBS=4")

add_test(NAME codegen_discovery
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v discover_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/codegen")
set_tests_properties(codegen_discovery PROPERTIES LABELS codegen TIMEOUT 120)

add_test(NAME codegen_shard
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v shard_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/codegen")
set_tests_properties(codegen_shard PROPERTIES
    LABELS codegen
    TIMEOUT 120
    ENVIRONMENT "VELMORANT_CC=${CMAKE_C_COMPILER}")

# The overlay compile toolkit: capture files to published shards, from the
# source tree and from the toolkit staged beside the program (tcc tier too
# when tcc is installed).
add_test(NAME codegen_compile_overlays
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v compile_overlays_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/codegen")
set_tests_properties(codegen_compile_overlays PROPERTIES
    LABELS codegen
    TIMEOUT 300
    ENVIRONMENT "VELMORANT_CC=${CMAKE_C_COMPILER};VELMORANT_TCC=${VELMORANT_TCC};VELMORANT_OVERLAY_TOOLCHAIN=${VELMORANT_OVERLAY_TOOLCHAIN}")
