// Widescreen rewrites in the interpreter: each kind of instruction the
// widescreen layer widens, assembled at a configured site and run through
// the RAM-code dispatch, gives the layer's answer while a mode and sites
// are set, and its own result without them; the automatic cull caches scan
// again when the code under them changes; the backdrop scan finds the
// background layer's placement idiom and its two bounds.
#include "interp_fixture.h"

#include "core/exec/report_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_bg2d.h"
#include "gpu/widescreen/ws_cull_sites.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gpu/widescreen/ws_tags.h"
#include "overlay/interp.h"
#include "overlay/ws_backdrop.h"
#include "overlay/ws_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace mips;
using test_support::InterpTest;

namespace {

constexpr int kMargin = 40;

class WsRewriteTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        ws_state_reset();
        ws_rewrite_refresh();
    }

    void TearDown() override
    {
        ws_state_reset();
        ws_rewrite_refresh();
        InterpTest::TearDown();
    }

    // Words written as data (not marked as code), then a new code
    // generation.
    static void put_words(uint32_t address, const std::vector<uint32_t> &words)
    {
        for (size_t i = 0; i < words.size(); ++i)
            put_data(address + 4 * static_cast<uint32_t>(i), words[i]);
        ++g_dirty_ram_code_gen;
    }

    // A 16:9 squash with a margin of kMargin pixels.
    static void widen()
    {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_margin_override(kMargin);
    }
};

constexpr uint32_t kSite = 0x80100000; // the fixture's code address
const uint32_t kOne[] = {kSite};

// One instruction at the site, its registers, the site it is configured as
// and the register it leaves (v0 taken 2 / not taken 1 for branches).
struct Row {
    const char *name;
    uint32_t word;
    uint32_t a0, a1;
    std::function<void(uint32_t word)> configure;
    uint32_t plain, widened;
    bool branch = false;
};

void keep_site(uint32_t word)
{
    const uint32_t result = 1;
    gpu_ws_set_cull_keep_sites(kOne, &word, &result, 1);
}

void signed_x_bound_site(uint32_t word)
{
    gpu_ws_set_signed_x_bound_sites(kOne, &word, 1);
}

void branch_keep_site(uint32_t)
{
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, kOne, 1);
}

std::vector<uint32_t> program(const Row &r)
{
    if (r.branch) // taken: v0 = 2, not taken: v0 = 1
        return {r.word, nop(), li(v0, 1), jr(ra), nop(), li(v0, 2), jr(ra), nop()};
    return {r.word, jr(ra), nop()};
}

