// CD-ROM timing: sector periods at each speed, divisor and instant rate,
// real-time XA streams, data-ready interrupts pended behind unacknowledged
// ones and their re-delivery, the acceleration hold, the deadline reported
// to the device scheduler, and the post-load cap.
#include "cdrom_fixture.h"

#include "core/base/psx_env.h"

#include <cstdlib>

namespace cdrom_test {
namespace {

class CdromTiming : public CdromTest {
protected:
    void TearDown() override
    {
        cdrom_set_game_speed(1);
        for (int i = 0; i < 200; ++i)
            cdrom_savestate_boost_vblank();
        unsetenv("PSX_POST_LOAD_PROBE");
        CdromTest::TearDown();
    }

    // ReadN at `lba`; returns the cycle it was written at (INT3 acknowledged).
    uint64_t read_at(int32_t lba, uint8_t mode)
    {
        setmode(mode);
        setloc(lba);
        const uint64_t t = now();
        command(0x06);
        take(3);
        return t;
    }

    // The next INT1 is flagged exactly at `cycle`; it is acknowledged.
    void expect_int1_at(uint64_t cycle)
    {
        advance_to(cycle - 1);
        EXPECT_EQ(flag(), 0) << "early, at " << now();
        advance(1);
        EXPECT_EQ(flag(), 1) << "not at " << cycle;
        ack();
    }

    void expect_stream(uint8_t mode, uint64_t first, uint64_t period)
    {
        const uint64_t t = read_at(5, mode);
        expect_int1_at(t + first);
        expect_int1_at(t + first + period);
        expect_int1_at(t + first + 2 * period);
    }
};

TEST_F(CdromTiming, RealTimeSingleAndDoubleSpeed)
{
    expect_stream(0x00, 903168, 451584);
    expect_stream(0x80, 451584, 225792);
}

TEST_F(CdromTiming, DivisorFourAtDoubleSpeed)
{
    cdrom_set_speed(4);
    expect_stream(0x80, 112896, 56448);
}

TEST_F(CdromTiming, InstantRates)
{
    cdrom_set_speed(0);
    expect_stream(0x80, 17640, 17640);
    cdrom_set_instant_rate(4096);
    expect_stream(0x80, 500, 500);
}

TEST_F(CdromTiming, XaModeIsNeverAccelerated)
{
    cdrom_set_speed(0);
    expect_stream(0xC0, 451584, 225792);
    cdrom_set_speed(4);
    expect_stream(0x08, 903168, 451584);
}

TEST_F(CdromTiming, ModeChangeTakesEffectFromTheNextSector)
{
    const uint64_t t = read_at(5, 0x00);
    expect_int1_at(t + 903168);
    setmode(0x80); // the period already scheduled stays
    expect_int1_at(t + 903168 + 451584);
    expect_int1_at(t + 903168 + 451584 + 225792);
}

TEST_F(CdromTiming, UnacknowledgedInt1AtRealTimeLosesInterrupts)
{
    const uint64_t pended = g_cdrom_stats.int1_pended, lost = g_cdrom_stats.int1_lost;
    const uint64_t t = read_at(5, 0x00);
    advance_to(t + 903168 + 4 * 451584);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(g_cdrom_stats.int1_pended, pended + 4);
    EXPECT_EQ(g_cdrom_stats.int1_lost, lost + 3);
    EXPECT_EQ(g_cdrom.irq.pending_dataready, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 9);
    // The acknowledge re-delivers the newest sector 500 cycles later.
    EXPECT_EQ(take(1), Bytes{0x22});
    const uint64_t a = now();
    advance_to(a + 499);
    EXPECT_EQ(flag(), 0);
    advance(1);
    EXPECT_EQ(take(1), Bytes{0x22});
    set_request(0x80);
    EXPECT_EQ(read_data(2048), user_of(9));
    EXPECT_EQ(g_cdrom.irq.pending_dataready, 0);
}

TEST_F(CdromTiming, NewerSectorSupersedesAPendedInt1AwaitingReDelivery)
{
    const uint64_t lost = g_cdrom_stats.int1_lost;
    const uint64_t t = read_at(5, 0x00);
    const uint64_t s7 = t + 903168 + 2 * 451584;
    advance_to(s7 - 451584); // sector 6 pended behind sector 5's INT1
    ASSERT_EQ(g_cdrom.irq.pending_dataready, 1);
    advance_to(s7 - 200);
    ack(); // re-delivery of sector 6 would come at s7 + 300
    advance_to(s7);
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(g_cdrom_stats.int1_lost, lost + 1);
    set_request(0x80);
    EXPECT_EQ(read_data(2048), user_of(7));
    set_request(0x00);
    advance(2000); // sector 6 is not announced after sector 7
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(g_cdrom.irq.pending_dataready, 0);
}

TEST_F(CdromTiming, AcceleratedStreamWaitsForTheGuestUpToOneSectorTime)
{
    cdrom_set_speed(2);
    const uint64_t waits = g_cdrom_stats.accel_consumer_waits;
    const uint64_t pended = g_cdrom_stats.int1_pended;
    const uint64_t t = read_at(5, 0x00);
    const uint64_t first = t + 451584;
    expect_int1_at(first);
    advance_to(first + 225792);
    ASSERT_EQ(flag(), 1); // sector 6, left unacknowledged
    const uint64_t t1 = now();
    // Without the hold sector 7 would come one period (225,792) later.
    advance_to(t1 + 451584 + 225792 - 1);
    EXPECT_EQ(g_cdrom_stats.int1_pended, pended);
    EXPECT_GT(g_cdrom_stats.accel_consumer_waits, waits);
    advance_to(t1 + 451584 + 2 * 225792);
    EXPECT_EQ(g_cdrom_stats.int1_pended, pended + 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 7);
}

// A held stream does not count its delay down, so the delay is no
// deadline: one held a cycle before its sector (where a service just short
// of it leaves the delay) would otherwise have the devices serviced every
// cycle for the sector time the hold lasts.
TEST_F(CdromTiming, AHeldStreamsDelayIsNoDeadline)
{
    cdrom_set_speed(2);
    const uint64_t t = read_at(5, 0x00);
    expect_int1_at(t + 451584);
    advance_to(t + 451584 + 225792 + 5000); // sector 6 flagged and presented
    ASSERT_EQ(flag(), 1);
    g_cdrom.stream.read_delay = 1;
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    const uint64_t waits = g_cdrom_stats.accel_consumer_waits;
    const uint64_t pended = g_cdrom_stats.int1_pended;
    advance(451584 + 1);
    EXPECT_LT(g_cdrom_stats.accel_consumer_waits - waits, 16u) << "services during the hold";
    EXPECT_EQ(g_cdrom_stats.int1_pended, pended + 1) << "sector 7 once the hold ended";
}

TEST_F(CdromTiming, AcceleratedStreamWithPromptAcknowledgesIsNotHeld)
{
    cdrom_set_speed(2);
    const uint64_t waits = g_cdrom_stats.accel_consumer_waits;
    const uint64_t t = read_at(5, 0x00);
    expect_int1_at(t + 451584);
    expect_int1_at(t + 451584 + 225792);
    EXPECT_EQ(g_cdrom_stats.accel_consumer_waits, waits);
}

TEST_F(CdromTiming, SchedulerDeadline)
{
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    read_at(5, 0x00);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 903168u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFB), 0xFFFFFFFFu);
    setloc(5);
    command(0x06); // INT3 set now, presented in 5,000 cycles
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 5000u);
    g_cdrom.stream.read_delay = 3000;
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 3000u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFB), 0xFFFFFFFFu);
}

