// GP0 command decode: the port hands every complete command here.
#pragma once
#include <stdint.h>

extern "C" {
// Runs the command in gp0_cmd_buf: the execute frame (counters, frame
// marks, widescreen view stage, census, overhang), then dispatches it once.
void gp0_execute_command(void);
// The decoder proper, a switch on the opcode (word 0 bits 24-31).
void gp0_dispatch_command(uint32_t opcode);
// Drawing commands 0x20-0x7F: polygons, lines and rectangles.
void gp0_decode_draw(uint32_t opcode);
void gp0_draw_polygon(uint32_t opcode);
void gp0_draw_line(uint32_t opcode);
void gp0_draw_rect(uint32_t opcode);
// A GP0 word the GPU does not carry out (0x1F, polylines reaching the
// decoder, 0xF0-0xFE): counted, the first one logged.
void gp0_note_ignored(uint32_t word);

// ---- Word decoding shared by every primitive ----
// RGB555 of a 0x00BBGGRR colour word, bit 15 clear.
uint16_t gp0_color15(uint32_t c24);
// Vertex word of the current command: Y bits 16-26 and X bits 0-10, both
// sign-extended; X takes bits 0-15 in host background and wide world packets.
void gp0_parse_vertex(uint32_t word, int *x, int *y);
// The same with the X width decided once per command: 16 or 11 bits.
int gp0_vertex_x_bits(void);
void gp0_parse_vertex_bits(uint32_t word, int x_bits, int *x, int *y);
// Whether packets from `source` carry 16-bit vertex X.
int gp0_wide_x_packet(uint32_t source);
// The draw mode as a page attribute (the page of textured rectangles).
uint16_t gp0_draw_mode_tpage(void);
// Blending of the current command (bit 25 with the draw mode's
// semi-transparency), with its colour modulation first when asked.
void gp0_set_command_blending(int modulate);
// A host background arena is configured.
int gp0_host_arena_active(void);
// The arena's physical base and byte size (0: none).
void gp0_set_host_arena(uint32_t base, uint32_t size);
// A 32-byte packet of the host background arena, by its word-0 address.
int gp0_host_background_packet(uint32_t source);
// A textured polygon's page attribute (UV1 word bits 16-24, and bit 27
// for texture disable) into the draw-mode state.
void gp0_update_texpage(uint32_t uv1_word);
// Texture disable from bit 11 of a page attribute or GP0 E1 word: it
// reaches the state only while GP1 0x09 allows it, else it reads 0.
void gp0_set_texture_disable(uint32_t texpage);
// The current frame number: low 32 bits of the presenter's counter.
uint32_t gp0_frame_number(void);
// The frame's background phase (before its first shaded polygon): a new
// frame restarts it (1 when this call did), the end closes it.
int gp0_bg_phase_begin(uint32_t frame);
void gp0_bg_phase_end(void);
int gp0_bg_phase_over(void);
// The command being executed: its words, its word count (0 for polylines
// and undefined opcodes) and the guest address of word 0 (0xFFFFFFFF
// when unknown).
const uint32_t *gp0_current_command(int *count, uint32_t *source);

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

// ---- Records of the diagnostics (kept in the GPU's statistics) ----
// Primitive census: one record per drawing command while switched on.
#define GP0_CENSUS_CAPACITY 0x200000u
typedef struct WsCensusRecord {
    uint32_t frame;
    uint32_t src_addr;
    int16_t cam_x, cam_y;
    int16_t x, y;
    int16_t xmin, xmax;
    uint16_t base_x;
    uint8_t opcode;
    uint8_t tagged;
} WsCensusRecord;

// Shaded-quad capture.
typedef struct SqCapRecord {
    int32_t x[4], y[4];
    uint32_t color[4]; // 24-bit
} SqCapRecord;

// Transfer histories.
typedef struct GpuUploadRecord {
    uint16_t x, y, w, h;
    uint32_t first_words[4]; // filled by the port
    uint32_t words_received; // counted by the port
    uint32_t func;
    uint32_t sp, ra;
    uint64_t r17_r18; // r17 low, r18 high
    uint64_t a0_a1;   // a0 low, a1 high
    uint32_t frame;
    uint32_t stack[10];
} GpuUploadRecord;

typedef struct GpuDownloadRecord {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t sp;
    uint32_t r17;
    uint32_t read_words[4]; // the first GPUREAD values
    uint32_t reads;         // GPUREAD reads of the transfer
    uint32_t frame;
} GpuDownloadRecord;
}
