// The presentation diagnostics (see present_diag.h).
#include "present_diag.h"

#include "core/base/bounded_text.h"
#include "core/base/shared_ring.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

#include <SDL_timer.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using ull = unsigned long long;

// ---- Guest cycle profile ----

constexpr uint32_t kDefaultGcpPeriod = 4096;
// The columns must stay in the order of the fprintf arguments in guest_cycle_profile_write_csv,
// which is not the field order of GuestCycleSample: weight, phase and flags come before block.
constexpr char kCsvHeader[] = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";

// The atomic mirror of GuestCycleSample in which the ring keeps a sample, so that a reader may
// overlap the writer without a data race. Atomic fields alone do not make a sample whole; that is
// up to the ring around them. A field added to the sample has to be added here, in store and in
// load.
struct SampleFields {
    std::atomic<uint64_t> cycle;
    std::atomic<uint32_t> frame, block, fn, ra, native, disp, weight;
    std::atomic<uint8_t> phase, flags;

    void store(const GuestCycleSample &s)
    {
        shared_ring_put(cycle, s.cycle);
        shared_ring_put(frame, s.frame);
        shared_ring_put(block, s.block);
        shared_ring_put(fn, s.fn);
        shared_ring_put(ra, s.ra);
        shared_ring_put(native, s.native);
        shared_ring_put(disp, s.disp);
        shared_ring_put(weight, s.weight);
        shared_ring_put(phase, s.phase);
        shared_ring_put(flags, s.flags);
    }
    // The initialiser is positional and follows the declaration order of GuestCycleSample. Most of
    // the fields share one type, so two swapped lines would still compile and silently exchange
    // their values.
    void load(GuestCycleSample *s) const
    {
        *s = GuestCycleSample{shared_ring_take(cycle),  shared_ring_take(frame), shared_ring_take(block),
                              shared_ring_take(fn),     shared_ring_take(ra),    shared_ring_take(native),
                              shared_ring_take(disp),   shared_ring_take(weight), shared_ring_take(phase),
                              shared_ring_take(flags)};
    }
};

struct GuestCycleProfile {
    SharedRing<GuestCycleSample, SampleFields, kGuestCycleProfileCapacity> ring;
    // Null until a source is set; gcp_record then writes 0 as the native function.
    std::atomic<uint32_t (*)(void)> native;
};

GuestCycleProfile s_gcp;

uint32_t guest_ra()
{
    // Register 31 is the MIPS return address register. The pointer is copied first so that the
    // null test and the read use the same one; without a CPU state the answer is 0.
    const CPUState *cpu = debug_cpu_ptr;
    return cpu ? cpu->gpr[31] : 0;
}

// ---- Latency ring ----

struct LatencyFrame {
    // Performance counter ticks, where 0 means the frame has not passed that point. f is the
    // number of the frame that owns the slot, or UINT64_MAX while frame_begin clears it.
    std::atomic<uint64_t> input, paced, swap_begin, swap_end, f;
};

struct LatencyRing {
    // Frames ever begun, so the newest one is count - 1 and its slot is that number modulo the
    // capacity.
    std::atomic<uint64_t> count;
    char backend[16];
    int present_mode;
};

LatencyRing s_latency = {{0}, "?", 1};
// Apart from the state so that it stays zero-filled storage, not image data.
LatencyFrame s_latency_frames[kLatencyRingCapacity];

// A frame's stamps as copied: valid only while the slot was owned by it
// before and after the copy.
struct LatencyCopy {
    uint64_t input, paced, swap_begin, swap_end;
};

// Copies frame i without a lock. Frame 5000 lives in slot 904 (5000 - 4096) and can be copied
// until frame 9096 takes the slot over; from then on the owner check fails and the frame counts as
// lost.
bool latency_copy(uint64_t i, LatencyCopy *out)
{
    const LatencyFrame &s = s_latency_frames[i % kLatencyRingCapacity];
    // Pairs with the release store of f in latency_ring_frame_begin: whoever sees the number i
    // also sees the slot already cleared for i.
    if (s.f.load(std::memory_order_acquire) != i)
        return false;
    out->input = s.input.load(std::memory_order_relaxed);
    out->paced = s.paced.load(std::memory_order_relaxed);
    out->swap_begin = s.swap_begin.load(std::memory_order_relaxed);
    out->swap_end = s.swap_end.load(std::memory_order_relaxed);
    // Keeps the four reads above from sinking below the second owner check. Without it, stamps of
    // a newer frame could pass as those of frame i.
    std::atomic_thread_fence(std::memory_order_acquire);
    return s.f.load(std::memory_order_relaxed) == i;
}

