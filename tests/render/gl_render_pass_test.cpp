// Render-pass transactions, stereo pairs and local views on the shared test
// window: the begin's refusals, a scripted pass restored byte for byte in
// every copy of VRAM, the journal of writes outside the pass rectangle and
// its refusals, a local view kept with commit, and the stereo eyes, their
// publishing rules, the capture limit and the PNG dumps.
#include "gl_vram_support.h"
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "png_decode.h"
#include "scoped_env.h"

#include "core/base/program_folder.h"
#include "core/time/video_timing.h"
#include "host/session/blend_timing.h"
#include "gpu/gr_backend.h"
#include "gpu/gr_dispatch.h"
#include "mods/pass/render_pass_journal.h"
#include "mods/pass/render_pass_view.h"
#include "mods/render_pass.h"
#include "psx_cpu.h"
#include "render/gl_backend.h"
#include "render/gl_interp.h"
#include "render/gl_mod_hooks.h"
#include "render/gl_openxr.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_render_pass.h"
#include "render/gl_render_pass_internal.h"
#include "render/gl_render_thread.h"
#include "render/gl_rth.h"
#include "render/gl_wide.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gl_test::GlBackendTest;

// The low bits count columns of 64 words: 8 x 64 = 512.
constexpr int kTexpage15 = 0x100 | 8; // 15-bit texels from column 512

// Every copy of VRAM the renderer holds, and the internal-resolution
// surface's depth and stencil.
struct VramCopies {
    // The internal-resolution colour as RGBA bytes, hr_scale times VRAM's size in both directions.
    // The 16-bit copies below stay at 1024 x 512.
    std::vector<uint8_t> hr;
    std::vector<uint32_t> depth_stencil;
    std::vector<uint16_t> raw, cpu;
    // The defaulted comparison covers all four vectors, so a single differing byte, also in depth
    // or stencil, makes two snapshots unequal.
    bool operator==(const VramCopies &) const = default;
};

// Takes a snapshot for comparison before, during and after a transaction. It needs the GL context
// on the calling thread and is not a passive read, since it first submits what is still pending.
VramCopies read_copies(const std::vector<uint16_t> &cpu)
{
    // Batched drawing and pending CPU uploads go to the surfaces first. Without this the snapshot
    // would miss writes already made, and a later one would seem to differ for no reason.
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    flush_cpu_upload();
    const int s = g_glr.hr_scale;
    VramCopies c;
    // Starting the product with size_t keeps it from being computed in int. At scale 2 the colour
    // takes 2048 x 1024 x 4 bytes, 8 MiB.
    c.hr.resize(size_t{1024} * s * 512 * s * 4);
    c.depth_stencil.resize(size_t{1024} * s * 512 * s);
    c.raw.resize(size_t{1024} * 512);
    // Alignment 1 makes GL pack the rows without padding, as the vector sizes assume. The GL
    // default of 4 is put back at the end for other readers.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    glReadPixels(0, 0, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE, c.hr.data());
    glReadPixels(0, 0, 1024 * s, 512 * s, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, c.depth_stencil.data());
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.raw_fbo);
    // Raw VRAM is an integer surface, and GL refuses to read one with a normalised format such as
    // GL_RED; hence the integer format.
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, c.raw.data());
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    c.cpu = cpu;
    return c;
}

// Base of the pass tests, at scale 2. The pass, blending and hook state is global, so it is reset
// on both sides of each test, and VRAM is given known contents before the test body runs.
class GlRenderPassTest : public GlBackendTest {
protected:
    int scale() const override { return 2; }
    void SetUp() override
    {
        reset_all();
        GlBackendTest::SetUp();
        // A skip raised in the base SetUp returns only from that function. Without this check the
        // code below would use a renderer that was not started.
        if (IsSkipped())
            return;
        GlPresentHooks hooks{};
        blend_timing_hooks(hooks);
        gl_present_hooks_install(&hooks);
        gl_test::load_vram(gl_test::pattern_words(size_t{1024} * 512, 7));
    }
    void TearDown() override
    {
        // A failed ASSERT may leave a transaction open. It is closed while the renderer still
        // exists; with nothing open the call does nothing, as a test below checks.
        transaction_restore_ex(0);
        // Takes out the failing allocator that the journal test installs, so that later tests can
        // journal again.
        render_pass_journal_test_set_alloc(nullptr);
        gl_present_hooks_install(nullptr);
        GlBackendTest::TearDown();
        reset_all();
    }
    static void reset_all()
    {
        psx_mod_set_render_pass_netplay(0);
        gl_interp_reset();
        blend_timing_reset();
        gl_render_pass_reset();
    }

    // Blending on with the flip-aware source; with a frame captured when asked.
    void make_passes_available(bool capture)
    {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, 60.0, 120.0, 60.0, 0);
        gl_renderer_set_interpolation_source(1);
        testing::internal::GetCapturedStdout();
        // Captures the 320 x 240 frame at VRAM's origin from the internal-resolution surface.
        // Blending without a captured frame leaves passes unavailable with status 6.
        if (capture)
            interp_capture(g_glr.hr_fbo, 0, 0, 320, 240, 0, 0, GL_PATH_VRAM, 0, 0, 1);
    }

    // A render pass whose display area is the 320 x 240 frame captured by
    // make_passes_available, at the pass rectangle's origin.
    static int begin_pass(int x, int y, int w, int h, int reuse = 0)
    {
        // The crop offsets count from the pass rectangle, not from VRAM's origin: with zero
        // offsets, a pass at (100, 50) has its display area at (100, 50) too. The crop must fit in
        // the pass or the begin is refused.
        g_glp.present_crop_dx = g_glp.present_crop_dy = 0;
        g_glp.present_crop_w = 320, g_glp.present_crop_h = 240;
        return gl_renderer_pass_begin(x, y, w, h, 1, 1, reuse);
    }

    // Turns the diagnostics' reason into a string that can be compared. A null reason becomes
    // empty, which the tests take as a begin that was not refused.
    static std::string begin_reason()
    {
        PassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        return d.reason ? d.reason : "";
    }

    // A frame of guest drawing: fills, uploads, a copy, a poke and textured
    // and untextured rectangles inside and outside (x, y, w, h).
    void draw_frame(int x, int y, int w, int h)
    {
        std::vector<uint16_t> block(64 * 32, 0x7C1F);
        glb_fill_rect(x + 4, y + 4, 32, 16, 0x03E0);
        glb_vram_transfer_in(x + 8, y + 24, 64, 32, block.data());
        gl_backend_get()->draw_textured_rect(x + 40, y + 8, 32, 32, 0, 0, 0, 0, kTexpage15);
        // The rectangle starts 20 pixels inside the lower right corner and is 40 wide and high, so
        // half of it on either axis lies outside and has to be journaled.
        gl_backend_get()->draw_flat_rect(x + w - 20, y + h - 20, 40, 40, 0x001F); // crosses the edge
        gl_backend_get()->draw_textured_rect(x + w + 8, y, 32, 32, 16, 16, 0, 0, kTexpage15);
        glb_fill_rect(x + w + 40, y + 8, 16, 16, 0x7FFF);
        glb_vram_transfer_in(x + w + 64, y + 40, 64, 32, block.data());
        // The source is inside the pass and the destination outside, so the copy carries pixels
        // drawn by the pass to a place that its rectangle's backup does not cover.
        glb_copy_rect(x, y, x + w + 140, y, 16, 16);
        glb_vram_write(x + w + 200, y + 3, 0x1234);
        // Submits the batched rectangles, so that their writes have reached the surfaces and the
        // journal before the caller looks at either.
        gl_flush_batches(GL_FLUSH_SITE_STATE);
    }
};

