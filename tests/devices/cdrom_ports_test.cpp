// CD-ROM ports: status composition, the index register, parameter and
// response FIFOs, the request register and data FIFO, interrupt flag,
// enable, acknowledge and presentation on line 2, the command queue, the
// volume registers, the lid and the reset.
#include "cdrom_fixture.h"

namespace cdrom_test {
namespace {

class CdromPorts : public CdromTest {};

TEST_F(CdromPorts, ResetWithADisc)
{
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(status(), 0x18);
    set_index(0);
    EXPECT_EQ(port_read(3), 0x1F);
    set_index(1);
    EXPECT_EQ(port_read(3), 0xE0);
    set_index(2);
    EXPECT_EQ(port_read(3), 0x1F);
    EXPECT_EQ(status(), 0x18 | 2);
    set_index(3);
    EXPECT_EQ(port_read(3), 0xE0);
    EXPECT_EQ(g_cdrom.regs.stat_reg, 0x02);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(cdrom_get_delivered_lba(), -1);
}

TEST_F(CdromPorts, ResetWithoutADisc)
{
    eject();
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cdrom.regs.stat_reg, 0x10);
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x10});
}

TEST_F(CdromPorts, IndexRegisterKeepsTwoBits)
{
    set_index(0xFE);
    EXPECT_EQ(status() & 3, 2);
    set_index(7);
    EXPECT_EQ(status() & 3, 3);
}

TEST_F(CdromPorts, ParameterFifoFillsAtSixteenAndDropsTheSeventeenth)
{
    set_index(0);
    port_write(2, 0x01);
    EXPECT_EQ(status() & 0x18, 0x10);
    for (int i = 1; i < 16; ++i)
        port_write(2, uint8_t(i + 1));
    EXPECT_EQ(status() & 0x18, 0x00);
    port_write(2, 0xEE);
    EXPECT_EQ(g_cdrom.regs.param_count, 16);
    EXPECT_EQ(g_cdrom.regs.param_fifo[15], 16);
    // Acknowledging with bit 6 empties it.
    ack(0x40);
    EXPECT_EQ(status() & 0x18, 0x18);
}

TEST_F(CdromPorts, ResponseReadPastTheEndReadsZero)
{
    command(0x19, {0x20});
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(status() & 0x20, 0x20);
    EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
    EXPECT_EQ(status() & 0x20, 0);
    EXPECT_EQ(port_read(1), 0);
    EXPECT_EQ(port_read(1), 0);
}

TEST_F(CdromPorts, DataReadWithNothingReadsZero)
{
    EXPECT_EQ(port_read(2), 0);
    set_request(0x80);
    EXPECT_EQ(port_read(2), 0);
    EXPECT_EQ(status() & 0x40, 0);
}

