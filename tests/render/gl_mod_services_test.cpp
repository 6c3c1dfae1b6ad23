// Texture banks from a stand-in mod provider, the HD texture cache lookup
// and mode switch, the OpenXR entries for mods and the diagnostics getters
// on the hidden test context.
#include "gl_vram_support.h"

#include "core/bus/psx_mod_memory.h"
#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_batch.h"
#include "render/gl_coherence.h"
#include "render/gl_hd_cache.h"
#include "render/gl_mod_hooks.h"
#include "render/gl_openxr.h"
#include "render/gl_rth.h"
#include "render/gl_texture_banks.h"
#include "render/gl_vram.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

using gl_test::GlBackendTest;

// The stand-in for the mod runtime's bank registry: banks by id, each a
// 64 x 64 block of words; the ids asked for.
struct FakeBanks {
    std::map<uint32_t, std::vector<uint16_t>> words;
    // Ids are logged in call order, refused ones included, so a test can tell a cached bank from
    // one that was fetched again.
    std::vector<uint32_t> asked;
    // The size reported to the renderer is kept apart from the size of the stored block, so a test
    // can claim an oversized bank without allocating one.
    int32_t width = 64, height = 64;
};
// The hook is a plain function with no context argument, so it reaches the current fixture's banks
// through this pointer. It is valid only between SetUp and TearDown.
FakeBanks *s_banks = nullptr;

const void *fake_bank_pixels(uint32_t id, int32_t *w, int32_t *h)
{
    s_banks->asked.push_back(id);
    const auto it = s_banks->words.find(id);
    if (it == s_banks->words.end())
        return nullptr;
    *w = s_banks->width;
    *h = s_banks->height;
    // The words stay owned by the map, and the pointer holds until add_bank replaces the entry for
    // that id.
    return it->second.data();
}

int s_begins = 0;
// It reports 0 just as a refused frame does, so the counter is what shows whether the hook was
// reached.
int counting_begin(uint32_t, uint32_t, double)
{
    ++s_begins;
    return 0;
}

class GlBanks : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the set-up
        // below would run with no context.
        if (IsSkipped())
            return;
        saved_ = g_gl_mod_hooks;
        s_banks = &banks_;
        // Starting from the installed table keeps the other hooks as they were and replaces just
        // the bank provider.
        GlModHooks h = g_gl_mod_hooks;
        h.texture_bank_pixels = fake_bank_pixels;
        gl_mod_hooks_install(&h);
        gr_install(&GL_BACKEND, GR_OPENGL);
    }
    void TearDown() override
    {
        // After a skip saved_ is still empty, and installing it would wipe the real hook table.
        if (!IsSkipped()) {
            gl_renderer_select_texture_bank(0);
            gr_install(nullptr, GR_SOFTWARE);
            gl_mod_hooks_install(&saved_);
            // Cleared after the old hooks are back, so the fake provider can't be called through a
            // null pointer.
            s_banks = nullptr;
        }
        GlBackendTest::TearDown();
    }
    void add_bank(uint32_t id, uint16_t base)
    {
        // Word i is base + i with bit 15 set, so the 4096 words of a bank all differ and a wrong
        // offset shows up. Base 0x100 gives 0x8100, 0x8101 and so on.
        std::vector<uint16_t> w(64 * 64);
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<uint16_t>(base + i) | 0x8000; // never the transparent 0
        banks_.words[id] = w;
    }
    FakeBanks banks_;
    GlModHooks saved_{};
};

TEST_F(GlBanks, AnIdSelectsTheBankOfItsLowSixteenBits)
{
    add_bank(1, 0x100);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    // 0x10001 & 0xFFFF is 1, so the provider must be asked for bank 1 and the texture must land in
    // slot 1.
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10001), 1);
    EXPECT_EQ(banks_.asked, (std::vector<uint32_t>{1}));
    ASSERT_NE(g_glbank.tex[1], 0u);
    EXPECT_EQ(g_glbank.selected, g_glbank.tex[1]);
    EXPECT_EQ(gl_renderer_select_texture_bank(1), 1);
    EXPECT_EQ(banks_.asked.size(), 1u) << "an existing bank is not asked for again";
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(g_glbank.selected, 0u);
}

