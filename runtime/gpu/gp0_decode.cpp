// GP0 command decode: the execute frame that counts every command, the
// opcode switch, and the word decoding rules that every primitive shares.
#include "gpu/gp0_decode.h"

#include "gpu/gpu_state.h"
#include "gpu/ws_config.h"
#include "psx_memory.h"

#include <cstdio>

namespace {

constexpr uint32_t kHostPacketMarkerA = 0x51394247u;
constexpr uint32_t kHostPacketMarkerB = 0x51394248u;
constexpr uint32_t kHostPacketStride = 32;

bool s_ignored_logged = false;

bool in_range(uint32_t opcode, uint32_t first, uint32_t last)
{
    return opcode >= first && opcode <= last;
}

void count_command_class(uint32_t opcode)
{
    if (in_range(opcode, 0x20, 0x7F))
        ++gp0_draw_count;
    else if (opcode <= 0x01)
        ++gp0_nop_count;
    else if (opcode == 0x02)
        ++gp0_fill_count;
    else if (in_range(opcode, 0x80, 0xDF))
        ++gp0_copy_count;
    else if (in_range(opcode, 0xE1, 0xE6))
        ++gp0_env_count;
}

// GP0 0x1F asks for the GPU interrupt: only the GPUSTAT flag is set.
void request_gpu_interrupt(uint32_t word)
{
    irq1_flag = 1;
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

// A host background packet: a 32-byte slot of the host arena whose word 6
// carries one of the two host packet markers.
bool host_background_packet(uint32_t source)
{
    const uint32_t base = g_bg2d_host_base;
    const uint32_t size = g_bg2d_host_size;
    const uint32_t phys = source & 0x1FFFFFFFu;
    if (size < kHostPacketStride || phys == 4 || phys < base + 4)
        return false;
    const uint32_t offset = phys - base - 4;
    if (offset % kHostPacketStride != 0 || offset > size - kHostPacketStride)
        return false;
    uint32_t marker = 0;
    if (!psx_peek_word(source + 24, &marker))
        return false;
    marker &= 0x7FFFFFFFu;
    return marker == kHostPacketMarkerA || marker == kHostPacketMarkerB;
}

bool wide_world_packet()
{
    return g_bg2d_host_size != 0 && ws_mode == 2 && !gpu_ws_present_native_43() && ws_tagged_world_primitive();
}

int sign_extend(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int>(value ^ sign) - static_cast<int>(sign);
}

} // namespace

extern "C" {

void gp0_execute_command(void)
{
    const uint32_t opcode = gp0_cmd_buf[0] >> 24;
    ++gp0_opcode_count[opcode];
    count_command_class(opcode);
    gp0_dispatch_command(opcode);
}

void gp0_dispatch_command(uint32_t opcode)
{
    opcode &= 0xFF;
    if (opcode == 0x02)
        gp0_exec_fill_rect();
    else if (opcode == 0x1F)
        request_gpu_interrupt(gp0_cmd_buf[0]);
    else if (in_range(opcode, 0x20, 0x7F))
        gp0_decode_draw(opcode);
    else if (in_range(opcode, 0x80, 0x9F))
        gp0_exec_copy_rect();
    else if (in_range(opcode, 0xA0, 0xBF))
        gp0_exec_cpu_to_vram();
    else if (in_range(opcode, 0xC0, 0xDF))
        gp0_exec_vram_to_cpu();
    else if (in_range(opcode, 0xF0, 0xFE))
        gp0_note_ignored(gp0_cmd_buf[0]);
    else if (opcode >= 0xE0)
        dispatch_environment(opcode);
    // 0x00-0x01 and 0x03-0x1E: no-operations and cache commands
}

// Primitives are decoded by the primitive decoder and drawn through gr_*;
// it is not part of the GPU yet, so drawing commands draw nothing.
void gp0_decode_draw(uint32_t /*opcode*/) {}

void gp0_note_ignored(uint32_t word)
{
    ++gp0_ignored_count;
    if (s_ignored_logged)
        return;
    s_ignored_logged = true;
    std::fprintf(stderr,
                 "velmorant: GPU GP0 command 0x%02X (word 0x%08X) carried out as a no-operation; "
                 "later ones are only counted\n",
                 word >> 24, word);
}

uint16_t gp0_color15(uint32_t c24)
{
    return static_cast<uint16_t>(((c24 >> 3) & 0x1Fu) | ((c24 >> 6) & 0x3E0u) | ((c24 >> 9) & 0x7C00u));
}

int gp0_wide_x_packet(uint32_t source)
{
    return host_background_packet(source) || wide_world_packet();
}

void gp0_parse_vertex(uint32_t word, int *x, int *y)
{
    *y = sign_extend(word >> 16, 11);
    *x = sign_extend(word, gp0_wide_x_packet(gp0_cmd_source_addr) ? 16 : 11);
}
}
