// GP0 command decode: the port hands every complete command here.
#pragma once
#include <stdint.h>

extern "C" {
// Runs the command in gp0_cmd_buf: counts it, then dispatches it once.
void gp0_execute_command(void);
// The decoder proper, a switch on the opcode (word 0 bits 24-31).
void gp0_dispatch_command(uint32_t opcode);
// Drawing commands 0x20-0x7F (polygons, lines, rectangles). The primitive
// decoder plugs in here; until then they are counted and not drawn.
void gp0_decode_draw(uint32_t opcode);
// A GP0 word the GPU does not carry out (0x1F, 0xF0-0xFE): counted, the
// first one logged.
void gp0_note_ignored(uint32_t word);

// ---- Word decoding shared by every primitive ----
// RGB555 of a 0x00BBGGRR colour word, bit 15 clear.
uint16_t gp0_color15(uint32_t c24);
// Vertex word of the current command: Y bits 16-26 and X bits 0-10, both
// sign-extended; X takes bits 0-15 in host background and wide world packets.
void gp0_parse_vertex(uint32_t word, int *x, int *y);
// Whether packets from `source` carry 16-bit vertex X.
int gp0_wide_x_packet(uint32_t source);

// ---- Fills, transfers and environment commands ----
void gp0_exec_fill_rect(void);
void gp0_exec_copy_rect(void);
void gp0_exec_cpu_to_vram(void);
void gp0_exec_vram_to_cpu(void);
// Ends a CPU-to-VRAM transfer once its last pixel is in VRAM.
void gp0_commit_cpu_to_vram(void);
void gp0_exec_draw_mode(void);
void gp0_exec_texture_window(void);
void gp0_exec_draw_area_tl(void);
void gp0_exec_draw_area_br(void);
void gp0_exec_draw_offset(void);
void gp0_exec_mask_bits(void);
}
