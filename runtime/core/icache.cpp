// Instruction-cache timing model. The model is off until it is built out:
// resets and isolated stores change nothing.
#include "core/icache.h"

extern "C" {
void psx_icache_reset(void) {}
void psx_icache_isc_store(uint32_t, uint32_t, uint32_t) {}
}
