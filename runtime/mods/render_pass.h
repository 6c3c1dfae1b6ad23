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
extern uint64_t g_render_pass_device_read_faults;

int psx_mod_host_output_scope(void);
// 1 when a register read may go ahead: always outside a render pass, and for
// registers other than the serial ports, the CD-ROM, the MDEC and the SPU.
// A refused read is counted as a device-read fault (the first four printed).
int render_pass_mmio_read_allowed(uint32_t phys, uint32_t size);
int render_pass_store_to(const RenderPassStoreView *view, uint32_t address, uint32_t value, uint32_t size);
}
