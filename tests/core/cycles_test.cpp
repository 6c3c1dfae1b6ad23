// Cycle accounting: charges, batching, the device deadline and service.
#include "fake_devices.h"

#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycle_freeze.h"
#include "mods/render_pass.h"
#include "savestate/boot_state.h"

#include <algorithm>
#include <cstdlib>

using test_support::FakeDeviceClock;

namespace {

using Cycles = FakeDeviceClock;

// Charges 99 and then 1 against an event at 100. At 99 the clock is still one short, so no device
// is stepped. The second charge makes the clock equal the deadline, which is enough to service,
// and the event fires at exactly 100.
TEST_F(Cycles, ChargeServicesExactlyAtTheDeadline)
{
    s_a.event_at = 100;
    settle();
    ASSERT_EQ(psx_next_service_cycle, 100u);
    psx_native_span_charge(99);
    EXPECT_TRUE(s_a.steps.empty());
    psx_native_span_charge(1);
    ASSERT_EQ(s_a.fired_at.size(), 1u);
    EXPECT_EQ(s_a.fired_at[0], 100u);
    EXPECT_EQ(s_a.last_seen, 100u);
}

// With no event pending, the deadline still lies at the horizon cap, so service comes round
// regardless. After a boot reset the deadline is 0, which any clock value has reached, so the
// first one-cycle charge steps the devices by that single cycle.
TEST_F(Cycles, DeadlineIsCappedAndZeroMeansServiceNow)
{
    settle();
    EXPECT_EQ(psx_next_service_cycle, PSX_SERVICE_HORIZON_MAX); // no events
    psx_cycles_reset_for_boot();
    psx_native_span_charge(1); // deadline 0: the first charge services
    EXPECT_EQ(s_a.steps, std::vector<uint32_t>{1});
}

TEST_F(Cycles, ServiceStepsEndOnDeviceEvents)
{
    s_a.event_at = 10;
    s_a.period = 1000;
    settle();
    // Setting the in-service flag by hand makes the advance add its 100 cycles without servicing,
    // so the explicit service call below has to catch up past an event that is already overdue.
    // The flag must be cleared first, or that call would be held back too.
    psx_in_device_service = 1; // hold service while the cycles pile up
    psx_advance_cycles(100);
    psx_in_device_service = 0;
    psx_devices_service_to_now();
    // The event at 10 splits the way to 100: 9 cycles stop just short of it, 1 cycle lands on it,
    // and the remaining 90 reach the target. Firing on its own cycle is what makes the re-arm 10 +
    // 1000 = 1010, not 1100.
    EXPECT_EQ(s_a.steps, (std::vector<uint32_t>{9, 1, 90}));
    EXPECT_EQ(s_b.steps, s_a.steps); // every device advances by every step
    EXPECT_EQ(s_a.fired_at, std::vector<uint64_t>{10});
    EXPECT_EQ(psx_next_service_cycle, 1010u); // the re-armed event
}

TEST_F(Cycles, NearestEventOfAnyDeviceBoundsTheStep)
{
    s_a.event_at = 50;
    s_b.event_at = 20;
    settle();
    psx_in_device_service = 1;
    psx_advance_cycles(60);
    psx_in_device_service = 0;
    psx_devices_service_to_now();
    // Running totals are 19, 20, 49, 50 and 60. The device with the event at 20 cuts the first
    // stretch and the one with the event at 50 cuts the second. Both devices take the same steps,
    // so neither can run past the other's event.
    EXPECT_EQ(s_a.steps, (std::vector<uint32_t>{19, 1, 29, 1, 10}));
    EXPECT_EQ(s_b.fired_at, std::vector<uint64_t>{20});
    EXPECT_EQ(s_a.fired_at, std::vector<uint64_t>{50});
    EXPECT_EQ(s_scheduled_calls, 4); // once per step, and once at the target
}

TEST_F(Cycles, BatchedChargesAreSeenByRegisterAccess)
{
    settle();
    psx_cyc_charge(3);
    psx_cyc_charge(4);
    // The 3 and 4 wait in the batch, so the raw counter still reads 0, while the getter adds what
    // is pending. Code that needs the current time must use the getter or sync first, because the
    // raw counter lags by the size of the batch.
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 7u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, 7u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(s_a.last_seen, 7u);
}

// Interrupt register reads are kept cheap: they step the devices when an event is due and
// otherwise leave them behind the clock. Word, half and byte reads at different offsets are tried
// so that each access width is held to the same rule.
TEST_F(Cycles, InterruptRegisterReadsStepTheDevicesOnlyOnceAnEventIsDue)
{
    struct Read {
        const char *what;
        uint32_t (*read)(uint32_t);
        uint32_t address;
    };
    const Read reads[] = {{"I_STAT", psx_read_word, 0x1F801070}, {"I_MASK", psx_read_word, 0x1F801074},
                          {"I_STAT's upper half", psx_read_half, 0x1F801072},
                          {"I_MASK's first byte", psx_read_byte, 0x1F801074}};
    s_a.event_at = 100;
    settle();
    const std::vector<uint32_t> settled = s_a.steps;
    // The clock is at 40 and the event at 100, so the devices may stay behind: nothing that
    // happens before 100 could change the interrupt registers.
    psx_native_span_charge(40);
    for (const Read &r : reads) {
        r.read(r.address);
        EXPECT_EQ(s_a.steps, settled) << r.what << ": nothing is due, nothing is stepped";
    }
    psx_read_word(0x1F801100); // a root counter shows elapsed time: the devices come to now
    EXPECT_EQ(s_a.last_seen, 40u);

    psx_in_device_service = 1; // the event passes without a block-end service
    psx_advance_cycles(70);
    psx_in_device_service = 0;
    for (const Read &r : reads) {
        s_a.fired_at.clear();
        // Each round places the event 5 cycles ahead and then moves the clock 10, so the event is
        // 5 cycles overdue when the register is read. Since event_at is changed directly, the
        // deadline has to be worked out again, or the read would compare the clock with the old
        // one.
        s_a.event_at = psx_cycle_count + 5;
        psx_devices_vidazeute_deadline(); // as a register write that schedules it does
        psx_in_device_service = 1;
        psx_advance_cycles(10);
        psx_in_device_service = 0;
        r.read(r.address);
        EXPECT_EQ(s_a.fired_at.size(), 1u) << r.what << ": the due event happens before the read";
        EXPECT_EQ(s_a.last_seen, psx_cycle_count) << r.what;
    }
}

// The batch limit shrinks to the distance to the deadline when that is nearer than the usual 64.
// Here it is 10: 4 + 5 = 9 stays batched, and one more cycle reaches the limit, so the event at 10
// fires on time and not up to 64 cycles late.
TEST_F(Cycles, BatchLimitFollowsANearDeadline)
{
    s_a.event_at = 10;
    settle();
    psx_cyc_charge(4);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    psx_cyc_charge(5);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    psx_cyc_charge(1); // reaches the limit: merged and charged
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(s_a.fired_at, std::vector<uint64_t>{10});
}

// While the defer flag is set, charges pile up past the usual limit of 64 and the clock stands
// still. The 1000 cycles reach the clock with the explicit flush, after the flag is cleared.
TEST_F(Cycles, InsideTranslatedCodeTheBatchHasNoLimit)
{
    settle();
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 1000; ++i)
        psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 1000u);
    EXPECT_EQ(psx_cycle_count, 0u);
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 1000u);
}