// ---- Begin ----

TEST_F(GlRenderPassTest, BeginRefusalsFollowTheirOrder)
{
    // The statuses are met one by one: 1 with blending off, 6 with blending on but no frame, 0
    // once a frame is captured, then 2 while refusal is forced. The begin reports such a status as
    // "gl_status".
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1) << "blending off";
    EXPECT_EQ(begin_pass(0, 0, 320, 240), 0);
    EXPECT_EQ(begin_reason(), "gl_status");
    make_passes_available(false);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 6) << "nothing captured";
    make_passes_available(true);
    ASSERT_EQ(gl_renderer_pass_unavailable(), 0);
    EXPECT_EQ(gl_renderer_pass_ready(), 1);
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
    gl_renderer_pass_force_refuse(0);

    struct Case {
        int x, y, w, h;
        const char *reason;
    };
    const Case cases[] = {
        {0, 0, 1024, 512, ""},       {1, 0, 1024, 16, "rect_range"}, {0, 0, 0, 16, "rect_range"},
        {-1, 0, 16, 16, "rect_range"}, {0, 500, 16, 13, "rect_range"}, {100, 50, 320, 240, ""},
    };
    for (const Case &c : cases) {
        const int opened = begin_pass(c.x, c.y, c.w, c.h);
        EXPECT_EQ(opened, c.reason[0] == 0 ? 1 : 0) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(begin_reason(), c.reason);
        if (opened) {
            // Transactions do not nest. The second begin is refused and leaves the first one open,
            // so that one still has to be ended before the next case.
            EXPECT_EQ(begin_pass(0, 0, 320, 240), 0);
            EXPECT_EQ(begin_reason(), "gl_active");
            gl_renderer_pass_end(0, 0);
        }
    }
}

// Dual rasterisation is the netplay mode: render passes run there only with
// the plugin's permission.
TEST_F(GlRenderPassTest, UnderDualRasterisationPassesNeedTheNetplayPermission)
{
    make_passes_available(true);
    // The flag is set directly instead of starting a netplay session. It is global, so it is
    // cleared again at the end together with the permission.
    g_glc.cpu_auth_dual = 1;
    EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
    EXPECT_EQ(begin_pass(0, 0, 320, 240), 0);
    EXPECT_EQ(begin_reason(), "gl_status");
    psx_mod_set_render_pass_netplay(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 0);
    EXPECT_EQ(begin_pass(0, 0, 320, 240), 1) << begin_reason();
    gl_renderer_pass_end(0, 0);
    psx_mod_set_render_pass_netplay(0);
    g_glc.cpu_auth_dual = 0;
}

TEST_F(GlRenderPassTest, PresentCropMustLieInsideThePassAndBackupsAreReused)
{
    make_passes_available(true);
    // The crop starts 8 columns into the pass and is 320 wide, so it ends at column 328: a pass
    // 320 wide is too narrow, one 328 wide just holds it.
    g_glp.present_crop_dx = 8, g_glp.present_crop_dy = 0, g_glp.present_crop_w = 320, g_glp.present_crop_h = 240;
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    EXPECT_EQ(begin_reason(), "present_crop");
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 328, 240, 1, 1, 0), 1) << begin_reason();
    PassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.stage, "backup_cpu") << "every backup stage ran";
    EXPECT_EQ(d.display_rect[0], 8);
    // The captured image has the size of the 320-wide display area at scale 2, not that of the
    // 328-wide pass.
    EXPECT_EQ(d.capture_w, 640);
    gl_renderer_pass_end(0, 0);

    // Nothing was drawn since the last pass ended, so its backups still match VRAM and the begin,
    // asked to reuse, counts one reuse instead of copying again.
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 328, 240, 1, 1, 1), 1) << begin_reason();
    EXPECT_EQ(gl_renderer_pass_backups_reused(), 1u);
    gl_renderer_pass_end(0, 0);
}

// ---- Pass generations ----

TEST(GlPassImageBudget, ThreeSlotsShare256MiBAndAGenerationHoldsAtMost17Images)
{
    struct Case {
        int w, h, images;
    };
    // An image takes w x h x 4 bytes and a slot gets a third of 256 MiB, about 85.3 MiB. At 2048 x
    // 2048 an image is 16 MiB, so 5 fit; at 8192 x 4096 it is 128 MiB, so none does. Small images,
    // and a size of zero, stop at 17.
    for (const Case &c : {Case{1024, 512, 17}, Case{2048, 2048, 5}, Case{4096, 2048, 2}, Case{8192, 4096, 0},
                          Case{0, 0, 17}})
        EXPECT_EQ(pass_image_budget(c.w, c.h), c.images) << c.w << "x" << c.h;
}

TEST(GlPassBudget, PercentagesOutsideFiveToAHundredFallBackToEighty)
{
    struct Case {
        const char *value;
        int percent;
    };
    // Both ends of the range are accepted, 5 and 100, while their neighbours 4 and 101 are not
    // clamped but replaced by 80, as are an empty value and one that is no number.
    for (const Case &c : {Case{"4", 80}, Case{"101", 80}, Case{"5", 5}, Case{"100", 100}, Case{"50", 50},
                          Case{"", 80}, Case{"x", 80}}) {
        // The reset before each round keeps the percentage of one variable out of the next. The
        // one after the loop runs when the variable's scope has ended, so later tests do not see
        // the last value.
        gl_pass_plan_reset();
        const test_support::ScopedEnv env("PSX_RENDER_PASS_BUDGET", c.value);
        EXPECT_EQ(pass_budget_percent(), c.percent) << '"' << c.value << '"';
    }
    gl_pass_plan_reset();
}

// The window's centre pixel after each blended present.
std::array<int, 3> s_centre{};
// Installed as the hud_draw hook. It reads the back buffer from inside the present, since GL
// leaves a back buffer's contents undefined after the swap.
void read_centre(int w, int h)
{
    uint8_t px[4] = {};
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    s_centre = {px[0], px[1], px[2]};
}