double us_per_tick()
{
    // With a 10 MHz counter a tick is 0.1 µs.
    const uint64_t freq = SDL_GetPerformanceFrequency();
    return freq ? 1e6 / static_cast<double>(freq) : 1e6;
}

enum class LatencyStat { frame_period, input_to_swap, swap_block, input_to_paced };

// The sample of one statistic for frame i, in ticks; false when it has none.
bool latency_sample(LatencyStat stat, uint64_t i, uint64_t *ticks)
{
    LatencyCopy c{};
    if (!latency_copy(i, &c))
        return false;
    uint64_t from = c.input, to = 0;
    switch (stat) {
    case LatencyStat::frame_period: {
        LatencyCopy prev{};
        // A period needs two neighbours, so frame 0 has none, and neither has the oldest frame
        // held, whose predecessor is already overwritten.
        if (i == 0 || !latency_copy(i - 1, &prev))
            return false;
        from = prev.input;
        to = c.input;
        break;
    }
    case LatencyStat::input_to_swap:
        to = c.swap_begin;
        break;
    case LatencyStat::swap_block:
        from = c.swap_begin;
        to = c.swap_end;
        break;
    case LatencyStat::input_to_paced:
        to = c.paced;
        break;
    }
    // A stamp of 0 was never taken. An end before its start can occur when the input was stamped
    // again after a mark; the unsigned difference would then wrap to a huge value, so the sample
    // is dropped.
    if (!from || !to || to < from)
        return false;
    *ticks = to - from;
    return true;
}

void latency_stat_json(BoundedText *t, const char *name, LatencyStat stat, int window, double *samples)
{
    const uint64_t count = s_latency.count.load(std::memory_order_acquire);
    // With 1,000 frames and a window of 240 this starts at frame 760. A window beyond the ring's
    // capacity does no harm, because overwritten frames yield no sample.
    const uint64_t first = count > static_cast<uint64_t>(window) ? count - window : 0;
    const double scale = us_per_tick();
    int n = 0;
    for (uint64_t i = first; i < count && n < static_cast<int>(kLatencyRingCapacity); ++i) {
        uint64_t ticks = 0;
        if (latency_sample(stat, i, &ticks))
            samples[n++] = static_cast<double>(ticks) * scale;
    }
    // Sorting puts the minimum first and the maximum last and lets the percentiles be read by
    // index.
    std::qsort(samples, static_cast<size_t>(n), sizeof(double), dcmp);
    double sum = 0;
    for (int k = 0; k < n; ++k)
        sum += samples[k];
    // For 240 samples p50 is samples[120] and p95 samples[228]. A q below 1 keeps the index under
    // n, and no samples give 0.
    const auto at = [&](double q) { return n ? samples[static_cast<int>(q * n)] : 0.0; };
    bounded_text_printf(t,
                        "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
                        "\"p95_us\":%.1f,\"n\":%d}",
                        name, n ? sum / n : 0.0, n ? samples[0] : 0.0, n ? samples[n - 1] : 0.0, at(0.5), at(0.95),
                        n);
}

// A stamp relative to the first frame's input in µs; -1 when never passed.
double relative_us(uint64_t stamp, uint64_t base, double scale)
{
    // Both values become double before the subtraction, so a stamp earlier than the base comes out
    // negative instead of wrapping around.
    return stamp ? (static_cast<double>(stamp) - static_cast<double>(base)) * scale : -1.0;
}

int clamp_length(const BoundedText &t, int size)
{
    // A length that reaches size is cut to what fits before the terminator: 80 in a buffer of 64
    // is reported as 63.
    const int n = bounded_text_length(&t);
    return n < size ? n : size - 1;
}

} // namespace

// ---- Guest cycle profile ----

