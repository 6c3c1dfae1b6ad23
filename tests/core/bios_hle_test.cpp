// BIOS high-level emulation: the plan, configuration, boot skip, the six
// event calls served on the host, their cycle charges and the call ring.
#include "dispatch_fixture.h"
#include "scoped_env.h"

#include "core/bios/bios_hle.h"
#include "core/exec/exception.h"
#include "core/time/cycle_scale.h"
#include "overlay/dirty_ram.h"
#include "savestate/fntrace.h"

#include <string>
#include <tuple>
#include <utility>

using test_support::DispatchTest;

namespace {

// MIPS register numbers: results in v0 and v1, arguments in a0 to a3, the function number of a
// BIOS call in t1, the return address in ra.
constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31;
// Four entries of 28 bytes make a table of 112 bytes. Within an entry the class is at offset 0,
// the status at 4, the kind at 8, the mode at 12 and the handler at 16.
constexpr uint32_t kEvents = 0x80003000, kEntries = 4, kEntryBytes = 28;
constexpr uint32_t kDeliverEventRet = 0x80001000;
constexpr uint32_t kCallback = 0xBFC00800; // counts at 0x80001F14, notes the phase at 0x80001F18

// ---- The plan ----

TEST(BiosHlePlan, FollowsRequestsAndSupport)
{
    // The rows show how the flags combine. A call request also brings the boot skip unless the
    // intro is kept, and an explicit boot skip request wins over keeping the intro. With the game
    // entry unknown there is no boot skip, and that isn't reported as unavailable; the lack of a
    // shell entry is.
    struct Case {
        const char *name;
        PsxBiosHleRequest request; // call, keep, boot, call ok, boot ok, entry known
        PsxBiosHlePlan plan;       // call, boot, call unavailable, boot unavailable
    } cases[] = {
        {"built-in image", {1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        {"both supported", {1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {"keep intro", {1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        {"keep intro, boot skip asked", {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},
        {"boot skip alone", {0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},
        {"boot skip without shell entry", {0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},
        {"no game entry", {1, 0, 1, 1, 1, 0}, {1, 0, 0, 0}},
        {"no game entry, unsupported", {1, 0, 1, 0, 0, 0}, {0, 0, 1, 0}},
        {"nothing asked", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The 9s show that all four output fields are written, including those that end up 0.
        PsxBiosHlePlan out{9, 9, 9, 9};
        EXPECT_EQ(psx_bios_hle_plan(&out, &c.request), &out) << c.name;
        EXPECT_EQ(out.call_hle, c.plan.call_hle) << c.name;
        EXPECT_EQ(out.boot_skip, c.plan.boot_skip) << c.name;
        EXPECT_EQ(out.call_hle_unavailable, c.plan.call_hle_unavailable) << c.name;
        EXPECT_EQ(out.boot_skip_unavailable, c.plan.boot_skip_unavailable) << c.name;
    }
}

class BiosHleTest : public DispatchTest {
protected:
    void SetUp() override
    {
        DispatchTest::SetUp();
        psx_bios_hle_reset();
        // Physical 0x120 and 0x124, reached through the uncached mirror, hold the event table's
        // base and its size in bytes, not its number of entries.
        psx_write_word(0xA0000120, kEvents);
        psx_write_word(0xA0000124, kEntries * kEntryBytes);
        // Clears one entry more than the table holds, so that tests can tell whether anything was
        // written just past its end.
        for (uint32_t off = 0; off < (kEntries + 1) * kEntryBytes; off += 4)
            psx_write_word(kEvents + off, 0);
    }

    void TearDown() override
    {
        // The configuration, cycle scale, game-started flag and environment variables are
        // process-wide, so they are put back before the next test runs.
        psx_bios_hle_reset();
        psx_guest_cycle_scale_reset();
        fntrace_restore_game_started(0);
        unsetenv("PSX_BIOS_HLE");
        unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
        DispatchTest::TearDown();
    }

    // The test image has no callback return address; give it one.
    void enable_call_hle()
    {
        // The address has to be in the image before the configure call, which leaves the call tier
        // off when the image has none.
        psx_bios_image.deliver_event_ret = kDeliverEventRet;
        psx_bios_hle_configure(1, 0);
    }

    static uint32_t entry(uint32_t i) { return kEvents + kEntryBytes * i; }
    // Status values as the tests use them: 0 closed, 0x1000 disabled, 0x2000 enabled, 0x4000
    // delivered and not yet tested.
    static uint32_t status(uint32_t i) { return psx_read_word(entry(i) + 4); }

    void write_event(uint32_t i, uint32_t cls, uint32_t st, uint32_t kind, uint32_t mode, uint32_t handler)
    {
        psx_write_word(entry(i), cls);
        psx_write_word(entry(i) + 4, st);
        psx_write_word(entry(i) + 8, kind);
        psx_write_word(entry(i) + 12, mode);
        psx_write_word(entry(i) + 16, handler);
    }

    // One B0 call through the hook: {handled, cycles charged}.
    std::pair<int, uint64_t> b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0)
    {
        // Calls the hook directly with the physical vector, so nothing continues at ra afterwards.
        // The function number and all four arguments are set on each call, which keeps values from
        // an earlier call out of the ring record.
        cpu.gpr[kT1] = fn;
        cpu.gpr[kA0] = a0;
        cpu.gpr[kA1] = a1;
        cpu.gpr[kA2] = a2;
        cpu.gpr[kA3] = a3;
        const uint64_t before = psx_get_cycle_count();
        const int handled = bios_hle_dispatch(&cpu, 0xB0);
        return {handled, psx_get_cycle_count() - before};
    }

    // The ring's sequence number is the one the next record will take, so the newest is one below
    // it. At least one record must have been written.
    static const PsxHleRecord &newest() { return *psx_hle_ring_entry(psx_hle_ring_seq() - 1); }
};

// ---- Configuration ----

TEST_F(BiosHleTest, EachFeatureNeedsItsImageAddress)
{
    psx_bios_hle_configure(1, 1); // the test image: a shell entry, no callback return
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    // One hook serves both features: it is installed when either is on and null when neither is,
    // as the configure(0, 0) below shows.
    EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (vidazeiled BIOS)");
    // Turbo belongs to the boot phase; it ends as soon as the game is marked as started, though
    // the boot skip stays enabled.
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    fntrace_restore_game_started(1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);

    psx_bios_hle_configure(0, 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);

    enable_call_hle();
    EXPECT_EQ(psx_bios_hle_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    EXPECT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1); // activation clears everything
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(BiosHleTest, StartUpReportsWhatTheImageCannotDo)
{
    const test_support::ScopedEnv verbose("PSX_VERBOSE", "1");
    // The call tier is asked for but not supported, and the intro isn't kept. The boot is
    // therefore still skipped, and the report has one line for the refused tier and one for the
    // result.
    const PsxBiosHleRequest request{1, 0, 0, 0, 1, 1};
    testing::internal::CaptureStdout();
    psx_bios_hle_start(&request);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: bios_hle kernel-call tier unavailable on TESTBIOS (no DeliverEvent anchor); kernel calls "
              "stay LLE\n"
              "velmorant: bios_backend=LLE (vidazeiled BIOS)  bios_boot=HLE (shell skipped)  image=TESTBIOS\n");
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);

    // The reverse case: the boot skip is asked for outright on an image without support for it.
    const PsxBiosHleRequest unsupported{0, 0, 1, 0, 0, 1};
    testing::internal::CaptureStdout();
    psx_bios_hle_start(&unsupported);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: BIOS boot-skip unavailable on TESTBIOS (no shell entry anchor); playing the real intro\n"
              "velmorant: bios_backend=LLE (vidazeiled BIOS)  bios_boot=LLE (real intro)  image=TESTBIOS\n");
}

TEST_F(BiosHleTest, EnvironmentReplacesTheCallAndIntroRequests)
{
    // An unset variable leaves the caller's 7 alone. A set one replaces it with 0 or 1, and an
    // empty value counts as 0, not as unset.
    struct Case {
        const char *value;
        uint32_t expected;
    } cases[] = {{nullptr, 7}, {"", 0}, {"0", 0}, {"00", 0}, {"1", 1}, {"yes", 1}};
    for (const Case &c : cases) {
        PsxBiosHleRequest request{7, 7, 7, 7, 7, 7};
        if (c.value) {
            setenv("PSX_BIOS_HLE", c.value, 1);
            setenv("PSX_BIOS_HLE_KEEP_INTRO", c.value, 1);
        } else {
            unsetenv("PSX_BIOS_HLE");
            unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
        }
        psx_bios_hle_apply_env(&request);
        EXPECT_EQ(request.call_hle_requested, c.expected) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(request.keep_intro, c.expected) << (c.value ? c.value : "(unset)");
        // Neither variable touches the explicit boot skip request.
        EXPECT_EQ(request.boot_skip_requested, 7u);
    }
}

// ---- Boot skip ----

TEST_F(BiosHleTest, BootSkipSkipsTheShellOnce)
{
    psx_bios_hle_configure(0, 1);
    const uint64_t seq = psx_hle_ring_seq();
    cpu.gpr[kRa] = 0;
    cpu.gpr[kV0] = 0x99;
    // The test shell writes 0x5E00 to v1 when it runs, so a v1 that is still 0 shows that it was
    // skipped.
    cpu.gpr[kV1] = 0;
    psx_dispatch(&cpu, 0x80030000);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    EXPECT_EQ(cpu.gpr[kV1], 0u); // the shell did not run
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    // The record holds the physical address 0x30000, not the 0x80030000 that was dispatched.
    EXPECT_EQ(newest().vec, 0x30000u);
    EXPECT_EQ(newest().fn, 0u);
    EXPECT_EQ(newest().route, PSX_HLE_ROUTE_BOOT_SKIP);

    psx_dispatch(&cpu, 0x80030000); // reached again after a guest reset
    EXPECT_EQ(cpu.gpr[kV1], 0x5E00u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 1); // not a call vector: no record

    psx_bios_hle_configure(0, 1); // a new configuration skips once more
    cpu.gpr[kV1] = 0;
    // The uncached mirror of the same physical address is skipped as well.
    psx_dispatch(&cpu, 0xA0030000);
    EXPECT_EQ(cpu.gpr[kV1], 0u);

    psx_bios_hle_configure(0, 1);
    // The order matters: the skip is armed first, so the started game is what stops it.
    fntrace_restore_game_started(1); // never once the game runs
    psx_dispatch(&cpu, 0x80030000);
    EXPECT_EQ(cpu.gpr[kV1], 0x5E00u);
}

// ---- Routing ----

TEST_F(BiosHleTest, OnlyTheSixEventCallsAreServed)
{
    enable_call_hle();
    // These numbers lie around the served ones, which are 7, 8, 9, 11, 12 and 13. An unserved call
    // returns 0 so that the BIOS code runs, but it is still recorded, with v0 as 0.
    for (uint32_t fn : {0u, 6u, 10u, 14u, 0x3Fu}) {
        EXPECT_EQ(b0(fn, 1, 2).first, 0) << fn;
        EXPECT_EQ(newest().route, PSX_HLE_ROUTE_BIOS) << fn;
        EXPECT_EQ(newest().fn, fn);
        EXPECT_EQ(newest().v0, 0u);
    }
    // The A0 and C0 vectors are logged too, yet none of their calls is served, whatever t1 holds.
    for (uint32_t phys : {0xA0u, 0xC0u}) {
        cpu.gpr[kT1] = 0x33;
        EXPECT_EQ(bios_hle_dispatch(&cpu, phys), 0);
        EXPECT_EQ(newest().vec, phys);
        EXPECT_EQ(newest().fn, 0x33u);
        EXPECT_EQ(newest().route, PSX_HLE_ROUTE_BIOS);
    }
    const uint64_t seq = psx_hle_ring_seq();
    // An address that is not a call vector is neither handled nor recorded.
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x1FC00000), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq);
}

TEST_F(BiosHleTest, UnusableTableOrCallHleOffLeavesCallsToTheBios)
{
    struct Case {
        // In order: no table, a size one byte short of a single entry, a size one byte over the
        // limit, an empty table, and a good table with the call tier off.
        uint32_t base, size;
        bool call_hle;
    } cases[] = {{0, 112, true},     {kEvents, 27, true},     {kEvents, 28 + 0x1BFFF + 1, true},
                 {kEvents, 0, true}, {kEvents, 112, false}};
    for (const Case &c : cases) {
        psx_write_word(0xA0000120, c.base);
        psx_write_word(0xA0000124, c.size);
        if (c.call_hle)
            enable_call_hle();
        else
            psx_bios_hle_configure(0, 1);
        EXPECT_EQ(b0(12, 0xF1000000).first, 0) << c.base << "/" << c.size;
        EXPECT_EQ(newest().route, PSX_HLE_ROUTE_BIOS);
    }
    psx_write_word(0xA0000120, kEvents);
    // 28 + 0x1BFFF is 114,715 bytes, one short of 4,097 entries, so the largest table has 4,096
    // whole ones.
    psx_write_word(0xA0000124, 28 + 0x1BFFF); // the largest table is used
    enable_call_hle();
    EXPECT_EQ(b0(12, 0xF1000000).first, 1);
}

TEST_F(BiosHleTest, ServedCallsReturnThroughTheDispatcher)
{
    enable_call_hle();
    write_event(0, 0xF0000003, 0x4000, 0x20, 0x2000, 0);
    cpu.gpr[kT1] = 11;
    cpu.gpr[kA0] = 0xF1000000;
    // Unlike b0(), this goes through psx_dispatch, which must carry on at ra once the hook has
    // served the call. The routine there marks v1, while the v0 of 1 is the served call's own
    // result.
    cpu.gpr[kRa] = 0xBFC00400; // v1 = 0xE0D, then the run ends
    psx_dispatch(&cpu, 0xB0);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(cpu.gpr[kV1], 0xE0Du);
    EXPECT_EQ(status(0), 0x2000u);
}

// ---- The event calls ----

TEST_F(BiosHleTest, OpenEventTakesTheFirstClosedEntry)
{
    enable_call_hle();
    write_event(0, 1, 0x2000, 1, 0x2000, 0);
    // Entry 0 is taken, so the search looks at two entries and costs 6 x 2 + 40 = 52 cycles. The
    // handle is 0xF1000000 with index 1 in its low bits, and the new event starts out disabled.
    auto [handled, cycles] = b0(8, 0xF0000001, 0x20, 0x2000, 0x80012345);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(cpu.gpr[kV0], 0xF1000001u);
    EXPECT_EQ(cycles, 6u * 2 + 40);
    EXPECT_EQ(psx_read_word(entry(1)), 0xF0000001u);
    EXPECT_EQ(status(1), 0x1000u);
    EXPECT_EQ(psx_read_word(entry(1) + 8), 0x20u);
    EXPECT_EQ(psx_read_word(entry(1) + 12), 0x2000u);
    EXPECT_EQ(psx_read_word(entry(1) + 16), 0x80012345u);
    EXPECT_EQ(newest().route, PSX_HLE_ROUTE_SERVED);
    EXPECT_EQ(newest().v0, 0xF1000001u);

    b0(8, 2, 2, 0x2000, 0);
    b0(8, 3, 3, 0x2000, 0);
    // Entries 2 and 3 were filled just above. The search passes all four, costs 6 x 4 + 40 = 64
    // cycles and returns all ones in place of a handle.
    std::tie(handled, cycles) = b0(8, 4, 4, 0x2000, 0); // full
    EXPECT_EQ(cpu.gpr[kV0], 0xFFFFFFFFu);
    EXPECT_EQ(cycles, 6u * kEntries + 40);
    EXPECT_EQ(psx_read_word(entry(kEntries) + 4), 0u); // nothing past the table
}

TEST_F(BiosHleTest, EnableDisableCloseAndTheirCosts)
{
    enable_call_hle();
    write_event(1, 5, 0x1000, 5, 0x2000, 0);
    EXPECT_EQ(b0(12, 0xF1000001).second, 40u);
    EXPECT_EQ(status(1), 0x2000u);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(b0(13, 0xF1000001).second, 40u);
    EXPECT_EQ(status(1), 0x1000u);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    // The call still returns 1: v0 says that the handle lies inside the table, not that the status
    // changed.
    b0(12, 0xF1000002); // a closed entry stays closed
    EXPECT_EQ(status(2), 0u);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    b0(13, 0xF1000002);
    EXPECT_EQ(status(2), 0u);
    EXPECT_EQ(b0(9, 0x00000001).second, 36u); // only the low 16 bits index
    EXPECT_EQ(status(1), 0u);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
}

TEST_F(BiosHleTest, DeliveredMarkOnlyEventIsTestedOnce)
{
    enable_call_hle();
    write_event(0, 0xF0000003, 0x2000, 0x20, 0x2000, 0); // match
    write_event(1, 0xF0000003, 0x2000, 0x40, 0x2000, 0); // other kind
    write_event(2, 0xF0000004, 0x2000, 0x20, 0x2000, 0); // other class
    write_event(3, 0xF0000003, 0x1000, 0x20, 0x2000, 0); // disabled
    // An event must match in class and kind and be enabled. All four entries are scanned whatever
    // matches, hence 12 x 4 + 36 = 84 cycles.
    auto [handled, cycles] = b0(7, 0xF0000003, 0x20);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(cycles, 12u * kEntries + 36);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    EXPECT_EQ(status(0), 0x4000u);
    EXPECT_EQ(status(1), 0x2000u);
    EXPECT_EQ(status(2), 0x2000u);
    EXPECT_EQ(status(3), 0x1000u);
    // The test returns 1 and sets the event back from delivered to enabled, so the same delivery
    // can't be seen twice; the second test returns 0.
    EXPECT_EQ(b0(11, 0xF1000000).second, 40u);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(status(0), 0x2000u);
    b0(11, 0xF1000000);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
}

TEST_F(BiosHleTest, DeliverEventRunsCallbacksNestedInTableOrder)
{
    enable_call_hle();
    // Mode 0x1000 runs the handler and leaves the status at 0x2000, where mode 0x2000 would mark
    // the event as delivered.
    write_event(0, 0xF2000000, 0x2000, 2, 0x1000, kCallback);
    write_event(1, 0xF2000000, 0x2000, 2, 0x1000, 0); // no handler: nothing
    write_event(2, 0xF2000000, 0x2000, 2, 0x1000, kCallback);
    // Phase 1 and a distinctive ra are values the nested calls must put back; a phase of 0 could
    // not be told from a plain reset.
    g_exec_phase = 1;
    cpu.gpr[kRa] = 0x80077777;
    b0(7, 0xF2000000, 2);
    EXPECT_EQ(ram_word(0x1F14), 2u); // both callbacks, though each clobbers a0 and a1
    EXPECT_EQ(ram_word(0x1F18), 3u); // the event-callback phase while they ran
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(cpu.gpr[kRa], 0x80077777u);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    EXPECT_EQ(status(0), 0x2000u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    g_exec_phase = 0;
}

TEST_F(BiosHleTest, HandlesPastTheTableAreRefused)
{
    enable_call_hle();
    // The word past the table looks like a delivered event. If the bound were not checked, a test
    // would return 1 and change it to 0x2000, and a close would zero it.
    psx_write_word(entry(kEntries) + 4, 0x4000); // what lies after the table
    for (uint32_t fn : {9u, 11u, 12u, 13u}) {
        // These handles give the indexes 4, 65,535 and 4,096. The first is the nearest one outside
        // the table.
        for (uint32_t handle : {0xF1000000u | kEntries, 0xF100FFFFu, 0x00001000u}) {
            // The call counts as served even when refused, so v0 has to be set to 0 and not left
            // at this marker.
            cpu.gpr[kV0] = 0x55;
            EXPECT_EQ(b0(fn, handle).first, 1) << fn;
            EXPECT_EQ(cpu.gpr[kV0], 0u) << fn << "/" << std::hex << handle;
            EXPECT_EQ(psx_read_word(entry(kEntries) + 4), 0x4000u) << fn << "/" << std::hex << handle;
            EXPECT_EQ(newest().route, PSX_HLE_ROUTE_SERVED);
            EXPECT_EQ(newest().a0, handle);
            EXPECT_EQ(newest().v0, 0u);
        }
    }
}

TEST_F(BiosHleTest, CostsAreScaledLikeTranslatedBlocks)
{
    enable_call_hle();
    // A scale of 2 halves the charges: 40 becomes 20 and 36 becomes 18.
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(b0(12, 0xF1000000).second, 20u);
    EXPECT_EQ(b0(9, 0xF1000000).second, 18u);
    // The 5 pending cycles and the scaled 20 reach the clock together, which gives the 25 below
    // and an empty batch.
    g_psx_cyc_batch = 5; // a pending batch is charged with it
    g_psx_cyc_batch_limit = 100;
    const uint64_t clock = psx_cycle_count;
    b0(12, 0xF1000000);
    EXPECT_EQ(psx_cycle_count, clock + 25);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// ---- The ring ----

TEST_F(BiosHleTest, RepeatedPollsFoldIntoOneRecord)
{
    enable_call_hle();
    // The task block is found in two steps: the word at 0x108 points to a word that holds its
    // address, 0x80002040, and that is what the record keeps.
    psx_write_word(0xA0000108, 0x80001000);
    psx_write_word(0x80001000, 0x80002040);
    write_event(0, 1, 0x2000, 1, 0x2000, 0);
    cpu.gpr[kRa] = 0x80012000;
    const uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 1000; ++i)
        b0(11, 0xF1000000);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRecord &r = newest();
    EXPECT_EQ(r.seq, seq);
    EXPECT_EQ(r.repeat, 1000u);
    EXPECT_EQ(r.vec, 0xB0u);
    EXPECT_EQ(r.fn, 11u);
    EXPECT_EQ(r.a0, 0xF1000000u);
    EXPECT_EQ(r.ra, 0x80012000u);
    EXPECT_EQ(r.tcb, 0x80002040u);
    EXPECT_EQ(r.exc, 0);
    // The record keeps the times of the first and the last poll, so 1,000 calls at 40 cycles span
    // 999 steps, or 39,960 cycles.
    EXPECT_EQ(r.cycle_last - r.cycle, 999u * 40);
}

TEST_F(BiosHleTest, LookBackCoversTheNewestEightRecords)
{
    psx_bios_hle_configure(0, 1);
    const uint64_t seq = psx_hle_ring_seq();
    cpu.gpr[kT1] = 1;
    // Eight different a0 values fill the look-back window with eight records.
    for (uint32_t i = 0; i < 8; ++i) {
        cpu.gpr[kA0] = i;
        bios_hle_dispatch(&cpu, 0xA0);
    }
    cpu.gpr[kA0] = 0; // eight back: folded
    bios_hle_dispatch(&cpu, 0xA0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 8);
    EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 2u);
    // This ninth record pushes the one with a0 = 0 out of the window, so the next call with a0 = 0
    // gets a record of its own.
    cpu.gpr[kA0] = 8;
    bios_hle_dispatch(&cpu, 0xA0);
    cpu.gpr[kA0] = 0; // nine back: a new record
    bios_hle_dispatch(&cpu, 0xA0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 10);
    EXPECT_EQ(newest().repeat, 1u);
    // a difference in any field makes a new record
    cpu.gpr[kRa] = 4;
    bios_hle_dispatch(&cpu, 0xA0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 11);
}

TEST_F(BiosHleTest, RingKeepsTheNewest16384Records)
{
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
    const uint64_t seq = psx_hle_ring_seq();
    cpu.gpr[kT1] = 2;
    // The loop runs once more than the ring has slots, so the first record, with a0 = 0x10000, is
    // overwritten and 0x10001 is the oldest left. A changing a0 keeps the calls from being folded.
    for (uint32_t i = 0; i <= PSX_HLE_RING_SIZE; ++i) {
        cpu.gpr[kA0] = 0x10000 + i;
        bios_hle_dispatch(&cpu, 0xC0);
    }
    const uint64_t now = psx_hle_ring_seq();
    EXPECT_EQ(now, seq + PSX_HLE_RING_SIZE + 1);
    EXPECT_EQ(psx_hle_ring_entry(now), nullptr);
    // A sequence number whose slot has been reused gives null, not the newer record now stored
    // there.
    EXPECT_EQ(psx_hle_ring_entry(now - PSX_HLE_RING_SIZE - 1), nullptr);
    const PsxHleRecord *oldest = psx_hle_ring_entry(now - PSX_HLE_RING_SIZE);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->seq, now - PSX_HLE_RING_SIZE);
    EXPECT_EQ(oldest->a0, 0x10001u);
}

} // namespace