TEST_F(GlBanks, SelectingNothingAlwaysSucceedsEvenWhenBanksCannotBeUsed)
{
    add_bank(2, 0x200);
    g_glc.hd_native_authority = 1;
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(2), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    // The low sixteen bits of 0x20000 are 0, so this non-zero id also means "no bank" and succeeds
    // while banks are unusable.
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0x20000), 1);
    EXPECT_EQ(g_glbank.selected_live_clut, 0);
    g_glc.hd_native_authority = 0;
    g_glc.cpu_auth_dual = 1;
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0) << "dual rasterisation without a profile that needs banks";
    // These flags are globals shared with the renderer, so each is put back before the fixture
    // tears down.
    g_glc.cpu_auth_dual = 0;
}

TEST_F(GlBanks, ALiveClutBankThatCannotBeMadeSelectsNothing)
{
    add_bank(3, 0x300);
    // Bank 3 is selected first so that the failed request for bank 5 has a selection and a
    // live-CLUT flag to clear.
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(3), 1);
    EXPECT_EQ(g_glbank.selected_live_clut, 1);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(5), 0) << "bank 5 has no pixels";
    EXPECT_EQ(g_glbank.selected, 0u);
    EXPECT_EQ(g_glbank.selected_live_clut, 0);
    EXPECT_EQ(g_glbank.tex[5], 0u);
}

TEST_F(GlBanks, PixelsBeyondTheGpuLimitAreRefusedBeforeUpload)
{
    add_bank(4, 0x400);
    // The stored block still has 64 x 64 words, so an upload at this width would read far past its
    // end. The refusal has to come from the reported size alone.
    banks_.width = g_glr.gl_max_dim + 1;
    EXPECT_EQ(gl_renderer_select_texture_bank(4), 0);
    EXPECT_EQ(g_glbank.tex[4], 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlBanks, ForgettingARangeDeletesItsBanksAndARangePastTheLastBankNothing)
{
    for (uint32_t id = 0xFFF0; id <= 0xFFFF; ++id) {
        add_bank(id, static_cast<uint16_t>(id));
        ASSERT_EQ(gl_renderer_select_texture_bank(id), 1) << id;
    }
    // 0xFFF0 + 17 is 0x10001, one id too many. The range is not clipped to the sixteen banks that
    // do exist.
    gl_renderer_forget_texture_bank_range(0xFFF0, 17);
    for (uint32_t id = 0xFFF0; id <= 0xFFFF; ++id)
        EXPECT_NE(g_glbank.tex[id], 0u) << "a range past 0xFFFF is ignored whole: " << id;
    EXPECT_NE(g_glbank.selected, 0u);
    // A count of zero and a range that misses these banks must both leave them in place.
    gl_renderer_forget_texture_bank_range(0xFFF0, 0);
    gl_renderer_forget_texture_bank_range(0, 16);
    EXPECT_NE(g_glbank.tex[0xFFF0], 0u);
    // 0x1FFF0 modulo 65,536 is 0xFFF0, and 16 ids from there end exactly at 0xFFFF, so this range
    // is valid.
    gl_renderer_forget_texture_bank_range(0x1FFF0, 16); // first taken modulo 65,536
    for (uint32_t id = 0xFFF0; id <= 0xFFFF; ++id)
        EXPECT_EQ(g_glbank.tex[id], 0u) << id;
    EXPECT_EQ(g_glbank.selected, 0u) << "the selected bank went with its range";
}

// A 15-bit textured rectangle with bank 7 selected shows the bank's words,
// not the VRAM under its texture page.
TEST_F(GlBanks, ABankedRectangleSamplesTheBanksWords)
{
    add_bank(7, 0x1234);
    const GrBackend &b = GL_BACKEND;
    b.set_color_modulation(128, 128, 128, 1); // raw texels
    ASSERT_EQ(gl_renderer_select_texture_bank(7), 1);
    const uint16_t page = 2u << 7; // 15-bit texels from (0, 0)
    // The target lies well away from the page at (0, 0), so the draw does not overwrite the VRAM
    // that its texture page names.
    b.draw_textured_rect(512, 256, 16, 8, 0, 0, 0, 0, page);
    gl_renderer_select_texture_bank(0);
    std::vector<uint16_t> got(16 * 8);
    ASSERT_EQ(gl_renderer_fbo_peek(512, 256, 16, 8, got.data()), 1);
    // The readback is packed 16 words to a row while the bank has 64. Pixel (15, 7) is therefore
    // bank word 7 * 64 + 15 = 463, or 0x1234 + 0x1CF with bit 15 set: 0x9403.
    int differing = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            differing += got[y * 16 + x] != banks_.words[7][y * 64 + x];
    EXPECT_EQ(differing, 0) << "first word " << std::hex << got[0];
    uint64_t all = 0, textured = 0;
    gl_renderer_scene_prim_counts(&all, &textured);
    EXPECT_EQ(all, 2u) << "the rectangle's two triangles";
    EXPECT_EQ(textured, 2u);
    double share = -1.0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 2u);
    EXPECT_DOUBLE_EQ(share, 1.0);
}

