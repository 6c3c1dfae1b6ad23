// VSync-query fast path: which calls are answered on the host, what the
// answer leaves in the registers, the stack and the clock, and the time
// jumps to the next event during a CD-ROM load. Each test starts from the
// fast path's reset state.
#include "core/bios/vsync_query.h"
#include "bus_fixture.h"
#include "core/bus/console_devices.h"
#include "core/exec/overlay_hooks.h"
#include "core/time/cycles.h"
#include "host/startup/console_wiring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Sets up guest memory and registers as a caller of the routine would leave them, offers the call
// to psx_vsync_query_hle_try and compares registers, stack, cycle count and statistics with what
// is expected. A result of 1 means the call was answered on the host, and 0 leaves it to the
// translated routine. The CD-ROM is replaced by s_cdrom through the device hooks, so a test
// decides whether a load is running and how far away the next interrupt is. The statistics are
// read before and after each call and compared as differences.
constexpr uint32_t kEntry = 0x80051000u;
constexpr uint32_t kCounter = 0x80091000u;
constexpr uint32_t kGpuStatPtr = 0x80091004u;
constexpr uint32_t kTimer1Ptr = 0x80091008u;
constexpr uint32_t kCache = 0x8009100Cu;
constexpr uint32_t kStack = 0x801FFE00u;
constexpr uint32_t kCaller = 0x80012348u;
// What the translated routine charges for a query: its three blocks.
constexpr uint64_t kQueryCycles = 26 + 6 + 12;

// Listed callers: one on the main list, one on the extra list, one on both.
constexpr uint32_t kMainSite = 0x80040000u;
constexpr uint32_t kExtraSite = 0x80050000u;
// An address on both lists shows which list takes precedence: its jumps are counted as main ones.
constexpr uint32_t kBothSite = 0x80031000u;

struct Stats {
    uint64_t calls, handled, mode, diagnostic, layout, hits, cycles, extra_hits, extra_cycles;
};

uint64_t member(const std::string &json, const std::string &name)
{
    const size_t at = json.find("\"" + name + "\":");
    EXPECT_NE(at, std::string::npos) << name;
    // The offset skips the name, its two quotes and the colon. The conversion stops at the comma
    // after the digits.
    return std::stoull(json.substr(at + name.size() + 3));
}

Stats stats()
{
    char text[1024];
    psx_vsync_query_hle_stats_json(text, sizeof text);
    const std::string j = text;
    // The values fill Stats by position, so this list must keep the order of the struct's members.
    return {member(j, "calls"),          member(j, "handled"),        member(j, "fallback_mode"),
            member(j, "fallback_diagnostic"), member(j, "fallback_layout"), member(j, "horizon_hits"),
            member(j, "horizon_cycles"), member(j, "extra_horizon_hits"), member(j, "extra_horizon_cycles")};
}

// The CD-ROM as the fast path sees it.
struct FakeCdrom {
    int loading;
    uint32_t horizon;     // cycles to its interrupt under the game's I_MASK
    uint32_t any_horizon; // under every line
};
// The device hooks are plain function pointers without a context argument, so the fake's state has
// to be global.
FakeCdrom s_cdrom;

int cdrom_loading(void)
{
    return s_cdrom.loading;
}

uint32_t cdrom_irq_in(uint32_t mask)
{
    // Two answers let a test set the next unmasked interrupt apart from the next one on any line,
    // which decides the near-event cases.
    return mask == 0xFFFFFFFFu ? s_cdrom.any_horizon : s_cdrom.horizon;
}

int precise_on(void)
{
    return 1;
}

class VsyncQueryTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        psx_devices_service_to_now();
        // The reset empties the site lists and zeroes the counters, so the sites below must be
        // added after it.
        psx_vsync_query_hle_reset();
        psx_vsync_query_hle_configure(kEntry, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
        // The fast path checks these two pointers before it answers. They must hold the addresses
        // of the GPU status register and of counter 1, or the call is refused as an unknown
        // layout.
        poke(kGpuStatPtr, 0x1F801814u);
        poke(kTimer1Ptr, 0x1F801110u);
        poke(kCounter, 1234);
        poke(kCache, 77);
        cpu.gpr[4] = 0xFFFFFFFFu; // a query
        // Recognisable values in the two saved registers let a test find them again in the stack
        // frame.
        cpu.gpr[16] = 0x16161616u;
        cpu.gpr[17] = 0x17171717u;
        cpu.gpr[29] = kStack;
        cpu.gpr[31] = kCaller;
        // By default no load is running and no interrupt is due, all ones meaning none.
        s_cdrom = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
        PsxConsoleDevices devices = {};
        devices.cdrom_load_in_progress = cdrom_loading;
        devices.cdrom_cycles_to_irq = cdrom_irq_in;
        psx_console_devices_install(&devices);
        for (uint32_t site : {kMainSite, kBothSite})
            psx_vsync_query_hle_add_event_horizon_site(site);
        for (uint32_t site : {kExtraSite, kBothSite})
            psx_vsync_query_hle_add_extra_event_horizon_site(site);
    }

    void TearDown() override
    {
        psx_vsync_query_hle_reset();
        // The fake hooks point to functions of this test, so the real wiring is put back for the
        // tests that follow.
        psx_console_wire();
        BusTest::TearDown();
    }

    void poke(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }
    // The mask turns a guest address into an offset in 2 MiB of RAM: 0x801FFDF8 becomes 0x1FFDF8.
    static uint32_t peek(uint32_t address) { return ram_word(address & 0x1FFFFFu); }
};