class GlPassGenerationTest : public GlRenderPassTest {
protected:
    void SetUp() override
    {
        GlRenderPassTest::SetUp();
        if (IsSkipped())
            return;
        // This set replaces the hooks the base SetUp installed, so the blend timing ones have to
        // be filled in again. The base TearDown removes it.
        GlPresentHooks hooks{};
        blend_timing_hooks(hooks);
        hooks.hud_draw = read_centre;
        gl_present_hooks_install(&hooks);
    }
    // One pass over the 320 x 240 frame at the origin that fills it with
    // colour and keeps its image at phase; the image's texture.
    GLuint pass(int capture, uint32_t phase, uint16_t colour)
    {
        g_glp.present_crop_dx = g_glp.present_crop_dy = 0;
        g_glp.present_crop_w = 320, g_glp.present_crop_h = 240;
        // A refused begin gives 0, the same as a pass that kept no image; begin_reason tells the
        // two apart.
        if (!gl_renderer_pass_begin(0, 0, 320, 240, capture, 1, 1))
            return 0;
        // The slot is looked up after the begin, which with capture on starts a new generation.
        // The textures are copied before the end, because the end inserts the new image by phase:
        // it may land in the middle, so only a comparison with the old set finds it.
        const GlPassGenSlot &s = g_pgen.slot[g_pgen.write];
        const std::vector<GLuint> old(s.tex, s.tex + s.count);
        glb_fill_rect(0, 0, 320, 240, colour);
        gl_renderer_pass_end(phase, 1);
        for (uint32_t i = 0; i < s.count; ++i)
            if (std::find(old.begin(), old.end(), s.tex[i]) == old.end())
                return s.tex[i];
        return 0;
    }
};

TEST_F(GlPassGenerationTest, PhaseImagesKeepPhaseOrderAndArePresentedAtTheirPositions)
{
    glb_fill_rect(0, 0, 320, 240, 0x001F); // the displayed frame: red
    make_passes_available(true);
    // The phases are fractions of the frame interval in units of 1/65536: 32768 is one half and
    // 16384 one quarter. This first pass also captures the displayed red frame, which becomes
    // image 0 at phase 0.
    ASSERT_NE(pass(1, 32768, 0x7C00), 0u) << begin_reason(); // blue at one half
    const int k = g_pgen.write;
    // These passes do not capture, so they add to the same generation. Both come after the blue
    // image but have a lower phase, and must be sorted in front of it.
    const GLuint green_a = pass(0, 16384, 0x03E0);
    const GLuint green_b = pass(0, 16384, 0x03E0);
    ASSERT_NE(green_a, 0u);
    ASSERT_NE(green_b, 0u);
    EXPECT_EQ(pass(0, 0, 0x7FFF), 0u) << "phase 0 adds nothing";
    const GlPassGenSlot &s = g_pgen.slot[k];
    ASSERT_EQ(s.count, 4u);
    EXPECT_EQ(std::vector<uint32_t>(s.phase, s.phase + 4), (std::vector<uint32_t>{0, 16384, 16384, 32768}));
    EXPECT_EQ(s.tex[1], green_a) << "equal phases in arrival order";
    EXPECT_EQ(s.tex[2], green_b);
    uint64_t bytes = 0;
    EXPECT_GE(gl_renderer_pass_image_textures(&bytes), 4u);
    // Each image is 320 x 240 at scale 2 with 4 bytes per pixel, 1228800 bytes; the generation's
    // four make the lower bound.
    EXPECT_GE(bytes, uint64_t{4} * 640 * 480 * 4);

    gl_renderer_pass_set_flip_shown(1);
    // Marks the generation for promotion by hand and then promotes it with a made-up start and
    // span, so that the positions asked for below do not depend on the clock.
    g_pgen.promote = k;
    const uint64_t start = 1000000, span = 16667;
    pass_gen_promote(start, start + span);
    ASSERT_EQ(g_pgen.cur, k);
    ASSERT_EQ(pass_gen_present(start), 1);
    EXPECT_GT(s_centre[0], 200) << "image 0 alone";
    EXPECT_LT(s_centre[2], 30);
    // 3/8 is halfway between the second green image at 1/4 and the blue one at 1/2, so the two mix
    // in equal parts: 248 / 2 = 124 in both channels, near the expected 128.
    ASSERT_EQ(pass_gen_present(start + span * 3 / 8), 1); // between 1/4 and 1/2
    EXPECT_LT(s_centre[0], 30);
    EXPECT_NEAR(s_centre[1], 128, 40) << "half green";
    EXPECT_NEAR(s_centre[2], 128, 40) << "half blue";
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    // Both presents came from the generation, but the first fell exactly on image 0 and needed no
    // mixing, so one counts as blended.
    EXPECT_EQ(d.pass_presents, 2u);
    EXPECT_EQ(d.blended_presents, 1u);
    EXPECT_EQ(d.frame_images, 4u);
    // The present schedule's slots due now are served from the generation.
    const GlPresentHooks &h = g_gl_present_hooks;
    const uint64_t now = h.perf_counter();
    // Opens a real interval from 60 to 120 Hz and moves the generation onto its span. Without the
    // move, the slot's made-up start would have nothing to do with the clock that the service
    // compares against.
    ASSERT_TRUE(h.blend_interval_begin(now, h.perf_frequency(), 60.0, 120.0, 0.0, 1.0));
    uint64_t s0 = 0, e0 = 0;
    h.blend_interval_span(&s0, &e0);
    g_pgen.slot[k].start = static_cast<double>(s0);
    g_pgen.slot[k].duration = static_cast<double>(e0 - s0);
    EXPECT_EQ(gl_renderer_pass_service_presents(), 0) << "the first slot is one present interval on";
    // Presents at 120 Hz are about 8.3 ms apart. SDL_Delay waits at least the 10 ms asked for, so
    // the first slot is due by then.
    SDL_Delay(10);
    EXPECT_EQ(gl_renderer_pass_service_presents(), 1);
    gl_renderer_pass_diag(&d);
    EXPECT_GE(d.early_presents, 1u);
    EXPECT_EQ(d.pass_presents, 2u + d.early_presents);
    // The made-up start and span return, since the expiry check below counts its 4.5 durations
    // from them.
    g_pgen.slot[k].start = static_cast<double>(start);
    g_pgen.slot[k].duration = static_cast<double>(span);

    // wanted starts at 7 so that the 0 checked below must have been written by the plan.
    uint32_t phases[16] = {}, wanted = 7;
    EXPECT_EQ(gl_renderer_pass_plan(1, 0, phases, 16, &wanted), 0u) << "no guest interval since the last plan";
    EXPECT_EQ(wanted, 0u);
    // A generation this far past its start is not shown. The refused present counts it as expired
    // and marks its slot invalid, so the old images are not used again.
    EXPECT_EQ(pass_gen_present(start + span * 9 / 2), 0) << "4.5 durations";
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.expired, 1u);
    EXPECT_EQ(g_pgen.slot[k].valid, 0);
}

// A backup surface the driver cannot make refuses the begin with its stage
// and leaves the surfaces as they were.
TEST_F(GlRenderPassTest, AFailedBackupRefusesTheBeginWithItsStage)
{
    const VramCopies before = read_copies(vram_);
    const int saved = g_glr.hr_scale;
    g_glr.hr_scale = 64; // a 65536-pixel-wide backup: beyond any texture size limit
    testing::internal::CaptureStdout();
    const int opened = gl_renderer_stereo_begin(0, 0, 1024, 512, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The scale is put back before the surfaces are read, because read_copies sizes its vectors
    // and reads from it.
    g_glr.hr_scale = saved;
    // The failed allocation can leave GL errors queued, and glGetError returns one at a time. They
    // are drained here so that a later check does not take them for its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(begin_reason(), "backup_hr");
    EXPECT_NE(out.find("velmorant: GL FBO incomplete (0x"), std::string::npos) << out;
    EXPECT_FALSE(pass_is_active());
    EXPECT_TRUE(read_copies(vram_) == before);
    // Reuse is requested, yet the count stays 0: what the failed begin left behind must not pass
    // for a valid backup.
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 1024, 512, 1), 1) << "the next begin takes a fresh backup";
    EXPECT_EQ(gl_renderer_pass_backups_reused(), 0u);
    gl_renderer_stereo_end(0, 0);
    EXPECT_TRUE(read_copies(vram_) == before);
}

