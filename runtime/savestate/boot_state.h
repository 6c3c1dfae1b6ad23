// Save-state loading: flags the core reads after a snapshot was restored.
#pragma once
#include "core/time/cycles.h"

#include <stdint.h>

extern "C" {
// Netplay rollback recovery pc after a run ended at pc 0; this build has no
// netplay and never supplies one (0).
uint32_t psx_netplay_rb_recover_null_pc(void *cpu, uint32_t *out);
}
