// Interrupt controller and scheduled events: the IP2 wire, the vblank and its
// carry, the SPU sample event and its switch, the enabled-event horizon, the
// lifecycle and the co-simulation digest.
#include "bus_fixture.h"

#include "core/base/psx_env.h"
#include "core/base/psx_fnv.h"
#include "core/bus/mmio.h"
#include "core/exec/exception.h"
#include "core/exec/exec_internal.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/interrupts_internal.h"
#include "core/time/psx_irq.h"
#include "core/time/timers.h"
#include "core/time/video_timing.h"
#include "core/time/video_timing_internal.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "scratch_files.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using test_support::BusTest;

namespace {

// CAUSE bit 10 follows `i_stat & i_mask`: it is set while an enabled line is pending and clears
// again when the last one goes.
constexpr uint32_t kIp2 = 1u << 10;

// The modules under test keep global state, so the fixture resets clock, timers, controller and
// video standard both before and after a test. A test can therefore count from cycle 0 and NTSC
// timing, whatever ran before it.
class InterruptsTest : public BusTest {
protected:
    static inline int s_pump_calls = 0;

    static void pump() { ++s_pump_calls; }

    // The CAUSE word is given its value before its address is registered, because registering
    // recomputes IP2 at once. The nonzero bits around IP2 make a refresh that overwrites the whole
    // word show up.
    void SetUp() override
    {
        BusTest::SetUp();
        psx_video_timing_set_pal(0);
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        s_pump_calls = 0;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u; // BD and the software bits stay untouched
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    }

    // The registered address points into `cpu`, so it is dropped before the base class tears down.
    // The environment variable is removed before the cached settings are forgotten, so the next
    // lookup finds it unset.
    void TearDown() override
    {
        psx_irq_set_cause_ptr(nullptr);
        psx_set_midframe_audio_pump(nullptr);
        unsetenv("PSX_SPU_SAMPLE_EVENTS");
        psx_env_forget_all();
        psx_video_timing_set_pal(0);
        timers_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
        BusTest::TearDown();
    }

    // Returns the bit in place, so the result is 0 or `kIp2` (0x400), not 0 or 1.
    uint32_t ip2() const { return cpu.cop0[PSX_COP0_CAUSE] & kIp2; }

    // Changing the variable is not enough once a setting has been read: the cached values have to
    // be forgotten too, or a second value set within one test would go unnoticed.
    static void set_env(const char *value)
    {
        setenv("PSX_SPU_SAMPLE_EVENTS", value, 1);
        psx_env_forget_all();
    }
};

TEST_F(InterruptsTest, MaskedRaiseLeavesIp2ClearUntilTheMaskEnablesIt)
{
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_CDROM);
    EXPECT_EQ(ip2(), 0u);
    // No new raise happens here. The line stayed latched in I_STAT while masked, and writing
    // I_MASK alone has to bring IP2 up.
    mmio_write32(0x1F801074, 1u << PSX_IRQ_CDROM);
    EXPECT_EQ(ip2(), kIp2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & ~kIp2, 0x80000300u);
    // A write to I_STAT keeps the bits written as 1 and clears those written as 0, so the
    // complement acknowledges just the CD-ROM line. With nothing left pending, IP2 has to fall in
    // the same write.
    mmio_write16(0x1F801070, ~(1u << PSX_IRQ_CDROM)); // acknowledge
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(ip2(), 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x80000300u);
}

TEST_F(InterruptsTest, RegisteringTheCauseWordRefreshesItAtOnce)
{
    psx_irq_set_cause_ptr(nullptr);
    i_stat = 0x10;
    i_mask = 0x10;
    psx_irq_raise(PSX_IRQ_SIO0, 7); // no CAUSE word: nothing to refresh
    EXPECT_EQ(ip2(), 0u);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    EXPECT_EQ(ip2(), kIp2);
    i_stat = 0x800; // above the lines: never pending
    i_mask = 0xFFFFFFFF;
    // Assigning `i_stat` and `i_mask` directly bypasses the register writes that update CAUSE, so
    // IP2 would keep its old value without this call.
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(ip2(), 0u);
}