int guest_cycle_profile_install(void)
{
    const char *text = std::getenv("PSX_GCP_PERIOD");
    uint32_t period = kDefaultGcpPeriod;
    // Base 0 lets the prefix decide: 0x1000 is 4096 and 010 is 8. Text that starts with no number
    // gives 0, not the default.
    if (text && *text)
        period = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    psx_cycle_sample_hook = gcp_record;
    psx_cycle_sample_period = period;
    return static_cast<int>(period);
}

void guest_cycle_profile_set_native_source(uint32_t (*native_in_progress)(void))
{
    s_gcp.native.store(native_in_progress, std::memory_order_relaxed);
}

void gcp_record(uint64_t cycle, uint32_t weight)
{
    // Loaded once, so the pointer tested below is the one called even if the source changes
    // meanwhile.
    uint32_t (*native)(void) = s_gcp.native.load(std::memory_order_relaxed);
    GuestCycleSample s{};
    s.cycle = cycle;
    s.frame = static_cast<uint32_t>(s_frame_count);
    s.block = 0; // the core keeps no record of the last block entered
    s.fn = g_psx_last_fn_entry;
    s.ra = guest_ra();
    s.native = native ? native() : 0;
    s.disp = g_debug_current_func_addr;
    // A sample counts for at least one period, so a row never vanishes from the weight sum.
    s.weight = weight ? weight : 1;
    s.phase = static_cast<uint8_t>(g_exec_phase);
    s.flags = psx_get_in_exception() ? 1 : 0;
    s_gcp.ring.append_single(s);
}

uint32_t guest_cycle_profile_period(void)
{
    // 0 as well when some other hook is installed, whatever period that one uses.
    return psx_cycle_sample_hook == gcp_record ? psx_cycle_sample_period : 0;
}

uint64_t guest_cycle_profile_total(void)
{
    return s_gcp.ring.count();
}

uint32_t guest_cycle_profile_capacity(void)
{
    return kGuestCycleProfileCapacity;
}

uint64_t guest_cycle_profile_oldest(void)
{
    const uint64_t total = guest_cycle_profile_total();
    // After 600,000 samples the oldest one held is 75,712.
    return total > kGuestCycleProfileCapacity ? total - kGuestCycleProfileCapacity : 0;
}

int guest_cycle_profile_get(uint64_t seq, GuestCycleSample *out)
{
    return out ? s_gcp.ring.get(seq, out) : 0;
}

int guest_cycle_profile_write_csv(FILE *file, uint32_t frame_lo, uint32_t frame_hi, uint64_t *rows, uint64_t *weight)
{
    // This return leaves rows and weight untouched; past it they are filled in even when a later
    // line fails.
    if (!file || std::fputs(kCsvHeader, file) < 0)
        return 0;
    uint64_t n = 0, sum = 0;
    bool whole = true;
    GuestCycleSample s{};
    // The start is fixed once, but the total is read again on each pass, which is how samples
    // taken during the export get in. A sample overwritten before its turn fails the get and is
    // skipped, so seq may have gaps in the file.
    for (uint64_t seq = guest_cycle_profile_oldest(); whole && seq < guest_cycle_profile_total(); ++seq) {
        if (!guest_cycle_profile_get(seq, &s) || s.frame < frame_lo || s.frame > frame_hi)
            continue;
        whole = std::fprintf(file, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", ull(seq), ull(s.cycle), s.frame,
                             s.weight, s.phase, s.flags, s.block, s.fn, s.ra, s.native, s.disp) > 0;
        sum += s.weight;
        ++n;
    }
    if (rows)
        *rows = n;
    if (weight)
        *weight = sum;
    return whole && std::ferror(file) == 0 ? 1 : 0;
}

void guest_cycle_profile_reset(void)
{
    // A hook installed by someone else stays in place. This one is removed before the ring is
    // emptied, and the native source is kept for the next install.
    if (psx_cycle_sample_hook == gcp_record) {
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
    }
    s_gcp.ring.clear();
}

// ---- Latency ring ----

