# test_e2e: the player's whole "Generate & rebuild" on a copy of this source
# tree (see title_project.h): in-process (title_setup_test.cpp) and through
# the launcher window on an X server of its own (title_setup_window_test.cpp,
# skipped without Xvfb or with a desktop dialog program on PATH). It reads
# the source tree, the disc builder and the guest program it packs on a disc,
# and finds git, cmake and ninja on PATH. Its tests carry the folder's label, e2e: run them alone with
# ctest -L e2e, or leave them out with ctest -LE e2e.
get_target_property(e2e_hello_exe guest_hello GUEST_EXE)
# The in-process test's copy links this build's runtime and launcher
# libraries (title_project.h).
add_dependencies(test_e2e velmorant_make_disc guest_hello velmorant_runtime velmorant_launcher)
target_compile_definitions(test_e2e PRIVATE
    VELMORANT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORANT_MAKE_DISC="$<TARGET_FILE:velmorant_make_disc>"
    VELMORANT_HELLO_EXE="${e2e_hello_exe}"
    VELMORANT_BUILD_TREE="${CMAKE_BINARY_DIR}"
    VELMORANT_BUILD_TYPE="${CMAKE_BUILD_TYPE}"
    VELMORANT_SANITIZE_SETTING="${VELMORANT_SANITIZE}")
