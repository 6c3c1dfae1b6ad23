# test_launcher identifies the bundled demo disc through start-up's own
# disc verifier.
get_target_property(launcher_demo_cue disc_demo DISC_CUE)
add_dependencies(test_launcher disc_demo)
target_compile_definitions(test_launcher PRIVATE VELMORANT_DEMO_CUE="${launcher_demo_cue}")
# The code-generation host's self-check runs through the shipped program, on
# a copy of the generator script, and checks its JSON report.
add_dependencies(test_launcher velmorant)
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_launcher PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(test_launcher PRIVATE
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_GENERATOR_SCRIPT="${PROJECT_SOURCE_DIR}/velmorant/velmorant_cli.py")
# The launcher window tests run the shipped program under an X server of
# their own, with the open BIOS, the demo and the assets beside it, and
# look for the demo's colours in the game window after PLAY.
get_target_property(launcher_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
get_target_property(launcher_demo_exe guest_demo GUEST_EXE)
target_include_directories(test_launcher PRIVATE "${PROJECT_SOURCE_DIR}/demo/demo")
target_compile_definitions(test_launcher PRIVATE
    VELMORANT_OPENBIOS_IMAGE="${launcher_openbios_image}"
    VELMORANT_DEMO_EXE="${launcher_demo_exe}"
    VELMORANT_ASSETS_DIR="${CMAKE_BINARY_DIR}/assets")
# The window tests pick another guest program's disc in the launcher: the
# clock on a disc whose boot file names a serial of its own.
velmorant_add_guest_disc(launcher_other EXE_TARGET guest_clock BOOT_NAME VLMT_000.03
    OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/launcher_discs" EXCLUDE_FROM_ALL)
get_target_property(launcher_other_cue disc_launcher_other DISC_CUE)
add_dependencies(test_launcher disc_launcher_other)
target_compile_definitions(test_launcher PRIVATE VELMORANT_OTHER_DISC_CUE="${launcher_other_cue}")
# The hotkey test starts the game after the launcher with the window
# helpers of the host's window tests.
target_sources(test_launcher PRIVATE "${PROJECT_SOURCE_DIR}/tests/host/x_demo.cpp")
# The INI byte tests compare what the writers leave with the files kept in
# ini_bytes/.
target_compile_definitions(test_launcher PRIVATE VELMORANT_INI_BYTES_DIR="${PROJECT_SOURCE_DIR}/tests/launcher/ini_bytes")
# The colour emoji tests compare drawn emoji with reference pictures.
target_compile_definitions(test_launcher PRIVATE
    VELMORANT_EMOJI_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/emoji_references")