TEST_F(Cycles, OverflowingBatchLosesNoCycles)
{
    settle();
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which does not fit in 32 bits. Adding the charge to the
    // batch in 32 bits would leave just 0x10, so the sum has to be carried into the 64-bit clock.
    g_psx_cyc_batch = 0xFFFFFFF0u;
    psx_native_span_charge(0x20);
    EXPECT_EQ(psx_cycle_count, 0xFFFFFFF0ull + 0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Cycles, LocalAccumulatorCollectsAndFlushes)
{
    settle();
    uint32_t acc = 0;
    // While this pointer is set, charges are collected in the caller's own variable, and the
    // getter counts them as pending time.
    g_psx_cyc_local_acc = &acc;
    psx_cyc_charge(5);
    psx_cyc_charge(6);
    EXPECT_EQ(acc, 11u);
    EXPECT_EQ(psx_get_cycle_count(), 11u);
    // Overwriting the accumulator discards the 11 cycles gathered so far, which is why the clock
    // below shows 0x0FFFFFFF exactly. Adding 2 would give 0x10000001, so the full value goes to
    // the clock and the accumulator starts again at 2.
    acc = 0x0FFFFFFF;
    psx_cyc_charge(2); // past the cap: the old value is charged, the new one kept
    EXPECT_EQ(psx_cycle_count, 0x0FFFFFFFu);
    EXPECT_EQ(acc, 2u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 0x0FFFFFFFu + 2);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    // A flush empties the accumulator but leaves it installed. The pointer must be cleared before
    // acc goes out of scope, or later charges would write to a dead stack variable.
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(Cycles, ConservativeSteppingAdvancesOneCycleAtATime)
{
    setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
    EXPECT_STREQ(psx_event_step_conservative_env_init(), "1");
    // The setting was read by the init call and is remembered, so stepping stays conservative
    // after the variable is removed. The deadline then stays at 0, so that every charge services,
    // and a charge of 5 becomes five steps of 1.
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    settle();
    psx_native_span_charge(5);
    EXPECT_EQ(s_a.steps, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_cycle_count, 5u);
}

TEST_F(Cycles, ReplayMovesTheClockOnlyInsideAReplayWindow)
{
    settle();
    EXPECT_EQ(psx_cycle_replay_begin(500), 0); // not replaying
    // With replay active but no window open, a charge is dropped: the 40 cycles leave the clock at
    // 0. A window opened at 500 counts 40 + 2 to give 542, refuses a second begin, and puts the
    // clock back to 0 at its end without stepping a device.
    g_ls_replay_active = 1;
    psx_native_span_charge(40);
    EXPECT_EQ(psx_cycle_count, 0u);
    ASSERT_EQ(psx_cycle_replay_begin(500), 1);
    EXPECT_EQ(psx_cycle_replay_begin(600), 0);
    psx_native_span_charge(40);
    psx_cyc_charge(2);
    EXPECT_EQ(psx_cycle_replay_end(), 542u);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_TRUE(s_a.steps.empty());
}

TEST_F(Cycles, RestoreRestartsDevicesFromTheRestoredClock)
{
    settle();
    psx_native_span_charge(100);
    // Writing the counter directly leaves the devices at the old time of 100. The resync must move
    // their starting point to 5000, otherwise the next charge of 3 would step them by 4903 cycles.
    psx_cycle_count = 5000; // a snapshot's clock
    CPUState cpu{};
    cpu.load_delay[3] = 9;
    cpu.load_latency = 4;
    // With this flag at 0 the snapshot brought no CPU timing, so the resync fills in neutral
    // values: the ready cycles become the current clock, and the two load-delay markers become 32,
    // one past the last register number, so they name no register.
    g_boot_state_cpu_timing_restored = 0;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 5000u);
    EXPECT_EQ(cpu.gte_ready_cycle, 5000u);
    EXPECT_EQ(cpu.load_delay[3], 0);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 32);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PREV_TARGET], 32);
    EXPECT_EQ(cpu.load_latency, 0u);
    s_a.steps.clear();
    psx_native_span_charge(3);
    EXPECT_EQ(s_a.steps, std::vector<uint32_t>{3});
    EXPECT_EQ(s_a.last_seen, 5003u);
}

