// Execution-core state commands: a run of guest words read through the
// bus, a rectangle of VRAM pixels, the kernel-blessing counters, the
// interrupt controller, the VBlank bookkeeping, the time to the next
// device event and the three root counters. They change nothing.
#include "core_handlers_internal.h"
#include "device_dump.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/sio/sio.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"

#include <cstdio>

namespace {

using u64 = unsigned long long;

constexpr int32_t kWordsMax = 256;
constexpr size_t kWordsBaseBytes = 256;
// A word takes at most 13 characters with its comma and quotes, so 32 leaves a wide margin; 256
// words reserve 8448 bytes.
constexpr size_t kWordBytes = 32;
constexpr int32_t kPeekMax = 128;

uint32_t cpu_sr()
{
    // With no CPU attached the register reads as 0, so handle_irq_state answers with IEc, IM2 and
    // BEV all 0 instead of failing.
    return debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
}

} // namespace

void handle_mem_words(int id, const char *line)
{
    char text[32];
    // The text read here serves to tell whether addr was given. Without this check a request
    // lacking it would quietly read from address 0.
    if (!json_get_str(line, "addr", text, sizeof text)) {
        send_error(id, "missing addr");
        return;
    }
    uint32_t addr = 0;
    json_get_hex(line, "addr", &addr);
    const int32_t count = clamped_count(line, "count", 16, 1, kWordsMax);
    DumpText t;
    if (!dump_text_init(&t, kWordsBaseBytes + kWordBytes * static_cast<size_t>(count))) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    // The address is unsigned and wraps at the top of the space: from 0xFFFFFFFC the second word
    // is read at 0. At least 288 bytes are asked for, so the subtraction in the length test stays
    // positive.
    for (int32_t k = 0; k < count && t.pos < t.size - kWordBytes; ++k)
        dump_put(&t, "%s\"0x%08X\"", k ? "," : "", psx_read_word(addr + 4u * static_cast<uint32_t>(k)));
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_vram_peek(int id, const char *line)
{
    const int32_t x = json_get_int(line, "x", 0);
    const int32_t y = json_get_int(line, "y", 0);
    const int32_t w = clamped_count(line, "w", 8, 1, kPeekMax);
    const int32_t h = clamped_count(line, "h", 1, 1, kPeekMax);
    // Tests the corner and not the far edge: x 1020 with w 8 is accepted, and columns 1024 to 1027
    // go to gpu_vram_peek as they are. The message spells out the limits, so it has to change
    // along with the two constants.
    if (x < 0 || x >= GPU_VRAM_WIDTH || y < 0 || y >= GPU_VRAM_HEIGHT) {
        send_error(id, "x must be 0..1023 and y 0..511");
        return;
    }
    DumpText t;
    // Four hex digits for each 16-bit pixel plus the terminator: 33 bytes for the default 8 by 1,
    // and 65537 for the largest rectangle, 128 by 128.
    if (!dump_text_init(&t, static_cast<size_t>(w) * h * 4 + 1)) {
        send_error(id, "alloc failed");
        return;
    }
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col)
            dump_put(&t, "%04x", gpu_vram_peek(static_cast<uint32_t>(x + col), static_cast<uint32_t>(y + row)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                          t.buf);
    // The text held just the digits and was copied into a reply sent another way, so it has to be
    // released here, after the send has read t.buf.
    dump_text_free(&t);
}

void handle_kernel_bless(int id, const char *)
{
    // The eight slots are known by position alone: the order in which psx_kernel_bless_stats fills
    // them must match the order of the keys in the reply.
    uint64_t s[8] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, u64(s[0]), u64(s[1]), u64(s[2]), u64(s[3]), u64(s[4]), u64(s[5]), u64(s[6]), u64(s[7]));
}

void handle_irq_state(int id, const char *)
{
    // Read once, so that the full value and the three bits picked from it agree. A value of
    // 0x00400401 gives IEc 1 (bit 0), IM2 1 (bit 10) and BEV 1 (bit 22).
    const uint32_t sr = cpu_sr();
    // "pending" is the status masked by the enable bits. The CPU takes such an interrupt when IEc
    // and IM2 are set too, so the reply shows together what can hold one back.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\","
                          "\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1),
                          static_cast<int>(sr >> 10 & 1), static_cast<int>(sr >> 22 & 1), dma_get_dpcr(), dma_get_dicr());
}

void handle_vblank_rate(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\","
                          "\"vblank_cycles\":%u,\"hblank_cycles\":%u,\"lines_per_frame\":%u,"
                          "\"video_standard_changes\":%u}",
                          id, u64(g_vblank_raise_count), u64(g_vblank_deliver_count), u64(g_pollhack_vblank_count),
                          g_doff_min_last, g_doff_max_last, g_doff_cnt_last,
                          psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
                          g_psx_lines_per_frame, psx_video_timing_generation());
}

// The four device times come from calls of their own, given the current i_mask, so a client can
// set them beside the combined figure and see which device accounts for it.
void handle_cycles_to_next_event(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, i_mask, cycles_to_next_event(), timers_cycles_to_irq(i_mask),
                          cdrom_cycles_to_irq(i_mask), dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

void handle_timers_state(int id, const char *)
{
    uint16_t count[3] = {}, target[3] = {};
    uint32_t mode[3] = {}, line_state[3] = {}, frac[3] = {};
    timers_get_snapshot(count, mode, target, line_state, frac);
    char text[512];
    // The header is at most 38 characters and a timer at most 101, about 340 in all, so n stays
    // below 512. A longer format needs this sum redone, because snprintf returns the untruncated
    // length and sizeof text - n would wrap.
    int n = snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ++ch)
        n += snprintf(text + n, sizeof text - n,
                      "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                      ch ? "," : "", ch, count[ch], mode[ch], target[ch], static_cast<int>(line_state[ch]), frac[ch]);
    snprintf(text + n, sizeof text - n, "]}");
    debug_server_send_line(text);
}