// ---- Diagnostics ----

TEST_F(GlBanks, WithoutPrimitivesTheSplitIsZeroAndTheAblationSwitchTakesOnlyItsModes)
{
    // The start value of -1 shows that the share is written even when there is nothing to divide
    // by.
    double share = -1.0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
    EXPECT_EQ(share, 0.0);
    EXPECT_EQ(gl_renderer_perf_prim_split(nullptr), 0u);
    gl_renderer_scene_prim_counts(nullptr, nullptr);
    EXPECT_EQ(gl_renderer_set_ws_ablate(7), 0);
    EXPECT_EQ(gl_renderer_set_ws_ablate(3), 3);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 3);
    EXPECT_EQ(gl_renderer_set_ws_ablate(0), 0);
    EXPECT_GT(gl_renderer_perf_frequency(), 0u);
    const uint64_t t0 = gl_renderer_perf_ticks();
    EXPECT_GE(gl_renderer_perf_ticks(), t0);
    uint64_t diag[6];
    std::memset(diag, 0xFF, sizeof diag);
    gl_renderer_runtime_diag(diag);
    EXPECT_EQ(diag[0], g_glc.rt_up_diag[0]);
    gl_renderer_runtime_diag(nullptr);
}

// ---- HD texture cache and mode ----

TEST_F(GlBanks, TwoKeysSharingAHintAreBothFoundAndTheHintFollowsTheScan)
{
    std::vector<uint8_t> px(32 * 16 * 4, 0x40);
    const int h = hd_gl_hint_index(100, 1);
    // The search walks upwards from 101 to the first key that falls in the same hint slot as key
    // 100, whatever the hash is.
    uint64_t other = 101;
    while (hd_gl_hint_index(other, 1) != h)
        ++other;
    ASSERT_NE(hd_gl_cache_texture(GlHdImage{px.data(), 32, 16, 32 * 4, 16, 16, 100, 1}, 1ull << 30), 0u);
    ASSERT_NE(hd_gl_cache_texture(GlHdImage{px.data(), 16, 16, 16 * 4, 16, 16, other, 1}, 1ull << 30), 0u);
    // The clock is noted after both inserts, because the check below is about lookups alone.
    const uint64_t clock = g_glhd.clock;
    int32_t w = 0, hh = 0;
    ASSERT_EQ(gl_renderer_hd_texture_cached(100, 1, &w, &hh), 1);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(hh, 16);
    // The hint stores the entry's index plus one. One slot serves both keys, so each lookup that
    // has to scan leaves the slot pointing at its own entry.
    EXPECT_EQ(g_glhd.hint[h], hd_gl_cache_find(100, 1) + 1) << "the scan re-pointed the hint";
    ASSERT_EQ(gl_renderer_hd_texture_cached(other, 1, &w, &hh), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(g_glhd.hint[h], hd_gl_cache_find(other, 1) + 1);
    EXPECT_EQ(g_glhd.clock, clock) << "a lookup leaves the use clock";
    // The second half of the key counts too: the same first half with 2 instead of 1 is a miss.
    EXPECT_EQ(gl_renderer_hd_texture_cached(other, 2, &w, &hh), 0);
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(gl_renderer_hd_texture_cached(100, 1, &w, &hh), 0);
}

TEST_F(GlBanks, SwitchingHdModeOnWithAnUploadOpenWaitsForItsClose)
{
    add_bank(9, 0x900);
    ASSERT_EQ(gl_renderer_select_texture_bank(9), 1);
    // Setting the field stands for an upload in progress. The mode request is then parked in
    // authority_pending until the close is noted.
    g_rth.upload_open = 1;
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(g_glc.hd_native_authority, 0);
    EXPECT_EQ(g_glhd.authority_pending, 1);
    gl_hd_note_upload_open(0);
    EXPECT_EQ(g_glc.hd_native_authority, 1);
    EXPECT_EQ(g_glhd.authority_pending, 0);
    EXPECT_EQ(g_glhd.fg_broken, 1);
    EXPECT_EQ(g_glbank.selected, 0u) << "banks are not used under HD-native authority";
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(g_glc.hd_native_authority, 0);
}

TEST_F(GlBanks, SwitchingHdModeOffGivesTheGpuWhatTheCpuCopyHolds)
{
    gl_renderer_set_hd_texture_mode(1);
    ASSERT_EQ(g_glc.hd_native_authority, 1);
    // The words go straight into the CPU copy without an upload call, so the GPU can show them
    // only if leaving the mode transfers them.
    for (int i = 0; i < 64; ++i)
        vram_[100 * 1024 + 200 + i] = static_cast<uint16_t>(0x4000 + i);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(g_glc.hd_native_authority, 0);
    const std::vector<uint16_t> gpu = gl_test::gpu_words();
    int differing = 0;
    for (int i = 0; i < 64; ++i)
        differing += gpu[100 * 1024 + 200 + i] != vram_[100 * 1024 + 200 + i];
    EXPECT_EQ(differing, 0);
}

// ---- OpenXR ----

TEST_F(GlBanks, OpenXrAnswersAsTheInertLayerDoes)
{
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    // Just the step between two calls is checked, since the counter's starting value may depend on
    // what ran earlier.
    const uint64_t g = psx_mod_openxr_recenter();
    EXPECT_EQ(psx_mod_openxr_recenter(), g + 1);
    EXPECT_EQ(psx_mod_openxr_native_surface(1.0, 1.0, 100.0), 0) << "not compiled";
    EXPECT_EQ(psx_mod_openxr_quad(), 0);
    EXPECT_EQ(psx_mod_openxr_view(), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    EXPECT_EQ(xr_mirror_active(), 0);
}

TEST_F(GlBanks, AnOpenXrFrameTooWideIsRefusedBeforeTheLayerIsAsked)
{
    // The copy keeps the fixture's bank hook, and TearDown reinstalls the table saved before
    // either change.
    GlModHooks h = g_gl_mod_hooks;
    h.xr_begin = counting_begin;
    gl_mod_hooks_install(&h);
    s_begins = 0;
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 100.0), 0);
    EXPECT_EQ(s_begins, 1) << "a frame in range is asked for";
    // 1025 and 513 are one past the 1024 x 512 of VRAM; the other two rows cover a zero in each
    // dimension.
    const struct {
        uint32_t w, h;
    } refused[] = {{1025, 240}, {0, 240}, {320, 0}, {320, 513}};
    for (const auto &r : refused)
        EXPECT_EQ(psx_mod_openxr_begin(r.w, r.h, 100.0), 0) << r.w << "x" << r.h;
    EXPECT_EQ(s_begins, 1);
}

