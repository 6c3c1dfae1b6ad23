// The presentation commands: the capture mark, the ring of presented
// images and the display ring written as files, the owners' fragments, the
// window size and the scanlines, on a freshly booted bus with the software
// renderer.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "content/fmv_hd.h"
#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_screen.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "host/video/internal_resolution.h"
#include "host/video/live_video.h"
#include "menu/video_telemetry.h"
#include "present/gpu_timeline.h"
#include "present/present_image_ring.h"
#include "render/gl_render_thread.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::ask_json;
using test_debug::expect_replies;
using test_debug::run_command;


class PresentCommands : public test_debug::SoftwareGpuTest {
protected:

    // A 320 x 240 display at (16, 8), switched on, over VRAM whose pixel at
    // (column, row) is made of both; 24-bit when depth24.
    static void show_display(bool depth24 = false)
    {
        for (uint32_t row = 0; row < 512; ++row)
            for (uint32_t col = 0; col < 1024; ++col)
                vram[row * 1024 + col] = static_cast<uint16_t>((col & 31) | (row & 31) << 5 | (col >> 5 & 31) << 10);
        gpu_write_gp1(0x08000001 | (depth24 ? 0x10 : 0));
        gpu_write_gp1(0x05000000 | 8u << 10 | 16u);
        gpu_write_gp1(0x03000000);
    }

    // frames frames recorded by the frame recorder, as the presenter's
    // vblank does.
    static void record(int frames)
    {
        for (int i = 0; i < frames; ++i)
            debug_server_record_frame();
    }

    // count images pushed, frame 100 + i in colour i.
    static void push_images(int count)
    {
        std::vector<uint32_t> argb(320 * 240);
        for (int i = 0; i < count; ++i) {
            std::fill(argb.begin(), argb.end(), 0xFF000000u | static_cast<uint32_t>(i * 8) << 16 | 0x40u << 8 | 0xF8u);
            present_image_ring_push_argb(static_cast<uint32_t>(100 + i), argb.data(), 320, 240, 320);
        }
    }

    const test_files::ProgramFolder program_;
};

TEST_F(PresentCommands, TheCaptureMarkIsTakenOnceAndReleased)
{
    s_frame_count = 77;
    expect_replies({
        {R"j({"cmd":"capture_mark","id":1})j",
         R"j({"id":1,"ok":true,"frozen":0,"mark_frame":0,"count":0,"wide_path":"","wide_ok":0,"display_ring":[0,0],"gp0_ring":[0,0],"frame":77})j"},
        {R"j({"cmd":"capture_mark","id":2,"op":"Mark"})j", R"j({"id":2,"ok":false,"error":"op must be status|mark|release"})j"},
        {R"j({"cmd":"capture_mark","id":2,"op":""})j", R"j({"id":2,"ok":false,"error":"op must be status|mark|release"})j"},
        {R"j({"cmd":"capture_mark","id":3,"op":"release"})j",
         R"j({"id":3,"ok":true,"frozen":0,"mark_frame":0,"count":0,"wide_path":"","wide_ok":0,"display_ring":[0,0],"gp0_ring":[0,0],"frame":77})j"},
    });
    const Json mark = ask_json(R"j({"cmd":"capture_mark","id":4,"op":"mark"})j");
    EXPECT_EQ(mark["frozen"], 1);
    EXPECT_EQ(mark["mark_frame"], 77);
    EXPECT_EQ(mark["count"], 1);
    EXPECT_EQ(mark["wide_ok"], 0) << "the software backend composes no wide frame";
    EXPECT_EQ(mark["wide_path"], (program_.path() / "shots" / "capture_mark_77_wide.png").string());
    s_frame_count = 90;
    EXPECT_EQ(ask_json(R"j({"cmd":"capture_mark","op":"mark"})j")["count"], 1) << "a held mark is not taken again";
    EXPECT_EQ(gpu_timeline_frozen(), 1);
    EXPECT_EQ(present_image_ring_frozen(), 1);
    EXPECT_EQ(debug_capture_frozen(), 1);

    const Json released = ask_json(R"j({"cmd":"capture_mark","id":5,"op":"release"})j");
    EXPECT_EQ(released["frozen"], 0);
    EXPECT_EQ(released["mark_frame"], 77) << "the mark is kept";
    EXPECT_EQ(released["frame"], 90);
    EXPECT_EQ(gpu_timeline_frozen(), 0);
    EXPECT_EQ(present_image_ring_frozen(), 0);
    EXPECT_EQ(gpu_gp0_ring_frozen(), 0);
    EXPECT_EQ(debug_capture_frozen(), 0);
    EXPECT_EQ(ask_json(R"j({"cmd":"capture_mark","op":"mark"})j")["count"], 2) << "once released, a new mark is taken";
}

