// The OpenGL render thread on the hidden test context: what a recorded
// present and upload weigh in the ring, the scale query answered from the
// mirror while recording and from the renderer while access is held, a
// 24-bit display taking access, and starting and stopping.
#include "gl_vram_support.h"

#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_coherence.h"
#include "render/gl_dynres.h"
#include "render/gl_hd_cache.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_render_pass.h"
#include "render/gl_render_thread.h"
#include "render/gl_rth.h"
#include "render/gl_vram.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using gl_test::GlBackendTest;

uint32_t s_osd_pixels[8];
bool s_osd_on = false;

int osd_image(int kind, GlOsdImage *out, float *)
{
    if (kind != GL_OSD_MESSAGE || !s_osd_on)
        return 0;
    *out = GlOsdImage{s_osd_pixels, 4, 2};
    return 1;
}

class GlRenderThread : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        GlPresentHooks hooks{};
        hooks.osd_image = osd_image;
        gl_present_hooks_install(&hooks);
        s_osd_on = false;
        gr_install(&GL_BACKEND, GR_OPENGL);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        ASSERT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    }
    void TearDown() override
    {
        gpu_write_gp1(0x08000001u); // out of 24-bit colour, if a test went in
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
        gr_install(nullptr, GR_SOFTWARE);
        gl_present_hooks_install(nullptr);
        GlBackendTest::TearDown();
    }
    static uint64_t ring_bytes()
    {
        rt_stats s;
        rt_get_stats(&s);
        return s.bytes;
    }
};

TEST_F(GlRenderThread, APresentRecordsItsHeadAndTheOnScreenImagesInFlagOrder)
{
    uint64_t before = ring_bytes();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(ring_bytes() - before, 16u + 80u) << "an 80-byte payload";
    s_osd_on = true;
    before = ring_bytes();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(ring_bytes() - before, 16u + 112u) << "80 bytes and a 4 x 2 image";
    EXPECT_EQ(g_rth.presents, 2u);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(rt_held(), 1);
}

TEST_F(GlRenderThread, ASuspendOfBlendingIsRecordedAndReachesTheRendererOnReplay)
{
    uint64_t before = ring_bytes();
    gl_renderer_set_interpolation_suspended(7);
    EXPECT_EQ(ring_bytes() - before, 32u) << "a 4-byte payload";
    gl_renderer_render_thread_sync("test"); // replayed, then access held
    uint32_t suspended = 0;
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 1u);
    gl_renderer_set_interpolation_suspended(0); // held: applied here
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 0u);
}

TEST_F(GlRenderThread, AnEmptyUploadRecordsItsFourWordsAndABigOneRunsUnderExclusiveAccess)
{
    const GrBackend &b = *gl_backend_get();
    uint64_t before = ring_bytes();
    b.vram_transfer_in(0, 0, 0, 0, nullptr);
    EXPECT_EQ(ring_bytes() - before, 32u) << "a 16-byte payload";
    std::vector<uint16_t> px(16, 0x1234);
    before = ring_bytes();
    b.vram_transfer_in(8, 8, 4, 4, px.data());
    EXPECT_EQ(ring_bytes() - before, 16u + 16u + 32u);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(b.vram_read(9, 9), 0x1234) << "replayed before access was taken";
}

TEST_F(GlRenderThread, TheScaleComesFromTheMirrorWhileRecordingAndFromTheRendererWhileHeld)
{
    g_rth.m_scale = 7;
    EXPECT_EQ(GL_RT_BACKEND.scale(), 7);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(GL_RT_BACKEND.scale(), g_glr.out_scale);
    rt_acquire_event e[1];
    ASSERT_EQ(rt_acquire_events(e, 1), 1);
    EXPECT_STREQ(e[0].reason, "test");
}

TEST_F(GlRenderThread, FrameBoundariesGiveAccessBackOnlyWhenEligible)
{
    gl_renderer_render_thread_sync("first");
    ASSERT_EQ(rt_held(), 1);
    gl_renderer_set_cpu_auth_dual(1); // the emulation thread must own GL
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(g_glb.vram, g_rth.vram_priv) << "the render thread draws on the private copy";
    char json[2048];
    const int n = gl_renderer_render_thread_json(json, sizeof json);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(json).find("\"releases\":1"), std::string::npos) << json;
    char small[16];
    EXPECT_GE(gl_renderer_render_thread_json(small, sizeof small), 300) << "the head's full length";
    EXPECT_EQ(std::string(small).size(), 15u);
}

