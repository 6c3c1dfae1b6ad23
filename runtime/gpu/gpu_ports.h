// GPU ports: GP0/GPUREAD at 0x1F801810, GP1/GPUSTAT at 0x1F801814, and the
// display side's vblank tick.
#pragma once
#include <stdint.h>

extern "C" {
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
// Names the guest address (or packet key) of the next GP0 word.
void gpu_set_gp0_source(uint32_t source);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
// Once per vblank event, after line 0 was raised.
void gpu_vblank_tick(void);
// Drops a present the GPU had deferred (after a state restore).
void gpu_vblank_clear_deferred_present(void);
}
