/*
 * Puts two scripted devices in place of the device table and logs how the clock service moves
 * them. The table holds plain function pointers, so static wrappers forward to the static s_a and
 * s_b. Tests share that state, which is why SetUp clears it before installing the table.
 */
#include "fake_devices.h"

namespace test_support {

uint32_t FakeDevice::horizon() const
{
    if (!event_at)
        return 0xFFFFFFFFu;
    // An overdue event gives 0: an event at 500 is 20 away at clock 480 and 0 away at 510.
    return event_at > psx_cycle_count ? static_cast<uint32_t>(event_at - psx_cycle_count) : 0;
}

void FakeDevice::advance(uint32_t k)
{
    steps.push_back(k);
    last_seen = psx_cycle_count;
    if (event_at && psx_cycle_count >= event_at) {
        fired_at.push_back(psx_cycle_count);
        // Re-arms from the scheduled cycle, not from the clock, so late service causes no drift:
        // an event at 100 with period 50, served at 120, is next due at 150.
        event_at = period ? event_at + period : 0;
    }
}

FakeDevice FakeDeviceClock::s_a, FakeDeviceClock::s_b;
int FakeDeviceClock::s_scheduled_calls = 0;

uint32_t FakeDeviceClock::a_horizon()
{
    return s_a.horizon();
}

uint32_t FakeDeviceClock::b_horizon()
{
    return s_b.horizon();
}

uint32_t FakeDeviceClock::a_idle(uint32_t mask)
{
    // Bit 0 of the mask selects this device and bit 1 the other; an unselected one reports no
    // event.
    return (mask & 1) ? s_a.horizon() : 0xFFFFFFFFu;
}

uint32_t FakeDeviceClock::b_idle(uint32_t mask)
{
    return (mask & 2) ? s_b.horizon() : 0xFFFFFFFFu;
}

void FakeDeviceClock::a_advance(uint32_t k)
{
    s_a.advance(k);
}

void FakeDeviceClock::b_advance(uint32_t k)
{
    s_b.advance(k);
}

void FakeDeviceClock::scheduled()
{
    ++s_scheduled_calls;
}

const PsxDeviceService FakeDeviceClock::kDevices[2] = {
    {"a", a_horizon, a_idle, a_advance},
    {"b", b_horizon, b_idle, b_advance},
};
const PsxDeviceTable FakeDeviceClock::kTable = {scheduled, kDevices, 2};

void FakeDeviceClock::SetUp()
{
    s_a = FakeDevice{};
    s_b = FakeDevice{};
    s_scheduled_calls = 0;
    psx_devices_install(&kTable);
    psx_guest_cycle_scale_reset();
    psx_cycles_reset_for_boot();
}

void FakeDeviceClock::TearDown()
{
    psx_devices_install(nullptr);
    psx_guest_cycle_scale_reset();
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    psx_cycles_reset_for_boot();
}

void FakeDeviceClock::settle()
{
    psx_devices_service_to_now();
    s_a.steps.clear();
    s_b.steps.clear();
}

void FakeDeviceCpuTest::SetUp()
{
    FakeDeviceClock::SetUp();
    psx_cpu_init_state(&cpu);
    settle();
}

} // namespace test_support
