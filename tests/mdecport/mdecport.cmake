# test_mdecport: the translated mdecport program (demo/tests/mdecport) run on
# the booted bus with the test BIOS, the DMA controller and the MDEC,
# translated and interpreted; what it logged and read back is checked
# against the MDEC reference model of the device tests.

get_target_property(mdecport_exe guest_mdecport GUEST_EXE)
target_sources(test_mdecport PRIVATE "${PROJECT_SOURCE_DIR}/tests/devices/mdec_reference.cpp")
target_include_directories(test_mdecport PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/mdecport" "${PROJECT_SOURCE_DIR}/tests/devices")
target_compile_definitions(test_mdecport PRIVATE VELMORANT_MDECPORT_EXE="${mdecport_exe}")
