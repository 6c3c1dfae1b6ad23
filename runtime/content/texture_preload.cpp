/*
 * Deals job indices from one shared atomic counter, which the caller and its helper threads draw
 * from until it reaches count, so a slow job holds up only its own thread.
 */
#include "texture_preload.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace psx_texpreload {

uint64_t run(uint64_t count, uint32_t threads, const std::function<void(uint64_t)> &job)
{
    const uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t wanted = std::min<uint64_t>(hardware, std::max(1u, threads));
    std::atomic<uint64_t> next{0}, thrown{0};
    const auto loop = [&] {
        for (uint64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                job(i);
            } catch (...) {
                thrown.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> pool;
    {
        // Joins the helpers at the inner scope's end, before thrown is read.
        Joiner joiner{pool};
        if (wanted >= 2 && count >= 2) {
            try {
                // Starts at 1 for the caller: wanted 8 and count 3 give two helpers.
                for (uint64_t t = 1; t < std::min(wanted, count); ++t)
                    pool.emplace_back(loop);
            } catch (...) {
                // Fewer helpers than asked for: the others share the jobs.
            }
        }
        loop();
    }
    return thrown.load();
}

} // namespace psx_texpreload
