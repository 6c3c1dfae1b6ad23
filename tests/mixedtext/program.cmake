# The hand-written program of mixedtext_test (demo/tests/mixedtext), built
# without its ELF in the translation: its functions are found by recursive
# descent, as for a PS-X EXE that comes alone. Translated into the game unit
# of test_mixedtext, which carries the translated open BIOS as its built-in
# backend; packed on a disc too, for the generator's tests. Included before
# the test executables are made.

set(mixedtext_program_dir "${PROJECT_SOURCE_DIR}/demo/tests/mixedtext")
velmorant_add_guest_program(mixedtext
    SOURCES "${mixedtext_program_dir}/mixedtext.S"
    NO_CRT0
    INCLUDE_DIRS "${mixedtext_program_dir}")
velmorant_translate_guest_program(mixedtext GUEST guest_mixedtext UNITS 1 NO_ELF)
velmorant_add_guest_disc(mixedtext EXE_TARGET guest_mixedtext BOOT_NAME MIXED.EXE)

set(test_mixedtext_game velmorant_game_mixedtext)
set(test_mixedtext_bios velmorant_bios_openbios)
get_target_property(test_mixedtext_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
