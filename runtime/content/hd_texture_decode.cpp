// The numeric-PNG pack's decode cache.
#include "hd_texture_pack_internal.h"

namespace hdtex {

void decode_cache_shutdown(DecodeCache &cache)
{
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.stop = true;
    }
    cache.wake.notify_all();
    if (cache.worker.joinable())
        cache.worker.join();
    cache.queue.clear();
    cache.items.clear();
}

} // namespace hdtex
