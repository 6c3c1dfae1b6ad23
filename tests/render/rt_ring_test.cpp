// The render-thread command ring without GL: record sizes and the
// half-ring limit, padding at the end of the buffer, the frames-ahead
// limit, exclusive access and its events, stopping while held, the tick
// and the configurations refused. A fake context callback checks that one
// thread at a time holds the resource.
#include "rt_ring_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using rt_test::resource;

// What one exec call saw. The header is copied because its ring space is used again later; the
// address is kept to check alignment and wrapping.
struct Seen {
    rt_record_header header;
    const rt_record_header *at;
    bool on_render, owner;
};

// Has no lock: the render thread appends, and the tests read it after rt_drain, rt_acquire or
// rt_stop has let the published records finish.
std::vector<Seen> s_seen;
std::atomic<bool> s_gate_open{true};

void record_exec(void *, const rt_record_header *h, const void *)
{
    // A closed gate holds the render thread inside this record, so nothing queued behind it is
    // consumed.
    while (!s_gate_open.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    s_seen.push_back({*h, h, rt_on_render_thread() != 0, resource().owner.load() == std::this_thread::get_id()});
}

class RtRing : public testing::Test {
protected:
    void SetUp() override
    {
        // The resource must belong to the test's thread before rt_start hands it to the render
        // thread.
        rt_test::reset_resource();
        s_seen.clear();
        s_gate_open = true;
    }
    void TearDown() override
    {
        // rt_stop runs the records still queued, so a gate left closed would hang it here.
        s_gate_open = true;
        rt_stop();
        // Checked after every test: no thread took or gave up the resource out of turn, and after
        // the stop the test's thread is its one holder again.
        EXPECT_EQ(resource().faults.load(), 0);
        EXPECT_EQ(resource().holders.load(), 1);
        EXPECT_EQ(resource().owner.load(), std::this_thread::get_id());
    }
    static void start(uint64_t bytes = 1u << 20, int frames = 2)
    {
        const rt_config c = rt_test::config(record_exec, bytes, frames);
        ASSERT_EQ(rt_start(&c), 1);
    }
    static bool record(uint16_t op, uint32_t bytes)
    {
        // Null means the reservation was refused; there is then nothing to fill or commit.
        void *p = rt_cmd_begin(op, 0, bytes);
        if (!p)
            return false;
        // The payload is filled before the commit, which publishes the record to the render
        // thread.
        std::memset(p, 0x5A, bytes);
        rt_cmd_commit();
        return true;
    }
    static rt_stats stats()
    {
        rt_stats s;
        rt_get_stats(&s);
        return s;
    }
};

TEST_F(RtRing, RecordSizesAreTheHeaderAndThePayloadInSixteenByteSteps)
{
    start();
    // The size is 16 header bytes plus the payload, rounded up to 16: a payload of 17 gives 33 and
    // so 48, and 216 gives 232 and so 240.
    const struct {
        uint32_t payload, size;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {216, 240}};
    for (const auto &c : cases)
        ASSERT_TRUE(record(7, c.payload));
    rt_drain();
    ASSERT_EQ(s_seen.size(), std::size(cases));
    for (size_t i = 0; i < s_seen.size(); ++i) {
        EXPECT_EQ(s_seen[i].header.size, cases[i].size) << cases[i].payload;
        EXPECT_EQ(s_seen[i].header.payload_bytes, cases[i].payload);
        EXPECT_EQ(s_seen[i].header.seq, i);
        EXPECT_EQ(s_seen[i].header.opcode, 7);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s_seen[i].at) % 16, 0u);
        EXPECT_TRUE(s_seen[i].on_render);
        EXPECT_TRUE(s_seen[i].owner);
    }
    const rt_stats s = stats();
    EXPECT_EQ(s.records, 5u);
    EXPECT_EQ(s.bytes, 16u + 32 + 32 + 48 + 240);
}

TEST_F(RtRing, HalfTheRingIsTheLargestRecordAndOneByteMoreIsRefusedAndCounted)
{
    start(32u << 20);
    // Together with the 16-byte header this is exactly 16 MiB, half of the 32 MiB ring. One byte
    // more would round up to 16 MiB + 16.
    ASSERT_TRUE(record(19, (16u << 20) - 16));
    EXPECT_FALSE(record(19, (16u << 20) - 15));
    rt_drain();
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].header.size, 16u << 20);
    EXPECT_EQ(stats().refused, 1u);
}

TEST_F(RtRing, ReservationsThatCannotBeMadeReturnNullWithoutCounting)
{
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr); // not running
    start();
    // Opcode 0 is refused because padding records carry it, as the padding test below shows.
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr);
    ASSERT_NE(rt_cmd_begin(1, 0, 4), nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr); // one already open
    // Commits the first reservation, which the refused second one must not have disturbed; that is
    // why one record is seen.
    rt_cmd_commit();
    rt_cmd_commit(); // none open: nothing
    rt_drain();
    EXPECT_EQ(s_seen.size(), 1u);
    // Only a record that is too large counts as refused, not these misuses.
    EXPECT_EQ(stats().refused, 0u);
}

