// Patch-site tables: what installing keeps, the lookups, the mod selectors
// with their session rules, and immediates patched into interpreted code.
#include "interp_fixture.h"

#include "overlay/patch_sites.h"
#include "psx_cpu.h"

#include <string>
#include <vector>

using namespace mips;
using test_support::InterpTest;

namespace {

// The expected word most sites here share: its target is t0 and its own immediate is 5.
constexpr uint32_t kAddiu = addiu(t0, zero, 5);

// group is the selector slot the site answers to. value_count is taken from the length of the list
// as given, which lets a test build records with no value or with too many.
PSXModImmediateSite immediate(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values)
{
    PSXModImmediateSite s{address, expected, group, static_cast<uint32_t>(values.size()), {}};
    for (size_t i = 0; i < values.size() && i < 16; ++i)
        s.values[i] = values[i];
    return s;
}

// Sets one selector inside an activation window, as a plugin would.
int select_during_activation(uint32_t slot, uint32_t selector)
{
    // The window is closed again before returning, so a selector set through here leaves no
    // activation open for the next call. The result is the setter's own.
    psx_mod_immediate_begin_activation();
    const int r = psx_mod_set_immediate_selector(slot, selector);
    psx_mod_immediate_end_activation();
    return r;
}

class PatchSitesTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        clear();
    }
    void TearDown() override
    {
        clear();
        InterpTest::TearDown();
    }
    // Site tables, the clamp switch, selectors and session state are process-wide, so they are
    // emptied before a test and after it. Otherwise sites left behind would patch code that a
    // later test puts at the same address.
    static void clear()
    {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
    }
    // Installs records and returns what they wrote to standard error.
    template <class Install> static std::string stderr_of(Install install)
    {
        // The install callback runs between the start and end of the capture, so a test can
        // compare the warning text exactly, the empty string meaning that nothing was printed.
        testing::internal::CaptureStderr();
        install();
        return testing::internal::GetCapturedStderr();
    }
};

// ---- Draw-distance clamps ----

TEST_F(PatchSitesTest, ClampListsAreCutAt256WithAWarning)
{
    struct Case {
        int count;
        int installed;
        std::string warning;
    } cases[] = {
        {256, 256, ""},
        {257, 256, "velmorant: [[draw_distance.clamp]] lists 257 sites; keeping the first 256\n"},
        {0, 0, ""},
        {-1, 0, ""},
    };
    // One site more than the limit, so that the count of 257 has real records behind it.
    std::vector<PSXDrawDistanceClampSite> sites(257);
    for (size_t i = 0; i < sites.size(); ++i)
        sites[i] = {0x80010000u + 4u * static_cast<uint32_t>(i), kAddiu, 9, 100};
    for (const Case &c : cases) {
        int installed = -1;
        EXPECT_EQ(stderr_of([&] { installed = psx_draw_distance_set_clamp_sites(sites.data(), c.count); }), c.warning)
            << c.count;
        EXPECT_EQ(installed, c.installed) << c.count;
        EXPECT_EQ(psx_draw_distance_clamp_site_count(), c.installed) << c.count;
    }
    // A null list installs nothing even with a positive count.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(nullptr, 5), 0);
}

TEST_F(PatchSitesTest, ClampSitesAreFoundByPhysicalAddressAndExpectedWord)
{
    // Unsorted, in three segments, one register beyond 5 bits.
    const PSXDrawDistanceClampSite sites[] = {
        {0xA0012008, kAddiu, 10, 7}, {0x00012000, kAddiu, 9 + 32, -5}, {0x80012004, nop(), 11, 0}};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(sites, 3), 3);
    // Sites are stored and looked up by physical address: 0x80012000, 0xA0012000 and 0x00012000
    // all become 0x00012000. Register 9 + 32 = 41 is cut to its low five bits, which gives 9.
    const PSXDrawDistanceClampSite *first = psx_draw_distance_clamp_find(0x80012000, kAddiu);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address, 0x00012000u);
    EXPECT_EQ(first->reg, 9u) << "register masked to 5 bits";
    EXPECT_EQ(first->max, -5);
    ASSERT_NE(psx_draw_distance_clamp_find(0x00012008, kAddiu), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x00012008, kAddiu)->reg, 10u);
    EXPECT_EQ(psx_draw_distance_clamp_find(0xA0012004, nop())->address, 0x00012004u);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80012000, kAddiu + 1), nullptr) << "another word: no effect";
    // A site applies only where its expected word is still in place. The two addresses after this
    // one lie just past the last site and just before the first, the edges of the sorted range.
    EXPECT_EQ(psx_draw_distance_clamp_find(0x8001200C, kAddiu), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80011FFC, kAddiu), nullptr);
}

