// The boot probes a tool arms through environment variables before it has
// connected: one table of cases per variable, what each arms and prints,
// and the two range-list parsers.
#include "debug_server_fixture.h"
#include "scoped_env.h"

#include "core/exec/exec_state.h"
#include "debug/debug_overrides.h"
#include "debug/debug_probes.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "savestate/fntrace.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using test_support::ScopedEnv;

// Feeds environment variables to the start-up parsers and checks what they leave in the
// process-wide debug state. The helper arm() sets one variable, runs both start-up steps with the
// two output streams captured, and returns the text; the test then reads the armed values through
// debug_probes(), debug_overrides() or debug_tables(). That state outlives a case, so loops that
// arm several values call reset() before each one. The tests at the end use a second fixture that
// goes through a real server start, to show which probes depend on the server listening.
class BootProbes : public ::testing::Test {
protected:
    // Resetting on both sides lets a test start from the defaults whatever ran before it in this
    // process, and leaves nothing armed for the suites that follow.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() { test_debug::reset_debug_state(); }

    // Arms the start's probes with one variable set; what standard output
    // and standard error said.
    struct Said {
        std::string out, err;
    };
    // The tests pass a null value to mean that the variable is unset.
    static Said arm(const char *name, const char *value)
    {
        // Declared before the two calls below so that the variable is in place while both of them
        // read the environment.
        ScopedEnv env(name, value);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Two steps, as in a real start: the pad override is armed even if the server cannot
        // listen, while the write-ring ranges wait for a listening start. Dropping either call
        // would leave some of the variables without effect.
        debug_probes_arm_from_env();
        debug_rings_start();
        Said said;
        // GoogleTest allows one capture per stream at a time, so both must be collected here
        // before arm() can run again.
        said.out = ::testing::internal::GetCapturedStdout();
        said.err = ::testing::internal::GetCapturedStderr();
        return said;
    }

    static std::vector<uint32_t> probe_pcs()
    {
        // Copies the first pc_probe_n entries in the order they were armed; slots past that count
        // are not in use.
        std::vector<uint32_t> pcs;
        for (int i = 0; i < debug_probes().pc_probe_n; ++i)
            pcs.push_back(debug_probes().pc_probe[i].pc);
        return pcs;
    }
};

struct PadTypeCase {
    const char *value;
    int type;       // the forced type, -1 when refused or ignored
    const char *out;
    // Tells a refused value from an ignored one: a refusal quotes the value on standard error,
    // while the empty value leaves both streams empty.
    const char *err;
};

TEST_F(BootProbes, TheColdBootPadTypeIsANumberBelowThree)
{
    // The whole text must be a number, in decimal or hexadecimal: 0x1 is accepted as 1, but 1x is
    // refused although it starts with a valid digit. 3 is the first value past the range.
    const PadTypeCase cases[] = {
        {"2", 2, "velmorant: debug cold-boot pad type=2\n", ""},
        {"0x1", 1, "velmorant: debug cold-boot pad type=1\n", ""},
        {"0", 0, "velmorant: debug cold-boot pad type=0\n", ""},
        {"3", -1, "", "velmorant: invalid PSX_DEBUG_INITIAL_PAD_TYPE='3' (expected 0, 1, or 2)\n"},
        {"1x", -1, "", "velmorant: invalid PSX_DEBUG_INITIAL_PAD_TYPE='1x' (expected 0, 1, or 2)\n"},
        {"-1", -1, "", "velmorant: invalid PSX_DEBUG_INITIAL_PAD_TYPE='-1' (expected 0, 1, or 2)\n"},
        {"", -1, "", ""},
    };
    for (const PadTypeCase &c : cases) {
        reset();
        const Said said = arm("PSX_DEBUG_INITIAL_PAD_TYPE", c.value);
        const DebugOverrides &o = debug_overrides();
        EXPECT_EQ(o.pad_type_override, c.type) << c.value;
        EXPECT_EQ(said.out, c.out) << c.value;
        EXPECT_EQ(said.err, c.err) << c.value;
        const bool armed = c.type >= 0;
        // A pad reports a released button as a set bit, so 0xFFFF holds nothing down; -1 means
        // that no override is in force. The zero in input_frames below is what makes it last.
        EXPECT_EQ(o.input_override, armed ? 0xFFFF : -1) << "no button held on port 1, for good";
        EXPECT_EQ(o.input_frames, 0);
        EXPECT_EQ(o.axis_override, armed ? 1 : 0);
        // The four stick bytes read 0x80, the middle of 0 to 255, whether or not the override is
        // armed, so axis_override alone tells the two states apart.
        EXPECT_EQ(std::vector<uint8_t>(o.axis_st, o.axis_st + 4), std::vector<uint8_t>(4, 0x80));
    }
}

