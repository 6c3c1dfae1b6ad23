// The committed plan's disc changes applied to each sector as it is read:
// guarded byte writes, overlays and the derived-disc patches of replaced
// files, found through per-sector indexes built when a plan is installed.
#pragma once

#include "mod_runtime.h"

#include <cstdint>

namespace VelmorantV4 {

// Rebuilds the four sector indexes from the committed plan.
void build_disc_index(RuntimeMods &session);

// Applies the plan's changes to one sector buffer: raw non-zero for a whole
// 2,352-byte sector (a Mode-2 Form 1 sector then gets the user-data changes
// too), else 2,048 bytes of user data. The first failed guard disables
// every disc change for the rest of the session.
void patch_committed_disc_sector(uint32_t sector, int raw, uint8_t *buffer, uint32_t length);

} // namespace VelmorantV4