TEST_F(PatchSitesTest, ClampsAreLiveWhileTheSwitchIsOnAndSitesExist)
{
    const PSXDrawDistanceClampSite site = {0x80012000, kAddiu, 9, 100};
    psx_mod_set_draw_distance_clamp(1);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    // The live flag needs both the switch and at least one site, and it is brought up to date from
    // either side: by the switch, and by installing or removing sites.
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0) << "no sites";
    psx_draw_distance_set_clamp_sites(&site, 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    psx_mod_set_draw_distance_clamp(0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);
    // A nonzero switch value reads back as 1.
    psx_mod_set_draw_distance_clamp(7);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    // The switch is still on here; taking the sites away is enough to clear the live flag.
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

// Translated code at a clamp site is handed the register's value capped as
// the interpreter caps it: only while clamps are live, only for the site's
// register and word, and never raised.
TEST_F(PatchSitesTest, TranslatedCodeIsClampedAtTheSiteAlone)
{
    const uint32_t word = addiu(t1, t1, 16);
    const PSXDrawDistanceClampSite site = {0x80012000, word, 9, 100};
    psx_draw_distance_set_clamp_sites(&site, 1);
    // The comparison is signed: 0xFFFFFFF0 is -16, which is under the maximum of 100 and passes
    // unchanged, where an unsigned comparison would cap it. 500 is over the maximum and becomes
    // 100.
    const struct {
        const char *what;
        bool on;
        uint32_t pc, word, reg, v, capped;
    } cases[] = {
        {"switch off", false, 0x80012000, word, 9, 500, 500},
        {"above the maximum", true, 0x80012000, word, 9, 500, 100},
        {"the KSEG1 alias", true, 0xA0012000, word, 9, 500, 100},
        {"below the maximum", true, 0x80012000, word, 9, 0xFFFFFFF0u, 0xFFFFFFF0u},
        {"another register", true, 0x80012000, word, 10, 500, 500},
        {"another word", true, 0x80012000, word + 1, 9, 500, 500},
        {"another address", true, 0x80012004, word, 9, 500, 500},
    };
    for (const auto &c : cases) {
        psx_mod_set_draw_distance_clamp(c.on ? 1 : 0);
        EXPECT_EQ(psx_site_clamp(c.pc, c.word, c.reg, c.v), c.capped) << c.what;
    }
}

// ---- Mod immediates: installing ----

TEST_F(PatchSitesTest, MalformedImmediateRecordsAreSkipped)
{
    // Slot 63 and a list of 15 values are the largest a record may have, so the first two records
    // are kept and the other three are dropped without a message.
    std::vector<PSXModImmediateSite> sites = {
        immediate(0x80010000, kAddiu, 0, {1}),
        immediate(0x80010004, kAddiu, 63, std::vector<uint16_t>(15, 1)),
        immediate(0x80010008, kAddiu, 64, {1}),  // slot out of range
        immediate(0x8001000C, kAddiu, 0, {}),    // no value
        immediate(0x80010010, kAddiu, 0, std::vector<uint16_t>(16, 1)), // 16 values
    };
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), 5), 2); }), "");
    EXPECT_EQ(psx_mod_immediate_site_count(), 2);
    EXPECT_EQ(psx_mod_immediate_set_sites(nullptr, 3), 0);
    EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), 0), 0);
}