uint64_t latency_ring_frame_begin(void)
{
    const uint64_t f = s_latency.count.load(std::memory_order_relaxed);
    LatencyFrame &s = s_latency_frames[f % kLatencyRingCapacity];
    const uint64_t now = SDL_GetPerformanceCounter();
    s.f.store(UINT64_MAX, std::memory_order_relaxed); // no frame owns it while it is cleared
    // Orders the UINT64_MAX above before the stores below: a reader that picks up any of the new
    // stamps fails its second owner check.
    std::atomic_thread_fence(std::memory_order_release);
    s.paced.store(0, std::memory_order_relaxed);
    s.swap_begin.store(0, std::memory_order_relaxed);
    s.swap_end.store(0, std::memory_order_relaxed);
    s.input.store(now, std::memory_order_relaxed);
    // Publishes the slot only after its stamps are in place.
    s.f.store(f, std::memory_order_release);
    // Comes last, since marks and readers find the newest frame through the count; advanced
    // earlier, it would lead them to a slot still being cleared.
    s_latency.count.store(f + 1, std::memory_order_release);
    return now;
}

uint64_t latency_ring_mark(int k)
{
    const uint64_t count = s_latency.count.load(std::memory_order_acquire);
    if (k < 1 || k > 3 || count == 0)
        return count;
    LatencyFrame &s = s_latency_frames[(count - 1) % kLatencyRingCapacity];
    // In the order of k, so k = 2 stamps swap_begin.
    std::atomic<uint64_t> *marks[] = {&s.paced, &s.swap_begin, &s.swap_end};
    const uint64_t now = SDL_GetPerformanceCounter();
    marks[k - 1]->store(now, std::memory_order_relaxed);
    return now;
}

void latency_ring_restamp_input(void)
{
    const uint64_t count = s_latency.count.load(std::memory_order_acquire);
    // Before the first frame count - 1 would wrap around and pick an unrelated slot.
    if (count)
        s_latency_frames[(count - 1) % kLatencyRingCapacity].input.store(SDL_GetPerformanceCounter(),
                                                                           std::memory_order_relaxed);
}

void latency_ring_set_backend(const char *name)
{
    if (!name)
        return;
    // strncpy adds no terminator to a name that fills the 15 characters, hence the explicit one
    // below.
    std::strncpy(s_latency.backend, name, sizeof s_latency.backend - 1);
    s_latency.backend[sizeof s_latency.backend - 1] = '\0';
}

void latency_ring_set_present_mode(int mode)
{
    s_latency.present_mode = mode;
}

int dcmp(const void *a, const void *b)
{
    // Compared rather than subtracted: a difference such as 0.3 would turn into 0 as an int and
    // make unequal values look equal.
    const double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
    return x > y ? 1 : x < y ? -1 : 0;
}

int latency_ring_summary_json(char *buf, int size, int window)
{
    if (!buf || size <= 0)
        return 0;
    window = window > 0 ? window : 240;
    // 32 KiB, kept off the stack. The statistics below share it one after another, each
    // overwriting the last one's samples.
    static double samples[kLatencyRingCapacity]; // main thread (the debug server's mailbox)
    BoundedText t = bounded_text(buf, size);
    bounded_text_printf(&t, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_latency.backend,
                        s_latency.present_mode, ull(s_latency.count.load(std::memory_order_acquire)));
    latency_stat_json(&t, "frame_period", LatencyStat::frame_period, window, samples);
    bounded_text_printf(&t, ",");
    latency_stat_json(&t, "input_to_swap", LatencyStat::input_to_swap, window, samples);
    bounded_text_printf(&t, ",");
    latency_stat_json(&t, "swap_block", LatencyStat::swap_block, window, samples);
    bounded_text_printf(&t, ",");
    latency_stat_json(&t, "input_to_paced", LatencyStat::input_to_paced, window, samples);
    bounded_text_printf(&t, "}");
    return clamp_length(t, size);
}

