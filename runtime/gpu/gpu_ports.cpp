// GP0 and GPUREAD, GPUSTAT. There is no FIFO: every GP0 word is consumed at
// once, assembled into a complete command for the decoder, streamed into
// VRAM during a CPU-to-VRAM transfer, or drawn as a polyline segment.
#include "gpu_ports.h"

#include "gp0_decode.h"
#include "gpu_internal.h"
#include "gpu_vram_dirty.h"
#include "gr_dispatch.h"
#include "core/base/event_kinds.h"
#include "core/base/psx_env.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/time/psx_irq.h"

#include <array>
#include <cstdlib>

namespace {

constexpr int kPolyline = -1;
constexpr int kUndefined = 0;
constexpr int32_t kExecPhaseGpu = 4;
constexpr int32_t kPollsPerSubstituteVblank = 1000;

// Words per command, by opcode.
constexpr std::array<int8_t, 256> make_word_counts()
{
    std::array<int8_t, 256> n{};
    auto set = [&n](int first, int last, int words) {
        for (int op = first; op <= last; ++op)
            n[op] = static_cast<int8_t>(words);
    };
    set(0x00, 0x1F, 1);
    set(0x02, 0x02, 3);
    set(0x20, 0x23, 4);
    set(0x24, 0x27, 7);
    set(0x28, 0x2B, 5);
    set(0x2C, 0x2F, 9);
    set(0x30, 0x33, 6);
    set(0x34, 0x37, 9);
    set(0x38, 0x3B, 8);
    set(0x3C, 0x3F, 12);
    set(0x40, 0x47, 3);
    set(0x48, 0x4F, kPolyline);
    set(0x50, 0x57, 4);
    set(0x58, 0x5F, kPolyline);
    set(0x60, 0x63, 3);
    set(0x64, 0x67, 4);
    for (int base : {0x68, 0x70, 0x78}) {
        set(base, base + 3, 2);
        set(base + 4, base + 7, 3);
    }
    set(0x80, 0x9F, 4);
    set(0xA0, 0xDF, 3);
    set(0xE0, 0xEF, 1);
    set(0xF0, 0xFE, kUndefined);
    set(0xFF, 0xFF, 1);
    return n;
}

constexpr std::array<int8_t, 256> kWordCounts = make_word_counts();

PsxEnvSwitch s_pollhack = PSX_ENV_SWITCH("PSX_POLLHACK_VBLANK", PSX_ENV_BEGINS_WITH_1);

// ---- Command assembly ----
void start_polyline(uint32_t word)
{
    g_gpu.polyline_semi_trans = static_cast<int32_t>((word >> 25) & 1u);
    g_gpu.polyline_color = g_gpu.polyline_prev_c = gp0_color15(word);
    g_gpu.polyline_color24 = g_gpu.polyline_prev_c24 = word & 0xFFFFFFu;
    g_gpu.polyline_has_prev = 0;
    gr_set_semi_transparency(g_gpu.polyline_semi_trans, g_gpu.semi_transparency);
    g_gpu.gp0_state = (word & (1u << 28)) ? GP0_SHADED_POLYLINE : GP0_FLAT_POLYLINE;
    ++g_gpu_stats.gp0_draw_count;
    ++g_gpu_stats.gp0_opcode_count[word >> 24];
}

void start_command(uint32_t word)
{
    const int n = gp0_command_word_count(word >> 24);
    if (n == kUndefined) {
        gp0_note_ignored(word);
        return;
    }
    // A polyline's vertices are decoded against its own source, like any
    // other command's.
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    if (n == kPolyline) {
        start_polyline(word);
        return;
    }
    g_gpu.gp0_cmd_buf[0] = word;
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = n;
    if (n == 1)
        gp0_execute_command();
    else
        g_gpu.gp0_state = GP0_COLLECTING;
}

void collect_word(uint32_t word)
{
    if (g_gpu.gp0_words_collected < 16)
        g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected] = word;
    ++g_gpu.gp0_words_collected;
    if (g_gpu.gp0_words_collected < g_gpu.gp0_words_needed)
        return;
    g_gpu.gp0_state = GP0_IDLE;
    gp0_execute_command();
}

// ---- CPU-to-VRAM pixels ----
// Stores one pixel; true when it was the transfer's last.
bool store_upload_pixel(uint16_t pixel)
{
    const int x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & (GPU_VRAM_WIDTH - 1);
    const int y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & (GPU_VRAM_HEIGHT - 1);
    if (!(g_gpu.check_mask_bit && (gr_vram_read(x, y) & 0x8000u))) {
        vram[y * GPU_VRAM_WIDTH + x] = g_gpu.set_mask_bit ? static_cast<uint16_t>(pixel | 0x8000u) : pixel;
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
    }
    if (++g_gpu.vram_write_col == g_gpu.vram_write_w) {
        g_gpu.vram_write_col = 0;
        ++g_gpu.vram_write_row;
    }
    return g_gpu.vram_write_row >= g_gpu.vram_write_h;
}