// With the flag set, the ready cycle of 77 survives the resync. The flag is used up by that call,
// so a later restore without timing fields gets the neutral values again.
TEST_F(Cycles, RestoreKeepsTimingFieldsASnapshotCarried)
{
    CPUState cpu{};
    cpu.muldiv_ready_cycle = 77;
    g_boot_state_cpu_timing_restored = 1;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 77u);
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0);
}

TEST_F(Cycles, IdleHorizonCountsOnlyEnabledInterrupts)
{
    s_a.event_at = 30;
    s_b.event_at = 80;
    settle();
    // Bit 0 of the mask enables the first device's interrupt and bit 1 the second's. With mask 2
    // the nearer event at 30 is skipped and 80 is the answer; with 3 the nearer one wins; with 0
    // nothing can wake the CPU, and the result is all ones.
    i_mask = 2;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 80u);
    i_mask = 3;
    EXPECT_EQ(devices_cycles_to_next_idle_event(), 30u);
    i_mask = 0;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 0xFFFFFFFFu);
}

TEST_F(Cycles, SamplerFiresOncePerElapsedPeriodGroup)
{
    // The vector is static because a lambda used as a plain function pointer cannot capture a
    // local. It therefore has to be emptied before use.
    static std::vector<std::pair<uint64_t, uint32_t>> calls;
    calls.clear();
    psx_cycle_sample_period = 1000;
    psx_cycle_sample_hook = [](uint64_t now, uint32_t periods) { calls.emplace_back(now, periods); };
    settle(); // arms the first sample at 1000
    EXPECT_LE(psx_next_service_cycle, 1000u);
    psx_advance_cycles(1000);
    // This advance goes from 1000 to 3600 and crosses two periods. The test sums the period
    // counts, so it holds whether the hook reports them in one call or in two.
    psx_advance_cycles(2600);
    // The hook is removed before the first ASSERT, since a failing ASSERT returns at once and
    // would leave the sampler running for later tests.
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], std::make_pair(uint64_t{1000}, 1u));
    uint64_t total = 0;
    for (auto &c : calls)
        total += c.second;
    EXPECT_EQ(total, 3u); // samples due at 1000, 2000 and 3000
}

