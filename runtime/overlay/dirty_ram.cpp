// RAM-code interpreter. The interpreter keeps no state yet, so there is
// nothing to discard or resynchronise after a snapshot load.
#include "overlay/dirty_ram.h"

extern "C" {
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
}
