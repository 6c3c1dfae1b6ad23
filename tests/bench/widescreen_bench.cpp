// The widescreen layer's costs.
//
// Native-wide frame: one frame of textured quads and sprites drawn by the
// software rasterizer with a 16:9 native-wide target (every draw also lands
// in the wide surface), from the clear of its buffer to a whole wide
// picture, against the same frame at 4:3 (goal: at most 2.3 times, counter
// x_43_frame). Checked: both frames leave the same VRAM, and the wide
// picture's middle 320 columns are the 4:3 picture.
//
// GP0 decode: the same command list decoded with the layer in X-squash mode
// and empty tag tables, against the layer off (goal: at most 1.1 times,
// counter x_off). Checked: every word of both runs is counted, and the
// runs with the layer off leave the picture of the first.
#include "bench_runner.h"

#include "core/base/psx_fnv.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/gr_dispatch.h"
#include "gpu/sw/sw_raster.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWideWidth = 426, kWideOffset = 53; // 16:9 at 320 columns
constexpr uint16_t kPage15 = (2 << 7) | 12;       // a 15-bit page at X 768

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint16_t> &image()
{
    static std::vector<uint16_t> pixels(GPU_VRAM_PIXELS);
    return pixels;
}

// A texture page of a gradient, the rest black.
void setup_texture()
{
    std::fill(image().begin(), image().end(), uint16_t(0));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 64; ++x)
            image()[y * 1024 + 768 + x] = static_cast<uint16_t>(0x8000 | (x >> 1) | ((y >> 3) << 5) | (9 << 10));
}

// A frame: the buffer cleared (in native-wide the GPU side clears the wide
// rows with it), a row of 12 textured quads across 480 columns (past both
// edges of the 320-column picture) over 6 rows and 8 sprites in the outer
// thirds; in native-wide the wide picture is then made whole, as the
// presenter's read of it does (the middle the wide pass shared with the
// 4:3 picture copied from it).
void draw_frame(bool wide)
{
    SW_BACKEND.fill_rect(0, 0, 320, 240, 0);
    if (wide)
        SW_BACKEND.wide_clear(0, 0, 240, 0);
    for (int row = 0; row < 6; ++row)
        for (int i = 0; i < 12; ++i) {
            const int x = -80 + i * 40, y = row * 40;
            SW_BACKEND.draw_textured_triangle(x, y, 0, 0, x + 40, y, 63, 0, x, y + 40, 0, 63, 0, 0, kPage15);
            SW_BACKEND.draw_textured_triangle(x + 40, y, 63, 0, x + 40, y + 40, 63, 63, x, y + 40, 0, 63, 0, 0,
                                              kPage15);
        }
    for (int i = 0; i < 8; ++i)
        SW_BACKEND.draw_textured_rect((i & 1) ? 280 : 8, 8 + i * 28, 32, 24, 0, 0, 0, 0, kPage15);
    if (wide)
        sw_wide_settle_all();
}

// The texture, the drawing area and the target of a frame; the wide
// surface, configured once, lives on from frame to frame as in a game.
void start_frame(bool wide)
{
    setup_texture();
    SW_BACKEND.init(image().data());
    SW_BACKEND.set_draw_area(0, 0, 319, 239);
    if (wide)
        SW_BACKEND.wide_set_target(0);
    else
        SW_BACKEND.wide_disable_target();
}

// Pixels of the wide picture's middle that differ from the 4:3 picture.
int64_t wide_middle_mismatches()
{
    std::vector<uint32_t> wide(static_cast<size_t>(kWideWidth) * 240), narrow(320 * 240);
    if (SW_BACKEND.render_wide_display(wide.data(), kWideWidth * 4, 0, 0, 240) <= 0)
        return -1;
    SW_BACKEND.render_display(narrow.data(), 320 * 4, 0, 0, 320, 240);
    int64_t n = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            n += wide[y * kWideWidth + kWideOffset + x] != narrow[y * 320 + x];
    return n;
}

uint64_t picture_hash(const uint16_t *vram)
{
    return psx_fnv1a64(PSX_FNV64_START, vram, GPU_VRAM_BYTES);
}

uint64_t vram_hash()
{
    return picture_hash(image().data());
}

