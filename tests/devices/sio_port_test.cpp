// The SIO0 port's registers and timing: the byte shift, the ACK and its
// interrupt, the buffered byte, acknowledge and reset, deselect, the
// synchronous pad mode and the interrupt horizon.
#include "sio_test_support.h"

#include "scoped_env.h"

using namespace sio_test;

namespace {

// Most tests write the registers themselves and move time with sio_advance, so they can stop in
// the middle of a byte. A transfer has two timed stages, the shift of kByteCycles and then the ACK
// after kAckDelay, and the checks sit on the edges of both. Only a pad is connected; tests that
// need a card insert it themselves. The peek functions look at the port without the effects of a
// register read.
class SioPort : public SioTest {
protected:
    void SetUp() override
    {
        SioTest::SetUp();
        sio_connect_pad(0);
    }
};

TEST_F(SioPort, PowerOnRegisters)
{
    // Bits 0 and 2 say that the transmitter is ready and empty; bit 1, a received byte, is clear.
    EXPECT_EQ(sio_read(kStat), 5u);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    sio_write(kMode, 0x000D);
    sio_write(kBaud, 0x0088);
    EXPECT_EQ(sio_read(kMode), 0x000Du);
    EXPECT_EQ(sio_read(kBaud), 0x0088u);
    EXPECT_EQ(sio_read(0x1F801050u), 0u) << "SIO1 and beyond read 0";
    EXPECT_EQ(g_sio_timing_active, 0u);
}

TEST_F(SioPort, ByteAnsweredAfterItsShiftAndAckFollowsWithTheInterrupt)
{
    select(0, true);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_peek_stat() & 7u, 0u) << "shifting: TX busy, nothing received";
    // One cycle short of the shift and then one more, so the byte must arrive on exactly the last
    // cycle.
    sio_advance(kByteCycles - 1);
    EXPECT_EQ(sio_peek_stat() & 2u, 0u);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 7u, 7u);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    EXPECT_EQ(sio_peek_stat() & kStatAck, 0u) << "the ACK comes later";

    sio_advance(kAckDelay - 1);
    EXPECT_EQ(sio_peek_stat() & kStatAck, 0u);
    EXPECT_EQ(i_stat & kLine7, 0u);
    // The shift is over, so what is left is the last cycle of the ACK delay.
    EXPECT_EQ(sio_cycles_to_irq(kLine7), 1u);
    sio_advance(1);
    // Peeked, because a real status read would use up one of the two reads for which the ACK stays
    // visible.
    EXPECT_NE(sio_peek_stat() & kStatAck, 0u);
    EXPECT_NE(sio_peek_stat() & kStatIrq, 0u);
    EXPECT_NE(i_stat & kLine7, 0u) << "raised with the ACK";
    EXPECT_EQ(g_sio_timing_active, 0u) << "nothing left to time";
}

TEST_F(SioPort, AckWithoutInterruptEnableRaisesNothing)
{
    select(0, false);
    sio_write(kData, 0x01);
    sio_advance(kByteCycles + kAckDelay);
    EXPECT_NE(sio_peek_stat() & kStatAck, 0u);
    EXPECT_EQ(sio_peek_stat() & kStatIrq, 0u);
    EXPECT_EQ(i_stat & kLine7, 0u);
}

TEST_F(SioPort, AckStaysVisibleForExactlyTwoStatReads)
{
    select(0);
    sio_write(kData, 0x01);
    sio_advance(kByteCycles + kAckDelay);
    // Real register reads, since it is these that count the ACK down.
    EXPECT_NE(sio_read(kStat) & kStatAck, 0u);
    EXPECT_NE(sio_read(kStat) & kStatAck, 0u);
    EXPECT_EQ(sio_read(kStat) & kStatAck, 0u);
}