TEST_F(CdromTiming, DeadlineOfAScheduledResponseBehindAnInterrupt)
{
    const uint64_t t = now();
    command(0x1A);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 5000u);
    advance_to(t + 5000);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 33868u - 5000);
    advance_to(t + 40000); // due, but INT3 is still unacknowledged
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    ack();
    EXPECT_EQ(flag(), 2);
}

TEST_F(CdromTiming, StateLoadInTheMiddleOfReadToc)
{
    const uint64_t t = now();
    command(0x1E);
    take(3);
    advance_to(t + 1000000);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t l = now();
    advance_to(l + 4095);
    EXPECT_EQ(flag(), 0);
    advance(1);
    EXPECT_EQ(take(2), Bytes{0x02});
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

TEST_F(CdromTiming, PostLoadCapShortensTheStreamAndPresentation)
{
    read_at(5, 0x00);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(g_cdrom.stream.read_delay, 4096);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    command(0x01);
    cdrom_apply_savestate_delay_caps(0);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 4096u);
    for (int i = 0; i < 180; ++i)
        cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

TEST_F(CdromTiming, PostLoadProbeReportsTheCaps)
{
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    command(0x1E);
    take(3);
    testing::internal::CaptureStderr();
    cdrom_accelerate_after_savestate();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cdrom: savestate boost armed for 180 vblanks (delay cap 4096)"), std::string::npos);
    EXPECT_NE(err.find("cdrom: savestate clamped pending cmd=0x1E delay 30000000 -> 4096"), std::string::npos);
}

TEST_F(CdromTiming, GameSpeedAppliesWhenTheGameStarts)
{
    cdrom_set_game_speed(4);
    EXPECT_EQ(g_cdrom.speed.divisor, 1);
    EXPECT_EQ(cdrom_notify_game_started(), 4);
    EXPECT_EQ(g_cdrom.speed.divisor, 4);
    cdrom_set_speed(2);
    EXPECT_EQ(g_cdrom.speed.divisor, 2);
    insert(s_discs->cue); // a reset returns to real time
    EXPECT_EQ(g_cdrom.speed.divisor, 1);
}

TEST_F(CdromTiming, InstantRateIsClamped)
{
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(10000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_instant_rate(64);
    EXPECT_EQ(cdrom_get_instant_rate(), 64);
}

TEST_F(CdromTiming, ResyncAfterRestore)
{
    read_at(5, 0x00);
    g_cdrom.stream.next_due = 0;
    cdrom_resync_deadlines_after_restore();
    EXPECT_EQ(g_cdrom.stream.next_due, now() + uint64_t(g_cdrom.stream.read_delay));
    debug_force_cd_reinsert();
    cdrom_resync_deadlines_after_restore();
    EXPECT_EQ(g_cdrom.lid.open, 0);
    EXPECT_EQ(g_cdrom.lid.irq_pending, 0);
}

TEST_F(CdromTiming, TickServesADueSecondResponse)
{
    command(0x1A);
    take(3);
    psx_cycle_count += 33868; // time passes without device service
    EXPECT_EQ(g_cdrom.regs.irq_flag, 0);
    cdrom_tick();
    EXPECT_EQ(g_cdrom.regs.irq_flag, 2);
}

} // namespace
} // namespace cdrom_test
