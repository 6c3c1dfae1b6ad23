// Texture banks: 16-bit images in VRAM pixel format that plugins define
// under ids 1 to 0xFFFF, held in host memory (at most 256 MiB in all), and
// texture packet regions: guest memory a plugin allocated for GPU packets,
// where a shaded textured triangle carries a bank id in its unused colour
// bytes and may be followed by a precision record. The GPU asks whether a
// packet is bank-tagged; the OpenGL renderer asks for a bank's pixels, which
// a resolver may supply the first time they are needed.
#pragma once
#include <stdint.h>

extern "C" {

enum {
    PSX_TEXTURE_BANK_COUNT = 65536,
    PSX_TEXTURE_BANK_BUDGET = 0x10000000, // bytes of pixels in all banks
    PSX_TEXTURE_PACKET_REGIONS = 16,
    PSX_TEXTURE_PACKET_BYTES = 36,        // the tagged triangle
    PSX_TEXTURE_PRECISION_BYTES = 76,     // the triangle and its precision record
    PSX_TEXTURE_PRECISION_REGION = 80,    // the least region that carries one
    PSX_TEXTURE_PRECISION_MAGIC = 0x48545031,
};

// Called for an empty bank the renderer wants; it may define the bank.
typedef void (*PSXModTextureBankResolver)(uint32_t bank, int32_t *width, int32_t *height);

// Bank id = low 16 bits (0 refused); 1..1024 x 1..512 pixels, copied. A
// defined bank stays: 1 again for the same size and pixels, else 0.
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t *pixels);
// Empties banks first .. first + count - 1 and drops their textures; 0 for
// id 0, no count, a range past 0xFFFF or while the resolver runs.
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
void psx_mod_set_texture_bank_resolver(PSXModTextureBankResolver resolver);
void psx_mod_set_texture_bank_batching(int on);
// A texture packet region from the GPU list arena: its guest address, or 0
// inside a host-output scope, below 40 bytes or with 16 regions made.
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment);

// Frees every bank and region, removes the resolver and batching: 1, or 0
// while the resolver runs or a render pass re-runs guest code.
int mod_texture_banks_reset_session(void);
// With 0 keeps everything (1); otherwise a reset.
int mod_texture_banks_begin_session(int reset);
// The bank's pixels and size (0 x 0 and null when it stays empty after the
// resolver); null for null out-pointers or id 0.
const uint16_t *mod_texture_bank_pixels(uint32_t bank, int32_t *width, int32_t *height);
// The bank id of a 9-word shaded textured triangle lying in a region, or 0.
uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count);
// 1 when the packet is followed by a valid precision record (weights in
// (0, 1], positions within 2,048), the floats written out as checked.
int mod_texture_packet_precision(uint32_t packet_address, float weights[3], float positions[6]);
// Whether a bank draw may join a batch.
int mod_texture_bank_batchable(int bank_selected, int mask_check, uint32_t blend_mode);

// The renderer's forgetting of bank textures, which start-up installs
// (null: nothing to forget).
void mod_texture_banks_set_renderer_forget(void (*forget)(uint32_t first, uint32_t count));
}