// ---- Restore ----

TEST_F(GlRenderPassTest, AScriptedPassIsRestoredExactlyAndVerified)
{
    const test_support::ScopedEnv verify("PSX_RENDER_PASS_VERIFY", "1");
    make_passes_available(true);
    const VramCopies before = read_copies(vram_);
    ASSERT_EQ(begin_pass(100, 50, 320, 240), 1) << begin_reason();
    // What the drawing prints to stderr is captured and dropped; this test looks at the counters
    // and the surfaces instead.
    testing::internal::CaptureStderr();
    draw_frame(100, 50, 320, 240);
    testing::internal::GetCapturedStderr();
    // Precise-geometry depth drawn by the pass.
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(100 * 2, 50 * 2, 320 * 2, 240 * 2);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const VramCopies during = read_copies(vram_);
    // Without this check a pass that drew nothing would satisfy the comparison after the end.
    EXPECT_NE(during, before) << "the pass drew";
    EXPECT_NE(during.depth_stencil, before.depth_stencil);
    EXPECT_GE(gl_renderer_pass_journaled(), 4u) << "the writes outside were journaled";
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    const VramCopies after = read_copies(vram_);
    // The copies are compared one at a time, so that a failure names the one that was not
    // restored.
    EXPECT_TRUE(after.hr == before.hr) << "internal-resolution surface";
    EXPECT_TRUE(after.raw == before.raw) << "raw VRAM";
    EXPECT_TRUE(after.cpu == before.cpu) << "CPU VRAM";
    EXPECT_TRUE(after.depth_stencil == before.depth_stencil) << "depth and stencil";
}

TEST_F(GlRenderPassTest, TheLastJournalEntrySavesAllOfVramAndFailedEntriesAreRefused)
{
    const VramCopies before = read_copies(vram_);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 1);
    std::vector<uint16_t> words(4, 0x4321);
    // Places 63 small uploads 8 pixels apart, 32 to a row and outside the 16 x 16 rectangle, so
    // that each takes its own entry: number 31 is at (280, 32) and number 32 starts the next row
    // at (32, 40).
    for (int i = 0; i < 63; ++i)
        glb_vram_transfer_in(32 + (i % 32) * 8, 32 + (i / 32) * 8, 2, 2, words.data());
    EXPECT_EQ(g_gpass.pj_cpu.count, 63);
    // The 64th write takes the last entry, which saves the full 1024 x 512 instead of the 8 x 8
    // written. After that there is nothing left outside the journal, so further writes need no
    // entry.
    glb_fill_rect(600, 400, 8, 8, 0x7FFF);
    ASSERT_EQ(g_gpass.pj_cpu.count, 64);
    EXPECT_EQ(g_gpass.pj_cpu.w[63], 1024);
    EXPECT_EQ(g_gpass.pj_cpu.h[63], 512);
    glb_fill_rect(700, 300, 8, 8, 0x7FFF);
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u) << "covered by the last entry";
    gl_renderer_stereo_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_journaled(), 64u);
    // When the last entry was made, the 63 uploads were already in VRAM. The comparison thus also
    // checks that their own entries bring back what was there earlier.
    EXPECT_TRUE(read_copies(vram_) == before);

    // A journal that cannot save its pixels refuses the writes, printing
    // the first eight.
    render_pass_journal_test_set_alloc([](size_t) -> void * { return nullptr; });
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i)
        glb_fill_rect(100 + i * 20, 100, 8, 8, 0x7FFF);
    const std::string err = testing::internal::GetCapturedStderr();
    gl_renderer_stereo_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_leaks(), 10u);
    size_t lines = 0;
    // Counts the message's occurrences by restarting the search one character past each hit. Ten
    // refusals must give eight messages, while the leak counter goes on to ten.
    for (size_t p = err.find("render pass refused fill"); p != std::string::npos;
         p = err.find("render pass refused fill", p + 1))
        ++lines;
    EXPECT_EQ(lines, 8u) << err;
    EXPECT_NE(err.find("refused fill 100,100 8x8 outside 0,0 16x16"), std::string::npos) << err;
    EXPECT_TRUE(read_copies(vram_) == before);
}

// A pass over rows of a display buffer with a native-wide surface draws
// into the surface's margins only in its rows and puts them back.
TEST_F(GlRenderPassTest, TheWideSurfaceRowsOfAPassAreRestored)
{
    // The surface is 400 wide with margins of 40, so the 320-wide display buffer sits in its
    // columns 40 to 359. A game x of -20 is column 20.
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    glb_set_draw_area(0, 0, 319, 239);
    glb_wide_set_target(0);
    // Reads the whole wide surface of base 0 at output scale, so the margins can be compared as
    // well; read_copies does not include this surface.
    auto wide = [] {
        const int n = g_wide_w * g_glr.out_scale * 512 * g_glr.out_scale;
        std::vector<uint32_t> px(static_cast<size_t>(n));
        int w = 0, h = 0;
        glb_wide_dump_full(px.data(), n, &w, &h, 0);
        return px;
    };
    const std::vector<uint32_t> before = wide();
    // The pass has 120 lines, half the height of the draw area, so the buffer has lines inside and
    // lines below the pass.
    ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 320, 120, 0), 1) << begin_reason();
    gl_backend_get()->draw_flat_rect(-20, 4, 40, 4, 0x001F);   // margin rows inside the pass
    gl_backend_get()->draw_flat_rect(-20, 200, 40, 4, 0x001F); // below the pass rows
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    const std::vector<uint32_t> during = wide();
    const int w = g_wide_w * g_glr.out_scale;
    EXPECT_NE(during[static_cast<size_t>(2 * 5) * w + 2 * 30] & 0xFFFFFFu, 0u) << "drawn in the pass rows";
    EXPECT_EQ(during[static_cast<size_t>(2 * 201) * w + 2 * 30] & 0xFFFFFFu, 0u) << "not below them";
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    glb_wide_disable_target();
    EXPECT_TRUE(wide() == before);
    // The target is off by now, and the size of 0 takes the wide surface away so that later tests
    // start without it.
    glb_wide_configure(0, 0);
}