void BM_WsNativeWideFrame(benchmark::State &state)
{
    SW_BACKEND.wide_configure(kWideWidth, kWideOffset);
    start_frame(false);
    draw_frame(false);
    const uint64_t narrow_picture = vram_hash();
    start_frame(true);
    draw_frame(true);
    if (vram_hash() != bench::expected(narrow_picture) || wide_middle_mismatches() != bench::expected<int64_t>(0)) {
        state.SkipWithError("the native-wide frame's VRAM or wide middle differs from the 4:3 frame");
        SW_BACKEND.wide_configure(0, 0);
        return;
    }
    double wide_seconds = 0, narrow_seconds = 0;
    for (auto _ : state) {
        start_frame(true);
        Clock::time_point t = Clock::now();
        draw_frame(true);
        wide_seconds += seconds_since(t);
        start_frame(false);
        t = Clock::now();
        draw_frame(false);
        narrow_seconds += seconds_since(t);
    }
    SW_BACKEND.wide_configure(0, 0);
    state.counters["wide_frame_us"] = wide_seconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["frame_43_us"] = narrow_seconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["x_43_frame"] = wide_seconds / narrow_seconds;
    state.SetLabel(wide_seconds > 2.3 * narrow_seconds ? "NATIVE-WIDE FRAME MORE THAN 2.3x THE 4:3 FRAME" : "");
}
BENCHMARK(BM_WsNativeWideFrame)->Iterations(bench::sized(200, 2))->Unit(benchmark::kMicrosecond);

// The command words of one frame: a texture page, then 200 flat-shaded
// textured quads and 100 sprites over a 320 x 240 display.
std::vector<uint32_t> &command_list()
{
    static std::vector<uint32_t> words;
    if (!words.empty())
        return words;
    words.push_back(0xE1000000u | kPage15);
    for (int i = 0; i < 200; ++i) {
        const uint32_t x = static_cast<uint32_t>((i * 37) % 300), y = static_cast<uint32_t>((i * 53) % 220);
        words.insert(words.end(), {0x2C808080u, (y << 16) | x, 0u, (y << 16) | (x + 20), (uint32_t(kPage15) << 16) | 31,
                                   ((y + 20) << 16) | x, 31u << 8, ((y + 20) << 16) | (x + 20), (31u << 8) | 31});
    }
    for (int i = 0; i < 100; ++i) {
        const uint32_t x = static_cast<uint32_t>((i * 29) % 300), y = static_cast<uint32_t>((i * 41) % 220);
        words.insert(words.end(), {0x64808080u, (y << 16) | x, 0u, (16u << 16) | 16});
    }
    return words;
}

// Decodes the list once; the command words the GPU counted.
uint64_t decode_list()
{
    const uint64_t before = gpu_get_gp0_count();
    for (uint32_t w : command_list())
        gpu_write_gp0(w);
    return gpu_get_gp0_count() - before;
}

void start_gpu(int mode)
{
    ws_state_reset();
    gpu_init();
    gpu_write_gp1(0x08000001u); // 320 wide, 15-bit
    gpu_write_gp1(0x03000000u); // display on
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    if (mode)
        gpu_ws_configure(16, 9, 0, 0, mode);
}

uint64_t gpu_picture()
{
    return picture_hash(gpu_get_vram_ptr());
}

void BM_WsGp0DecodeSquashMode(benchmark::State &state)
{
    start_gpu(0);
    const uint64_t counted_off = decode_list();
    const uint64_t picture = gpu_picture();
    start_gpu(1);
    const uint64_t counted_squash = decode_list();
    const uint64_t words = command_list().size();
    if (counted_off != bench::expected(words) || counted_squash != words) {
        state.SkipWithError("a decode counted other than the list's words");
        ws_state_reset();
        return;
    }
    double squash_seconds = 0, off_seconds = 0;
    bool same_picture = true;
    for (auto _ : state) {
        start_gpu(1);
        Clock::time_point t = Clock::now();
        decode_list();
        squash_seconds += seconds_since(t);
        start_gpu(0);
        t = Clock::now();
        decode_list();
        off_seconds += seconds_since(t);
        same_picture = same_picture && gpu_picture() == picture;
    }
    ws_state_reset();
    gpu_init();
    if (!same_picture) {
        state.SkipWithError("a decode with the layer off drew another picture");
        return;
    }
    const double lists = static_cast<double>(state.iterations());
    state.counters["squash_list_us"] = squash_seconds / lists * 1e6;
    state.counters["off_list_us"] = off_seconds / lists * 1e6;
    state.counters["x_off"] = squash_seconds / off_seconds;
    state.SetLabel(squash_seconds > 1.1 * off_seconds ? "X-SQUASH DECODE MORE THAN 1.1x THE DECODE WITHOUT" : "");
}
BENCHMARK(BM_WsGp0DecodeSquashMode)->Iterations(bench::sized(200, 2))->Unit(benchmark::kMicrosecond);

} // namespace
