# test_dmadraw: the translated dmadraw program (demo/tests/dmadraw) run on the
# booted bus with the test BIOS, the DMA controller and the software GPU, its
# picture checked pixel by pixel.

get_target_property(dmadraw_exe guest_dmadraw GUEST_EXE)
target_include_directories(test_dmadraw PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/common" "${PROJECT_SOURCE_DIR}/demo/tests/dmadraw")
target_compile_definitions(test_dmadraw PRIVATE VELMORANT_DMADRAW_EXE="${dmadraw_exe}")
