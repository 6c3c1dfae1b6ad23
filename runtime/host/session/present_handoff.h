// The presenter's session: its settings from start-up's globals, and the
// host services it reaches that this build carries.
#pragma once

// Gives the presenter the session's settings and services; start-up calls
// it before it installs the vblank callback.
void startup_configure_presenter();
