// Idle skip detection on synthetic check sequences: the loop head is visited
// with the clock moved by one iteration each time, against a fake device
// whose event is the next idle event.
#include "core/bios/idle_skip.h"
#include "fake_devices.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/host_hooks.h"
#include "host/startup/console_wiring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kHead = 0x80012340u;
constexpr uint32_t kInner = 0x80012360u;
constexpr uint32_t kCounter = 0x80040000u;

struct HostWrite {
    uint32_t address, value;
};
std::vector<HostWrite> s_writes;

void record_write(uint32_t address, uint32_t value)
{
    s_writes.push_back({address, value});
}

int answer_yes(void)
{
    return 1;
}

class IdleSkipTest : public test_support::FakeDeviceCpuTest {
protected:
    int32_t track_ = 0;
    uint32_t last_address_ = 0, last_value_ = 0;

    void SetUp() override
    {
        FakeDeviceCpuTest::SetUp();
        g_idle_skip_enabled = 1;
        g_idle_skip_ext = 0;
        i_mask = 1; // the fake device's event counts as an idle event
        psx_idle_skip_set_audited_only(0);
        psx_idle_skip_resync_after_restore(psx_cycle_count);
        g_idle_skip_count = g_idle_skip_cycles = 0;
        g_idle_skip_last_pc = g_idle_skip_last_quantum = 0;
        s_writes.clear();
        cpu.gpr[5] = 0x1234; // registers the loop never changes
        cpu.gpr[6] = 0x80045678u;
    }

    void TearDown() override
    {
        g_idle_skip_enabled = -1;
        g_idle_skip_ext = -1;
        i_mask = 0;
        psx_console_wire(); // the hooks start-up installs
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_audited_only(0);
        FakeDeviceCpuTest::TearDown();
    }

    // The next idle event, `cycles` from now.
    void event_in(uint64_t cycles) { s_a.event_at = psx_cycle_count + cycles; }

    // One iteration of q cycles ending at the check point pc.
    void visit(uint32_t pc, uint32_t q)
    {
        psx_advance_cycles(q);
        psx_idle_note_check(&cpu, pc);
    }

    // Visits the head until a skip happens; the visit that skipped (0: none).
    int visits_until_skip(uint32_t q, int limit)
    {
        const uint64_t before = g_idle_skip_count;
        for (int i = 1; i <= limit; ++i) {
            visit(kHead, q);
            if (g_idle_skip_count != before)
                return i;
        }
        return 0;
    }

    // A memory-counter loop at kHead: each iteration stores the counter,
    // one lower than before, through the tracked bus words.
    void counter_visit(uint32_t q, uint32_t *value)
    {
        psx_advance_cycles(q);
        if (track_) {
            last_address_ = kCounter;
            last_value_ = --*value;
        }
        ++g_guest_store_count;
        psx_idle_note_check(&cpu, kHead);
    }

    void install_counter_tracking()
    {
        g_idle_skip_ext = 1;
        psx_idle_skip_set_host_writer(record_write);
        psx_idle_skip_set_store_tracker(&track_, &last_address_, &last_value_);
    }
};

TEST_F(IdleSkipTest, ASpinLoopSkipsAtItsSixthVisitToTheIterationThatReachesTheEvent)
{
    constexpr uint32_t q = 6;
    event_in(10000);
    const uint64_t event = s_a.event_at;
    ASSERT_EQ(visits_until_skip(q, 20), 6);
    EXPECT_GE(psx_cycle_count, event) << "the skip reaches the event";
    EXPECT_LT(psx_cycle_count, event + q) << "by the smallest number of whole iterations";
    EXPECT_EQ(g_idle_skip_cycles % q, 0u);
    EXPECT_EQ(g_idle_skip_last_pc, kHead);
    EXPECT_EQ(g_idle_skip_last_quantum, q);
    psx_devices_service_to_now();
    EXPECT_EQ(s_a.fired_at.size(), 1u) << "the device reaches its event";
    EXPECT_EQ(cpu.gpr[5], 0x1234u);

    event_in(10000);
    EXPECT_EQ(visits_until_skip(q, 20), 4) << "after a skip four more matching visits confirm it again";
}

