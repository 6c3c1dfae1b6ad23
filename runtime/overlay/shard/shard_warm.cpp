// Warm-up of likely shard libraries: a few seconds after the loader starts,
// a background thread of low priority loads the images of the small
// libraries of the usual overlay region, so that the emulator thread's later
// load of one finds its pages in memory. The emulator thread cancels queued
// jobs and takes loaded images; slots change only by compare-and-swap.
#include "shard_internal.h"

#include "core/base/psx_env.h"
#include "platform/shared_library.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace shard {

int g_warm_delay_ms = 5000;

namespace {

constexpr uint32_t kWarmRegion = 0x00010000u;
constexpr int kWarmMaxEntries = 8;
constexpr int kBelowNormalNice = 5;

struct Job {
    int row;
    std::string path;
};

struct Warm {
    std::atomic<int32_t> slot[kCacheCap];
    psx::SharedLibrary image[kCacheCap];
    std::atomic<int32_t> pending{0};
    std::atomic<uint64_t> loaded{0};
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> stop{false};

    // Stops and waits for the thread (at exit, a thread may still wait).
    void end_thread()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    ~Warm() { end_thread(); }
};

Warm s_warm;

bool warm_enabled()
{
    const char *v = psx_env_text("PSX_OVERLAY_IMAGE_WARM");
    return !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
}

// Takes the image out of a loaded slot; the slot becomes idle.
void take_loaded(int row)
{
    int32_t expected = kWarmLoaded;
    if (s_warm.slot[row].compare_exchange_strong(expected, kWarmLoaded)) {
        psx::SharedLibrary image = s_warm.image[row];
        s_warm.image[row] = {};
        s_warm.slot[row].exchange(kWarmIdle);
        psx::library_close(&image);
    }
}

void warm_main(std::vector<Job> jobs, std::chrono::steady_clock::time_point earliest)
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBelowNormalNice);
    {
        std::unique_lock<std::mutex> hold(s_warm.lock);
        s_warm.wake.wait_until(hold, earliest, [] { return s_warm.stop.load(); });
    }
    for (const Job &job : jobs) {
        if (s_warm.slot[job.row].load() == kWarmQueued && !s_warm.stop) {
            psx::SharedLibrary image;
            std::string error;
            const bool ok = psx::library_open(job.path, &image, &error);
            s_warm.image[job.row] = image;
            int32_t expected = kWarmQueued;
            if (s_warm.slot[job.row].compare_exchange_strong(expected, ok ? kWarmLoaded : kWarmFailed)) {
                if (ok)
                    ++s_warm.loaded;
            } else {
                s_warm.image[job.row] = {};
                psx::library_close(&image);
                s_warm.slot[job.row].exchange(kWarmIdle);
            }
        }
        --s_warm.pending;
    }
}

} // namespace

void warm_start()
{
    State &s = state();
    if (!warm_enabled() || s.capacity_drop || s.cand_n >= kCandCap)
        return;
    std::vector<Job> jobs;
    for (int i = 0; i < s.rows_n; ++i) {
        const CacheRow &r = s.rows[i];
        if (r.region != kWarmRegion || r.suppressed || r.entries < 1 || r.entries > kWarmMaxEntries)
            continue;
        int32_t idle = kWarmIdle;
        if (!s_warm.slot[i].compare_exchange_strong(idle, kWarmQueued))
            continue;
        ++s_warm.pending;
        jobs.push_back({i, r.path});
    }
    if (jobs.empty())
        return;
    s_warm.stop = false;
    const auto earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_warm_delay_ms);
    try {
        s_warm.thread = std::thread(warm_main, jobs, earliest);
    } catch (const std::system_error &) {
        for (const Job &job : jobs) {
            s_warm.slot[job.row].store(kWarmIdle);
            --s_warm.pending;
        }
    }
}

void warm_cancel(int row)
{
    int32_t queued = kWarmQueued;
    s_warm.slot[row].compare_exchange_strong(queued, kWarmCancelled);
}

void warm_release(int row)
{
    warm_cancel(row);
    take_loaded(row);
}

void warm_release_all()
{
    for (int i = 0; i < kCacheCap; ++i)
        warm_release(i);
}

void warm_join()
{
    s_warm.end_thread();
    for (int i = 0; i < kCacheCap; ++i) {
        take_loaded(i);
        s_warm.slot[i].store(kWarmIdle);
    }
    s_warm.pending = 0;
    s_warm.loaded = 0;
}

int warm_slot(int row)
{
    return s_warm.slot[row].load();
}

int32_t warm_pending()
{
    return s_warm.pending.load();
}

uint64_t warm_loaded()
{
    return s_warm.loaded.load();
}

} // namespace shard
