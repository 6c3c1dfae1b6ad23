# test_ducktex: the translated ducktex program (demo/tests/ducktex) run on the
# booted bus with the test BIOS and the software GPU, followed by a pack of
# the second texture-pack format fed the dispatcher's notes.

get_target_property(ducktex_exe guest_ducktex GUEST_EXE)
target_include_directories(test_ducktex PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/common" "${PROJECT_SOURCE_DIR}/demo/tests/ducktex")
target_compile_definitions(test_ducktex PRIVATE VELMORANT_DUCKTEX_EXE="${ducktex_exe}")