TEST_F(GlRenderThread, ADeferredReadBackOutsideVramIsRefusedAndOneInsideIsFilledOnTheRenderThread)
{
    std::vector<uint16_t> out(16, 0xFFFF);
    const uint64_t before = ring_bytes();
    const struct {
        int x, y, w, h;
    } refused[] = {{-1, 0, 4, 4}, {0, -1, 4, 4}, {1021, 0, 4, 4}, {0, 509, 4, 4}, {0, 0, 0, 4}, {0, 0, 4, 0}};
    for (const auto &r : refused)
        EXPECT_EQ(gl_renderer_fbo_peek_deferred(r.x, r.y, r.w, r.h, out.data()), 0) << r.x << "," << r.y;
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 4, 4, nullptr), 0);
    EXPECT_EQ(ring_bytes(), before) << "nothing recorded";
    GL_RT_BACKEND.fill_rect(0, 0, 4, 4, 0x1234);
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 4, 4, out.data()), 1);
    EXPECT_EQ(ring_bytes() - before, 32u + 16u + 48u) << "the fill, then the 24-byte read-back";
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(out, std::vector<uint16_t>(16, 0x1234));
}

TEST_F(GlRenderThread, RealFramesAreMeasuredAndAFrameWithExclusiveAccessIsDropped)
{
    const test_support::ScopedEnv no_timer("PSX_DYNRES_GPU_TIMER", "0");
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 1);
    for (int f = 0; f < 3; ++f) {
        GL_RT_BACKEND.fill_rect(0, 0, 8, 8, 0x1F);
        gl_renderer_render_thread_frame_boundary();
    }
    GL_RT_BACKEND.fill_rect(0, 0, 8, 8, 0x1F);
    rt_drain();
    gl_renderer_render_thread_sync("test"); // the context leaves the render thread mid-frame
    gl_renderer_render_thread_frame_boundary();
    GL_RT_BACKEND.fill_rect(0, 0, 8, 8, 0x1F);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    uint64_t c[6] = {};
    gl_renderer_render_thread_costs(c);
    EXPECT_EQ(c[0], 4u) << "the three frames before and the one after";
    EXPECT_EQ(c[1], c[2]) << "without a GPU timer the cost is the CPU time";
    EXPECT_EQ(c[3], 0u);
    EXPECT_EQ(c[4], 0u);
    EXPECT_EQ(c[5], 1u) << "the frame during which access was taken";
    gl_renderer_render_thread_costs(nullptr);
    EXPECT_EQ(gl_renderer_render_thread_measure(0), 1);
}

TEST_F(GlRenderThread, WithTheGpuTimerAFrameCostsTheLargerOfItsCpuAndGpuTimes)
{
    const test_support::ScopedEnv timer("PSX_DYNRES_GPU_TIMER", "1");
    gl_renderer_render_thread_measure(1);
    uint64_t c[6] = {};
    for (int f = 0; f < 200 && c[4] == 0; ++f) {
        GL_RT_BACKEND.fill_rect(0, 0, 64, 64, static_cast<uint16_t>(f));
        // The present's swap sends the frame's work, and its query, to the GPU.
        ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        gl_renderer_render_thread_frame_boundary();
        rt_drain();
        gl_renderer_render_thread_costs(c);
    }
    gl_renderer_render_thread_measure(0);
    ASSERT_GT(c[4], 0u) << "a frame with its GPU time";
    EXPECT_GE(c[1], c[2]);
    EXPECT_GE(c[1], c[3]);
    EXPECT_EQ(c[5], 0u);
}

// A 320-pixel display at (0, 0), in 24-bit colour or not.
void display_24bit(bool on)
{
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x08000000u | (on ? 0x11u : 0x01u));
}

