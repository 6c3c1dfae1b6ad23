// The translated ducktex program (demo/tests/ducktex) on the booted bus with
// the test BIOS and the software GPU, with a pack of the second texture-pack
// format fed the dispatcher's notes of the run as the replacement session
// feeds them: every upload, copy and VRAM write, and each textured draw
// matched when it is drawn. The pack's replacement files are named by
// hashes computed here with XXH3 from the words the guest is known to
// upload; each draw must see the uploads under it with those hashes and get
// the replacement of its texture, until an overwrite or a copy changes it.
#include "guest_program.h"

#include "ducktex.h"
#include "content/duck_texture_pack.h"
#include "content/duck_texture_pack_internal.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "scratch_files.h"

#include <xxhash.h>

#include <string>
#include <vector>

namespace {

constexpr int kW = GPU_VRAM_WIDTH;
constexpr int kH = GPU_VRAM_HEIGHT;

// ---- What the test knows of the guest's textures ----

// XXH3-64 of words taken as little-endian bytes, computed here on its own.
uint64_t xxh3_words(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::vector<uint16_t> texture_words(uint32_t t, uint32_t width)
{
    std::vector<uint16_t> words;
    for (uint32_t r = 0; r < DUCKTEX_TEXELS; ++r)
        for (uint32_t c = 0; c < width; ++c)
            words.push_back(DUCKTEX_WORD(t, c, r));
    return words;
}

std::vector<uint16_t> patch_words()
{
    std::vector<uint16_t> words;
    for (uint32_t r = 0; r < DUCKTEX_PATCH_H; ++r)
        for (uint32_t c = 0; c < DUCKTEX_PATCH_W; ++c)
            words.push_back(DUCKTEX_PATCH_WORD(c, r));
    return words;
}

std::vector<uint16_t> palette_words(uint32_t entries)
{
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < entries; ++i)
        words.push_back(entries == 16 ? DUCKTEX_CLUT4_WORD(i) : DUCKTEX_CLUT8_WORD(i));
    return words;
}

// One of the guest's textures: where it lies, its colour mode and palette.
struct Texture {
    uint32_t index, x, width;
    uint8_t depth;
    uint16_t clut_x, clut_y;

    DuckRect rect() const { return {x, 0, width, DUCKTEX_TEXELS}; }
    uint64_t hash() const { return xxh3_words(texture_words(index, width)); }
    uint64_t palette_hash() const
    {
        return depth == DUCK_TEXTURE_C16 ? 0 : xxh3_words(palette_words(depth == DUCK_TEXTURE_P4 ? 16 : 256));
    }
};

const Texture kT4{0, DUCKTEX_T4_X, DUCKTEX_T4_W, DUCK_TEXTURE_P4, DUCKTEX_CLUT4_X, DUCKTEX_CLUT4_Y};
const Texture kT8{1, DUCKTEX_T8_X, DUCKTEX_T8_W, DUCK_TEXTURE_P8, DUCKTEX_CLUT8_X, DUCKTEX_CLUT8_Y};
const Texture kT15{2, DUCKTEX_T15_X, DUCKTEX_T15_W, DUCK_TEXTURE_C16, 0, 0};
const Texture kT15B{3, DUCKTEX_T15B_X, DUCKTEX_T15B_W, DUCK_TEXTURE_C16, 0, 0};
const Texture *const kTextures[] = {&kT4, &kT8, &kT15, &kT15B};

// The texupload key that names a texture's whole upload, one region of all
// its texels.
DuckTextureKey texture_key(const Texture &t)
{
    DuckTextureKey k{};
    k.kind = DUCK_TEXTURE_UPLOAD;
    k.format = t.depth;
    k.texture_hash = t.hash();
    k.palette_hash = t.palette_hash();
    k.width = uint16_t(t.width);
    k.height = DUCKTEX_TEXELS;
    k.rect_width = DUCKTEX_TEXELS;
    k.rect_height = DUCKTEX_TEXELS;
    k.last_palette_index = t.depth == DUCK_TEXTURE_P4 ? 15 : t.depth == DUCK_TEXTURE_P8 ? 255 : 0;
    return k;
}

// ---- The pack fed the dispatcher's notes ----

struct Tracked {
    DuckRect rect;
    uint64_t hash;
};

// A draw as the pack answered it when it was drawn.
struct SeenDraw {
    HdTextureDrawQuery query;
    int result = 0;
    std::vector<DuckTextureMatch> parts;
    std::vector<Tracked> under; // the uploads under the draw, in capture order
};

DuckTexturePack *s_pack = nullptr;
std::vector<SeenDraw> s_draws;

const uint16_t *native_vram()
{
    return reinterpret_cast<const uint16_t *>(gpu_get_vram());
}

int pack_active()
{
    return 1;
}

void pack_invalidate(int x, int y, int w, int h)
{
    duck_texture_pack_invalidate(s_pack, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
}

void pack_track_upload(int x, int y, int w, int h)
{
    duck_texture_pack_track_upload(s_pack, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), native_vram(),
                                   uint64_t(kW) * kH);
}

// Where the copy cannot be followed, its destination is forgotten.
void pack_begin_copy(int sx, int sy, int dx, int dy, int w, int h)
{
    if (!duck_texture_pack_begin_copy(s_pack, uint32_t(sx), uint32_t(sy), uint32_t(dx), uint32_t(dy), uint32_t(w),
                                      uint32_t(h), native_vram(), uint64_t(kW) * kH))
        pack_invalidate(dx, dy, w, h);
}

void pack_end_copy()
{
    duck_texture_pack_end_copy(s_pack, native_vram(), uint64_t(kW) * kH);
}

void pack_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect, uint32_t,
                       int semi)
{
    SeenDraw seen;
    seen.query = {uint16_t((texpage & 15) * 64), uint16_t((texpage >> 4 & 1) * 256), uint8_t(texpage >> 7 & 3),
                  uint8_t(rect->u_min), uint8_t(rect->u_max), uint8_t(rect->v_min), uint8_t(rect->v_max),
                  clut_x, clut_y, native_vram(), uint64_t(kW) * kH};
    DuckTextureMatch parts[64];
    uint64_t count = 0;
    seen.result = duck_texture_pack_match_parts(s_pack, &seen.query, semi, parts, 64, &count);
    seen.parts.assign(parts, parts + count);
    DuckRect sampled{};
    if (query_rect(&seen.query, sampled))
        for (const DuckUpload &u : s_pack->uploads)
            if (duck_rects_meet(u.rect, sampled))
                seen.under.push_back({u.rect, u.source->hash});
    s_draws.push_back(std::move(seen));
}

