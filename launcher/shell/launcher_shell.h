// The shell's state that its pages see: one record, owned by the launcher
// loop and handed to the frame and the pages, so that what a page reads or
// changes of it stands in its signature.
#pragma once

#include "launcher_gamepads.h"
#include "launcher_theme.h"
#include "shell_assets.h"

struct LauncherModPreparation;

struct LauncherShell {
    const LauncherTheme *theme = nullptr;
    // The image textures, loaded once a launcher run; none until then.
    LauncherImages images = {};
    // The gamepads the last poll listed.
    LauncherGamepadInfo pads[LAUNCHER_GAMEPAD_SLOTS] = {};
    int pad_count = 0;
    // A gamepad's Start button went down in this frame (ImGui's gamepad
    // navigation has no input for it).
    bool pad_start_pressed = false;
    // While the loop runs: PLAY queues its launch commit there.
    LauncherModPreparation *launch_commit = nullptr;
};