int latency_ring_dump_json(char *buf, int size, int n)
{
    constexpr int kRoomForAnother = 128;
    if (!buf || size <= 0)
        return 0;
    if (size < 3) { // no room for the brackets
        buf[0] = '\0';
        return 0;
    }
    n = n > 0 ? n : 120;
    const uint64_t count = s_latency.count.load(std::memory_order_acquire);
    const double scale = us_per_tick();
    BoundedText t = bounded_text(buf, size - 1); // the closing bracket always fits
    bounded_text_printf(&t, "[");
    bool first = true;
    uint64_t base = 0;
    for (uint64_t i = count > static_cast<uint64_t>(n) ? count - n : 0; i < count; ++i) {
        // Stops while a whole record still fits, so the array never ends in the middle of one.
        if (bounded_text_room(&t) < kRoomForAnother)
            break;
        LatencyCopy c{};
        if (!latency_copy(i, &c))
            continue;
        // Times count from the first frame that could be copied, which may be later than the first
        // one asked for; its own input is therefore 0.0.
        if (first)
            base = c.input;
        bounded_text_printf(&t, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                            first ? "" : ",", ull(i), relative_us(c.input, base, scale),
                            relative_us(c.paced, base, scale), relative_us(c.swap_begin, base, scale),
                            relative_us(c.swap_end, base, scale));
        first = false;
    }
    // With a size of 1,024 the bracket lands at index 1,022 at the latest and the terminator at
    // 1,023.
    const int len = std::min<int>(bounded_text_length(&t), size - 2);
    buf[len] = ']';
    buf[len + 1] = '\0';
    return len + 1;
}

void latency_ring_reset(void)
{
    for (LatencyFrame &f : s_latency_frames) {
        // A zeroed slot names frame 0 as its owner, which misleads nobody: readers ask only for
        // frames below the count, and that becomes 0 too.
        f.f.store(0);
        f.input.store(0);
        f.paced.store(0);
        f.swap_begin.store(0);
        f.swap_end.store(0);
    }
    s_latency.count.store(0);
    std::strcpy(s_latency.backend, "?");
    s_latency.present_mode = 1;
}

// ---- Stack profile ----

int32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0;
// At one sample per 128 vblanks the ring spans 65,536 vblanks, about 18 minutes at 60 Hz.
StackSample g_stack_prof[kStackProfileCapacity];
uint32_t g_stack_prof_seq = 0;

namespace {

// The highest address of the calling thread's stack (0 when unknown).
uintptr_t thread_stack_base()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void *addr = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack reports the lowest address, while the stack grows down from the other
    // end.
    return reinterpret_cast<uintptr_t>(addr) + size;
}

} // namespace

void stack_profile_sample(uint32_t vblank, uintptr_t stack_position)
{
    // Looked up on the first call and kept, so it is the base of whichever thread calls first;
    // later calls have to come from that same thread.
    static const uintptr_t s_base = thread_stack_base(); // the presenter runs on the main thread
    // In whole KiB, rounded down: 204,800 bytes below the base are 200. An unknown base (0) gives
    // 0 rather than a wrapped difference.
    const int32_t used = s_base > stack_position ? static_cast<int32_t>((s_base - stack_position) / 1024) : 0;
    g_stack_frame_now = static_cast<int32_t>(vblank);
    g_stack_used_now_kb = used;
    g_stack_used_max_kb = std::max(g_stack_used_max_kb, used);
    // The mask works only while the stride is a power of two: vblank 256 is kept, 257 is not. The
    // current and maximum values above have already been updated either way.
    if ((vblank & (kStackProfileStride - 1)) != 0)
        return;
    g_stack_prof[g_stack_prof_seq % kStackProfileCapacity] = StackSample{vblank, static_cast<uint32_t>(used)};
    ++g_stack_prof_seq;
}

int stack_profile_json(char *buf, int size)
{
    constexpr int kRoomForClose = 48;
    if (!buf || size <= 0)
        return 0;
    const uint32_t c = std::min(g_stack_prof_seq, kStackProfileCapacity);
    BoundedText t = bounded_text(buf, size);
    bounded_text_printf(&t, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                        static_cast<uint32_t>(g_stack_frame_now), static_cast<uint32_t>(g_stack_used_now_kb),
                        static_cast<uint32_t>(g_stack_used_max_kb), kStackProfileStride, c);
    // A sample takes at most 33 characters, so the 48 held back cover one more sample and the
    // closing brackets.
    for (uint32_t i = 0; g_stack_prof_seq && i < c && t.len < size - kRoomForClose; ++i) {
        // Oldest first: with 600 samples written and 512 held, the list runs from sample 88 to
        // 599.
        const StackSample &s = g_stack_prof[(g_stack_prof_seq - c + i) % kStackProfileCapacity];
        bounded_text_printf(&t, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    bounded_text_printf(&t, "]}");
    return clamp_length(t, size);
}

void stack_profile_reset(void)
{
    g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
    std::memset(g_stack_prof, 0, sizeof g_stack_prof);
    g_stack_prof_seq = 0;
}