GpuHostHooks pack_hooks()
{
    GpuHostHooks hooks{};
    hooks.hd_active = pack_active;
    hooks.hd_dump_enabled = pack_active;
    hooks.hd_invalidate = pack_invalidate;
    hooks.hd_begin_upload = pack_invalidate;
    hooks.hd_track_upload = pack_track_upload;
    hooks.hd_begin_copy = pack_begin_copy;
    hooks.hd_end_copy = pack_end_copy;
    hooks.hd_observe_draw = pack_observe_draw;
    return hooks;
}

class DuckTexTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        start_gpu_and_dma();
        install_budget_device();
        s_draws.clear();
        ASSERT_TRUE(load_program(VELMORANT_DUCKTEX_EXE));
        keep_translated_text();
    }

    void TearDown() override
    {
        gpu_host_hooks_install(nullptr);
        duck_texture_pack_destroy(s_pack);
        s_pack = nullptr;
        s_draws.clear();
        stop_gpu_and_dma();
        GuestProgramTest::TearDown();
    }

    // A pack naming each of the guest's textures, opened with config.
    void open_pack(const std::string &config)
    {
        for (const Texture *t : kTextures) {
            char name[kDuckTextureNameMax];
            const DuckTextureKey key = texture_key(*t);
            ASSERT_EQ(duck_texture_format_name(&key, name, sizeof name), 1);
            test_files::write_text(dir_ / "replacements" / (std::string(name) + ".png"), "");
        }
        test_files::write_text(dir_ / "config.yaml", config);
        char error[256] = "";
        ASSERT_EQ(duck_texture_pack_create(dir_.path().c_str(), &s_pack, error, sizeof error), 1) << error;
    }

    // Runs the program with the pack following it; false when it ran away.
    bool run_followed()
    {
        const GpuHostHooks hooks = pack_hooks();
        gpu_host_hooks_install(&hooks);
        const bool finished = run(0);
        gpu_host_hooks_install(nullptr);
        return finished && guest_word(DUCKTEX_RESULT_ADDRESS + 4 * DUCKTEX_R_DONE) == DUCKTEX_DONE;
    }

    // The entry number + 1 of a texture's replacement.
    uint64_t entry_of(const Texture &t) const
    {
        const DuckTextureKey key = texture_key(t);
        for (size_t i = 0; i < s_pack->entries.size(); ++i)
            if (s_pack->entries[i].key.texture_hash == key.texture_hash)
                return i + 1;
        return 0;
    }

    test_files::ScratchDir dir_;
};

void expect_tracked(const std::vector<Tracked> &seen, const std::vector<Tracked> &want)
{
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].rect.x, want[i].rect.x) << i;
        EXPECT_EQ(seen[i].rect.y, want[i].rect.y) << i;
        EXPECT_EQ(seen[i].rect.w, want[i].rect.w) << i;
        EXPECT_EQ(seen[i].rect.h, want[i].rect.h) << i;
        EXPECT_EQ(seen[i].hash, want[i].hash) << i;
    }
}

