// Render-pass store routing: a store made while a pass runs lands in the
// pass's view of RAM and scratchpad, or reaches the few device registers that
// a pass may drive; everything else is refused by device class.
#include "render_pass_internal.h"

#include "psx_cpu.h"
#include "core/exec/dispatch.h"
#include "core/exec/exec_state.h"

#include <cstdio>

namespace {
uint32_t s_device_read_prints = 0;
constexpr uint32_t kDeviceReadPrintLimit = 4;

void store_le(uint8_t *base, uint32_t limit, uint32_t offset, uint32_t value, uint32_t size)
{
    for (uint32_t i = 0; i < size && offset + i < limit; ++i)
        base[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool in_range(uint32_t p, uint32_t lo, uint32_t hi)
{
    return p >= lo && p <= hi;
}

bool overlaps(uint32_t p, uint32_t size, uint32_t lo, uint32_t hi)
{
    return p <= hi && p + (size ? size - 1 : 0) >= lo;
}

// Devices whose registers a pass may not read: their reads have side effects
// (received bytes, drive responses, decoder data) or depend on live progress.
bool device_read_refused(uint32_t p, uint32_t size)
{
    return overlaps(p, size, 0x1F801040, 0x1F80105F) || overlaps(p, size, 0x1F801800, 0x1F801803) ||
           overlaps(p, size, 0x1F801820, 0x1F801827) || overlaps(p, size, 0x1F801C00, 0x1F801FFF);
}

void print_device_read_fault(uint32_t p)
{
    if (s_device_read_prints >= kDeviceReadPrintLimit)
        return;
    ++s_device_read_prints;
    const CPUState *cpu = debug_cpu_ptr;
    std::fprintf(stderr,
                 "velmorant: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X "
                 "last_store=0x%08X\n",
                 p, cpu ? cpu->pc : 0u, g_debug_current_func_addr, cpu ? cpu->gpr[31] : 0u,
                 g_debug_last_store_pc);
}

} // namespace

extern "C" {
uint64_t g_render_pass_device_read_faults = 0;

int render_pass_mmio_read_allowed(uint32_t phys, uint32_t size)
{
    if (!g_psx_render_pass_active || !device_read_refused(phys, size))
        return 1;
    ++g_render_pass_device_read_faults;
    print_device_read_fault(phys);
    render_pass_device_read_refused(phys, size);
    return 0;
}

int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t size)
{
    if (address > 0xBFFFFFFFu)
        return RENDER_PASS_REFUSE_OTHER;
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!in_range(p, 0x1F801000, 0x1F803FFF))
        return RENDER_PASS_REFUSE_OTHER;
    // GP1 takes only the DMA direction (0x04) and information requests
    // (0x10); GP0 only whole words. A store to a byte inside either port is
    // a GPU store of the wrong size.
    if (p == 0x1F801814)
        return size == 4 && ((value >> 24) == 0x04 || (value >> 24) == 0x10) ? RENDER_PASS_STORE_APPLIED
                                                                              : RENDER_PASS_REFUSE_GPU;
    if (p == 0x1F801810)
        return size == 4 ? RENDER_PASS_STORE_APPLIED : RENDER_PASS_REFUSE_GPU;
    if (in_range(p, 0x1F801810, 0x1F801817))
        return RENDER_PASS_REFUSE_GPU;
    // Interrupt status and mask, DMA control and interrupt, and the GPU and
    // ordering-table clear channels: what drawing a frame needs.
    if (in_range(p, 0x1F801070, 0x1F801077) || in_range(p, 0x1F8010F0, 0x1F8010F7) ||
        in_range(p, 0x1F8010A0, 0x1F8010AF) || in_range(p, 0x1F8010E0, 0x1F8010EF))
        return RENDER_PASS_STORE_APPLIED;
    if (in_range(p, 0x1F801C00, 0x1F801FFF))
        return RENDER_PASS_REFUSE_SPU;
    if (in_range(p, 0x1F801800, 0x1F801803))
        return RENDER_PASS_REFUSE_CDROM;
    if (in_range(p, 0x1F801100, 0x1F80112F))
        return RENDER_PASS_REFUSE_TIMERS;
    if (in_range(p, 0x1F801080, 0x1F8010FF))
        return RENDER_PASS_REFUSE_DMA;
    return RENDER_PASS_REFUSE_OTHER;
}

int render_pass_store_to(const RenderPassStoreView *view, uint32_t address, uint32_t value, uint32_t size)
{
    if (address > 0xBFFFFFFFu)
        return RENDER_PASS_REFUSE_OTHER;
    if (view->cache_isolated)
        return RENDER_PASS_STORE_APPLIED;
    uint32_t p = address & 0x1FFFFFFFu;
    if (p < 0x800000u && view->ram_size)
        p %= view->ram_size;
    if (p < view->ram_size) {
        store_le(view->ram, view->ram_size, p, value, size);
        return RENDER_PASS_STORE_APPLIED;
    }
    if (p < 0x1F800000u)
        return RENDER_PASS_REFUSE_OTHER;
    if (p - 0x1F800000u < view->scratchpad_size) {
        store_le(view->scratchpad, view->scratchpad_size, p - 0x1F800000u, value, size);
        return RENDER_PASS_STORE_APPLIED;
    }
    const int cls = render_pass_mmio_class(p, value, size);
    if (cls == RENDER_PASS_STORE_APPLIED && view->mmio_write)
        view->mmio_write(p, value, size);
    return cls;
}
}