TEST_F(WsRewriteTest, EachInstructionKindTakesTheLayersAnswerAtItsSite)
{
    const uint32_t m = kMargin;
    const Row rows[] = {
        {"SUBU negation", subu(v0, zero, a0), 100, 0, [](uint32_t) { gpu_ws_set_negsub_cull_sites(kOne, 1); },
         0u - 100, 0u - 100 - m},
        {"SUB negation", sub(v0, zero, a0), 100, 0, [](uint32_t) { gpu_ws_set_negsub_cull_sites(kOne, 1); },
         0u - 100, 0u - 100 - m},
        {"SLT keep", slt(v0, a0, a1), 5, 3, keep_site, 0, 1},
        {"SLTU keep", sltu(v0, a0, a1), 5, 3, keep_site, 0, 1},
        {"SLTU screen-X band", sltu(v0, a0, a1), 0xFFF0, 320,
         [](uint32_t) { gpu_ws_set_cull_screen_x_sites(kOne, 1); }, 0, 1},
        {"ADDIU bias", addiu(v0, a0, 10), 100, 0,
         [](uint32_t) { gpu_ws_set_explicit_cull_sites(kOne, 1, nullptr, 0, nullptr, 0); }, 110, 110 + m},
        {"ADDI lower bias", addi(v0, a0, 10), 100, 0, [](uint32_t) { gpu_ws_set_bias_lower_cull_sites(kOne, 1); },
         110, 110 - m},
        {"ADDIU signed X bound", li(v0, 160), 0, 0, signed_x_bound_site, 160, 160 + m},
        {"SLTI site", slti(v0, a0, 320), 330, 0,
         [](uint32_t) { gpu_ws_set_explicit_cull_sites(nullptr, 0, kOne, 1, nullptr, 0); }, 0, 1},
        {"SLTI depth", slti(v0, a0, 300), 350, 0, [](uint32_t) { gpu_ws_set_depth_cull_sites(kOne, 1); }, 0, 1},
        {"SLTI lower", slti(v0, a0, -100), 0xFFFFFF80u, 0,
         [](uint32_t) { gpu_ws_set_slti_lower_cull_sites(kOne, 1); }, 1, 0},
        {"SLTIU range", sltiu(v0, a0, 320), 340, 0,
         [](uint32_t) { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, kOne, 1); }, 0, 1},
        {"SLTIU keep", sltiu(v0, a0, 320), 340, 0, keep_site, 0, 1},
        {"SLTIU depth", sltiu(v0, a0, 300), 350, 0, [](uint32_t) { gpu_ws_set_depth_cull_sites(kOne, 1); }, 0, 1},
        {"ORI signed X bound", ori(v0, zero, 160), 0, 0, signed_x_bound_site, 160, 160 + m},
        {"LUI screen-X", lui(v0, 0x140), 0, 0, [](uint32_t) { gpu_ws_set_cull_screen_x_sites(kOne, 1); },
         0x1400000u, (0x140u + m) << 16},
        {"BEQ keep", beq(a0, a1, 4), 7, 7, branch_keep_site, 2, 1, true},
        {"BNE masked reject", bne(a0, zero, 4), 0x100, 0,
         [](uint32_t w) {
             const uint32_t mask = 0xFF;
             gpu_ws_set_masked_reject_sites(kOne, &w, &mask, 1);
         },
         2, 1, true},
        {"BLEZ keep", blez(a0, 4), 0, 0, branch_keep_site, 2, 1, true},
        {"BGTZ keep", bgtz(a0, 4), 1, 0, branch_keep_site, 2, 1, true},
        {"BLTZ site", bltz(a0, 4), 0xFFFFFFF6u, 0,
         [](uint32_t) { gpu_ws_set_branch_cull_sites(kOne, 1, nullptr, 0, nullptr, 0); }, 2, 1, true},
        {"BLTZ screen-X", bltz(a0, 4), 0xFFFF0000u, 0, [](uint32_t) { gpu_ws_set_cull_screen_x_sites(kOne, 1); },
         2, 1, true},
        {"BGEZ site", bgez(a0, 4), 0xFFFFFFF6u, 0,
         [](uint32_t) { gpu_ws_set_branch_cull_sites(nullptr, 0, kOne, 1, nullptr, 0); }, 1, 2, true},
        {"REGIMM keep", bgez(a0, 4), 5, 0, branch_keep_site, 2, 1, true},
        {"LH clip edge", lh(v0, 0, a0), kData, 0,
         [](uint32_t) { gpu_ws_set_clip_edge_x_load_sites(kOne, 1, 320); }, 0, 0u - m},
        {"LHU clip edge", lhu(v0, 4, a0), kData, 0,
         [](uint32_t) { gpu_ws_set_clip_edge_x_load_sites(kOne, 1, 320); }, 320, 320 + m},
        {"LW X-clip", lw(v0, 4, a0), kData, 0, [](uint32_t) { gpu_ws_set_xclip_load_sites(kOne, 1); }, 320,
         0x7FFFFFFFu},
        {"LW plane normal", lw(v0, 8, a0), kData, 0, [](uint32_t) { gpu_ws_set_plane_nx_sites(kOne, 1); }, 4096,
         3072},
        {"LW clip edge", lw(v0, 4, a0), kData, 0,
         [](uint32_t) { gpu_ws_set_clip_edge_x_load_sites(kOne, 1, 320); }, 320, 320 + m},
    };
    for (const Row &r : rows) {
        for (const bool widened : {false, true}) {
            ws_state_reset();
            if (widened) {
                widen();
                r.configure(r.word);
            }
            const std::vector<uint32_t> words = program(r);
            for (size_t i = 0; i < words.size(); ++i)
                put(kCode + 4 * static_cast<uint32_t>(i), {words[i]});
            poke(kData, 0);
            poke(kData + 4, 320);
            poke(kData + 8, 4096);
            cpu.gpr[a0] = r.a0;
            cpu.gpr[a1] = r.a1;
            cpu.gpr[v0] = 0xDEAD;
            cpu.gpr[ra] = kRet;
            run();
            EXPECT_EQ(cpu.pc, kRet) << r.name;
            EXPECT_EQ(cpu.gpr[v0], widened ? r.widened : r.plain) << r.name << (widened ? " widened" : " plain");
        }
    }
}

