// The console's devices as the core reaches them; without any, the answers
// of an empty register window and a quiet time line.
#include "console_devices.h"

#include "core/base/hook_table.h"

namespace {

// The largest uint32_t, so no cycle count compares later than it; a 0 here would read as an
// interrupt due at once.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

uint32_t read_zero(uint32_t)
{
    return 0;
}
uint32_t read_zero_port()
{
    return 0;
}
void drop(uint32_t, uint32_t) {}
void drop_masked(uint32_t, uint32_t, uint32_t) {}
void drop_word(uint32_t) {}
void nothing() {}
// Also fills sio_get_seq, where the 0 is a constant value rather than a no.
int answer_no()
{
    return 0;
}
// The table holds this flag's address, so it must be an object with static lifetime, not a plain
// literal.
constexpr bool kNoCardWatch = false;

int no_card_write(uint32_t, uint32_t, uint32_t)
{
    return 0;
}
uint32_t no_event(uint32_t)
{
    return kNoEvent;
}
// Zero of the offered reads are skipped, whatever the limit, so a caller still has to make each
// one itself.
uint32_t skip_no_reads(uint32_t, uint32_t)
{
    return 0;
}
uint16_t spu_off()
{
    return 0;
}

// Every member is set, so a call through the table needs no null test. A member added to
// PsxConsoleDevices but left out here would be null; entries must keep the declaration order.
constexpr PsxConsoleDevices kNoDevices = {
    .sio_read = read_zero,
    .sio_read_status = read_zero_port,
    .sio_status_reads_skip = skip_no_reads,
    .sio_write = drop,
    .dma_read = read_zero,
    .dma_write = drop,
    .dma_write_masked = drop_masked,
    .cdrom_read = read_zero,
    .cdrom_write = drop,
    .gpu_read_gpuread = read_zero_port,
    .gpu_read_gpustat = read_zero_port,
    .gpu_set_gp0_source = drop_word,
    .gpu_write_gp0 = drop_word,
    .gpu_write_gp1 = drop_word,
    .mdec_read = read_zero,
    .mdec_write = drop,
    .spu_read = read_zero,
    .spu_write = drop,
    .sio_tick = drop_word,
    .sio_card_handoff_on_imask = drop,
    .sio_card_protocol_active = answer_no,
    .sio_get_seq = answer_no,
    .card_data_writes_check = no_card_write,
    .card_data_writes_armed = &kNoCardWatch,
    .cdrom_cycles_to_irq = no_event,
    .dma_cycles_to_irq = no_event,
    .sio_cycles_to_irq = no_event,
    .spu_ctrl_read = spu_off,
    .gpu_vblank_tick = nothing,
    .gpu_vblank_clear_deferred_present = nothing,
    .gpu_vblank_flush_present = nothing,
    .dma_cdrom_transfer_active = answer_no,
    .cdrom_load_in_progress = answer_no,
    .devices_catch_up_splits_freely = answer_no,
    .pgxp_invalidate_word = drop_word,
};

} // namespace

extern "C" {
// Copied from a constexpr table, so it is filled before any dynamic initialiser runs.
PsxConsoleDevices g_psx_devices = kNoDevices;
uint8_t g_psx_present_deferred = 0;

// Passes kNoDevices as the fallback, so a null argument still leaves a callable table.
void psx_console_devices_install(const PsxConsoleDevices *devices)
{
    psx_hook_table_install(g_psx_devices, kNoDevices, devices);
}
}
