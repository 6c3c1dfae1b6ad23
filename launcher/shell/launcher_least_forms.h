// What the launcher window calls of parts that are built elsewhere, in
// their least form until those parts land: the moderation list. Each keeps
// the name and arguments its own part gives it; each least form does the
// smallest sound thing (nothing to do, nothing busy, nothing drawn).
#pragma once

#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_theme.h"

#include <SDL.h>

#include <cstdint>

// ---- The moderation list ----

void kestal_moderation_load(const char *folder);