// The first question of a frame for the X margin makes the frame's 4:3
// decision, and its movie test holds for the rest of the frame. An
// instruction that the layer's sites do not claim asks nothing, even where
// another kind of site makes the interpreter look at it: a movie whose
// decoder starts after it has run is 4:3 from its first frame on.
TEST_F(WsRewriteTest, InstructionsNoSiteClaimsLeaveTheFramesMovieTestOpen)
{
    const PsxReportHooks saved = g_psx_report;
    static bool s_decoding;
    g_psx_report.mdec_recently_active = [](uint32_t) { return s_decoding ? 1 : 0; };
    const struct {
        const char *name;
        uint32_t word;
        bool precise_nclip;
    } cases[] = {
        {"ADDIU", addiu(v0, a0, 10), false},
        {"BNE", bne(a0, zero, 4), false},
        {"BLTZ", bltz(a0, 4), false},
        {"BLEZ with precise NCLIP", blez(a0, 4), true},
    };
    for (const auto &c : cases) {
        ws_state_reset();
        gpu_write_gp1(0x08000001u); // 320 pixels, 15-bit
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1); // every frame a game frame
        gpu_ws_set_negsub_cull_sites(kOne, 1);
        gpu_ws_set_precise_nclip(c.precise_nclip ? 1 : 0);
        ws_rewrite_refresh();
        s_decoding = false;
        const bool branch = (c.word >> 26) != 9;
        put_words(kSite, branch ? std::vector<uint32_t>{c.word, nop(), li(v0, 1), jr(ra), nop(), li(v0, 2), jr(ra),
                                                        nop()}
                                : std::vector<uint32_t>{c.word, jr(ra), nop()});
        cpu.gpr[a0] = 5;
        cpu.gpr[ra] = kRet;
        run(kSite);
        EXPECT_EQ(cpu.pc, kRet) << c.name;
        EXPECT_EQ(cpu.gpr[v0], branch ? ((c.word >> 26) == 5 ? 2u : 1u) : 15u) << c.name;
        s_decoding = true; // the movie starts
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << c.name;
        EXPECT_EQ(psx_ws_x_margin(), 0) << c.name;
    }
    g_psx_report = saved;
}

// While rewrites are live, the common instructions still take the fast
// step; only a word a site may claim (whatever word the site expects) needs
// the full one.
TEST_F(WsRewriteTest, OnlyWordsASiteMayClaimLeaveTheFastStep)
{
    widen();
    const uint32_t elsewhere[] = {kSite + 0x1000};
    gpu_ws_set_negsub_cull_sites(elsewhere, 1);
    const uint32_t expected = addiu(v0, a0, 1); // the site expects another word
    gpu_ws_set_angle_sites(kOne, &expected, 1);
    ws_rewrite_refresh();
    ASSERT_EQ(g_psx_ws_interp_live, 1);
    cpu.gpr[a0] = 100;
    uint32_t next = 0;
    EXPECT_EQ(interp_step_fast(&cpu, kSite + 4, subu(v0, zero, a0), &next), 0) << "no site there";
    EXPECT_EQ(cpu.gpr[v0], 0u - 100);
    EXPECT_EQ(interp_step_fast(&cpu, kSite + 0x1000, subu(v0, zero, a0), &next), -1) << "a negation site";
    EXPECT_EQ(interp_step_fast(&cpu, kSite, addiu(v0, a0, 2), &next), -1) << "an angle site, another word";
}

