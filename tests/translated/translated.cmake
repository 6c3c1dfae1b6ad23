# test_translated: the translated test programs against their host builds,
# the contract's edge cases on the generated units, and the generator's
# command line (a Python unittest run by CTest).

get_target_property(translated_exe guest_translated_tests GUEST_EXE)
get_target_property(translated_elf guest_translated_tests GUEST_ELF)
set(translated_dir "${CMAKE_CURRENT_SOURCE_DIR}/translated")
set(guest_tests_dir "${PROJECT_SOURCE_DIR}/demo/tests")

# Addresses of the program's code symbols.
set(symbols_header "${CMAKE_CURRENT_BINARY_DIR}/generated/translated/guest_symbols.h")
add_custom_command(
    OUTPUT "${symbols_header}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated/translated"
    COMMAND "${Python3_EXECUTABLE}" "${translated_dir}/guest_symbols.py" "${translated_elf}" "${symbols_header}"
    DEPENDS "${translated_dir}/guest_symbols.py" "${translated_elf}" guest_translated_tests
    COMMENT "Listing the code symbols of translated_tests"
    VERBATIM)

# The same programs built for the host come with velmorant_test_support.
target_sources(test_translated PRIVATE "${symbols_header}")
target_include_directories(test_translated PRIVATE
    "${translated_dir}" "${guest_tests_dir}/common" "${CMAKE_CURRENT_BINARY_DIR}/generated/translated")
target_compile_definitions(test_translated PRIVATE
    VELMORANT_TRANSLATED_TESTS_EXE="${translated_exe}")
# The freeze test reads the dump back as JSON.
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_translated PRIVATE nlohmann_json::nlohmann_json)

# The generator's command line, disc reading, determinism and error cases.
find_program(VELMORANT_GENISOIMAGE genisoimage)
add_test(NAME velmorant_cli
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v velmorant_cli_test
    WORKING_DIRECTORY "${translated_dir}")
# It compiles the generated units four at a time.
set_tests_properties(velmorant_cli PROPERTIES
    LABELS translated
    TIMEOUT 600
    PROCESSORS 4
    ENVIRONMENT "VELMORANT_COMPILE_JOBS=4;VELMORANT_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORANT_TEST_EXE=${translated_exe};VELMORANT_TEST_ELF=${translated_elf};VELMORANT_CC=${CMAKE_C_COMPILER};VELMORANT_GENISOIMAGE=${VELMORANT_GENISOIMAGE};VELMORANT_CMAKE=${CMAKE_COMMAND}")

# The generator on inputs nobody here wrote: the hand-written program of
# test_mixedtext and its disc, hostile cue sheets, random and truncated
# programs, and a generation replaced as a whole.
get_target_property(inputs_mixed_exe guest_mixedtext GUEST_EXE)
get_target_property(inputs_mixed_bin disc_mixedtext DISC_BIN)
get_target_property(inputs_mixed_cue disc_mixedtext DISC_CUE)
add_test(NAME velmorant_inputs
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v velmorant_inputs_test
    WORKING_DIRECTORY "${translated_dir}")
set_tests_properties(velmorant_inputs PROPERTIES
    LABELS translated
    TIMEOUT 300
    ENVIRONMENT "VELMORANT_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORANT_MIXEDTEXT_EXE=${inputs_mixed_exe};VELMORANT_MIXEDTEXT_BIN=${inputs_mixed_bin};VELMORANT_MIXEDTEXT_CUE=${inputs_mixed_cue};VELMORANT_CC=${CMAKE_C_COMPILER}")
