// Internal resolution: the text forms, the render-scale rule, the session
// values from the requests, the live change through a fake renderer, and
// the host look.
#include "host/video/internal_resolution.h"
#include "scoped_env.h"
#include "host/common/host_settings.h"
#include "host/options/host_overrides.h"
#include "host/session/rewind_frontend.h"
#include "host/video/live_video.h"
#include "host/video/video_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Follows a resolution request from its text to the scale the renderer is asked for. The text
// tests fix the number forms: 1 is native, 2 to 8640 are line counts, -1 matches the display, -2
// is automatic, and -101 to -132 are the multiples 1x to 32x. The RenderScale tests turn such
// numbers into whole scales. The session tests then run the operations on the g_video_* globals,
// with hooks that lead to a Fake, so that what would reach the renderer can be recorded and
// refusals played.
TEST(InternalResolutionText, ParsesNamesLineCountsAndRefusesTheRest)
{
    struct Case {
        const char *text;
        int ok;
        int value;
    } cases[] = {
        {"native", 1, 1},   {"1x", 1, -101},     {"32x", 1, -132},   {"4K", 1, 2160},  {"Display", 1, -1},
        {"AUTO", 1, -2},    {"1080p", 1, 1080},  {"8k", 1, 4320},    {"8640", 1, 8640}, {"2", 1, 2},
        {"8641", 0, 0},     {"1", 0, 0},         {"0", 0, 0},        {"", 0, 0},       {"720x", 0, 0},
        {"-1", 0, 0},       {"33x", 0, 0},       {"99999999999", 0, 0},
    };
    for (const Case &c : cases) {
        // A value no row expects, so a refused text can be shown to leave the output untouched.
        int out = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 12345) << c.text;
    }
    int out = 0;
    EXPECT_EQ(psx_ir_parse(nullptr, &out), 0);
}

// A value can be valid without having a label: 900 lines is in the range the parser accepts, but
// it is no row of the table and gives null.
TEST(InternalResolutionText, LabelsOnlyTableValues)
{
    EXPECT_STREQ(psx_ir_label_for(-101), "1x (Native)");
    EXPECT_STREQ(psx_ir_label_for(-116), "16x");
    EXPECT_STREQ(psx_ir_label_for(2160), "4K");
    EXPECT_STREQ(psx_ir_label_for(-1), "Match display");
    EXPECT_STREQ(psx_ir_label_for(-2), "Auto");
    EXPECT_EQ(psx_ir_label_for(900), nullptr);
    EXPECT_EQ(psx_ir_label_for(0), nullptr);
    // Every row's name parses back to its value.
    for (const PsxIrPreset &p : k_psx_ir_presets) {
        int value = 0;
        EXPECT_EQ(psx_ir_parse(p.name, &value), 1) << p.name;
        EXPECT_EQ(value, p.value) << p.name;
    }
}