TEST_F(RtRing, ARecordThatDoesNotFitBeforeTheEndFollowsAPaddingRecord)
{
    start();
    // Each record takes 400016 bytes, so two fill 800032 of 1048576. The 248544 left are too few
    // for the third, so a padding record covers them and the third starts at offset 0.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(record(3, 400000));
    rt_drain();
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[2].at, s_seen[0].at) << "the third record starts the buffer again";
    // The padding used up no sequence number.
    EXPECT_EQ(s_seen[2].header.seq, 2u);
    const uint32_t used = s_seen[0].header.size + s_seen[1].header.size;
    const auto *start = reinterpret_cast<const uint8_t *>(s_seen[0].at);
    // Read straight from the ring's memory, as padding is not passed to exec. The third record
    // ends at 400016, well before this place, so the padding header is still intact.
    const auto *pad = reinterpret_cast<const rt_record_header *>(start + used);
    EXPECT_EQ(pad->opcode, 0);
    EXPECT_EQ(pad->flags, 0);
    EXPECT_EQ(pad->payload_bytes, 0u);
    EXPECT_EQ(pad->seq, 0u);
    EXPECT_EQ(pad->size, (1u << 20) - used);
}

TEST_F(RtRing, WithALimitOfOneAtMostOneFrameIsUnconsumedAfterFrameEnd)
{
    // A limit of 0 is raised to 1.
    start(1u << 20, 0);
    EXPECT_EQ(stats().frames_ahead_limit, 1);
    for (int f = 0; f < 20; ++f) {
        ASSERT_TRUE(record(1, 64));
        rt_frame_end();
        const rt_stats s = stats();
        // Either value is fine: the render thread may or may not have reached the latest marker
        // yet.
        EXPECT_LE(s.frames_produced - s.frames_consumed, 1u);
        EXPECT_EQ(rt_frames_ahead(), 0);
    }
}

