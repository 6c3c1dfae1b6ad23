# test_spuplay: the translated spuplay program (demo/tests/spuplay) run on the
# booted bus with the test BIOS, the DMA controller and the SPU, its captured
# samples checked against a model of the voice.

get_target_property(spuplay_exe guest_spuplay GUEST_EXE)
target_include_directories(test_spuplay PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/common" "${PROJECT_SOURCE_DIR}/demo/tests/spuplay")
target_compile_definitions(test_spuplay PRIVATE VELMORANT_SPUPLAY_EXE="${spuplay_exe}")