TEST_F(InterruptsTest, RaiseIgnoresLinesOutsideTheWord)
{
    // Shifting a 32-bit 1 by -1 or 32 is undefined in C++, so such numbers have to be turned away
    // before the bit is formed.
    psx_irq_raise(-1, 0);
    psx_irq_raise(32, 0);
    EXPECT_EQ(i_stat, 0u);
}

TEST_F(InterruptsTest, VblankFiresAfterAFrameOfCycles)
{
    psx_set_midframe_audio_pump(pump);
    const uint64_t raised = g_vblank_raise_count;
    // A nonzero start makes the clearing visible: the vblank sets `dispatch_count` back to 0.
    dispatch_count = 7;
    // One cycle short of the frame. At 564,479 of 564,480 nothing may fire; the next single cycle
    // reaches the limit and fires, which pins the comparison to "reached" and not "passed".
    interrupts_advance_cycles(g_psx_vblank_cycles - 1);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
    interrupts_advance_cycles(1);
    EXPECT_EQ(i_stat, 1u);
    EXPECT_EQ(g_vblank_raise_count, raised + 1);
    EXPECT_EQ(dispatch_count, 0u);
    EXPECT_EQ(s_pump_calls, 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_psx_vblank_cycles);
}

TEST_F(InterruptsTest, OvershootCarriesAndTwoFramesGiveTwoVblanks)
{
    psx_set_midframe_audio_pump(pump);
    const uint64_t raised = g_vblank_raise_count;
    // The vblank subtracts one frame from the count and does not zero it. 564,480 + 123 leaves
    // 123, so the next vblank comes 564,357 cycles later and the overshoot causes no drift.
    interrupts_advance_cycles(g_psx_vblank_cycles + 123);
    EXPECT_EQ(g_vblank_raise_count, raised + 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 123u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_psx_vblank_cycles - 123);
    // Frames that pass while nothing services the events (a long handler)
    // are caught up back to back at the next service.
    interrupts_set_cycles_since_vblank(2 * g_psx_vblank_cycles + 5);
    // Setting the count fires nothing by itself. With the count beyond a frame the distance stops
    // at 0; a plain unsigned subtraction would wrap to a huge one.
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    interrupts_service_scheduled_events();
    // One vblank came from the advance above and two from this service: 2 * 564,480 + 5 less two
    // frames leaves 5. The pump runs once for each of them.
    EXPECT_EQ(g_vblank_raise_count, raised + 3);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
    EXPECT_EQ(s_pump_calls, 3);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(InterruptsTest, VblankReachesTheGuestThroughDeviceService)
{
    psx_in_device_service = 1; // hold service while the frame passes
    psx_advance_cycles(g_psx_vblank_cycles + 10);
    psx_in_device_service = 0;
    // The vblank bit must be in the value this very read returns, so the catch-up has to come
    // before the register is sampled.
    EXPECT_EQ(mmio_read32(0x1F801070) & 1u, 1u); // the access caught the devices up
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 10u);
}

// There are two distances here: `interrupts_cycles_to_vblank` tells when the frame ends,
// `interrupts_cycles_to_vblank_service` when servicing can do something about it. They part while
// a handler holds an overdue vblank, and 0xFFFFFFFF then stands for no event.
TEST_F(InterruptsTest, VblankHeldByAHandlerIsNoDeviceEventAndIsDueWhenTheHandlerReturns)
{
    g_exec.delivery.in_exception = 1;
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles + 4);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u) << "past its time";
    EXPECT_EQ(interrupts_cycles_to_vblank_service(), 0xFFFFFFFFu) << "no device event ends the wait";
    psx_native_span_charge(10);
    EXPECT_EQ(i_stat & 1u, 0u) << "held while the handler runs";
    // If the held vblank counted as due now, the deadline would sit at the current cycle and each
    // charge would run the devices for nothing. The unchanged synced cycle after the second charge
    // shows that it doesn't.
    EXPECT_GT(psx_next_service_cycle, psx_cycle_count + 1) << "service is not asked for at every charge";
    const uint64_t synced = psx_devices_synced_cycle();
    psx_native_span_charge(10);
    EXPECT_EQ(psx_devices_synced_cycle(), synced);

    g_exec.delivery.in_exception = 0;
    // The held vblank had set no deadline, so the return has to pull the deadline to the current
    // cycle. Without that the vblank would wait for some unrelated later event.
    interrupts_handler_returned();
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count);
    EXPECT_EQ(interrupts_cycles_to_vblank_service(), 0u);
    psx_native_span_charge(1);
    EXPECT_EQ(i_stat & 1u, 1u) << "the first charge after the return fires it";
    // The time spent held is kept: 4 cycles past the frame at the start, then charges of 10, 10
    // and 1, give 25 after one frame is subtracted.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 4u + 21u);
}

