# Native overlay shards for test_overlay: the shard the generator makes of
# the overlay code guest program (demo/tests/overlay), and small shards
# built from shard_fixture_lib.c, one per way a library can be right or
# wrong, and one built to the runtime table's slot numbers. Each is a loadable module in tests/shards/, the generated manifest
# beside the generated shard. The overlay test program (which copies the
# overlay code into RAM and calls it) and the host build of the overlay code
# come with test_overlay.

get_target_property(overlay_code_exe guest_overlay_code GUEST_EXE)
get_target_property(overlay_code_elf guest_overlay_code GUEST_ELF)
set(shard_dir "${CMAKE_BINARY_DIR}/tests/shards")
set(overlay_shard_c "${shard_dir}/overlay_code_shard.c")
set(overlay_shard_ranges "${shard_dir}/overlay_code_shard.ranges")
add_custom_command(
    OUTPUT "${overlay_shard_c}" "${overlay_shard_ranges}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${shard_dir}"
    COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" shard --image "${overlay_code_exe}" --psexe
        --elf "${overlay_code_elf}" --entry-symbol overlay_mix --entry-symbol overlay_scale
        --out-c "${overlay_shard_c}" --out-ranges "${overlay_shard_ranges}"
    DEPENDS ${VELMORANT_GENERATOR_SOURCES} guest_overlay_code "${overlay_code_exe}" "${overlay_code_elf}"
    COMMENT "Generating the native shard of overlay_code"
    VERBATIM)

function(velmorant_test_shard name)
    add_library(${name} MODULE ${ARGN})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/runtime/include")
    target_compile_options(${name} PRIVATE -fvisibility=hidden -Wno-unused-label)
    set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${shard_dir}")
    add_dependencies(test_overlay ${name})
endfunction()

velmorant_test_shard(overlay_code_shard "${overlay_shard_c}")
set(fixture_src "${CMAKE_CURRENT_LIST_DIR}/shard_fixture_lib.c")
velmorant_test_shard(shard_fixture_ok "${fixture_src}")
velmorant_test_shard(shard_fixture_kuseg "${fixture_src}")
target_compile_definitions(shard_fixture_kuseg PRIVATE FIXTURE_KUSEG)
velmorant_test_shard(shard_fixture_bad_abi "${fixture_src}")
target_compile_definitions(shard_fixture_bad_abi PRIVATE FIXTURE_ABI=0x22u)
velmorant_test_shard(shard_fixture_no_flush "${fixture_src}")
target_compile_definitions(shard_fixture_no_flush PRIVATE FIXTURE_NO_FLUSH)
velmorant_test_shard(shard_fixture_marked "${fixture_src}")
target_compile_definitions(shard_fixture_marked PRIVATE FIXTURE_MARK=0x10000u)
velmorant_test_shard(shard_fixture_self_write "${fixture_src}")
target_compile_definitions(shard_fixture_self_write PRIVATE FIXTURE_SELF_WRITE)
velmorant_test_shard(shard_fixture_change_thread "${fixture_src}")
target_compile_definitions(shard_fixture_change_thread PRIVATE FIXTURE_CHANGE_THREAD)
velmorant_test_shard(shard_fixture_pair "${fixture_src}")
target_compile_definitions(shard_fixture_pair PRIVATE FIXTURE_PAIR=0x1234ABCDull)
# A shard built to the table's slot numbers, through the table alone.
velmorant_test_shard(shard_table_lib "${CMAKE_CURRENT_LIST_DIR}/shard_table_lib.c")

get_target_property(overlay_tests_exe guest_overlay_tests GUEST_EXE)
get_target_property(overlay_title_exe guest_overlay_title GUEST_EXE)
get_target_property(overlay_title_cue disc_overlay_title DISC_CUE)
get_target_property(overlay_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
# The program itself runs the overlay test title from its disc.
add_dependencies(test_overlay velmorant disc_overlay_title overlay_toolchain)
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_overlay PRIVATE nlohmann_json::nlohmann_json)
target_include_directories(test_overlay PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/overlay")
target_compile_definitions(test_overlay PRIVATE
    VELMORANT_SHARD_DIR="${shard_dir}"
    VELMORANT_OVERLAY_TOOLCHAIN="${VELMORANT_OVERLAY_TOOLCHAIN}"
    VELMORANT_OVERLAY_TESTS_EXE="${overlay_tests_exe}"
    VELMORANT_OVERLAY_TITLE_EXE="${overlay_title_exe}"
    VELMORANT_OVERLAY_TITLE_CUE="${overlay_title_cue}"
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${overlay_openbios_image}"
    VELMORANT_OVERLAY_CODE_EXE="${overlay_code_exe}"
    VELMORANT_OVERLAY_CODE_ELF="${overlay_code_elf}")
target_sources(test_overlay PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/overlay/overlay_code.c")