// Words run before the sites changed are decoded again: the new sites
// apply to them, and the old ones no longer do.
TEST_F(WsRewriteTest, CodeRunBeforeTheSitesChangedTakesTheNewSites)
{
    widen();
    const uint32_t elsewhere[] = {kSite + 0x1000}, second[] = {kSite + 8};
    struct Step {
        const uint32_t *sites;
        uint32_t v0;
    } steps[] = {{elsewhere, 0u - 100}, {second, 0u - 100 - kMargin}, {elsewhere, 0u - 100}};
    // The negation is neither the first word run nor the last before the
    // return, so that it runs among a run of plain steps from their cache;
    // the return address is on a page that does not share the code page's
    // place in the cache.
    put(kCode, {addiu(t0, zero, 1), addiu(t1, zero, 2), subu(v0, zero, a0), addiu(t2, zero, 3), jr(ra), nop()});
    constexpr uint32_t kReturn = kRet + 0x1000;
    for (const Step &step : steps) {
        gpu_ws_set_negsub_cull_sites(step.sites, 1);
        cpu.gpr[a0] = 100;
        cpu.gpr[ra] = kReturn;
        run(kCode, kReturn);
        EXPECT_EQ(cpu.gpr[v0], step.v0) << "sites at 0x" << std::hex << step.sites[0];
    }
}

TEST_F(WsRewriteTest, RewritesAreLiveOnlyWithAModeAndSomethingConfigured)
{
    EXPECT_EQ(g_psx_ws_interp_live, 0);
    gpu_ws_set_negsub_cull_sites(kOne, 1);
    ws_rewrite_refresh();
    EXPECT_EQ(g_psx_ws_interp_live, 0) << "sites without a mode";
    ws_state_reset();
    widen();
    ws_rewrite_refresh();
    EXPECT_EQ(g_psx_ws_interp_live, 0) << "a mode without sites";
    gpu_ws_set_auto_hooks(1, 0);
    ws_rewrite_refresh();
    EXPECT_EQ(g_psx_ws_interp_live, 1) << "automatic culling";
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_negsub_cull_sites(kOne, 1);
    ws_rewrite_refresh();
    EXPECT_EQ(g_psx_ws_interp_live, 1);
    // Interpretation reads the flag when it starts.
    ws_state_reset();
    put(kCode, {li(v0, 1), jr(ra), nop()});
    cpu.gpr[ra] = kRet;
    run();
    EXPECT_EQ(g_psx_ws_interp_live, 0);
}

// A sprite builder listed in the layer's sprite functions tags the packet
// it is handed in a0 as it is entered, with the anchor word's low half;
// unlisted, or with the layer off, it tags nothing.
TEST_F(WsRewriteTest, ASpriteBuildersEntryTagsItsPacket)
{
    constexpr uint32_t kAnchor = kData, kHeader = kData + 0x100;
    const std::vector<uint32_t> sprite = {0x64808080u, 0x00100020u, 0u, 0x00100010u};
    const struct {
        const char *what;
        int mode;
        bool listed;
        int tagged;
    } cases[] = {{"squash", 1, true, 1}, {"not listed", 1, false, 0}, {"layer off", 0, true, 0}};
    for (const auto &c : cases) {
        ws_state_reset();
        gpu_ws_configure(16, 9, kAnchor, 0, c.mode);
        gpu_ws_set_sprite_tag_funcs(c.listed ? kOne : nullptr, c.listed ? 1 : 0);
        put_data(kAnchor, 0xABCD0140u); // anchor X 320
        for (size_t i = 0; i < sprite.size(); ++i)
            put_data(kHeader + 4 + 4 * static_cast<uint32_t>(i), sprite[i]);
        put_words(kSite, {jr(ra), nop()});
        cpu.gpr[a0] = kHeader;
        cpu.gpr[ra] = kRet;
        run(kSite);
        gpu_ws_configure(16, 9, kAnchor, 0, 1); // looked up in squash mode
        gpu_set_gp0_source(kHeader + 4);
        for (uint32_t w : sprite)
            gpu_write_gp0(w);
        int anchor = 0;
        EXPECT_EQ(ws_tag_anchor_lookup(&anchor), c.tagged) << c.what;
        if (c.tagged)
            EXPECT_EQ(anchor, 320) << c.what;
        gpu_set_gp0_source(0xFFFFFFFFu);
    }
}

