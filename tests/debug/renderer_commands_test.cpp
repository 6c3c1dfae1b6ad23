// The renderer commands: the switches of the OpenGL renderer and of the
// active backend, the post-effect preset, the frame trace, the present and
// coherence rings, the GPU timeline, frame costs and batch-break sites, and
// the GL inspection commands, without a GL context and on the renderer
// running in a hidden window.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "gl_fixture.h"
#include "scoped_env.h"

#include "core/time/video_timing.h"
#include "debug/frame_perf_reply.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "present/frame_trace.h"
#include "present/gpu_timeline.h"
#include "present/present_paths.h"
#include "render/gl_backend.h"
#include "render/gl_post_effects.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::ask_json;
using test_debug::expect_replies;
using test_debug::run_command;


// The renderer's switches at their start: level of detail off with
// anisotropy 1, accurate blending on, dithering by native pixel, chroma
// smoothing off, no ablation, the native-wide fast path on, no
// texture-window batching, nearest texels.
void renderer_switches_at_start()
{
    // These switches outlive a fixture, so a value left by one test would turn up in the replies
    // of the next. A renderer switch that a test here changes should be put back in this function.
    gl_renderer_set_texture_lod(0, 1);
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_dithering(1);
    gl_renderer_set_fmv_chroma_smoothing(0);
    gl_renderer_set_ws_ablate(0);
    gl_renderer_set_wide_fast(1);
    gl_renderer_set_texture_window_batching(0);
    // The filter goes through the dispatch layer, so it reaches whichever backend is active at the
    // time of the call, unlike the switches above.
    gr_set_texture_filter(0);
}

// Exercises the renderer commands by their replies, first without a GL context and then, in the
// derived fixture, on a running renderer. Requests change switches and rings that belong to the
// process, so every test starts and ends with the same switch values and a reset debug state.
// Several tests feed a ring or a structure directly and then check how the command lists it.
// Within a table the rows run in order and each sees what the earlier ones changed.
class RendererCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        renderer_switches_at_start();
    }
    void TearDown() override
    {
        renderer_switches_at_start();
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }
};

