// The phase sampler thread, its hot-address tables and the two replies
// that read them (see phase_sampler.h).
#include "phase_sampler.h"

#include "core/exec/exception.h"
#include "overlay/dirty_ram.h"
#include "overlay/overlay_loader.h"
#include "psx_cpu.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using u64 = unsigned long long;
constexpr auto kRelaxed = std::memory_order_relaxed;
// The window has to stay below the 64 buckets. A reply covers the seconds before the current one,
// so 62 of them plus the one being filled are 63 consecutive seconds, and no two share a bucket.
constexpr int32_t kMaxWindow = 62;
constexpr int32_t kMaxTop = 64;
// No entry is started at or past this length. An entry takes at most 68 characters, so one begun
// at 3,999 ends by 4,067, and the two closing characters still fit in the 4,096 bytes that
// handle_phase_hot passes.
constexpr size_t kHotListLimit = 4000;

PhaseSampler s_sampler;
std::once_flag s_start_once;
std::atomic<bool> s_started{false};

// A separate load and store is enough because one thread does all the counting. With a second
// writer, increments could be lost and this would have to become fetch_add. The atomics are there
// so that readers on another thread see whole values.
void bump(std::atomic<uint32_t> &v)
{
    v.store(v.load(kRelaxed) + 1, kRelaxed);
}
void bump(std::atomic<uint64_t> &v)
{
    v.store(v.load(kRelaxed) + 1, kRelaxed);
}

void sampler_main()
{
    pthread_setname_np(pthread_self(), "psx-phase");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The arguments are read one after another while the emulator keeps running, so the
        // function address may belong to a slightly different moment than the phase.
        phase_sampler_count(s_sampler, phase_sampler_now_s(), psx_exec_phase(), overlay_loader_native_inprogress(),
                            g_psx_last_fn_entry, psx_get_in_exception() != 0);
    }
}

// An empty whole gives 0 instead of a division by zero, whose result would print as text that is
// not valid JSON.
double share(uint64_t part, uint64_t whole)
{
    return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

struct HotEntry {
    uint32_t addr;
    uint64_t count;
};

// The top entries of the table by count, descending; among equal counts
// the lower slot first. Returns how many.
int top_entries(const PhotTable &t, HotEntry *top, int limit)
{
    int kept = 0;
    for (uint32_t slot = 0; slot < kPhotSlots; ++slot) {
        const uint64_t count = t.count[slot].load(kRelaxed);
        // A full list takes a newcomer only when it beats the last entry strictly. With limit 2
        // and counts 5, 9, 5, 7 in slot order, the list goes 5, then 9 5, skips the second 5, and
        // ends as 9 7. The limit must be at least 1, which phase_hot_json ensures by clamping.
        if (count == 0 || (kept == limit && count <= top[kept - 1].count))
            continue;
        int at = kept < limit ? kept++ : limit - 1;
        for (; at > 0 && top[at - 1].count < count; --at)
            top[at] = top[at - 1];
        top[at] = {t.addr[slot].load(kRelaxed), count};
    }
    return kept;
}

} // namespace

PhaseSampler &phase_sampler(void)
{
    return s_sampler;
}

void phase_sampler_start(void)
{
    // The exception is caught inside the callable, so call_once regards a failed start as done. It
    // is not tried again, and phase_sampler_started keeps returning false.
    std::call_once(s_start_once, [] {
        try {
            std::thread(sampler_main).detach();
            s_started.store(true);
        } catch (const std::system_error &) {
            std::fprintf(stderr, "velmorant: the phase sampler thread could not be started\n");
        }
    });
}

bool phase_sampler_started(void)
{
    return s_started.load();
}

uint64_t phase_sampler_now_s(void)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint64_t>(ms.count()) / 1000;
}

void phot_add_to(PhotTable &table, uint32_t address)
{
    if (address == 0)
        return;
    // The multiplier is odd, so word-aligned addresses share a start slot only when they lie a
    // multiple of 16,384 bytes apart. Address 0x80010008 gives 2 * 2481 = 4962, which is slot 866,
    // and its probes run from 866 to 881.
    const uint32_t start = ((address / 4) * 2481u) % kPhotSlots;
    for (uint32_t i = 0; i < kPhotProbes; ++i) {
        const uint32_t slot = (start + i) % kPhotSlots;
        const uint32_t held = table.addr[slot].load(kRelaxed);
        if (held == address) {
            bump(table.count[slot]);
            return;
        }
        // Slots are not freed, so an address already in the table cannot sit beyond an empty slot,
        // and the search may end here. Zero marks an empty slot, which is why address 0 is refused
        // above.
        if (held == 0) {
            table.addr[slot].store(address, kRelaxed);
            table.count[slot].store(1, kRelaxed);
            return;
        }
    }
    bump(table.drops);
}

