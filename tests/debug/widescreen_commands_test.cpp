// The widescreen commands on a freshly booted bus: the margin, HUD tags and
// their statistics, the projection aspect, the presented aspect as the host
// is asked for it, native-wide rendering, the far threshold, the sky dome
// and its probe's order, the precise NCLIP statistics, the backdrop margin,
// stretch and debug matcher, the two fragments, the census and the refill
// fix.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "scratch_files.h"

#include "core/time/video_timing.h"
#include "debug/debug_host_hooks.h"
#include "debug/geometry_handlers_internal.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gte/gte.h"
#include "gte/gte_extras.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::run_command;
using test_debug::json;

// Owns its strings, since many expected replies are joined at run time from measured values and
// shared tails.
struct LineCase {
    std::string line;
    std::string reply;
};

// Each case after the ones before it.
void expect_replies(const std::vector<LineCase> &cases)
{
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

// What the commands asked of the host.
struct HostCalls {
    std::vector<std::vector<int64_t>> aspects; // num, den, adaptive
    int native_wide = 0;
};
// The hooks are lambdas that capture nothing, so they reach the running test's record through this
// pointer. It is null outside a test, so a hook that uses it may only be called between SetUp and
// TearDown.
HostCalls *s_host = nullptr;

class WidescreenCommands : public test_debug::GraphicsCommandTest {
protected:
    // s_host is set before the hooks go in, so none of them can meet a null pointer. The display
    // mode gives the 320 that ws_ui_groups reports as disp_w.
    void SetUp() override
    {
        GraphicsCommandTest::SetUp();
        s_host = &host_;
        DebugHostHooks h{};
        // Takes what the presenter takes: terms 1..99 at least 4:3, and for
        // an adaptive aspect also 0:0.
        h.display_aspect = [](uint32_t num, uint32_t den, int adaptive) {
            // Recorded before it is judged, so tests also see what the host refused. The terms
            // arrive unsigned: a -1 shows up as 4294967295.
            s_host->aspects.push_back({num, den, adaptive});
            if (adaptive && num == 0 && den == 0)
                return 1;
            // At least 4:3 without division: 16:9 gives 48 >= 36 and passes, 5:4 gives 15 >= 16
            // and fails. The bounds of 99 come first, so the products stay small and can't wrap.
            return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den ? 1 : 0;
        };
        h.ws_set_native_wide = [](int on) { s_host->native_wide = on != 0; };
        h.ws_get_native_wide = [] { return s_host->native_wide; };
        debug_host_hooks_install(&h);
        gpu_write_gp1(0x08000001u); // 320 x 240
    }
    void TearDown() override
    {
        s_host = nullptr;
        GraphicsCommandTest::TearDown();
    }

    HostCalls host_;
};

// ---- Margin, HUD tags, aspect-cone sites ----

TEST_F(WidescreenCommands, MarginAndHudSwitchesTakeOnlyValidValues)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1); // a game frame, so the squash applies
    // Measured before the override, since clearing with -1 has to bring back this computed margin.
    const int squashed = psx_ws_x_margin();
    ASSERT_GT(squashed, 0);
    const std::string wide = std::to_string(squashed);
    // Bad input is handled differently per command: a margin of -2 or a string is refused, while
    // tag_rects 5 is taken as 1 and only the negative one is refused. For the cone site, a missing
    // address and one that isn't configured have separate errors.
    expect_replies({
        {"{\"cmd\":\"ws_margin\",\"id\":1,\"value\":12}",
         "{\"id\":1,\"ok\":true,\"override\":12,\"x_margin\":12,\"activation_margin\":12,\"active\":1}\n"},
        {"{\"cmd\":\"ws_margin\",\"id\":2,\"value\":-2}",
         "{\"id\":2,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
        {"{\"cmd\":\"ws_margin\",\"id\":2,\"value\":\"x\"}",
         "{\"id\":2,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
        {"{\"cmd\":\"ws_hud_mode\",\"id\":3,\"tag_rects\":5}", "{\"id\":3,\"ok\":true,\"tag_rects\":1}\n"},
        {"{\"cmd\":\"ws_hud_mode\",\"id\":3,\"tag_rects\":-1}",
         "{\"id\":3,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}\n"},
        {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":4}", "{\"id\":4,\"ok\":false,\"error\":\"missing address\"}\n"},
        {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":4,\"address\":\"80020000\"}",
         "{\"id\":4,\"ok\":false,\"error\":\"aspect-cone site not configured\"}\n"},
    });
    EXPECT_EQ(psx_ws_x_margin(), 12) << "a refused value changed nothing";
    const Json cleared = json(run_command("{\"cmd\":\"ws_margin\",\"id\":5,\"value\":-1}"));
    EXPECT_EQ(cleared["override"], -1);
    EXPECT_EQ(cleared["x_margin"], squashed);
    EXPECT_EQ(gpu_ws_nw_hud_tag_rects(), 1);
}

// With no tag made or hit, the four groups share the same zero text; the whole line is compared,
// so their order counts too. The test sets no frame itself, so 77 is the number it starts with.
TEST_F(WidescreenCommands, TagStatisticsComeInFourGroups)
{
    const std::string zero = "{\"tag_calls\":0,\"tag_rejected\":0,\"hit\":0,\"stale\":0,\"guard_mismatch\":0,"
                             "\"last_tag_frame\":0,\"last_hit_frame\":0}";
    EXPECT_EQ(run_command("{\"cmd\":\"ws_tag_stats\",\"id\":6}"),
              "{\"id\":6,\"ok\":true,\"frame\":77,\"hud\":" + zero + ",\"background\":" + zero + ",\"hud_roles\":" +
                  zero + ",\"world_roles\":" + zero + "}\n");
}

// ---- Aspects and native-wide rendering ----

TEST_F(WidescreenCommands, TheProjectionAspectNeedsTwoPositiveTerms)
{
    // The squash is 4:3 over the requested aspect, in lowest terms: for 16:9 it is 4*9 over 3*16,
    // or 36/48, which is 3/4; for 4:3 it is 1/1. The refused cases stand after 16:9, so a 3/4
    // there shows that a bad request left the factor alone.
    int32_t xnum = 0, xden = 0;
    const auto squash = [&] {
        gte_get_display_squash(&xnum, &xden);
        return std::to_string(xnum) + "/" + std::to_string(xden);
    };
    const std::string refused = "{\"id\":1,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n";
    struct Case {
        const char *keys;
        const char *reply; // null: refused
        const char *squash;
    };
    const Case cases[] = {
        {"\"num\":16,\"den\":9", "{\"id\":1,\"ok\":true,\"num\":16,\"den\":9}\n", "3/4"},
        {"\"den\":9", nullptr, "3/4"},
        {"\"num\":16", nullptr, "3/4"},
        {"\"num\":0,\"den\":3", nullptr, "3/4"},
        {"\"num\":16,\"den\":\"x\"", nullptr, "3/4"},
        {"\"num\":4,\"den\":3", "{\"id\":1,\"ok\":true,\"num\":4,\"den\":3}\n", "1/1"},
    };
    for (const Case &c : cases) {
        const std::string reply = run_command(std::string("{\"cmd\":\"ws_aspect\",\"id\":1,") + c.keys + "}");
        EXPECT_EQ(reply, c.reply ? c.reply : refused) << c.keys;
        EXPECT_EQ(squash(), c.squash) << c.keys;
    }
}

// A request must reach the host exactly once, even one it refuses, since the command leaves the
// judgement to it. The flag goes through as sent, so the host sees 3, while the reply shows it as
// 1.
TEST_F(WidescreenCommands, TheDisplayAspectIsTheHostsToTake)
{
    const std::string refused =
        "{\"id\":2,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n";
    struct Case {
        const char *keys;
        std::vector<int64_t> asked; // num, den, adaptive as the host got them
        const char *reply;          // null: refused
    };
    const Case cases[] = {
        {"\"num\":16,\"den\":9", {16, 9, 0}, "{\"id\":2,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}\n"},
        {"\"num\":5,\"den\":4", {5, 4, 0}, nullptr},
        {"\"adaptive\":1,\"num\":0,\"den\":0", {0, 0, 1},
         "{\"id\":2,\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1}\n"},
        {"\"adaptive\":3,\"num\":21,\"den\":9", {21, 9, 3},
         "{\"id\":2,\"ok\":true,\"num\":21,\"den\":9,\"adaptive\":1}\n"},
        // Both terms default to -1.
        {"\"adaptive\":1", {0xFFFFFFFF, 0xFFFFFFFF, 1}, nullptr},
        {"", {0xFFFFFFFF, 0xFFFFFFFF, 0}, nullptr},
    };
    for (const Case &c : cases) {
        host_.aspects.clear();
        const std::string reply = run_command(std::string("{\"cmd\":\"display_aspect\",\"id\":2,") + c.keys + "}");
        EXPECT_EQ(reply, c.reply ? c.reply : refused) << c.keys;
        ASSERT_EQ(host_.aspects.size(), 1u) << c.keys;
        EXPECT_EQ(host_.aspects[0], c.asked) << c.keys;
    }
}

// native_wide goes out through one host hook and is read back through the other, so the replies
// prove the round trip. A projection_correction of 4 becomes 1; -1 and a string leave both
// switches as they were. mode and nw_extra hold through all the requests, because they follow the
// configuration and not the switch.
TEST_F(WidescreenCommands, NativeWideSwitchesAndTheirCounters)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1); // a game frame, widened
    const int extra = 2 * ws_nw_configured_offset();
    ASSERT_GT(extra, 0);
    const std::string tail = "\"nclip_rescues\":0,\"oversize_triangles\":0}\n";
    expect_replies({
        {"{\"cmd\":\"ws_nw\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"native_wide\":0,\"mode\":2,\"nw_extra\":" + std::to_string(extra) +
             ",\"projection_correction\":0,\"projection_vertices\":0," + tail},
        {"{\"cmd\":\"ws_nw\",\"id\":3,\"on\":1,\"projection_correction\":4}",
         "{\"id\":3,\"ok\":true,\"native_wide\":1,\"mode\":2,\"nw_extra\":" + std::to_string(extra) +
             ",\"projection_correction\":1,\"projection_vertices\":0," + tail},
        {"{\"cmd\":\"ws_nw\",\"id\":3,\"on\":-1,\"projection_correction\":\"x\"}",
         "{\"id\":3,\"ok\":true,\"native_wide\":1,\"mode\":2,\"nw_extra\":" + std::to_string(extra) +
             ",\"projection_correction\":1,\"projection_vertices\":0," + tail},
        {"{\"cmd\":\"ws_nw\",\"id\":3,\"on\":0,\"projection_correction\":0}",
         "{\"id\":3,\"ok\":true,\"native_wide\":0,\"mode\":2,\"nw_extra\":" + std::to_string(extra) +
             ",\"projection_correction\":0,\"projection_vertices\":0," + tail},
    });
}