TEST_F(BootProbes, FrameRecordingChoosesTheFrame)
{
    // Text without a number reads as 0 and so chooses frame 0, whereas an empty or negative value
    // leaves -1, no frame chosen.
    const struct {
        const char *value;
        int64_t frame;
    } cases[] = {{"30", 30}, {"0x10", 16}, {"", -1}, {"-7", -1}, {"abc", 0}};
    for (const auto &c : cases) {
        reset();
        arm("PSX_RECORD_FRAME", c.value);
        EXPECT_EQ(debug_record_frame(), c.frame) << c.value;
        // Choosing the frame records nothing by itself.
        EXPECT_EQ(debug_record_count(), 0u);
    }
}

TEST_F(BootProbes, TheReadWatchArmsOnlyARangeWithTheHighBoundAbove)
{
    // Equal bounds count as an empty range and arm nothing, and so does a lone bound.
    const struct {
        const char *value;
        int armed;
    } cases[] = {
        {"0x1000,0x2000", 1}, {"4096,4100", 1}, {"0x1000,0x1000", 0}, {"0x2000,0x1000", 0}, {"0x1000", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        reset();
        arm("PSX_READ_WATCH", c.value);
        EXPECT_EQ(g_ram_read_watch_active, c.armed) << c.value;
    }
}

TEST_F(BootProbes, PcProbesArmSixteenDistinctPhysicalPcs)
{
    std::string twenty;
    std::vector<uint32_t> first16;
    // Writes the addresses in decimal and alternates the separators: a space before odd entries, a
    // comma and a tab before even ones. The table has room for sixteen, so the last four are
    // dropped, and the expected values have the segment bits masked off: 0x80010004 becomes
    // 0x10004.
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t pc = 0x80010000u + 4 * i;
        twenty += (i ? (i % 2 ? " " : ",\t") : "") + std::to_string(pc);
        if (i < 16)
            first16.push_back(pc & 0x1FFFFFFFu);
    }
    const Said said = arm("PSX_PC_PROBE", twenty.c_str());
    EXPECT_EQ(probe_pcs(), first16);
    // The message counts the probes that were armed, not the twenty that were listed.
    EXPECT_EQ(said.out, "velmorant: pc_probe armed (16 pcs)\n");
    EXPECT_EQ(debug_probes().pc_probe_armed, 1);
    EXPECT_EQ(debug_probes().pc_probe_sample_max, 48);

    reset();
    // The four spellings of 0x10000 differ in their segment bits or leading zeros and mask to the
    // same address. 0 and 0x80000000 both mask to 0, which is not armed, and the word junk is
    // skipped without ending the list, so 0x20 is still reached.
    arm("PSX_PC_PROBE", "0x80010000 0x00010000,0x10000\n0xA0010000 0 0x80000000 junk 0x20");
    EXPECT_EQ(probe_pcs(), (std::vector<uint32_t>{0x10000, 0x20})) << "KSEG forms and repeats are one probe";
}

