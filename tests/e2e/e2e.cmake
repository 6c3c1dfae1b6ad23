# test_e2e: the player's whole "Generate & rebuild" on a copy of this source
# tree (see title_setup_test.cpp). It reads the source tree, the disc
# builder and the guest program it packs on a disc, and finds git, cmake and
# ninja on PATH. Its tests carry the folder's label, e2e: run them alone with
# ctest -L e2e, or leave them out with ctest -LE e2e.
get_target_property(e2e_hello_exe guest_hello GUEST_EXE)
add_dependencies(test_e2e velmorant_make_disc guest_hello)
target_compile_definitions(test_e2e PRIVATE
    VELMORANT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORANT_MAKE_DISC="$<TARGET_FILE:velmorant_make_disc>"
    VELMORANT_HELLO_EXE="${e2e_hello_exe}")
