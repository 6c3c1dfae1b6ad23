// The video commands: the snapshot, live changes of the internal
// resolution and supersampling (to a host that records what it is given),
// the display timing, the HD texture state and dynamic resolution.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"

#include "debug/debug_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "host/video/dynres.h"
#include "present/present_cadence.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::ask_json;
using test_debug::expect_replies;
using test_debug::run_command;


// A host whose video settings are a record it applies as given.
struct RecordingHost {
    // Static, because the hooks are plain functions with no object to hold state; SetUp refills
    // both members, as they outlive a test.
    static PsxHostVideoSettings settings;
    static int applies;
    static void current(PsxHostVideoSettings *out) { *out = settings; }
    // Takes the request as it stands and counts the call, so a test can tell a refused change from
    // an applied one. The returned 0x2 comes back as restart 2 in the replies.
    static unsigned apply(const PsxHostVideoSettings *want)
    {
        settings = *want;
        ++applies;
        return 0x2u;
    }
    // Reports the stored settings as already in force, so the applied values in a reply equal the
    // requested ones.
    static void applied(int *ir, int *ss, int *live, int *pending)
    {
        *ir = settings.internal_resolution;
        *ss = settings.supersample_milli;
        *live = 1;
        *pending = 0;
    }
};
PsxHostVideoSettings RecordingHost::settings{};
int RecordingHost::applies = 0;

class VideoCommands : public test_debug::SoftwareGpuTest {
protected:
    void SetUp() override
    {
        SoftwareGpuTest::SetUp();
        RecordingHost::settings = PsxHostVideoSettings{};
        RecordingHost::settings.internal_resolution = 480;
        RecordingHost::settings.supersample_milli = 1000;
        RecordingHost::applies = 0;
        // The video hooks lead to the record above, while the dynres hooks lead to the real
        // functions, so the dynres replies are the program's own. Hooks not set here stay empty.
        DebugHostHooks hooks{};
        hooks.video_current = RecordingHost::current;
        hooks.video_apply_live = RecordingHost::apply;
        hooks.video_resolution_applied = RecordingHost::applied;
        hooks.dynres_summary = psx_dynres_summary;
        hooks.dynres_status_json = psx_dynres_status_json;
        hooks.dynres_force = psx_dynres_force;
        debug_host_hooks_install(&hooks);
    }
};

// Refused values sit right beside the accepted ones: 0, -3 and 8641 lines, 999 and 4001
// thousandths. The request with 720 lines and 999 is refused whole, though its resolution is
// valid, since both are checked before the host is called. The j delimiter is needed because some
// replies contain a closing parenthesis followed by a quote, which would end a plain raw string.
TEST_F(VideoCommands, LiveChangesAreCheckedBeforeTheyAreApplied)
{
    expect_replies({
        {R"j({"cmd":"video_set","id":1})j",
         R"j({"id":1,"ok":false,"error":"video_set needs internal_resolution and/or supersample"})j"},
        {R"j({"cmd":"video_set","id":1,"internal_resolution":0})j",
         R"j({"id":1,"ok":false,"error":"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"})j"},
        {R"j({"cmd":"video_set","id":1,"internal_resolution":8641})j",
         R"j({"id":1,"ok":false,"error":"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"})j"},
        {R"j({"cmd":"video_set","id":1,"internal_resolution":-3})j",
         R"j({"id":1,"ok":false,"error":"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"})j"},
        {R"j({"cmd":"video_set","id":1,"internal_resolution":720,"supersample":999})j",
         R"j({"id":1,"ok":false,"error":"invalid supersample (1000..4000 thousandths)"})j"},
        {R"j({"cmd":"video_set","id":1,"supersample":4001})j",
         R"j({"id":1,"ok":false,"error":"invalid supersample (1000..4000 thousandths)"})j"},
    });
    EXPECT_EQ(RecordingHost::applies, 0) << "a refused change applies nothing";
    // A key left out keeps the host's current value, so each reply builds on the one before: the
    // 1500 from request 2 is still there in request 3, and the 4000 from request 4 in request 5.
    expect_replies({
        {R"j({"cmd":"video_set","id":2,"supersample":1500})j",
         R"j({"id":2,"ok":true,"restart":2,"internal_resolution":480,"supersample":1500,"applied_internal_resolution":480,"applied_supersample":1500,"live_capable":1,"restart_pending":0})j"},
        {R"j({"cmd":"video_set","id":3,"internal_resolution":8640})j",
         R"j({"id":3,"ok":true,"restart":2,"internal_resolution":8640,"supersample":1500,"applied_internal_resolution":8640,"applied_supersample":1500,"live_capable":1,"restart_pending":0})j"},
        {R"j({"cmd":"video_set","id":4,"internal_resolution":-2,"supersample":4000})j",
         R"j({"id":4,"ok":true,"restart":2,"internal_resolution":-2,"supersample":4000,"applied_internal_resolution":-2,"applied_supersample":4000,"live_capable":1,"restart_pending":0})j"},
        {R"j({"cmd":"video_set","id":5,"internal_resolution":1})j",
         R"j({"id":5,"ok":true,"restart":2,"internal_resolution":1,"supersample":4000,"applied_internal_resolution":1,"applied_supersample":4000,"live_capable":1,"restart_pending":0})j"},
    });
    EXPECT_EQ(RecordingHost::applies, 4);
}