// ---- Far threshold and the sky dome ----

TEST_F(WidescreenCommands, FarThresholdAndDomeSettings)
{
    // A threshold may be negative, as -5 is stored, so the value that means no change lies far out
    // at -123456789; a string has the same effect. The dome terms are echoed as given, -3 and 0
    // included.
    const std::string stats = ",\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}\n";
    expect_replies({
        {"{\"cmd\":\"ws_far_threshold\",\"id\":1}", "{\"id\":1,\"ok\":true,\"threshold\":900" + stats},
        {"{\"cmd\":\"ws_far_threshold\",\"id\":1,\"t\":1200}", "{\"id\":1,\"ok\":true,\"threshold\":1200" + stats},
        {"{\"cmd\":\"ws_far_threshold\",\"id\":1,\"t\":-123456789}",
         "{\"id\":1,\"ok\":true,\"threshold\":1200" + stats},
        {"{\"cmd\":\"ws_far_threshold\",\"id\":1,\"t\":\"far\"}", "{\"id\":1,\"ok\":true,\"threshold\":1200" + stats},
        {"{\"cmd\":\"ws_far_threshold\",\"id\":1,\"t\":-5}", "{\"id\":1,\"ok\":true,\"threshold\":-5" + stats},
        {"{\"cmd\":\"ws_dome\",\"id\":2}", "{\"id\":2,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}\n"},
        {"{\"cmd\":\"ws_dome\",\"id\":2,\"on\":0,\"num\":-3,\"den\":0}",
         "{\"id\":2,\"ok\":true,\"on\":0,\"num\":-3,\"den\":0}\n"},
        {"{\"cmd\":\"ws_dome_probe\",\"id\":3,\"on\":1,\"thr\":500}", "{\"id\":3,\"ok\":true,\"n\":0,\"funcs\":[]}\n"},
        {"{\"cmd\":\"ws_dome_probe\",\"id\":3}", "{\"id\":3,\"ok\":true,\"n\":0,\"funcs\":[]}\n"},
    });
}

