// Scriptable devices on the guest time line: each has an optional periodic
// event and records every advance it receives, so tests can see exactly when
// and by how much device service moved them.
#pragma once

#include "psx_cpu.h"
#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"
#include "overlay/lockstep.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_support {

struct FakeDevice {
    uint64_t event_at = 0; // absolute cycle of the next event, 0 = none
    uint64_t period = 0;   // re-arm distance after an event, 0 = one-shot
    std::vector<uint32_t> steps;     // every advance, in cycles
    std::vector<uint64_t> fired_at;  // clock at each event
    uint64_t last_seen = 0;          // clock after the last advance

    // Cycles to the next event; all ones without one.
    uint32_t horizon() const;
    // Records an advance of k cycles and fires the event when it is due.
    void advance(uint32_t k);
};

// Two fake devices installed as the whole device table.
class FakeDeviceClock : public ::testing::Test {
protected:
    static FakeDevice s_a, s_b;
    static int s_scheduled_calls;

    static uint32_t a_horizon();
    static uint32_t b_horizon();
    static uint32_t a_idle(uint32_t mask);
    static uint32_t b_idle(uint32_t mask);
    static void a_advance(uint32_t k);
    static void b_advance(uint32_t k);
    static void scheduled();

    static const PsxDeviceService kDevices[2];
    static const PsxDeviceTable kTable;

    void SetUp() override;
    void TearDown() override;

    // Runs the first service (deadline 0 at boot) so later charges start from
    // a settled deadline.
    void settle();
};

// The fake devices, settled, around a freshly initialised CPU context.
class FakeDeviceCpuTest : public FakeDeviceClock {
protected:
    CPUState cpu{};

    void SetUp() override;
};

} // namespace test_support
