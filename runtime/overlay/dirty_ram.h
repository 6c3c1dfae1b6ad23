// The RAM-code interpreter: guest code outside the translated image.
#pragma once
#include <stdint.h>

extern "C" {
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
}