TEST_F(GlRenderThread, A24BitDisplayTakesAccessUntilItLeavesTheMode)
{
    display_24bit(true);
    GL_RT_BACKEND.fill_rect(0, 0, 8, 8, 0x1F);
    ASSERT_EQ(rt_held(), 1) << "the first backend call takes access";
    rt_acquire_event e[2];
    ASSERT_EQ(rt_acquire_events(e, 2), 1);
    EXPECT_STREQ(e[0].reason, "depth24");
    GL_RT_BACKEND.fill_rect(8, 0, 8, 8, 0x3E0);
    EXPECT_EQ(GL_RT_BACKEND.vram_read(9, 1), 0x3E0) << "drawn at once";
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1) << "held while the display is 24-bit";
    display_24bit(false);
    GL_RT_BACKEND.fill_rect(24, 0, 8, 8, 0x1F); // the frame after: still drawn at once
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(rt_acquire_events(e, 2), 1) << "one acquire for the whole stretch";
    GL_RT_BACKEND.fill_rect(16, 0, 8, 8, 0x7C00);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(GL_RT_BACKEND.vram_read(17, 1), 0x7C00) << "recorded again and replayed";
    EXPECT_EQ(GL_RT_BACKEND.vram_read(9, 1), 0x3E0) << "the private copy took what was drawn while held";
}

// What was recorded before the display went into 24-bit colour replays
// without the render thread reading the emulated display, which the
// emulation thread writes meanwhile: no 24-bit skip begins on the render
// thread, and only presents made off it note the present crop.
TEST_F(GlRenderThread, ReplayReadsNothingOfTheEmulatedDisplay)
{
    display_24bit(false);
    GlPresent &p = g_glp;
    p.present_crop_dx = p.present_crop_dy = -3, p.present_crop_w = p.present_crop_h = 1;
    ASSERT_EQ(gl_renderer_present_vram(16, 8, 320, 240, 0, 0), 1) << "recorded";
    display_24bit(true);
    void *fill = rt_cmd_begin(RTH_FILL, 0, 20); // recorded as a 15-bit frame's draw
    ASSERT_NE(fill, nullptr);
    const int32_t words[5] = {0, 0, 8, 8, 0x1F};
    std::memcpy(fill, words, sizeof words);
    rt_cmd_commit();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(g_glc.depth24_skip_up, 0) << "the render thread began no 24-bit skip";
    EXPECT_EQ(p.present_crop_dx, -3) << "the replayed present left the crop alone";
    EXPECT_EQ(p.present_crop_w, 1);
    ASSERT_EQ(gl_renderer_present_vram(16, 8, 320, 240, 0, 0), 1) << "held: presented here";
    EXPECT_EQ(p.present_crop_dx, 16);
    EXPECT_EQ(p.present_crop_dy, 8);
    EXPECT_EQ(p.present_crop_w, 320);
    EXPECT_EQ(p.present_crop_h, 240);
    EXPECT_EQ(GL_RT_BACKEND.vram_read(3, 3), 0x1F) << "the fill was replayed";
    EXPECT_EQ(g_glc.depth24_skip_up, 1) << "the emulation thread begins the skip";
}

// Entry points other threads call take exclusive access under their reason
// while the render thread runs, and a frame boundary gives it back.
TEST_F(GlRenderThread, SettersAndDiagnosticGettersTakeExclusiveAccessUnderTheirReason)
{
    const struct {
        const char *reason;
        void (*call)();
    } cases[] = {
        {"dithering", [] { gl_renderer_set_dithering(0); }},
        {"set_pgxp_seam", [] { gl_renderer_set_pgxp_seam(gl_renderer_get_pgxp_seam()); }},
        {"set_wide_fast", [] { gl_renderer_set_wide_fast(1); }},
        {"set_texture_window_batching",
         [] { gl_renderer_set_texture_window_batching(gl_renderer_get_texture_window_batching()); }},
        {"coh_total", [] { gl_renderer_coh_total(); }},
        {"pass_journaled", [] { gl_renderer_pass_journaled(); }},
        {"scale_info", [] {
             GlRendererScaleInfo info{};
             gl_renderer_scale_info(&info);
         }},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(rt_held(), 0) << c.reason;
        c.call();
        EXPECT_EQ(rt_held(), 1) << c.reason;
        rt_acquire_event e[1];
        ASSERT_EQ(rt_acquire_events(e, 1), 1);
        EXPECT_STREQ(e[0].reason, c.reason);
        gl_renderer_render_thread_frame_boundary();
    }
}

// 1: the next present the render thread shows waits in its timeline note
// until the test sets 0; 2 while it waits.
std::atomic<int> s_present_gate{0};