// On the native-wide fast path the wide surface's centre is never drawn:
// a wide pass image takes its centre from the internal-resolution surface
// and its margins from the wide surface, whose centre rows are then stale.
TEST_F(GlRenderPassTest, AWidePassImageTakesItsCentreFromTheInternalSurface)
{
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    glb_set_draw_area(0, 0, 319, 239);
    glb_wide_set_target(0);
    // The rest of the test depends on this path. If the centre were drawn into the wide surface
    // too, a wrong source for it would go unnoticed.
    ASSERT_TRUE(wide_fast_path());
    gl_backend_get()->draw_flat_rect(0, 0, 320, 240, 0x001F);  // the centre: red
    // With the margin of 40, x -30 to -11 becomes columns 10 to 29 of the surface, around the
    // column 20 that is sampled at the end.
    gl_backend_get()->draw_flat_rect(-30, 0, 20, 240, 0x03E0); // the left margin: green
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    const GLuint wide = pass_wide_fbo_for(0);
    ASSERT_NE(wide, 0u);
    GlWideSlot &slot = g_wide_slots[wide_slot_of(wide)];
    // Empties the slot's stale rectangle by hand, so that the bounds checked after the begin can
    // only come from the begin itself.
    slot.wst_x0 = slot.wst_y0 = slot.wst_x1 = slot.wst_y1 = 0;

    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 60.0, 120.0, 60.0, 0);
    gl_renderer_set_interpolation_source(1);
    testing::internal::GetCapturedStdout();
    // The frame is captured from the wide surface at 400 x 240, margins included. That makes the
    // pass below a wide one, with an image of 800 x 480 at scale 2.
    interp_capture(wide, 0, 0, 400, 240, 0, 0, GL_PATH_WIDE, 0, 0, 1);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1) << begin_reason();
    PassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.wide, 1);
    EXPECT_EQ(d.capture_w, 800);
    // The stale rectangle is in 1x surface columns and covers the centre: it starts after the
    // margin at 40 and ends at 40 + 320 = 360.
    EXPECT_EQ(slot.wst_x0, 40);
    EXPECT_EQ(slot.wst_x1, 360);
    EXPECT_EQ(slot.wst_y1, 240) << "the centre rows' stencil is stale";
    gl_renderer_pass_end(0, 0);
    const GlPassGenSlot &gen = g_pgen.slot[g_pgen.write];
    ASSERT_EQ(gen.source_path, 1);
    std::vector<uint8_t> image(size_t{800} * 480 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Image 0 is the frame taken at the begin. It is read straight from its texture, with rows
    // packed tightly to match the vector's size.
    glBindTexture(GL_TEXTURE_2D, gen.tex[0]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    auto rgb = [&](int x, int y) {
        const uint8_t *p = &image[(static_cast<size_t>(y) * 800 + x) * 4];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    // Column 200 lies in the centre and column 20 in the left margin, both doubled for scale 2.
    // Red in the first shows that the centre came from the internal surface, since the wide one
    // holds no red there.
    EXPECT_TRUE(test_png::close_colours(rgb(2 * 200, 2 * 120), 0xFF0000)) << std::hex << rgb(400, 240);
    EXPECT_TRUE(test_png::close_colours(rgb(2 * 20, 2 * 120), 0x00FF00)) << std::hex << rgb(40, 240);
    glb_wide_disable_target();
    glb_wide_configure(0, 0);
}

TEST_F(GlRenderPassTest, ARestoreWithNothingOpenDoesNothing)
{
    const VramCopies before = read_copies(vram_);
    // Each way of ending a transaction is called without a begin. TearDown relies on this, as it
    // restores whether or not the test left something open.
    transaction_restore_ex(0);
    transaction_restore_ex(1);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_local_view_end(1), 0);
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0);
    EXPECT_TRUE(read_copies(vram_) == before);
}

// ---- On the render thread ----

class GlRenderPassOnRenderThread : public GlRenderPassTest {
protected:
    // The plain GL backend is installed first and then the thread is started, after which
    // gl_backend_get returns the recording backend. The last check matters: without the switch,
    // the test would draw directly and pass for the wrong reason.
    void SetUp() override
    {
        GlRenderPassTest::SetUp();
        if (IsSkipped())
            return;
        gr_install(&GL_BACKEND, GR_OPENGL);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        ASSERT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    }
    void TearDown() override
    {
        // The thread stops before the base TearDown runs, because that one restores and resets GL
        // state from this thread.
        gl_renderer_render_thread_stop();
        gr_install(nullptr, GR_SOFTWARE);
        GlRenderPassTest::TearDown();
    }
    // Copies the backend's CPU VRAM at the time of the call, so that a snapshot is not changed by
    // later drawing.
    static std::vector<uint16_t> cpu_vram()
    {
        return std::vector<uint16_t>(g_glb.vram, g_glb.vram + size_t{1024} * 512);
    }
};

// A transaction begun while the render thread runs takes exclusive access
// after the recorded drawing ran, draws and journals on the emulation
// thread, keeps access over frame boundaries while it is open, restores
// every copy and gives access back at the next boundary.
TEST_F(GlRenderPassOnRenderThread, ATransactionTakesAccessAndGivesItBackAfterItsEnd)
{
    const GrBackend &b = *gl_backend_get();
    b.fill_rect(0, 0, 64, 64, 0x001F); // recorded
    ASSERT_EQ(rt_held(), 0);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 128, 128, 0), 1) << begin_reason();
    ASSERT_EQ(rt_held(), 1);
    rt_acquire_event e[1];
    ASSERT_EQ(rt_acquire_events(e, 1), 1);
    EXPECT_STREQ(e[0].reason, "stereo_begin");
    // The snapshot is taken after the begin, when this thread holds the access that GL reads need.
    // It already contains the recorded fill, so that fill must survive the restore.
    const VramCopies before = read_copies(cpu_vram());
    EXPECT_EQ(gl_test::hr_pixel(20, 20), (std::array<int, 4>{248, 0, 0, 0})) << "the recorded fill ran first";

    // While access is held, calls through the same backend table act at once instead of being
    // recorded, so the journal count can be checked on the next line.
    b.fill_rect(0, 0, 128, 128, 0x7C00);
    b.fill_rect(300, 200, 8, 8, 0x7FFF); // outside: journaled
    EXPECT_EQ(gl_renderer_pass_journaled(), 1u);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1) << "kept while the transaction is open";
    // Ending with capture on stages eye 0, which is bit 0 of the mask. The drawing is undone here,
    // but access stays with this thread until the next boundary, so the comparison below may still
    // read.
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.staged_mask, 1u) << "the eye was captured";
    EXPECT_TRUE(read_copies(cpu_vram()) == before);

    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0) << "given back after the end";
    b.fill_rect(400, 0, 8, 8, 0x03E0); // recorded again
    // The fill is only recorded when the call returns. The sync makes the render thread run it
    // before its pixel is read.
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(gl_test::hr_pixel(2 * 402, 4), (std::array<int, 4>{0, 248, 0, 0})) << "drawn on the render thread";
    EXPECT_EQ(gl_test::hr_pixel(20, 20), (std::array<int, 4>{248, 0, 0, 0}));
}

// ---- Local views ----

