// The present thread's slot queue without OpenGL: configuration checks,
// the order in which slots are taken, waiting for a free slot, stopping
// with slots queued, completion handles and a stress run.
#include "render/pt_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the callbacks saw, and a gate that holds presents back.
struct Probe {
    // Guards the fields below, since the callbacks write them on the present thread while the test
    // thread opens and closes the gate.
    std::mutex lock;
    std::condition_variable cv;
    // The condition cv waits for. It changes under the lock, so a present cannot check it, miss
    // the notify and sleep on.
    bool gate_open = true;
    // The answer probe_ctx gives to an acquire; 0 plays a context that cannot be made current.
    int ctx_ok = 1;
    int acquired = 0, released = 0;
    std::vector<int> slots;
    std::vector<uint64_t> payloads;
    std::vector<uint64_t> disposed;
    uint64_t next_handle = 0; // handles handed out: 1000 + payload when set
};

// The callbacks ignore their context argument and reach the running test's probe through this
// pointer, so it must be set for as long as the present thread lives.
Probe *s_probe = nullptr;

int probe_ctx(void *, int acquire)
{
    std::lock_guard<std::mutex> g(s_probe->lock);
    (acquire ? s_probe->acquired : s_probe->released)++;
    return acquire ? s_probe->ctx_ok : 1;
}

// Runs on the present thread. While the gate is closed it blocks here, which keeps the slot in
// PT_PRESENTING, and it records the slot and payload after the gate opens.
uint64_t probe_present(void *, int slot, uint64_t payload)
{
    std::unique_lock<std::mutex> lk(s_probe->lock);
    // The wait gives up the lock, so open_gate can take it. With the gate open the predicate holds
    // at once and nothing blocks.
    s_probe->cv.wait(lk, [] { return s_probe->gate_open; });
    s_probe->slots.push_back(slot);
    s_probe->payloads.push_back(payload);
    // next_handle is a mere switch. When it is nonzero, payload 2 returns 1002, so a test can tell
    // from a handle which present it came from; 0 stands for no handle.
    return s_probe->next_handle ? 1000 + payload : 0;
}

void probe_dispose(void *, uint64_t handle)
{
    std::lock_guard<std::mutex> g(s_probe->lock);
    s_probe->disposed.push_back(handle);
}

// Runs the queue against a fresh Probe per test, as gtest builds a new fixture object for every
// test: gate open, lists empty.
class PtQueue : public ::testing::Test {
protected:
    void SetUp() override { s_probe = &probe_; }
    void TearDown() override
    {
        // The gate opens first because pt_stop presents what is still queued and would otherwise
        // wait on a present stuck at the gate. The pointer is cleared last, when no callback can
        // run any more.
        open_gate();
        // Also reached by tests that never got a queue started or have already stopped it, so a
        // stop without a running queue has to be harmless.
        pt_stop();
        s_probe = nullptr;
    }
    static pt_config config(int slots)
    {
        // Value-initialized, so fields not set below are zero or null.
        pt_config c{};
        c.slots = slots;
        c.ctx_cb = probe_ctx;
        c.present = probe_present;
        c.dispose = probe_dispose;
        return c;
    }
    void start(int slots)
    {
        const pt_config c = config(slots);
        ASSERT_EQ(pt_start(&c), 1);
    }
    void close_gate()
    {
        std::lock_guard<std::mutex> g(probe_.lock);
        probe_.gate_open = false;
    }
    void open_gate()
    {
        std::lock_guard<std::mutex> g(probe_.lock);
        probe_.gate_open = true;
        probe_.cv.notify_all();
    }
    // Waits until the thread holds a present at the closed gate.
    static void wait_for_state(int slot, int state)
    {
        // Polls without a time limit: the caller must already have brought about the state it
        // waits for.
        while (pt_slot_state(slot) != state)
            std::this_thread::yield();
    }
    static pt_stats stats()
    {
        pt_stats s{};
        pt_get_stats(&s);
        return s;
    }
    Probe probe_;
};