TEST_F(GlBanks, OpenXrInputDuringARenderPassIsRefusedAndTheRecordUntouched)
{
    uint8_t record[96];
    std::memset(record, 0xAB, sizeof record);
    // The first four bytes hold 96 in little-endian order, the size of the record itself; the 0xAB
    // fill makes a stray write visible.
    record[0] = 96;
    record[1] = record[2] = record[3] = 0;
    uint8_t before[96];
    std::memcpy(before, record, sizeof record);
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_input(record), 0);
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    g_psx_render_pass_active = 0;
    // Compared before the next call, which succeeds and may fill the record.
    EXPECT_EQ(std::memcmp(record, before, sizeof record), 0);
    EXPECT_EQ(psx_mod_openxr_input(record), 1) << "outside a pass the layer fills it";
}

TEST(GlOpenXrMirror, TheMirrorModeOfEachValue)
{
    // A leading 0 is enough to turn the mirror off, as "0x" shows, but "22" is not taken for "2"
    // and falls back to mode 1, like an unset or empty value.
    const struct {
        const char *value;
        int mode;
    } cases[] = {{nullptr, 1}, {"", 1},     {"0", 0},    {"0x", 0},    {"sbs", 2}, {"both", 2}, {"2", 2},
                 {"22", 1},    {"right", 3}, {"r", 3},    {"3", 3},     {"left", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(xr_mirror_mode_of(c.value), c.mode) << (c.value ? c.value : "(unset)");
    // The mode is cached on first use, so a value read earlier has to be dropped before the
    // variable is set.
    gl_openxr_reset();
    {
        const test_support::ScopedEnv env("PSX_VR_DESKTOP_MIRROR", "r");
        EXPECT_EQ(xr_mirror_mode(), 3);
    }
    // The variable has left its scope here, so 3 can come only from the cached value.
    EXPECT_EQ(xr_mirror_mode(), 3) << "read once";
    gl_openxr_reset();
    EXPECT_EQ(xr_mirror_active(), 0);
    gl_openxr_reset();
}

} // namespace
