# test_mixedtext: the hand-written program that mixes code and data in its
# text, translated without its ELF and booted through the translated open
# BIOS, against the same program run by the interpreter alone.

get_target_property(mixedtext_exe guest_mixedtext GUEST_EXE)
get_target_property(mixedtext_elf guest_mixedtext GUEST_ELF)
get_target_property(mixedtext_bios_elf velmorant_bios_openbios VELMORANT_BIOS_ELF)
target_include_directories(test_mixedtext PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/mixedtext" "${PROJECT_SOURCE_DIR}/runtime")
target_compile_definitions(test_mixedtext PRIVATE
    VELMORANT_MIXEDTEXT_EXE="${mixedtext_exe}"
    VELMORANT_MIXEDTEXT_ELF="${mixedtext_elf}")
