# test_cdstate: the drive-state program (demo/tests/cdstate) booted from its
# disc by the translated open BIOS, once translated (its game unit) and once
# interpreted. Included before the test executables are made.

set(test_cdstate_game velmorant_game_cdstate)
set(test_cdstate_bios velmorant_bios_openbios)
get_target_property(test_cdstate_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