TEST_F(GlRenderPassTest, ALocalViewKeptWithCommitLeavesOnlyItsColour)
{
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2) << "needs dual rasterisation";
    g_glc.cpu_auth_dual = 1;
    ASSERT_EQ(gl_renderer_local_view_unavailable(), 0);
    const VramCopies before = read_copies(vram_);
    // The present tiles are cleared first, so that the bits found at the end come from the local
    // view and not from earlier drawing.
    std::fill(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty), 0);
    ASSERT_EQ(gl_renderer_local_view_begin(64, 64, 128, 128), 1);
    glb_fill_rect(64, 64, 128, 128, 0x001F);
    ASSERT_EQ(gl_renderer_local_view_end(1), 1);
    g_glc.cpu_auth_dual = 0;
    EXPECT_EQ(gl_renderer_local_commits(), 1u);
    const VramCopies after = read_copies(vram_);
    // Raw and CPU VRAM must be untouched, because the commit keeps the picture in the
    // internal-resolution surface alone; what the emulated machine reads back does not change.
    EXPECT_TRUE(after.raw == before.raw);
    EXPECT_TRUE(after.cpu == before.cpu);
    const std::array<int, 4> px = gl_test::hr_pixel(64 * 2 + 5, 64 * 2 + 5);
    EXPECT_GT(px[0], 200) << "the local view's colour stays";
    EXPECT_LT(px[1], 10);
    // A word stands for a row of 16-line tiles and a bit for a 16-pixel column, so 1024 columns
    // fit in 64 bits. The view at (64, 64) starts at word 4, bit 4, and word 0 above it stays
    // clear.
    EXPECT_NE(g_glc.present_dirty[64 / 16] & (uint64_t{1} << (64 / 16)), 0u) << "tiles present-dirty";
    EXPECT_EQ(g_glc.present_dirty[0], 0u);
}

// ---- Stereo pairs ----

class GlStereoTest : public GlRenderPassTest {
protected:
    // One eye over (x, y, w, h) with the surface filled with colour.
    int eye(int index, int x, int y, int w, int h, uint16_t colour, int capture = 1)
    {
        if (!gl_renderer_stereo_begin(x, y, w, h, 0))
            return -1;
        glb_fill_rect(x, y, w, h, colour);
        return gl_renderer_stereo_end(index, capture);
    }
};

TEST_F(GlStereoTest, OnlyWholePairsOfEqualEyesArePublished)
{
    ASSERT_EQ(gl_renderer_stereo_unavailable(), 0);
    const VramCopies before = read_copies(vram_);
    gl_renderer_stereo_stage_reset();
    // The refused publications are tried in turn: one eye alone, then a 64-wide eye with a 32-wide
    // one. The refusals keep the staged eye 0, so drawing eye 1 again at the right size completes
    // the pair.
    ASSERT_EQ(eye(0, 0, 0, 64, 32, 0x001F), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(1, 100, nullptr), 0) << "one eye";
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 0u);
    EXPECT_EQ(d.staged_mask, 1u);
    ASSERT_EQ(eye(1, 0, 0, 32, 32, 0x03E0), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(1, 100, nullptr), 0) << "unequal eyes";
    ASSERT_EQ(eye(1, 0, 0, 64, 32, 0x03E0), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(2, 200, nullptr), 1);
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.pair_id, 2u);
    // Sizes are in captured pixels, 64 x 32 at scale 2. Publishing also empties the stage, so the
    // next pair needs two new eyes.
    EXPECT_EQ(d.width, 128u);
    EXPECT_EQ(d.height, 64u);
    EXPECT_EQ(d.staged_mask, 0u);
    EXPECT_TRUE(read_copies(vram_) == before) << "every eye was restored";
}

// Two slots of two RGBA8 eyes fit in 256 MiB: a 640 x 480 eye at scale 8
// (5120 x 3840 x 16 bytes) does not, at scale 4 it does.
class GlStereoLimitTest : public GlStereoTest, public testing::WithParamInterface<int> {
protected:
    int scale() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Scales, GlStereoLimitTest, testing::Values(4, 8),
                         [](const testing::TestParamInfo<int> &i) { return "x" + std::to_string(i.param); });

TEST_P(GlStereoLimitTest, AnEyeAboveTheCaptureLimitIsNotCaptured)
{
    // If the renderer lowered the scale, the sizes worked out above no longer apply, so the case
    // is skipped instead of failing.
    if (g_glr.hr_scale != GetParam())
        GTEST_SKIP() << "the surface was clamped to scale " << g_glr.hr_scale;
    const bool fits = GetParam() == 4;
    gl_renderer_stereo_stage_reset();
    EXPECT_EQ(eye(0, 0, 0, 640, 480, 0x001F), fits ? 1 : 0);
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.staged_mask, fits ? 1u : 0u);
    // The limit concerns the capture alone. An eye that is not to be kept can be drawn and undone
    // at a size that does not fit.
    EXPECT_EQ(eye(0, 0, 0, 640, 480, 0x001F, 0), 1) << "an end without capture succeeds";
}

TEST_F(GlStereoTest, DumpsDecodeToTheEyeImages)
{
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("stereo_dump_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    psx_program_folder_redirect(root.c_str());
    // A request for 500 pairs is cut to 100, which the return value reports. The second call then
    // arms the two pairs that the test writes.
    EXPECT_EQ(gl_renderer_stereo_dump_arm("pairs", 500), 100);
    gl_renderer_stereo_dump_arm("pairs", 2);
    for (uint64_t n = 1; n <= 2; ++n) {
        gl_renderer_stereo_stage_reset();
        ASSERT_EQ(eye(0, 0, 0, 16, 8, 0x001F), 1);
        ASSERT_EQ(eye(1, 0, 0, 16, 8, 0x7C00), 1);
        // Three offsets for the left eye, then three for the right. The record checked below gives
        // them back by eye and axis, so view_offset[1][0] is the fourth value, 30.
        const int32_t view[6] = {-30, 0, 0, 30, 0, 0};
        ASSERT_EQ(gl_renderer_stereo_publish(n, 1000 * n, view), 1);
    }
    psx_program_folder_redirect(nullptr);
    GlStereoCapture records[4];
    ASSERT_EQ(gl_renderer_stereo_capture_records(records, 4), 2);
    EXPECT_EQ(records[1].pair_id, 2u);
    EXPECT_EQ(records[1].view_offset[1][0], 30);
    const fs::path dir = root / "dumps" / "pairs";
    for (const char *name : {"p000001_left.png", "p000002_left.png", "p000002_right.png", "p000002_sbs.png"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    test_png::Image left, sbs;
    ASSERT_TRUE(test_png::decode((dir / "p000002_left.png").string(), left));
    ASSERT_TRUE(test_png::decode((dir / "p000002_sbs.png").string(), sbs));
    // An eye of 16 x 8 becomes 32 x 16 at scale 2, and the side-by-side image is twice as wide.
    // Its column 40 is thus column 8 of the right eye, which was filled blue.
    ASSERT_EQ(left.width, 32);
    ASSERT_EQ(left.height, 16);
    ASSERT_EQ(sbs.width, 64);
    EXPECT_TRUE(test_png::close_colours(left.at(5, 5), 0xFF0000)) << std::hex << left.at(5, 5);
    EXPECT_TRUE(test_png::close_colours(sbs.at(5, 5), 0xFF0000)) << std::hex << sbs.at(5, 5);
    EXPECT_TRUE(test_png::close_colours(sbs.at(40, 5), 0x0000FF)) << std::hex << sbs.at(40, 5);
    fs::remove_all(root);
}

// The window's pixels at a quarter and three quarters of its width, at
// half its height, after each present.
std::array<uint32_t, 2> s_halves{};
// Reads the unswapped back buffer from the hud_draw hook. The columns are w / 4 and 3w / 4, the
// middle of each half, so in a side-by-side picture each sample falls into one eye.
void read_halves(int w, int h)
{
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    for (int i = 0; i < 2; ++i) {
        uint8_t px[4] = {};
        glReadPixels(w * (1 + 2 * i) / 4, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        s_halves[static_cast<size_t>(i)] = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
    }
}

TEST_F(GlStereoTest, APublishedPairIsPresentedSideBySide)
{
    GlPresentHooks hooks{};
    blend_timing_hooks(hooks);
    hooks.hud_draw = read_halves;
    gl_present_hooks_install(&hooks);
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0, 0, 64, 32, 0x001F), 1);
    ASSERT_EQ(eye(1, 0, 0, 64, 32, 0x7C00), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(1, 0, nullptr), 1);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(2), 0) << "local pairs have their own switch";
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    // The presented area equals the eyes' 64 x 32, so the pair takes the place of VRAM. The 128 x
    // 32 area further down does not match and leaves the count of stereo presents at 1.
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 64, 32, 0, 0), 1);
    EXPECT_TRUE(test_png::close_colours(s_halves[0], 0xFF0000)) << std::hex << s_halves[0];
    EXPECT_TRUE(test_png::close_colours(s_halves[1], 0x0000FF)) << std::hex << s_halves[1];
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 1u);
    s_halves = {};
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 128, 32, 0, 0), 1);
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 1u) << "another area is presented as it is";
    // Going over to local pairs drops the stored stereo pair, so that a picture made for one kind
    // of presentation is not shown by the other.
    EXPECT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 0u) << "a change of presentation forgets the pairs";

    gl_renderer_stereo_set_presentation(1);
    gl_renderer_stereo_stage_reset();
    // The eyes are drawn again because the change above dropped the earlier pair; without a valid
    // pair the next check would prove nothing.
    ASSERT_EQ(eye(0, 0, 0, 64, 32, 0x001F), 1);
    ASSERT_EQ(eye(1, 0, 0, 64, 32, 0x7C00), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(2, 0, nullptr), 1);
    gl_renderer_invalidate_present();
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 0u) << "a state load forgets the pairs";
    EXPECT_EQ(gl_renderer_stereo_publish(3, 0, nullptr), 0) << "and the staged eyes";
    gl_renderer_stereo_reset();
}