// The count is 0 after set-up, so no vblank is overdue. The return must then leave the deadline as
// it was and not force a service after each handler.
TEST_F(InterruptsTest, HandlerReturnWithoutAHeldVblankLeavesTheDeadline)
{
    psx_devices_vidazeute_deadline();
    const uint64_t deadline = psx_next_service_cycle;
    interrupts_handler_returned();
    EXPECT_EQ(psx_next_service_cycle, deadline);
}

TEST_F(InterruptsTest, PalTimingLengthensTheFrame)
{
    // The frame lengths follow from the 33,868,800 Hz CPU clock: divided by 60 it gives 564,480
    // and by 50 it gives 677,376. The line lengths are rounded down: 564,480 / 263 is 2,146 and
    // 677,376 / 314 is 2,157.
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
    EXPECT_EQ(g_psx_hblank_cycles, 2146u);
    EXPECT_EQ(g_psx_lines_per_frame, 263u);
    const uint64_t changes = g_video_timing_stats.standard_changes;
    const uint32_t generation = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    // A nonzero argument means PAL, so 7 asks for the standard already in force. The call returns
    // 0, and neither the change count nor the generation moves.
    EXPECT_EQ(psx_video_timing_set_pal(7), 0);
    EXPECT_EQ(g_video_timing_stats.standard_changes, changes + 1);
    EXPECT_EQ(psx_video_timing_generation(), generation + 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    interrupts_advance_cycles(564480);
    EXPECT_EQ(i_stat, 0u); // the running count carries over into the longer frame
    // The remaining 112,896 cycles complete the PAL frame. The switch neither restarts the count
    // nor fires a vblank at the old NTSC length.
    interrupts_advance_cycles(677376 - 564480);
    EXPECT_EQ(i_stat, 1u);
}

TEST_F(InterruptsTest, NextEventCountsOnlyEnabledInterrupts)
{
    timers_write(0x1F801108, 40);
    // The target goes in before the mode, because a mode write restarts the counter at 0. The
    // counter then has 40 cycles to run, while the vblank is 100 away.
    timers_write(0x1F801104, 0x10); // counter 0: interrupt at target
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 100);
    const struct {
        uint32_t mask;
        uint32_t expect;
    } cases[] = {
        {0x000, 0xFFFFFFFF}, {0x001, 100}, {0x010, 40}, {0x011, 40}, {0x7EE, 0xFFFFFFFF},
    };
    // Mask bit 0 is the vblank and bit 4 is counter 0. With both enabled the nearer event wins, 40
    // over 100. 0x7EE enables the other nine lines only, so neither event counts and the result is
    // 0xFFFFFFFF.
    for (const auto &c : cases) {
        i_mask = c.mask;
        EXPECT_EQ(cycles_to_next_event(), c.expect) << std::hex << c.mask;
    }
    i_mask = 0;
}

TEST_F(InterruptsTest, SpuSampleHorizonNeedsSwitchPumpAndSpuInterrupt)
{
    // A refused horizon is 0xFFFFFFFF whatever the reason, so the reject counters are what tells
    // the reasons apart. They are compared with a value read just before the call.
    const uint64_t rejects = g_interrupts_stats.spu_sample.pump_null_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu); // no pump
    EXPECT_EQ(g_interrupts_stats.spu_sample.pump_null_rejects, rejects + 1);
    psx_set_midframe_audio_pump(pump);
    const uint64_t ctrl = g_interrupts_stats.spu_sample.ctrl_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu); // SPUCNT bit 6 clear
    EXPECT_EQ(g_interrupts_stats.spu_sample.ctrl_rejects, ctrl + 1);
}

