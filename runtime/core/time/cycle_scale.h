// Guest cycle scale: the emulated CPU runs S times faster than the console
// while device time keeps its periods. Charges are multiplied by a Q16
// reciprocal of the live scale with a kept fraction.
#pragma once
#include <stdint.h>

extern "C" {
extern int32_t g_psx_gcs_batch; // scaled per-instruction charges may be batched

typedef uint32_t (*PsxGcsRamReader)(uint32_t phys, uint32_t size);

// n scaled by the live scale, carrying the fraction (identity at 1:1).
uint32_t psx_guest_cycle_scale_apply(uint32_t n);

// The power-on state: 1:1, no gates, no RAM reader, no kept fraction, no
// batching.
void psx_guest_cycle_scale_reset(void);
void psx_guest_cycle_scale_set(uint32_t scale);
void psx_guest_cycle_scale_set_gated(int gated);
int psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_gate_open(int open);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
// {fraction, mod gate open, RAM gates open}
void psx_guest_cycle_scale_snapshot(uint32_t out[3]);
void psx_guest_cycle_scale_restore(const uint32_t in[3]);
}