// Accepts 1 to 4 with an optional x in either case and returns 0 for anything else. Digits after
// the third decimal are dropped, not rounded, before the range is checked: 3.999999 gives 3999 and
// 4.0001 passes as 4000, while 4.001 is refused. A digit is needed before the point.
TEST(InternalResolutionText, SupersamplingInThousandths)
{
    struct Case {
        const char *text;
        int milli;
    } cases[] = {
        {"1.5x", 1500}, {"2", 2000},  {"4.0001", 4000}, {"0.5", 0},   {"1", 1000},  {"4X", 4000},
        {"4.001", 0},   {"2.25", 2250}, {"x2", 0},      {".5", 0},    {"2xx", 0},   {"101", 0},
        {"", 0},        {"1.5y", 0},  {"3.999999", 3999},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << c.text;
    EXPECT_EQ(psx_ss_parse_milli(nullptr), 0);
}

// Lets the scale table name its requests as text. A misspelt request is reported here by name and
// goes on as 0.
int parsed(const char *text)
{
    int v = 0;
    EXPECT_EQ(psx_ir_parse(text, &v), 1) << text;
    return v;
}

TEST(RenderScale, RequestsToScales)
{
    // Lines times supersampling are divided by 240 and rounded up, then held to at most max_scale:
    // 1080 at 1.5 is 1620 lines, 6.75, so 7. A non-zero match_max caps the display's height first,
    // so 2160 capped to 1080 gives 4.5 and then 5. An unknown display height of 0 ends at scale 1.
    struct Case {
        const char *request;
        int display_h, max_scale, ss, match_max, scale;
    } cases[] = {
        {"1080p", 0, 32, 1000, 0, 5},   {"720p", 0, 32, 1000, 0, 3},   {"native", 0, 32, 1000, 0, 1},
        {"display", 1440, 32, 1000, 0, 6}, {"auto", 1440, 32, 1000, 0, 6}, {"1080p", 0, 32, 1500, 0, 7},
        {"8k", 0, 4, 1000, 0, 4},       {"32x", 0, 32, 1000, 0, 32},   {"32x", 0, 4, 1000, 0, 4},
        {"display", 2160, 32, 1000, 1080, 5}, {"display", 2160, 32, 1000, 240, 1},
        {"display", 1080, 32, 2000, 0, 9}, {"240", 0, 32, 1000, 0, 1}, {"display", 0, 32, 1000, 0, 1},
        {"8640", 0, 32, 4000, 0, 32},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_host_enh_render_scale(parsed(c.request), 240, c.display_h, c.max_scale, c.ss, c.match_max, 1, 0),
                  c.scale)
            << c.request << " on " << c.display_h << " ss " << c.ss;
}

TEST(RenderScale, ModSupersamplingMultipliesTheBaseScale)
{
    // No request of the title's: its scale 3 at 2.0 gives 6.
    EXPECT_EQ(psx_host_enh_render_scale(0, 240, 0, 32, 2000, 0, 3, 1), 6);
    // A multiple replaces the title's scale as the base: 4 x 1.5 = 6, where the title's 3 would
    // have given 4.5 and so 5.
    EXPECT_EQ(psx_host_enh_render_scale(-104, 240, 0, 32, 1500, 0, 3, 1), 6);
    // Native counts as a request too, so the base is 1 and 2.5 rounds up to 3.
    EXPECT_EQ(psx_host_enh_render_scale(1, 240, 0, 32, 2500, 0, 3, 1), 3);
    // 16 x 4 = 64 is cut to the maximum of 4.
    EXPECT_EQ(psx_host_enh_render_scale(-116, 240, 0, 4, 4000, 0, 3, 1), 4);
    // Without a mod's choice a request of 0 is native.
    EXPECT_EQ(psx_host_enh_render_scale(0, 240, 0, 32, 2000, 0, 3, 0), 1);
    // A reference of 480 lines halves the scale; 0 means 240.
    EXPECT_EQ(psx_host_enh_render_scale(1080, 480, 0, 32, 1000, 0, 1, 0), 3);
    EXPECT_EQ(psx_host_enh_render_scale(1080, 0, 0, 32, 1000, 0, 1, 0), 5);
}

// A fake renderer and display for the session-level operations.
struct Fake {
    int capable = 1;
    // A grant of 0 plays a renderer that refuses the change.
    int grant = -1; // -1: grant what is asked
    std::vector<int> asked;
    int display_h = 2160;
    int dynres_setups = 0;
    PsxHostEnhRequests requests{};
    int mod_request = 0;
    int netplay = 0;
    // This and the strength start at values the tests do not set, so a call from the code under
    // test shows.
    int scanlines_on = -1;
    float scanline_strength = -1.0f;
    std::vector<int> filters;
};
// The hooks are plain function pointers and cannot capture the fixture, so they reach its Fake
// through this pointer. It is set before the hooks are installed and cleared after they are
// removed.
Fake *s_fake = nullptr;

class InternalResolutionSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_fake = &fake;
        // Zero-initialised, so hooks that are not assigned below stay null.
        VideoHostHooks h{};
        h.gl_presenting = [] { return 1; };
        h.gl_internal_scale_live_capable = [] { return s_fake->capable; };
        h.gl_set_internal_scale_live = [](int s) {
            s_fake->asked.push_back(s);
            return s_fake->grant < 0 ? s : s_fake->grant;
        };
        h.display_px_height = [](SDL_Window *) { return s_fake->display_h; };
        h.dynres_setup = [] { ++s_fake->dynres_setups; };
        h.enh_requests = [](PsxHostEnhRequests *out) { *out = s_fake->requests; };
        h.mod_internal_resolution_request = [] { return s_fake->mod_request; };
        h.netplay_active = [] { return s_fake->netplay; };
        h.gl_set_scanlines = [](int on, float strength) {
            s_fake->scanlines_on = on;
            s_fake->scanline_strength = strength;
            return on;
        };
        h.gr_set_texture_filter = [](int f) { s_fake->filters.push_back(f); };
        h.gpu_set_screen_kind = [](uint32_t) {};
        video_host_hooks_install(&h);
        video_live_reset();
        // Has to come before the assignments below, which it would otherwise overwrite.
        host_settings_reset();
        g_video_renderer = 1;
        g_video_internal_res = 1080;
        g_video_dynres = false;
        g_video_ss_milli = 1000;
        // Matches the request above: 1080 / 240 = 4.5, rounded up to 5.
        g_video_scale = 5;
        g_title_scale = 1;
        g_video_ref_lines = 240;
        g_video_match_max_lines = 0;
        g_video_ss_disable_at_lines = 0;
        // Here 0 means that the environment asks for nothing, since -1 is already a request for
        // the display's height. The two settings that follow a different rule use -1 for the same
        // purpose.
        g_video_internal_res_env = 0;
        g_video_dynres_env = -1;
        g_video_mod_supersample_chosen = false;
        g_mod_texfilter = -1;
    }
    void TearDown() override
    {
        video_host_hooks_install(nullptr);
        video_live_reset();
        host_settings_reset();
        s_fake = nullptr;
    }
    Fake fake;
};