TEST_F(RendererCommands, SwitchesChangeOnlyForValuesOfZeroOrMore)
{
    // Negative and unreadable values leave a switch alone, so such rows repeat the value of the
    // row before. Other values are fitted in three ways: a mode beyond its range falls back to 0
    // (post_aa 7, dithering 3, gl_ws_ablate 7), an on/off switch turns any other number into 1,
    // and anisotropy is held between 1 and 16. An unquoted 010 is read as octal 8, though strict
    // JSON would not allow it.
    expect_replies({
        {R"j({"cmd":"post_aa","id":1,"mode":-1})j", R"j({"id":1,"ok":true,"mode":0,"passes":0,"gpu_us":0.0})j"},
        {R"j({"cmd":"post_aa","id":1,"mode":2})j", R"j({"id":1,"ok":true,"mode":2,"passes":0,"gpu_us":0.0})j"},
        {R"j({"cmd":"post_aa","id":1,"mode":"two"})j", R"j({"id":1,"ok":true,"mode":2,"passes":0,"gpu_us":0.0})j"},
        {R"j({"cmd":"post_aa","id":1,"mode":7})j", R"j({"id":1,"ok":true,"mode":0,"passes":0,"gpu_us":0.0})j"},
        {R"j({"cmd":"texture_lod","id":2})j", R"j({"id":2,"ok":true,"mode":0,"aniso":1})j"},
        {R"j({"cmd":"texture_lod","id":2,"aniso":32})j", R"j({"id":2,"ok":true,"mode":0,"aniso":16})j"},
        {R"j({"cmd":"texture_lod","id":2,"aniso":010})j", R"j({"id":2,"ok":true,"mode":0,"aniso":8})j"},
        {R"j({"cmd":"texture_lod","id":2,"mode":3})j", R"j({"id":2,"ok":true,"mode":1,"aniso":8})j"},
        {R"j({"cmd":"texture_lod","id":2,"mode":-1,"aniso":"x"})j", R"j({"id":2,"ok":true,"mode":1,"aniso":8})j"},
        {R"j({"cmd":"texture_lod","id":2,"mode":0,"aniso":0})j", R"j({"id":2,"ok":true,"mode":0,"aniso":1})j"},
        {R"j({"cmd":"dithering","id":3,"mode":3})j", R"j({"id":3,"ok":true,"mode":0})j"},
        {R"j({"cmd":"dithering","id":3,"mode":2})j", R"j({"id":3,"ok":true,"mode":2})j"},
        {R"j({"cmd":"dithering","id":3,"mode":-2})j", R"j({"id":3,"ok":true,"mode":2})j"},
        {R"j({"cmd":"accurate_blending","id":4,"on":0})j", R"j({"id":4,"ok":true,"on":0})j"},
        {R"j({"cmd":"accurate_blending","id":4,"on":5})j", R"j({"id":4,"ok":true,"on":1})j"},
        {R"j({"cmd":"fmv_chroma","id":5,"on":1})j", R"j({"id":5,"ok":true,"on":1,"frames":0})j"},
        {R"j({"cmd":"fmv_chroma","id":5})j", R"j({"id":5,"ok":true,"on":1,"frames":0})j"},
        {R"j({"cmd":"gl_ws_ablate","id":6,"mode":3})j", R"j({"id":6,"ok":true,"mode":3})j"},
        {R"j({"cmd":"gl_ws_ablate","id":6,"mode":7})j", R"j({"id":6,"ok":true,"mode":0})j"},
        {R"j({"cmd":"gl_wide_fast","id":7,"on":0})j", R"j({"id":7,"ok":true,"on":0})j"},
        {R"j({"cmd":"gl_wide_fast","id":7,"on":-1})j", R"j({"id":7,"ok":true,"on":0})j"},
        {R"j({"cmd":"gl_wide_fast","id":7,"on":9})j", R"j({"id":7,"ok":true,"on":1})j"},
        {R"j({"cmd":"gl_texwin_batch","id":8,"on":1})j", R"j({"id":8,"ok":true,"on":1})j"},
        {R"j({"cmd":"gl_texwin_batch","id":8,"on":"yes"})j", R"j({"id":8,"ok":true,"on":1})j"},
        {R"j({"cmd":"texture_filter","id":9,"mode":0})j", R"j({"id":9,"ok":true,"mode":0})j"},
        {R"j({"cmd":"gl_interp","id":10})j",
         R"j({"id":10,"ok":true,"enabled":0,"suspended":0,"history":0,"host_hz":0.000,"target_hz":0.000,"swaps":0,"source":"vblank","flip_period":1,"captures":0,"duplicates":0})j"},
    });
    // The texture filter is the active backend's to store.
    const Json filter = ask_json(R"j({"cmd":"texture_filter","mode":3})j");
    // The expected value is asked of the backend and not written out, so the check holds whether
    // or not that backend keeps a filter of 3.
    EXPECT_EQ(filter["mode"], gr_texture_filter());
    EXPECT_EQ(ask_json(R"j({"cmd":"texture_filter","mode":-1})j")["mode"], gr_texture_filter());
}

TEST_F(RendererCommands, BloomTakesStrengthsWithinItsRangeAndPositiveFiniteThresholds)
{
    // Builds the whole expected reply from the two values that vary. They are passed as text
    // because the reply prints them with exactly three decimals.
    const auto bloom = [](const char *strength, const char *threshold) {
        return std::string("{\"id\":1,\"ok\":true,\"strength\":") + strength + ",\"threshold\":" + threshold +
               ",\"passes\":0,\"timed\":0,\"us_mean\":0.0,\"gen_timed\":0,\"gen_us_mean\":0.0,\"reused\":0}";
    };
    // Each reply belongs to the request at the same place in the list below, so both lists must be
    // changed together. A value out of range keeps the old one: after strength 1.5, asking for 2.5
    // still gives 1.500, and threshold 0 still gives 0.550. Strength 2 is the inclusive upper end.
    // The quoted strength is not ignored but read as 0, which takes 2.000 down to 0.000.
    const std::string replies[] = {bloom("0.000", "0.550"), bloom("1.500", "0.550"), bloom("1.500", "0.550"),
                                   bloom("1.500", "0.700"), bloom("0.000", "0.700"), bloom("2.000", "0.700"),
                                   bloom("0.000", "0.700"), bloom("0.000", "0.700")};
    const char *lines[] = {
        R"j({"cmd":"bloom","id":1})j",
        R"j({"cmd":"bloom","id":1,"strength":1.5})j",
        R"j({"cmd":"bloom","id":1,"strength":2.5,"threshold":0})j", // both out of range
        R"j({"cmd":"bloom","id":1,"threshold": 0.7,"time":5})j",
        R"j({"cmd":"bloom","id":1,"strength":0})j",
        R"j({"cmd":"bloom","id":1,"strength":2})j",
        R"j({"cmd":"bloom","id":1,"strength":"1.0"})j", // a quoted number reads as 0
        R"j({"cmd":"bloom","id":1,"threshold":1e39})j",  // infinite as a float: out of range
    };
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i)
        EXPECT_EQ(run_command(lines[i]), replies[i] + "\n") << lines[i];
}

