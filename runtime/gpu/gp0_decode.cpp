// GP0 command decode: the execute frame around every command, the opcode
// switch, and the word decoding rules that every primitive shares.
#include "gp0_decode.h"

#include "gp0_hooks.h"
#include "gp0_prepare.h"
#include "gpu_internal.h"
#include "gpu_ports.h"
#include "gr_dispatch.h"
#include "ws_config.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Compared with bit 31 cleared, so a packet matches whether or not that bit is set in its marker
// word.
constexpr uint32_t kHostPacketMarkerA = 0x51394247u;
constexpr uint32_t kHostPacketMarkerB = 0x51394248u;
constexpr uint32_t kHostPacketStride = 32;
constexpr uint32_t kCameraX = 0x1F800176u;
constexpr uint32_t kCameraY = 0x1F800186u;
// Pixels a polygon may pass either screen edge before it counts as overhang: at a width of 320,
// min_x must be below -24 or max_x above 344.
constexpr int kOverhangSlack = 24;

bool in_range(uint32_t opcode, uint32_t first, uint32_t last)
{
    return opcode >= first && opcode <= last;
}

// Takes the commands outside 0x20-0x7F; drawing commands are counted in frame_drawing_command.
// Copies and both CPU transfers share one counter, and opcodes such as 0x1F or 0xE7 fall in no
// class.
void count_command_class(uint32_t opcode)
{
    if (opcode <= 0x01)
        ++g_gpu_stats.gp0_nop_count;
    else if (opcode == 0x02)
        ++g_gpu_stats.gp0_fill_count;
    else if (in_range(opcode, 0x80, 0xDF))
        ++g_gpu_stats.gp0_copy_count;
    else if (in_range(opcode, 0xE1, 0xE6))
        ++g_gpu_stats.gp0_env_count;
}

// GP0 0x1F asks for the GPU interrupt: only the GPUSTAT flag is set.
void request_gpu_interrupt(uint32_t word)
{
    g_gpu.irq1_flag = 1;
    gp0_note_ignored(word);
}

void dispatch_environment(uint32_t opcode)
{
    switch (opcode) {
    case 0xE1:
        gp0_exec_draw_mode();
        break;
    case 0xE2:
        gp0_exec_texture_window();
        break;
    case 0xE3:
        gp0_exec_draw_area_tl();
        break;
    case 0xE4:
        gp0_exec_draw_area_br();
        break;
    case 0xE5:
        gp0_exec_draw_offset();
        break;
    case 0xE6:
        gp0_exec_mask_bits();
        break;
    default:
        break; // 0xE0, 0xE7-0xEF, 0xFF: no-operations
    }
}

bool wide_world_packet()
{
    return g_gpu_config.bg2d_host_size != 0 && ws_mode() == 2 && !gpu_ws_present_native_43() &&
           ws_tagged_world_primitive();
}

// Keeps the low bits of value and extends their sign. The width matters: 0x500 read with 11 bits
// is 0x100 - 0x400 = -768, but with 16 bits it is 1280.
int sign_extend(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int>(value ^ sign) - static_cast<int>(sign);
}

// ---- Execute frame ----

int16_t guest_half(uint32_t address)
{
    // Reads the aligned word around the address and picks a half by address bit 1. 0x1F800176
    // reads the word at 0x1F800174 and shifts it by 16. An unreadable address gives 0.
    uint32_t word = 0;
    if (!psx_peek_word(address & ~3u, &word))
        return 0;
    return static_cast<int16_t>(word >> ((address & 2u) * 8));
}

