/*
 * Gathers the device state a guest can read into one comparable value and prints it field by
 * field, so a failed comparison shows which part differs.
 */
#include "devices_left_behind.h"

#include "core/bus/mmio.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"

namespace test_support {

DevicesLeftBehind devices_left_behind()
{
    DevicesLeftBehind d;
    // Taken before the counter read below, since bringing the devices to now may raise further
    // interrupt bits.
    d.i_stat = mmio_read_sized(0x1F801070, 4);
    mmio_read_sized(0x1F801100, 4); // a counter shows elapsed time: every device comes to now
    uint16_t count[3], target[3];
    uint32_t toggle[3];
    timers_get_snapshot(count, d.timer_modes, target, toggle, d.timer_fracs);
    // Only the counts need widening from 16 bits; targets and toggles are dropped.
    for (uint32_t n = 0; n < 3; ++n)
        d.timer_counts[n] = count[n];
    d.cycles = psx_get_cycle_count();
    d.since_vblank = interrupts_get_cycles_since_vblank();
    return d;
}

void PrintTo(const DevicesLeftBehind &d, std::ostream *out)
{
    *out << "i_stat " << d.i_stat << ", cycles " << d.cycles << ", since vblank " << d.since_vblank;
    for (uint32_t n = 0; n < 3; ++n)
        *out << ", counter " << n << " " << d.timer_counts[n] << "/" << d.timer_modes[n] << "/" << d.timer_fracs[n];
}

} // namespace test_support