TEST_F(SioPort, SecondByteIsBufferedAndAThirdIsDropped)
{
    select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    sio_write(kData, 0x00); // dropped: one shifting, one buffered
    sio_advance(kByteCycles);
    EXPECT_EQ(sio_read(kData), 0xFFu) << "the address answered";
    // The buffered byte starts as soon as the first has shifted, without waiting for its ACK, so
    // one more byte time is enough.
    sio_advance(kByteCycles);
    EXPECT_EQ(sio_read(kData), 0x41u) << "the command answered with the digital identity";
    sio_advance(kByteCycles * 3);
    // Reading the data register does not clear the value, so 0x41 staying there shows that nothing
    // came after it.
    EXPECT_EQ(sio_peek_rx_data(), 0x41u) << "no third byte was sent";
    uint64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[9], 1u) << "bytes buffered";
    EXPECT_EQ(pace[10], 1u) << "bytes dropped while busy";
    EXPECT_EQ(pace[12], 1u) << "buffered bytes promoted";
}

TEST_F(SioPort, AcknowledgeClearsAckAndIrqBitsButAPendingAckStillFires)
{
    select(0, true);
    sio_write(kData, 0x01);
    sio_advance(kByteCycles + kAckDelay);
    ASSERT_NE(sio_peek_stat() & (kStatAck | kStatIrq), 0u);
    sio_write(kData, 0x42);
    // The second byte is in and its ACK has run for 10 cycles, which leaves kAckDelay - 10.
    sio_advance(kByteCycles + 10); // this ACK is counting
    // The write replaces the whole control register, so the enable and select bits are repeated;
    // without them the port would be deselected and could not show the pending ACK.
    sio_write(kCtrl, kTxEnable | kSelect | kAckIrq | kAcknowledge);
    EXPECT_EQ(sio_peek_stat() & (kStatAck | kStatIrq), 0u);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 0u);
    i_stat = 0;
    sio_advance(kAckDelay - 10);
    EXPECT_NE(sio_peek_stat() & kStatAck, 0u);
    EXPECT_NE(i_stat & kLine7, 0u);
}

TEST_F(SioPort, TxDisabledDropsTheByte)
{
    // The port is selected but the transmitter is off: the write is counted and also counted as
    // gated, and no timing starts.
    sio_write(kCtrl, kSelect);
    sio_write(kData, 0x01);
    EXPECT_EQ(g_sio_timing_active, 0u);
    EXPECT_EQ(sio_get_tx_writes(), 1u);
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(sio_get_last_ctrl_on_tx(), kSelect);
}

TEST_F(SioPort, TxDisabledWhileShiftingCancelsTheTransfer)
{
    select(0);
    sio_write(kData, 0x01);
    // Dropping the transmit enable gives up the byte at once; the status returns to ready and
    // empty, and the received value stays at its power-on 0xFF.
    sio_write(kCtrl, kSelect);
    EXPECT_EQ(g_sio_timing_active, 0u);
    EXPECT_EQ(sio_peek_stat() & 5u, 5u);
    sio_advance(kByteCycles * 2);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    EXPECT_EQ(sio_get_seq(), 0) << "no byte was routed";
}

TEST_F(SioPort, ResetBitRestoresThePowerOnPort)
{
    select(0, true);
    // Mode, a shifting byte and a buffered byte are all set up, so the reset has something to undo
    // in each.
    sio_write(kMode, 0x0D);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    sio_write(kCtrl, kReset);
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_read(kMode), 0u);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(g_sio_timing_active, 0u);
    // Long enough for both bytes to have finished, had either survived the reset.
    sio_advance(kByteCycles * 3);
    EXPECT_EQ(sio_get_seq(), 0);
}

TEST_F(SioPort, DeselectInTheMiddleOfACardReadLeavesTheCardIdle)
{
    insert_cards();
    select(0);
    // Six bytes name the command and the sector and two more fetch the first answers, so the card
    // is stopped before its data.
    for (uint8_t b : Bytes{0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00})
        send(b);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    deselect();
    EXPECT_EQ(sio_card_protocol_active(), 0);
    const Bytes r = replies(0, read_command(5));
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(r[9], 0x05u) << "a new command: the sector echoed";
    EXPECT_EQ(r.back(), 0x47u);
}