TEST_F(InternalResolutionSession, ApplyUsesTheRendererMaximum)
{
    g_video_internal_res = 4320;
    apply_internal_resolution(0);
    // 4320 / 240 = 18, which renderer 1 allows; renderer 0 cuts the same request to 4 below.
    EXPECT_EQ(g_video_scale, 18);
    g_video_renderer = 0;
    apply_internal_resolution(0);
    EXPECT_EQ(g_video_scale, 4);
    // No request and no mod supersampling: the scale stays.
    g_video_internal_res = 0;
    // Not a scale that the earlier requests gave, so it stands out if it is recomputed.
    g_video_scale = 3;
    apply_internal_resolution(0);
    EXPECT_EQ(g_video_scale, 3);
}

TEST_F(InternalResolutionSession, EnvironmentOverridesModsOverrideSession)
{
    // The session's own request is 1080, so 720 can only come from the mod. It stays set while the
    // environment's value is added, which shows the full order.
    fake.mod_request = 720;
    EXPECT_EQ(effective_internal_resolution(), 720);
    g_video_internal_res_env = -1;
    EXPECT_EQ(effective_internal_resolution(), -1);
}

TEST_F(InternalResolutionSession, SupersamplingOffAtTheCutOff)
{
    g_video_ss_milli = 2000;
    // The cut-off is inclusive: a display of exactly 2160 lines already drops to 1000, that is no
    // supersampling, while 1440 keeps the 2000 asked for.
    g_video_ss_disable_at_lines = 2160;
    EXPECT_EQ(display_supersample(nullptr), 1000);
    fake.display_h = 1440;
    EXPECT_EQ(display_supersample(nullptr), 2000);
}