TEST_F(PatchSitesTest, ImmediateListsAreCutAt4096WithAWarning)
{
    std::vector<PSXModImmediateSite> sites(4097);
    for (size_t i = 0; i < sites.size(); ++i)
        sites[i] = immediate(0x80010000u + 4u * static_cast<uint32_t>(i), kAddiu, 0, {1});
    sites[4096].value_count = 0; // a bad record past the cut is not even looked at
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), 4096), 4096); }), "");
    // The cut goes by the count the caller gives, and records are checked after it. Of the 4097
    // records the first 4096 are taken, and the bad one among them leaves 4095. Checking first
    // would have left 4095 good records and no reason to warn.
    sites[0].value_count = 0;
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), 4097), 4095); }),
              "velmorant: [[mod_immediate.sites]] lists 4097 sites; keeping the first 4096\n");
}

// ---- Mod immediates: selectors and sessions ----

TEST_F(PatchSitesTest, SelectorsAreSetOnlyDuringActivation)
{
    const PSXModImmediateSite site = immediate(0x80010000, kAddiu, 5, {1});
    psx_mod_immediate_set_sites(&site, 1);
    // Without an open activation window the setter returns 0 and the slot keeps its selector, here
    // still 0.
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 1), 0) << "outside activation";
    EXPECT_EQ(psx_mod_immediate_select(5), 0u);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);

    // Slots run from 0 to 63 and selectors from 0 to 15. The last case puts slot 5 back to 0, so
    // slot 63 is the one left with a nonzero selector for the checks after the loop.
    struct Case {
        uint32_t slot, selector;
        int result;
    } cases[] = {{5, 1, 1}, {63, 15, 1}, {64, 1, 0}, {5, 16, 0}, {5, 0, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(select_during_activation(c.slot, c.selector), c.result) << c.slot << " " << c.selector;
        if (c.result) {
            EXPECT_EQ(psx_mod_immediate_selector(c.slot), c.selector);
        }
    }
    // A slot out of range reads as selector 0.
    EXPECT_EQ(psx_mod_immediate_select(64), 0u);
    EXPECT_EQ(psx_mod_immediate_select(63), 15u);
    // The one site belongs to slot 5, whose selector is 0 again. The flag is still set, so it
    // tells that sites exist and some selector is nonzero, not that a site will be patched.
    EXPECT_EQ(g_psx_mod_immediate_live, 1) << "slot 63 still selects";
}

TEST_F(PatchSitesTest, SelectorsWithoutSitesAreKeptButNotLive)
{
    // With no sites installed the setter returns 0 yet keeps the 3, so a result of 0 does not by
    // itself mean that the selector was dropped. It takes effect once a site list arrives.
    EXPECT_EQ(select_during_activation(2, 3), 0);
    EXPECT_EQ(psx_mod_immediate_select(2), 3u);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    const PSXModImmediateSite site = immediate(0x80010000, kAddiu, 2, {1});
    psx_mod_immediate_set_sites(&site, 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1) << "installing updates the live flag";
}

TEST_F(PatchSitesTest, AnOnlineSessionRefusesNonzeroSelectors)
{
    const PSXModImmediateSite site = immediate(0x80010000, kAddiu, 5, {1});
    psx_mod_immediate_set_sites(&site, 1);
    psx_mod_immediate_begin_session(1);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(select_during_activation(5, 0), 1) << "selector 0 is accepted online";
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    // Online, a nonzero selector is refused and also marks the session invalid. Selector 0 changes
    // no code, which is why the call before this one left the session valid.
    EXPECT_EQ(select_during_activation(5, 1), 0);
    EXPECT_EQ(psx_mod_immediate_select(5), 0u);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);

    // The argument 0 starts a session that is not online, so the same selector is accepted from
    // here on.
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1) << "a new session forgets the refusal";
    EXPECT_EQ(select_during_activation(5, 1), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
}

