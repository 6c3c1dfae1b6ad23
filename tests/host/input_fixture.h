// The input tests' common ground: every input global back at its start
// value before and after each test (player 1 closed, the built-in gamepad
// map, default key bindings, no hooks, no fake haptics, no mod policies, a
// fresh SIO port, not headless).
#pragma once

#include "devices/sio/sio.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/jogcon_ffb.h"
#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_message.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampling.h"

#include <gtest/gtest.h>

namespace input_test {

inline void reset_input_state()
{
    close_player(g_players[0]);
    g_players[0] = PlayerInput{};
    controller_map = controller_map_builtin();
    controller_maps_by_guid.clear();
    controller_deadzone = 3277;
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
    for (int player = 1; player <= PSX_KEYBIND_PLAYERS; ++player) {
        psx_keybinds_reset_player(player);
        for (int code = 1; code <= PSX_KEYBIND_MOUSE_LAST; ++code)
            psx_keybinds_release_control(player, code);
    }
    psx_keybinds_clear_session_players();
    g_headless = false;
    pad_input_hooks_install(nullptr);
    pad_sio_hooks_install(nullptr);
    psx_local_mouse_clear();
    g_mod_controller_policy[0] = {};
    g_mod_controller_mode_override[0] = -1;
    jogcon_haptic_set_api(nullptr);
    pad_sampling_reset();
    sio_init();
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override { reset_input_state(); }
    void TearDown() override { reset_input_state(); }
};

} // namespace input_test
