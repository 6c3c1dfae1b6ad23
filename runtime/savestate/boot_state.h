// Save-state loading: flags the core reads after a snapshot was restored.
#pragma once
#include <stdint.h>

extern "C" {
// Set when the loaded snapshot carried the CPU context's timing fields.
extern int32_t g_boot_state_cpu_timing_restored;
}
