// Root counters: three 16-bit counters at 0x1F801100 + 0x10 * n that count
// guest time from a selectable clock and raise interrupt lines 4..6.
#pragma once
#include <stdint.h>

extern "C" {
// Register access (counter value, mode, target) by physical address.
uint32_t timers_read(uint32_t phys);
void timers_write(uint32_t phys, uint32_t value);

// Advances all three counters by guest cycles.
void timers_advance(uint32_t cycles);
// Guest cycles to the next interrupt event of a counter whose I_MASK bit is
// set in i_mask; 0xFFFFFFFF when none.
uint32_t timers_cycles_to_irq(uint32_t i_mask);

void timers_init(void);
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]);
// Whether the values are a state the counters can be in: mode bits the
// register has, a toggle output of 0 or 1, and no more cycles kept towards
// the next tick than the counter's clock divider takes (none for a counter
// on the system clock), so that every advance makes progress.
int timers_snapshot_valid(const uint32_t mode[3], const uint32_t toggle[3], const uint32_t frac[3]);
void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]);
// One counter's values for the freeze watchdog; null outputs are skipped.
void timers_get_debug(uint32_t index, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired);
}
