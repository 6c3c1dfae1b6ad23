// The texture-replacement session's cost per textured draw: 1,000 sprites of
// 16 x 16 texels drawn by the software rasterizer, each with the session's
// acquisition and release of its replacement, against the same sprites
// drawn without a session, in the same iteration. Three sessions:
//   - cache hit: a part of the second format covering the draw whose
//     texture the renderer already holds (goal: under 2 times);
//   - numeric-PNG: a replacement decoded and resident;
//   - composed: two parts over the draw's halves, the composition cached.
// Each iteration checks that every acquisition answered with the image of
// its kind and key and that the sprites drew the texture's words.
#include "bench_runner.h"

#include "content/duck_texture_pack.h"
#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"
#include "core/base/png_writer.h"
#include "gpu/gr_backend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDraws = 1000;
constexpr int kTexels = 16;
constexpr uint16_t kPage = 2 << 7 | 1; // 15-bit texels, page at column 64
constexpr int kUploadX = 64;

enum Case { kCacheHit, kNumericPng, kComposed };

std::vector<uint16_t> &vram()
{
    static std::vector<uint16_t> v(1024 * 512);
    return v;
}

uint32_t put_texture()
{
    std::vector<uint16_t> words;
    for (int r = 0; r < kTexels; ++r)
        for (int c = 0; c < kTexels; ++c) {
            words.push_back(uint16_t(0x8000 | (r * 37 + c * 5 + 1)));
            vram()[size_t(r) * 1024 + kUploadX + c] = words.back();
        }
    return hd_texture_crc32_words_le(words.data(), words.size());
}

bool write_png(const fs::path &file, unsigned w, unsigned h)
{
    fs::create_directories(file.parent_path());
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x80);
    FILE *out = std::fopen(file.c_str(), "wb");
    const bool ok = out && png_write_rgb(out, rgb.data(), w, h);
    if (out)
        std::fclose(out);
    return ok;
}

// A part key of the second format: the region (x, 0) of rw x 16 texels of
// the 16 x 16 upload.
bool write_part(const fs::path &root, int x, int rw)
{
    DuckTextureKey k{};
    k.kind = DUCK_TEXTURE_UPLOAD;
    k.format = DUCK_TEXTURE_C16;
    k.texture_hash = duck_texture_hash_rect(vram().data(), vram().size(), kUploadX, 0, kTexels, kTexels);
    k.width = kTexels;
    k.height = kTexels;
    k.x = uint16_t(x);
    k.rect_width = uint16_t(rw);
    k.rect_height = kTexels;
    char name[kDuckTextureNameMax];
    return duck_texture_format_name(&k, name, sizeof name) == 1 &&
           write_png(root / "replacements" / (std::string(name) + ".png"), unsigned(rw) * 4, kTexels * 4);
}

// The renderer as the cache-hit case sees it: every part's texture held.
int always_cached(uint64_t, uint64_t, int32_t *w, int32_t *h)
{
    *w = 64;
    *h = 64;
    return 1;
}

bool open_session(Case c, const fs::path &root)
{
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(vram().data());
    const uint32_t hash = put_texture();
    bool made = true;
    if (c == kNumericPng) {
        char name[40];
        std::snprintf(name, sizeof name, "%08x-00000000.png", hash);
        made = write_png(root / name, 64, 64);
    } else if (c == kCacheHit) {
        made = write_part(root, 0, kTexels);
    } else {
        made = write_part(root, 0, 8) && write_part(root, 8, 8);
    }
    HdTexturesRendererHooks hooks{};
    if (c == kCacheHit)
        hooks.cached = always_cached;
    gpu_hd_textures_renderer_hooks_install(&hooks);
    if (!made || gpu_hd_textures_configure(root.c_str(), 1, 0, nullptr, 0) != 1)
        return false;
    gpu_hd_textures_track_upload(kUploadX, 0, kTexels, kTexels);
    return true;
}

uint32_t kind_of(Case c)
{
    return c == kCacheHit ? 2 : c == kNumericPng ? 1 : 4;
}

void draw_sprite(int i)
{
    SW_BACKEND.draw_textured_rect(i % 32 * kTexels, 256 + i / 32 % 8 * kTexels, kTexels, kTexels, 0, 0, 0, 0,
                                  kPage);
}

void HdTextureAcquisitionPerDraw(benchmark::State &state)
{
    const Case c = static_cast<Case>(state.range(0));
    bench::ScratchFolder folder("velmorant-hd-textures-bench");
    if (folder.path().empty() || !open_session(c, folder.path())) {
        state.SkipWithError("the session did not open");
        gpu_hd_textures_renderer_hooks_install(nullptr);
        return;
    }
    SW_BACKEND.init(vram().data());
    SW_BACKEND.set_color_modulation(128, 128, 128, 1);
    const GpuHdUvRect rect{0, 0, kTexels - 1, kTexels - 1};
    GpuHdTextureImage first{};
    gpu_hd_textures_acquire_gl_draw(kPage, 0, 0, &rect, 0, 0, &first);
    const uint64_t key = first.key;
    gpu_hd_textures_release_image(&first);

    bench::RatioSamples ratios;
    for (auto _ : state) {
        int answered = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kDraws; ++i) {
            GpuHdTextureImage im{};
            answered += gpu_hd_textures_acquire_gl_draw(kPage, 0, 0, &rect, 0, 0, &im) == 1 &&
                        im.kind == kind_of(c) && im.key == key;
            draw_sprite(i);
            gpu_hd_textures_release_image(&im);
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kDraws; ++i)
            draw_sprite(i);
        const auto end = Clock::now();
        const uint16_t drawn = vram()[size_t(256 + kTexels - 1) * 1024 + 3];
        if (answered != bench::expected(kDraws) || (drawn & 0x7FFF) != (vram()[15 * 1024 + kUploadX + 3] & 0x7FFF)) {
            state.SkipWithError("an acquisition missed its image, or a sprite did not draw the texture");
            break;
        }
        const std::chrono::duration<double> with = middle - start, without = end - middle;
        ratios.add(with.count(), without.count());
        state.SetIterationTime(with.count());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    ratios.report(state, "with/without");
    state.SetLabel(c == kCacheHit ? "cache hit; goal: with/without under 2" : c == kNumericPng ? "numeric-PNG" : "composed");
    gpu_hd_textures_shutdown();
    gpu_hd_textures_renderer_hooks_install(nullptr);
    gpu_hd_textures_set_vram(nullptr);
}

} // namespace

BENCHMARK(HdTextureAcquisitionPerDraw)
    ->Arg(kCacheHit)
    ->Arg(kNumericPng)
    ->Arg(kComposed)
    ->UseManualTime()
    ->Iterations(bench::sized(50, 1));
