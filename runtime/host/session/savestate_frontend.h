// The host's side of save states: start-up's configuration (slot folder,
// identity words, a load at start from PSX_LOAD_SLOT), the toasts that
// report results and refusals, and the quick-slot keys (F5 saves, Shift+F5
// loads) of a running session.
#pragma once
#include "host/common/startup_session.h"

#include <SDL.h>

// Configures save states for a title with an entry PC; false when the title
// has none (save states then stay off).
bool startup_configure_save_states(const StartupSession &session);
// Stages the load PSX_LOAD_SLOT asks for, once save states and rewind are
// configured.
void startup_stage_start_load();

// Queues a save (save non-zero) or a load of a slot (12: the quick slot)
// after the host's own checks; 1 when the request was accepted.
int savestate_submit_slot(int slot, int save);

// A key pressed during play: F5 saves the quick slot, Shift+F5 loads it; a
// Shift key bound to one of player 1's pad inputs does not count.
void savestate_frontend_key(const SDL_KeyboardEvent &key);