void write_census(uint32_t opcode, uint32_t frame)
{
    // A reference to the stored pointer, so the ring allocated on first use is kept for later
    // commands. If allocation fails the census is switched off, which avoids a new attempt at
    // every drawing command.
    GpuCensusRing *&ring = g_gpu_stats.census;
    if (!ring) {
        ring = static_cast<GpuCensusRing *>(std::calloc(1, sizeof(GpuCensusRing)));
        if (!ring) {
            g_gpu_config.census_on = 0;
            return;
        }
    }
    WsCensusRecord &r = ring->append();
    int x = 0, y = 0, xmin = 0, xmax = 0;
    // In all drawing commands, 0x20-0x7F, word 1 is the first vertex, so this needs no check of
    // the opcode.
    gp0_parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    prim_sx_extent(opcode, &xmin, &xmax);
    r.frame = frame;
    r.src_addr = g_gpu.gp0_cmd_source_addr;
    r.cam_x = guest_half(kCameraX);
    r.cam_y = guest_half(kCameraY);
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.xmin = static_cast<int16_t>(xmin);
    r.xmax = static_cast<int16_t>(xmax);
    r.base_x = static_cast<uint16_t>(g_gpu.draw_area_left);
    r.opcode = static_cast<uint8_t>(opcode);
    r.tagged = static_cast<uint8_t>(g_gp0_ws->prim_is_tagged() != 0);
}

void note_overhang(uint32_t opcode, uint32_t frame)
{
    if (g_gp0_ws->prim_is_tagged())
        return;
    int min_x = 0, max_x = 0;
    prim_sx_extent(opcode, &min_x, &max_x);
    if (min_x < -kOverhangSlack || max_x > gp0_screen_width() + kOverhangSlack)
        ws_scene_note_overhang(frame);
}

// Steps of the frame for drawing commands; false when the widescreen
// layer already dispatched the command.
bool frame_drawing_command(uint32_t opcode, uint32_t frame)
{
    // The census and the overhang check look at the command before draw_begin and dispatch_copies
    // act on it. The draw is counted even when dispatch_copies handles it and the normal dispatch
    // is skipped.
    if (g_gpu_config.census_on)
        write_census(opcode, frame);
    if (opcode <= 0x3F)
        note_overhang(opcode, frame);
    g_gp0_ws->draw_begin(opcode);
    ++g_gpu_stats.gp0_draw_count;
    return !g_gp0_ws->dispatch_copies(opcode);
}

} // namespace