TEST_F(PtQueue, ABadConfigurationStartsNothing)
{
    EXPECT_EQ(pt_start(nullptr), 0);
    // 1 and 5 lie just outside the counts the other tests start with, 2 to 4.
    for (int slots : {1, 5, 0, -3}) {
        const pt_config c = config(slots);
        EXPECT_EQ(pt_start(&c), 0) << slots;
    }
    // Valid apart from the one missing callback, so nothing else can explain the refusal.
    pt_config no_present = config(3);
    no_present.present = nullptr;
    EXPECT_EQ(pt_start(&no_present), 0);
    pt_config no_ctx = config(3);
    no_ctx.ctx_cb = nullptr;
    EXPECT_EQ(pt_start(&no_ctx), 0);
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_current(), -1);
    // Starting from 7 shows that a refused submit writes 0 to both outputs instead of leaving them
    // alone.
    uint64_t handle = 7, waited = 7;
    EXPECT_EQ(pt_submit(1, &handle, &waited), -1);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(waited, 0u);
    pt_drain(); // returns at once
    pt_get_stats(nullptr);
}

TEST_F(PtQueue, AFailedStartCallbackEndsTheThreadAndReportsZero)
{
    // The acquire fails on the new thread, yet pt_start itself returns 0, so it has to wait for
    // the callback's answer before it returns.
    probe_.ctx_ok = 0;
    const pt_config c = config(3);
    EXPECT_EQ(pt_start(&c), 0);
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(probe_.acquired, 1);
    EXPECT_EQ(probe_.released, 0) << "a thread that never acquired does not release";
}

TEST_F(PtQueue, StartsWithSlotZeroCurrentAndFreshStatistics)
{
    start(3);
    EXPECT_EQ(pt_start(nullptr), 0);
    const pt_config again = config(3);
    EXPECT_EQ(pt_start(&again), 0) << "one queue at a time";
    EXPECT_EQ(pt_running(), 1);
    EXPECT_EQ(pt_current(), 0);
    EXPECT_EQ(pt_slot_state(0), PT_CURRENT);
    EXPECT_EQ(pt_slot_state(1), PT_FREE);
    const pt_stats s = stats();
    EXPECT_EQ(s.slots, 3);
    // The counters are unsigned, so one check of the sum stands for a zero in every one of them.
    EXPECT_EQ(s.submits + s.presents + s.waits + s.wait_ns + s.present_ns_total + s.present_ns_max, 0u);
    EXPECT_EQ(s.queued_high, 0);
    pt_stop();
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(probe_.released, 1);
}

// With two slots the producer can only draw one frame ahead: the submit
// after a frame waits until that frame has been presented.
TEST_F(PtQueue, WithTwoSlotsEachSubmitWaitsForThePreviousPresent)
{
    // Slot 0 is current and slot 1 free. The first submit queues slot 0 and hands out slot 1; the
    // second queues slot 1 and finds slot 0 still being presented.
    start(2);
    close_gate();
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1) << "slot 1 is free";
    wait_for_state(0, PT_PRESENTING);
    std::atomic<bool> returned{false};
    uint64_t waited = 0;
    int next = -1;
    // The submit needs its own thread: it blocks until the gate opens, and this thread is the one
    // that opens it.
    std::thread producer([&] {
        next = pt_submit(2, nullptr, &waited);
        returned = true;
    });
    // Gives the producer time to reach its wait, and a submit that wrongly returned early time to
    // show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned) << "no slot is free while payload 1 is being presented";
    open_gate();
    producer.join();
    EXPECT_EQ(next, 0);
    EXPECT_GT(waited, 0u);
    // Payload 2 may still be queued when the submit returns; the drain makes the counts below
    // final.
    pt_drain();
    const pt_stats s = stats();
    EXPECT_EQ(s.submits, 2u);
    EXPECT_EQ(s.presents, 2u);
    EXPECT_EQ(s.waits, 1u);
    EXPECT_GE(s.wait_ns, waited);
    EXPECT_EQ(probe_.payloads, (std::vector<uint64_t>{1, 2}));
}

TEST_F(PtQueue, SlotsAreTakenInTurnAfterTheOneJustQueued)
{
    start(3);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), 2);
    // Slots 0 and 1 are free again after this, so the next result depends on where the search
    // starts and not on which slot happens to be free.
    pt_drain();
    EXPECT_EQ(pt_submit(3, nullptr, nullptr), 0) << "from slot 2 the search starts at slot 0";
    pt_drain();
    // A submit returns the next slot to draw in, not the one it queued: payload 1 was in slot 0,
    // payload 2 in slot 1 and payload 3 in slot 2.
    EXPECT_EQ(probe_.slots, (std::vector<int>{0, 1, 2}));
}