TEST_F(RendererCommands, APostEffectPresetThatCannotBeReadIsReportedAsNotLoaded)
{
    // Once compiled, this text has two backslashes at each place, just as the request sends them.
    // The reply carries four, which the JSON parser turns back into two.
    const std::string not_loaded = "not loaded: cannot open 'C:\\\\presets\\\\crt.pfx'";
    expect_replies({
        {R"j({"cmd":"post_shader","id":1})j", R"j({"id":1,"ok":true,"loaded":0,"path":"","status":"","uniforms":{}})j"},
    });
    // Escapes in the request are not decoded: both backslashes reach the
    // renderer, and come back escaped.
    const Json named = ask_json(R"j({"cmd":"post_shader","id":2,"path":"C:\\presets\\crt.pfx"})j");
    EXPECT_EQ(named["loaded"], 0);
    EXPECT_EQ(named["path"], "C:\\\\presets\\\\crt.pfx");
    EXPECT_EQ(named["status"], not_loaded);
    // The same id is used again so that the whole replies can be compared.
    EXPECT_EQ(ask_json(R"j({"cmd":"post_shader","id":2})j"), named) << "without a path nothing changes";
    // An empty path is different from a missing one: it clears both the path and the status of the
    // failed load.
    expect_replies({
        {R"j({"cmd":"post_shader","id":4,"path":""})j", R"j({"id":4,"ok":true,"loaded":0,"path":"","status":"","uniforms":{}})j"},
    });
    // A path whose escaped form passes the reply's room.
    const std::string tabs(300, '\t');
    // Escaping makes each tab longer, so 300 of them no longer fit. The command then answers with
    // an error in place of a reply cut off in the middle, which no tool could parse.
    EXPECT_EQ(run_command("{\"cmd\":\"post_shader\",\"id\":5,\"path\":\"" + tabs + "\"}"),
              "{\"id\":5,\"ok\":false,\"error\":\"post shader diagnostics exceed response capacity\"}\n");
}

TEST_F(RendererCommands, APresetNamedByTheEnvironmentStays)
{
    // The variable is set before the reset, so the effects start over with it in place. Neither
    // another path nor an empty one displaces it afterwards.
    const test_support::ScopedEnv env("PSX_POST_SHADER", "env.pfx");
    gl_post_effects_reset();
    EXPECT_EQ(ask_json(R"j({"cmd":"post_shader","path":"other.pfx"})j")["path"], "env.pfx");
    EXPECT_EQ(ask_json(R"j({"cmd":"post_shader","path":""})j")["path"], "env.pfx");
}

