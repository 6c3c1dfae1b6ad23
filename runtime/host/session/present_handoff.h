// The presenter's session: its settings from start-up's globals, and the
// host services it reaches that this build carries.
#pragma once

#include <stdint.h>

// Gives the presenter the session's settings and services; start-up calls
// it before it installs the vblank callback. A headless run ends after
// headless_frames frames (0: it goes on until stopped).
void startup_configure_presenter(uint32_t headless_frames = 0);
