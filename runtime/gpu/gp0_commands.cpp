// GP0 VRAM fill, VRAM copy, the two CPU transfers and the environment
// commands E1-E6. Each reads its words from gp0_cmd_buf.
#include "gp0_decode.h"

#include "gp0_hooks.h"
#include "gp0_prepare.h"
#include "gpu_display.h"
#include "gpu_host_hooks.h"
#include "gpu_internal.h"
#include "gpu_ports.h"
#include "gr_dispatch.h"
#include "ws_config.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exec_state.h"

#include <algorithm>

namespace {

// The finished CPU-to-VRAM rectangle, w pixels per row, for the backend.
uint16_t vram_write_pixels[GPU_VRAM_PIXELS];

// A block of VRAM in 16-bit pixels. From transfer_rect, w and h are at least 1, and x + w or y + h
// may pass the VRAM edge, so users have to wrap or clamp.
struct Rect {
    uint16_t x, y, w, h;
};

// Position and size words of a transfer; a size of 0 means the whole axis.
Rect transfer_rect(uint32_t position, uint32_t size)
{
    // The mask comes before the test for 0, so a width field of 0x400 is also masked to 0 and
    // becomes the whole axis, as does a height field of 0x200.
    const uint32_t w = size & 0x3FFu;
    const uint32_t h = (size >> 16) & 0x1FFu;
    return {static_cast<uint16_t>(position & 0x3FFu), static_cast<uint16_t>((position >> 16) & 0x1FFu),
            static_cast<uint16_t>(w ? w : GPU_VRAM_WIDTH), static_cast<uint16_t>(h ? h : GPU_VRAM_HEIGHT)};
}

// Flipping bit 10 and subtracting 0x400 extends the sign without a branch: 0x7FF becomes 0x3FF -
// 0x400 = -1, and 0x3FF becomes 0x7FF - 0x400 = 1023. Bits above 10 are masked off, so callers
// need not clear them.
int sign_extend_11(uint32_t value)
{
    return static_cast<int>((value & 0x7FFu) ^ 0x400u) - 0x400;
}

// Gathers the rectangle from vram into tightly packed rows, so the transfer's pixels must already
// be stored there. Both axes wrap: with x = 1020 and w = 8, a row takes columns 1020 to 1023, then
// 0 to 3.
void copy_out_written_rect()
{
    uint16_t *dst = vram_write_pixels;
    for (int row = 0; row < g_gpu.vram_write_h; ++row) {
        const uint16_t *line = vram + ((g_gpu.vram_write_y + row) & (GPU_VRAM_HEIGHT - 1)) * GPU_VRAM_WIDTH;
        for (int col = 0; col < g_gpu.vram_write_w; ++col)
            *dst++ = line[(g_gpu.vram_write_x + col) & (GPU_VRAM_WIDTH - 1)];
    }
}

// A wide upload into a 24-bit display widens what the presenter shows,
// unless the present is being held after a range change.
void widen_24bit_upload_span()
{
    if (!(g_gpu.display_depth & 1) || g_gpu.vram_write_w < 256 || g_gpu.d24_present_hold > 0)
        return;
    // Clamped, not wrapped: x = 900 with w = 256 counts as reaching the VRAM edge. The span only
    // grows here, so a later, narrower upload cannot shrink it.
    const uint32_t right = std::min<uint32_t>(g_gpu.vram_write_x + g_gpu.vram_write_w, GPU_VRAM_WIDTH);
    g_gpu.d24_upload_x1 = std::max(g_gpu.d24_upload_x1, right);
}

// The corners arrive in separate commands, but all four edges are sent each time. Between the two
// commands the backend therefore holds one new corner and one old one.
void send_draw_area()
{
    split_trace_note_draw_area();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    g_gp0_ws->sync_target();
}

// ---- Native-wide fills ----
// A fill of a native-wide frame buffer also clears its wide margins.
void clear_wide_margins_of_fill(int x, int y, int h, uint16_t colour)
{
    // Margins exist to be cleared only in widescreen mode 2, and not while the picture is
    // presented as native 4:3. The fill's left edge must also match a frame buffer base or the
    // local viewport, so fills elsewhere in VRAM leave the margins alone.
    if (ws_mode() != 2 || gpu_ws_present_native_43())
        return;
    int vx = 0;
    if (gpu_is_frame_buffer_base(x) || (gp0_local_viewport_target(&vx) && vx == x))
        gr_wide_clear(x, y, h, colour);
}

// ---- Transfer histories ----
uint32_t stack_word(uint32_t sp, int i)
{
    // Dropping the top three bits maps the cached and uncached mirrors to one physical address.
    // With 2 MB of RAM and sp = 0x801FFFF0, word 3 ends exactly at 0x200000 and is read; word 4
    // would pass the end and gives 0.
    const uint32_t phys = sp & 0x1FFFFFFFu;
    const uint32_t end = phys + 4u * static_cast<uint32_t>(i + 1);
    if (end > g_psx_ram_size || end < phys)
        return 0;
    const uint8_t *p = memory_get_ram_ptr() + phys + 4u * static_cast<uint32_t>(i);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void fill_guest_context(GpuUploadRecord &r)
{
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu)
        return;
    // Registers 29 and 31 are the stack pointer and return address. In the paired fields the
    // lower-numbered register takes the low 32 bits.
    r.sp = cpu->gpr[29];
    r.ra = cpu->gpr[31];
    r.r17_r18 = static_cast<uint64_t>(cpu->gpr[18]) << 32 | cpu->gpr[17];
    r.a0_a1 = static_cast<uint64_t>(cpu->gpr[5]) << 32 | cpu->gpr[4];
    for (int i = 0; i < 10; ++i)
        r.stack[i] = stack_word(r.sp, i);
}

// The first 128 uploads since power-on.
void record_upload(const Rect &rect)
{
    // Set before the limit check, so an upload beyond the 128th has no slot instead of keeping the
    // slot of the last recorded one.
    g_gpu_stats.a0_capture_slot = -1;
    if (g_gpu_stats.a0_history_count >= 128)
        return;
    GpuUploadRecord &r = g_gpu_stats.a0_history[g_gpu_stats.a0_history_count];
    // Cleared first because fill_guest_context returns early without a CPU, which leaves the
    // registers and stack words at 0.
    r = GpuUploadRecord{};
    r.x = rect.x;
    r.y = rect.y;
    r.w = rect.w;
    r.h = rect.h;
    r.func = g_debug_current_func_addr;
    r.frame = gp0_frame_number();
    fill_guest_context(r);
    g_gpu_stats.a0_capture_slot = g_gpu_stats.a0_history_count++;
}

// Unlike the upload history, this ring does not stop when full. The registers are written as 0
// without a CPU, so those fields never show an older record's values.
void record_download(const Rect &rect)
{
    GpuDownloadRing &ring = g_gpu_stats.c0_history;
    const int slot = static_cast<int>(ring.total % ring.capacity());
    GpuDownloadRecord &r = ring.append();
    const CPUState *cpu = debug_cpu_ptr;
    r.x = rect.x;
    r.y = rect.y;
    r.w = rect.w;
    r.h = rect.h;
    r.func = g_debug_current_func_addr;
    r.sp = cpu ? cpu->gpr[29] : 0;
    r.r17 = cpu ? cpu->gpr[17] : 0;
    r.frame = gp0_frame_number();
    g_gpu_stats.c0_capture_slot = slot;
}

void note_draw_offset_y(int y)
{
    g_gpu_stats.doff_min_this = std::min(g_gpu_stats.doff_min_this, y);
    g_gpu_stats.doff_max_this = std::max(g_gpu_stats.doff_max_this, y);
    ++g_gpu_stats.doff_cnt_this;
}

} // namespace