TEST_F(RendererCommands, TheFrameTraceIsExportedAsJsonOrAsAChromeTrace)
{
    // This is the trace object with nothing recorded. It is nested in the reply as an object, not
    // as a quoted string.
    const std::string plain = R"j({"enabled":0,"capacity":2048,"count":0,"dropped":0,"missing":0,"runtime":"","target_period_us":0,"records":[]})j";
    // The format is echoed as it was asked for, even where it is not known, so the field alone
    // does not tell which form the trace has.
    const auto reply = [](const char *format, int max, const std::string &trace) {
        return std::string(R"j({"id":1,"ok":true,"enabled":0,"capacity":2048,"count":0,"dropped":0,"missing":0,"format":")j") +
               format + "\",\"max\":" + std::to_string(max) + ",\"trace\":" + trace + "}";
    };
    const std::string chrome = R"j({"traceEvents":[]})j";
    // Only the exact word chrome selects the other form; a capital letter or an extra one at the
    // end gives the plain trace. The limit is 240 unless asked for, and a negative one becomes 0.
    // The last row shows that a backslash in the format is escaped when it is echoed.
    const std::string cases[][2] = {
        {R"j({"cmd":"frame_trace","id":1})j", reply("json", 240, plain)},
        {R"j({"cmd":"frame_trace","id":1,"format":"chrome","max":3})j", reply("chrome", 3, chrome)},
        {R"j({"cmd":"frame_trace","id":1,"format":"Chrome"})j", reply("Chrome", 240, plain)},
        {R"j({"cmd":"frame_trace","id":1,"format":"chromex"})j", reply("chromex", 240, plain)},
        {R"j({"cmd":"frame_trace","id":1,"max":-5})j", reply("json", 0, plain)},
        {R"j({"cmd":"frame_trace","id":1,"format":"a\b"})j", reply("a\\\\b", 240, plain)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_command(c[0]), c[1] + "\n") << c[0];
    EXPECT_EQ(run_command(R"j({"cmd":"synth_recurse","id":2})j"), "") << "an empty command writes nothing";
}

TEST_F(RendererCommands, TheFrameTraceFollowsItsEnvironment)
{
    struct Case {
        const char *cap;
        unsigned capacity;
    };
    // A capacity is rounded up to a power of two, so 100 becomes 128, and it stops at 4096. 63 is
    // not rounded to 64 but gives the default of 2048, as does text that is no number. The
    // hexadecimal 0x200 is read as 512.
    const Case cases[] = {{"100", 128}, {"63", 2048}, {"10000", 4096}, {"0x200", 512}, {"many", 2048}};
    for (const Case &c : cases) {
        // The guard lives for one pass of the loop, so each case begins without the variables of
        // the one before.
        test_support::ScopedEnv env("PSX_FRAME_TRACE_CAP", c.cap);
        env.set("PSX_FRAME_TRACE", "1");
        // The configuration is read again while the variables are set, and the reset follows it,
        // before the command asks for the capacity.
        psx_frame_trace_configure_from_env();
        psx_frame_trace_reset();
        const Json trace = ask_json(R"j({"cmd":"frame_trace"})j");
        EXPECT_EQ(trace["capacity"], c.capacity) << c.cap;
        EXPECT_EQ(trace["enabled"], 1);
        // The capacity stands both in the reply and in the nested trace, and the two must agree.
        EXPECT_EQ(trace["trace"]["capacity"], c.capacity);
    }
    // The guards are gone by now, so this configures the trace from the surrounding environment
    // again and leaves nothing for later tests.
    psx_frame_trace_configure_from_env();
    psx_frame_trace_reset();
}

TEST_F(RendererCommands, WithoutAGlContextTheGlCommandsRefuse)
{
    // Three commands refuse, each in its own words. batch_sites needs no context to answer and
    // gives two empty lists.
    expect_replies({
        {R"j({"cmd":"gl_fbo_peek","id":1})j", R"j({"id":1,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"},
        {R"j({"cmd":"gl_vram_diff","id":2})j", R"j({"id":2,"ok":false,"error":"GL pipeline inactive"})j"},
        {R"j({"cmd":"frame_perf","id":3})j",
         R"j({"id":3,"ok":false,"error":"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)"})j"},
        {R"j({"cmd":"batch_sites","id":4})j", R"j({"id":4,"ok":true,"tex":[],"flat":[]})j"},
    });
    // The totals are compared with the renderer's own counters instead of 0, so events from
    // earlier tests do no harm. Asking for 0 events still returns the total.
    const uint64_t coh = gl_renderer_coh_total();
    EXPECT_EQ(ask_json(R"j({"cmd":"gl_coh_ring","n":0})j")["total"], coh);
    EXPECT_EQ(ask_json(R"j({"cmd":"gl_present_ring"})j")["total"], gl_renderer_pres_total());
}