TEST_F(PresentCommands, PresentedImagesAreReadByFrameOrBySequence)
{
    expect_replies({
        {R"j({"cmd":"present_image_ring_stats","id":1})j",
         R"j({"id":1,"ok":true,"oldest":0,"newest":0,"count":0,"oldest_sequence":0,"newest_sequence":0,"frozen":0,"capacity":600,"height":120})j"},
    });
    push_images(14);
    const fs::path shots = program_.path() / "shots";
    EXPECT_EQ(ask_json(R"j({"cmd":"present_image_ring_get","id":2,"frame":-5,"sequence":12,"path":"seq.png"})j"),
              Json::parse(R"j({"id":2,"ok":true,"frame":111,"sequence":12,"width":160,"height":120,"path":")j" +
                          (shots / "seq.png").string() + "\"}"));
    EXPECT_EQ(ask_json(R"j({"cmd":"present_image_ring_get","id":3,"frame":103,"path":"frame.png"})j"),
              Json::parse(R"j({"id":3,"ok":true,"frame":103,"sequence":-1,"width":160,"height":120,"path":")j" +
                          (shots / "frame.png").string() + "\"}"));
    expect_replies({
        {R"j({"cmd":"present_image_ring_stats","id":1})j",
         R"j({"id":1,"ok":true,"oldest":100,"newest":113,"count":14,"oldest_sequence":1,"newest_sequence":14,"frozen":0,"capacity":600,"height":120})j"},
        {R"j({"cmd":"present_image_ring_get","id":4,"frame":-5,"path":"none.png"})j",
         R"j({"id":4,"ok":false,"error":"need frame or sequence and path"})j"},
        {R"j({"cmd":"present_image_ring_get","id":4,"frame":103})j",
         R"j({"id":4,"ok":false,"error":"need frame or sequence and path"})j"},
        {R"j({"cmd":"present_image_ring_get","id":5,"frame":99,"path":"none.png"})j",
         R"j({"id":5,"ok":false,"error":"image not in presented-image ring"})j"},
        {R"j({"cmd":"present_image_ring_get","id":5,"sequence":15,"path":"none.png"})j",
         R"j({"id":5,"ok":false,"error":"image not in presented-image ring"})j"},
        {R"j({"cmd":"present_image_ring_get","id":6,"frame":103,"path":"../out.png"})j",
         R"j({"id":6,"ok":false,"error":"png write failed"})j"},
    });
    // Sequence 12 is the 12th image: colour 11, its channels cut to 5:6:5.
    test_png::Image png;
    ASSERT_TRUE(test_png::decode((program_.path() / "shots" / "seq.png").string(), png));
    ASSERT_EQ(png.width, 160);
    ASSERT_EQ(png.height, 120);
    for (int y = 0; y < 120; y += 17)
        for (int x = 0; x < 160; x += 23)
            ASSERT_EQ(png.at(x, y), (11u * 8 & 0xF8) << 16 | 0x40u << 8 | 0xF8u) << x << "," << y;
    EXPECT_FALSE(fs::exists(program_.path() / "out.png"));
    EXPECT_FALSE(fs::exists(program_.path() / "shots" / "none.png"));
}

TEST_F(PresentCommands, FragmentsOfTheirOwners)
{
    char fmv[512];
    gpu_fmv_hd_debug_json(fmv, sizeof fmv);
    char cadence[512];
    psx_video_telemetry_cadence_json(250, 0, cadence, sizeof cadence);
    char render_thread[2048];
    gl_renderer_render_thread_json(render_thread, sizeof render_thread);
    EXPECT_EQ(std::string(render_thread).rfind("\"active\":0,\"held\":0,", 0), 0u) << render_thread;
    EXPECT_EQ(run_command(R"j({"cmd":"render_thread","id":1})j"),
              std::string("{\"id\":1,\"ok\":true,") + render_thread + "}\n");
    const std::string fg = run_command(R"j({"cmd":"frame_gen","id":2})j");
    EXPECT_EQ(fg.rfind("{\"id\":2,\"ok\":true,\"enabled\":0,\"active\":0,\"forced\":0,\"generated\":0,", 0), 0u) << fg;
    EXPECT_NE(fg.find(",\"end_phase\":0}\n"), std::string::npos) << fg;
    expect_replies({
        {R"j({"cmd":"hd_uploads","id":3,"x":10,"y":20})j", R"j({"id":3,"ok":true,"count":0,"uploads":[]})j"},
    });
    EXPECT_EQ(run_command(R"j({"cmd":"fmv_hd","id":4})j"), std::string("{\"id\":4,\"ok\":true,") + fmv + "}\n");
    EXPECT_EQ(ask_json(R"j({"cmd":"fmv_hd"})j")["last_best_dist"], 4294967295u);
    EXPECT_EQ(run_command(R"j({"cmd":"perf","id":5,"window_ms":250})j"),
              std::string("{\"id\":5,\"ok\":true,") + cadence + "}\n");
}