TEST_F(Cycles, TranslatedBlockChargesAreTheFullChargeWhateverIsOwed)
{
    struct Owed {
        const char *what;
        void (*owe)();
        uint64_t clock_after_charge_of_10; // from 0
    };
    const Owed cases[] = {
        {"nothing", [] {}, 10},
        {"a batch of 3 from inside translated code",
         [] {
             g_psx_cyc_bb_defer = 1;
             psx_cyc_charge(3);
             g_psx_cyc_bb_defer = 0;
         },
         13},
        {"half speed", [] { psx_guest_cycle_scale_set(2); }, 5},
    };
    // Each case starts from a fresh boot state, owes something, and then takes the inline block
    // charge of 10. An open batch is included (3 + 10 = 13) and a scale is applied (10 / 2 = 5),
    // so the inline path cannot skip either one.
    for (const Owed &c : cases) {
        psx_cycles_reset_for_boot();
        settle();
        const uint64_t start = psx_cycle_count;
        c.owe();
        psx_block_charge_inline(10);
        EXPECT_EQ(psx_cycle_count - start, c.clock_after_charge_of_10) << c.what;
        EXPECT_EQ(g_psx_cyc_batch, 0u) << c.what;
        psx_guest_cycle_scale_set(1);
    }
}

TEST_F(Cycles, APlainBlockChargeReachingTheDeadlineServices)
{
    s_a.event_at = 100;
    settle();
    // The test means to cover the short inline path, so it first makes sure that nothing is owed
    // and charges are plain.
    ASSERT_EQ(g_psx_charge_plain, 1);
    psx_block_charge_inline(99);
    EXPECT_TRUE(s_a.fired_at.empty());
    psx_block_charge_inline(1);
    EXPECT_EQ(s_a.fired_at, std::vector<uint64_t>{100});
}

// Whatever changes whether charges are plain or where the device deadline
// lies leaves the plain-charge deadline at the device deadline while
// charges are plain and at 0 otherwise.
TEST_F(Cycles, ThePlainChargeDeadlineFollowsThePlainStateAndTheDeviceDeadline)
{
    const struct {
        const char *what;
        void (*change)();
    } cases[] = {
        {"settled", [] {}},
        {"a new device deadline", [] { psx_next_service_set(psx_cycle_count + 37); }},
        {"a batch opened", [] {
             g_psx_cyc_bb_defer = 1;
             psx_cyc_charge(3);
             g_psx_cyc_bb_defer = 0;
         }},
        {"the batch flushed", [] {
             g_psx_cyc_bb_defer = 1;
             psx_cyc_charge(3);
             g_psx_cyc_bb_defer = 0;
             psx_cyc_batch_flush();
         }},
        {"half speed", [] { psx_guest_cycle_scale_set(2); }},
        {"the device deadline passed", [] { psx_native_span_charge(200); }},
    };
    for (const auto &c : cases) {
        psx_cycles_reset_for_boot();
        // The event sits 150 cycles ahead, so the new deadline of 37 comes earlier than it, and
        // the charge of 200 goes past it.
        s_a.event_at = psx_cycle_count + 150;
        settle();
        c.change();
        EXPECT_EQ(psx_plain_charge_cycle, g_psx_charge_plain ? psx_next_service_cycle : 0u) << c.what;
        // The run-on limit is the earlier of the two deadlines. When charges are not plain the
        // second is 0, which pulls the limit to 0 whatever the attention cycle is.
        EXPECT_EQ(psx_run_on_cycle, std::min(psx_attention_cycle, psx_plain_charge_cycle)) << c.what;
        psx_guest_cycle_scale_set(1);
    }
}

