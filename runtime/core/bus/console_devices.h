// The console's devices as the core reaches them: the register ports the
// register decode forwards to, and what the bus and the interrupt module ask
// of the devices besides. The devices sit above the core (they raise
// interrupts and read the clock), so the core calls them through this table
// only; start-up fills it (psx_console_wire). Until then no device answers:
// register reads give 0, writes are dropped and no device has an event.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct PsxConsoleDevices {
    // ---- Register ports, at the address the decode resolved ----
    uint32_t (*sio_read)(uint32_t phys);
    uint32_t (*sio_read_status)(void); // sio_read of SIO0's status word
    // Status reads made at once while they read `value` and change nothing
    // (sio_status_reads_skip): how many of at most `most`.
    uint32_t (*sio_status_reads_skip)(uint32_t value, uint32_t most);
    void (*sio_write)(uint32_t phys, uint32_t value);
    uint32_t (*dma_read)(uint32_t phys);
    void (*dma_write)(uint32_t phys, uint32_t value);
    void (*dma_write_masked)(uint32_t phys, uint32_t value, uint32_t byte_mask);
    uint32_t (*cdrom_read)(uint32_t phys);
    void (*cdrom_write)(uint32_t phys, uint32_t value);
    uint32_t (*gpu_read_gpuread)(void);
    uint32_t (*gpu_read_gpustat)(void);
    void (*gpu_set_gp0_source)(uint32_t source);
    void (*gpu_write_gp0)(uint32_t word);
    void (*gpu_write_gp1)(uint32_t word);
    uint32_t (*mdec_read)(uint32_t phys);
    void (*mdec_write)(uint32_t phys, uint32_t value);
    uint32_t (*spu_read)(uint32_t phys);
    void (*spu_write)(uint32_t phys, uint32_t value);

    // ---- The serial port: catch-up, memory-card traffic ----
    void (*sio_tick)(uint32_t cycles);
    void (*sio_card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask);
    int (*sio_card_protocol_active)(void);
    int (*sio_get_seq)(void);
    // The memory-card data watch of guest stores (1 when it recorded one).
    int (*card_data_writes_check)(uint32_t phys, uint32_t value, uint32_t size);
    // True while that watch waits for a store (every store must reach it):
    // the serial port's own flag, read where the bus tests it on every
    // serial register read and store fast-path check, with no call.
    const bool *card_data_writes_armed;

    // ---- Interrupt horizons and the vblank ----
    uint32_t (*cdrom_cycles_to_irq)(uint32_t i_mask);
    uint32_t (*dma_cycles_to_irq)(uint32_t i_mask);
    uint32_t (*sio_cycles_to_irq)(uint32_t i_mask);
    uint16_t (*spu_ctrl_read)(void);
    void (*gpu_vblank_tick)(void);
    void (*gpu_vblank_clear_deferred_present)(void);
    // Runs a present the GPU deferred to a safe point; the interrupt check
    // calls it at its exits while g_psx_present_deferred is set.
    void (*gpu_vblank_flush_present)(void);

    // ---- Queries of transfers in progress ----
    int (*dma_cdrom_transfer_active)(void);
    // Non-zero while the CD-ROM drive is loading data for the guest.
    int (*cdrom_load_in_progress)(void);
    // Non-zero while every device's catch-up over a stretch without events
    // comes to the same state whether it runs once or in pieces (the drive
    // only counts its delays down, no DMA transfer moves words with time).
    int (*devices_catch_up_splits_freely)(void);

    // ---- Precision geometry: a written word's precise value is stale ----
    void (*pgxp_invalidate_word)(uint32_t phys);
} PsxConsoleDevices;

extern PsxConsoleDevices g_psx_devices;

// Non-zero while the GPU holds a present deferred to the next safe point.
// The GPU owns it; it lives here so that the interrupt check's quiet path
// sees it without a call.
extern uint8_t g_psx_present_deferred;

// Puts every non-null entry of devices into the table; null leaves the core
// without devices.
void psx_console_devices_install(const PsxConsoleDevices *devices);
}