// The window and the scanlines belong to the host: its functions reached
// through the hooks, with a window that takes every size.
int s_window_w = 0, s_window_h = 0;

int take_size(int w, int h)
{
    s_window_w = w;
    s_window_h = h;
    return 1;
}

TEST_F(PresentCommands, TheWindowSizeAndTheScanlinesGoToTheHost)
{
    const std::vector<test_debug::CommandCase> refused = {
        {R"j({"cmd":"window_size","id":1,"w":63,"h":100})j",
         R"j({"id":1,"ok":false,"error":"need a window and 64<=w,h<=16384"})j"},
        {R"j({"cmd":"window_size","id":1,"w":640,"h":480})j",
         R"j({"id":1,"ok":false,"error":"need a window and 64<=w,h<=16384"})j"},
    };
    DebugHostHooks hooks{};
    hooks.window_size = psx_debug_window_size; // no window in a test
    hooks.get_scanlines = psx_video_get_scanlines;
    hooks.set_scanlines = psx_video_set_scanlines;
    debug_host_hooks_install(&hooks);
    expect_replies(refused);

    float strength = 0.0f;
    const int was_on = psx_video_get_scanlines(&strength);
    psx_video_set_scanlines(0, 0.4f);
    expect_replies({
        {R"j({"cmd":"scanline","id":2})j", R"j({"id":2,"ok":true,"scanlines":0,"strength_pct":40})j"},
        {R"j({"cmd":"scanline","id":3,"on":1,"pct":150})j", R"j({"id":3,"ok":true,"scanlines":1,"strength_pct":40})j"},
        {R"j({"cmd":"scanline","id":4,"pct":25})j", R"j({"id":4,"ok":true,"scanlines":1,"strength_pct":25})j"},
        {R"j({"cmd":"scanline","id":5,"on":0,"pct":-3})j", R"j({"id":5,"ok":true,"scanlines":0,"strength_pct":25})j"},
        {R"j({"cmd":"scanline","id":6,"on":"x","pct":100})j", R"j({"id":6,"ok":true,"scanlines":0,"strength_pct":100})j"},
    });
    psx_video_set_scanlines(was_on, strength);

    hooks.window_size = take_size;
    debug_host_hooks_install(&hooks);
    expect_replies({{R"j({"cmd":"window_size","id":7,"w":800,"h":600})j", R"j({"id":7,"ok":true,"w":800,"h":600})j"}});
    EXPECT_EQ(s_window_w, 800);
    EXPECT_EQ(s_window_h, 600);
}

TEST_F(PresentCommands, TheDisplayRingBeforeAnyRecording)
{
    expect_replies({
        {R"j({"cmd":"display_ring_stats","id":1})j",
         R"j({"id":1,"ok":true,"capacity":64,"valid":0,"oldest_frame":0,"newest_frame":0})j"},
        {R"j({"cmd":"display_ring_get","id":2,"frame":3,"path":"f.png"})j",
         R"j({"id":2,"ok":false,"error":"display ring not started"})j"},
        {R"j({"cmd":"display_ring_aux","id":3,"frame":3,"path":"f.raw"})j",
         R"j({"id":3,"ok":false,"error":"display ring not started"})j"},
        {R"j({"cmd":"display_ring_get","id":4,"path":"f.png"})j", R"j({"id":4,"ok":false,"error":"missing frame"})j"},
        {R"j({"cmd":"display_ring_get","id":4,"frame":"x","path":"f.png"})j",
         R"j({"id":4,"ok":false,"error":"missing frame"})j"},
        {R"j({"cmd":"display_ring_aux","id":5,"frame":-1,"path":"f.raw"})j",
         R"j({"id":5,"ok":false,"error":"missing frame"})j"},
        {R"j({"cmd":"display_ring_aux","id":6,"frame":2})j", R"j({"id":6,"ok":false,"error":"missing path"})j"},
    });
}