TEST_F(IdleSkipTest, ADelayLoopSkipsAtMostItsCountLessOne)
{
    constexpr uint32_t q = 8;
    event_in(100000);
    cpu.gpr[2] = 1000;
    int skipped_at = 0;
    for (int i = 1; i <= 10 && !skipped_at; ++i) {
        const uint32_t before = cpu.gpr[2];
        visit(kHead, q);
        if (g_idle_skip_count) {
            skipped_at = i;
            EXPECT_EQ(before - cpu.gpr[2], g_idle_skip_cycles / q) << "lowered by exactly the iterations skipped";
            EXPECT_EQ(cpu.gpr[2], 1u) << "the loop still ends through its own compare";
        }
        --cpu.gpr[2]; // the loop body counts down
    }
    EXPECT_EQ(skipped_at, 6);
    EXPECT_EQ(g_idle_skip_cycles, uint64_t{q} * 994);

    // Far from its end the count no longer limits the skip.
    psx_idle_skip_resync_after_restore(psx_cycle_count);
    g_idle_skip_cycles = 0;
    g_idle_skip_count = 0;
    event_in(800);
    cpu.gpr[2] = 1000;
    for (int i = 0; i < 6; ++i) {
        visit(kHead, q);
        --cpu.gpr[2];
    }
    ASSERT_EQ(g_idle_skip_count, 1u);
    EXPECT_LT(g_idle_skip_cycles, 800u);
}

// Loops whose iterations do not repeat exactly are never skipped.
TEST_F(IdleSkipTest, IrregularIterationsAreNeverSkipped)
{
    struct Case {
        const char *what;
        void (*change)(CPUState &cpu, int i, uint32_t *q);
    } cases[] = {
        {"iteration time varies", [](CPUState &, int i, uint32_t *q) { *q = 6 + (i & 1); }},
        {"iteration longer than 0x8000", [](CPUState &, int, uint32_t *q) { *q = 0x8001; }},
        {"two registers change", [](CPUState &c, int, uint32_t *) { --c.gpr[2], --c.gpr[3]; }},
        {"a register counts up", [](CPUState &c, int, uint32_t *) { ++c.gpr[2]; }},
        {"a register counts down by 2", [](CPUState &c, int, uint32_t *) { c.gpr[2] -= 2; }},
        {"LO changes", [](CPUState &c, int, uint32_t *) { ++c.lo; }},
        {"a device register is read", [](CPUState &, int, uint32_t *) { ++g_mmio_access_count; }},
        {"a store outside an audited site", [](CPUState &, int, uint32_t *) { ++g_guest_store_count; }},
        {"a second check point", [](CPUState &c, int, uint32_t *) { psx_idle_note_check(&c, kInner); }},
    };
    for (const Case &c : cases) {
        psx_idle_skip_resync_after_restore(psx_cycle_count);
        cpu.gpr[2] = cpu.gpr[3] = 5000;
        event_in(100000);
        for (int i = 0; i < 30; ++i) {
            uint32_t q = 6;
            c.change(cpu, i, &q);
            visit(kHead, q);
        }
        EXPECT_EQ(g_idle_skip_count, 0u) << c.what;
    }
}

TEST_F(IdleSkipTest, ADeviceRegisterAccessRestartsTheStreak)
{
    event_in(100000);
    for (int i = 0; i < 5; ++i)
        visit(kHead, 6);
    ++g_mmio_access_count;
    EXPECT_EQ(visits_until_skip(6, 20), 6) << "observed afresh from the visit after the access";
}

TEST_F(IdleSkipTest, ASkipThatWouldPassTheCapIsNotTaken)
{
    struct Case {
        uint32_t q;
        uint64_t event;
        bool skips;
    } cases[] = {
        {0x8000, 42 * 0x8000u, true},        // 36 still to go: 1,179,648 cycles
        {0x8000, 43 * 0x8000u, false},       // 37 still to go after the six observed: over 1,200,000
        {6, 1200000, true},
        {6, 1300000, false},
    };
    for (const Case &c : cases) {
        psx_idle_skip_resync_after_restore(psx_cycle_count);
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        event_in(c.event);
        visits_until_skip(c.q, 6);
        EXPECT_EQ(g_idle_skip_count != 0, c.skips) << c.q << " " << c.event;
        EXPECT_LE(g_idle_skip_cycles, 1200000u);
    }
}

TEST_F(IdleSkipTest, NothingIsSkippedUnderNetplayTheSelfCheckOrWithTheSwitchOff)
{
    PsxHostHooks netplay = {};
    netplay.netplay_active = answer_yes;
    PsxHostHooks selfcheck = {};
    selfcheck.selfcheck_enabled = answer_yes;
    const PsxHostHooks *cases[] = {&netplay, &selfcheck, nullptr};
    for (const PsxHostHooks *hooks : cases) {
        psx_host_hooks_install(hooks);
        g_idle_skip_enabled = hooks ? 1 : 0;
        event_in(100000);
        EXPECT_EQ(visits_until_skip(6, 12), 0);
    }
}