void gated_timeline_note(int, int, int)
{
    int armed = 1;
    if (!rt_on_render_thread() || !s_present_gate.compare_exchange_strong(armed, 2))
        return;
    while (s_present_gate.load() == 2)
        std::this_thread::yield();
}

// Eight frames in flight, the render thread held in the first frame's
// present while six more frames are recorded: executed then, a present with
// at least two frames queued behind it is stale and skipped, but never two
// in a row (frames 2 and 4 here; 3, 5, 6 and 7 are shown).
TEST_F(GlRenderThread, WithEightFramesInFlightEveryOtherPresentBehindTwoQueuedFramesIsSkipped)
{
    gl_renderer_render_thread_stop();
    ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
    GlPresentHooks hooks{};
    hooks.timeline_note = gated_timeline_note;
    gl_present_hooks_install(&hooks);
    s_present_gate = 1;
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    gl_renderer_render_thread_frame_boundary();
    while (s_present_gate.load() != 2)
        std::this_thread::yield();
    for (int frame = 2; frame <= 7; ++frame) {
        ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        gl_renderer_render_thread_frame_boundary();
    }
    EXPECT_EQ(rt_frames_ahead(), 6);
    s_present_gate = 0;
    rt_drain();
    EXPECT_EQ(g_rth.presents, 7u);
    EXPECT_EQ(g_rth.presents_stale, 2u);
    EXPECT_FALSE(g_rth.skipped_last) << "the last present was shown";
}

// Under HD-native authority an open upload keeps the renderer on the
// emulation thread until the upload closes, whether it opened under the
// authority (which takes access at once) or the authority came while it
// was open; without the authority an open upload changes nothing.
TEST_F(GlRenderThread, UnderHdNativeAuthorityAnOpenUploadKeepsAccessUntilItCloses)
{
    const struct {
        const char *name;
        int authority_before, authority_while_open, held;
    } cases[] = {
        {"opened under the authority", 1, 1, 1},
        {"the authority came while open", 0, 1, 1},
        {"no authority", 0, 0, 0},
    };
    const auto set_authority = [](int on) {
        gl_renderer_render_thread_sync("test"); // the GL thread's state
        g_glc.hd_native_authority = on;
        gl_renderer_render_thread_frame_boundary();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_authority(c.authority_before);
        ASSERT_EQ(rt_held(), 0);
        GL_RT_BACKEND.vram_upload_open(1);
        EXPECT_EQ(g_rth.upload_open, 1);
        EXPECT_EQ(rt_held(), c.authority_before) << "opening under the authority takes access";
        if (c.authority_while_open != c.authority_before)
            set_authority(c.authority_while_open);
        for (int boundary = 0; boundary < 2; ++boundary) {
            gl_renderer_render_thread_frame_boundary();
            EXPECT_EQ(rt_held(), c.held) << "boundary " << boundary;
        }
        GL_RT_BACKEND.vram_upload_open(0);
        EXPECT_EQ(g_rth.upload_open, 0);
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(rt_held(), 0) << "given back once the upload closed";
        set_authority(0);
    }
    rt_acquire_event e[8];
    const int n = rt_acquire_events(e, 8);
    bool hd_upload = false;
    for (int i = 0; i < n; ++i)
        hd_upload = hd_upload || std::string(e[i].reason) == "hd_upload";
    EXPECT_TRUE(hd_upload);
    // The direct table closes an upload left open at a stop unseen: the
    // next start does not find it open.
    GL_RT_BACKEND.vram_upload_open(1);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(g_rth.upload_open, 0);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
}

// HD-native authority asked for while an upload is open waits for its
// close; a stop in between hands the close to the direct table, which
// never reports it, so the stop switches the authority that was waiting.
TEST_F(GlRenderThread, AnHdModeWaitingForAnOpenUploadIsSwitchedWhenTheThreadStops)
{
    GL_RT_BACKEND.vram_upload_open(1);
    gl_renderer_set_hd_texture_mode(1);
    ASSERT_EQ(g_glhd.authority_pending, 1);
    ASSERT_EQ(g_glc.hd_native_authority, 0);
    gl_renderer_render_thread_stop();
    GL_BACKEND.vram_upload_open(0); // the close, unseen by the wait
    EXPECT_EQ(g_glc.hd_native_authority, 1);
    EXPECT_EQ(g_glhd.authority_pending, 0);
    gl_renderer_set_hd_texture_mode(0);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1); // for the fixture's stop
}