// The background streaming sites in native-wide mode at 16:9 on 320
// pixels (four extra columns each side): the destination of the
// instruction at a column count, start column, start X or streaming edge
// site takes the hook's value, the compare at the cap site the packet
// cap's answer; translated code asks the same of the runtime. At 4:3 every
// site keeps the instruction's own result.
TEST_F(WsRewriteTest, BackgroundStreamingSitesTakeTheHooksAnswers)
{
    const struct {
        const char *name;
        int kind;
        uint32_t word, a0;
        uint32_t plain, widened;
    } rows[] = {
        {"column count", WS_BG2D_COUNT_SITE, addiu(v0, zero, 21), 0, 21, 29},
        {"loaded column count", WS_BG2D_COUNT_SITE, lw(v0, 0, a0), kData, 21, 29},
        {"start column", WS_BG2D_STARTCOL_SITE, addiu(v0, zero, 2), 0, 2, (2u - 4u) & 31u},
        {"start X", WS_BG2D_STARTX_SITE, addiu(v0, zero, 100), 0, 100, 36},
        {"left streaming edge", WS_BG2D_STREAM_LEFT_SITE, addiu(v0, zero, 100), 0, 100, 36},
        {"right streaming edge", WS_BG2D_STREAM_RIGHT_SITE, addu(v0, a0, zero), 100, 100, 164},
        {"buffer base", WS_BG2D_BUFBASE_SITE, addiu(v0, zero, 0x40), 0, 0x40, 0x40},
        {"packet cap", WS_BG2D_CAP_SITE, slti(v0, a0, 20), 25, 0, 1},
    };
    for (const auto &r : rows) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (wide ? " at 16:9" : " at 4:3"));
            ws_state_reset();
            gpu_write_gp1(0x08000001u); // 320 pixels, 15-bit
            gpu_ws_configure(wide ? 16 : 4, wide ? 9 : 3, 0, 0, 2);
            gpu_ws_set_full_2d(1);
            gpu_ws_bg2d_configure(0x80097000u, 0x800A0000u, 0x800CD000u, 0x8008E000u, 32, 1, 84, 1000);
            uint32_t sites[WS_BG2D_SITE_KINDS - 1] = {};
            sites[r.kind - 1] = kSite;
            gpu_ws_bg2d_set_sites(sites, 0);
            ws_rewrite_refresh();
            put_words(kSite, {r.word, jr(ra), nop()});
            poke(kData, 21);
            cpu.gpr[a0] = r.a0;
            cpu.gpr[v0] = 0xDEAD;
            cpu.gpr[ra] = kRet;
            run(kSite);
            EXPECT_EQ(cpu.gpr[v0], wide ? r.widened : r.plain);
            // What translated code is handed at the same site.
            cpu.gpr[a0] = r.a0;
            uint32_t v = 0;
            if (r.kind == WS_BG2D_CAP_SITE)
                ASSERT_TRUE(psx_ws_site_alu(&cpu, kSite, r.word, &v));
            else
                v = psx_ws_site_result(kSite, r.word, r.plain);
            EXPECT_EQ(v, wide ? r.widened : r.plain) << "translated";
        }
    }
}

// Entering the stage set-up clears the revealed margins, once per frame.
TEST_F(WsRewriteTest, TheStageSetUpsEntryClearsTheMarginsOncePerFrame)
{
    ws_state_reset();
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_clear_reveal(1);
    const uint32_t none[WS_BG2D_SITE_KINDS - 1] = {};
    gpu_ws_bg2d_set_sites(none, kSite);
    ws_rewrite_refresh();
    put_words(kSite, {jr(ra), nop()});
    const uint32_t before = gpu_ws_zup6_void_generation();
    cpu.gpr[ra] = kRet;
    run(kSite);
    EXPECT_EQ(gpu_ws_zup6_void_generation(), before + 1);
    run(kSite);
    EXPECT_EQ(gpu_ws_zup6_void_generation(), before + 1) << "twice in one frame";
}

// A function whose SLTIs compare with the screen width and height, and a
// BLTZ whose delay slot compares with the width.
std::vector<uint32_t> screen_cull_function()
{
    return {slti(t0, a0, 320), slti(t1, a1, 240), bltz(a0, 3), slti(t2, a0, 320), nop(), jr(ra), nop()};
}