TEST_F(VsyncQueryTest, WithoutARoutineNothingIsAnswered)
{
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    const Stats before = stats();
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kEntry), 0);
    // Address 0 equals the configured entry here, and it must still not count as a match.
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0), 0);
    EXPECT_EQ(stats().calls, before.calls);
    psx_vsync_query_hle_configure(kEntry, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    // An address other than the entry is turned away before the call counter is touched.
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kEntry + 4), 0) << "only the entry is offered";
    EXPECT_EQ(stats().calls, before.calls);
}

TEST_F(VsyncQueryTest, AQueryIsAnsweredWithTheRoutinesEffects)
{
    const Stats before = stats();
    const uint64_t start = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kEntry), 1);
    EXPECT_EQ(cpu.gpr[2], 1234u) << "the vertical-blank count";
    EXPECT_EQ(cpu.gpr[3], 77u) << "the cached counter value";
    EXPECT_EQ(cpu.gpr[16], 0x16161616u);
    EXPECT_EQ(cpu.gpr[17], 0x17171717u);
    EXPECT_EQ(cpu.gpr[29], kStack);
    EXPECT_EQ(cpu.gpr[31], kCaller);
    EXPECT_EQ(cpu.pc, kCaller);
    // The routine saves three registers in its frame, and guest code could later read that memory.
    // The host answer therefore writes the same words below the stack pointer, although the
    // pointer itself ends unchanged.
    EXPECT_EQ(peek(kStack - 8), kCaller);
    EXPECT_EQ(peek(kStack - 12), 0x17171717u);
    EXPECT_EQ(peek(kStack - 16), 0x16161616u);
    // The debug record of the last store must also look as if the routine had made it, with its
    // address 28 bytes past the entry.
    EXPECT_EQ(g_debug_last_store_pc, kEntry + 28);
    EXPECT_EQ(psx_get_cycle_count() - start, kQueryCycles);
    const Stats after = stats();
    EXPECT_EQ(after.calls, before.calls + 1);
    EXPECT_EQ(after.handled, before.handled + 1);
    EXPECT_EQ(after.hits + after.extra_hits, before.hits + before.extra_hits) << "no CD-ROM load, no jump";
}

TEST_F(VsyncQueryTest, RefusedCallsAreCountedAndLeftToTheTranslatedRoutine)
{
    // Each case changes one condition and names the fallback counter that must grow. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char *what;
        void (*arrange)(CPUState &cpu);
        uint64_t Stats::*counter;
    } cases[] = {
        {"a real wait", [](CPUState &cpu) { cpu.gpr[4] = 0; }, &Stats::mode},
        {"switched off", [](CPUState &) { psx_vsync_query_hle_set_enabled(0); }, &Stats::mode},
        {"precise mode",
         [](CPUState &) {
             PsxOverlayHooks hooks = {};
             hooks.precise_mode_active = precise_on;
             psx_overlay_hooks_install(&hooks);
         },
         &Stats::diagnostic},
        {"another GPU status address", [](CPUState &) { psx_host_write_word(kGpuStatPtr, 0x1F801810u); },
         &Stats::layout},
        {"another timer address", [](CPUState &) { psx_host_write_word(kTimer1Ptr, 0x1F801100u); }, &Stats::layout},
    };
    for (const Case &c : cases) {
        // The cases change global switches and guest memory, so the fixture is rebuilt by hand
        // before each one.
        TearDown();
        SetUp();
        c.arrange(cpu);
        // The copy is taken after the arrangement, so the comparison below sees just what the
        // refused call did. A refusal must leave every register alone, because the translated
        // routine then runs from this state.
        const CPUState saved = cpu;
        const Stats before = stats();
        const uint64_t start = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kEntry), 0) << c.what;
        const Stats after = stats();
        EXPECT_EQ(after.*c.counter, before.*c.counter + 1) << c.what;
        EXPECT_EQ(after.calls, before.calls + 1) << c.what;
        EXPECT_EQ(after.handled, before.handled) << c.what;
        EXPECT_EQ(std::memcmp(&saved, &cpu, sizeof cpu), 0) << c.what;
        EXPECT_EQ(psx_get_cycle_count(), start) << c.what;
    }
}