// The texture-replacement session as the render thread feeds it: what the
// notes said and on which thread, the VRAM it was pointed at, and the word
// that VRAM held at the uploaded rectangle's start when the upload was
// tracked.
struct HdSeen {
    std::vector<std::string> notes;
    std::vector<const uint16_t *> binds;
    const uint16_t *vram = nullptr;
};
HdSeen s_hd;

void hd_saw(const char *what, int a, int b, int c, int d)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s %d,%d,%d,%d %s", what, a, b, c, d,
                  rt_on_render_thread() ? "render" : "emulation");
    s_hd.notes.push_back(line);
}

GpuHostHooks hd_session_hooks()
{
    GpuHostHooks h{};
    h.hd_active = [] { return 1; };
    h.hd_bind_vram = [](const uint16_t *v) {
        s_hd.binds.push_back(v);
        s_hd.vram = v;
    };
    h.hd_invalidate = [](int x, int y, int w, int hh) { hd_saw("invalidate", x, y, w, hh); };
    h.hd_begin_upload = [](int x, int y, int w, int hh) { hd_saw("begin_upload", x, y, w, hh); };
    h.hd_track_upload = [](int x, int y, int w, int hh) {
        hd_saw("track_upload", x, y, w, hh);
        hd_saw("word", s_hd.vram ? s_hd.vram[y * 1024 + x] : -1, 0, 0, 0);
    };
    h.hd_begin_copy = [](int sx, int sy, int dx, int dy, int, int) { hd_saw("begin_copy", sx, sy, dx, dy); };
    h.hd_end_copy = [] { hd_saw("end_copy", 0, 0, 0, 0); };
    return h;
}

// While the thread runs the notes travel in the ring in draw order and the
// session reads the private VRAM copy; while access is held they run here,
// on the public copy; each hand-over re-points the session.
TEST_F(GlRenderThread, TextureReplacementNotesRunOnTheRenderThreadOnThePrivateCopy)
{
    gl_renderer_render_thread_stop();
    s_hd = HdSeen{};
    const GpuHostHooks hooks = hd_session_hooks();
    gpu_host_hooks_install(&hooks);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    uint16_t *const priv = g_rth.vram_priv, *const pub = g_rth.vram_pub;
    EXPECT_EQ(s_hd.binds, (std::vector<const uint16_t *>{priv}));

    uint64_t before = ring_bytes();
    GL_RT_BACKEND.hd_texture_note(0, 1, 2, 3, 4, 0, 0);
    EXPECT_EQ(ring_bytes() - before, 48u) << "a 28-byte note";
    gr_fill_rect(0, 0, 8, 8, 0x1F);
    gr_copy_rect(0, 0, 16, 0, 8, 8);
    const uint16_t px[2] = {0x1234, 0x5678};
    gr_vram_upload_begin(32, 4, 2, 1);
    gr_vram_upload_commit(32, 4, 2, 1, px);
    gl_renderer_render_thread_sync("test");
    gr_fill_rect(40, 0, 4, 4, 0x1F);
    const std::vector<std::string> want = {
        "invalidate 1,2,3,4 render",
        "invalidate 0,0,8,8 render",
        "begin_copy 0,0,16,0 render",
        "end_copy 0,0,0,0 render",
        "begin_upload 32,4,2,1 render",
        "track_upload 32,4,2,1 render",
        "word 4660,0,0,0 render", // 0x1234, replayed into the private copy before the note
        "invalidate 40,0,4,4 emulation",
    };
    EXPECT_EQ(s_hd.notes, want);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_stop();
    gpu_host_hooks_install(nullptr);
    EXPECT_EQ(s_hd.binds, (std::vector<const uint16_t *>{priv, pub, priv, pub}))
        << "start, access taken, given back, stop";
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1); // for the fixture's stop
}