void phase_sampler_count(PhaseSampler &s, uint64_t second, int phase, uint32_t native_fn, uint32_t static_fn,
                         bool in_exception)
{
    PhaseBucket &b = s.buckets[second % kPhaseBuckets];
    // Buckets are reused every 64 seconds: seconds 66 and 130 both map to bucket 2. The first
    // sample of a new second finds the old number and clears the counters before counting.
    if (b.second.load(kRelaxed) != second) {
        b.second.store(second, kRelaxed);
        for (std::atomic<uint32_t> *c : {&b.total, &b.interp, &b.native, &b.statik, &b.gpu, &b.exc})
            c->store(0, kRelaxed);
    }
    bump(b.total);
    bump(s.samples_all);
    switch (phase) {
    case kPhaseInterp:
        bump(b.interp);
        bump(s.interp_all);
        break;
    case kPhaseNative:
        bump(b.native);
        bump(s.native_all);
        phot_add_to(s.native_hot, native_fn);
        break;
    case kPhaseStatic:
        bump(b.statik);
        bump(s.static_all);
        phot_add_to(s.static_hot, static_fn);
        break;
    case kPhaseGpu:
        bump(b.gpu);
        break;
    // An unlisted phase value is counted in the totals only, and phase_profile_json reports it as
    // "other".
    default:
        break;
    }
    // This count is independent of the phase, so exception samples overlap the phase counts and
    // must not be added to them.
    if (in_exception)
        bump(b.exc);
}

int phase_profile_json(const PhaseSampler &s, int id, uint64_t last_second, int32_t window, char *buf, size_t size)
{
    window = window < 1 ? 1 : window > kMaxWindow ? kMaxWindow : window;
    uint32_t total = 0, interp = 0, native = 0, statik = 0, gpu = 0, exc = 0;
    // The bound on back keeps the subtraction from wrapping when fewer seconds have passed than
    // the window asks for.
    for (int32_t back = 0; back < window && static_cast<uint64_t>(back) <= last_second; ++back) {
        const uint64_t second = last_second - static_cast<uint64_t>(back);
        const PhaseBucket &b = s.buckets[second % kPhaseBuckets];
        // A bucket with a different number holds another second or none, as happens when the
        // sampler was not running then, and adds nothing.
        if (b.second.load(kRelaxed) != second)
            continue;
        total += b.total.load(kRelaxed);
        interp += b.interp.load(kRelaxed);
        native += b.native.load(kRelaxed);
        statik += b.statik.load(kRelaxed);
        gpu += b.gpu.load(kRelaxed);
        exc += b.exc.load(kRelaxed);
    }
    const uint32_t counted = interp + gpu + statik + native;
    // The counters may move while they are read, so the phases can add up to more than total, and
    // the test keeps the difference from wrapping. With 1,000 samples of which 950 fall in the
    // four phases, other is 50 and its share 0.0500.
    const uint32_t other = total > counted ? total - counted : 0;
    const int n = std::snprintf(
        buf, size,
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
        "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, total, interp, share(interp, total), native, share(native, total), statik, share(statik, total),
        gpu, share(gpu, total), other, share(other, total), exc, share(exc, total),
        u64(s.samples_all.load(kRelaxed)), u64(s.interp_all.load(kRelaxed)));
    return n < 0 ? 0 : n;
}

int phase_hot_json(const PhaseSampler &s, int id, int32_t top, const char *set, char *buf, size_t size)
{
    top = top < 1 ? 1 : top > kMaxTop ? kMaxTop : top;
    const bool statik = set && set[0] == 's';
    const PhotTable &t = statik ? s.static_hot : s.native_hot;
    // Shares are taken of all samples in this phase since the start. These include samples with
    // address 0 and dropped addresses, so the listed shares need not add up to 1.
    const uint64_t whole = (statik ? s.static_all : s.native_all).load(kRelaxed);
    HotEntry entries[kMaxTop];
    const int kept = top_entries(t, entries, top);
    int n = std::snprintf(buf, size,
                          "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,"
                          "\"top\":[",
                          id, statik ? "static" : "native", u64(whole), u64(t.drops.load(kRelaxed)));
    for (int i = 0; i < kept && n >= 0 && static_cast<size_t>(n) < kHotListLimit && static_cast<size_t>(n) < size;
         ++i) {
        const int m = std::snprintf(buf + n, size - static_cast<size_t>(n),
                                    "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "",
                                    entries[i].addr, u64(entries[i].count), share(entries[i].count, whole));
        n = m < 0 ? -1 : n + m;
    }
    // A text that was cut gives length 0, so the caller can tell it from a complete reply.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return 0;
    const int m = std::snprintf(buf + n, size - static_cast<size_t>(n), "]}");
    return m < 0 ? 0 : n + m;
}
