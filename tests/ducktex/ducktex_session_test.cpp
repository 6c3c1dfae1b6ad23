// The translated ducktex program (demo/tests/ducktex) drawn by the OpenGL
// renderer on a hidden context at scale 4 with the texture-replacement
// session wired as start-up wires it, and a numeric-PNG pack the test
// builds: each texture's replacement named by the CRC-32 of the words the
// guest uploads (and of its palette), filled with a colour of its own. The
// presented frame shows those colours where the sprites are (drawn directly
// or on the render thread), and the original texels where the texture was
// overwritten before its draw; the replacement survives a slot's save and
// load and its residency file, broken or not. Beside it: a pack of the
// second format composed, the debug server's view and switches, and
// dumping through the software rasterizer.
#include "debug_command_runner.h"
#include "gl_fixture.h"
#include "guest_program.h"
#include "present_shot_capture.h"

#include "ducktex.h"
#include "content/duck_texture_names.h"
#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"
#include "core/base/png_writer.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "scratch_files.h"

#include <stb_image.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kShownW = 320, kShownH = 240;

std::vector<uint16_t> words_of(uint32_t t, uint32_t width)
{
    std::vector<uint16_t> words;
    for (uint32_t r = 0; r < DUCKTEX_TEXELS; ++r)
        for (uint32_t c = 0; c < width; ++c)
            words.push_back(DUCKTEX_WORD(t, c, r));
    return words;
}

uint32_t palette_crc(uint32_t entries)
{
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < entries; ++i)
        words.push_back(entries == 16 ? DUCKTEX_CLUT4_WORD(i) : DUCKTEX_CLUT8_WORD(i));
    return hd_texture_crc32_words_le(words.data(), words.size());
}

struct Replaced {
    uint32_t index, width, palette_entries;
    uint8_t rgb[3];
    int draw;
};

// Colours whose 5-bit channels are exact (0 or 31).
const Replaced kReplaced[] = {
    {0, DUCKTEX_T4_W, 16, {255, 0, 0}, DUCKTEX_DRAW_T4},
    {1, DUCKTEX_T8_W, 256, {0, 255, 0}, DUCKTEX_DRAW_T8},
    {2, DUCKTEX_T15_W, 0, {0, 0, 255}, DUCKTEX_DRAW_T15},
    {3, DUCKTEX_T15B_W, 0, {255, 255, 0}, DUCKTEX_DRAW_T15B},
};

void write_replacement(const fs::path &root, const Replaced &r)
{
    const std::vector<uint16_t> words = words_of(r.index, r.width);
    char name[40];
    std::snprintf(name, sizeof name, "%08x-%08x.png", hd_texture_crc32_words_le(words.data(), words.size()),
                  r.palette_entries ? palette_crc(r.palette_entries) : 0u);
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64 * 64; ++i)
        rgb.insert(rgb.end(), r.rgb, r.rgb + 3);
    FILE *out = std::fopen((root / name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(png_write_rgb(out, rgb.data(), 64, 64));
    std::fclose(out);
}

// The session as start-up wires it to the emulated GPU and the renderer.
void wire_session()
{
    GpuHostHooks gpu{};
    gpu.hd_active = gpu_hd_textures_active;
    gpu.hd_dump_enabled = gpu_hd_textures_dump_enabled;
    gpu.hd_set_vram = gpu_hd_textures_set_vram;
    gpu.hd_bind_vram = gpu_hd_textures_bind_vram;
    gpu.hd_invalidate = gpu_hd_textures_invalidate;
    gpu.hd_begin_upload = gpu_hd_textures_begin_upload;
    gpu.hd_track_upload = gpu_hd_textures_track_upload;
    gpu.hd_begin_copy = gpu_hd_textures_begin_copy;
    gpu.hd_end_copy = gpu_hd_textures_end_copy;
    gpu.hd_observe_draw = gpu_hd_textures_observe_draw;
    gpu.hd_acquire_gl_draw = gpu_hd_textures_acquire_gl_draw;
    gpu.hd_release_image = gpu_hd_textures_release_image;
    gpu.hd_note_applied = gpu_hd_textures_note_applied;
    gpu.hd_note_gl_cache = gpu_hd_textures_note_gl_cache;
    gpu.hd_restage = gpu_hd_textures_restage;
    gpu_host_hooks_install(&gpu);
    HdTexturesRendererHooks renderer{};
    renderer.render_thread_sync = gl_renderer_render_thread_sync;
    renderer.clear_cache = gl_renderer_clear_hd_texture_cache;
    renderer.set_mode = gl_renderer_set_hd_texture_mode;
    renderer.cached = gl_renderer_hd_texture_cached;
    gpu_hd_textures_renderer_hooks_install(&renderer);
}

struct Picture {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

Picture decode(const std::string &png)
{
    Picture p;
    int n = 0;
    stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(png.data()), int(png.size()), &p.w,
                                            &p.h, &n, 4);
    if (pixels)
        p.rgba.assign(pixels, pixels + size_t(p.w) * p.h * 4);
    stbi_image_free(pixels);
    return p;
}

class DuckTexSessionTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        start_gpu_and_dma();
        install_budget_device();
        for (const Replaced &r : kReplaced)
            write_replacement(dir_.path(), r);
    }

    void TearDown() override
    {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_renderer_hooks_install(nullptr);
        gpu_host_hooks_install(nullptr);
        stop_gpu_and_dma();
        GuestProgramTest::TearDown();
    }

    test_files::ScratchDir dir_;
};

