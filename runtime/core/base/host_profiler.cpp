// The host profiler's clock, span ring and frame-stamp ring (see
// host_profiler.h).
//
// A slot is written like a sequence lock: the writer takes its busy flag,
// fences, stores the fields and publishes the record's sequence + 1; a
// reader copies the fields between two checks of the published sequence
// and the flag, so a copy that overlapped a writer is refused rather than
// torn.
#include "host_profiler.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

struct SpanSlot {
    std::atomic<uint32_t> busy;
    std::atomic<uint64_t> published; // sequence + 1 of the record held
    std::atomic<uint64_t> start_us;
    std::atomic<uint32_t> duration_us;
    std::atomic<uint32_t> frame;
    std::atomic<uint32_t> detail;
    std::atomic<uint16_t> kind;
    std::atomic<uint16_t> main_thread;
};

struct StampSlot {
    std::atomic<uint32_t> busy;
    std::atomic<uint64_t> published;
    std::atomic<uint64_t> time_us;
    std::atomic<uint32_t> frame;
    std::atomic<uint32_t> a, b;
    std::atomic<uint32_t> page_faults;
    std::atomic<uint32_t> read_kib;
};

struct HostProfilerState {
    std::atomic<uint64_t> clock_origin;   // raw clock of the first reading; 0 before it
    std::atomic<uint64_t> span_total;
    std::atomic<uint64_t> stamp_total;
    std::atomic<uintptr_t> stamp_thread;  // token of the thread that stamps frames
    std::atomic<uint32_t> stamp_frame;    // the frame of the latest stamp
    std::atomic<uint32_t> read_kib;       // the last read count that could be read
    std::atomic<int> io_fd_plus1;         // /proc/self/io once opened, + 1; 0 before
    std::atomic<int64_t> read_in_blocks_plus1; // input blocks at the last reading of read_kib, + 1; 0: none
    SpanSlot spans[kHostSpanSlots];
    StampSlot stamps[kHostFrameStampSlots];
};

HostProfilerState s_prof;

const char *const kKindNames[] = {
    "none",       "autocapture_tick", "provider_poll",    "publish_commit",    "loader_rescan", "dll_register",
    "lazy_load",  "capture_on_dma",   "capture_before_dma", "ac_request",      "ac_done_join",  "ac_prepare_image",
    "ac_child",   "overlay_dispatch", "mod_work",         "frame_present",     "disc_read",
};

// A token that tells threads apart: the address of a thread-local byte.
uintptr_t thread_token()
{
    static thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

uint64_t raw_clock_us()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Takes a slot's busy flag for the record seq; false (the record is
// dropped) when another writer holds it or the slot already holds a newer
// record.
template <class Slot> bool claim(Slot &slot, uint64_t seq)
{
    uint32_t idle = 0;
    if (!slot.busy.compare_exchange_strong(idle, 1, std::memory_order_acquire))
        return false;
    if (seq + 1 < slot.published.load(kRelaxed)) {
        slot.busy.store(0, std::memory_order_release);
        return false;
    }
    std::atomic_thread_fence(std::memory_order_release);
    return true;
}

template <class Slot> void publish(Slot &slot, uint64_t seq)
{
    slot.published.store(seq + 1, std::memory_order_release);
    slot.busy.store(0, std::memory_order_release);
}

// Whether record seq may be read from a ring of capacity slots with total
// records offered, and its slot is free and holds it.
template <class Slot> bool readable(const Slot &slot, uint64_t seq, uint64_t total, uint32_t capacity)
{
    return seq < total && total - seq <= capacity && slot.busy.load(std::memory_order_acquire) == 0 &&
           slot.published.load(std::memory_order_acquire) == seq + 1;
}

// After the fields were copied: still the same record, not being written.
template <class Slot> bool unchanged(const Slot &slot, uint64_t seq)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.busy.load(kRelaxed) == 0 && slot.published.load(kRelaxed) == seq + 1;
}

