// The launcher's mod provider: the table through which the Mods page and
// the lobby screens list and change the player's mods. Queries read the
// session's catalog, its last resolution and its error text; every
// selection change is saved to the state file at once and refreshes the
// last resolution; only the two commits change the running plan. Main
// thread only, no lock.
#pragma once

#include "mod_runtime.h"

#include "launcher_records.h"

namespace VelmorantV4 {

// mod_runtime_launcher_provider (mod_runtime.h) answers the table. The
// table's hide_hidden_features field (0 or 1).
void mod_provider_set_hide_hidden_features(bool hide);

} // namespace VelmorantV4