// A raw-texture sprite of 32 x 32 texels of the first 15-bit texture at
// (x, y), drawn through the GPU's command port.
void draw_t15_sprite(int x, int y)
{
    gpu_write_gp0(0xE1000000u | (DUCKTEX_T15_X / 64) | 2u << 7);
    gpu_write_gp0(0x65808080u);
    gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
    gpu_write_gp0(0);
    gpu_write_gp0(uint32_t(DUCKTEX_TEXELS) << 16 | DUCKTEX_TEXELS);
}

class DuckTexGlSessionTest : public DuckTexSessionTest {
protected:
    // The renderer on the hidden window at scale 4 with the session on
    // the pack, and the program run to its end; false to skip.
    // With threaded set the renderer replays the run on its render thread.
    bool start(const fs::path &root = {}, bool threaded = false)
    {
        if (!window_.get())
            return false;
        test_support::present_shot_hooks(&hooks_);
        EXPECT_EQ(gl_renderer_init_context(window_.get()), 1);
        gl_present_hooks_install(&hooks_);
        wire_session();
        gr_install(&GL_BACKEND, GR_OPENGL);
        gr_set_scale(4);
        gpu_init();
        char message[256] = "";
        const fs::path pack = root.empty() ? dir_.path() : root;
        EXPECT_EQ(gpu_hd_textures_configure(pack.c_str(), 1, 0, message, sizeof message), 1) << message;
        if (threaded) {
            EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
            gr_install(gl_backend_get(), GR_OPENGL);
            threaded_ = true;
        }
        EXPECT_TRUE(load_program(VELMORANT_DUCKTEX_EXE));
        keep_translated_text();
        EXPECT_TRUE(run(0));
        EXPECT_EQ(guest_word(DUCKTEX_RESULT_ADDRESS + 4 * DUCKTEX_R_DONE), DUCKTEX_DONE);
        return true;
    }

    Picture present()
    {
        test_support::present_shot_want();
        EXPECT_EQ(gl_renderer_present_vram(0, 0, kShownW, kShownH, 0, 0), 1);
        if (threaded_) {
            EXPECT_EQ(gl_renderer_render_thread_active(), 1);
            gl_renderer_render_thread_frame_boundary();
            gl_renderer_render_thread_sync("test");
        }
        return decode(test_support::present_shot_take());
    }