TEST_F(InterruptsTest, SpuSampleSwitchIsOffOnlyForExactlyZero)
{
    psx_set_midframe_audio_pump(pump);
    // The switch compares text and parses no number: "00" and "0 " would both read as zero, yet
    // they leave the event on.
    const struct {
        const char *value;
        bool off;
    } cases[] = {{"0", true}, {"00", false}, {"", false}, {"1", false}, {"0 ", false}};
    for (const auto &c : cases) {
        set_env(c.value);
        const uint64_t mode = g_interrupts_stats.spu_sample.mode_rejects;
        // The horizon is the same in each case, since SPUCNT bit 6 is clear and refuses it even
        // with the switch on. Only the change in `mode_rejects` shows what the switch did.
        EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
        EXPECT_EQ(g_interrupts_stats.spu_sample.mode_rejects - mode, c.off ? 1u : 0u) << '"' << c.value << '"';
    }
}

TEST_F(InterruptsTest, SwitchedOffSampleEventLeavesThePumpToTheVblank)
{
    set_env("0");
    psx_set_midframe_audio_pump(pump);
    const uint64_t checks = g_interrupts_stats.spu_sample.service_checks;
    const uint64_t pumps = g_interrupts_stats.spu_sample.service_pumps;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
        // With the switch off a service call is still counted as a check but must not reach the
        // pump. The vblank then calls the pump once, so audio keeps its once-a-frame supply.
        psx_spu_sample_event_service();
    }
    EXPECT_EQ(g_interrupts_stats.spu_sample.service_checks, checks + 4);
    EXPECT_EQ(g_interrupts_stats.spu_sample.service_pumps, pumps);
    EXPECT_EQ(s_pump_calls, 0);
    interrupts_advance_cycles(g_psx_vblank_cycles);
    EXPECT_EQ(s_pump_calls, 1);
}

TEST_F(InterruptsTest, CardHoldOffNeedsAnActivePort)
{
    // No card exchange in progress: nothing holds the vblank.
    ASSERT_EQ(sio_card_protocol_active(), 0);
    interrupts_advance_cycles(g_psx_vblank_cycles);
    EXPECT_EQ(i_stat & 1u, 1u);
}

// A memory-card read sent through the port as far as its address and left
// there, the vblank falling due during it; then guest time charged `charge`
// cycles at a time to eleven frames after the exchange, past the end of the
// hold (with the service deadline taken 1,000 cycles before the hold ends,
// when that is known). What the run saw.
struct CardHoldRun {
    std::vector<uint64_t> fired_at; // the cycle of every vblank
    bool active_after_exchange = false;
    uint32_t service_after_exchange = 0; // the vblank's cycles to service then
    uint64_t cycle_after_exchange = 0;
    // Stays 0 in the run without a hint, as the end of the hold is not known there.
    uint64_t deadline_near_the_end = 0;
    uint64_t cycles = 0;
    uint32_t since_vblank = 0;
    uint32_t i_stat = 0;
    uint32_t sio_digest = 0;
};

// The pump callback takes no argument, so the list it appends to is reached through this pointer.
// It is valid only while `hold_the_vblank_with_a_card_read` runs, and the callback does not test
// it for null.
std::vector<uint64_t> *s_fired = nullptr;

void note_a_vblank()
{
    s_fired->push_back(psx_cycle_count);
}

// Guest time charged `charge` cycles at a time, the last charge ending at `end`.
void charge_until(uint64_t end, uint32_t charge)
{
    // The last step is cut to what remains: 10,000 cycles at 4,096 a time are charged as 4,096,
    // 4,096 and 1,808. `charge` must not be 0, or the loop would not end. An `end` already passed
    // charges nothing.
    while (psx_get_cycle_count() < end)
        psx_native_span_charge(static_cast<uint32_t>(std::min<uint64_t>(charge, end - psx_get_cycle_count())));
}