// The one part a draw of a whole texture gets: its replacement over all of
// its texels.
void expect_whole_part(const SeenDraw &d, uint64_t entry)
{
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.parts.size(), 1u);
    const DuckTextureMatch &p = d.parts[0];
    EXPECT_EQ(p.id, entry);
    EXPECT_EQ(p.origin_u, 0);
    EXPECT_EQ(p.origin_v, 0);
    EXPECT_EQ(p.width, DUCKTEX_TEXELS);
    EXPECT_EQ(p.height, DUCKTEX_TEXELS);
    EXPECT_EQ(p.clip_x, 0);
    EXPECT_EQ(p.clip_y, 0);
    EXPECT_EQ(p.clip_w, DUCKTEX_TEXELS);
    EXPECT_EQ(p.clip_h, DUCKTEX_TEXELS);
}

struct CopyCase {
    const char *config;
    bool copy_followed; // the copy's destination is captured again
};

class DuckTexCopyTest : public DuckTexTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(DuckTexCopyTest, EachDrawSeesItsUploadsAndReplacementUntilAnOverwriteOrCopy)
{
    const CopyCase c = GetParam();
    open_pack(c.config);
    ASSERT_TRUE(run_followed()) << "the program did not run to its end";
    ASSERT_EQ(s_draws.size(), size_t{DUCKTEX_DRAWS});

    const int draws[] = {DUCKTEX_DRAW_T4, DUCKTEX_DRAW_T8, DUCKTEX_DRAW_T15, DUCKTEX_DRAW_T15B};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Texture &t = *kTextures[i];
        const SeenDraw &d = s_draws[size_t(draws[i])];
        EXPECT_EQ(d.query.page_x, t.x);
        EXPECT_EQ(d.query.depth, t.depth);
        EXPECT_EQ(d.query.u_max, DUCKTEX_TEXELS - 1);
        expect_tracked(d.under, {{t.rect(), t.hash()}});
        expect_whole_part(d, entry_of(t));
    }

    const SeenDraw &patched = s_draws[DUCKTEX_DRAW_T8_PATCHED];
    const Tracked patch{{DUCKTEX_PATCH_X, DUCKTEX_PATCH_Y, DUCKTEX_PATCH_W, DUCKTEX_PATCH_H}, xxh3_words(patch_words())};
    expect_tracked(patched.under, {patch});
    EXPECT_EQ(patched.result, 0) << "the overwritten texture stops matching";
    EXPECT_TRUE(patched.parts.empty());

    const SeenDraw &copied = s_draws[DUCKTEX_DRAW_T15B_COPIED];
    if (c.copy_followed) {
        expect_tracked(copied.under, {{kT15B.rect(), kT15.hash()}});
        expect_whole_part(copied, entry_of(kT15));
    } else {
        EXPECT_TRUE(copied.under.empty()) << "the copy's destination is forgotten";
        EXPECT_EQ(copied.result, 0);
    }

    // What the pack tracks at the end, in capture order.
    std::vector<Tracked> want = {
        {{DUCKTEX_CLUT4_X, DUCKTEX_CLUT4_Y, 16, 1}, xxh3_words(palette_words(16))},
        {{DUCKTEX_CLUT8_X, DUCKTEX_CLUT8_Y, 256, 1}, xxh3_words(palette_words(256))},
        {kT4.rect(), kT4.hash()},
        {kT15.rect(), kT15.hash()},
        patch,
    };
    if (c.copy_followed)
        want.push_back({kT15B.rect(), kT15.hash()});
    std::vector<Tracked> all;
    for (const DuckUpload &u : s_pack->uploads)
        all.push_back({u.rect, u.source->hash});
    expect_tracked(all, want);
}

INSTANTIATE_TEST_SUITE_P(Copies, DuckTexCopyTest,
                         ::testing::Values(CopyCase{"ConvertCopiesToWrites: false\n", false},
                                           CopyCase{"ConvertCopiesToWrites: true\n", true}));

TEST_F(DuckTexTest, ProgramRunsTranslatedToTheEnd)
{
    ASSERT_TRUE(run(0));
    EXPECT_EQ(guest_word(DUCKTEX_RESULT_ADDRESS + 4 * DUCKTEX_R_MAGIC), DUCKTEX_MAGIC);
    EXPECT_EQ(guest_word(DUCKTEX_RESULT_ADDRESS + 4 * DUCKTEX_R_DONE), DUCKTEX_DONE);
    EXPECT_EQ(cpu.pc, 0u);
    // The last sprite shows the copy: the first 15-bit texture, unmodulated.
    for (int v = 0; v < DUCKTEX_TEXELS; v += 7)
        for (int u = 0; u < DUCKTEX_TEXELS; u += 5)
            EXPECT_EQ(native_vram()[(DUCKTEX_SCREEN_Y + v) * kW + DUCKTEX_SCREEN_X(DUCKTEX_DRAW_T15B_COPIED) + u],
                      DUCKTEX_WORD(2, u, v))
                << u << ", " << v;
}

} // namespace