TEST_F(WsRewriteTest, AutomaticCullSitesAreCachedUntilTheCodeChanges)
{
    widen();
    const uint32_t w = 320, h = 240;
    gpu_ws_set_cull_imms(&w, 1, &h, 1);
    const std::vector<uint32_t> fn = screen_cull_function();
    for (size_t i = 0; i < fn.size(); ++i)
        put(kCode + 4 * static_cast<uint32_t>(i), {fn[i]});
    const uint64_t scans = g_ws_cull_scans;
    EXPECT_EQ(ws_cull_site(kCode), 1);
    EXPECT_EQ(ws_cull_site(kCode), 1);
    EXPECT_EQ(g_ws_cull_scans, scans + 1) << "the second answer comes from the cache";
    EXPECT_EQ(ws_cull_bltz_site(kCode + 8), 1);
    EXPECT_EQ(ws_cull_bltz_site(kCode + 4), 0) << "no BLTZ there";

    // The word at pc changed behind the code generation's back.
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t other = slti(t0, a0, 100);
    std::memcpy(ram + (kCode & 0x1FFFFF), &other, 4);
    const uint64_t before = g_ws_cull_scans;
    EXPECT_EQ(ws_cull_site(kCode), 1) << "the height compare and the BLTZ's width compare remain";
    EXPECT_EQ(g_ws_cull_scans, before + 1) << "a changed word scans again";

    // A new code generation scans again too.
    ++g_dirty_ram_code_gen;
    ws_cull_site(kCode);
    EXPECT_EQ(g_ws_cull_scans, before + 2);
}

TEST_F(WsRewriteTest, AutomaticCullingWidensWidthComparesInAScreenCullFunction)
{
    const uint32_t w = 320, h = 240;
    const std::vector<uint32_t> fn = screen_cull_function();
    for (const bool automatic : {false, true}) {
        ws_state_reset();
        widen();
        gpu_ws_set_cull_imms(&w, 1, &h, 1);
        gpu_ws_set_auto_hooks(automatic, 0);
        for (size_t i = 0; i < fn.size(); ++i)
            put(kCode + 4 * static_cast<uint32_t>(i), {fn[i]});
        cpu.gpr[a0] = 330; // past the right edge, inside the margin
        cpu.gpr[a1] = 100;
        cpu.gpr[ra] = kRet;
        run();
        EXPECT_EQ(cpu.gpr[t0], automatic ? 1u : 0u) << "automatic " << automatic;
        EXPECT_EQ(cpu.gpr[t1], 1u);
        // Translated code at the same words is handed the same answers: the
        // compare's, and the BLTZ's (a0 left of the screen, inside the margin).
        cpu.gpr[a0] = 330;
        uint32_t v = 0;
        EXPECT_EQ(psx_ws_site_alu(&cpu, kCode, fn[0], &v), automatic ? 1 : 0) << "automatic " << automatic;
        if (automatic)
            EXPECT_EQ(v, 1u);
        EXPECT_EQ(psx_ws_site_branch(kCode + 8, fn[2], static_cast<uint32_t>(-20), 0), automatic ? 0 : 1)
            << "automatic " << automatic;
    }
}

TEST_F(WsRewriteTest, ScanWindowsStayInsideRam)
{
    widen();
    EXPECT_EQ(ws_cull_site(0x80000000u), 0);
    EXPECT_EQ(ws_cull_site(0x801FFFFCu), 0);
    EXPECT_EQ(ws_cull_bltz_site(0x801FFFFCu), 0);
    EXPECT_EQ(ws_cull_site(0xBFC00000u), 0) << "outside RAM: no site";
    EXPECT_EQ(sxy_fold_word(0x1F800000u), 0xFFFFFFFFu);
    poke(kData, 0x12345678);
    EXPECT_EQ(sxy_fold_word(kData), 0x12345678u);
    EXPECT_EQ(sxy_fold_word(kData | 0x600000u), 0x12345678u) << "the RAM mirrors";
}

