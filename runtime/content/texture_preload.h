// The small thread pool the texture packs preload their replacements with:
// jobs taken in turn by up to a requested number of threads, the caller
// among them, all joined before it returns.
#pragma once
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace psx_texpreload {

// Joins every started thread of the vector when the scope ends, however it
// is left.
struct Joiner {
    std::vector<std::thread> &threads;
    ~Joiner()
    {
        for (std::thread &t : threads)
            if (t.joinable())
                t.join();
    }
};

// Runs job(i) for every i below count on min(hardware threads, threads,
// count) threads; how many jobs threw (a job that throws does not stop the
// others).
uint64_t run(uint64_t count, uint32_t threads, const std::function<void(uint64_t)> &job);

} // namespace psx_texpreload
