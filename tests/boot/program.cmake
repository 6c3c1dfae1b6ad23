# The program the boot tests hand over to (demo/tests/boot), translated into
# the game unit of test_boot, which carries the translated open BIOS as its
# built-in backend instead of the test BIOS. Included before the test
# executables are made.

set(boot_program_dir "${PROJECT_SOURCE_DIR}/demo/tests/boot")
velmorant_add_guest_program(boot_tests
    SOURCES "${PROJECT_SOURCE_DIR}/demo/guest/crt0_call.S"
            "${boot_program_dir}/boot.c"
            "${boot_program_dir}/kernel_calls.S"
    NO_CRT0
    INCLUDE_DIRS "${boot_program_dir}")
velmorant_translate_guest_program(boot_tests GUEST guest_boot_tests UNITS 1 PRECISE_SLICE_GATE)

set(test_boot_game velmorant_game_boot_tests)
set(test_boot_bios velmorant_bios_openbios)
get_target_property(test_boot_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
