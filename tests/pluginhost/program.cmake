# test_pluginhost: the plugin host title (demo/tests/pluginhost) booted from
# its disc by the translated open BIOS in a session with plugins, its game
# unit the translated title. Included before the test executables are made.

set(test_pluginhost_game velmorant_game_pluginhost)
set(test_pluginhost_bios velmorant_bios_openbios)
get_target_property(test_pluginhost_bios_backends velmorant_bios_openbios VELMORANT_BIOS_BACKEND)