    void TearDown() override
    {
        if (window_.get()) {
            gl_renderer_render_thread_stop();
            gpu_hd_textures_shutdown();
            gr_install(nullptr, GR_SOFTWARE);
            gl_present_hooks_install(nullptr);
            gl_renderer_shutdown();
            gpu_init();
        }
        savestate_requests_reset();
        savestate_host_hooks_install(nullptr);
        savestate_set_resume(nullptr);
        savestate_configure("", 0, 0, nullptr, 0);
        DuckTexSessionTest::TearDown();
    }

    static const uint8_t *at(const Picture &shot, int x, int y)
    {
        return shot.at(x * shot.w / kShownW, y * shot.h / kShownH);
    }

    test_support::SharedWindowDriver two_threads_;
    test_support::GlTestWindow window_;
    GlPresentHooks hooks_{};
    bool threaded_ = false;
};

class DuckTexGlThreadsTest : public DuckTexGlSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DuckTexGlThreadsTest, ThePresentedFrameShowsTheReplacementsOnTheOpenGlRenderer)
{
    if (!start({}, GetParam()))
        GTEST_SKIP() << window_.why_not();
    const Picture shot = present();
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    ASSERT_GT(shot.w, 0) << "the present took the shot";
    EXPECT_GT(diag.matched_draws, 0u);
    EXPECT_GT(diag.applied_draws, 0u);
    EXPECT_GT(diag.gl_uploads, 0u);
    for (const Replaced &r : kReplaced) {
        SCOPED_TRACE(r.index);
        const uint8_t *p = at(shot, DUCKTEX_SCREEN_X(r.draw) + DUCKTEX_TEXELS / 2, DUCKTEX_SCREEN_Y + DUCKTEX_TEXELS / 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], r.rgb[c], 8) << "channel " << c;
    }
    // The 8-bit texture was partly overwritten before its second draw: no
    // replacement, the game's own texels (never a flat colour).
    const uint8_t *a = at(shot, DUCKTEX_SCREEN_X(DUCKTEX_DRAW_T8_PATCHED) + 1, DUCKTEX_SCREEN_Y + 2);
    const uint8_t *b = at(shot, DUCKTEX_SCREEN_X(DUCKTEX_DRAW_T8_PATCHED) + 3, DUCKTEX_SCREEN_Y + 2);
    EXPECT_FALSE(a[0] == 0 && a[1] == 255 && a[2] == 0) << "not the replacement";
    EXPECT_FALSE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << "the texels differ column to column";
}

INSTANTIATE_TEST_SUITE_P(Threads, DuckTexGlThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "RenderThread" : "Direct"; });

// A slot's residency written and read back around the renderer's restage,
// as a load does: accepted, the texture stays replaced; a broken file is
// refused with its line, and the restage's tracking still replaces it.
TEST_F(DuckTexGlSessionTest, TheReplacementSurvivesASlotsResidencyRoundTrip)
{
    if (!start())
        GTEST_SKIP() << window_.why_not();
    savestate_configure((dir_ / "saves").c_str(), 1, 2, "openbios", 0);
    char reason[256] = "";
    ASSERT_EQ(savestate_ensure_dir(reason, sizeof reason), 1) << reason;
    ASSERT_EQ(savestate_write_hd_residency(0), 1);
    char hdres[600];
    ASSERT_EQ(savestate_slot_file(0, "hdres", hdres, sizeof hdres), 1);
    ASSERT_TRUE(fs::exists(hdres)) << "the residency written beside the slot";
    for (int broken = 0; broken < 2; ++broken) {
        SCOPED_TRACE(broken);
        if (broken)
            std::ofstream(hdres, std::ios::binary | std::ios::trunc) << "PHDR broken";
        gl_renderer_restage_vram_after_savestate();
        testing::internal::CaptureStderr();
        savestate_read_hd_residency(0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("not restored") != std::string::npos, broken == 1) << err;
        const int y = 100 + 40 * broken;
        draw_t15_sprite(8, y);
        const Picture shot = present();
        ASSERT_GT(shot.w, 0);
        const uint8_t *p = at(shot, 8 + DUCKTEX_TEXELS / 2, y + DUCKTEX_TEXELS / 2);
        EXPECT_NEAR(p[0], 0, 8);
        EXPECT_NEAR(p[1], 0, 8);
        EXPECT_NEAR(p[2], 255, 8) << "the first 15-bit texture's replacement";
    }
}