// ---- Guest cycle scale ----

TEST_F(Cycles, ScaleReciprocals)
{
    // The reciprocal is 0x10000 / scale, rounded down: 65536 / 3 gives 21845. A scale of 0 counts
    // as 1, and anything above 64 is clamped, so 100 gives the same 1024 as 64.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0x10000}, {1, 0x10000}, {2, 0x8000}, {3, 21845},
                                                   {4, 0x4000},  {64, 1024},   {100, 1024}};
    for (auto [scale, recip] : cases) {
        psx_guest_cycle_scale_set(scale);
        EXPECT_EQ(g_psx_gcs_recip_q16, recip) << scale;
    }
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
}

TEST_F(Cycles, ScaleKeepsTheFractionAcrossCharges)
{
    psx_guest_cycle_scale_set(3);
    settle();
    for (int i = 0; i < 10; ++i)
        psx_native_span_charge(1);
    // Ten charges add 10 * 21845 = 218450, which is 3 * 65536 + 21842. Three whole cycles reach
    // the clock and the rest is carried. Dropping the fraction on each charge would leave the
    // clock at 0 for good.
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_EQ(g_psx_gcs_frac, 21842u);
    psx_guest_cycle_scale_set(3); // a no-op keeps the fraction
    EXPECT_EQ(g_psx_gcs_frac, 21842u);
}

TEST_F(Cycles, BatchedScaledChargesHonourTheBatchSwitch)
{
    psx_guest_cycle_scale_set(2);
    settle();
    psx_cyc_charge(4); // not batched: charged at once
    EXPECT_EQ(psx_cycle_count, 2u);
    // With the switch on, the second charge of 4 waits in the batch. The getter still has to scale
    // it, giving 2 + 4 / 2 = 4 and not 6.
    g_psx_gcs_batch = 1;
    psx_cyc_charge(4);
    EXPECT_EQ(psx_cycle_count, 2u);
    EXPECT_EQ(psx_get_cycle_count(), 4u);
}

uint8_t s_gate_ram[16];
// Stands in for guest RAM with 16 bytes, keeping the low four address bits, so 0x80000004 reads
// index 4. Bytes are joined lowest address first, as the little-endian guest does.
uint32_t gate_reader(uint32_t phys, uint32_t size)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(s_gate_ram[(phys + i) & 15]) << (8 * i);
    return v;
}

TEST_F(Cycles, RamGatesHoldTheScaleUntilTheyMatchAtAVblank)
{
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_ram_reader(gate_reader);
    s_gate_ram[4] = 0;
    // Adding a gate takes effect at once: the byte is 0 and not 0x17, so the scale of 4 is held at
    // 1. Later changes in RAM are noticed at the vblank, in both directions.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000004, 1, 0x1FF, 0x17), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    s_gate_ram[4] = 0x17; // mid-frame: no effect until the vblank
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    s_gate_ram[4] = 0x18;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);

    // Refused gates: a width of 3, a two-byte value at an odd address, and an address at 8 MB.
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x10, 3, 0xFF, 0), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x11, 2, 0xFF, 0), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x800000, 4, 0xFF, 0), 0);
    psx_guest_cycle_scale_set_ram_reader(nullptr);
}

