// The render-thread command ring (see rt_ring.h).
//
// Indices only grow; a record's place is the index AND the mask. The write
// index is published by the producer and the read index by the consumer,
// both with full-barrier exchanges; each side announces that it sleeps
// with an exchange under the lock, so the other side sends a wake only
// then and a publish costs no system call in the common case.
#include "rt_ring.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr uint64_t kMinRing = 1u << 20;
// A commit wakes a sleeping consumer only once 128 KiB or 256 records have gathered since the last
// wake. Frame end, drain, acquire and a wait for space wake it at any count.
constexpr uint64_t kWakeBytes = 0x20000;
constexpr uint64_t kWakeRecords = 256;
constexpr int kSpins = 4096;
constexpr uint32_t kHeader = sizeof(rt_record_header);

// Everything start resets; plain fields shared between the threads go
// through the atomic helpers below.
struct RtState {
    uint8_t *buf = nullptr;
    uint64_t size = 0, mask = 0;
    int32_t limit = 1;
    rt_exec_fn exec = nullptr;
    rt_context_fn context = nullptr;
    rt_tick_fn tick = nullptr;
    void *ctx = nullptr;
    uint64_t tick_due = 0; // consumer only
    uint64_t write = 0, read = 0;
    // Frames ended by the producer and frames finished by the consumer; the difference is what
    // rt_frame_end holds to limit.
    uint64_t produced = 0, consumed = 0;
    int consumer_sleeping = 0, producer_waiting = 0, running = 0;
    // park_req is the producer's request, parked the consumer's answer once it has given up the
    // resource; both change under s_lock.
    int park_req = 0, stop_req = 0, parked = 0;
    bool open = false;
    uint64_t open_start = 0, open_size = 0;
    // Committed since the last wake; touched by the producer alone, hence plain.
    uint64_t wake_bytes = 0, wake_records = 0;
    uint32_t seq = 0;
    int held = 0;
    rt_stats st{};
    uint64_t backpressure = 0;
    rt_acquire_event events[RT_ACQUIRE_EVENTS]{};
    uint64_t event_count = 0;
};

RtState s_rt;
// Never destroyed: a process that exits with the thread running (a quit
// from the debug server) must not end in std::terminate, nor wait forever
// in the destructor of a condition the sleeping thread still waits on.
std::mutex &s_lock = *new std::mutex;
// One condition per direction, with a single thread waiting on each, so notify_one is enough.
std::condition_variable &s_consumer_cv = *new std::condition_variable;
std::condition_variable &s_producer_cv = *new std::condition_variable;
std::thread &s_thread = *new std::thread;
thread_local int t_render = 0;