extern "C" {

uint32_t gp0_frame_number(void)
{
    return static_cast<uint32_t>(s_frame_count);
}

// Opens the background phase once per frame number and returns 1 only then. Repeated calls within
// the frame return 0 and leave bg_phase_over alone, so a phase closed by gp0_bg_phase_end is not
// reopened.
int gp0_bg_phase_begin(uint32_t frame)
{
    if (frame == g_gpu_stats.bg_phase_frame)
        return 0;
    g_gpu_stats.bg_phase_frame = frame;
    g_gpu_stats.bg_phase_over = 0;
    return 1;
}

void gp0_bg_phase_end(void)
{
    g_gpu_stats.bg_phase_over = 1;
}

int gp0_bg_phase_over(void)
{
    return g_gpu_stats.bg_phase_over != 0;
}

// Returns the live command buffer, not a copy, so the words hold only until the next command is
// collected. A negative word count is reported as 0, and either output may be null.
const uint32_t *gp0_current_command(int *count, uint32_t *source)
{
    if (count)
        *count = std::max(0, gp0_command_word_count(g_gpu.gp0_cmd_buf[0] >> 24));
    if (source)
        *source = g_gpu.gp0_cmd_source_addr;
    return g_gpu.gp0_cmd_buf;
}

// Runs one complete command from gp0_cmd_buf. The background phase note and command_begin come
// before any drawing, and a drawing command taken over by the widescreen layer returns early so
// that it is not drawn twice.
void gp0_execute_command(void)
{
    const uint32_t opcode = g_gpu.gp0_cmd_buf[0] >> 24;
    const uint32_t frame = gp0_frame_number();
    ++g_gpu_stats.gp0_opcode_count[opcode];
    ws_bg_phase_note(opcode);
    g_gp0_ws->command_begin(opcode);
    if (in_range(opcode, 0x20, 0x7F)) {
        if (!frame_drawing_command(opcode, frame))
            return;
    } else {
        count_command_class(opcode);
    }
    gp0_dispatch_command(opcode);
}

// Only selects the handler, without the counters and hooks of gp0_execute_command. The test for
// 0xF0-0xFE must stay ahead of the one for 0xE0 and up, or those opcodes would end in the default
// case of dispatch_environment and not be counted as ignored.
void gp0_dispatch_command(uint32_t opcode)
{
    opcode &= 0xFF;
    if (opcode == 0x01)
        gr_clear_texture_cache();
    else if (opcode == 0x02)
        gp0_exec_fill_rect();
    else if (opcode == 0x1F)
        request_gpu_interrupt(g_gpu.gp0_cmd_buf[0]);
    else if (in_range(opcode, 0x20, 0x7F))
        gp0_decode_draw(opcode);
    else if (in_range(opcode, 0x80, 0x9F))
        gp0_exec_copy_rect();
    else if (in_range(opcode, 0xA0, 0xBF))
        gp0_exec_cpu_to_vram();
    else if (in_range(opcode, 0xC0, 0xDF))
        gp0_exec_vram_to_cpu();
    else if (in_range(opcode, 0xF0, 0xFE))
        gp0_note_ignored(g_gpu.gp0_cmd_buf[0]);
    else if (opcode >= 0xE0)
        dispatch_environment(opcode);
    // 0x00 and 0x03-0x1E: no-operations
}

// Polylines are drawn by the port segment by segment; one that reaches the
// decoder has no vertices here and is carried out as a no-operation.
void gp0_decode_draw(uint32_t opcode)
{
    // Bit 3 marks a polyline only among the line opcodes 0x40-0x5F. Polygons and rectangles use
    // the same bit, as in 0x28 or 0x68, so both are sorted out first.
    if (opcode < 0x40)
        gp0_draw_polygon(opcode);
    else if (opcode >= 0x60)
        gp0_draw_rect(opcode);
    else if (opcode & 0x08)
        gp0_note_ignored(g_gpu.gp0_cmd_buf[0]);
    else
        gp0_draw_line(opcode);
}

void gp0_note_ignored(uint32_t word)
{
    ++g_gpu_stats.gp0_ignored_count;
    if (g_gpu_stats.gp0_ignored_logged)
        return;
    g_gpu_stats.gp0_ignored_logged = true;
    std::fprintf(stderr,
                 "velmorant: GPU GP0 command 0x%02X (word 0x%08X) carried out as a no-operation; "
                 "later ones are only counted\n",
                 word >> 24, word);
}

// Keeps the top five bits of each channel, with red lowest: 0xFF8040 gives 8 | 0x200 | 0x7C00 =
// 0x7E08. The masks drop the opcode byte, so a whole command word can be passed, and bit 15 stays
// 0.
uint16_t gp0_color15(uint32_t c24)
{
    return static_cast<uint16_t>(((c24 >> 3) & 0x1Fu) | ((c24 >> 6) & 0x3E0u) | ((c24 >> 9) & 0x7C00u));
}

// A host background packet: a 32-byte slot of the host arena whose word 6
// carries one of the two host packet markers.
uint16_t gp0_draw_mode_tpage(void)
{
    // Packs the current state into the bit layout that gp0_update_texpage reads: x = 5, y = 1,
    // blend mode 2 and colour mode 1 give 0xD5. The texture disable bit is not included.
    return static_cast<uint16_t>((g_gpu.texpage_x & 0xF) | (g_gpu.texpage_y & 1) << 4 |
                                 (g_gpu.semi_transparency & 3) << 5 | (g_gpu.texpage_colors & 3) << 7);
}

// Without modulate the backend keeps its previous colour modulation. The blend mode comes from the
// current state, so a primitive with its own texpage must go through gp0_update_texpage first.
void gp0_set_command_blending(int modulate)
{
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    if (modulate)
        gr_set_color_modulation(static_cast<int>(w0 & 0xFFu), static_cast<int>((w0 >> 8) & 0xFFu),
                                static_cast<int>((w0 >> 16) & 0xFFu), static_cast<int>((w0 >> 24) & 1u));
    gr_set_semi_transparency(static_cast<int>((w0 >> 25) & 1u), g_gpu.semi_transparency);
}

int gp0_host_arena_active(void)
{
    return g_gpu_config.bg2d_host_size != 0;
}

// The base is compared with addresses stripped to their physical part, so it must be physical too.
// A size of 0 turns the arena off, and with it the wide x coordinates of world packets.
void gp0_set_host_arena(uint32_t base, uint32_t size)
{
    g_gpu_config.bg2d_host_base = base;
    g_gpu_config.bg2d_host_size = size;
}

int gp0_host_background_packet(uint32_t source)
{
    const uint32_t base = g_gpu_config.bg2d_host_base;
    const uint32_t size = g_gpu_config.bg2d_host_size;
    const uint32_t phys = source & 0x1FFFFFFFu;
    // The source points at the first command word, 4 bytes into its slot. These checks come first
    // because size - kHostPacketStride and phys - base - 4 are unsigned and would wrap.
    if (size < kHostPacketStride || phys == 4 || phys < base + 4)
        return 0;
    // With base 0x100000 and size 0x40, source 0x80100024 gives offset 32, the last slot;
    // 0x80100044 gives 64 and is refused.
    const uint32_t offset = phys - base - 4;
    if (offset % kHostPacketStride != 0 || offset > size - kHostPacketStride)
        return 0;
    uint32_t marker = 0;
    if (!psx_peek_word(source + 24, &marker))
        return 0;
    marker &= 0x7FFFFFFFu;
    return marker == kHostPacketMarkerA || marker == kHostPacketMarkerB;
}

int gp0_wide_x_packet(uint32_t source)
{
    return gp0_host_background_packet(source) || wide_world_packet();
}

void gp0_parse_vertex(uint32_t word, int *x, int *y)
{
    gp0_parse_vertex_bits(word, gp0_vertex_x_bits(), x, y);
}

// Decided from the source address of the command now in the buffer, with a memory read for arena
// packets. For several vertices of one command, ask once and pass the result to
// gp0_parse_vertex_bits.
int gp0_vertex_x_bits(void)
{
    return gp0_wide_x_packet(g_gpu.gp0_cmd_source_addr) ? 16 : 11;
}

void gp0_parse_vertex_bits(uint32_t word, int x_bits, int *x, int *y)
{
    *y = sign_extend(word >> 16, 11);
    *x = sign_extend(word, x_bits);
}

// The texpage is the upper half of the word. It overwrites the same state as the draw mode
// command, so it stays in force for later primitives; dithering and the rectangle flips are
// untouched.
void gp0_update_texpage(uint32_t uv1_word)
{
    g_gpu.texpage_x = static_cast<int32_t>((uv1_word >> 16) & 0xFu);
    g_gpu.texpage_y = static_cast<int32_t>((uv1_word >> 20) & 1u);
    g_gpu.semi_transparency = static_cast<int32_t>((uv1_word >> 21) & 3u);
    g_gpu.texpage_colors = static_cast<int32_t>((uv1_word >> 23) & 3u);
    gp0_set_texture_disable(uv1_word >> 16);
}

void gp0_set_texture_disable(uint32_t texpage)
{
    // While disabling is not allowed, the flag is forced to 0 rather than left as it was, so an
    // earlier 1 cannot linger.
    g_gpu.texture_disable = g_gpu.texture_disable_allowed ? static_cast<int32_t>((texpage >> 11) & 1u) : 0;
}
}