TEST_F(CdromPorts, CommandWrittenWhileAnInterruptWaitsIsQueuedUntilTheAcknowledge)
{
    command(0x01);
    ASSERT_EQ(flag(), 3);
    set_index(0);
    port_write(2, 0x20);
    port_write(1, 0x19); // Test 0x20 while INT3 is unacknowledged
    EXPECT_EQ(status() & 0x80, 0x80);
    EXPECT_EQ(status() & 0x18, 0x18); // the queue took the parameter
    EXPECT_EQ(response(), Bytes{0x02});
    ack(0x07);
    EXPECT_EQ(status() & 0x80, 0);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(CdromPorts, ALaterQueuedCommandReplacesTheFirst)
{
    command(0x01);
    command(0x19, {0x20});
    command(0x0F);
    ack();
    EXPECT_EQ(take(3), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(flag(), 0);
}

TEST_F(CdromPorts, InterruptIsRaisedFiveThousandCyclesAfterItIsSet)
{
    const uint64_t t = now();
    command(0x01);
    EXPECT_EQ(flag(), 3); // visible at once
    EXPECT_FALSE(line2());
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 5000u);
    advance_to(t + 4999);
    EXPECT_FALSE(line2());
    advance(1);
    EXPECT_TRUE(line2());
    // Once raised, the drive has nothing more to do until the acknowledge.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// Every command's first response, in whatever state the drive is, is in the
// flag register at once and reaches the interrupt controller exactly 5,000
// cycles later.
TEST_F(CdromPorts, EveryFirstResponseIsSeenAtOnceAndRaisedFiveThousandCyclesLater)
{
    const struct {
        uint8_t code;
        std::initializer_list<uint8_t> params;
        uint8_t flag;
        const char *what;
    } cases[] = {
        {0x01, {}, 3, "Getstat, idle"},
        {0x02, {0x00, 0x02, 0x05}, 3, "Setloc"},
        {0x06, {}, 3, "ReadN, starting the stream"},
        {0x01, {}, 3, "Getstat while reading"},
        {0x09, {}, 3, "Pause while reading"},
        {0x07, {}, 5, "MotorOn with the motor on: error"},
        {0x15, {}, 3, "SeekL"},
        {0x1A, {}, 3, "GetID"},
        {0x0A, {}, 3, "Init"},
        {0x19, {0x20}, 3, "Test"},
        {0x00, {}, 5, "an undefined command"},
    };
    for (const auto &c : cases) {
        const uint64_t t = now();
        command(c.code, c.params);
        EXPECT_EQ(flag(), c.flag) << c.what;
        EXPECT_FALSE(line2()) << c.what;
        advance_to(t + 4999);
        EXPECT_FALSE(line2()) << c.what;
        advance(1);
        EXPECT_TRUE(line2()) << c.what;
        while (flag()) // a second response that came due follows the acknowledge
            ack();
        clear_line2();
    }
}

TEST_F(CdromPorts, MaskedInterruptIsNeverRaised)
{
    set_index(1);
    port_write(2, 0x18); // INT1-INT3 disabled: 3 & 0x18 & 7 = 0
    set_index(0);
    EXPECT_EQ(port_read(3), 0x18);
    command(0x01);
    EXPECT_EQ(flag(), 3);
    advance(20000);
    EXPECT_FALSE(line2());
    ack();
    set_index(1);
    port_write(2, 0x1F);
    command(0x01);
    advance(5000);
    EXPECT_TRUE(line2());
}

TEST_F(CdromPorts, PartialAcknowledgeKeepsTheLatch)
{
    command(0x01);
    advance(5000);
    ASSERT_TRUE(line2());
    clear_line2();
    ack(0x01); // INT3 = 0b011: bit 1 stays
    EXPECT_EQ(flag(), 2);
    advance(20000);
    EXPECT_FALSE(line2());
    ack(0x02);
    EXPECT_EQ(flag(), 0);
    command(0x01);
    advance(5000);
    EXPECT_TRUE(line2());
}

TEST_F(CdromPorts, RequestRegisterEmptiesAndReloadsTheDataFifo)
{
    const Bytes u = user_of(0);
    start_reading(0);
    ack();
    set_request(0x80);
    EXPECT_EQ(status() & 0x40, 0x40);
    const Bytes first = read_data(16);
    EXPECT_EQ(first, Bytes(u.begin(), u.begin() + 16));
    set_request(0x00);
    EXPECT_EQ(status() & 0x40, 0);
    EXPECT_EQ(port_read(2), 0);
    set_request(0x80); // from the start again, though it had been read
    EXPECT_EQ(read_data(16), first);
    EXPECT_EQ(read_data(2048 - 16), Bytes(u.begin() + 16, u.end()));
    EXPECT_EQ(status() & 0x40, 0);
    set_request(0x80);
    EXPECT_EQ(read_data(4), Bytes(u.begin(), u.begin() + 4));
}

// The drive's 8-bit bus repeats a wider access at the same port: a halfword
// read of the data port takes the next two sector bytes, a word read of the
// status port reads it four times, and a halfword store to the parameter
// port appends both its bytes, the low one first.
TEST_F(CdromPorts, WideAccessesRepeatAtTheSamePort)
{
    const Bytes u = user_of(0);
    start_reading(0);
    ack();
    set_request(0x80);
    EXPECT_EQ(psx_read_half(kData + 2), uint32_t(u[0] | u[1] << 8));
    EXPECT_EQ(port_read(2), u[2]);
    set_index(0);
    EXPECT_EQ(psx_read_word(kData), status() * 0x01010101u);
    ack(0x40);
    set_index(0);
    psx_write_half(kData + 2, 0xBBAA);
    EXPECT_EQ(g_cdrom.regs.param_count, 2);
    EXPECT_EQ(g_cdrom.regs.param_fifo[0], 0xAA);
    EXPECT_EQ(g_cdrom.regs.param_fifo[1], 0xBB);
}

TEST_F(CdromPorts, VolumeRegistersStageUntilApplied)
{
    const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80};
    EXPECT_EQ(std::memcmp(g_cdrom.regs.decode_vol, unity, 4), 0);
    set_index(2);
    port_write(2, 0x11); // LL
    port_write(3, 0x22); // LR
    set_index(3);
    port_write(2, 0x33); // RL
    port_write(1, 0x44); // RR
    EXPECT_EQ(std::memcmp(g_cdrom.regs.decode_vol, unity, 4), 0);
    port_write(3, 0x01); // bit 5 clear: nothing applied
    EXPECT_EQ(std::memcmp(g_cdrom.regs.decode_vol, unity, 4), 0);
    port_write(3, 0x20);
    const uint8_t applied[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(g_cdrom.regs.decode_vol, applied, 4), 0);
    // A reset keeps the volumes.
    insert(s_discs->cue);
    EXPECT_EQ(std::memcmp(g_cdrom.regs.decode_vol, applied, 4), 0);
    std::memcpy(g_cdrom.regs.decode_vol, unity, 4);
    std::memcpy(g_cdrom.regs.pending_vol, unity, 4);
}

TEST_F(CdromPorts, OtherAddressesReadZeroAndIgnoreWrites)
{
    EXPECT_EQ(cdrom_read(0x1F801804u), 0u);
    cdrom_write(0x1F801804u, 0xFF);
    EXPECT_EQ(status(), 0x18);
}

TEST_F(CdromPorts, LidOpenHidesTheMountedDisc)
{
    debug_force_cd_reinsert();
    EXPECT_EQ(cdrom_has_disc(), 0);
    // The lid-open interrupt arrives at once when nothing else is pending.
    EXPECT_EQ(take(5), (Bytes{0x11, 0x08}));
    command(0x06);
    EXPECT_EQ(take(5), Bytes{0x11});
    command(0x1A);
    EXPECT_EQ(take(3), Bytes{0x11});
    EXPECT_GT(wait_flag(5, 40000), 0u);
    EXPECT_EQ(take(5), (Bytes{0x19, 0x80}));
    // Two seconds later the lid closes: Getstat shows Shell open once.
    advance(kCdLidOpenCycles);
    EXPECT_EQ(cdrom_has_disc(), 1);
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x12});
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x02});
}