// Hands made-up rows straight to the reply builder, so the order can be checked without a running
// probe. The arrays are parallel and sorting must move them together: counts 3, 7, 7, 1 come out
// as 7, 7, 3, 1, each with its own ra and max_sz. The two sevens keep their input order.
TEST_F(WidescreenCommands, DomeProbeRowsComeByDescendingCount)
{
    const uint32_t ra[] = {0x80010000u, 0x80020000u, 0x80030000u, 0x80040000u};
    const uint32_t counts[] = {3, 7, 7, 1};
    const int32_t max_sz[] = {10, 20, 30, -40};
    const Json r = json(test_debug::run_with_reply([&] { ws_dome_probe_reply(4, ra, counts, max_sz, 4); }));
    EXPECT_EQ(r, Json::parse("{\"id\":4,\"ok\":true,\"n\":4,\"funcs\":[{\"ra\":\"0x80020000\",\"n\":7,\"max_sz\":20},"
                             "{\"ra\":\"0x80030000\",\"n\":7,\"max_sz\":30},{\"ra\":\"0x80010000\",\"n\":3,"
                             "\"max_sz\":10},{\"ra\":\"0x80040000\",\"n\":1,\"max_sz\":-40}]}"));
}

// ---- Precise NCLIP ----

TEST_F(WidescreenCommands, NclipStatsAnswerTheCountsBeforeTheirReset)
{
    // Set before the calls because a site row ends with the frame. Rows are kept per address, so
    // 0x80012340 must count 2 although the signs of its two values differ.
    s_frame_count = 5;
    gte_nclip_exact_sign(12, 0x80012340u);
    gte_nclip_exact_sign(-3, 0x80012340u);
    gte_nclip_exact_sign(1, 0x80015550u);
    // The request asks for a reset and switches exact off, yet the reply must show the state from
    // before both: exact 1 and the counted sites. The next request then sees exact 0 and no sites.
    const Json before = json(run_command("{\"cmd\":\"nclip_stats\",\"id\":1,\"reset\":1,\"exact\":0}"));
    EXPECT_EQ(before["enabled"], 0);
    EXPECT_EQ(before["exact"], 1) << "as before the request";
    EXPECT_EQ(before["hits"], 0);
    EXPECT_EQ(before["funcs"], Json::array());
    Json sites = before["sites"];
    std::sort(sites.begin(), sites.end());
    EXPECT_EQ(sites, Json::parse("[[\"0x80012340\",2,0,2,5],[\"0x80015550\",1,0,1,5]]"));
    EXPECT_EQ(run_command("{\"cmd\":\"nclip_stats\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"enabled\":0,\"exact\":0,\"hits\":0,\"fallbacks\":0,\"disagreements\":0,"
              "\"funcs\":[],\"sites\":[]}\n");
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);
}

