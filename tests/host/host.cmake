# test_host starts the program itself as a process, with the open BIOS
# image and the demo's executable (with its ELF) and disc, all made at build
# time; the options page (docs/options-and-files.md) lists the options the
# program's --help must name.
get_target_property(host_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
get_target_property(host_demo_exe guest_demo GUEST_EXE)
get_target_property(host_demo_elf guest_demo GUEST_ELF)
get_target_property(host_demo_cue disc_demo DISC_CUE)
get_target_property(host_stuck_exe guest_stuck GUEST_EXE)
get_target_property(host_stuck_cue disc_stuck DISC_CUE)
add_dependencies(test_host velmorant disc_demo disc_stuck)
target_compile_definitions(test_host PRIVATE
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${host_openbios_image}"
    VELMORANT_DEMO_EXE="${host_demo_exe}"
    VELMORANT_DEMO_ELF="${host_demo_elf}"
    VELMORANT_DEMO_CUE="${host_demo_cue}"
    VELMORANT_STUCK_EXE="${host_stuck_exe}"
    VELMORANT_STUCK_CUE="${host_stuck_cue}"
    VELMORANT_OPTIONS_PAGE="${PROJECT_SOURCE_DIR}/docs/options-and-files.md")
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_host PRIVATE nlohmann_json::nlohmann_json)
# The window test reads the demo's scene colours from the demo's header.
target_include_directories(test_host PRIVATE "${PROJECT_SOURCE_DIR}/demo/demo")