extern "C" {

// The fill ignores the draw area, the draw offset and the mask bits.
void gp0_exec_fill_rect(void)
{
    // The masks snap x down to a multiple of 16, and the width is rounded up to one: 17 becomes
    // 32, and 0x3FF becomes 0x400. A size of 0 stays 0 here, unlike in transfer_rect, so it does
    // not mean the whole axis.
    const uint32_t position = g_gpu.gp0_cmd_buf[1], size = g_gpu.gp0_cmd_buf[2];
    const int x = static_cast<int>(position & 0x3F0u);
    const int y = static_cast<int>((position >> 16) & 0x1FFu);
    const int w = static_cast<int>(((size & 0x3FFu) + 15) & ~15u);
    const int h = static_cast<int>((size >> 16) & 0x1FFu);
    const uint16_t colour = gp0_color15(g_gpu.gp0_cmd_buf[0]);
    gr_fill_rect(x, y, w, h, colour);
    g_gpu_host.timeline_note(GPU_TIMELINE_FILL, static_cast<int>(position & 0x01FF03F0u), (h << 16) | w);
    clear_wide_margins_of_fill(x, y, h, colour);
}

void gp0_exec_copy_rect(void)
{
    const uint32_t src = g_gpu.gp0_cmd_buf[1], dst = g_gpu.gp0_cmd_buf[2];
    // Only the size half of the result is used, hence the position of 0.
    const Rect size = transfer_rect(0, g_gpu.gp0_cmd_buf[3]);
    gr_copy_rect(static_cast<int>(src & 0x3FFu), static_cast<int>((src >> 16) & 0x1FFu),
                 static_cast<int>(dst & 0x3FFu), static_cast<int>((dst >> 16) & 0x1FFu), size.w, size.h);
}

void gp0_exec_cpu_to_vram(void)
{
    const Rect r = transfer_rect(g_gpu.gp0_cmd_buf[1], g_gpu.gp0_cmd_buf[2]);
    g_gpu.vram_write_x = r.x;
    g_gpu.vram_write_y = r.y;
    g_gpu.vram_write_w = r.w;
    g_gpu.vram_write_h = r.h;
    gr_vram_upload_begin(r.x, r.y, r.w, r.h);
    record_upload(r);
    g_gpu.vram_write_col = 0;
    g_gpu.vram_write_row = 0;
    // Each word carries two pixels, so an odd total is rounded up: 3 x 3 = 9 pixels take 5 words,
    // and half of the last one is padding.
    g_gpu.vram_write_remaining = (static_cast<int32_t>(r.w) * r.h + 1) / 2;
    // From here the words that follow are pixel data, not commands, until gp0_commit_cpu_to_vram
    // sets the state back to idle.
    g_gpu.gp0_state = GP0_CPU_TO_VRAM;
}

// Sets up the read rectangle and rewinds its cursor before marking the read active. gp0_state is
// not changed, so the read is tracked by vram_read_active alone.
void gp0_exec_vram_to_cpu(void)
{
    const Rect r = transfer_rect(g_gpu.gp0_cmd_buf[1], g_gpu.gp0_cmd_buf[2]);
    g_gpu.vram_read_x = r.x;
    g_gpu.vram_read_y = r.y;
    g_gpu.vram_read_w = r.w;
    g_gpu.vram_read_h = r.h;
    record_download(r);
    g_gpu.vram_read_col = 0;
    g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 1;
}

// Finishes a transfer once its words are in vram. The packed copy must be made before the backend
// call that takes it. The rectangle fields are kept, since the span update and the closing
// text_upload call still read them.
void gp0_commit_cpu_to_vram(void)
{
    copy_out_written_rect();
    gr_vram_upload_commit(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h,
                          vram_write_pixels);
    widen_24bit_upload_span();
    g_gpu.gp0_state = GP0_IDLE;
    g_gpu.vram_write_remaining = 0;
    g_gpu_host.text_upload(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
}

void gp0_exec_draw_mode(void)
{
    const uint32_t w = g_gpu.gp0_cmd_buf[0];
    g_gpu.texpage_x = static_cast<int32_t>(w & 0xFu);
    g_gpu.texpage_y = static_cast<int32_t>((w >> 4) & 1u);
    g_gpu.semi_transparency = static_cast<int32_t>((w >> 5) & 3u);
    g_gpu.texpage_colors = static_cast<int32_t>((w >> 7) & 3u);
    g_gpu.dither_enabled = static_cast<int32_t>((w >> 9) & 1u);
    gr_set_dither(g_gpu.dither_enabled);
    g_gpu.draw_to_display = static_cast<int32_t>((w >> 10) & 1u);
    // The whole word can be passed because the disable bit sits at bit 11 here, just as in a
    // texpage value.
    gp0_set_texture_disable(w);
    g_gpu.texrect_flip_x = static_cast<int32_t>((w >> 12) & 1u);
    g_gpu.texrect_flip_y = static_cast<int32_t>((w >> 13) & 1u);
}

void gp0_exec_texture_window(void)
{
    g_gpu.texture_window_value = g_gpu.gp0_cmd_buf[0] & 0xFFFFFu;
    gr_set_texture_window(g_gpu.texture_window_value);
}

void gp0_exec_draw_area_tl(void)
{
    g_gpu.draw_area_left = static_cast<int32_t>(g_gpu.gp0_cmd_buf[0] & 0x3FFu);
    // Ten bits are kept for the row, so values beyond the 512 lines of VRAM reach the backend
    // unchanged.
    g_gpu.draw_area_top = static_cast<int32_t>((g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FFu);
    send_draw_area();
    g_gpu_host.timeline_note(GPU_TIMELINE_DRAW_AREA, g_gpu.draw_area_left, g_gpu.draw_area_top);
}

void gp0_exec_draw_area_br(void)
{
    g_gpu.draw_area_right = static_cast<int32_t>(g_gpu.gp0_cmd_buf[0] & 0x3FFu);
    g_gpu.draw_area_bottom = static_cast<int32_t>((g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FFu);
    send_draw_area();
}

void gp0_exec_draw_offset(void)
{
    g_gpu.draw_offset_x = sign_extend_11(g_gpu.gp0_cmd_buf[0]);
    // The shift brings y down to bit 0 and leaves opcode bits above it, which sign_extend_11
    // discards.
    g_gpu.draw_offset_y = sign_extend_11(g_gpu.gp0_cmd_buf[0] >> 11);
    note_draw_offset_y(g_gpu.draw_offset_y);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}

void gp0_exec_mask_bits(void)
{
    g_gpu.set_mask_bit = static_cast<int32_t>(g_gpu.gp0_cmd_buf[0] & 1u);
    g_gpu.check_mask_bit = static_cast<int32_t>((g_gpu.gp0_cmd_buf[0] >> 1) & 1u);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
}
}
