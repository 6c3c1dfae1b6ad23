// The present thread's slot queue (see pt_queue.h). One lock guards the
// whole record and one condition serves every wait in both directions
// (the start handshake, the thread waiting for work, the producer waiting
// for a free slot, drain and stop), always waking every waiter. The
// callbacks run without the lock.
#include "pt_queue.h"

#include "platform/thread_priority.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct PtQueue {
    pt_config cfg{};
    bool stop = false, ready = false;
    int result = 0;
    int state[PT_MAX_SLOTS] = {};
    uint64_t payload[PT_MAX_SLOTS] = {};
    uint64_t handle[PT_MAX_SLOTS] = {};
    int queue[PT_MAX_SLOTS] = {};
    int head = 0, count = 0;
    int current = 0;
    pt_stats st{};
};

PtQueue s_pt;
// Written only by start and stop; the producer's queries read it without
// the lock.
int s_running = 0;
// Never destroyed, as the ring's: a process that exits with the thread
// running must not end in a destructor the thread still waits on.
std::mutex &s_lock = *new std::mutex;
std::condition_variable &s_cv = *new std::condition_variable;
std::thread &s_thread = *new std::thread;

uint64_t now_ns()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int running()
{
    return __atomic_load_n(&s_running, __ATOMIC_ACQUIRE);
}

void set_running(int on)
{
    __atomic_store_n(&s_running, on, __ATOMIC_RELEASE);
}

// Waits for work; false once a stop was asked for and nothing is queued.
bool wait_for_slot(std::unique_lock<std::mutex> &lk)
{
    s_cv.wait(lk, [] { return s_pt.count > 0 || s_pt.stop; });
    return s_pt.count > 0;
}

void present_one(std::unique_lock<std::mutex> &lk)
{
    PtQueue &q = s_pt;
    const int slot = q.queue[q.head];
    q.head = (q.head + 1) % PT_MAX_SLOTS;
    --q.count;
    q.state[slot] = PT_PRESENTING;
    const uint64_t payload = q.payload[slot];
    q.payload[slot] = 0;
    const pt_config cfg = q.cfg;
    lk.unlock();
    const uint64_t t0 = now_ns();
    const uint64_t handle = cfg.present(cfg.ctx, slot, payload);
    const uint64_t took = now_ns() - t0;
    lk.lock();
    ++q.st.presents;
    q.st.present_ns_total += took;
    if (took > q.st.present_ns_max)
        q.st.present_ns_max = took;
    q.handle[slot] = handle;
    q.state[slot] = PT_FREE;
    s_cv.notify_all();
}

// Handles nobody took go back through the dispose callback.
void dispose_unclaimed()
{
    PtQueue &q = s_pt;
    for (int i = 0; i < q.cfg.slots; ++i) {
        if (!q.handle[i])
            continue;
        if (q.cfg.dispose)
            q.cfg.dispose(q.cfg.ctx, q.handle[i]);
        q.handle[i] = 0;
    }
}

void thread_main()
{
    const pt_config cfg = s_pt.cfg;
    const int ok = cfg.ctx_cb(cfg.ctx, 1);
    std::unique_lock<std::mutex> lk(s_lock);
    s_pt.ready = true;
    s_pt.result = ok;
    s_cv.notify_all();
    if (!ok)
        return;
    while (wait_for_slot(lk))
        present_one(lk);
    dispose_unclaimed();
    lk.unlock();
    cfg.ctx_cb(cfg.ctx, 0);
}

bool config_valid(const pt_config *cfg)
{
    return cfg && cfg->ctx_cb && cfg->present && cfg->slots >= 2 && cfg->slots <= PT_MAX_SLOTS;
}

// The first free slot after s, taking the slots in turn; -1 when none.
int next_free(int s)
{
    const int n = s_pt.cfg.slots;
    for (int i = 0; i < n; ++i) {
        const int c = (s + 1 + i) % n;
        if (s_pt.state[c] == PT_FREE)
            return c;
    }
    return -1;
}

} // namespace

extern "C" {

int pt_start(const pt_config *cfg)
{
    if (!config_valid(cfg) || running())
        return 0;
    {
        std::lock_guard<std::mutex> g(s_lock);
        s_pt = PtQueue{};
        s_pt.cfg = *cfg;
        s_pt.state[0] = PT_CURRENT;
        s_pt.st.slots = cfg->slots;
    }
    try {
        s_thread = std::thread([] {
            psx::thread_priority_above_normal();
            thread_main();
        });
    } catch (const std::system_error &) {
        return 0;
    }
    int ok = 0;
    {
        std::unique_lock<std::mutex> lk(s_lock);
        s_cv.wait(lk, [] { return s_pt.ready; });
        ok = s_pt.result;
    }
    if (!ok) {
        s_thread.join();
        return 0;
    }
    set_running(1);
    return 1;
}

void pt_stop(void)
{
    if (!running())
        return;
    {
        std::lock_guard<std::mutex> g(s_lock);
        s_pt.stop = true;
        s_cv.notify_all();
    }
    s_thread.join();
    set_running(0);
}

int pt_running(void)
{
    return running();
}

int pt_current(void)
{
    if (!running())
        return -1;
    std::lock_guard<std::mutex> g(s_lock);
    return s_pt.current;
}

int pt_submit(uint64_t payload, uint64_t *out_handle, uint64_t *out_wait_ns)
{
    if (out_handle)
        *out_handle = 0;
    if (out_wait_ns)
        *out_wait_ns = 0;
    if (!running())
        return -1;
    PtQueue &q = s_pt;
    std::unique_lock<std::mutex> lk(s_lock);
    const int s = q.current;
    q.payload[s] = payload;
    q.state[s] = PT_QUEUED;
    q.queue[(q.head + q.count) % PT_MAX_SLOTS] = s;
    if (q.count >= q.st.queued_high)
        q.st.queued_high = q.count + 1;
    ++q.count;
    ++q.st.submits;
    s_cv.notify_all();
    int next = next_free(s);
    uint64_t t0 = 0;
    while (next < 0) {
        if (!t0) {
            t0 = now_ns();
            ++q.st.waits;
        }
        s_cv.wait(lk);
        next = next_free(s);
    }
    if (t0) {
        const uint64_t waited = now_ns() - t0;
        q.st.wait_ns += waited;
        if (out_wait_ns)
            *out_wait_ns = waited;
    }
    q.state[next] = PT_CURRENT;
    q.current = next;
    const uint64_t handle = q.handle[next];
    q.handle[next] = 0;
    const pt_config cfg = q.cfg;
    lk.unlock();
    if (out_handle)
        *out_handle = handle;
    else if (handle && cfg.dispose)
        cfg.dispose(cfg.ctx, handle);
    return next;
}

void pt_drain(void)
{
    if (!running())
        return;
    std::unique_lock<std::mutex> lk(s_lock);
    s_cv.wait(lk, [] {
        if (s_pt.count > 0)
            return false;
        for (int i = 0; i < s_pt.cfg.slots; ++i)
            if (s_pt.state[i] == PT_PRESENTING)
                return false;
        return true;
    });
}

void pt_get_stats(pt_stats *out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> g(s_lock);
    *out = s_pt.st;
}

int pt_slot_state(int slot)
{
    std::lock_guard<std::mutex> g(s_lock);
    return slot >= 0 && slot < s_pt.cfg.slots ? s_pt.state[slot] : PT_FREE;
}
}