CardHoldRun hold_the_vblank_with_a_card_read(const std::filesystem::path &cards, uint32_t charge,
                                             uint64_t first_fire_hint)
{
    constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A, kByteAndAck = 1088 + 170;
    // Each run restarts the clock and the devices, so the absolute cycles of two runs can be
    // compared. A `first_fire_hint` taken from one run is valid in the next for the same reason.
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    sio_init();
    memcard_init(cards.string().c_str());
    CardHoldRun out;
    s_fired = &out.fired_at;
    psx_set_midframe_audio_pump(note_a_vblank);
    // The vblank is 3,000 cycles away and the four bytes below take 4 * 1,258 = 5,032, so it falls
    // due in the middle of the exchange.
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 3000);
    mmio_write_sized(kCtrl, 0x0003, 2); // TX enable, select port 1
    // 0x81 addresses the memory card and 0x52 is its read command; the two zero bytes clock in the
    // card's ID replies. The next byte would be the address, so the card is left waiting in an
    // open exchange.
    for (uint32_t byte : {0x81u, 0x52u, 0x00u, 0x00u}) {
        mmio_write_sized(kData, byte, 1);
        psx_native_span_charge(kByteAndAck);
        // 0x0013 is the acknowledge bit added to the 0x0003 already in force. Leaving those two
        // bits out would deselect the port and end the exchange.
        mmio_write_sized(kCtrl, 0x0013, 2); // acknowledge
    }
    out.active_after_exchange = sio_card_protocol_active() != 0;
    out.service_after_exchange = interrupts_cycles_to_vblank_service();
    out.cycle_after_exchange = psx_get_cycle_count();
    if (first_fire_hint) {
        charge_until(first_fire_hint - 1000, charge);
        // The sync brings the devices up to the current cycle, so the deadline read next belongs
        // to this point and not to an earlier service.
        psx_devices_mmio_sync();
        out.deadline_near_the_end = psx_next_service_cycle;
    }
    charge_until(out.cycle_after_exchange + 11ull * g_psx_vblank_cycles, charge);
    // Charging may leave the devices behind the clock by an amount that depends on `charge`. They
    // are caught up before the final state is read, so that the runs compare at the same cycle.
    psx_devices_mmio_sync();
    out.cycles = psx_cycle_count;
    out.since_vblank = interrupts_get_cycles_since_vblank();
    out.i_stat = i_stat;
    out.sio_digest = sio_state_digest();
    // The pump is removed before the pointer is cleared, because a vblank in between would write
    // through null. Both have to go before `out` leaves the function.
    psx_set_midframe_audio_pump(nullptr);
    s_fired = nullptr;
    return out;
}

TEST_F(InterruptsTest, CardExchangeHoldEndsAtItsDeadlineAsOneCycleSteppingEndsIt)
{
    const test_files::ScratchDir cards;
    // Sample events would add service points of their own, and the deadline checked below could
    // then be one of those and not the end of the hold.
    ASSERT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "no sample event on the time line";
    g_event_step_conservative = 1; // every device stepped and serviced cycle by cycle
    psx_cycles_charge_refresh();
    // The reference run. With single stepping no deadline can be missed, so its first vblank marks
    // the true end of the hold, and the runs below have to match it.
    const CardHoldRun stepped = hold_the_vblank_with_a_card_read(cards.path(), 4096, 0);
    g_event_step_conservative = 0;
    psx_cycles_charge_refresh();
    ASSERT_FALSE(stepped.fired_at.empty());
    const uint64_t hold_end = stepped.fired_at.front();
    // The sizes run from single cycles to 100,003, far more than the 1,000 cycles left before the
    // hold ends. Even then the vblank has to fire at the exact cycle and not at the end of the
    // charge.
    for (uint32_t charge : {1u, 7u, 4096u, 100003u}) {
        SCOPED_TRACE(charge);
        const CardHoldRun run = hold_the_vblank_with_a_card_read(cards.path(), charge, hold_end);
        EXPECT_TRUE(run.active_after_exchange) << "the read waits for its address";
        EXPECT_EQ(run.service_after_exchange, hold_end - run.cycle_after_exchange)
            << "the vblank's next service is the end of the hold";
        EXPECT_EQ(run.deadline_near_the_end, hold_end) << "no service before the hold ends";
        EXPECT_EQ(run.fired_at, stepped.fired_at);
        EXPECT_EQ(run.cycles, stepped.cycles);
        EXPECT_EQ(run.since_vblank, stepped.since_vblank);
        EXPECT_EQ(run.i_stat, stepped.i_stat);
        EXPECT_EQ(run.sio_digest, stepped.sio_digest);
    }
    // The run goes on for eleven frames after the exchange. A hold that dropped the frames it
    // covered would leave fewer entries than this.
    EXPECT_GT(stepped.fired_at.size(), 9u) << "the frames the hold passed over are caught up at its end";
    // The port and the card slots are reset while the scratch directory still exists, since
    // `cards` goes out of scope right after.
    sio_init();
    memcard_init_slots(nullptr, nullptr);
}

