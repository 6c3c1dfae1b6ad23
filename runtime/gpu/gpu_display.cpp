// The display side: the picture the display registers describe, the vblank
// tick with its per-frame trackers, and the presenter handshake.
#include "gpu_display.h"

#include "gpu_host_hooks.h"
#include "gpu_internal.h"
#include "core/bus/console_devices.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "psx_cpu.h"

#include <algorithm>
#include <iterator>

extern "C" {
int32_t g_doff_min_last = 0, g_doff_max_last = 0;
uint32_t g_doff_cnt_last = 0;
}

namespace {

constexpr int kCyclesPerPixel[4] = {10, 8, 5, 4};
constexpr int kDefaultWidth[4] = {256, 320, 512, 640};
constexpr int kHres2CyclesPerPixel = 7;
constexpr int kHres2Width = 368;
constexpr int kMaxWidth = 640;
// Guest locations at which a netplay session must not present.
constexpr uint32_t kNetplayNoPresentPcs[] = {0x8006CD54u, 0x800768C8u};

// The presenter the vblank runs, and a present running from a safe point
// (flushing). The deferred flag itself is g_psx_present_deferred, which the
// interrupt check reads.
struct PresentHandshake {
    void (*callback)(void);
    uint8_t flushing;
};

PresentHandshake s_present = {};

// The visible band of the programmed vertical range, measured from the
// standard first line of the video standard.
struct VerticalBand {
    int lines, field, top, clip, offset;
};

// The vertical frame of a video standard: the standard first visible line,
// the field a 24-bit frame holds, the scanlines a frame has and the centre
// line of the standard range (doubled).
struct VideoFrame {
    int first, field, scanlines, centre2;
};

constexpr VideoFrame kNtscFrame = {16, 240, 263, 272};
constexpr VideoFrame kPalFrame = {20, 288, 314, 326};

int display_width()
{
    int clocks = kHres2CyclesPerPixel, width = kHres2Width;
    if (!(g_gpu.hres2 & 1)) {
        clocks = kCyclesPerPixel[g_gpu.hres1 & 3];
        width = kDefaultWidth[g_gpu.hres1 & 3];
    }
    if (g_gpu.h_display_x2 > g_gpu.h_display_x1 && clocks) {
        width = (((g_gpu.h_display_x2 - g_gpu.h_display_x1) / clocks) + 2) & ~3;
        if (width == 0)
            width = 4;
    }
    return std::min(width, kMaxWidth);
}

// Lines above the standard first line are lost in the vertical blank; below
// it the band keeps every programmed line, so a picture moved down (24..264
// on NTSC) still shows all of its 240 lines. It starts within the frame and
// holds at most the scanlines a frame has below the first line.
VerticalBand vertical_band()
{
    const VideoFrame &f = g_gpu.video_mode != 0 ? kPalFrame : kNtscFrame;
    VerticalBand band{0, f.field, 0, 0, 0};
    const int y1 = g_gpu.v_display_y1, y2 = g_gpu.v_display_y2;
    if (y2 <= y1) {
        band.lines = 240;
        band.field = 240;
    } else {
        const int a = std::max(y1, f.first);
        if (a < f.scanlines && y2 > a) {
            band.lines = std::min(y2 - a, f.scanlines - f.first);
            band.top = a - f.first;
            band.clip = y1 <= f.first ? f.first - y1 : 0;
            band.offset = static_cast<int16_t>(2 * a + band.lines - f.centre2) / 2;
        }
    }
    if (g_gpu.vres & 1) {
        band.lines *= 2;
        band.field *= 2;
        band.top *= 2;
        band.clip *= 2;
        band.offset *= 2;
    }
    return band;
}

// A 24-bit band sits in a frame of the field's height at its own first row,
// moved up where that row would cut its bottom off.
void fill_heights(GpuDisplayInfo *out, const VerticalBand &band)
{
    if (!(g_gpu.display_depth & 1)) {
        out->height = std::min(band.lines, GPU_VRAM_HEIGHT);
        out->frame_height = out->height;
        out->top = 0;
        out->top_clip = 0;
        return;
    }
    out->height = std::min(band.lines, band.field);
    out->frame_height = band.field;
    out->top = std::min(band.top, band.field - out->height);
    out->top_clip = band.clip;
}

void hold_24bit_present()
{
    g_gpu.d24_present_skip = g_gpu.d24_present_hold > 0;
    if (g_gpu.d24_present_hold > 0)
        --g_gpu.d24_present_hold;
}

void roll_draw_offset_stats()
{
    if (g_gpu_stats.doff_cnt_this) {
        g_doff_min_last = g_gpu_stats.doff_min_this;
        g_doff_max_last = g_gpu_stats.doff_max_this;
        g_doff_cnt_last = g_gpu_stats.doff_cnt_this;
    }
    g_gpu_stats.doff_min_this = kGpuDrawOffsetMinNone;
    g_gpu_stats.doff_max_this = kGpuDrawOffsetMaxNone;
    g_gpu_stats.doff_cnt_this = 0;
}

void age_side(uint8_t seen, uint8_t *age)
{
    if (seen)
        *age = 0;
    else if (*age < kGpuSplitAgeNever)
        ++*age;
}

void age_split_trace()
{
    const GpuSplitTrace &t = g_gpu_stats.split_trace_this;
    if (t.display_w &&
        (t.display_w != g_gpu_stats.split_recent_display_w || t.display_h != g_gpu_stats.split_recent_display_h)) {
        g_gpu_stats.split_recent_left_age = kGpuSplitAgeNever;
        g_gpu_stats.split_recent_right_age = kGpuSplitAgeNever;
        g_gpu_stats.split_recent_display_w = t.display_w;
        g_gpu_stats.split_recent_display_h = t.display_h;
    }
    age_side(t.left_seen, &g_gpu_stats.split_recent_left_age);
    age_side(t.right_seen, &g_gpu_stats.split_recent_right_age);
    g_gpu_stats.split_trace_this = {};
}

bool netplay_holds_present()
{
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (!pc)
        pc = psx_last_irq_check_pc();
    return std::find(std::begin(kNetplayNoPresentPcs), std::end(kNetplayNoPresentPcs), pc) !=
           std::end(kNetplayNoPresentPcs);
}

bool present_may_run()
{
    if (s_present.flushing || !g_psx_present_deferred || psx_get_in_exception())
        return false;
    return !(g_psx_host.netplay_active() && netplay_holds_present());
}

} // namespace