TEST_F(PresentCommands, DisplayRingFramesAreWrittenAsImagesAndAsVram)
{
    debug_rings_start();
    show_display();
    record(135); // frames 0..134: slot 6 holds frame 134
    expect_replies({
        {R"j({"cmd":"display_ring_stats","id":1})j",
         R"j({"id":1,"ok":true,"capacity":64,"valid":64,"oldest_frame":71,"newest_frame":134})j"},
        {R"j({"cmd":"display_ring_get","id":2,"frame":70,"path":"f.png"})j",
         R"j({"id":2,"ok":false,"error":"frame not in display ring"})j"},
        {R"j({"cmd":"display_ring_aux","id":3,"frame":135,"path":"f.raw"})j",
         R"j({"id":3,"ok":false,"error":"frame not in display ring"})j"},
        {R"j({"cmd":"display_ring_get","id":4,"frame":134,"path":"../f.png"})j",
         R"j({"id":4,"ok":false,"error":"cannot open file"})j"},
        {R"j({"cmd":"display_ring_aux","id":5,"frame":134,"path":"a/f.raw"})j",
         R"j({"id":5,"ok":false,"error":"cannot open file"})j"},
    });
    EXPECT_EQ(ask_json(R"j({"cmd":"capture_mark"})j")["display_ring"], Json::parse("[71,134]"));

    // The frame as a screenshot of the live display shows it.
    const std::vector<uint16_t> shown(vram, vram + 1024 * 512);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::fill(vram, vram + 1024 * 512, uint16_t{0x7FFF}); // the game moves on
    const Json image = ask_json(R"j({"cmd":"display_ring_get","id":6,"frame":134,"path":"f134.png"})j");
    EXPECT_EQ(image, Json::parse(R"j({"id":6,"ok":true,"frame":134,"path":")j" +
                                 (program_.path() / "shots" / "f134.png").string() +
                                 R"j(","width":320,"height":240,"depth24":0})j"));
    test_png::Image png;
    ASSERT_TRUE(test_png::decode((program_.path() / "shots" / "f134.png").string(), png));
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t r, g, b;
            gpu_display_pixel_rgb_in(shown.data(), &info, static_cast<uint32_t>(x), static_cast<uint32_t>(y), &r, &g,
                                     &b);
            ASSERT_EQ(png.at(x, y), uint32_t{r} << 16 | uint32_t{g} << 8 | b) << x << "," << y;
        }

    const Json raw = ask_json(R"j({"cmd":"display_ring_aux","id":7,"frame":134,"path":"f134.raw"})j");
    const fs::path file = program_.path() / "dumps" / "f134.raw";
    EXPECT_EQ(raw, Json::parse(R"j({"id":7,"ok":true,"frame":134,"path":")j" + file.string() +
                               R"j(","vram_words":524288})j"));
    ASSERT_EQ(fs::file_size(file), 1048576u);
    const test_files::Bytes bytes = test_files::read_bytes(file);
    for (size_t i = 0; i < shown.size(); i += 331)
        ASSERT_EQ(bytes[i * 2] | bytes[i * 2 + 1] << 8, shown[i]) << i;
    EXPECT_FALSE(fs::exists(program_.path() / "f.png"));
    EXPECT_FALSE(fs::exists(program_.path() / "dumps" / "a"));
}

TEST_F(PresentCommands, TheMarkHoldsTheDisplayRingAndA24BitFrameIsSaidSo)
{
    debug_rings_start();
    show_display(true);
    record(3);
    EXPECT_EQ(ask_json(R"j({"cmd":"display_ring_get","frame":2,"path":"movie.png"})j")["depth24"], 1);
    ask_json(R"j({"cmd":"capture_mark","op":"mark"})j");
    record(5);
    EXPECT_EQ(ask_json(R"j({"cmd":"display_ring_stats"})j")["newest_frame"], 2) << "the mark holds the captures";
    ask_json(R"j({"cmd":"capture_mark","op":"release"})j");
    record(1);
    EXPECT_EQ(ask_json(R"j({"cmd":"display_ring_stats"})j")["newest_frame"], 8);
}

} // namespace