// A wide frame, a 4:3 one and every divisor at 0: the derived costs.
TEST_F(RendererCommands, FrameCostsWithTheirDerivedValues)
{
    // All figures start at zero, so each divisor that is not set below stays 0, among them the
    // primitives of the narrow frames.
    FramePerfFigures f{};
    f.samples = 3;
    f.all.n = 3;
    // The fraction is there to show that the reply prints this average without decimals: 1234.4
    // comes back as 1234.
    f.all.prims_avg = 1234.4;
    f.wide.n = 2;
    f.wide.scene_gpu_ms_avg = 4.0;
    f.wide.prims_avg = 2000;
    f.wide.mirror_gpu_ms_avg = 1.5;
    f.wide.mirror_passes_avg = 3;
    f.narrow.n = 1;
    f.narrow.scene_gpu_ms_avg = 2.0;
    f.tex_frac = 0.25;
    f.ws_ablate = 2;
    // Each slot gets a value of its own, so slot 8 must come back as 80.
    for (int i = 0; i < 9; ++i)
        f.batch_diag[i] = static_cast<uint64_t>(i * 10);
    const Json j = Json::parse(frame_perf_reply(7, f));
    EXPECT_EQ(j["id"], 7);
    EXPECT_EQ(j["samples"], 3);
    EXPECT_EQ(j["wide_frames"], 2);
    EXPECT_EQ(j["frames_4_3"], 1);
    EXPECT_EQ(j["ws_ablate"], 2);
    EXPECT_EQ(j["batch_diag"][8], 80);
    EXPECT_DOUBLE_EQ(j["tex_frac"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(j["all"]["prims_avg"].get<double>(), 1234);
    // 4.0 ms over 2000 primitives is 2.0 us each. The canonical part is the scene without the
    // mirror, 4.0 - 1.5 = 2.5 ms, and 1.5 ms over 3 passes is 500 us a pass.
    EXPECT_DOUBLE_EQ(j["wide_16_9"]["per_prim_us"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(j["wide_16_9"]["canon_gpu_ms_avg"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(j["wide_16_9"]["mirror_pass_us"].get<double>(), 500.0);
    EXPECT_DOUBLE_EQ(j["a4_3"]["per_prim_us"].get<double>(), 0.0) << "no primitives: 0";
    // With a mirror time of 6.0 ms the difference would be -2.0, and the reply gives 0 instead of
    // a negative time.
    f.wide.mirror_gpu_ms_avg = 6.0;
    EXPECT_DOUBLE_EQ(Json::parse(frame_perf_reply(7, f))["wide_16_9"]["canon_gpu_ms_avg"].get<double>(), 0.0);
}

TEST_F(RendererCommands, TheGpuTimelineListsAWindowOfFrames)
{
    // Two events in each of 20 frames make 40. Event number 2 * frame is the vblank and the next
    // one the fill, which is how the first event of frame 12 comes to be number 24.
    for (uint32_t frame = 0; frame < 20; ++frame) {
        s_frame_count = frame;
        gpu_timeline_note(1, static_cast<int>(frame & 1), 0);
        gpu_timeline_note(9, 0x00100020, 0x00080004);
    }
    // Without bounds the command lists the newest eight frames.
    const Json newest = ask_json(R"j({"cmd":"gpu_timeline","id":1})j");
    EXPECT_EQ(newest["total"], 40);
    EXPECT_EQ(newest["frames"], Json::parse("[0,19]"));
    ASSERT_EQ(newest["events"].size(), 16u) << "frames 12 to 19";
    EXPECT_EQ(newest["events"][0][0], 24);
    EXPECT_EQ(newest["events"][0][2], 12);
    EXPECT_EQ(newest["events"][0][3], "vblank");
    EXPECT_EQ(newest["events"][1][3], "fill");
    EXPECT_EQ(newest["events"][1][4], 0x00100020);
    EXPECT_EQ(newest["truncated"], false);
    // Bounds in the wrong order are an error, while a window that holds no frame, as from 30
    // below, is a good reply with an empty list.
    expect_replies({{R"j({"cmd":"gpu_timeline","id":2,"to":5,"from":9})j", R"j({"id":2,"ok":false,"error":"to < from"})j"}});
    // The negative start is raised to 0, leaving frames 0, 1 and 2 with two events each.
    EXPECT_EQ(ask_json(R"j({"cmd":"gpu_timeline","to":2,"from":-4})j")["events"].size(), 6u) << "from 0";
    EXPECT_EQ(ask_json(R"j({"cmd":"gpu_timeline","to":99,"from":30})j")["events"].size(), 0u);

    // The frame counter still stands at 19, so all of these land in that one frame and give it
    // more events than a reply will list.
    for (int i = 0; i < 5000; ++i)
        gpu_timeline_note(6, i, 0);
    const Json many = ask_json(R"j({"cmd":"gpu_timeline","from":19,"to":19})j");
    EXPECT_EQ(many["events"].size(), 4096u);
    // The flag is how a tool learns that the list stopped at 4096 and that the window held more.
    EXPECT_EQ(many["truncated"], true);
}

TEST_F(RendererCommands, ThePresentRingListsTheNewestPresents)
{
    // The ring's total runs on across tests, so the event numbers expected below are counted from
    // here.
    const uint64_t before = present_ring_total();
    s_frame_count = 500;
    present_ring_commit(1, 320, 240, 320);
    // The commit hands back the stored entry, and details are filled in through that pointer
    // afterwards.
    PresentRingEntry *wide = present_ring_commit(3, 320, 240, 426);
    wide->fallback = 1; // a wide render fell back to the canonical frame
    const Json one = ask_json(R"j({"cmd":"present_ring","id":1,"n":1})j");
    EXPECT_EQ(one["total"], before + 2);
    ASSERT_EQ(one["events"].size(), 1u);
    // The two presents took the numbers before and before + 1, and with n at 1 only the second is
    // listed. Its width of 426, passed last to the commit, comes ahead of 320 and 240 in the
    // event.
    EXPECT_EQ(one["events"][0], Json::parse("[" + std::to_string(before + 1) +
                                            R"j(,500,"canonical",426,320,240,0,0,1,500,0,0,0,0])j"));
    const Json two = ask_json(R"j({"cmd":"present_ring","id":1,"n":2})j");
    ASSERT_EQ(two["events"].size(), 2u);
    // With two listed the older comes first, so the newest present is at the end.
    EXPECT_EQ(two["events"][0][2], "native43");
}

// The renderer started in a hidden window on VRAM the GPU lends it.
class GlRendererCommands : public RendererCommands {
protected:
    // The provider has to be registered before the backend can be selected, and the GPU is
    // initialised under that backend before the renderer takes the window. Tear-down runs even
    // after a skip or a failed assertion here, so its calls are also made when the renderer never
    // started.
    void SetUp() override
    {
        RendererCommands::SetUp();
        if (!window_.get())
            GTEST_SKIP() << window_.why_not();
        gr_register_provider(GR_OPENGL, gl_backend_get);
        gr_set_backend(GR_OPENGL);
        gpu_init();
        ASSERT_EQ(gl_renderer_init_context(window_.get()), 1);
    }
    void TearDown() override
    {
        // The renderer shuts down first, while its window and its backend are still there. The
        // software backend takes over before the OpenGL provider is withdrawn, so the active
        // backend is never one without a provider. The base class then resets the switches, and
        // its texture filter goes to the software backend.
        gl_renderer_shutdown();
        gr_set_backend(GR_SOFTWARE);
        gr_register_provider(GR_OPENGL, nullptr);
        gpu_init();
        RendererCommands::TearDown();
    }

    // A CPU-to-VRAM transfer of w x h words through the GPU's port.
    static void upload(int x, int y, int w, int h, const std::vector<uint16_t> &words)
    {
        // The command word is followed by the corner and the size, each with the vertical part in
        // the upper half. The caller must pass w * h words, since the port goes on taking data
        // until the rectangle is full.
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
        gpu_write_gp0(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
        // Two pixels travel in each port word, the first in the lower half. An odd count is filled
        // up with a 0.
        for (size_t i = 0; i < words.size(); i += 2)
            gpu_write_gp0(words[i] | static_cast<uint32_t>(i + 1 < words.size() ? words[i + 1] : 0) << 16);
    }

    static std::string hex_of(const std::vector<uint16_t> &words, size_t from, size_t n)
    {
        // Writes four lower-case digits for each word with nothing between them, as the peek reply
        // does. The range from + n must lie within the words, and four digits with the closing
        // null fit the buffer of eight.
        std::string out;
        char digits[8];
        for (size_t i = from; i < from + n; ++i) {
            std::snprintf(digits, sizeof digits, "%04x", words[i]);
            out += digits;
        }
        return out;
    }

    // As a member the window is built before SetUp and destroyed after TearDown, so it outlives
    // the renderer that draws to it.
    test_support::GlTestWindow window_;
};

TEST_F(GlRendererCommands, APeekReadsTheGpuSurface)
{
    std::vector<uint16_t> words(16 * 4);
    // Every word differs, so a peek at the wrong place cannot match by accident. The last is
    // 0x1234 + 63 * 0x0101 = 0x5173, which leaves the top bit clear in all of them.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(0x1234 + i * 0x0101);
    upload(0, 0, 16, 4, words);
    // Without a rectangle the peek takes 8 by 1 words at the origin.
    const Json first = ask_json(R"j({"cmd":"gl_fbo_peek","id":1})j");
    EXPECT_EQ(first["w"], 8);
    EXPECT_EQ(first["h"], 1);
    EXPECT_EQ(first["hex"], hex_of(words, 0, 8));
    EXPECT_EQ(first["pending"][0], 0) << "the peek pushed the queued uploads";
    // Rows of the upload are 16 words long, so x 2 and y 3 is word 50. This checks both that the
    // corner is respected and that the rows are not upside down.
    EXPECT_EQ(ask_json(R"j({"cmd":"gl_fbo_peek","x":2,"y":3,"w":4})j")["hex"], hex_of(words, 3 * 16 + 2, 4));
    // The size is fitted before the range is checked: 1000 becomes 128 and a height of 0 becomes
    // 1. Four digits for each of 128 words make 512.
    const Json wide = ask_json(R"j({"cmd":"gl_fbo_peek","w":1000,"h":0})j");
    EXPECT_EQ(wide["w"], 128);
    EXPECT_EQ(wide["h"], 1);
    EXPECT_EQ(wide["hex"].get<std::string>().size(), 512u);
    // VRAM is 1024 by 512 words and a rectangle does not wrap round its edge: 1020 + 8 passes the
    // width and 511 + 2 the height. The corner is not clamped as the size is.
    expect_replies({
        {R"j({"cmd":"gl_fbo_peek","id":2,"x":1020,"w":8})j", R"j({"id":2,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"},
        {R"j({"cmd":"gl_fbo_peek","id":2,"y":-1})j", R"j({"id":2,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"},
        {R"j({"cmd":"gl_fbo_peek","id":2,"y":511,"h":2})j", R"j({"id":2,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"},
        // A corner near the largest number is refused without a sum that overflows.
        {R"j({"cmd":"gl_fbo_peek","id":2,"x":2147483647,"w":2})j", R"j({"id":2,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"},
        {R"j({"cmd":"gl_fbo_peek","id":2,"y":2147483647,"h":2})j", R"j({"id":2,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"},
    });
    bool upload_seen = false, peek_seen = false;
    // The two kinds are searched for anywhere in the journal, because other events may lie between
    // them.
    const Json journal = ask_json(R"j({"cmd":"gl_coh_ring","n":64})j");
    for (const Json &e : journal["events"]) {
        upload_seen = upload_seen || e[2] == "upload";
        peek_seen = peek_seen || e[2] == "peek";
    }
    EXPECT_TRUE(upload_seen && peek_seen) << journal.dump();
    EXPECT_EQ(ask_json(R"j({"cmd":"gl_coh_ring","n":1})j")["events"].size(), 0u) << "one event's room holds none";
    // The lower bound lies far above any frame reached here, so it must filter out every event.
    EXPECT_EQ(ask_json(R"j({"cmd":"gl_coh_ring","n":64,"frame_min":4000000000})j")["events"].size(), 0u);
}

TEST_F(GlRendererCommands, TheDiffFindsWhereTheCopiesDiffer)
{
    upload(0, 0, 4, 1, {1, 2, 3, 4});
    // The CPU copy is brought up to date first, so the first diff has nothing to find.
    gl_renderer_sync_cpu();
    // With no mismatch the box keeps its starting values, the low corner at the size of VRAM and
    // the high corner at -1. A low corner beyond the high one therefore means an empty box.
    expect_replies({{R"j({"cmd":"gl_vram_diff","id":1})j",
                     R"j({"id":1,"ok":true,"mismatches":0,"bbox":[1024,512,-1,-1],"gpu_dirty":0,"samples_xy_fbo_cpu":[]})j"}});
    // Words changed in the CPU copy behind the renderer's back.
    vram[10 * 1024 + 20] = 0x7FFF;
    // A row is 1024 words, so this is x 900, y 300, and the word above is x 20, y 10.
    vram[300 * 1024 + 900] = 0x0001;
    // Both words are counted and span the box, whose corners are inclusive, but only the first is
    // listed among the samples. The samples are therefore not a full list, and the count is the
    // number to trust. Each gives the surface's value before the CPU's.
    expect_replies({{R"j({"cmd":"gl_vram_diff","id":2})j",
                     R"j({"id":2,"ok":true,"mismatches":2,"bbox":[20,10,900,300],"gpu_dirty":0,"samples_xy_fbo_cpu":[[20,10,"0x0000","0x7FFF"]]})j"}});
}

} // namespace
