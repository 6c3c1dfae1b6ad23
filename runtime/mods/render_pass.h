// Mod render passes: guest render code re-run in a transaction whose stores
// go to a view of memory instead of the live machine.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct RenderPassStoreView {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;
    int cache_isolated;
    void (*mmio_write)(uint32_t phys, uint32_t value, uint32_t size);
} RenderPassStoreView;

// Refusal classes of a render-pass store; -1 means applied.
enum {
    RENDER_PASS_STORE_APPLIED = -1,
    RENDER_PASS_REFUSE_SPU = 0,
    RENDER_PASS_REFUSE_CDROM = 1,
    RENDER_PASS_REFUSE_TIMERS = 2,
    RENDER_PASS_REFUSE_DMA = 3,
    RENDER_PASS_REFUSE_GPU = 4,
    RENDER_PASS_REFUSE_OTHER = 5,
};

extern int32_t g_psx_render_pass_active;

int psx_mod_host_output_scope(void);
int render_pass_store_to(const RenderPassStoreView *view, uint32_t address, uint32_t value, uint32_t size);
}
