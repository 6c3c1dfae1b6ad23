# test_subpixel: the translated subpixel program (demo/tests/subpixel) run on
# the booted bus with the test BIOS, the DMA controller and the software GPU,
# translated and interpreted, with geometry correction on and off; and the
# program itself on the subpixel title's disc.

get_target_property(subpixel_exe guest_subpixel GUEST_EXE)
target_include_directories(test_subpixel PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/subpixel")
target_compile_definitions(test_subpixel PRIVATE VELMORANT_SUBPIXEL_EXE="${subpixel_exe}")

# The program itself on the subpixel title's disc, in a window, with the
# open BIOS image beside it; the debug server's replies are read as JSON.
get_target_property(subpixel_title_exe guest_subpixel_title GUEST_EXE)
get_target_property(subpixel_title_cue disc_subpixel_title DISC_CUE)
get_target_property(subpixel_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_subpixel PRIVATE nlohmann_json::nlohmann_json)
add_dependencies(test_subpixel velmorant disc_subpixel_title)
target_compile_definitions(test_subpixel PRIVATE
    VELMORANT_SUBPIXEL_TITLE_EXE="${subpixel_title_exe}"
    VELMORANT_SUBPIXEL_TITLE_CUE="${subpixel_title_cue}"
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${subpixel_openbios_image}")
