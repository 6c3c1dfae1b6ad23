// Frozen and uncharged guest-time windows: guest code that runs without
// moving the console's time (mod render passes, uncharged guest calls).
#pragma once
#include <stdint.h>

extern "C" {
// The timing state a window saves at its start and restores at its end.
typedef struct PsxCycleFreezeState {
    uint64_t cycle;
    uint64_t next_service;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t *local_acc;
    uint32_t local_acc_value;
    uint32_t in_service;
    uint32_t bb_defer;
    uint32_t gcs_frac;
    uint32_t gcs_open;
    uint32_t gcs_ram_open;
} PsxCycleFreezeState;

int psx_cycle_freeze_begin(PsxCycleFreezeState *state, uint64_t budget, void (*overrun)(uint64_t budget));
void psx_cycle_freeze_end(PsxCycleFreezeState *state);
int psx_cycle_uncharged_begin(PsxCycleFreezeState *state, uint64_t budget);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(PsxCycleFreezeState *state);
}