// The background layer's placement: the camera X halfword times the
// reciprocal constant (upper half 0x6666, lower half given), the high word
// shifted right by 5, then two offsets added to it.
std::vector<uint32_t> backdrop_idiom(uint32_t low_half, int32_t camera_offset = 0x176)
{
    return {lui(t0, 0x1F80),  lh(t1, camera_offset, t0), lui(t2, 0x6666),       ori(t2, t2, low_half),
            mult(t2, t1),     mfhi(t3),                  sra(t4, t3, 5),         addiu(a0, t4, -20),
            addiu(a1, t4, 20), jr(ra),                   nop()};
}

constexpr uint32_t kLowerSite = kSite + 28, kUpperSite = kSite + 32;

TEST_F(WsRewriteTest, BackdropIdiomGivesItsTwoBoundsAndTheirDelta)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> code;
        int lower, upper;
    } cases[] = {
        {"the idiom", backdrop_idiom(0x6667), 1, 2},
        {"the constant 0x66666666", backdrop_idiom(0x6666), 0, 0},
        {"another halfword than the camera's", backdrop_idiom(0x6667, 0x178), 0, 0},
    };
    for (const Case &c : cases) {
        put_words(kSite, c.code);
        int16_t delta = -1;
        EXPECT_EQ(ws_backdrop_site_kind(kLowerSite, &delta), c.lower) << c.name;
        EXPECT_EQ(delta, c.lower ? 40 : 0) << c.name;
        EXPECT_EQ(ws_backdrop_site_kind(kUpperSite, &delta), c.upper) << c.name;
        EXPECT_EQ(delta, c.upper ? 40 : 0) << c.name;
        EXPECT_EQ(ws_backdrop_site_kind(kSite + 24, &delta), 0) << "the shift is no candidate";
    }
}