TEST_F(BootProbes, AnIntroPresetGoesBeforeTheListedPcs)
{
    // Must stay in scope across arm(), which sets just the other variable. The eight preset PCs
    // then fill the first slots, and the listed 0x80001234 follows as 0x1234.
    ScopedEnv intro("PSX_KX_INTRO_PROBE", "3");
    arm("PSX_PC_PROBE", "0x80001234");
    EXPECT_EQ(probe_pcs(), (std::vector<uint32_t>{0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C,
                                                  0x6A6B8, 0x1234}));
    // An unlisted number such as 9 gives the same first PC and count as preset 1, while 0 and the
    // empty value arm nothing.
    const struct {
        const char *value;
        uint32_t first;
        int n;
    } presets[] = {{"1", 0x44580, 9}, {"2", 0x44580, 8}, {"4", 0x6A608, 9}, {"5", 0x6AAF0, 8}, {"9", 0x44580, 9},
                   {"0", 0, 0},       {"", 0, 0}};
    for (const auto &p : presets) {
        reset();
        const Said said = arm("PSX_KX_INTRO_PROBE", p.value);
        EXPECT_EQ(debug_probes().pc_probe_n, p.n) << p.value;
        EXPECT_EQ(debug_probes().pc_probe[0].pc, p.first) << p.value;
        // The sample limit is 32 while nothing is armed and rises to 48 with a preset.
        EXPECT_EQ(debug_probes().pc_probe_sample_max, p.n ? 48 : 32) << p.value;
        EXPECT_EQ(said.out.empty(), p.n == 0) << said.out;
    }
}

TEST_F(BootProbes, TheCycleWatchClampsItsHitLimit)
{
    // The limit is held between 1 and 1024: 0 becomes 1 and 5000 becomes 1024. An unset or empty
    // variable gives 16.
    const struct {
        const char *n;
        int hits;
    } cases[] = {{nullptr, 16}, {"0", 1}, {"5000", 1024}, {"100", 100}, {"", 16}};
    for (const auto &c : cases) {
        reset();
        ScopedEnv limit("PSX_CYC_WATCH_N", c.n);
        const Said said = arm("PSX_CYC_WATCH", "0x80010000-0x80010100");
        const DebugProbes &p = debug_probes();
        EXPECT_EQ(p.cyc_armed, 1);
        EXPECT_EQ(p.cyc_max_hits, c.hits) << (c.n ? c.n : "unset");
        // The start is stored as a physical address but the end as it was written, so the two
        // cannot be compared directly.
        EXPECT_EQ(p.cyc_anchor_phys, 0x10000u);
        EXPECT_EQ(p.cyc_end_raw, 0x80010100u);
        EXPECT_EQ(said.out, "velmorant: cyc_watch armed from boot pc=0x80010000 end=0x80010100 n=" +
                                std::to_string(c.hits) + "\n");
    }
}

TEST_F(BootProbes, TheCycleWatchCountsArrivalsAndRegions)
{
    ScopedEnv limit("PSX_CYC_WATCH_N", "2");
    arm("PSX_CYC_WATCH", "0x80010000");
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000u, nullptr), 0) << "no break range armed";
    EXPECT_EQ(debug_probes().cyc_hits, 1u) << "the dispatcher's check feeds the watch";
    debug_cyc_watch_observe(0x10000, 10);
    debug_cyc_watch_observe(0x10000, 10); // the same PC at the same cycle counts once
    debug_cyc_watch_observe(0x10000, 20);
    const DebugProbes &p = debug_probes();
    // The dispatcher's check was the first hit and the arrival at cycle 10 the second, which
    // reaches the limit of 2; the arrival at cycle 20 finds the watch disarmed.
    EXPECT_EQ(p.cyc_hits, 2u);
    EXPECT_EQ(p.cyc_ring[1].cycles, 10u);
    EXPECT_EQ(p.cyc_armed, 0) << "the limit disarms";

    reset();
    // With an end address, a hit is a completed region rather than an arrival. The start at cycle
    // 100 opens it, 0x10020 lies between and changes nothing, and the end at 175 closes it with
    // 175 - 100 = 75 cycles. The end matches in its KSEG0 form too.
    arm("PSX_CYC_WATCH", "0x10000-0x10040");
    debug_cyc_watch_observe(0x10040, 5); // the end before a region: nothing
    debug_cyc_watch_observe(0x10000, 100);
    debug_cyc_watch_observe(0x10020, 120);
    debug_cyc_watch_observe(0x80010040, 175);
    ASSERT_EQ(debug_probes().cyc_hits, 1u);
    EXPECT_EQ(debug_probes().cyc_ring[0].cycles, 75u) << "the region's length";
    EXPECT_EQ(debug_probes().cyc_ring[0].pc, 0x10040u);
}