TEST_F(RtRing, WithALimitOfEightTheNinthQueuedFrameWaits)
{
    start(1u << 20, 8);
    s_gate_open = false;
    // The render thread stays inside this record, so none of the frame markers behind it is
    // consumed.
    ASSERT_TRUE(record(1, 4));
    for (int f = 0; f < 8; ++f)
        rt_frame_end();
    // Eight frames are unconsumed and 7 are reported: the count leaves one out and does not go
    // below 0.
    EXPECT_EQ(rt_frames_ahead(), 7);
    EXPECT_EQ(stats().frames_ahead_waits, 0u);
    std::atomic<bool> returned{false};
    // This call blocks until the gate opens, which is up to the test's own thread.
    std::thread ninth([&] {
        rt_frame_end();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    s_gate_open = true;
    ninth.join();
    EXPECT_EQ(stats().frames_ahead_waits, 1u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
    rt_drain();
    EXPECT_EQ(rt_frames_ahead(), 0);
}

TEST_F(RtRing, AFrameEndWhileHeldIsProducedAndConsumedWithoutAMarker)
{
    start();
    ASSERT_TRUE(record(1, 4));
    rt_frame_end();
    rt_acquire("test");
    // Acquiring has drained the ring, so the render thread has nothing left that could move the
    // counters between the two readings.
    const rt_stats before = stats();
    const int64_t ahead = rt_frames_ahead();
    rt_frame_end();
    const rt_stats after = stats();
    EXPECT_EQ(after.frames_produced, before.frames_produced + 1);
    EXPECT_EQ(after.frames_consumed, before.frames_consumed + 1);
    EXPECT_EQ(rt_frames_ahead(), ahead);
    rt_release();
    ASSERT_TRUE(record(2, 4));
    rt_drain();
    ASSERT_EQ(s_seen.size(), 2u);
    // The first record has seq 0 and the first frame end's marker 1. A marker for the second frame
    // end would have pushed this record to 3.
    EXPECT_EQ(s_seen[1].header.seq, 2u) << "one marker between the two records, none while held";
}

TEST_F(RtRing, AcquireMakesTheResourceCurrentOnTheCallerOnceAndReleaseGivesItBack)
{
    start();
    ASSERT_TRUE(record(1, 4));
    rt_release(); // without acquire: nothing
    EXPECT_EQ(stats().releases, 0u);
    rt_acquire("first");
    EXPECT_EQ(resource().owner.load(), std::this_thread::get_id());
    EXPECT_EQ(s_seen.size(), 1u) << "drained first";
    // A second acquire while held makes no context call and is not counted. Acquires do not nest,
    // so the one release below gives the resource back.
    const int calls = resource().calls.load();
    rt_acquire("second");
    EXPECT_EQ(resource().calls.load(), calls);
    EXPECT_EQ(rt_held(), 1);
    rt_release();
    EXPECT_EQ(rt_held(), 0);
    ASSERT_TRUE(record(1, 4));
    rt_drain();
    EXPECT_TRUE(s_seen.back().owner) << "the render thread holds the resource again";
    const rt_stats s = stats();
    EXPECT_EQ(s.acquires, 1u);
    EXPECT_EQ(s.releases, 1u);
    rt_acquire_event e[4];
    // Only the first acquire left an event, though there is room for four; the reason "second" is
    // not kept.
    ASSERT_EQ(rt_acquire_events(e, 4), 1);
    EXPECT_STREQ(e[0].reason, "first");
}

TEST_F(RtRing, StopWhileHeldLeavesTheResourceWithTheCallerWithoutAnotherCall)
{
    start();
    rt_acquire("held");
    const int calls = resource().calls.load();
    rt_stop();
    // The caller already holds the resource, so stopping has nothing to hand over. TearDown then
    // checks that it is still there.
    EXPECT_EQ(resource().calls.load(), calls);
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
}

TEST_F(RtRing, StopRunsEveryRecordPublishedBeforeIt)
{
    start();
    // There is no drain before the stop, so the stop itself has to run what is left.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(record(1, 40));
    rt_stop();
    EXPECT_EQ(s_seen.size(), 100u);
}

TEST_F(RtRing, SeventyAcquiresLeaveTheNewestSixtyFourEventsNewestFirst)
{
    // Events keep the pointer to the reason and not its text, as the pointer comparison below
    // shows, so the strings must outlive the events.
    static std::string reasons[70];
    start();
    rt_acquire_event none[1];
    EXPECT_EQ(rt_acquire_events(none, 1), 0);
    for (int i = 0; i < 70; ++i) {
        reasons[i] = "r" + std::to_string(i);
        rt_acquire(reasons[i].c_str());
        rt_release();
        rt_frame_end();
    }
    // The 71st acquire: a null reason is stored as "?".
    rt_acquire(nullptr);
    rt_release();
    rt_acquire_event e[100];
    ASSERT_EQ(rt_acquire_events(e, 100), 64);
    EXPECT_STREQ(e[0].reason, "?");
    // Entry 0 is the "?", so entry i is acquire 70 - i: entry 1 is r69 and the last, entry 63, is
    // r7. One frame ended after each acquire, so the frame number is the same 70 - i.
    for (int i = 1; i < 64; ++i) {
        EXPECT_EQ(e[i].reason, reasons[70 - i].c_str());
        EXPECT_EQ(e[i].frame, static_cast<uint64_t>(70 - i));
    }
    EXPECT_EQ(rt_acquire_events(e, 0), 0);
    EXPECT_EQ(rt_acquire_events(e, 3), 3);
    EXPECT_STREQ(e[2].reason, "r68");
}

std::atomic<int> s_ticks{0};
// Returns 0, which asks for no further tick, so each request below adds exactly one to the count.
uint64_t tick_once(void *, uint64_t)
{
    ++s_ticks;
    return 0;
}

void exec_asking_for_ticks(void *, const rt_record_header *h, const void *)
{
    const uint64_t now = rt_now_ns();
    // Called from exec because a request counts only on the render thread. Opcode 1 asks for a
    // time 1000 ns ago, any other for one 30 ms ahead.
    rt_tick_at(h->opcode == 1 ? now - 1000 : now + 30000000);
}

TEST_F(RtRing, ATickDueInThePastWakesTheSleepingConsumer)
{
    s_ticks = 0;
    rt_config c = rt_test::config(exec_asking_for_ticks);
    c.tick = tick_once;
    ASSERT_EQ(rt_start(&c), 1);
    rt_tick_at(rt_now_ns()); // not on the render thread: nothing
    ASSERT_NE(rt_cmd_begin(1, 0, 0), nullptr);
    rt_cmd_commit();
    rt_drain();
    // Waits up to a second but leaves as soon as the tick has come.
    for (int i = 0; i < 200 && s_ticks.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(s_ticks.load(), 1);
    ASSERT_NE(rt_cmd_begin(2, 0, 0), nullptr); // a tick 30 ms ahead
    rt_cmd_commit();
    rt_drain();
    for (int i = 0; i < 400 && s_ticks.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(s_ticks.load(), 2);
}

TEST_F(RtRing, BadConfigurationsAreRefusedAndChangeNothing)
{
    rt_config good = rt_test::config(record_exec);
    // The last entry stays valid: it must start after the four refusals, so they left nothing
    // behind.
    rt_config cases[5] = {good, good, good, good, good};
    cases[0].ring_bytes = (1u << 20) + (1u << 19); // not a power of two
    cases[1].ring_bytes = 1u << 19;                // below 1 MiB
    cases[2].exec = nullptr;
    cases[3].context = nullptr;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rt_start(&cases[i]), 0) << i;
        EXPECT_EQ(rt_running(), 0);
    }
    EXPECT_EQ(rt_start(nullptr), 0);
    // A refused configuration does not even reach the context callback, so the resource has not
    // moved.
    EXPECT_EQ(resource().calls.load(), 0);
    ASSERT_EQ(rt_start(&cases[4]), 1);
    EXPECT_EQ(rt_start(&cases[4]), 0) << "already running";
    EXPECT_EQ(rt_running(), 1);
}

} // namespace