// The upload's history record, while one is being filled, counts the word
// and keeps the first four.
void note_upload_word(uint32_t word)
{
    const int32_t slot = g_gpu_stats.a0_capture_slot;
    if (slot < 0 || slot >= g_gpu_stats.a0_history_count)
        return;
    GpuUploadRecord &r = g_gpu_stats.a0_history[slot];
    if (r.words_received < 4)
        r.first_words[r.words_received] = word;
    ++r.words_received;
}

// Two pixels per word, the low half first; an odd last pixel drops the
// high half.
void stream_upload_word(uint32_t word)
{
    note_upload_word(word);
    if (store_upload_pixel(static_cast<uint16_t>(word)) || store_upload_pixel(static_cast<uint16_t>(word >> 16))) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (--g_gpu.vram_write_remaining <= 0)
        gp0_commit_cpu_to_vram();
}

// ---- Polylines ----
bool polyline_terminator(uint32_t word)
{
    return (word & 0xF000F000u) == 0x50005000u;
}

void polyline_vertex(uint32_t word, int *x, int *y)
{
    gp0_parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

bool segment_drawable(int x, int y)
{
    return std::abs(x - g_gpu.polyline_prev_x) <= 1023 && std::abs(y - g_gpu.polyline_prev_y) <= 511;
}

void remember_vertex(int x, int y)
{
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
}

// A terminator ends the line only once it has two vertices.
void flat_polyline_word(uint32_t word)
{
    if (polyline_terminator(word) && g_gpu.polyline_has_prev >= 2) {
        g_gpu.gp0_state = GP0_IDLE;
        return;
    }
    int x = 0, y = 0;
    polyline_vertex(word, &x, &y);
    if (g_gpu.polyline_has_prev > 0 && segment_drawable(x, y)) {
        const GpuPrimColourScope colours(1, g_gpu.polyline_color24);
        gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
    }
    remember_vertex(x, y);
    if (g_gpu.polyline_has_prev < 2)
        ++g_gpu.polyline_has_prev;
}

// Position 0 first vertex, 1 colour, 2 vertex, 3 colour or terminator: the
// command's colour is the first vertex's, every later vertex is preceded
// by its own.
void shaded_polyline_word(uint32_t word)
{
    if (g_gpu.polyline_has_prev == 3 && polyline_terminator(word)) {
        g_gpu.gp0_state = GP0_IDLE;
        return;
    }
    if (g_gpu.polyline_has_prev == 1 || g_gpu.polyline_has_prev == 3) {
        g_gpu.polyline_color = gp0_color15(word);
        g_gpu.polyline_color24 = word & 0xFFFFFFu;
        g_gpu.polyline_has_prev = 2;
        return;
    }
    int x = 0, y = 0;
    polyline_vertex(word, &x, &y);
    if (g_gpu.polyline_has_prev == 2 && segment_drawable(x, y)) {
        const GpuPrimColourScope colours(2, g_gpu.polyline_prev_c24, g_gpu.polyline_color24);
        gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_c, x, y,
                            g_gpu.polyline_color);
    }
    const bool first = g_gpu.polyline_has_prev == 0;
    remember_vertex(x, y);
    g_gpu.polyline_prev_c = g_gpu.polyline_color;
    g_gpu.polyline_prev_c24 = g_gpu.polyline_color24;
    g_gpu.polyline_has_prev = first ? 1 : 3;
}

void route_gp0_word(uint32_t word)
{
    switch (g_gpu.gp0_state) {
    case GP0_COLLECTING:
        collect_word(word);
        break;
    case GP0_CPU_TO_VRAM:
        stream_upload_word(word);
        break;
    case GP0_FLAT_POLYLINE:
        flat_polyline_word(word);
        break;
    case GP0_SHADED_POLYLINE:
        shaded_polyline_word(word);
        break;
    default:
        start_command(word);
        break;
    }
}

// ---- GPUREAD ----
uint16_t read_download_pixel()
{
    const int x = (g_gpu.vram_read_x + g_gpu.vram_read_col) & (GPU_VRAM_WIDTH - 1);
    const int y = (g_gpu.vram_read_y + g_gpu.vram_read_row) & (GPU_VRAM_HEIGHT - 1);
    const uint16_t pixel = gr_vram_read(x, y);
    if (++g_gpu.vram_read_col == g_gpu.vram_read_w) {
        g_gpu.vram_read_col = 0;
        ++g_gpu.vram_read_row;
    }
    if (g_gpu.vram_read_row >= g_gpu.vram_read_h)
        g_gpu.vram_read_active = 0;
    return pixel;
}