TEST_F(InternalResolutionSession, LiveChangeGrantedRecordsTheAppliedPair)
{
    EXPECT_EQ(video_resolution_apply_live(-1, 0, 1500), 1);
    // 3240 / 240 = 13.5, rounded up to 14.
    EXPECT_EQ(fake.asked, std::vector<int>{14}); // 2160 x 1.5 = 3240 lines
    EXPECT_EQ(g_video_scale, 14);
    // pending starts at 1 so that the 0 expected below proves it was written.
    int ir = 0, ss = 0, capable = 0, pending = 1;
    psx_video_resolution_applied(&ir, &ss, &capable, &pending);
    EXPECT_EQ(ir, -1);
    EXPECT_EQ(ss, 1500);
    EXPECT_EQ(capable, 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(fake.dynres_setups, 1);
}

TEST_F(InternalResolutionSession, LiveChangeRefusedKeepsTheScaleAndAsksForARelaunch)
{
    // Two ways to fail: first the renderer cannot change its scale live, then it can but grants 0.
    // Both must end alike.
    for (int refuse : {0, 1}) {
        fake.capable = refuse ? 1 : 0;
        fake.grant = refuse ? 0 : -1;
        g_video_scale = 5;
        EXPECT_EQ(video_resolution_apply_live(720, 0, 1000), 0);
        EXPECT_EQ(g_video_scale, 5);
        EXPECT_EQ(g_video_internal_res, 720) << "the request stays recorded for the relaunch";
        int pending = 0;
        // Outputs the caller does not need may be null.
        psx_video_resolution_applied(nullptr, nullptr, nullptr, &pending);
        EXPECT_EQ(pending, 1);
    }
}

TEST_F(InternalResolutionSession, EnhancementApplierRefusesDuringNetplay)
{
    fake.netplay = 1;
    fake.requests.resolution_requested = 1;
    fake.requests.resolution = 720;
    EXPECT_EQ(host_resolution_apply_live(), 0);
    EXPECT_TRUE(fake.asked.empty());
    // Unlike a change the renderer refuses, one refused during netplay does not even record the
    // request.
    EXPECT_EQ(g_video_internal_res, 1080);
}

TEST_F(InternalResolutionSession, SessionValuesFromTheRequests)
{
    // Entry 0 is the title's resolution request, which the first call must pass over because no
    // group is active.
    g_title_resolution[0] = 1440;
    g_title_resolution[1] = 0;
    g_title_resolution[2] = 720;
    g_title_resolution[3] = 1000;
    g_title_scale = 3;
    // Inactive group: native.
    session_internal_resolution();
    EXPECT_EQ(g_video_internal_res, 1);
    EXPECT_EQ(g_video_ss_milli, 1000);
    EXPECT_EQ(g_video_scale, 3);
    // Only supersampling named: the title's value stays, a mod chose 2.0.
    fake.requests = {};
    fake.requests.resolution_requested = 1;
    // resolution is still 0 here, which names no resolution and lets the title's 1440 through.
    fake.requests.supersample_milli = 2000;
    session_internal_resolution();
    EXPECT_EQ(g_video_internal_res, 1440);
    EXPECT_TRUE(g_video_mod_supersample_chosen);
    EXPECT_EQ(g_video_ss_milli, 2000);
    // Automatic turns dynamic resolution on; a mode of 1 turns it off again.
    fake.requests.resolution = -2;
    session_internal_resolution();
    EXPECT_TRUE(g_video_dynres);
    // The requests carry over from the step before, so resolution is still -2 and the explicit
    // mode has to win over it.
    fake.requests.dynamic_resolution = 1;
    session_internal_resolution();
    EXPECT_FALSE(g_video_dynres);
}

TEST_F(InternalResolutionSession, ScanlineStrengthOutsideTheRangeKeepsTheLastOne)
{
    psx_video_set_scanlines(1, 0.25f);
    // The renderer is still told to switch on, but with the earlier 0.25 in place of the value
    // outside the range.
    psx_video_set_scanlines(1, 1.5f);
    float strength = 0.0f;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 0.25f);
    EXPECT_EQ(fake.scanlines_on, 1);
    EXPECT_FLOAT_EQ(fake.scanline_strength, 0.25f);
    psx_video_set_scanlines(0, -1.0f);
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
}

TEST_F(InternalResolutionSession, HostLookMergesRequestsOverTheTitle)
{
    // A request of -1 leaves the title's value: screen and texture filter both stay at 1. Other
    // values replace it, so smoothing goes from 0 to 1 and the FMV filter from 2 to 3. The
    // strength is in hundredths, 40 being 0.40.
    const int32_t title[8] = {1, 1, 40, 0, 1, 2, 0, 1};
    std::copy(std::begin(title), std::end(title), g_title_look);
    fake.requests.crt_requested = 1;
    fake.requests.screen_kind = -1;
    fake.requests.scanlines = 0;
    fake.requests.image_requested = 1;
    fake.requests.smoothing = 1;
    fake.requests.texture_filter = -1;
    fake.requests.fmv_filter = 3;
    fake.requests.dithering = -1;
    fake.requests.rewind_requested = 1;
    // With no depth asked for, the expected result is 50, while the interval of 30 is taken as
    // given.
    fake.requests.rewind_depth = -1;
    fake.requests.rewind_interval = 30;
    test_support::ScopedEnv env("PSX_DITHERING", "2");
    // Reads the variable set just above, so it has to run after that and before the merge. The
    // environment's 2 then stands in the merged look.
    host_video_override(g_host_video, {HostOverrideStep::video_resolution});
    session_host_look();
    EXPECT_EQ(g_video_screen, 1);
    EXPECT_FALSE(g_video_scanlines);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.40f) << "turning scanlines off keeps the strength";
    EXPECT_TRUE(g_video_aa);
    EXPECT_EQ(g_video_texfilter, 1);
    EXPECT_EQ(g_video_fmv_filter, 3);
    EXPECT_EQ(g_video_dithering, 2);
    EXPECT_TRUE(g_rewind_enabled);
    EXPECT_EQ(g_rewind_depth, 50);
    EXPECT_EQ(g_rewind_interval, 30);
    // Live, a mod's forced texture filter wins over the look's.
    g_mod_texfilter = 2;
    // While a mod forces a filter, the look's own filter is not sent at all, hence the empty list.
    // Once the force is lifted, the next call sends the merged value of 1.
    host_look_apply_live();
    EXPECT_TRUE(fake.filters.empty());
    g_mod_texfilter = -1;
    host_look_apply_live();
    EXPECT_EQ(fake.filters, std::vector<int>{1});
}

} // namespace