// ---- Backdrop, fragments, census and the refill fix ----

TEST_F(WidescreenCommands, BackdropMarginModes)
{
    // One number carries the mode: 0 is off, -1 whole-row, -2 adaptive and a positive one
    // widen-cols. As the small negatives are taken, -123456789 is the value that leaves the margin
    // alone; a string does too, so both answer the 3 set before.
    expect_replies({
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1}", "{\"id\":1,\"ok\":true,\"margin\":0,\"mode\":\"off\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":-2}",
         "{\"id\":1,\"ok\":true,\"margin\":-2,\"mode\":\"adaptive\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1}", "{\"id\":1,\"ok\":true,\"margin\":-2,\"mode\":\"adaptive\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":-1}",
         "{\"id\":1,\"ok\":true,\"margin\":-1,\"mode\":\"whole-row\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":3}",
         "{\"id\":1,\"ok\":true,\"margin\":3,\"mode\":\"widen-cols\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":-123456789}",
         "{\"id\":1,\"ok\":true,\"margin\":3,\"mode\":\"widen-cols\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":\"x\"}",
         "{\"id\":1,\"ok\":true,\"margin\":3,\"mode\":\"widen-cols\"}\n"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":0}", "{\"id\":1,\"ok\":true,\"margin\":0,\"mode\":\"off\"}\n"},
    });
    // The last case left margin 0, so the adaptive mode can only come from this setter, which
    // writes the same margin that the command reads.
    gpu_ws_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(json(run_command("ws_backdrop_margin"))["mode"], "adaptive") << "one margin for both";
}

