// Host input configuration: the gamepad button map from input.ini beside
// the executable (with per-device maps keyed by SDL GUID), the choice and
// opening of player 1's gamepad, a steering wheel presented as a JogCon,
// the pad kind handed to the SIO port, and the player's JogCon
// force-feedback switch. Main thread only.
#pragma once
#include "host/bindings/gamepad_bindings.h"

#include <filesystem>
#include <string>

// The map with the built-in sources of every input ("up = dpup" ...).
ControllerMap controller_map_builtin();
// The text of the input.ini written when it is missing.
const std::string &input_ini_default_text();

// (Re)builds controller_map, controller_maps_by_guid and
// controller_deadzone from input.ini in the executable's folder, writing
// the default file when it is missing; then loads keybinds.ini from the
// same folder (psx_keybinds_init).
void load_input_config(const char *argv0);
// The same for the input.ini in folder.
void load_input_config_in(const std::filesystem::path &folder);
// The host hotkeys from the KeyMap section of config.ini in the
// executable's folder (the defaults when it is missing).
void load_host_keymap(const char *argv0);

// Reopens player 1's gamepad when needed (the remembered GUID and instance
// first), notes a steering wheel, and pushes the pad's connection, kind
// and configuration capability to SIO port 1.
void refresh_player_devices();
// The pad mode (1 analog, 2 digital) the SIO port gets for the player: 2
// when the port sits on a multitap whose analog mode is off.
int effective_player_mode_for_sio(const PlayerInput &player, int port);

// The player's switch for the experimental JogCon force feedback; turning
// it off stops a playing wheel effect.
void psx_jogcon_ffb_set_player_enabled(int enabled);
int psx_jogcon_ffb_player_enabled();
