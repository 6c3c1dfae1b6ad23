# test_subpixel: the translated subpixel program (demo/tests/subpixel) run on
# the booted bus with the test BIOS, the DMA controller and the software GPU,
# translated and interpreted, with geometry correction on and off.

get_target_property(subpixel_exe guest_subpixel GUEST_EXE)
target_include_directories(test_subpixel PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/subpixel")
target_compile_definitions(test_subpixel PRIVATE VELMORANT_SUBPIXEL_EXE="${subpixel_exe}")