// The download's history record counts the read and keeps the first four
// values; it is closed when the transfer ends.
void note_download_read(uint32_t value)
{
    const int32_t slot = g_gpu_stats.c0_capture_slot;
    if (slot < 0)
        return;
    GpuDownloadRecord &r = g_gpu_stats.c0_history.records[slot % GpuDownloadRing::capacity()];
    if (r.reads < 4)
        r.read_words[r.reads] = value;
    ++r.reads;
    if (!g_gpu.vram_read_active)
        g_gpu_stats.c0_capture_slot = -1;
}

// ---- GPUSTAT ----
// A guest that polls GPUSTAT a thousand times within one frame may be
// waiting for a vblank that never comes; the switch gives it one.
void poll_fallback()
{
    if (++g_gpu_stats.gpustat_poll_count < kPollsPerSubstituteVblank)
        return;
    g_gpu_stats.gpustat_poll_count = 0;
    if (!psx_env_switch(&s_pollhack))
        return;
    ++g_pollhack_vblank_count;
    g_gpu.lcf ^= 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    g_psx_host.trace_event(PSX_EVENT_DEQ, PSX_EVENT_SOURCE_VBLANK, -1);
}

uint32_t bit(int32_t field, int position)
{
    return (static_cast<uint32_t>(field) & 1u) << position;
}

// Bit 25 by DMA direction: 0 none, 1 FIFO not full (always), 2 as bit 28
// (always ready for a block), 3 as bit 27 (VRAM data ready to read).
uint32_t dma_request_bit()
{
    switch (g_gpu.dma_direction & 3) {
    case 0:
        return 0;
    case 3:
        return g_gpu.vram_read_active != 0;
    default:
        return 1;
    }
}

uint32_t compose_gpustat()
{
    uint32_t s = static_cast<uint32_t>(g_gpu.texpage_x) & 0xFu;
    s |= bit(g_gpu.texpage_y, 4);
    s |= (static_cast<uint32_t>(g_gpu.semi_transparency) & 3u) << 5;
    s |= (static_cast<uint32_t>(g_gpu.texpage_colors) & 3u) << 7;
    s |= bit(g_gpu.dither_enabled, 9) | bit(g_gpu.draw_to_display, 10) | bit(g_gpu.set_mask_bit, 11) |
         bit(g_gpu.check_mask_bit, 12);
    // The interlace field; it reads 1 while the display is not interlaced.
    s |= bit(!g_gpu.vertical_interlace || g_gpu.interlace_field, 13) | bit(g_gpu.reverse_flag, 14) |
         bit(g_gpu.texture_disable, 15) |
         bit(g_gpu.hres2, 16);
    s |= (static_cast<uint32_t>(g_gpu.hres1) & 3u) << 17;
    s |= bit(g_gpu.vres, 19) | bit(g_gpu.video_mode, 20) | bit(g_gpu.display_depth, 21) |
         bit(g_gpu.vertical_interlace, 22);
    s |= bit(g_gpu.display_disabled, 23) | bit(g_gpu.irq1_flag, 24);
    s |= dma_request_bit() << 25;
    s |= 1u << 26; // ready for a command word
    s |= static_cast<uint32_t>(g_gpu.vram_read_active != 0) << 27;
    s |= 1u << 28; // ready for a DMA block
    s |= (static_cast<uint32_t>(g_gpu.dma_direction) & 3u) << 29;
    s |= bit(g_gpu.lcf, 31);
    return s;
}

} // namespace

extern "C" {

void gpu_set_gp0_source(uint32_t source)
{
    g_gpu.gp0_next_source_addr = source;
}

void gpu_write_gp0(uint32_t word)
{
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = kExecPhaseGpu;
    ++g_gpu_stats.gp0_write_count;
    route_gp0_word(word);
    g_exec_phase = saved_phase;
}

uint32_t gpu_read_gpuread(void)
{
    if (!g_gpu.vram_read_active)
        return g_gpu.gpuread_latch;
    uint32_t result = read_download_pixel();
    if (g_gpu.vram_read_active)
        result |= static_cast<uint32_t>(read_download_pixel()) << 16;
    note_download_read(result);
    g_gpu.gpuread_latch = result;
    return result;
}

uint32_t gpu_read_gpustat(void)
{
    poll_fallback();
    return compose_gpustat();
}

int gp0_command_word_count(uint32_t opcode)
{
    return kWordCounts[opcode & 0xFFu];
}

int gpu_gp0_command_word_count(int opcode)
{
    return gp0_command_word_count(static_cast<uint32_t>(opcode));
}
}