// Dynamic resolution while the thread runs, at an internal scale of 4.
class GlRenderThreadDynres : public GlRenderThread {
protected:
    int scale() const override { return 4; }
    void TearDown() override
    {
        gl_renderer_set_dynamic_resolution(0);
        GlRenderThread::TearDown();
    }
    static GlDynresStats stats()
    {
        GlDynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
};

TEST_F(GlRenderThreadDynres, AStepIsRecordedWithTheDisplayAndAppliedOnTheRenderThread)
{
    display_24bit(false);
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    gl_renderer_render_thread_frame_boundary();
    ASSERT_EQ(rt_held(), 0);
    const uint64_t before = ring_bytes();
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(ring_bytes() - before, 16u + 32u) << "level, display disabled, x, y, width, height: 24 bytes, padded";
    EXPECT_EQ(g_rth.m_scale, 2);
    EXPECT_EQ(stats().level, 2) << "the level recorded";
    EXPECT_EQ(GL_RT_BACKEND.scale(), 2);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(ring_bytes() - before, 48u) << "the level the thread has already needs nothing";
    rt_drain();
    EXPECT_EQ(rt_held(), 0) << "the step took no exclusive access";
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(g_glr.hr_scale, 2) << "applied on the render thread";
    EXPECT_EQ(stats().steps, 1u);
    EXPECT_EQ(stats().last_rects, 1) << "the display rectangle published with the step";
    EXPECT_EQ(g_gld.rth_disp_valid, 0) << "withdrawn after the step";
}

TEST_F(GlRenderThreadDynres, AStepDuringA24BitDisplayTakesAccessAndIsAppliedAtOnce)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    gl_renderer_render_thread_frame_boundary();
    display_24bit(true);
    const uint64_t before = ring_bytes();
    ASSERT_EQ(gl_renderer_step_internal_scale_now(3), 1);
    EXPECT_EQ(ring_bytes(), before) << "nothing recorded";
    EXPECT_EQ(rt_held(), 1);
    rt_acquire_event e[1];
    ASSERT_EQ(rt_acquire_events(e, 1), 1);
    EXPECT_STREQ(e[0].reason, "depth24");
    EXPECT_EQ(g_glr.hr_scale, 3);
}

TEST_F(GlRenderThread, StartWhileRunningAnswersOneAndStopPutsThePublicCopyBack)
{
    uint16_t *pub = g_rth.vram_pub;
    EXPECT_EQ(gl_renderer_render_thread_start(20), 1);
    EXPECT_EQ(g_rth.frames, 2);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(g_glb.vram, pub);
    ASSERT_EQ(gl_renderer_render_thread_start(20), 1);
    EXPECT_EQ(g_rth.frames, 8);
    gl_renderer_render_thread_stop();
    ASSERT_EQ(gl_renderer_render_thread_start(0), 1);
    EXPECT_EQ(g_rth.frames, 1);
}

// A start whose ring does not start (another ring already runs): undone
// whole, with the direct table, the renderer's own VRAM and GL on this
// thread.
class GlRenderThreadRefused : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        gr_install(&GL_BACKEND, GR_OPENGL);
    }
    void TearDown() override
    {
        rt_stop();
        gr_install(nullptr, GR_SOFTWARE);
        GlBackendTest::TearDown();
    }
    static void no_exec(void *, const rt_record_header *, const void *) {}
    static int no_context(void *, int) { return 1; }
};

TEST_F(GlRenderThreadRefused, AStartWhoseRingFailsIsUndoneWhole)
{
    rt_config other{};
    other.ring_bytes = 1u << 20;
    other.frames_ahead = 2;
    other.exec = no_exec;
    other.context = no_context;
    ASSERT_EQ(rt_start(&other), 1);
    uint16_t *const vram = g_glb.vram;
    vram[20 + 20 * 1024] = 0x4321;
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(g_rth.vram_priv, nullptr) << "the private copy freed";
    EXPECT_EQ(g_glb.vram, vram) << "the renderer draws on its own VRAM again";
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    rt_stop();
    GL_BACKEND.fill_rect(0, 0, 8, 8, 0x1F);
    EXPECT_EQ(GL_BACKEND.vram_read(1, 1), 0x1F) << "drawn directly, GL still current here";
    EXPECT_EQ(GL_BACKEND.vram_read(20, 20), 0x4321);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1) << "a later start works";
    gl_renderer_render_thread_stop();
}

TEST(GlRenderThreadOff, StartWithoutAContextIsRefusedAndTheDirectTableStays)
{
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    char json[512];
    gl_renderer_render_thread_json(json, sizeof json);
    EXPECT_EQ(std::string(json).rfind("\"active\":0,", 0), 0u) << json;
}

} // namespace