// Both commands work on shared settings. The first turns the stretch off with pct 150; mode 2 of
// the matcher turns it on again, and the next ws_backdrop_stretch reports on 1 and mode 1. A
// thresh of -5 becomes 0, pct 0 is a real value, and -1 for pct or mode changes nothing.
TEST_F(WidescreenCommands, StretchAndTheDebugMatcher)
{
    const std::string dbg = ",\"dbg\":{\"applied\":0,\"prims\":0,\"wide_cur\":0,\"base\":0,\"wide_w\":0,\"off\":0,"
                            "\"bd_lo\":\"00000000\",\"bd_hi\":\"00000000\",\"src_lo\":\"00000000\","
                            "\"src_hi\":\"00000000\"}}\n";
    const std::string matched = ",\"matched\":0,\"matched_tagged\":0,\"applied\":0}\n";
    // Addresses come as a hex string or a number and lose their segment bits: 80100000 becomes
    // 00100000, and 2147549184, which is 0x80010000, becomes 00010000. The clut keeps its low 16
    // bits, so 12345 ends as 2345.
    expect_replies({
        {"{\"cmd\":\"ws_backdrop_stretch\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"on\":1,\"pct\":0,\"thresh\":0,\"mode\":0" + dbg},
        {"{\"cmd\":\"ws_backdrop_stretch\",\"id\":1,\"on\":0,\"pct\":150,\"thresh\":-5,\"mode\":\"x\"}",
         "{\"id\":1,\"ok\":true,\"on\":0,\"pct\":150,\"thresh\":0,\"mode\":0" + dbg},
        {"{\"cmd\":\"ws_dbg_stretch\",\"id\":2,\"mode\":2}",
         "{\"id\":2,\"ok\":true,\"mode\":2,\"on\":1,\"pct\":150,\"lo\":\"00000000\",\"hi\":\"00000000\","
         "\"clut\":\"0000\"" + matched},
        {"{\"cmd\":\"ws_backdrop_stretch\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"on\":1,\"pct\":150,\"thresh\":0,\"mode\":1" + dbg},
        {"{\"cmd\":\"ws_dbg_stretch\",\"id\":2,\"lo\":\"80100000\",\"hi\":2147549184,\"clut\":\"12345\",\"pct\":0}",
         "{\"id\":2,\"ok\":true,\"mode\":2,\"on\":1,\"pct\":0,\"lo\":\"00100000\",\"hi\":\"00010000\","
         "\"clut\":\"2345\"" + matched},
        {"{\"cmd\":\"ws_dbg_stretch\",\"id\":2,\"mode\":-1,\"pct\":-1}",
         "{\"id\":2,\"ok\":true,\"mode\":2,\"on\":1,\"pct\":0,\"lo\":\"00100000\",\"hi\":\"00010000\","
         "\"clut\":\"2345\"" + matched},
    });
}

// ws_ui_groups is asked before and after the widescreen set-up; just active and squash may differ,
// so the same tail serves both.
TEST_F(WidescreenCommands, TheFragmentsOfTheLayer)
{
    const std::string ui = ",\"dense\":0,\"rank\":-1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,\"rejected\":{"
                           "\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":0,"
                           "\"stale\":0},\"stale_why\":[0,0,0,0,0],\"stale_addr\":\"0x00000000\",\"backing_panels\":0,"
                           "\"enclosed_parts\":0,\"n\":0,\"rank_dropped\":[],\"items\":[]}\n";
    expect_replies({
        {"{\"cmd\":\"ws_backdrop_ring\",\"id\":1}", "{\"id\":1,\"ok\":true,\"seq\":0,\"n\":0,\"ents\":[]}\n"},
        {"{\"cmd\":\"ws_ui_groups\",\"id\":2}", "{\"id\":2,\"ok\":true,\"active\":0,\"squash\":0" + ui},
    });
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    EXPECT_EQ(run_command("{\"cmd\":\"ws_ui_groups\",\"id\":2}"), "{\"id\":2,\"ok\":true,\"active\":1,\"squash\":1" + ui);
}

