# test_clock: the guest-time program (demo/tests/clock) booted from its disc
# by the translated open BIOS, once translated (its game unit) and once
# interpreted. Included before the test executables are made.

set(test_clock_game velmorant_game_clock)
set(test_clock_bios velmorant_bios_openbios)
get_target_property(test_clock_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