// Slot 2 is current, slot 0 is being presented and slot 1 queued: the
// search from slot 2 finds nothing, waits, and takes slot 0 once it is free.
TEST_F(PtQueue, TheSearchFromSlotTwoTakesSlotZeroWhenItFrees)
{
    start(3);
    close_gate();
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    wait_for_state(0, PT_PRESENTING);
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), 2);
    int next = -1;
    std::thread producer([&] { next = pt_submit(3, nullptr, nullptr); });
    // The gate is still closed, so this ends only if a wait is counted when it begins. From then
    // on the producer is known to have found no free slot.
    while (stats().waits == 0)
        std::this_thread::yield();
    open_gate();
    producer.join();
    EXPECT_EQ(next, 0);
    // At the third submit slots 1 and 2 are queued; slot 0, already being presented, does not
    // count.
    EXPECT_EQ(stats().queued_high, 2);
}

TEST_F(PtQueue, StoppingWithTwoSlotsQueuedPresentsBothFirst)
{
    // With four slots, slot 0 can be held at the gate and slots 1 and 2 queued while slot 3 is
    // still there to be taken, so no submit blocks.
    start(4);
    close_gate();
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    wait_for_state(0, PT_PRESENTING);
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), 2);
    EXPECT_EQ(pt_submit(3, nullptr, nullptr), 3);
    EXPECT_EQ(pt_slot_state(1), PT_QUEUED);
    EXPECT_EQ(pt_slot_state(2), PT_QUEUED);
    // pt_stop waits for the queued presents, so it runs on another thread while this one opens the
    // gate. The short sleep lets the stop request arrive while both slots are still queued.
    std::thread stopper([] { pt_stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open_gate();
    stopper.join();
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(probe_.payloads, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(probe_.released, 1);
}

// A slot's completion handle goes to the producer that takes the slot
// again; without a place for it, and at stop, to the dispose callback.
TEST_F(PtQueue, CompletionHandlesGoToTheNextTakerOrAreDisposed)
{
    probe_.next_handle = 1;
    // Payload 1 goes through slot 0, payload 2 through slot 1 and payload 3 through slot 0 again,
    // which gives the handles 1001, 1002 and 1003.
    start(2);
    uint64_t handle = 9;
    EXPECT_EQ(pt_submit(1, &handle, nullptr), 1);
    EXPECT_EQ(handle, 0u) << "slot 1 was never presented";
    pt_drain();
    EXPECT_EQ(pt_submit(2, &handle, nullptr), 0);
    EXPECT_EQ(handle, 1001u) << "slot 0's present of payload 1";
    pt_drain();
    EXPECT_EQ(pt_submit(3, nullptr, nullptr), 1);
    EXPECT_EQ(probe_.disposed, (std::vector<uint64_t>{1002})) << "slot 1's handle with nowhere to go";
    // Stopping presents payload 3 first, and its handle 1003 then has no later taker.
    pt_stop();
    EXPECT_EQ(probe_.disposed, (std::vector<uint64_t>{1002, 1003})) << "slot 0's handle nobody took";
}

TEST_F(PtQueue, AStressRunPresentsEveryPayloadOnceInOrder)
{
    constexpr uint64_t kFrames = 20000;
    probe_.next_handle = 1;
    start(3);
    // The payload last drawn in each slot, indexed by the slot number that pt_submit returns.
    uint64_t last_in_slot[PT_MAX_SLOTS] = {};
    int slot = pt_current();
    uint64_t wrong_handles = 0;
    for (uint64_t p = 1; p <= kFrames; ++p) {
        // Noted before the submit, because that call queues this slot and replaces it with the
        // next one.
        last_in_slot[slot] = p;
        uint64_t handle = 0;
        slot = pt_submit(p, &handle, nullptr);
        // The handle of the new slot belongs to the last payload queued in
        // it, once that has been presented.
        if (handle && handle != 1000 + last_in_slot[slot])
            ++wrong_handles;
    }
    // Presents what is still queued, so the list of payloads is complete and can be read without
    // the lock.
    pt_stop();
    EXPECT_EQ(wrong_handles, 0u);
    // Fatal on a mismatch, since the loop below indexes the list up to kFrames.
    ASSERT_EQ(probe_.payloads.size(), kFrames);
    uint64_t out_of_order = 0;
    for (uint64_t i = 0; i < kFrames; ++i)
        out_of_order += probe_.payloads[i] != i + 1;
    EXPECT_EQ(out_of_order, 0u);
    const pt_stats s = stats();
    EXPECT_EQ(s.submits, kFrames);
    EXPECT_EQ(s.presents, kFrames);
    EXPECT_LE(s.queued_high, 3) << "at a submit every slot may be queued";
    EXPECT_GE(s.present_ns_total, s.present_ns_max);
}

} // namespace