TEST_F(VsyncQueryTest, DuringACdromLoadListedCallersJumpToTheNextEvent)
{
    // The last two fields are the cycles expected to be jumped on each list's account, with 0 for
    // no jump. The limit of 1200000 is inclusive. When the unmasked event is only 64 cycles away,
    // the next interrupt on any line is taken instead: 900 in one case, and no jump where that is
    // also 64 or absent.
    struct Case {
        const char *what;
        int loading;
        uint32_t ra, horizon, any_horizon;
        int horizon_on, extra_on, any;
        uint64_t main_cycles, extra_cycles;
    } cases[] = {
        {"no load", 0, kMainSite, 5000, 5000, 1, 1, 0, 0, 0},
        {"main site", 1, kMainSite, 5000, 5000, 1, 1, 0, 5000, 0},
        {"extra site", 1, kExtraSite, 5000, 5000, 1, 1, 0, 0, 5000},
        {"extra site, extra off", 1, kExtraSite, 5000, 5000, 1, 0, 0, 0, 0},
        {"both lists count as main", 1, kBothSite, 5000, 5000, 1, 1, 0, 5000, 0},
        {"unlisted caller", 1, kCaller, 5000, 5000, 1, 1, 0, 0, 0},
        {"unlisted caller, any caller on", 1, kCaller, 5000, 5000, 1, 1, 1, 5000, 0},
        {"horizons off", 1, kMainSite, 5000, 5000, 0, 1, 1, 0, 0},
        {"near event: the CD-ROM's next interrupt", 1, kMainSite, 64, 900, 1, 1, 0, 900, 0},
        {"near event, CD-ROM interrupt near too", 1, kMainSite, 64, 64, 1, 1, 0, 0, 0},
        {"near event, no CD-ROM interrupt", 1, kMainSite, 64, 0xFFFFFFFFu, 1, 1, 0, 0, 0},
        {"event at the limit", 1, kMainSite, 1200000, 1200000, 1, 1, 0, 1200000, 0},
        {"event past the limit", 1, kMainSite, 1200001, 1200001, 1, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        // These settings must follow SetUp, which puts the fake and the switches back to their
        // defaults.
        s_cdrom = {c.loading, c.horizon, c.any_horizon};
        psx_vsync_query_hle_set_horizon_enabled(c.horizon_on);
        psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_on);
        psx_vsync_query_hle_set_horizon_any(c.any);
        cpu.gpr[31] = c.ra;
        const Stats before = stats();
        uint64_t hits_before = 0, cycles_before = 0;
        psx_vsync_query_hle_horizon_totals(&hits_before, &cycles_before);
        const uint64_t start = psx_get_cycle_count();
        // The call is answered whether or not time jumps, since the jump is an addition to the
        // answer and not a condition for it.
        ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kEntry), 1) << c.what;
        const Stats after = stats();
        EXPECT_EQ(after.hits - before.hits, c.main_cycles ? 1u : 0u) << c.what;
        EXPECT_EQ(after.cycles - before.cycles, c.main_cycles) << c.what;
        EXPECT_EQ(after.extra_hits - before.extra_hits, c.extra_cycles ? 1u : 0u) << c.what;
        EXPECT_EQ(after.extra_cycles - before.extra_cycles, c.extra_cycles) << c.what;
        // A jump comes on top of the 44 cycles of the query itself, so the plain main-site case
        // advances the clock by 5044.
        EXPECT_EQ(psx_get_cycle_count() - start, kQueryCycles + c.main_cycles + c.extra_cycles) << c.what;
        EXPECT_EQ(cpu.gpr[2], 1234u) << c.what;
        uint64_t hits = 0, cycles = 0;
        psx_vsync_query_hle_horizon_totals(&hits, &cycles);
        // The totals add up both lists, unlike the separate members of the statistics text.
        EXPECT_EQ(cycles - cycles_before, c.main_cycles + c.extra_cycles) << c.what;
    }
}

TEST_F(VsyncQueryTest, SwitchesReturnWhatTheySet)
{
    // Any value but 0 is stored and returned as 1, as 7 and -1 show.
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(7), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_enabled(0), 0);
    EXPECT_EQ(psx_vsync_query_hle_set_extra_horizon_enabled(-1), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(1), 1);
    char text[1024];
    psx_vsync_query_hle_stats_json(text, sizeof text);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(text).rfind("\"enabled\":1,\"horizon_enabled\":0,\"extra_horizon_enabled\":1,"
                                      "\"horizon_any\":1,",
                                      0),
              0u)
        << text;
}

} // namespace
