// GP1: display control, command-buffer reset, interrupt acknowledge, DMA
// direction, the texture-disable permission and the GPU information
// replies read back through GPUREAD.
#include "gpu_ports.h"

#include "gpu_host_hooks.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"
#include "ws_config.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstdio>

namespace {

// Decodes each GP1 word by its command bits and stores the fields it carries in g_gpu, where the
// display code and the vblank tick read them later. Display area writes also feed a short list of
// frame buffer X positions in g_gpu_stats, which the margin clearing and the two lookup functions
// search. Several handlers compare the new value with the stored one before overwriting it, so the
// store has to stay last. Information requests change only the GPUREAD latch.
constexpr uint32_t kGpuVersion = 2;
constexpr int32_t kD24HoldFrames = 3;
constexpr int kFrameBufferSlots = 4;

uint32_t field(uint32_t word, int shift, uint32_t mask)
{
    return (word >> shift) & mask;
}

// GP1 0x01: drops a half-assembled command or transfer; a VRAM-to-CPU
// transfer goes on.
void reset_command_buffer()
{
    // Tested before the state goes idle below; afterwards nothing would show that an upload was
    // open, and the renderer would not be told to close it.
    if (g_gpu.gp0_state == GP0_CPU_TO_VRAM)
        gr_vram_upload_set_open(0);
    g_gpu.gp0_state = GP0_IDLE;
    g_gpu.gp0_words_collected = 0;
    g_gpu.gp0_words_needed = 0;
    g_gpu.vram_write_remaining = 0;
}

// In native-wide mode the margins beside every known frame buffer would
// keep stale pixels while the display is off: they are cleared.
void clear_wide_margins_for_blanking()
{
    // display_disabled still holds the previous setting here, so only the change from on to off
    // clears; repeated off writes do nothing more.
    if (!ws_clear_reveal() || g_gpu.display_disabled || ws_mode() != 2)
        return;
    gpu_clear_frame_buffer_wide_margins();
}

void set_display_enable(uint32_t word)
{
    const int32_t off = static_cast<int32_t>(word & 1u);
    if (off)
        clear_wide_margins_for_blanking();
    g_gpu.display_disabled = off;
}

// Keeps distinct positions in order of first sight. A known X returns early without moving, so the
// entry dropped from a full list is the longest held, not the least used: 0, 320, 512, 640
// followed by 256 becomes 320, 512, 640, 256.
void remember_frame_buffer(uint32_t x)
{
    uint32_t *base = g_gpu_stats.ws_fb_base;
    int32_t &n = g_gpu_stats.ws_fb_n;
    if (std::find(base, base + n, x) != base + n)
        return;
    if (n < kFrameBufferSlots) {
        base[n++] = x;
        return;
    }
    std::copy(base + 1, base + kFrameBufferSlots, base);
    base[kFrameBufferSlots - 1] = x;
}

void set_display_area(uint32_t word)
{
    g_gpu.display_area_x = static_cast<int32_t>(field(word, 0, 0x3FF));
    g_gpu.display_area_y = static_cast<int32_t>(field(word, 10, 0x1FF));
    // Only X is kept, so buffers stacked vertically share one entry; the margin clearing therefore
    // covers the whole VRAM height.
    remember_frame_buffer(static_cast<uint32_t>(g_gpu.display_area_x));
    g_gpu_host.timeline_note(GPU_TIMELINE_DISPLAY_AREA, g_gpu.display_area_x, g_gpu.display_area_y);
}

void set_horizontal_range(uint32_t word)
{
    // Stored in video clocks and unchecked: 608 to 3168 spans 2560 clocks, 320 pixels at 8 clocks
    // each. display_width falls back to the mode's default when the end is not past the start.
    g_gpu.h_display_x1 = static_cast<int32_t>(field(word, 0, 0xFFF));
    g_gpu.h_display_x2 = static_cast<int32_t>(field(word, 12, 0xFFF));
}

// A height change of a 24-bit display restarts the upload span and holds
// the present for a few frames while the game redraws.
void set_vertical_range(uint32_t word)
{
    const uint32_t y1 = field(word, 0, 0x3FF);
    const uint32_t y2 = field(word, 10, 0x3FF);
    // The values are unsigned, so an inverted range would wrap to a huge height without this test.
    const uint32_t h = y2 >= y1 ? y2 - y1 : 0;
    if ((g_gpu.display_depth & 1) && g_gpu.d24_prev_disp_h != 0 && h != g_gpu.d24_prev_disp_h) {
        g_gpu.d24_upload_x1 = 0;
        // The vblank tick counts this down and skips the present while it is above zero, so 3
        // holds three vblanks.
        g_gpu.d24_present_hold = kD24HoldFrames;
    }
    g_gpu.v_display_y1 = static_cast<int32_t>(y1);
    g_gpu.v_display_y2 = static_cast<int32_t>(y2);
    // An empty range leaves the remembered height alone: going from 240 lines to none starts a
    // hold, but returning to 240 does not start another.
    if (y2 > y1)
        g_gpu.d24_prev_disp_h = h;
}

void set_display_mode(uint32_t word)
{
    g_gpu.hres1 = static_cast<int32_t>(field(word, 0, 3));
    g_gpu.vres = static_cast<int32_t>(field(word, 2, 1));
    g_gpu.video_mode = static_cast<int32_t>(field(word, 3, 1));
    psx_video_timing_set_pal(g_gpu.video_mode);
    const int32_t depth = static_cast<int32_t>(field(word, 4, 1));
    // Compared before the new depth is stored, so rewriting the same mode does not restart the
    // upload span.
    if (depth != g_gpu.display_depth) {
        g_gpu.d24_upload_x1 = 0;
        gpu_ws_note_display_depth();
    }
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = static_cast<int32_t>(field(word, 5, 1));
    // The vblank tick updates the field only while interlace is on; without this the last field
    // would stick.
    if (!g_gpu.vertical_interlace)
        g_gpu.interlace_field = 0;
    g_gpu.hres2 = static_cast<int32_t>(field(word, 6, 1));
    g_gpu.reverse_flag = static_cast<int32_t>(field(word, 7, 1));
}

// Replies land in the GPUREAD latch; unused selectors leave it unchanged.
void answer_info_request(uint32_t word)
{
    switch (word & 0xFu) {
    case 2:
        g_gpu.gpuread_latch = g_gpu.texture_window_value;
        break;
    case 3:
        g_gpu.gpuread_latch =
            (static_cast<uint32_t>(g_gpu.draw_area_top) << 10) | static_cast<uint32_t>(g_gpu.draw_area_left);
        break;
    case 4:
        g_gpu.gpuread_latch =
            (static_cast<uint32_t>(g_gpu.draw_area_bottom) << 10) | static_cast<uint32_t>(g_gpu.draw_area_right);
        break;
    case 5:
        // Offsets are signed and packed as 11-bit two's complement: X = -1 and Y = -1 reply
        // 0x3FFFFF.
        g_gpu.gpuread_latch = (static_cast<uint32_t>(g_gpu.draw_offset_x) & 0x7FFu) |
                              ((static_cast<uint32_t>(g_gpu.draw_offset_y) << 11) & 0x3FF800u);
        break;
    case 7:
        g_gpu.gpuread_latch = kGpuVersion;
        break;
    case 8:
        g_gpu.gpuread_latch = 0;
        break;
    default:
        break;
    }
}

// Undefined commands (0x0A-0x0F, 0x20-0x3F) do nothing on the console.
void ignore_undefined(uint32_t word)
{
    ++g_gpu_stats.gp1_ignored_count;
    if (g_gpu_stats.gp1_ignored_logged)
        return;
    g_gpu_stats.gp1_ignored_logged = true;
    std::fprintf(stderr,
                 "velmorant: GPU GP1 unknown command 0x%02X (word 0x%08X) carried out as a no-operation; "
                 "later ones are only counted\n",
                 field(word, 24, 0x3F), word);
}

} // namespace