TEST_F(WidescreenCommands, TheCensusSwitchesAndWritesIntoTheDumpsFolder)
{
    const test_files::ProgramFolder program;
    const std::string missing = "{\"id\":3,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n";
    // The action is case-sensitive: ON isn't one, so the request falls back to the range, which it
    // lacks. With a valid range but no ring the answer is still ok, with 0 rows and the bare file
    // name as path.
    expect_replies({
        {"{\"cmd\":\"ws_census\",\"id\":3,\"action\":\"ON\"}", missing},
        {"{\"cmd\":\"ws_census\",\"id\":3,\"start\":10}", missing},
        {"{\"cmd\":\"ws_census\",\"id\":3,\"start\":-1,\"end\":5}", missing},
        {"{\"cmd\":\"ws_census\",\"id\":3,\"start\":0,\"end\":5}",
         "{\"id\":3,\"ok\":true,\"rows\":0,\"path\":\"psx_census.csv\",\"seq\":0}\n"},
    });
    EXPECT_FALSE(fs::exists(program.path() / "dumps" / "psx_census.csv")) << "no census ring, no file";
    EXPECT_EQ(run_command("{\"cmd\":\"ws_census\",\"id\":4,\"action\":\"on\",\"start\":10,\"end\":5}"),
              "{\"id\":4,\"ok\":true,\"on\":1,\"seq\":0}\n");
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    // Draws one flat triangle with corners 0,0, 10,0 and 0,10 in each of frames 3 and 7, so a
    // range can take one row or both. The frame number is set first, as the row takes it while
    // drawing.
    for (uint64_t frame : {3u, 7u}) {
        s_frame_count = frame;
        for (uint32_t w : {0x20FFFFFFu, 0x00000000u, 0x0000000Au, 0x000A0000u})
            gpu_write_gp0(w);
    }
    EXPECT_EQ(run_command("{\"cmd\":\"ws_census\",\"id\":4,\"action\":\"off\"}"),
              "{\"id\":4,\"ok\":true,\"on\":0,\"seq\":2}\n");
    const fs::path file = program.path() / "dumps" / "census.csv";
    const std::string header = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    // A backwards range isn't an error once the ring exists: it writes the header alone and
    // reports 0 rows. The range 0..5 then takes frame 3, and 0..9 takes both, so switching the
    // census off has kept the rows.
    const Json backwards = json(run_command("{\"cmd\":\"ws_census\",\"start\":10,\"end\":5,\"out\":\"census.csv\"}"));
    EXPECT_EQ(backwards["rows"], 0);
    EXPECT_EQ(backwards["path"], file.string());
    EXPECT_EQ(test_files::read_text(file), header);
    EXPECT_EQ(json(run_command("{\"cmd\":\"ws_census\",\"start\":0,\"end\":5,\"out\":\"census.csv\"}"))["rows"], 1);
    EXPECT_EQ(json(run_command("{\"cmd\":\"ws_census\",\"start\":0,\"end\":9}"))["rows"], 2);
    EXPECT_TRUE(fs::exists(program.path() / "dumps" / "psx_census.csv"));
    // A name that leads out of the dumps folder isn't opened: the reply is the open error, and no
    // c.csv appears in the folder above.
    EXPECT_EQ(run_command("{\"cmd\":\"ws_census\",\"id\":5,\"start\":0,\"end\":9,\"out\":\"../c.csv\"}"),
              "{\"id\":5,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n");
    EXPECT_FALSE(fs::exists(program.path() / "c.csv"));
}

// validate_bad tells whether this request validated: -1 means it didn't, 0 that nothing bad was
// found. The wish isn't remembered, as the request after it answers -1 again. An on of -1 keeps
// the switch, and 3 counts as 1.
TEST_F(WidescreenCommands, TheRefillFixValidatesOnlyWhenAsked)
{
    expect_replies({
        {"{\"cmd\":\"zup6_freshfix\",\"id\":1,\"validate\":0}",
         "{\"id\":1,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":0,\"validate_total\":0,\"validate_bad\":-1}\n"},
        {"{\"cmd\":\"zup6_freshfix\",\"id\":1,\"on\":0,\"validate\":1}",
         "{\"id\":1,\"ok\":true,\"freshfix\":0,\"last_refill_cols\":0,\"validate_total\":0,\"validate_bad\":0}\n"},
        {"{\"cmd\":\"zup6_freshfix\",\"id\":1,\"on\":-1}",
         "{\"id\":1,\"ok\":true,\"freshfix\":0,\"last_refill_cols\":0,\"validate_total\":0,\"validate_bad\":-1}\n"},
        {"{\"cmd\":\"zup6_freshfix\",\"id\":1,\"on\":3}",
         "{\"id\":1,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":0,\"validate_total\":0,\"validate_bad\":-1}\n"},
    });
}

} // namespace