template <typename T> T ld(const T &v)
{
    return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
template <typename T> void st(T &v, T x)
{
    __atomic_store_n(&v, x, __ATOMIC_RELEASE);
}
// Needed where a thread writes one variable and then reads the other side's. With a plain release
// store the later load could pass the store: the producer would miss the sleeping flag while the
// consumer missed the new index, and both would wait.
template <typename T> T xchg(T &v, T x)
{
    return __atomic_exchange_n(&v, x, __ATOMIC_SEQ_CST);
}
template <typename T> void add(T &v, T x)
{
    __atomic_fetch_add(&v, x, __ATOMIC_RELAXED);
}
// A counter with a single writer: no locked instruction.
void bump(uint64_t &v, uint64_t x = 1)
{
    __atomic_store_n(&v, __atomic_load_n(&v, __ATOMIC_RELAXED) + x, __ATOMIC_RELAXED);
}

void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The index is a running byte count, so in a 1 MiB ring index 1048592 lands at offset 16.
rt_record_header *header_at(uint64_t index)
{
    return reinterpret_cast<rt_record_header *>(s_rt.buf + (index & s_rt.mask));
}

void wake_consumer()
{
    if (!ld(s_rt.consumer_sleeping))
        return;
    // Taking the lock keeps the notification from falling between the consumer's last check of its
    // conditions and its wait, where it would be lost.
    std::lock_guard<std::mutex> g(s_lock);
    s_consumer_cv.notify_one();
}

void reset_wake_counts()
{
    s_rt.wake_bytes = s_rt.wake_records = 0;
}

// Sleeps on the producer condition until done() holds; the waited ns.
template <typename Done> uint64_t producer_wait(Done &&done)
{
    const uint64_t t0 = rt_now_ns();
    std::unique_lock<std::mutex> lk(s_lock);
    // Announced before done() is first tested: the consumer moves its index and then looks at this
    // flag, so either the test sees the progress or the consumer sees the flag and notifies.
    xchg(s_rt.producer_waiting, 1);
    while (!done())
        s_producer_cv.wait(lk);
    xchg(s_rt.producer_waiting, 0);
    return rt_now_ns() - t0;
}

bool space_for(uint64_t end)
{
    // Exactly full is allowed: in a 1 MiB ring with read at 4096, end may reach 1052672.
    return end - ld(s_rt.read) <= s_rt.size;
}

// Waits until the ring can hold everything up to index end.
uint64_t wait_for_space(uint64_t end)
{
    if (space_for(end))
        return 0;
    reset_wake_counts();
    // Commits below the wake thresholds may have left the consumer asleep over queued records;
    // without this wake, no space would ever come free.
    wake_consumer();
    return producer_wait([end] { return space_for(end); });
}

void publish(uint64_t end)
{
    xchg(s_rt.write, end);
}

// ---- Consumer ----
void run_tick()
{
    if (!s_rt.tick || s_rt.tick_due == 0)
        return;
    const uint64_t now = rt_now_ns();
    if (s_rt.tick_due > now)
        return;
    // Cleared before the callback, which may itself call rt_tick_at. The returned time (0 for
    // none) is then merged in and the earlier one wins: a request for 500 and a return of 400
    // leave 400.
    s_rt.tick_due = 0;
    const uint64_t next = s_rt.tick(s_rt.ctx, now);
    if (next != 0 && (s_rt.tick_due == 0 || next < s_rt.tick_due))
        s_rt.tick_due = next;
    add(s_rt.st.consumer_busy_ns, rt_now_ns() - now);
}

bool ring_empty()
{
    return ld(s_rt.read) == ld(s_rt.write);
}

// Polls briefly before the costlier sleep. A park or stop request ends the polling early, but only
// after the ring was seen empty, so queued records go first.
bool spin_for_work()
{
    for (int i = 0; i < kSpins; ++i) {
        if (!ring_empty())
            return true;
        if (ld(s_rt.park_req) || ld(s_rt.stop_req))
            return false;
        pause();
    }
    return !ring_empty();
}

void consume_one()
{
    const uint64_t t0 = rt_now_ns();
    const uint64_t r = s_rt.read;
    const rt_record_header *h = header_at(r);
    if (h->opcode != 0)
        s_rt.exec(s_rt.ctx, h, h + 1);
    else if (h->flags & RT_FLAG_FRAME)
        add(s_rt.consumed, uint64_t{1});
    // Moved only after exec returns, since from here on the producer may overwrite the record and
    // its payload.
    xchg(s_rt.read, r + h->size);
    add(s_rt.st.consumer_busy_ns, rt_now_ns() - t0);
    if (ld(s_rt.producer_waiting)) {
        std::lock_guard<std::mutex> g(s_lock);
        s_producer_cv.notify_one();
    }
}

// The sleep path: waits for work, a due tick, a park or a stop; parks when
// asked. Returns whether the consumer still holds the resource.
bool sleep_path(bool holding)
{
    const uint64_t t0 = rt_now_ns();
    std::unique_lock<std::mutex> lk(s_lock);
    xchg(s_rt.consumer_sleeping, 1);
    while (ring_empty() && !s_rt.stop_req && !s_rt.park_req) {
        if (s_rt.tick && s_rt.tick_due != 0) {
            const uint64_t now = rt_now_ns();
            if (s_rt.tick_due <= now)
                break;
            // Rounded up so the wait does not end just short of the due time: 1500000 ns left
            // gives 2 ms. A tick already due leaves the loop, and consumer_main runs it on its
            // next pass.
            const uint64_t ms = (s_rt.tick_due - now + 999999) / 1000000;
            s_consumer_cv.wait_for(lk, std::chrono::milliseconds(ms < 1 ? 1 : ms));
        } else {
            s_consumer_cv.wait(lk);
        }
    }
    xchg(s_rt.consumer_sleeping, 0);
    // Parks only with the ring empty; otherwise it returns, the records are consumed and a later
    // pass parks.
    if (s_rt.park_req && ring_empty()) {
        lk.unlock();
        // The resource is given up before parked is set, because rt_acquire takes it as soon as it
        // sees the flag. The lock is dropped around the callback.
        s_rt.context(s_rt.ctx, 0);
        holding = false;
        lk.lock();
        st(s_rt.parked, 1);
        s_producer_cv.notify_one();
        while (s_rt.park_req && !s_rt.stop_req)
            s_consumer_cv.wait(lk);
        st(s_rt.parked, 0);
        // A stop while parked leaves the resource with the producer, so it isn't taken back and
        // consumer_main has nothing to release.
        if (!s_rt.stop_req) {
            lk.unlock();
            s_rt.context(s_rt.ctx, 1);
            holding = true;
            lk.lock();
        }
    }
    lk.unlock();
    add(s_rt.st.consumer_idle_ns, rt_now_ns() - t0);
    return holding;
}

void consumer_main()
{
    t_render = 1;
    s_rt.context(s_rt.ctx, 1);
    bool holding = true;
    for (;;) {
        run_tick();
        if (!ring_empty() || spin_for_work()) {
            consume_one();
            continue;
        }
        holding = sleep_path(holding);
        if (ld(s_rt.stop_req) && ring_empty())
            break;
    }
    if (holding)
        s_rt.context(s_rt.ctx, 0);
    t_render = 0;
}

bool bad_config(const rt_config *c)
{
    // The mask is ring_bytes - 1, which selects offsets correctly only for a power of two. tick is
    // optional and not checked.
    return !c || !c->exec || !c->context || c->ring_bytes < kMinRing || (c->ring_bytes & (c->ring_bytes - 1)) != 0;
}

} // namespace

