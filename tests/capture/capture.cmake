# Paths test_capture reads: the program, the overlays' EXEs and the disc; the
# capture files are read back as JSON.
get_target_property(capture_exe guest_capture GUEST_EXE)
get_target_property(capture_overlay_a_exe guest_overlay_code GUEST_EXE)
get_target_property(capture_overlay_b_exe guest_capture_overlay_b GUEST_EXE)
get_target_property(capture_cue disc_capture DISC_CUE)
target_include_directories(test_capture PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/capture")
target_compile_definitions(test_capture PRIVATE
    VELMORANT_CAPTURE_EXE="${capture_exe}"
    VELMORANT_CAPTURE_OVERLAY_A_EXE="${capture_overlay_a_exe}"
    VELMORANT_CAPTURE_OVERLAY_B_EXE="${capture_overlay_b_exe}"
    VELMORANT_CAPTURE_CUE="${capture_cue}")
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_capture PRIVATE nlohmann_json::nlohmann_json)
# The program itself runs the disc with the open BIOS image beside it.
get_target_property(capture_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
add_dependencies(test_capture velmorant disc_capture)
target_compile_definitions(test_capture PRIVATE
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${capture_openbios_image}")
# The background compiler's run uses the compile toolkit staged beside the
# program, on the capture program that goes on after its run.
get_target_property(capture_loop_exe guest_capture_loop GUEST_EXE)
get_target_property(capture_loop_cue disc_capture_loop DISC_CUE)
add_dependencies(test_capture overlay_toolchain disc_capture_loop)
target_compile_definitions(test_capture PRIVATE
    VELMORANT_OVERLAY_TOOLCHAIN="${VELMORANT_OVERLAY_TOOLCHAIN}"
    VELMORANT_CAPTURE_LOOP_EXE="${capture_loop_exe}"
    VELMORANT_CAPTURE_LOOP_CUE="${capture_loop_cue}")
# The widescreen test title, whose game frame copies its routines into RAM
# with its own stores, with its widescreen tables.
get_target_property(capture_widescreen_title_exe guest_widescreen_title GUEST_EXE)
get_target_property(capture_widescreen_title_cue disc_widescreen_title DISC_CUE)
add_dependencies(test_capture disc_widescreen_title)
target_include_directories(test_capture PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/widescreen")
target_compile_definitions(test_capture PRIVATE
    VELMORANT_WIDESCREEN_TITLE_EXE="${capture_widescreen_title_exe}"
    VELMORANT_WIDESCREEN_TITLE_CUE="${capture_widescreen_title_cue}"
    VELMORANT_WIDESCREEN_TOML="${PROJECT_SOURCE_DIR}/demo/tests/widescreen/widescreen.toml")
