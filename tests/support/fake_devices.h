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

    uint32_t horizon() const
    {
        if (!event_at)
            return 0xFFFFFFFFu;
        return event_at > psx_cycle_count ? static_cast<uint32_t>(event_at - psx_cycle_count) : 0;
    }

    void advance(uint32_t k)
    {
        steps.push_back(k);
        last_seen = psx_cycle_count;
        if (event_at && psx_cycle_count >= event_at) {
            fired_at.push_back(psx_cycle_count);
            event_at = period ? event_at + period : 0;
        }
    }
};

// Two fake devices installed as the whole device table.
class FakeDeviceClock : public ::testing::Test {
protected:
    static inline FakeDevice s_a, s_b;
    static inline int s_scheduled_calls = 0;

    static uint32_t a_horizon() { return s_a.horizon(); }
    static uint32_t b_horizon() { return s_b.horizon(); }
    static uint32_t a_idle(uint32_t mask) { return (mask & 1) ? s_a.horizon() : 0xFFFFFFFFu; }
    static uint32_t b_idle(uint32_t mask) { return (mask & 2) ? s_b.horizon() : 0xFFFFFFFFu; }
    static void a_advance(uint32_t k) { s_a.advance(k); }
    static void b_advance(uint32_t k) { s_b.advance(k); }
    static void scheduled() { ++s_scheduled_calls; }

    static inline const PsxDeviceService kDevices[] = {
        {"a", a_horizon, a_idle, a_advance},
        {"b", b_horizon, b_idle, b_advance},
    };
    static inline const PsxDeviceTable kTable = {scheduled, kDevices, 2};

    void SetUp() override
    {
        s_a = FakeDevice{};
        s_b = FakeDevice{};
        s_scheduled_calls = 0;
        psx_devices_install(&kTable);
        psx_guest_cycle_scale_set(1);
        psx_cycles_reset_for_boot();
    }

    void TearDown() override
    {
        psx_devices_install(nullptr);
        psx_guest_cycle_scale_set(1);
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set_gated(0);
        g_event_step_conservative = 0;
        g_ls_replay_active = 0;
        g_psx_gcs_batch = 0;
        psx_cycles_reset_for_boot();
    }

    // Runs the first service (deadline 0 at boot) so later charges start from
    // a settled deadline.
    void settle()
    {
        psx_devices_service_to_now();
        s_a.steps.clear();
        s_b.steps.clear();
    }
};

// The fake devices, settled, around a freshly initialised CPU context.
class FakeDeviceCpuTest : public FakeDeviceClock {
protected:
    CPUState cpu{};

    void SetUp() override
    {
        FakeDeviceClock::SetUp();
        psx_cpu_init_state(&cpu);
        settle();
    }
};

} // namespace test_support