extern "C" {

uint64_t rt_now_ns(void)
{
    using clock = std::chrono::steady_clock;
    const double ticks = static_cast<double>(clock::now().time_since_epoch().count());
    const double freq = static_cast<double>(clock::period::den) / clock::period::num;
    return static_cast<uint64_t>(ticks * 1e9 / freq);
}

int rt_start(const rt_config *c)
{
    if (bad_config(c) || ld(s_rt.running))
        return 0;
    auto *buf = static_cast<uint8_t *>(std::aligned_alloc(64, c->ring_bytes));
    if (!buf)
        return 0;
    s_rt = RtState{};
    s_rt.buf = buf;
    s_rt.size = c->ring_bytes;
    s_rt.mask = c->ring_bytes - 1;
    s_rt.limit = c->frames_ahead < 2 ? 1 : c->frames_ahead;
    s_rt.exec = c->exec;
    s_rt.context = c->context;
    s_rt.tick = c->tick;
    s_rt.ctx = c->ctx;
    // The caller must hold the resource: it lets go here, before the new thread takes it in
    // consumer_main, and takes it back if no thread can be made.
    s_rt.context(s_rt.ctx, 0);
    st(s_rt.running, 1);
    try {
        s_thread = std::thread(consumer_main);
    } catch (...) {
        st(s_rt.running, 0);
        s_rt.context(s_rt.ctx, 1);
        std::free(buf);
        s_rt.buf = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void)
{
    if (!ld(s_rt.running))
        return;
    // When held, the consumer is parked and the caller already owns the resource, so both the
    // drain and the final take are skipped.
    const int was_held = s_rt.held;
    if (!was_held)
        rt_drain();
    {
        std::lock_guard<std::mutex> g(s_lock);
        st(s_rt.park_req, 0);
        st(s_rt.stop_req, 1);
        s_consumer_cv.notify_one();
    }
    // The join must come before the buffer is freed, and before a later rt_start assigns to
    // s_thread, as assigning over a joinable thread terminates the process.
    s_thread.join();
    st(s_rt.running, 0);
    st(s_rt.held, 0);
    if (!was_held)
        s_rt.context(s_rt.ctx, 1);
    std::free(s_rt.buf);
    s_rt.buf = nullptr;
}

// Reserves a record and returns its payload for the caller to fill; the consumer sees nothing
// until rt_cmd_commit. Null for opcode 0, a stopped ring, a record still open or one too large.
void *rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes)
{
    if (opcode == 0 || !ld(s_rt.running) || s_rt.open)
        return nullptr;
    // Header plus payload rounded up to 16 bytes: a payload of 20 gives 51 & ~15 = 48, an empty
    // one 16.
    const uint64_t size = (uint64_t{payload_bytes} + 31) & ~uint64_t{15};
    // Padding is always smaller than the record that causes it, so with this bound both fit an
    // empty ring and the wait for space can end.
    if (size > s_rt.size / 2) {
        bump(s_rt.st.refused);
        return nullptr;
    }
    const uint64_t w = s_rt.write;
    const uint64_t pos = w & s_rt.mask;
    // A record never wraps. At offset 1048544 of a 1 MiB ring, 48 bytes would overrun, so 32 bytes
    // of padding are laid and the record starts at offset 0. Sizes being multiples of 16, the gap
    // has room for a header.
    const uint64_t padding = pos + size > s_rt.size ? s_rt.size - pos : 0;
    const uint64_t end = w + padding + size;
    if (!space_for(end)) {
        bump(s_rt.st.ring_space_waits);
        bump(s_rt.st.ring_space_wait_ns, wait_for_space(end));
        add(s_rt.backpressure, uint64_t{1});
    }
    if (padding)
        *header_at(w) = rt_record_header{static_cast<uint32_t>(padding), 0, 0, 0, 0};
    const uint64_t start = w + padding;
    *header_at(start) =
        rt_record_header{static_cast<uint32_t>(size), opcode, flags, payload_bytes, s_rt.seq++};
    s_rt.open_start = start;
    s_rt.open_size = size;
    s_rt.open = true;
    return header_at(start) + 1;
}

void rt_cmd_commit(void)
{
    if (!s_rt.open)
        return;
    s_rt.open = false;
    const uint64_t end = s_rt.open_start + s_rt.open_size;
    // A single move of the index reveals the record together with any padding before it.
    publish(end);
    bump(s_rt.st.records);
    bump(s_rt.st.bytes, s_rt.open_size);
    // Counts padding too, unlike the bytes statistic.
    const uint64_t queued = end - ld(s_rt.read);
    if (queued > s_rt.st.peak_queued_bytes)
        st(s_rt.st.peak_queued_bytes, queued);
    s_rt.wake_bytes += s_rt.open_size;
    ++s_rt.wake_records;
    if (s_rt.wake_bytes >= kWakeBytes || s_rt.wake_records >= kWakeRecords) {
        reset_wake_counts();
        wake_consumer();
    }
}

// Must not be called with a record open, as the marker is written at the write index, where that
// record or its padding lies.
void rt_frame_end(void)
{
    if (!ld(s_rt.running))
        return;
    add(s_rt.produced, uint64_t{1});
    if (s_rt.held) {
        // No marker is queued while the producer holds the resource; the frame counts as consumed
        // at once, so the difference doesn't grow.
        add(s_rt.consumed, uint64_t{1});
        return;
    }
    const uint64_t w = s_rt.write;
    wait_for_space(w + kHeader);
    *header_at(w) = rt_record_header{kHeader, 0, RT_FLAG_FRAME, 0, s_rt.seq++};
    publish(w + kHeader);
    reset_wake_counts();
    wake_consumer();
    // With a limit of 1, produced 5 and consumed 3, this waits until consumed is 4: only the frame
    // just ended may be outstanding.
    const auto caught_up = [] { return ld(s_rt.produced) - ld(s_rt.consumed) <= static_cast<uint64_t>(s_rt.limit); };
    if (caught_up())
        return;
    bump(s_rt.st.frames_ahead_waits);
    bump(s_rt.st.frames_ahead_wait_ns, producer_wait(caught_up));
    add(s_rt.backpressure, uint64_t{1});
}

void rt_drain(void)
{
    if (!ld(s_rt.running) || s_rt.held)
        return;
    // Covers committed records only. The waiting producer publishes nothing meanwhile, so read
    // stops exactly at target, after the last exec has returned.
    const uint64_t target = s_rt.write;
    if (ld(s_rt.read) == target)
        return;
    reset_wake_counts();
    wake_consumer();
    producer_wait([target] { return ld(s_rt.read) == target; });
}

void rt_acquire(const char *reason)
{
    if (!ld(s_rt.running) || s_rt.held)
        return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::unique_lock<std::mutex> lk(s_lock);
        st(s_rt.park_req, 1);
        s_consumer_cv.notify_one();
        // After a quick release and acquire the consumer may not have run yet and still be parked;
        // with park_req set again it stays so, and there is nothing to wait for.
        if (!s_rt.parked) {
            reset_wake_counts();
            xchg(s_rt.producer_waiting, 1);
            while (!s_rt.parked)
                s_producer_cv.wait(lk);
            xchg(s_rt.producer_waiting, 0);
        }
    }
    s_rt.context(s_rt.ctx, 1);
    st(s_rt.held, 1);
    bump(s_rt.st.acquires);
    const uint64_t waited = rt_now_ns() - t0;
    bump(s_rt.st.acquire_wait_ns, waited);
    // The mask needs RT_ACQUIRE_EVENTS to be a power of two; the newest event replaces the oldest.
    s_rt.events[s_rt.event_count & (RT_ACQUIRE_EVENTS - 1)] =
        rt_acquire_event{ld(s_rt.produced), waited, reason ? reason : "?"};
    st(s_rt.event_count, s_rt.event_count + 1);
}