// The scale is looked at before the state: a missing or non-numeric one is answered with the need
// for a scale, a number with the refusal that dynamic resolution is off. Even 0, which would
// release a forced scale, gets that refusal.
TEST_F(VideoCommands, DynamicResolutionIsNotOn)
{
    expect_replies({
        {R"j({"cmd":"dynres_force","id":1,"scale":0})j", R"j({"id":1,"ok":false,"error":"dynamic resolution is not on"})j"},
        {R"j({"cmd":"dynres_force","id":1,"scale":3})j", R"j({"id":1,"ok":false,"error":"dynamic resolution is not on"})j"},
        {R"j({"cmd":"dynres_force","id":2})j", R"j({"id":2,"ok":false,"error":"need scale (0 releases)"})j"},
        {R"j({"cmd":"dynres_force","id":2,"scale":"x"})j", R"j({"id":2,"ok":false,"error":"need scale (0 releases)"})j"},
        {R"j({"cmd":"dynres_check","id":3})j", R"j({"id":3,"ok":false,"error":"need seq"})j"},
        {R"j({"cmd":"dynres_check","id":3,"seq":"2,4,1"})j",
         R"j({"id":3,"ok":false,"error":"runtime scale steps are not available"})j"},
    });
    const Json status = ask_json(R"j({"cmd":"dynres","id":4})j");
    EXPECT_EQ(status["enabled"], 0);
    EXPECT_EQ(status["ceiling"], 0);
    EXPECT_EQ(status["up_blocked"], Json::object());
    const Json info = ask_json(R"j({"cmd":"video_info","id":5})j");
    EXPECT_EQ(info["dynamic"], 0);
    EXPECT_EQ(info["floor"], 0);
}

TEST_F(VideoCommands, TheSnapshotOfTheSoftwareRenderer)
{
    gpu_write_gp1(0x08000001); // 320 x 240
    // Vertical start goes in from bit 10, horizontal in the low ten bits, so this must come back
    // as display_x 32 and display_y 16.
    gpu_write_gp1(0x05000000 | 16u << 10 | 32u);
    gpu_write_gp1(0x03000000);
    const Json info = ask_json(R"j({"cmd":"video_info","id":1})j");
    EXPECT_EQ(info["backend"], "software");
    EXPECT_EQ(info["gl"], 0);
    EXPECT_EQ(info["alloc_scale"], 0);
    // Compared with the renderer's own scale and not a fixed number, so the test holds at whatever
    // scale it runs. The line count is 240 times that scale, with a scale below 1 counted as 1.
    EXPECT_EQ(info["effective_scale"], gr_scale());
    EXPECT_EQ(info["internal_lines"], 240u * std::max(gr_scale(), 1));
    EXPECT_EQ(info["display_x"], 32);
    EXPECT_EQ(info["display_y"], 16);
    EXPECT_EQ(info["display_w"], 320);
    EXPECT_EQ(info["gl_swap_interval"], -2) << "no GL context";
    EXPECT_EQ(info["window_w"], 0) << "the host reports no window";

    // The timing text is made directly first; the command must then answer that same text inside
    // the id and ok envelope, with nothing added.
    char timing[4096];
    psx_display_timing_json(timing, sizeof timing);
    EXPECT_EQ(run_command(R"j({"cmd":"display_timing","id":2})j"), std::string("{\"id\":2,\"ok\":true,") + timing + "}\n");
}

// Values are checked before the pack is looked for: replacements 2 and dump -2 get the range
// error, while 1 gets through to the error about the absent pack, as a reload does.
TEST_F(VideoCommands, TheHdTextureStateWithoutAPack)
{
    const Json state = ask_json(R"j({"cmd":"hd_textures","id":1})j");
    EXPECT_EQ(state["root"], "");
    EXPECT_EQ(state["active"], false);
    EXPECT_EQ(state["replacement_backend_supported"], false);
    EXPECT_EQ(state["diagnostic"], "");
    expect_replies({
        {R"j({"cmd":"hd_textures","id":2,"replacements":2})j",
         R"j({"id":2,"ok":false,"error":"replacements and dump must be 0 or 1"})j"},
        {R"j({"cmd":"hd_textures","id":2,"dump":-2})j", R"j({"id":2,"ok":false,"error":"replacements and dump must be 0 or 1"})j"},
        {R"j({"cmd":"hd_textures","id":3,"replacements":1})j",
         R"j({"id":3,"ok":false,"error":"no texture pack is configured; enable the mod and click Play"})j"},
        {R"j({"cmd":"hd_textures","id":3,"dump":1})j",
         R"j({"id":3,"ok":false,"error":"no texture pack is configured; enable the mod and click Play"})j"},
        {R"j({"cmd":"hd_textures","id":3,"reload":1})j",
         R"j({"id":3,"ok":false,"error":"no texture pack is configured; enable the mod and click Play"})j"},
    });
}

} // namespace