// The process's page faults (0 when unavailable) and its input blocks
// (-1 when unavailable), from one reading of its resource usage.
struct Usage {
    uint32_t page_faults = 0;
    int64_t in_blocks = -1;
};

Usage own_usage()
{
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return {};
    return {static_cast<uint32_t>(usage.ru_minflt + usage.ru_majflt), static_cast<int64_t>(usage.ru_inblock)};
}

// The process's I/O counters, opened once and kept open (opening them is
// most of a reading's cost); -1 when they cannot be opened.
int io_counters_fd()
{
    const int kept = s_prof.io_fd_plus1.load(std::memory_order_acquire);
    if (kept > 0)
        return kept - 1;
    const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int none = 0;
    if (s_prof.io_fd_plus1.compare_exchange_strong(none, fd + 1, std::memory_order_acq_rel))
        return fd;
    close(fd); // another thread kept its own
    return none - 1;
}

// The process's "read_bytes" in KiB; the last value read when the counter
// cannot be read. A stack buffer and raw system calls: nothing allocated.
// Storage reads are counted in whole blocks, in this counter and in the
// input blocks of the resource usage alike, so while the process's input
// blocks (in_blocks, -1 when unknown) stay where they were at the last
// reading the count does too, and the text of /proc/self/io (most of a
// frame stamp's cost at thousands of frames a second) is not read again.
uint32_t read_kib(int64_t in_blocks)
{
    if (in_blocks >= 0 && s_prof.read_in_blocks_plus1.load(kRelaxed) == in_blocks + 1)
        return s_prof.read_kib.load(kRelaxed);
    const int fd = io_counters_fd();
    if (fd < 0)
        return s_prof.read_kib.load(kRelaxed);
    char text[512];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0); // the counters as they are now
    if (n <= 0)
        return s_prof.read_kib.load(kRelaxed);
    text[n] = '\0';
    const char *line = std::strstr(text, "\nread_bytes:");
    if (!line)
        return s_prof.read_kib.load(kRelaxed);
    const uint32_t kib = static_cast<uint32_t>(std::strtoull(line + 12, nullptr, 10) >> 10);
    s_prof.read_kib.store(kib, kRelaxed);
    s_prof.read_in_blocks_plus1.store(in_blocks >= 0 ? in_blocks + 1 : 0, kRelaxed);
    return kib;
}

} // namespace

uint64_t host_clock_us(void)
{
    const uint64_t now = raw_clock_us();
    uint64_t origin = s_prof.clock_origin.load(std::memory_order_acquire);
    if (origin == 0) {
        const uint64_t mine = now == 0 ? 1 : now;
        if (s_prof.clock_origin.compare_exchange_strong(origin, mine, std::memory_order_acq_rel))
            origin = mine;
    }
    return now > origin ? now - origin : 0;
}

uint64_t host_span_begin(void)
{
    return host_clock_us();
}

void host_span_end(uint16_t kind, uint64_t start, uint32_t detail)
{
    const uint64_t now = host_clock_us();
    if (now >= start + kHostSpanMinUs)
        host_span_record(kind, start, now - start, detail);
}

void host_span_record(uint16_t kind, uint64_t start, uint64_t duration_us, uint32_t detail)
{
    if (duration_us < kHostSpanMinUs)
        return;
    const uint64_t seq = s_prof.span_total.fetch_add(1, std::memory_order_relaxed);
    SpanSlot &slot = s_prof.spans[seq % kHostSpanSlots];
    if (!claim(slot, seq))
        return;
    slot.start_us.store(start, kRelaxed);
    slot.duration_us.store(duration_us > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(duration_us), kRelaxed);
    slot.frame.store(s_prof.stamp_frame.load(kRelaxed), kRelaxed);
    slot.detail.store(detail, kRelaxed);
    slot.kind.store(kind, kRelaxed);
    slot.main_thread.store(s_prof.stamp_thread.load(kRelaxed) == thread_token() ? 1 : 0, kRelaxed);
    publish(slot, seq);
}

uint64_t host_span_total(void)
{
    return s_prof.span_total.load(std::memory_order_acquire);
}