struct RangesCase {
    const char *value;
    int ranges;
    const char *error;
};

TEST_F(BootProbes, BootWriteRingRangesAreCountedOrRefusedWhole)
{
    // Bounds are hexadecimal with or without 0x and are compared as physical addresses:
    // 80003000-3000 is 0x3000 to 0x3000, hence refused. One bad range drops the good ones before
    // it as well, and a trailing comma counts as an empty range.
    const RangesCase cases[] = {
        {"79EB0-79EC0, 80007000 - 80007100", 2, ""},
        {"0x1000-0x2000", 1, ""},
        {"2000-1000", 0, "range 1: hi must exceed lo (physical)"},
        {"1000-2000,80003000-3000", 0, "range 2: hi must exceed lo (physical)"},
        {"1-2,3-4,5-6,7-8,9-A,B-C,D-E,F-10,11-12", 0, "more than 8 ranges"},
        {"1-2,3-4,5-6,7-8,9-A,B-C,D-E,F-10", 8, ""},
        {"1000", 0, "range 1: expected hex lo-hi"},
        {"1000-2000;3000-4000", 0, "range 1: expected hex lo-hi"},
        {"1000-2000,", 0, "range 2: expected hex lo-hi"},
        {"", 0, ""},
    };
    for (const RangesCase &c : cases) {
        reset();
        const Said said = arm("PSX_WTRACE_BOOT_RANGES", c.value);
        EXPECT_EQ(debug_probes().wtrace_env_ranges, c.ranges) << c.value;
        EXPECT_STREQ(debug_probes().wtrace_env_error, c.error) << c.value;
        // Both tables hold one range of their own without the variable, hence the 1 added to the
        // count.
        EXPECT_EQ(debug_tables().wtrace_boot_range_count, 1 + c.ranges);
        EXPECT_EQ(debug_tables().wtrace_trans_range_count, 1 + c.ranges);
        // A refusal goes to standard output here, not to standard error as for the pad type.
        const std::string refused =
            *c.error ? std::string("velmorant: PSX_WTRACE_BOOT_RANGES refused (") + c.error +
                           "); no extra write-ring ranges armed\n"
                     : "";
        EXPECT_EQ(said.out, refused);
    }
}

TEST_F(BootProbes, TheFunctionFilterNeedsTwoIncreasingBounds)
{
    // The bounds keep their segment bits, unlike the PC probes. Blanks may surround a separator
    // but do not replace one, so 0x1000 0x2000 is refused. A refused value leaves the filter
    // inactive with the full range of 0 to 0xFFFFFFFF.
    const struct {
        const char *value;
        int active;
        uint32_t lo, hi;
    } cases[] = {
        {"0x1000 - 0x2000", 1, 0x1000, 0x2000},
        {"0x80010000,0x80020000", 1, 0x80010000, 0x80020000},
        {"16:32", 1, 16, 32},
        {"16 ;\t32", 1, 16, 32},
        {"0x1000,0x1000", 0, 0, 0xFFFFFFFF},
        {"0x2000-0x1000", 0, 0, 0xFFFFFFFF},
        {"0x1000 0x2000", 0, 0, 0xFFFFFFFF},
        {"abc", 0, 0, 0xFFFFFFFF},
        {"0x1000,", 0, 0, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        reset();
        const Said said = arm("PSX_FN_FILTER", c.value);
        const DebugProbes &p = debug_probes();
        EXPECT_EQ(p.fn_trace_active, c.active) << c.value;
        EXPECT_EQ(p.fn_trace_filter_lo, c.lo) << c.value;
        EXPECT_EQ(p.fn_trace_filter_hi, c.hi) << c.value;
        EXPECT_EQ(said.out + said.err, "") << "no message";
    }
}

TEST_F(BootProbes, TraceRangeListsParseToPhysicalPairs)
{
    // The result is the number of pairs, -1 for malformed text or -2 when there are more pairs
    // than the room given, here three. A trailing semicolon is accepted, and a bound that does not
    // fit 32 bits is malformed.
    uint32_t out[3][2] = {};
    const struct {
        const char *text;
        int result;
    } cases[] = {
        {"0x80010000,0x80020000; 0x1000 , 0x2000", 2},
        {" 16,32 ", 1},
        {"1,2;3,4;5,6", 3},
        {"1,2;3,4;5,6;7,8", -2},
        {"", 0},
        {"  \t", 0},
        {"1,2;", 1},
        {"2,1", -1},
        {"1;2", -1},
        {"1,-2", -1},
        {"1,x", -1},
        {"1,99999999999", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, 3), c.result) << c.text;
    // Asserted because the array still holds pairs from the loop above, which would be read as
    // results if this call failed.
    ASSERT_EQ(psx_debug_parse_trace_ranges("0x80010000,0x80020000;0xA0001000,0xA0002000", out, 3), 2);
    EXPECT_EQ(out[0][0], 0x10000u);
    EXPECT_EQ(out[0][1], 0x20000u);
    EXPECT_EQ(out[1][0], 0x1000u);
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, out, 3), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 3), -1);
}

