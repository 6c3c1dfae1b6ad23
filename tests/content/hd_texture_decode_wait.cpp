/*
 * Polls the decode request about once a millisecond until it answers nonzero; once the one-minute
 * deadline has passed, it returns the latest answer, even 0.
 */
#include "hd_texture_decode_wait.h"

#include <chrono>
#include <thread>

namespace hd_decode_wait {

int settled(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const int result = hd_texture_pack_request_decode(pack, texture_hash, palette_hash);
        if (result != 0 || std::chrono::steady_clock::now() > give_up)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace hd_decode_wait