int host_span_get(uint64_t seq, HostSpan *out)
{
    const SpanSlot &slot = s_prof.spans[seq % kHostSpanSlots];
    if (!readable(slot, seq, host_span_total(), kHostSpanSlots))
        return 0;
    HostSpan copy;
    copy.start_us = slot.start_us.load(kRelaxed);
    copy.duration_us = slot.duration_us.load(kRelaxed);
    copy.frame = slot.frame.load(kRelaxed);
    copy.detail = slot.detail.load(kRelaxed);
    copy.kind = slot.kind.load(kRelaxed);
    copy.main_thread = slot.main_thread.load(kRelaxed);
    if (!unchanged(slot, seq))
        return 0;
    if (out)
        *out = copy;
    return 1;
}

const char *host_span_kind_name(uint32_t kind)
{
    return kind < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind] : "?";
}

void host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b)
{
    s_prof.stamp_thread.store(thread_token(), kRelaxed);
    s_prof.stamp_frame.store(frame, kRelaxed);
    const uint64_t seq = s_prof.stamp_total.fetch_add(1, std::memory_order_relaxed);
    StampSlot &slot = s_prof.stamps[seq % kHostFrameStampSlots];
    if (!claim(slot, seq))
        return;
    slot.time_us.store(host_clock_us(), kRelaxed);
    slot.frame.store(frame, kRelaxed);
    slot.a.store(a, kRelaxed);
    slot.b.store(b, kRelaxed);
    const Usage usage = own_usage();
    slot.page_faults.store(usage.page_faults, kRelaxed);
    slot.read_kib.store(read_kib(usage.in_blocks), kRelaxed);
    publish(slot, seq);
}

uint64_t host_frame_stamp_total(void)
{
    return s_prof.stamp_total.load(std::memory_order_acquire);
}

int host_frame_stamp_get(uint64_t seq, HostFrameStamp *out)
{
    const StampSlot &slot = s_prof.stamps[seq % kHostFrameStampSlots];
    if (!readable(slot, seq, host_frame_stamp_total(), kHostFrameStampSlots))
        return 0;
    HostFrameStamp copy;
    copy.frame = slot.frame.load(kRelaxed);
    copy.time_us = slot.time_us.load(kRelaxed);
    copy.a = slot.a.load(kRelaxed);
    copy.b = slot.b.load(kRelaxed);
    copy.page_faults = slot.page_faults.load(kRelaxed);
    copy.read_kib = slot.read_kib.load(kRelaxed);
    if (!unchanged(slot, seq))
        return 0;
    if (out)
        *out = copy;
    return 1;
}

void host_sampler_start(void) {}

int host_sampler_supported(void)
{
    return 0;
}

const void *host_sampler_image_base(void)
{
    return nullptr;
}

uint64_t host_sampler_seq(void)
{
    return 0;
}

int host_sampler_get(uint64_t seq, HostPcSample *out)
{
    const uint64_t taken = host_sampler_seq();
    if (seq >= taken || taken - seq > kHostSamplerSlots)
        return 0;
    if (out)
        *out = HostPcSample{};
    return 1;
}

void host_profiler_hold_span_slot(uint64_t seq, int held)
{
    s_prof.spans[seq % kHostSpanSlots].busy.store(held ? 1 : 0, std::memory_order_release);
}

void host_profiler_reset(void)
{
    for (SpanSlot &slot : s_prof.spans) {
        slot.busy.store(0, kRelaxed);
        slot.published.store(0, kRelaxed);
    }
    for (StampSlot &slot : s_prof.stamps) {
        slot.busy.store(0, kRelaxed);
        slot.published.store(0, kRelaxed);
    }
    s_prof.span_total.store(0, kRelaxed);
    s_prof.stamp_total.store(0, kRelaxed);
    s_prof.stamp_thread.store(0, kRelaxed);
    s_prof.stamp_frame.store(0, kRelaxed);
    s_prof.read_in_blocks_plus1.store(0, kRelaxed);
}