// The debug server's view of a session opened in process (as the mod
// runtime opens it): its counters, the uploads at a texel, a reload that
// keeps the picture and replacements switched off.
TEST_F(DuckTexGlSessionTest, TheDebugServerReportsAndSwitchesTheSession)
{
    if (!start())
        GTEST_SKIP() << window_.why_not();
    using test_debug::ask_json;
    const auto state = ask_json(R"j({"cmd":"hd_textures","id":1})j");
    EXPECT_EQ(state["format"], 1);
    EXPECT_GT(state["matched_draws"].get<uint64_t>(), 0u);
    EXPECT_GT(state["applied_draws"].get<uint64_t>(), 0u);
    EXPECT_GT(state["gl_uploads"].get<uint64_t>(), 0u);
    const auto uploads = ask_json(R"j({"cmd":"hd_uploads","id":2,"x":260,"y":3})j");
    EXPECT_GE(uploads["count"].get<int>(), 1) << uploads.dump();

    EXPECT_EQ(ask_json(R"j({"cmd":"hd_textures","id":3,"reload":1})j")["ok"], true);
    draw_t15_sprite(8, 100);
    Picture shot = present();
    ASSERT_GT(shot.w, 0);
    EXPECT_NEAR(at(shot, 24, 116)[2], 255, 8) << "replaced after the reload";

    EXPECT_EQ(ask_json(R"j({"cmd":"hd_textures","id":4,"replacements":0})j")["replacements"], false);
    draw_t15_sprite(48, 100);
    shot = present();
    const uint16_t word = DUCKTEX_WORD(2, 16, 16);
    const uint8_t *p = at(shot, 48 + 16, 116);
    EXPECT_NEAR(p[0], (word & 31) * 255 / 31, 12);
    EXPECT_NEAR(p[1], (word >> 5 & 31) * 255 / 31, 12);
    EXPECT_NEAR(p[2], (word >> 10 & 31) * 255 / 31, 12) << "the game's own texel";
}

// Through the software rasterizer (no replacements taken) with dumping on:
// the dispatcher shows each textured draw to the session, whose dumper
// writes the textures into the pack's dumps folder.
TEST_F(DuckTexSessionTest, TheSoftwareRendererDumpsTheDrawnTextures)
{
    wire_session();
    gpu_init();
    const fs::path pack = dir_ / "dumping";
    fs::create_directories(pack);
    char message[256] = "";
    ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 0, 1, message, sizeof message), 1) << message;
    ASSERT_TRUE(load_program(VELMORANT_DUCKTEX_EXE));
    keep_translated_text();
    ASSERT_TRUE(run(0));
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0) << "the flush succeeded";
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    EXPECT_GT(diag.draw_queries, 0u);
    EXPECT_GT(diag.dumped_textures, 0u);
    int files = 0;
    for (const auto &e : fs::directory_iterator(pack / "dumps"))
        files += e.path().extension() == ".png";
    EXPECT_GT(files, 0);
}

