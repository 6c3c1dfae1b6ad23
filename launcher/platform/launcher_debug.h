// The launcher's scripted test mode: LQX_SCRIPT holds commands separated
// by ";" that switch views, start binding captures, synthesize gamepad,
// mouse, keyboard and text input, resize the window, wait, save the frame
// as a PNG and quit. The main loop runs one step per frame. Messages begin
// with "[dbg] ". Main thread only.
#pragma once

#include "launcher_model.h"
#include "launcher_platform.h"

enum { LAUNCHER_SCRIPT_TEXT = 2048, LAUNCHER_SCRIPT_COMMANDS = 64, LAUNCHER_SCRIPT_PAD = 42 };

// Reads LQX_SCRIPT the first time it is called in the process.
void launcher_debug_init(void);
int launcher_debug_active(void);
// Runs at most one command; at the script's end (or "quit") sets the
// model's action to close and answers 1.
int launcher_debug_step(LauncherPlatform *p, LauncherModel *m);
// A step without a model: only size, click, key, text, wait, shot and
// quit run, other commands wait; 1 once the script has ended.
int launcher_debug_step_pending(LauncherPlatform *p);
// Writes the current frame (bottom-left origin) as an RGB PNG; 1 on success.
int launcher_capture_png(const char *path, int width, int height);

// The commands of the script as loaded (for tests), and a fresh start.
int launcher_debug_command_count(void);
const char *launcher_debug_command(int index);
void launcher_debug_reset(void);
