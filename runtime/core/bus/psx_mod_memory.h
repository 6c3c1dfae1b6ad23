/*
 * Mod memory arenas: guest-addressable memory the game does not know about.
 * The mod arena is seen at physical 0x1F000000 (handed out as 0x9F000000 +
 * offset), the GPU-DMA arena at physical 0x00800000 (0x80800000 + offset).
 * Both are bump allocators, reset per mod session, and transactional during
 * mod render passes.
 */
#ifndef PSX_MOD_MEMORY_H
#define PSX_MOD_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_ARENA_BYTES 0x100000u
#define PSX_MOD_ARENA_BASE 0x9F000000u
#define PSX_MOD_ARENA_PHYS 0x1F000000u
#define PSX_GPU_DMA_ARENA_BYTES 0x800000u
#define PSX_GPU_DMA_ARENA_BASE 0x80800000u
#define PSX_GPU_DMA_ARENA_PHYS 0x00800000u

/* The memory a render-pass store goes to instead of the live machine. */
typedef struct RenderPassStoreView {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;
    int cache_isolated;
    void (*mmio_write)(uint32_t phys, uint32_t value, uint32_t size);
} RenderPassStoreView;

/* Refusal classes of a render-pass store; -1 means applied. */
enum {
    RENDER_PASS_STORE_APPLIED = -1,
    RENDER_PASS_REFUSE_SPU = 0,
    RENDER_PASS_REFUSE_CDROM = 1,
    RENDER_PASS_REFUSE_TIMERS = 2,
    RENDER_PASS_REFUSE_DMA = 3,
    RENDER_PASS_REFUSE_GPU = 4,
    RENDER_PASS_REFUSE_OTHER = 5,
};

/* Non-zero while a mod render pass runs: the bus, the clock, DMA and the GPU
 * then keep the live machine out of the pass's reach. */
extern int32_t g_psx_render_pass_active;
extern uint64_t g_render_pass_dropped_writes[6];

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);

uint32_t psx_gpu_packet_key(uint32_t address);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
const uint8_t *psx_mod_gpu_dma_read_view(uint32_t address, uint32_t length);
int psx_mod_write_gpu_draw_memory(uint32_t address, const void *src, uint32_t length);

uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t *buffer);
int psx_mod_memory_snapshot_validate(const uint8_t *buffer, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t *buffer, uint32_t size);

int psx_mod_memory_begin_session(int flag);
int psx_mod_memory_reset_session(void);

/* The slot stores' path while a mod render pass is active. */
void render_pass_store(uint32_t address, uint32_t value, uint32_t size);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

/* Host pointer to an access of `size` bytes at arena offset o when it lies
 * inside the arena's used part (bytes: o < used), else null. The bus decodes
 * through these. */
uint8_t *psx_mod_arena_span(uint32_t offset, uint32_t size);
uint8_t *psx_gpu_dma_arena_span(uint32_t offset, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* PSX_MOD_MEMORY_H */