TEST_F(SioPort, InterruptHorizonNeedsLineSevenInTheMask)
{
    // The largest value means that no interrupt is in sight.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "idle";
    select(0);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(~kLine7), 0xFFFFFFFFu);
    // The horizon gives the time to the next stage, not to the interrupt itself: first the shift,
    // and after it the ACK delay.
    EXPECT_EQ(sio_cycles_to_irq(kLine7), kByteCycles);
    sio_advance(1000);
    EXPECT_EQ(sio_cycles_to_irq(kLine7), kByteCycles - 1000);
    sio_advance(kByteCycles - 1000);
    EXPECT_EQ(sio_cycles_to_irq(kLine7), kAckDelay);
}

TEST_F(SioPort, AdvanceCountsCallsAndWork)
{
    sio_advance(100);
    select(0);
    sio_write(kData, 0x01);
    sio_advance(0);
    sio_advance(100);
    EXPECT_EQ(sio_get_advance_called(), 3u);
    // Only the last call had both a byte in flight and cycles to spend; the first found the port
    // idle and the second passed 0 cycles.
    EXPECT_EQ(sio_get_advance_with_work(), 1u);
}

TEST_F(SioPort, SynchronousPadModeAnswersAtOnceAndInterruptsLater)
{
    test_support::ScopedEnv env("PSX_SIO_PAD_SYNC_RX", "1");
    select(0, true);
    sio_write(kData, 0x01);
    // No time has been advanced since the write, so the shift is skipped for the received byte.
    EXPECT_NE(sio_peek_stat() & 2u, 0u) << "readable at once";
    EXPECT_EQ(sio_read(kData), 0xFFu);
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_read(kData), 0x41u);
    // The interrupt keeps its delay: it comes 1258 cycles after the second byte, on the last of
    // them and not before.
    sio_advance(1257);
    EXPECT_EQ(i_stat & kLine7, 0u);
    sio_advance(1);
    EXPECT_NE(i_stat & kLine7, 0u);
    SioArmAudit audit{};
    sio_get_card_arm_audit(&audit);
    EXPECT_EQ(audit.pad.count, 2u);
    EXPECT_EQ(audit.pad.ack_armed, 2u);
}

TEST_F(SioPort, SynchronousPadModeIsOffUnlessTheValueBeginsWithOne)
{
    for (const char *value : {"0", "yes", ""}) {
        test_support::ScopedEnv env("PSX_SIO_PAD_SYNC_RX", value);
        // Each value starts from a freshly initialised port, so nothing carries over from the
        // round before.
        sio_init();
        sio_connect_pad(0);
        select(0);
        sio_write(kData, 0x01);
        EXPECT_EQ(sio_peek_stat() & 2u, 0u) << value;
        deselect();
    }
}

TEST_F(SioPort, PresentHoldFollowsCardProgress)
{
    insert_cards();
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "no card exchange";
    select(0);
    for (uint8_t b : Bytes{0x81, 0x52, 0x00})
        send(b);
    EXPECT_EQ(sio_hold_present_for_card(), 1) << "progress: a new mark";
    EXPECT_EQ(sio_hold_present_for_card(), 1) << "no new byte, within ten frames";
    // Ten frames at 60 per second of the 33868800 Hz processor clock: 33868800 / 60 = 564480,
    // times 10 is 5644800.
    sio_advance(5644800); // the port is idle: only time passes
    // The hold is timed by this global counter, which is moved by hand together with the port.
    psx_cycle_count += 5644800;
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "stalled for ten frames";
    // One more byte is progress, so the hold starts again even after a stall.
    send(0x00);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    deselect();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // The counter is global, so the added time is taken off again for the tests that follow.
    psx_cycle_count -= 5644800;
}

} // namespace
