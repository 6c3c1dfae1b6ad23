// The GPU's saved state: the 288-byte GPU section of save states, rewind
// and the determinism digests (VRAM is a section of its own), its text dump
// for co-simulation, the render-pass checkpoint and the 64-bit state hash
// of render-pass verification. Emulation thread only, at safe points.
#pragma once
#include <stdint.h>

#define GPU_SNAPSHOT_BYTES 288u

extern "C" {
uint32_t gpu_snapshot_bytes(void);
// Writes gpu_snapshot_bytes() bytes.
void gpu_snapshot_write(void *buf);
// 1 after a restore; 0, with the GPU unchanged, for a section of another
// size or one holding a state the GPU cannot be in.
int gpu_snapshot_read(const void *buf, uint32_t size);
// 1 when gpu_snapshot_read would restore the section; nothing is changed.
int gpu_snapshot_validate(const void *buf, uint32_t size);

// The same section under the co-simulation harness's names.
uint32_t gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(void *buf);
// One line " name value ..." of the register state, cut to size and
// terminated; nothing for a null buffer or size < 2.
void gpu_cosim_dump(char *buf, uint32_t size);

// The render-pass checkpoint: one, taken before a mod render pass and put
// back (and used up) after it.
int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
// FNV-1a of the section, then of the GPUSTAT poll count.
uint64_t gpu_pass_state_hash(void);
}
