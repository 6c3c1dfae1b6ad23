# test_xlatetext: the translated xlatetext program (demo/tests/xlatetext) run
# on the booted bus with the test BIOS and the software GPU, translated and
# interpreted, with a translations folder of the test's own; and the program
# itself on the xlatetext title's disc with its debug server.

get_target_property(xlatetext_exe guest_xlatetext GUEST_EXE)
get_target_property(xlatetext_elf guest_xlatetext GUEST_ELF)
get_target_property(xlatetext_title_exe guest_xlatetext_title GUEST_EXE)
get_target_property(xlatetext_title_elf guest_xlatetext_title GUEST_ELF)
get_target_property(xlatetext_title_cue disc_xlatetext_title DISC_CUE)
get_target_property(xlatetext_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
target_include_directories(test_xlatetext PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/common" "${PROJECT_SOURCE_DIR}/demo/tests/xlatetext")
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_xlatetext PRIVATE nlohmann_json::nlohmann_json)
add_dependencies(test_xlatetext velmorant disc_xlatetext_title)
target_compile_definitions(test_xlatetext PRIVATE
    VELMORANT_XLATETEXT_EXE="${xlatetext_exe}"
    VELMORANT_XLATETEXT_ELF="${xlatetext_elf}"
    VELMORANT_XLATETEXT_TITLE_EXE="${xlatetext_title_exe}"
    VELMORANT_XLATETEXT_TITLE_ELF="${xlatetext_title_elf}"
    VELMORANT_XLATETEXT_TITLE_CUE="${xlatetext_title_cue}"
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${xlatetext_openbios_image}")