void rt_release(void)
{
    if (!ld(s_rt.running) || !s_rt.held)
        return;
    // Given up before park_req is cleared, since the consumer takes the resource as soon as it
    // leaves its parked wait. This call doesn't wait for that.
    s_rt.context(s_rt.ctx, 0);
    {
        std::lock_guard<std::mutex> g(s_lock);
        st(s_rt.park_req, 0);
        s_consumer_cv.notify_one();
    }
    st(s_rt.held, 0);
    bump(s_rt.st.releases);
}

int rt_running(void)
{
    return ld(s_rt.running);
}

int rt_on_render_thread(void)
{
    return t_render;
}

int rt_held(void)
{
    return ld(s_rt.held);
}

int64_t rt_frames_ahead(void)
{
    // The frame most recently ended is not counted as ahead: produced 5 and consumed 3 give 1, and
    // equal counts are clamped to 0.
    const int64_t n = static_cast<int64_t>(ld(s_rt.produced) - ld(s_rt.consumed)) - 1;
    return n < 0 ? 0 : n;
}

uint64_t rt_render_idle_ns(void)
{
    return ld(s_rt.st.consumer_idle_ns);
}

// Grows by one for each rt_cmd_begin that waited for space and each rt_frame_end that waited on
// the frame limit.
uint64_t rt_backpressure_events(void)
{
    return ld(s_rt.backpressure);
}