TEST_F(CdromPorts, LidOpenInterruptWaitsForTheGuestsAcknowledge)
{
    command(0x01);
    debug_force_cd_reinsert();
    EXPECT_EQ(take(3), Bytes{0x02}); // the Getstat response, then the lid
    EXPECT_EQ(take(5), (Bytes{0x11, 0x08}));
}

TEST_F(CdromPorts, ResetClearsStreamQueueAndScheduledResponse)
{
    start_reading(3);
    command(0x1E); // queued behind INT1
    EXPECT_TRUE(g_cdrom.queue.valid);
    insert(s_discs->cue);
    EXPECT_EQ(flag(), 0);
    EXPECT_FALSE(g_cdrom.queue.valid);
    EXPECT_FALSE(g_cdrom.stream.reading);
    EXPECT_FALSE(g_cdrom.cmd.pending.active);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    set_index(0);
    EXPECT_EQ(status(), 0x18);
}

TEST_F(CdromPorts, ResetWithAPathThatDoesNotOpenKeepsTheMountedDisc)
{
    IsoDisc *const mounted = g_cdrom.disc;
    cdrom_init((s_discs->dir / "missing.cue").c_str());
    EXPECT_EQ(g_cdrom.disc, mounted);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(g_cdrom.regs.stat_reg, 0x02);
    EXPECT_EQ(cdrom_mounted_sector_count(), kDiscEnd);
}

TEST_F(CdromPorts, ResetWithAPathThatDoesNotOpenOnAnEmptyDriveLeavesNoDisc)
{
    eject();
    cdrom_init((s_discs->dir / "missing.cue").c_str());
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cdrom.regs.stat_reg, 0x10);
    command(0x15);
    EXPECT_EQ(take(5), Bytes{0x15});
}

} // namespace
} // namespace cdrom_test
