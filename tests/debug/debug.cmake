# test_debug talks to the debug server over real loopback sockets, reads its
# replies as JSON, and starts the program itself, with the open BIOS image
# and the demo's executable (with its ELF's symbols), disc and game.toml, for
# the end-to-end runs, the HUD-list title with its disc, the widescreen test
# title's disc with its widescreen tables and the vertical-blank title's
# disc; the quads program runs by the interpreter on the bus.
get_target_property(debug_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
get_target_property(debug_demo_exe guest_demo GUEST_EXE)
get_target_property(debug_demo_elf guest_demo GUEST_ELF)
get_target_property(debug_demo_cue disc_demo DISC_CUE)
get_target_property(debug_demo_bin disc_demo DISC_BIN)
get_target_property(debug_hello_cue disc_hello DISC_CUE)
get_target_property(debug_quads_exe guest_quads GUEST_EXE)
get_target_property(debug_hudlist_title_exe guest_hudlist_title GUEST_EXE)
get_target_property(debug_hudlist_title_cue disc_hudlist_title DISC_CUE)
get_target_property(debug_widescreen_title_exe guest_widescreen_title GUEST_EXE)
get_target_property(debug_widescreen_title_cue disc_widescreen_title DISC_CUE)
get_target_property(debug_vblank_title_exe guest_vblank_title GUEST_EXE)
get_target_property(debug_vblank_title_cue disc_vblank_title DISC_CUE)
get_target_property(debug_fmvhd_title_exe guest_fmvhd_title GUEST_EXE)
get_target_property(debug_fmvhd_title_cue disc_fmvhd_title DISC_CUE)
get_target_property(debug_discread_title_exe guest_discread_title GUEST_EXE)
get_target_property(debug_discread_title_cue disc_discread_title DISC_CUE)
get_target_property(debug_discread_title_iso disc_discread_title DISC_ISO)
add_dependencies(test_debug velmorant disc_demo disc_hello disc_hudlist_title disc_widescreen_title disc_vblank_title
    disc_fmvhd_title disc_discread_title)
target_compile_definitions(test_debug PRIVATE
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${debug_openbios_image}"
    VELMORANT_DEMO_EXE="${debug_demo_exe}"
    VELMORANT_DEMO_ELF="${debug_demo_elf}"
    VELMORANT_DEMO_CUE="${debug_demo_cue}"
    VELMORANT_DEMO_BIN="${debug_demo_bin}"
    VELMORANT_DEMO_GAME_TOML="${CMAKE_BINARY_DIR}/game.toml"
    VELMORANT_HELLO_CUE="${debug_hello_cue}"
    VELMORANT_QUADS_EXE="${debug_quads_exe}"
    VELMORANT_HUDLIST_TITLE_EXE="${debug_hudlist_title_exe}"
    VELMORANT_HUDLIST_TITLE_CUE="${debug_hudlist_title_cue}"
    VELMORANT_WIDESCREEN_TITLE_EXE="${debug_widescreen_title_exe}"
    VELMORANT_WIDESCREEN_TITLE_CUE="${debug_widescreen_title_cue}"
    VELMORANT_VBLANK_TITLE_EXE="${debug_vblank_title_exe}"
    VELMORANT_VBLANK_TITLE_CUE="${debug_vblank_title_cue}"
    VELMORANT_FMVHD_TITLE_EXE="${debug_fmvhd_title_exe}"
    VELMORANT_FMVHD_TITLE_CUE="${debug_fmvhd_title_cue}"
    VELMORANT_DISCREAD_TITLE_EXE="${debug_discread_title_exe}"
    VELMORANT_DISCREAD_TITLE_CUE="${debug_discread_title_cue}"
    VELMORANT_DISCREAD_TITLE_ISO="${debug_discread_title_iso}"
    VELMORANT_WIDESCREEN_TOML="${PROJECT_SOURCE_DIR}/demo/tests/widescreen/widescreen.toml"
    VELMORANT_README="${PROJECT_SOURCE_DIR}/README.md")
target_include_directories(test_debug PRIVATE "${PROJECT_SOURCE_DIR}/demo/demo" "${PROJECT_SOURCE_DIR}/demo/tests/quads"
    "${PROJECT_SOURCE_DIR}/demo/tests/hudlist" "${PROJECT_SOURCE_DIR}/demo/tests/widescreen"
    "${PROJECT_SOURCE_DIR}/demo/tests/vblank" "${PROJECT_SOURCE_DIR}/demo/tests/fmvhd"
    "${PROJECT_SOURCE_DIR}/demo/tests/discread")
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_debug PRIVATE nlohmann_json::nlohmann_json)