void rt_get_stats(rt_stats *out)
{
    if (!out)
        return;
    // Counters are loaded one by one while both threads may run, so they need not belong to the
    // same instant. They stay readable after rt_stop; rt_start clears them.
    std::memset(out, 0, sizeof *out);
    const rt_stats &s = s_rt.st;
    out->records = ld(s.records);
    out->bytes = ld(s.bytes);
    out->frames_produced = ld(s_rt.produced);
    out->frames_consumed = ld(s_rt.consumed);
    out->acquires = ld(s.acquires);
    out->releases = ld(s.releases);
    out->refused = ld(s.refused);
    out->frames_ahead_waits = ld(s.frames_ahead_waits);
    out->ring_space_waits = ld(s.ring_space_waits);
    out->frames_ahead_wait_ns = ld(s.frames_ahead_wait_ns);
    out->ring_space_wait_ns = ld(s.ring_space_wait_ns);
    out->acquire_wait_ns = ld(s.acquire_wait_ns);
    out->consumer_busy_ns = ld(s.consumer_busy_ns);
    out->consumer_idle_ns = ld(s.consumer_idle_ns);
    out->peak_queued_bytes = ld(s.peak_queued_bytes);
    out->frames_ahead_limit = s_rt.limit;
    out->running = ld(s_rt.running);
    out->held = ld(s_rt.held);
}

int rt_acquire_events(rt_acquire_event *out, int max)
{
    const uint64_t count = ld(s_rt.event_count);
    if (!out || max <= 0 || count == 0)
        return 0;
    uint64_t n = count < uint64_t{RT_ACQUIRE_EVENTS} ? count : uint64_t{RT_ACQUIRE_EVENTS};
    if (n > static_cast<uint64_t>(max))
        n = static_cast<uint64_t>(max);
    // Newest first: with a count of 5, out[0] is event 4 and out[1] event 3.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s_rt.events[(count - 1 - i) & (RT_ACQUIRE_EVENTS - 1)];
    return static_cast<int>(n);
}

void rt_tick_at(uint64_t t_ns)
{
    // Ignored off the render thread, which lets tick_due stay a plain field. Of several requests
    // the earliest is kept.
    if (!t_render || t_ns == 0)
        return;
    if (s_rt.tick_due == 0 || t_ns < s_rt.tick_due)
        s_rt.tick_due = t_ns;
}
}