extern "C" {

void gpu_split_recent_ages(uint8_t *left, uint8_t *right)
{
    if (left)
        *left = g_gpu_stats.split_recent_left_age;
    if (right)
        *right = g_gpu_stats.split_recent_right_age;
}

void gpu_get_display_info(GpuDisplayInfo *out)
{
    if (!out)
        return;
    out->x = g_gpu.display_area_x;
    out->y = g_gpu.display_area_y;
    out->depth24 = g_gpu.display_depth & 1;
    out->disabled = g_gpu.display_disabled;
    out->width = display_width();
    const VerticalBand band = vertical_band();
    fill_heights(out, band);
    out->screen_offset_y = band.offset;
}

void gpu_get_crtc_debug(int32_t *h_x1, int32_t *h_x2, int32_t *v_y1, int32_t *v_y2, int32_t *hres1_out,
                        uint32_t *hres2_out)
{
    if (h_x1)
        *h_x1 = g_gpu.h_display_x1;
    if (h_x2)
        *h_x2 = g_gpu.h_display_x2;
    if (v_y1)
        *v_y1 = g_gpu.v_display_y1;
    if (v_y2)
        *v_y2 = g_gpu.v_display_y2;
    if (hres1_out)
        *hres1_out = g_gpu.hres1;
    if (hres2_out)
        *hres2_out = static_cast<uint32_t>(g_gpu.hres2);
}

// The interrupt module has raised line 0 before calling this. The mod
// runtime hears of the vblank before the presenter runs.
void gpu_vblank_tick(void)
{
    g_gpu.lcf ^= 1;
    g_gpu_host.timeline_note(GPU_TIMELINE_VBLANK, g_gpu.lcf, 0);
    if (g_gpu.vertical_interlace)
        g_gpu.interlace_field = !(g_gpu.lcf & 1);
    hold_24bit_present();
    roll_draw_offset_stats();
    age_split_trace();
    g_gpu_stats.gpustat_poll_count = 0;
    g_psx_host.mod_on_vblank();
    if (!s_present.callback)
        return;
    if (g_psx_host.netplay_active()) {
        g_psx_present_deferred = 1;
        psx_attention_now(); // the next block end runs it
        return;
    }
    s_present.callback();
}

void gpu_set_vblank_callback(void (*fn)(void))
{
    s_present.callback = fn;
}

// A present requested while the callback runs is run before returning.
void gpu_vblank_flush_present(void)
{
    if (!present_may_run())
        return;
    s_present.flushing = 1;
    while (g_psx_present_deferred && s_present.callback) {
        g_psx_present_deferred = 0;
        s_present.callback();
    }
    g_psx_present_deferred = 0;
    s_present.flushing = 0;
}

void gpu_vblank_arm_deferred_present(void)
{
    g_psx_present_deferred = 1;
    psx_attention_now();
}

bool gpu_vblank_present_pending(void)
{
    return g_psx_present_deferred != 0;
}

void gpu_vblank_clear_deferred_present(void)
{
    g_psx_present_deferred = 0;
    s_present.flushing = 0;
}

int gpu_depth24_present_hold_tick(void)
{
    return g_gpu.d24_present_skip != 0;
}

void gpu_vblank_release_present_flush_guard(void)
{
    s_present.flushing = 0;
}

void gpu_display_reset_split_trace(void)
{
    g_gpu_stats.split_trace_this = {};
    g_gpu_stats.split_recent_left_age = kGpuSplitAgeNever;
    g_gpu_stats.split_recent_right_age = kGpuSplitAgeNever;
    g_gpu_stats.split_recent_display_w = 0;
    g_gpu_stats.split_recent_display_h = 0;
}
}
