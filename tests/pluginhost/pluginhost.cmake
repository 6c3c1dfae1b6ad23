# Paths test_pluginhost reads: the open BIOS image, the title's program, ELF
# and disc. The session runs as the demo's session tests run it
# (tests/cdboot/demo_session.cpp), whose folder names the demo's program.
get_target_property(pluginhost_bios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
get_target_property(pluginhost_exe guest_pluginhost GUEST_EXE)
get_target_property(pluginhost_elf guest_pluginhost GUEST_ELF)
get_target_property(pluginhost_cue disc_pluginhost DISC_CUE)
get_target_property(pluginhost_demo_exe guest_demo GUEST_EXE)
get_target_property(pluginhost_demo_cue disc_demo DISC_CUE)
add_dependencies(test_pluginhost disc_pluginhost disc_demo)
target_sources(test_pluginhost PRIVATE "${PROJECT_SOURCE_DIR}/tests/cdboot/demo_session.cpp")
target_include_directories(test_pluginhost PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/pluginhost" "${PROJECT_SOURCE_DIR}/tests/cdboot"
    "${PROJECT_SOURCE_DIR}/runtime" "${PROJECT_SOURCE_DIR}/tests/host")
target_compile_definitions(test_pluginhost PRIVATE
    VELMORANT_OPENBIOS_IMAGE="${pluginhost_bios_image}"
    VELMORANT_DEMO_EXE="${pluginhost_demo_exe}"
    VELMORANT_DEMO_CUE="${pluginhost_demo_cue}"
    VELMORANT_PLUGINHOST_EXE="${pluginhost_exe}"
    VELMORANT_PLUGINHOST_ELF="${pluginhost_elf}"
    VELMORANT_PLUGINHOST_CUE="${pluginhost_cue}")
# The session's results are read back through the debug commands, as JSON.
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_pluginhost PRIVATE nlohmann_json::nlohmann_json)