TEST_F(IdleSkipTest, ABailOrSuppressionStopsTheObservation)
{
    event_in(100000);
    for (int i = 0; i < 5; ++i)
        visit(kHead, 6);
    psx_idle_note_check(&cpu, 0); // no resume pc: the observation is dropped
    EXPECT_EQ(visits_until_skip(6, 20), 6);

    struct Case {
        const char *what;
        int32_t *flag;
    } cases[] = {{"bail pending", &g_psx_call_bail}, {"nested checks of overlay code", &g_idle_note_suppress}};
    for (const Case &c : cases) {
        psx_idle_skip_resync_after_restore(psx_cycle_count);
        event_in(100000);
        *c.flag = 1;
        EXPECT_EQ(visits_until_skip(6, 20), 0) << c.what;
        *c.flag = 0;
        EXPECT_EQ(visits_until_skip(6, 20), 6) << c.what;
    }
}

TEST_F(IdleSkipTest, AMemoryCounterIsRewrittenAtAnAuditedSiteWithTheExtensionOn)
{
    install_counter_tracking();
    psx_idle_skip_set_store_counter_sites(&kHead, 1);
    event_in(6000);
    uint32_t value = 5000;
    int skipped_at = 0;
    for (int i = 1; i <= 10 && !skipped_at; ++i) {
        counter_visit(10, &value);
        if (g_idle_skip_count)
            skipped_at = i;
    }
    EXPECT_EQ(track_, 1) << "store recording is on while counters can be followed";
    ASSERT_EQ(skipped_at, 6);
    ASSERT_EQ(s_writes.size(), 1u);
    const uint32_t n = static_cast<uint32_t>(g_idle_skip_cycles / 10);
    EXPECT_EQ(s_writes[0].address, kCounter);
    EXPECT_EQ(s_writes[0].value, value - n) << "the counter minus the iterations skipped";
    EXPECT_GT(n, 500u) << "the event, not the counter, bounds this skip";
    EXPECT_LT(psx_cycle_count, s_a.event_at + 10);
}

TEST_F(IdleSkipTest, AMemoryCounterIsNotFollowedElsewhere)
{
    struct Case {
        const char *what;
        bool audited, ext, tracker;
    } cases[] = {
        {"not an audited site", false, true, true},
        {"extension off", true, false, true},
        {"no store tracker", true, true, false},
    };
    for (const Case &c : cases) {
        psx_idle_skip_resync_after_restore(psx_cycle_count);
        track_ = 0;
        install_counter_tracking();
        g_idle_skip_ext = c.ext;
        psx_idle_skip_set_store_counter_sites(&kHead, c.audited ? 1 : 0);
        if (!c.tracker)
            psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        event_in(100000);
        uint32_t value = 500;
        for (int i = 0; i < 20; ++i)
            counter_visit(10, &value);
        EXPECT_EQ(g_idle_skip_count, 0u) << c.what;
        EXPECT_TRUE(s_writes.empty()) << c.what;
    }
}

TEST_F(IdleSkipTest, InnerCheckPointsCountOnlyForAuditedCounterLoops)
{
    install_counter_tracking();
    psx_idle_skip_set_store_counter_sites(&kHead, 1);
    event_in(6000);
    uint32_t value = 5000;
    for (int i = 0; i < 12 && !g_idle_skip_count; ++i) {
        visit(kInner, 4);
        counter_visit(6, &value);
    }
    ASSERT_EQ(g_idle_skip_count, 1u);
    EXPECT_LT(psx_cycle_count, s_a.event_at) << "with inner check points the skip stops before the event";
    EXPECT_EQ(g_idle_skip_last_quantum, 10u);

    // Without a counter, the same loop shape is not skipped.
    psx_idle_skip_resync_after_restore(psx_cycle_count);
    g_idle_skip_count = 0;
    event_in(100000);
    for (int i = 0; i < 20; ++i) {
        visit(kInner, 4);
        visit(kHead, 6);
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkipTest, AuditedOnlyModeWatchesNothingButTheSites)
{
    install_counter_tracking();
    psx_idle_skip_set_store_counter_sites(&kHead, 1);
    psx_idle_skip_set_audited_only(1);
    EXPECT_EQ(track_, 0);
    event_in(100000);
    for (int i = 0; i < 10; ++i)
        visit(kInner, 6);
    EXPECT_EQ(track_, 0) << "store recording stays off away from the sites";
    EXPECT_EQ(g_idle_skip_count, 0u);
    uint32_t value = 500;
    for (int i = 0; i < 6; ++i)
        counter_visit(10, &value);
    EXPECT_EQ(track_, 1);
    EXPECT_EQ(g_idle_skip_count, 1u);
}

} // namespace