TEST_F(InterruptsTest, InitClearsAndResyncKeepsTheRegisters)
{
    interrupts_advance_cycles(g_psx_vblank_cycles + 50);
    i_mask = 0x5;
    dispatch_count = 9;
    // After a restore the registers and the vblank count are the restored state and have to
    // survive. Only `dispatch_count` starts again from 0.
    interrupts_resync_after_restore();
    EXPECT_EQ(i_stat, 1u);
    EXPECT_EQ(i_mask, 0x5u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 50u);
    EXPECT_EQ(dispatch_count, 0u);
    interrupts_init();
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    EXPECT_EQ(ip2(), 0u);
}

TEST_F(InterruptsTest, CosimHashFoldsTheModuleState)
{
    interrupts_set_cycles_since_vblank(0x01020304);
    // The count is hashed low byte first, so 0x01020304 gives 04 03 02 01; the remaining nine
    // bytes are 0 in this state. The first argument is the hash to continue from, which lets
    // several modules be folded into one digest.
    const uint8_t bytes[13] = {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(interrupts_cosim_hash(0x1234), psx_fnv1a64(0x1234, bytes, sizeof bytes));
    // The 7 shows that the dump really writes its 0. Either output may be null, as the last call
    // checks.
    uint32_t since = 0, in_exc = 7;
    interrupts_cosim_dump(&since, &in_exc);
    EXPECT_EQ(since, 0x01020304u);
    EXPECT_EQ(in_exc, 0u);
    interrupts_cosim_dump(nullptr, nullptr);
}

TEST_F(InterruptsTest, LogPrintsTheNewestVblankContext)
{
    // The ring and its sequence number are global, so the number is saved here and put back at the
    // end, with the two filled slots emptied again.
    const uint64_t seq0 = g_irqctx_seq;
    testing::internal::CaptureStderr();
    g_irqctx_seq = 0;
    interrupts_log_last_vblank_irqctx("t");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    PsxIrqCtxRecord &older = g_irqctx_ring[0];
    PsxIrqCtxRecord &newer = g_irqctx_ring[1];
    PsxIrqCtxRecord &last = g_irqctx_ring[2];
    older = PsxIrqCtxRecord{};
    newer = PsxIrqCtxRecord{};
    last = PsxIrqCtxRecord{};
    older.vblank = 1;
    older.seq = 0;
    newer.vblank = 1;
    newer.seq = 1;
    newer.cycle = 99;
    newer.restored = 1;
    newer.exit_reason = 2;
    newer.exit_pc = 0x80010000;
    newer.real_epc = 0x80010004;
    newer.v0_exit = 1;
    newer.v0_saved = 2;
    newer.v1_exit = 3;
    newer.v1_saved = 4;
    // Three records are now counted. The search goes back from slot 2, skips it because `vblank`
    // is 0 and stops at slot 1; slot 0 is also a vblank but older. A null tag is printed as "?".
    g_irqctx_seq = 3; // the newest record is not a vblank one
    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: rb irqctx ? vb seq=1 cyc=99 restored=1 same_thr=0 reason=2 exit_pc=80010000 "
              "epc=80010004 v0_exit=00000001 v0_saved=00000002 v1_exit=00000003 v1_saved=00000004\n");
    older = PsxIrqCtxRecord{};
    newer = PsxIrqCtxRecord{};
    g_irqctx_seq = seq0;
}

} // namespace
