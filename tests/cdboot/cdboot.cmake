# Paths test_cdboot reads: the open BIOS image and symbols, the demo's
# program, its disc (CUE/BIN and ISO) and its game.toml, all made at build
# time.

get_target_property(cdboot_bios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
get_target_property(cdboot_bios_elf velmorant_bios_openbios VELMORANT_BIOS_ELF)
get_target_property(cdboot_demo_exe guest_demo GUEST_EXE)
get_target_property(cdboot_demo_cue disc_demo DISC_CUE)
get_target_property(cdboot_demo_iso disc_demo DISC_ISO)
target_include_directories(test_cdboot PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/demo" "${PROJECT_SOURCE_DIR}/runtime")
target_compile_definitions(test_cdboot PRIVATE
    VELMORANT_OPENBIOS_IMAGE="${cdboot_bios_image}"
    VELMORANT_OPENBIOS_ELF="${cdboot_bios_elf}"
    VELMORANT_DEMO_EXE="${cdboot_demo_exe}"
    VELMORANT_DEMO_CUE="${cdboot_demo_cue}"
    VELMORANT_DEMO_ISO="${cdboot_demo_iso}"
    VELMORANT_DEMO_GAME_TOML="${CMAKE_BINARY_DIR}/game.toml")

# The demo in a running session with a window reads a virtual gamepad and
# the keyboard; the input tests' fixture serves it.
target_include_directories(test_cdboot PRIVATE "${PROJECT_SOURCE_DIR}/tests/host")

# The disc-reading title in a session whose plugin changes the disc
# (virtual_disc_session_test.cpp).
get_target_property(cdboot_discread_exe guest_discread_title GUEST_EXE)
get_target_property(cdboot_discread_cue disc_discread_title DISC_CUE)
add_dependencies(test_cdboot disc_discread_title)
target_include_directories(test_cdboot PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/discread")
target_compile_definitions(test_cdboot PRIVATE
    VELMORANT_DISCREAD_TITLE_EXE="${cdboot_discread_exe}"
    VELMORANT_DISCREAD_TITLE_CUE="${cdboot_discread_cue}")

# The frame-generation title in a session whose plugin runs render passes
# and stereo pairs over its scene (render_pass_session_test.cpp).
get_target_property(cdboot_fgscene_exe guest_fgscene_title GUEST_EXE)
get_target_property(cdboot_fgscene_elf guest_fgscene_title GUEST_ELF)
get_target_property(cdboot_fgscene_cue disc_fgscene_title DISC_CUE)
add_dependencies(test_cdboot disc_fgscene_title)
target_include_directories(test_cdboot PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/fgscene")
target_compile_definitions(test_cdboot PRIVATE
    VELMORANT_FGSCENE_TITLE_EXE="${cdboot_fgscene_exe}"
    VELMORANT_FGSCENE_TITLE_ELF="${cdboot_fgscene_elf}"
    VELMORANT_FGSCENE_TITLE_CUE="${cdboot_fgscene_cue}")