// A plugin's stereo pair run through the mod runtime: each eye is a
// transaction that checkpoints the console, draws and is rolled back; the
// pair is published and shown side by side, and VRAM and RAM are as before.
int draws_eye(CPUState *cpu, void *, uint32_t eye)
{
    cpu->write32(0x80010000, 0xDEAD0000u + eye);
    glb_fill_rect(0, 0, 64, 32, eye ? 0x7C00 : 0x001F);
    return 1;
}

TEST_F(GlStereoTest, AModStereoPairRunsAsTwoTransactionsAndIsShownSideBySide)
{
    const std::filesystem::path bios = test_support::write_file("stereo_bios.bin", test_support::bios_image());
    memory_init(bios.c_str());
    CPUState cpu{};
    psx_cpu_init_state(&cpu);
    // With the status register at zero the cache is not isolated, so the CPU's writes reach RAM.
    // The memory code gets a pointer to this register.
    cpu.cop0[PSX_COP0_SR] = 0;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    // A known word at the address that the callback overwrites; reading it back afterwards shows
    // that RAM was rolled back.
    cpu.write32(0x80010000, 0x600D600D);
    test_support::ScopedEnv verify("PSX_RENDER_PASS_VERIFY", "1");
    render_pass_reset_session();
    GlPresentHooks hooks{};
    blend_timing_hooks(hooks);
    hooks.hud_draw = read_halves;
    gl_present_hooks_install(&hooks);
    ASSERT_EQ(psx_mod_render_stereo_status(), 0u);
    // Taken before the mod call, which restores after each eye, so VRAM afterwards must equal this
    // snapshot although both eyes filled the same area.
    const VramCopies before = read_copies(vram_);
    const PSXModRenderRect rect{16, 1, 0, 0, 64, 32};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &rect, draws_eye, nullptr), 1);
    RenderStereoStats st{};
    render_stereo_get_stats(&st);
    EXPECT_EQ(st.published, 1u);
    // The first eye takes the full checkpoint. The console is back in that state when the second
    // eye starts, so a second full one is not needed.
    EXPECT_EQ(st.full_checkpoints, 1u);
    EXPECT_EQ(st.baseline_reuses, 1u) << "the second eye reuses the first eye's checkpoint";
    RenderPassStats ps{};
    render_pass_get_stats(&ps);
    // Verification was turned on above and runs once for each eye.
    EXPECT_EQ(ps.verify_checks, 2u);
    EXPECT_EQ(ps.verify_mismatch, 0u);
    EXPECT_EQ(cpu.read32(0x80010000), 0x600D600Du);
    EXPECT_TRUE(read_copies(vram_) == before) << "the eyes' drawing is rolled back";
    ASSERT_EQ(psx_mod_set_stereo_presentation(1), 1);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 64, 32, 0, 0), 1);
    EXPECT_TRUE(test_png::close_colours(s_halves[0], 0xFF0000)) << std::hex << s_halves[0];
    EXPECT_TRUE(test_png::close_colours(s_halves[1], 0x0000FF)) << std::hex << s_halves[1];
    render_pass_reset_session();
    // The register belongs to the local cpu, so the pointer is cleared before that object goes out
    // of scope.
    memory_set_sr_ptr(nullptr);
}

// Stands in for a headset's statistics: everything is zero except the two flags that say support
// is built in and running.
void running_headset(GlXrStatsView *out)
{
    *out = GlXrStatsView{};
    out->compiled = out->running = 1;
}