TEST_F(PatchSitesTest, SessionsAndResetsClearTheSelectors)
{
    const PSXModImmediateSite site = immediate(0x80010000, kAddiu, 5, {1});
    psx_mod_immediate_set_sites(&site, 1);
    ASSERT_EQ(select_during_activation(5, 1), 1);
    // A new session clears the selectors even when it is not online, while the site list stays
    // installed.
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_select(5), 0u);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);

    psx_mod_immediate_begin_session(1);
    select_during_activation(5, 1);
    ASSERT_EQ(psx_mod_immediate_session_valid(), 0);
    // The reset is made inside an open activation window, after a refusal in an online session, so
    // that the checks below can tell the three things it puts back: validity, the window and the
    // online state.
    psx_mod_immediate_begin_activation();
    psx_mod_immediate_reset();
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 1), 0) << "a reset closes activation";
    // An online session would refuse this selector, so reading back 1 shows that the reset ended
    // the online state.
    select_during_activation(5, 1);
    EXPECT_EQ(psx_mod_immediate_select(5), 1u) << "and the session is no longer online";
}

// ---- Mod immediates in interpreted code ----

TEST_F(PatchSitesTest, TheSelectedValueReplacesTheImmediate)
{
    // Two game versions of the instruction at one address, one record each.
    const uint32_t other = addiu(t0, zero, 6);
    // Both records name the same address and are told apart by the expected word. They also use
    // different slots, so setting slot 3 leaves the record for the other word at its own
    // immediate.
    const PSXModImmediateSite sites[] = {immediate(kCode, other, 4, {300}), immediate(kCode, kAddiu, 3, {100, 200})};
    psx_mod_immediate_set_sites(sites, 2);
    // Selector n takes value n - 1 of the list: 1 gives 100 and 2 gives 200. Selector 0, or one
    // past the end of the list, leaves the instruction's own immediate.
    struct Case {
        uint32_t selector;
        uint32_t word;
        uint32_t t0;
    } cases[] = {
        {0, kAddiu, 5},   // the instruction's own immediate
        {1, kAddiu, 100},
        {2, kAddiu, 200},
        {3, kAddiu, 5},   // beyond the record's two values
        {2, other, 6},    // the other version's record, whose slot is 0
    };
    for (const Case &c : cases) {
        select_during_activation(3, c.selector);
        put(kCode, {c.word, jr(ra), nop()});
        // Cleared so that a value left by the case before cannot pass for this one's result.
        cpu.gpr[t0] = 0;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(cpu.gpr[t0], c.t0) << "selector " << c.selector;
        // The word translated code runs there.
        EXPECT_EQ(psx_site_immediate(kCode, c.word), (c.word & 0xFFFF0000u) | c.t0) << "selector " << c.selector;
    }
}

TEST_F(PatchSitesTest, PatchingKeepsTheUpperHalfAndFindsAnySegment)
{
    // The upper half holds the opcode and both registers, so the patched word is still ori t1, t2,
    // with 0xBEEF in place of 0x1234. The site is given by its KSEG1 address and is found through
    // KSEG0 and the plain physical address too.
    const uint32_t word = ori(t1, t2, 0x1234);
    const PSXModImmediateSite site = immediate(0xA0012000, word, 0, {0xBEEF});
    psx_mod_immediate_set_sites(&site, 1);
    select_during_activation(0, 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80012000, word), (word & 0xFFFF0000u) | 0xBEEF);
    EXPECT_EQ(psx_mod_immediate_patch(0x00012000, word), (word & 0xFFFF0000u) | 0xBEEF);
    // An address without a site, or a word other than the expected one, comes back unchanged; word
    // ^ 1 differs just in the immediate, 0x1235, and that is enough.
    EXPECT_EQ(psx_mod_immediate_patch(0x80012004, word), word);
    EXPECT_EQ(psx_mod_immediate_patch(0x80012000, word ^ 1), word ^ 1);
}

} // namespace
