# test_widescreen: the widescreen test program's RAM code (demo/tests/
# widescreen) translated with the title's site tables (velmorant_game_
# widescreen_code), interpreted, and from the shards the generator makes of
# it with each of the two tables, in tests/shards/; and the test program
# (guest_widescreen) whose game frame copies that code into RAM and calls it.

get_target_property(ws_code_exe guest_widescreen_code GUEST_EXE)
get_target_property(ws_title_toml guest_widescreen_code WS_TITLE_TOML)
get_target_property(ws_keep_toml guest_widescreen_code WS_KEEP_TOML)
set(ws_shard_dir "${CMAKE_BINARY_DIR}/tests/shards")
foreach(tables title keep)
    set(toml "${ws_${tables}_toml}")
    set(stem "${ws_shard_dir}/widescreen_code_${tables}")
    add_custom_command(
        OUTPUT "${stem}.c" "${stem}.ranges"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${ws_shard_dir}"
        COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" shard --image "${ws_code_exe}" --psexe
            --entry 801E0000 --entry 801E0040 --config "${toml}"
            --out-c "${stem}.c" --out-ranges "${stem}.ranges"
        DEPENDS ${VELMORANT_GENERATOR_SOURCES} guest_widescreen_code "${ws_code_exe}" "${toml}"
        COMMENT "Generating the native shard of widescreen_code with the ${tables} tables"
        VERBATIM)
    add_library(widescreen_code_${tables}_shard MODULE "${stem}.c")
    target_include_directories(widescreen_code_${tables}_shard PRIVATE "${PROJECT_SOURCE_DIR}/runtime/include")
    target_compile_options(widescreen_code_${tables}_shard PRIVATE -fvisibility=hidden -Wno-unused-label)
    set_target_properties(widescreen_code_${tables}_shard PROPERTIES
        PREFIX "" OUTPUT_NAME widescreen_code_${tables} LIBRARY_OUTPUT_DIRECTORY "${ws_shard_dir}")
    add_dependencies(test_widescreen widescreen_code_${tables}_shard)
endforeach()

# The test program whose game frame copies that code into RAM and calls it.
get_target_property(ws_program_exe guest_widescreen GUEST_EXE)
add_dependencies(test_widescreen guest_widescreen)

target_include_directories(test_widescreen PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/widescreen")
target_compile_definitions(test_widescreen PRIVATE
    VELMORANT_WS_CODE_EXE="${ws_code_exe}"
    VELMORANT_WS_PROGRAM_EXE="${ws_program_exe}"
    VELMORANT_WS_TITLE_TOML="${ws_title_toml}"
    VELMORANT_WS_KEEP_TOML="${ws_keep_toml}"
    VELMORANT_SHARD_DIR="${ws_shard_dir}")