// While a headset runs, its desktop mirror of one eye shows that eye alone
// at the eye's own aspect; of both, the pair side by side.
TEST_F(GlStereoTest, AHeadsetMirrorOfOneEyeShowsThatEyeAlone)
{
    GlPresentHooks hooks{};
    blend_timing_hooks(hooks);
    hooks.hud_draw = read_halves;
    gl_present_hooks_install(&hooks);
    // Starts from the installed hooks and replaces one, so the others keep working. Installing
    // null at the end takes the set out again.
    GlModHooks xr = g_gl_mod_hooks;
    xr.xr_stats = running_headset;
    gl_mod_hooks_install(&xr);
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0, 0, 64, 32, 0x001F), 1); // red
    ASSERT_EQ(eye(1, 0, 0, 64, 32, 0x7C00), 1); // blue
    ASSERT_EQ(gl_renderer_stereo_publish(1, 0, nullptr), 1);
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    struct Case {
        const char *mirror;
        uint32_t left, right;
        int aspect_num, aspect_den;
    };
    const GlPresentSettings &ps = g_gl_present_settings;
    // One eye is 64 x 32, hence 2:1, and fills both halves of the window with its own colour. Side
    // by side, the picture is twice as wide as the configured aspect, and the halves differ.
    for (const Case &c : {Case{"left", 0xFF0000, 0xFF0000, 2, 1}, Case{"right", 0x0000FF, 0x0000FF, 2, 1},
                          Case{"sbs", 0xFF0000, 0x0000FF, 2 * ps.aspect_num, ps.aspect_den}}) {
        // The headset state is reset before the variable changes, so that the mirror mode of the
        // previous case does not carry over.
        gl_openxr_reset();
        const test_support::ScopedEnv env("PSX_VR_DESKTOP_MIRROR", c.mirror);
        ASSERT_EQ(xr_mirror_active(), 1);
        s_halves = {};
        ASSERT_EQ(gl_renderer_present_vram(0, 0, 64, 32, 0, 0), 1);
        EXPECT_TRUE(test_png::close_colours(s_halves[0], c.left)) << c.mirror << " " << std::hex << s_halves[0];
        EXPECT_TRUE(test_png::close_colours(s_halves[1], c.right)) << c.mirror << " " << std::hex << s_halves[1];
        GlPresRecord rec{};
        // Records are numbered from 0, so the present just made is at total - 1. Its viewport is
        // in whole pixels, which is why the aspect is compared with a tolerance.
        ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
        EXPECT_EQ(rec.path, 5);
        EXPECT_NEAR(static_cast<double>(rec.vw) / rec.vh, static_cast<double>(c.aspect_num) / c.aspect_den, 0.02)
            << c.mirror;
    }
    gl_openxr_reset();
    gl_mod_hooks_install(nullptr);
    gl_renderer_stereo_reset();
}

// A stored pair is shown from the guest cycle it was stamped with until 24
// vblanks later.
TEST_F(GlStereoTest, APairIsShownOnlyWhileFreshByItsCycleStamp)
{
    const uint64_t saved_cycles = psx_cycle_count;
    // The stamp lies 100 frames in, far enough from zero that the cycle before it does not wrap
    // around.
    const uint64_t frame = g_psx_vblank_cycles, stamp = 100 * frame;
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0, 0, 64, 32, 0x001F), 1);
    ASSERT_EQ(eye(1, 0, 0, 64, 32, 0x7C00), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(1, stamp, nullptr), 1);
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    struct Case {
        uint64_t now;
        bool shown;
    };
    // Both ends belong to the range: the pair is shown at the stamp and at exactly 24 frames after
    // it, but not one cycle outside either. A clock behind the stamp counts as stale too, as after
    // going back in time.
    for (const Case &c : {Case{stamp - 1, false}, Case{stamp, true}, Case{stamp + 24 * frame, true},
                          Case{stamp + 24 * frame + 1, false}}) {
        psx_cycle_count = c.now;
        GlStereoDiag before{}, after{};
        gl_renderer_stereo_diag(&before);
        ASSERT_EQ(gl_renderer_present_vram(0, 0, 64, 32, 0, 0), 1);
        gl_renderer_stereo_diag(&after);
        // The counter grows over the whole loop, so the difference around one present is checked,
        // not its value.
        EXPECT_EQ(after.presents - before.presents, c.shown ? 1u : 0u) << "guest cycle " << c.now;
    }
    psx_cycle_count = saved_cycles;
    gl_renderer_stereo_reset();
}

// ---- Through the debug server ----

// Passes and pairs driven as a mod does, read through the debug commands.
TEST_F(GlStereoTest, DebugCommandsReportPassesAndPairsAndArmDumpsAndRefusals)
{
    // Connects the three status questions to the renderer, which the debug commands and the mod
    // code ask through this host. It is taken out again at the end, as it is global.
    PsxRenderPassHost host{};
    host.pass_unavailable = gl_renderer_pass_unavailable;
    host.local_view_unavailable = gl_renderer_local_view_unavailable;
    host.stereo_unavailable = gl_renderer_stereo_unavailable;
    psx_render_pass_host_install(&host);
    const fs::path root = fs::temp_directory_path() / ("pass_debug_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    psx_program_folder_redirect(root.c_str());

    make_passes_available(true);
    g_glp.present_crop_dx = g_glp.present_crop_dy = 0;
    g_glp.present_crop_w = 320, g_glp.present_crop_h = 240;
    // The first pass captures the frame and the second adds to it, at phases 16384 and 32768, so
    // at least three image textures exist. Each pass makes one write outside its rectangle, which
    // gives the journal count of 2.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, i == 0, 1, 0), 1) << begin_reason();
        glb_fill_rect(400, 300, 8, 8, 0x7FFF); // outside: journaled
        gl_renderer_pass_end(16384u * (i + 1), 1);
    }
    nlohmann::json pass = test_debug::ask_json(R"j({"cmd":"render_pass_stats","id":1})j");
    EXPECT_EQ(pass["journaled"], 2);
    EXPECT_EQ(pass["status"], 0) << "passes are available";
    EXPECT_GE(pass["image_textures"].get<int>(), 3);

    // The path becomes a folder below the dumps folder, so one that climbs out of it is refused
    // and nothing is armed.
    EXPECT_EQ(test_debug::run_command(R"j({"cmd":"stereo_dump","id":2,"path":"../up","count":2})j"),
              "{\"id\":2,\"ok\":false,\"error\":\"path must be a bare folder name\"}\n");
    EXPECT_EQ(test_debug::run_command(R"j({"cmd":"stereo_dump","id":2,"path":"pairs","count":2})j"),
              "{\"id\":2,\"ok\":true,\"count\":2}\n");
    for (uint64_t n = 1; n <= 2; ++n) {
        gl_renderer_stereo_stage_reset();
        ASSERT_EQ(eye(0, 0, 0, 16, 8, 0x001F), 1);
        ASSERT_EQ(eye(1, 0, 0, 16, 8, 0x7C00), 1);
        ASSERT_EQ(gl_renderer_stereo_publish(n, 10 * n, nullptr), 1);
    }
    nlohmann::json pairs = test_debug::ask_json(R"j({"cmd":"stereo_stats","id":3})j");
    EXPECT_EQ(pairs["published"]["valid"], 1);
    EXPECT_EQ(pairs["published"]["pair_id"], 2);
    // The width is in captured pixels, 16 at scale 2.
    EXPECT_EQ(pairs["published"]["width"], 32);
    EXPECT_EQ(pairs["captures"].size(), 2u);
    for (const char *name : {"p000001_sbs.png", "p000002_left.png", "p000002_right.png"}) {
        test_png::Image image;
        EXPECT_TRUE(test_png::decode((root / "dumps" / "pairs" / name).string(), image)) << name;
    }

    // The command sets the same forced refusal as gl_renderer_pass_force_refuse, so the status is
    // 2 and the begin fails with "gl_status". It is switched off again because the flag would
    // refuse later passes too.
    nlohmann::json refuse = test_debug::ask_json(R"j({"cmd":"render_pass_refuse","id":4,"on":1})j");
    EXPECT_EQ(refuse["status"], 2);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    EXPECT_EQ(begin_reason(), "gl_status");
    test_debug::ask_json(R"j({"cmd":"render_pass_refuse","id":5,"on":0})j");

    // The folder redirect and the host are global, so both are undone before the temporary folder
    // is removed.
    psx_program_folder_redirect(nullptr);
    psx_render_pass_host_install(nullptr);
    fs::remove_all(root);
}

} // namespace