// A pack of the second format whose two parts cover the halves of the
// first 15-bit texture: its draw gets one composed image showing both, built
// once and found again by the next draw.
TEST_F(DuckTexGlSessionTest, TwoPartsOfTheSecondFormatAreComposedIntoOneImage)
{
    const fs::path pack = dir_ / "parts";
    const std::vector<uint16_t> words = words_of(2, DUCKTEX_T15_W);
    for (int half = 0; half < 2; ++half) {
        DuckTextureKey k{};
        k.kind = DUCK_TEXTURE_UPLOAD;
        k.format = DUCK_TEXTURE_C16;
        k.texture_hash = duck_texture_hash_words_le(words.data(), words.size());
        k.width = DUCKTEX_T15_W;
        k.height = DUCKTEX_TEXELS;
        k.x = uint16_t(half * 16);
        k.rect_width = 16;
        k.rect_height = DUCKTEX_TEXELS;
        char name[kDuckTextureNameMax];
        ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        fs::create_directories(pack / "replacements");
        const Replaced colour{0, 0, 0, {uint8_t(half ? 0 : 255), uint8_t(half ? 255 : 0), 0}, 0};
        std::vector<uint8_t> rgb;
        for (int i = 0; i < 32 * 64; ++i)
            rgb.insert(rgb.end(), colour.rgb, colour.rgb + 3);
        FILE *out = std::fopen((pack / "replacements" / (std::string(name) + ".png")).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(png_write_rgb(out, rgb.data(), 32, 64));
        std::fclose(out);
    }
    if (!start(pack))
        GTEST_SKIP() << window_.why_not();
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.format, 2u);
    EXPECT_EQ(diag.composition_builds, 1u);
    const uint64_t hits = diag.composition_hits;
    draw_t15_sprite(8, 100);
    const Picture shot = present();
    ASSERT_GT(shot.w, 0);
    gpu_hd_textures_get_diag(&diag);
    EXPECT_EQ(diag.composition_builds, 1u);
    EXPECT_GT(diag.composition_hits, hits);
    for (const int y : {DUCKTEX_SCREEN_Y + 16, 116}) {
        const int x = y == 116 ? 8 : DUCKTEX_SCREEN_X(DUCKTEX_DRAW_T15);
        const uint8_t *left = at(shot, x + 6, y), *right = at(shot, x + 26, y);
        EXPECT_NEAR(left[0], 255, 8) << y;
        EXPECT_NEAR(left[1], 0, 8) << y;
        EXPECT_NEAR(right[0], 0, 8) << y;
        EXPECT_NEAR(right[1], 255, 8) << y;
    }
}

// The whole machine saved into a slot and loaded back at a safe point
// after the texture was written over and the session forgot it: the load
// restores VRAM, the renderer's restage and the slot's residency bring the
// tracking back, and the texture is replaced again.
TEST_F(DuckTexGlSessionTest, ASlotSaveAndLoadKeepsTheReplacement)
{
    if (!start())
        GTEST_SKIP() << window_.why_not();
    savestate_requests_reset();
    savestate_configure((dir_ / "slots").c_str(), 1, exe_.entry, "openbios", 0);
    savestate_set_resume([](uint32_t) {});
    SavestateHostHooks h = g_savestate_host;
    h.on_loaded = [] { gl_renderer_restage_vram_after_savestate(); };
    h.hd_residency_save = gpu_hd_textures_residency_save;
    h.hd_residency_load = gpu_hd_textures_residency_load;
    savestate_host_hooks_install(&h);
    ASSERT_EQ(savestate_request_save(1), 1);
    savestate_poll(&cpu, exe_.entry);
    char hdres[600];
    ASSERT_EQ(savestate_slot_file(1, "hdres", hdres, sizeof hdres), 1);
    ASSERT_TRUE(fs::exists(hdres)) << "the save wrote the residency";

    // Another texture over the first 15-bit one, and tracking forgotten.
    gpu_write_gp0(0x02000000u);
    gpu_write_gp0(uint32_t(DUCKTEX_T15_Y) << 16 | DUCKTEX_T15_X);
    gpu_write_gp0(uint32_t(DUCKTEX_TEXELS) << 16 | DUCKTEX_T15_W);
    gpu_hd_textures_reset_tracking();
    draw_t15_sprite(8, 100);
    Picture shot = present();
    ASSERT_GT(shot.w, 0);
    EXPECT_LT(at(shot, 24, 116)[2], 64) << "a black fill is not replaced";

    ASSERT_EQ(savestate_request_load(1), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, exe_.entry);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(savestate_take_load_completed(), 1) << err;
    EXPECT_EQ(err.find("not restored"), std::string::npos) << err;
    draw_t15_sprite(48, 100);
    shot = present();
    const uint8_t *p = at(shot, 64, 116);
    EXPECT_NEAR(p[0], 0, 8);
    EXPECT_NEAR(p[2], 255, 8) << "replaced again after the load";
}

} // namespace