TEST_F(WsRewriteTest, BackdropKindsAreCachedUntilTheCodeChanges)
{
    put_words(kSite, backdrop_idiom(0x6667));
    int16_t delta = 0;
    const uint64_t scans = g_ws_backdrop_scans;
    EXPECT_EQ(ws_backdrop_site_kind(kUpperSite, &delta), 2);
    EXPECT_EQ(ws_backdrop_site_kind(kUpperSite, &delta), 2);
    EXPECT_EQ(g_ws_backdrop_scans, scans + 1);
    // The tracers over the window just scanned, which starts 512 bytes
    // below the upper site: the function is word 120 on, its MULT word 124.
    const int32_t start = 120, mult_index = start + 4;
    int32_t value = 0;
    EXPECT_EQ(psx_ws_bd_constant(mult_index, start, t2, 4, &value), 1);
    EXPECT_EQ(static_cast<uint32_t>(value), 0x66666667u);
    EXPECT_EQ(psx_ws_bd_constant(mult_index, start, t2, 1, &value), 0) << "the ORI's source needs a second level";
    EXPECT_EQ(psx_ws_bd_constant(mult_index, start, zero, 0, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(psx_ws_bd_camera(mult_index, start, t1, 8), 1);
    EXPECT_EQ(psx_ws_bd_camera(mult_index, start, t2, 8), 0);
    EXPECT_EQ(psx_ws_bd_camera(mult_index, start + 2, t1, 8), 0) << "the load lies below the lowest word";

    // The site's word changed: scanned again, no longer a site.
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t other = addiu(a1, t5, 20);
    std::memcpy(ram + (kUpperSite & 0x1FFFFF), &other, 4);
    EXPECT_EQ(ws_backdrop_site_kind(kUpperSite, &delta), 0);
    EXPECT_EQ(g_ws_backdrop_scans, scans + 2);
}

// Code after a J's delay slot is reached by a branch only: the walk back
// follows the one branch that targets it and skips the delay slot.
TEST_F(WsRewriteTest, BackdropWalkPassesAJumpsDelaySlotByItsBranch)
{
    put_words(kSite, {lui(t2, 0x6666), beq(zero, zero, 3), ori(t2, t2, 0x6667), j(kSite + 0x100), ori(t2, t2, 0x1111),
                      mult(t2, t1), addiu(a0, t4, 1)});
    int16_t delta = 0;
    ws_backdrop_site_kind(kSite + 24, &delta); // the window starts 512 bytes below
    const int32_t start = 122, mult_index = start + 5;
    int32_t value = 0;
    EXPECT_EQ(psx_ws_bd_constant(mult_index, start, t2, 4, &value), 1);
    EXPECT_EQ(static_cast<uint32_t>(value), 0x66666667u) << "the branch's delay slot defines it, not the J's";
    EXPECT_EQ(psx_ws_bd_constant(mult_index, start + 3, t2, 4, &value), 0) << "the branch lies below the walk";
}

TEST_F(WsRewriteTest, BackdropScanWindowsStayInsideRam)
{
    const uint32_t ends[] = {0x80000000u, 0x801FFFFCu};
    for (const uint32_t at : ends) {
        const uint32_t kept = peek(at);
        put_words(at, {addiu(a0, t4, 1)});
        const uint64_t scans = g_ws_backdrop_scans;
        int16_t delta = 0;
        EXPECT_EQ(ws_backdrop_site_kind(at, &delta), 0);
        EXPECT_EQ(g_ws_backdrop_scans, scans + 1) << "an ADDIU is scanned for";
        put_words(at, {kept});
    }
    int16_t delta = 0;
    EXPECT_EQ(ws_backdrop_site_kind(0xBFC00000u, &delta), 0) << "outside RAM: no site";
}

// The loader's two additions at the sites the scan found take the widened
// bounds (native-wide, automatic backdrop hooks, the adaptive margin: 53
// columns over 320 widen an extent of 40 by 7) and note fuller ring
// entries; without the preload they add as usual.
TEST_F(WsRewriteTest, BackdropSitesTakeTheWidenedBounds)
{
    for (const bool preload : {false, true}) {
        ws_state_reset();
        ws_backdrop_reset();
        gpu_ws_set_full_2d(1);
        gpu_write_gp1(0x08000001u); // 320 pixels
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_margin_override(53);
        gpu_ws_set_auto_hooks(0, preload ? 1 : 0);
        gpu_ws_set_adaptive_backdrop_preload(1);
        ws_rewrite_refresh();
        put_words(kSite, backdrop_idiom(0x6667));
        cpu.gpr[ra] = kRet;
        run(kSite);
        ASSERT_EQ(cpu.pc, kRet);
        const int32_t t = static_cast<int32_t>(cpu.gpr[t4]);
        const int32_t lower = preload ? std::max(t - 20 - 7, 0) : t - 20;
        const int32_t upper = preload ? std::min(t + 20 + 7, 0x7FFF) : t + 20;
        EXPECT_EQ(static_cast<int32_t>(cpu.gpr[a0]), lower) << preload;
        EXPECT_EQ(static_cast<int32_t>(cpu.gpr[a1]), upper) << preload;
        ASSERT_EQ(ws_backdrop_ring_seq(), preload ? 2u : 0u);
        if (preload) {
            const WsBdRingEntry &e = *ws_backdrop_ring_entry(1);
            EXPECT_EQ(e.pc, kUpperSite);
            EXPECT_EQ(e.kind, 2u);
            EXPECT_EQ(e.wc, 40u);
            EXPECT_EQ(static_cast<int32_t>(e.fin), upper);
            EXPECT_EQ(g_ws_bd_from_interp, 0);
        }
    }
    ws_backdrop_reset();
}

// An SH at a backdrop site stores the layer's X for the halfword (a 16:9
// squash maps 0 to 40), elsewhere the register's own.
TEST_F(WsRewriteTest, BackdropStoresTakeTheLayersX)
{
    for (const bool site : {false, true}) {
        ws_state_reset();
        gpu_ws_set_full_2d(1);
        gpu_write_gp1(0x08000001u); // 320 pixels
        gpu_ws_configure(16, 9, 0, 0, 1);
        const uint32_t elsewhere = kSite + 0x100;
        psx_ws_set_backdrop_sites(site ? kOne : &elsewhere, 1);
        ws_rewrite_refresh();
        put_words(kSite, {sh(a0, 0, a1), jr(ra), nop()});
        poke(kData, 0xFFFFFFFFu);
        cpu.gpr[a0] = 0;
        cpu.gpr[a1] = kData;
        cpu.gpr[ra] = kRet;
        run(kSite);
        EXPECT_EQ(peek(kData) & 0xFFFFu, site ? 40u : 0u);
    }
}

} // namespace
