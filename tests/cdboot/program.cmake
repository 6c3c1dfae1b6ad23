# test_cdboot: the translated open BIOS booted from the reset vector with a
# disc in the emulated CD-ROM drive. Its game unit is the translated bundled
# demo (demo/demo), which the BIOS loads from the demo's disc; the BIOS unit
# is the open BIOS, as in test_boot. Included before the test executables
# are made.

set(test_cdboot_game velmorant_game_demo)
set(test_cdboot_bios velmorant_bios_openbios)
get_target_property(test_cdboot_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
