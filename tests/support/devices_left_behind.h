// What a run left in the devices the guest can read back: I_STAT as it
// stood, then, once a root counter read has brought every device to now,
// the counters, the clock and the vblank phase. Tests that drive the same
// program with and without catching the devices up at every read compare
// these.
#pragma once

#include <cstdint>
#include <ostream>

namespace test_support {

struct DevicesLeftBehind {
    uint32_t i_stat = 0;
    uint32_t timer_counts[3] = {}, timer_modes[3] = {}, timer_fracs[3] = {};
    uint64_t cycles = 0;
    uint32_t since_vblank = 0;

    bool operator==(const DevicesLeftBehind &) const = default;
};

// Reads the devices through the bus as the guest would.
DevicesLeftBehind devices_left_behind();

void PrintTo(const DevicesLeftBehind &d, std::ostream *out);

} // namespace test_support