TEST_F(BootProbes, TheFmvQuietSwitchHonoursItsVariable)
{
    // Text that is not a number, such as yes, still means quiet; 0 and 00 switch it off.
    const struct {
        const char *value;
        int quiet;
    } cases[] = {{nullptr, 1}, {"1", 1}, {"yes", 1}, {"0", 0}, {"00", 0}};
    for (const auto &c : cases) {
        ScopedEnv env("PSX_DEBUG_FMV_QUIET", c.value);
        // The variable can veto a request for quiet: with 0 set, this call leaves the switch off.
        debug_server_set_fmv_quiet(1);
        EXPECT_EQ(debug_server_fmv_quiet(), c.quiet) << (c.value ? c.value : "unset");
        debug_server_set_fmv_quiet(0);
        EXPECT_EQ(debug_server_fmv_quiet(), 0);
    }
}

// A separate fixture, because these tests need a port and a server start, which DebugServerTest
// supplies.
class BootProbesAtStart : public test_debug::DebugServerTest {};

TEST_F(BootProbesAtStart, TheProbesAreArmedEvenWhenTheServerCannotListen)
{
    ScopedEnv env("PSX_DEBUG_INITIAL_PAD_TYPE", "1");
    env.set("PSX_WTRACE_BOOT_RANGES", "1000-2000");
    // Listens on the server's own loopback port, so that the server's attempt to listen there
    // fails.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    ::testing::internal::CaptureStdout();
    // Called directly rather than through start(), since this attempt is meant to fail.
    debug_server_init(port_);
    ::testing::internal::GetCapturedStdout();
    ::close(blocker);
    EXPECT_EQ(debug_overrides().pad_type_override, 1);
    EXPECT_EQ(debug_probes().wtrace_env_ranges, 0) << "the ring ranges come with a listening start";
    EXPECT_EQ(debug_tables().wtrace_count, 0);

    ::testing::internal::CaptureStdout();
    // The port is free again, so the same variables now take full effect, including the ring
    // ranges that the failed attempt left alone.
    ASSERT_TRUE(start());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(debug_probes().wtrace_env_ranges, 1);
    // The table's own range plus the one from the variable.
    EXPECT_EQ(debug_tables().wtrace_boot_range_count, 2);
    EXPECT_EQ(debug_tables().wtrace_count, 22) << "the default write-trace ranges";
    EXPECT_EQ(debug_tables().rtrace_count, 2);
    EXPECT_EQ(debug_tables().rtrace[0].lo, 0x1F801800u);
}

// The function-entry trace's own parser arms the addresses listed in its
// variable, once the server starts.
TEST_F(BootProbesAtStart, TheFunctionEntryTraceIsArmedFromItsVariable)
{
    ScopedEnv env("PSX_FNTRACE_ARM", "0x80010000, 0x80020000");
    EXPECT_EQ(fntrace_arm_count(), 0u) << "nothing is armed before the server starts";
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(start());
    ::testing::internal::GetCapturedStdout();
    // Asserted so that the two reads below stay within the armed entries. The addresses keep their
    // segment bits.
    ASSERT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80020000u);
}

} // namespace
