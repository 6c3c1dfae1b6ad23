# test_capture: the overlay capture program (demo/tests/capture) booted from
# its disc by the translated open BIOS, its game unit the translated
# program. Included before the test executables are made.

set(test_capture_game velmorant_game_capture)
set(test_capture_bios velmorant_bios_openbios)
get_target_property(test_capture_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