TEST_F(Cycles, GatedScaleWaitsForTheModGate)
{
    psx_guest_cycle_scale_set(2);
    // Gating keeps the chosen scale of 2 but reports 1 until the gate opens. The mod call and the
    // direct call work on the same gate, so one can close what the other opened.
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(psx_mod_set_guest_cycle_scale_gate(1), 0);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    psx_guest_cycle_scale_gate_open(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
}

TEST_F(Cycles, ScaleRestoreDropsTheFractionAtOneToOne)
{
    psx_guest_cycle_scale_set(2);
    psx_guest_cycle_scale_set_gated(1);
    // The first word is the fraction and the second the gate. With the gate closed the scale is 1,
    // where a fraction has no meaning, so it is dropped. With the gate open it is kept, cut to its
    // low 16 bits: 0x11234 becomes 0x1234.
    const uint32_t closed[3] = {0x1234, 0, 0};
    psx_guest_cycle_scale_restore(closed);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    const uint32_t open[3] = {0x11234, 1, 0};
    psx_guest_cycle_scale_restore(open);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    EXPECT_EQ(g_psx_gcs_frac, 0x1234u);
    uint32_t out[3];
    psx_guest_cycle_scale_snapshot(out);
    EXPECT_EQ(out[0], 0x1234u);
    EXPECT_EQ(out[1], 1u);
}

// ---- Frozen and uncharged windows ----

std::vector<uint64_t> s_overruns;
// The overrun callback is a plain function, so the budgets go to a vector outside the tests. It
// outlives each test and must be cleared before use.
void note_overrun(uint64_t budget)
{
    s_overruns.push_back(budget);
}

TEST_F(Cycles, FreezeWindowLeavesTimeWhereItWas)
{
    s_a.event_at = 300;
    settle();
    psx_native_span_charge(10);
    PsxCycleFreezeState state;
    ASSERT_EQ(psx_cycle_freeze_begin(&state, 0, nullptr), 1);
    EXPECT_EQ(g_psx_render_pass_active, 1);
    // These 50,000 cycles would carry the clock far past the event at 300. Inside the window
    // neither the charges nor the register sync may step a device, and ending it returns the clock
    // to 10.
    for (int i = 0; i < 50; ++i)
        psx_native_span_charge(1000);
    psx_devices_mmio_sync();
    EXPECT_TRUE(s_a.steps.empty());
    psx_cycle_freeze_end(&state);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
}

TEST_F(Cycles, FreezeOverrunIsReportedOnce)
{
    settle();
    s_overruns.clear();
    PsxCycleFreezeState state;
    ASSERT_EQ(psx_cycle_freeze_begin(&state, 10000, note_overrun), 1);
    PsxCycleFreezeState other;
    // One window can be open at a time, and the two kinds exclude each other. A refused begin
    // opens nothing, so the second state needs no end call.
    EXPECT_EQ(psx_cycle_freeze_begin(&other, 0, nullptr), 0);
    EXPECT_EQ(psx_cycle_uncharged_begin(&other, 0), 0);
    psx_native_span_charge(10001);
    EXPECT_TRUE(s_overruns.empty()); // no check has run yet
    psx_devices_mmio_sync();
    EXPECT_EQ(s_overruns, std::vector<uint64_t>{10000});
    // Another 163,840 cycles go by with the budget already exceeded, and the callback is not
    // called again.
    for (int i = 0; i < 10; ++i)
        psx_native_span_charge(0x4000);
    EXPECT_EQ(s_overruns.size(), 1u);
    psx_cycle_freeze_end(&state);
}

TEST_F(Cycles, UnchargedWindowWithinBudgetChargesNothing)
{
    settle();
    PsxCycleFreezeState state;
    ASSERT_EQ(psx_cycle_uncharged_begin(&state, 1000), 1);
    psx_native_span_charge(790);
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(10);
    g_psx_cyc_bb_defer = 0;
    // The count takes in the 10 cycles still in the batch: 790 + 10 = 800, under the budget of
    // 1000. Ending the window then has to discard both the clock's advance and the batch, or those
    // 10 would be charged afterwards.
    EXPECT_EQ(psx_cycle_uncharged_counted(), 800u);
    EXPECT_EQ(psx_cycle_uncharged_end(&state), 1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);
}

// Once the budget of 1000 is passed, the window gives up being free. All 20 * 1000 + 1 cycles stay
// on the clock, including those from before the overrun, and the end call returns 0 to tell the
// caller that the time was charged.
TEST_F(Cycles, UnchargedWindowOverBudgetThawsAndKeepsItsCycles)
{
    settle();
    PsxCycleFreezeState state;
    ASSERT_EQ(psx_cycle_uncharged_begin(&state, 1000), 1);
    for (int i = 0; i < 20; ++i)
        psx_native_span_charge(1000);
    psx_native_span_charge(1);
    EXPECT_EQ(psx_cycle_uncharged_end(&state), 0);
    EXPECT_EQ(psx_cycle_count, 20001u);
    psx_devices_mmio_sync(); // the devices followed the whole window
    EXPECT_EQ(s_a.last_seen, 20001u);
}

} // namespace