extern "C" void gpu_clear_frame_buffer_wide_margins(void)
{
    for (int i = 0; i < g_gpu_stats.ws_fb_n; ++i)
        gr_wide_clear_margins(static_cast<int>(g_gpu_stats.ws_fb_base[i]), 0, GPU_VRAM_HEIGHT, 0, 3);
}

// Matches the exact left edge only. Negative values are refused first, as the cast would turn them
// into large unsigned ones.
extern "C" int gpu_is_frame_buffer_base(int x)
{
    const uint32_t *base = g_gpu_stats.ws_fb_base;
    const int n = std::min<int>(g_gpu_stats.ws_fb_n, kFrameBufferSlots);
    return x >= 0 && std::find(base, base + n, static_cast<uint32_t>(x)) != base + n;
}

// The right edge is exclusive: base 320 with width 320 contains 639 but not 640. Where ranges
// overlap, the entry held longest wins; -1 means none, since 0 is a valid base.
extern "C" int gpu_frame_buffer_base_containing(int x, int width)
{
    const uint32_t *base = g_gpu_stats.ws_fb_base;
    const int n = std::min<int>(g_gpu_stats.ws_fb_n, kFrameBufferSlots);
    for (int i = 0; i < n; ++i)
        if (x >= static_cast<int>(base[i]) && x < static_cast<int>(base[i]) + width)
            return static_cast<int>(base[i]);
    return -1;
}

extern "C" void gpu_write_gp1(uint32_t word)
{
    // Bits 30 and 31 are ignored, so 0x45 in the top byte acts as command 0x05.
    const uint32_t command = field(word, 24, 0x3F);
    switch (command) {
    case 0x00:
        gpu_reset_state(0);
        break;
    case 0x01:
        reset_command_buffer();
        break;
    case 0x02:
        g_gpu.irq1_flag = 0;
        break;
    case 0x03:
        set_display_enable(word);
        break;
    case 0x04:
        g_gpu.dma_direction = static_cast<int32_t>(field(word, 0, 3));
        break;
    case 0x05:
        set_display_area(word);
        break;
    case 0x06:
        set_horizontal_range(word);
        break;
    case 0x07:
        set_vertical_range(word);
        break;
    case 0x08:
        set_display_mode(word);
        break;
    case 0x09:
        g_gpu.texture_disable_allowed = static_cast<int32_t>(word & 1u);
        break;
    default:
        if (command >= 0x10 && command <= 0x1F)
            answer_info_request(word);
        else
            ignore_undefined(word);
        break;
    }
}
