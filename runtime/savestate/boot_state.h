// Save-state loading: flags the core reads after a snapshot was restored.
#pragma once
#include <stdint.h>

extern "C" {
// Set when the loaded snapshot carried the CPU context's timing fields.
extern int32_t g_boot_state_cpu_timing_restored;

// Netplay rollback recovery pc after a run ended at pc 0; this build has no
// netplay and never supplies one (0).
uint32_t psx_netplay_rb_recover_null_pc(void *cpu, uint32_t *out);
}
