// Waiting for the numeric-PNG pack's background decoder.
#pragma once
#include "content/hd_texture_pack.h"

namespace hd_decode_wait {

// Asks for the key until its decode is done: 1 ready, -1 failed (0 only
// when a minute passed without either).
int settled(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash);

} // namespace hd_decode_wait
