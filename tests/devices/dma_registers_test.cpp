// DMA register semantics: reset values, DPCR, DICR with its computed master
// flag and acknowledge rule, the channel registers, narrow stores and the
// CHCR start and cancel rules.
#include "dma_test_support.h"

using namespace dma_test;

namespace {

// Drives the controller through register stores and checks the outcome in registers, RAM, i_stat
// and the trace. Flags are produced by two transfers that finish inside their CHCR store, a
// one-entry clear on channel 6 and a one-word read on channel 5, so the interrupt rules can be
// tested without letting time pass. power_on() is repeated for each row of the DICR and channel 6
// tables, which keeps the rows independent. Tests clear i_stat by hand before a step whose own
// interrupt request they want to see.
class DmaRegisters : public DmaTest {
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        power_on();
    }

    // Power-on state with every channel enabled in DPCR.
    static void power_on()
    {
        // Must come before the DPCR store, because it puts back a reset value in which the
        // channels are disabled.
        dma_init();
        dma_write(kDpcr, kAllChannelsOn);
    }

    // Sets DICR's writable bits and the flags of channels 5 and 6 (through
    // completions, the only way a flag is set).
    static void set_dicr(uint32_t stored)
    {
        // The enables come first, since a completion leaves no flag without them.
        dma_write(kDicr, kMasterEnable | irq_enable(5) | irq_enable(6));
        if (stored & flag(6))
            start(6, 0x1000, 1, kOtcStart);
        if (stored & flag(5))
            start(5, 0x2000, 1, kStart | kFromRam);
        // Bits 24 to 30 are masked out because writing 1 there acknowledges, which would clear the
        // flags just made. Bit 31 is computed and need not be written.
        dma_write(kDicr, stored & 0x00FF803Fu);
    }

    // Completes an ordering-table clear of one entry on channel 6 (at once).
    static void complete_otc() { start(6, 0x1000, 1, kOtcStart); }
    // Completes a PIO read on channel 5 (at once).
    static void complete_pio() { start(5, 0x2000, 1, kStart | kFromRam); }
};

TEST_F(DmaRegisters, ResetValues)
{
    // SetUp has already enabled the channels, so a fresh reset is needed to see DPCR's own reset
    // value.
    dma_init();
    EXPECT_EQ(rd(kDpcr), 0x07654321u);
    EXPECT_EQ(rd(kDicr), 0u);
    EXPECT_EQ(dma_get_dpcr(), 0x07654321u);
    EXPECT_EQ(dma_get_dicr(), 0u);
    for (uint32_t ch = 0; ch < 7; ++ch) {
        EXPECT_EQ(rd(madr(ch)), 0u);
        EXPECT_EQ(rd(bcr(ch)), 0u);
        EXPECT_EQ(rd(chcr(ch)), ch == 6 ? 2u : 0u) << "channel 6 always steps backward";
    }
}

TEST_F(DmaRegisters, ChannelRegistersKeepTheirBitsAndTheFourthWordReadsZero)
{
    wr(madr(4), 0xFFFFFFFFu);
    wr(bcr(4), 0x12345678u);
    wr(chcr(4), 0x00000E00u); // no start bit
    EXPECT_EQ(rd(madr(4)), 0x00FFFFFFu) << "the address register is 24 bits wide";
    EXPECT_EQ(rd(bcr(4)), 0x12345678u);
    EXPECT_EQ(rd(chcr(4)), 0x00000E00u);
    EXPECT_EQ(dma_read(madr(4) + 12), 0u);
}

TEST_F(DmaRegisters, UndecodedAddressesCountAsOpenBus)
{
    // The open-bus counters are compared as differences, so their values before the test do not
    // matter.
    const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
    EXPECT_EQ(dma_read(0x1F8010FCu), 0u);
    EXPECT_EQ(dma_read(madr(1) + 1), 0u); // unaligned
    dma_write(0x1F8010F8u, 1);
    dma_write(madr(2) + 12, 1);
    dma_write(madr(2) + 2, 1);
    EXPECT_EQ(g_io_openbus_reads - reads, 3u);
    EXPECT_EQ(g_io_openbus_writes - writes, 3u);
    // The store to madr(2) + 2 above must not have reached the register it overlaps.
    EXPECT_EQ(dma_read(madr(2)), 0u);
}

// A byte or halfword store puts the whole register on the bus at its lane,
// and the DMA registers take that whole bus word: after a byte store of
// 0x12345678 channel 0's 24-bit address reads 0x345678.
TEST_F(DmaRegisters, NarrowStoresWriteTheWholeBusWord)
{
    struct Case {
        uint32_t addr, size, value, word, expect;
    };
    // The value moves left by 8 bits for each byte of offset: 0x12345678 at offset 1 becomes
    // 0x34567800, of which MADR keeps 0x567800.
    const Case cases[] = {
        {madr(0), 1, 0x12345678u, madr(0), 0x00345678u},
        {madr(0) + 1, 1, 0x12345678u, madr(0), 0x00567800u},
        {madr(0), 2, 0x12345678u, madr(0), 0x00345678u},
        {madr(0) + 2, 2, 0x12345678u, madr(0), 0x00780000u},
        {madr(0), 4, 0x12345678u, madr(0), 0x00345678u},
        {bcr(3) + 2, 2, 0x0000ABCDu, bcr(3), 0xABCD0000u},
        {kDpcr + 2, 2, 0xABCDu, kDpcr, 0xABCD0000u},
        {kDpcr + 1, 1, 0x21u, kDpcr, 0x00002100u},
    };
    // DPCR starts each row as 0x07654321, so reading 0x00002100 after a byte store shows that the
    // other bytes were overwritten with zeros and not kept.
    for (const Case &c : cases) {
        dma_init();
        if (c.size == 1)
            psx_write_byte(c.addr, c.value);
        else if (c.size == 2)
            psx_write_half(c.addr, c.value);
        else
            psx_write_word(c.addr, c.value);
        EXPECT_EQ(rd(c.word), c.expect) << std::hex << c.addr << " size " << c.size;
    }
}

// One store to DICR and its outcome. raises concerns that store alone, because i_stat is cleared
// after the flags have been prepared.
struct DicrCase {
    const char *name;
    uint32_t before;    // DICR stored before the write (flags set by completions)
    uint32_t value;
    // The byte lanes the store drives; 0xFF000000 stands for a store to the top byte only.
    uint32_t mask;
    uint32_t expect;    // DICR read afterwards, bit 31 computed
    bool raises;
};

TEST_F(DmaRegisters, DicrWritesTable)
{
    // In the first row 0x80FFFFFF goes in and 0x80FF803F comes back: bits 6 to 14 are dropped, and
    // bit 31 reads 1 because force bit 15 is set, not because it was written. An interrupt is
    // requested when bit 31 goes from 0 to 1. A kept flag therefore raises nothing if the master
    // enable was already on, but does when the store turns it on.
    const DicrCase cases[] = {
        {"writable bits", 0, 0xFFFFFFFFu & ~0x7F000000u, 0xFFFFFFFFu, 0x80FF803Fu, true},
        {"force only", 0, 0x00008000u, 0xFFFFFFFFu, 0x80008000u, true},
        {"enables only", 0, 0x00FF0000u, 0xFFFFFFFFu, 0x00FF0000u, false},
        {"flags are not writable", 0, 0x7F000000u, 0xFFFFFFFFu, 0u, false},
        {"low bits 6-14 ignored", 0, 0x00007FFFu, 0xFFFFFFFFu, 0x0000003Fu, false},
        {"bit 6 alone reads 0", 0, 0x00000040u, 0xFFFFFFFFu, 0u, false},
        {"acknowledge flag 6", flag(6) | kMasterEnable | irq_enable(6), flag(6) | kMasterEnable | irq_enable(6),
         0xFFFFFFFFu, kMasterEnable | irq_enable(6), false},
        {"flag kept when written 0", flag(6) | kMasterEnable | irq_enable(6), kMasterEnable | irq_enable(6),
         0xFFFFFFFFu, 0x80000000u | flag(6) | kMasterEnable | irq_enable(6), false},
        {"master enable over a kept flag raises", flag(6) | irq_enable(6), kMasterEnable | irq_enable(6),
         0xFFFFFFFFu, 0x80000000u | flag(6) | kMasterEnable | irq_enable(6), true},
        {"byte lane 3 acknowledges", flag(6) | kMasterEnable | irq_enable(6), 0x40000000u, 0xFF000000u,
         kMasterEnable | irq_enable(6), false},
        {"byte lane 0 leaves flags", flag(6) | kMasterEnable | irq_enable(6), 0xFFFFFFFFu, 0x000000FFu,
         0x80000000u | flag(6) | kMasterEnable | irq_enable(6) | 0x3Fu, false},
    };
    for (const DicrCase &c : cases) {
        power_on();
        set_dicr(c.before);
        // Making the flags in set_dicr() may itself have requested an interrupt, which must not be
        // taken for one from the store under test.
        i_stat = 0;
        dma_write_masked(kDicr, c.value, c.mask);
        EXPECT_EQ(dma_get_dicr(), c.expect) << c.name;
        EXPECT_EQ(dma_irq(), c.raises) << c.name;
    }
}

// Bit 31 follows the other bits at the moment of the read. It falls when the master enable goes,
// although flag 6 remains, and the force bit alone brings it back.
TEST_F(DmaRegisters, MasterFlagIsComputedOnEveryRead)
{
    wr(kDicr, kMasterEnable | irq_enable(6));
    complete_otc();
    EXPECT_EQ(rd(kDicr), 0x80000000u | flag(6) | kMasterEnable | irq_enable(6));
    wr(kDicr, irq_enable(6)); // master enable off, flag kept
    EXPECT_EQ(rd(kDicr), flag(6) | irq_enable(6));
    wr(kDicr, 0x8000u);
    EXPECT_EQ(rd(kDicr) >> 31, 1u);
}

// The second store finds the master flag already 1, so there is no rise and no request. Bit 15
// must first go to 0 before setting it counts again.
TEST_F(DmaRegisters, ForcedBitRaisesOnceWhileItStaysSet)
{
    wr(kDicr, 0x8000);
    EXPECT_TRUE(dma_irq());
    i_stat = 0;
    wr(kDicr, 0x8000);
    EXPECT_FALSE(dma_irq());
    wr(kDicr, 0);
    wr(kDicr, 0x8000);
    EXPECT_TRUE(dma_irq());
}

TEST_F(DmaRegisters, AcknowledgingOneFlagWhileAnotherStaysRaisesNothing)
{
    wr(kDicr, kMasterEnable | irq_enable(5) | irq_enable(6));
    complete_otc();
    EXPECT_TRUE(dma_irq());
    i_stat = 0;
    complete_pio(); // a second flag while the first is set: no new edge
    EXPECT_FALSE(dma_irq());
    EXPECT_EQ(rd(kDicr) & 0x7F000000u, flag(5) | flag(6));
    // Writing 1 to flag 6 clears that flag only. Flag 5 still holds the master flag at 1, so
    // nothing rises; after the next store clears flag 5 too, a new completion can raise again.
    wr(kDicr, kMasterEnable | irq_enable(5) | irq_enable(6) | flag(6));
    EXPECT_FALSE(dma_irq());
    EXPECT_EQ(rd(kDicr) & 0x7F000000u, flag(5));
    wr(kDicr, kMasterEnable | irq_enable(5) | irq_enable(6) | flag(5));
    EXPECT_EQ(rd(kDicr), kMasterEnable | irq_enable(5) | irq_enable(6));
    complete_otc();
    EXPECT_TRUE(dma_irq());
}

// A completion needs both the master enable and the channel's own enable. Without them no flag is
// left behind that could raise an interrupt once the enables are turned on.
TEST_F(DmaRegisters, CompletionWithoutMasterEnableSetsNoFlag)
{
    wr(kDicr, irq_enable(6));
    complete_otc();
    EXPECT_EQ(rd(kDicr), irq_enable(6));
    EXPECT_FALSE(dma_irq());
    wr(kDicr, kMasterEnable);
    complete_otc(); // master enable without the channel's enable
    EXPECT_EQ(rd(kDicr), kMasterEnable);
    EXPECT_FALSE(dma_irq());
}

TEST_F(DmaRegisters, DisabledChannelKeepsItsStartBitUntilALaterChcrWrite)
{
    wr(kDpcr, kAllChannelsOn & ~(1u << 27)); // channel 6 off
    set_ram(0x1000, 0x11111111u);
    start(6, 0x1000, 1, kOtcStart);
    EXPECT_EQ(rd(chcr(6)), kOtcStart);
    EXPECT_EQ(ram(0x1000), 0x11111111u);
    // Unlike a list walk already under way on channel 2, a start that was held back does not go
    // ahead when the enable returns; it takes another CHCR store.
    wr(kDpcr, 0x0FFFFFFFu);
    EXPECT_EQ(ram(0x1000), 0x11111111u) << "setting the enable does not start";
    EXPECT_TRUE(busy(6));
    wr(chcr(6), kOtcStart);
    EXPECT_EQ(ram(0x1000), 0x00FFFFFFu);
    EXPECT_FALSE(busy(6));
}

TEST_F(DmaRegisters, SixteenBitWriteToTheUpperHalfOfChcrStarts)
{
    wr(madr(6), 0x1000);
    wr(bcr(6), 1);
    psx_write_half(chcr(6), 0x0002);
    EXPECT_EQ(ram(0x1000), 0u);
    // At offset 2 the halfword becomes 0x11000000 on the bus, which holds both bit 24 and bit 28.
    // The store to the lower half carried neither and started nothing.
    psx_write_half(chcr(6) + 2, 0x1100);
    EXPECT_EQ(ram(0x1000), 0x00FFFFFFu);
    EXPECT_EQ(rd(chcr(6)), 2u) << "busy and trigger cleared";
}

// Channel 6's CHCR as the console reads it back: bits 24, 28 and 30 are
// writable, bit 1 always reads 1, every other bit reads 0. A run in sync
// mode 0 needs the trigger with bit 24 and clears both, but leaves the
// trigger while bit 30 is set.
TEST_F(DmaRegisters, OtcChcrKeepsThreeBitsAndStepsBackward)
{
    struct Case {
        const char *what;
        uint32_t dpcr;
        uint32_t written;
        uint32_t read_back;
        bool cleared; // the one-entry table at 0x1000 was written
    };
    const uint32_t off = kAllChannelsOn & ~(1u << 27);
    // Writing all ones to an enabled channel reads back 0x50000002: the run clears bit 24, but bit
    // 30 keeps the trigger. While disabled nothing runs, so 0x51000002 shows the three writable
    // bits and the fixed bit 1. The last row has all four of these bits clear and reads back only
    // bit 1.
    const Case cases[] = {
        {"all ones", kAllChannelsOn, 0xFFFFFFFFu, 0x50000002u, true},
        {"zero", kAllChannelsOn, 0, 0x00000002u, false},
        {"all ones while disabled", off, 0xFFFFFFFFu, 0x51000002u, false},
        {"start and trigger", kAllChannelsOn, 0x11000002u, 0x00000002u, true},
        {"start and trigger, bit 1 clear", kAllChannelsOn, 0x11000000u, 0x00000002u, true},
        {"with chopping requested", kAllChannelsOn, 0x11000102u, 0x00000002u, true},
        {"with a sync mode requested", kAllChannelsOn, 0x11000602u, 0x00000002u, true},
        {"start without the trigger", kAllChannelsOn, 0x01000002u, 0x01000002u, false},
        {"trigger alone", kAllChannelsOn, 0x10000002u, 0x10000002u, false},
        {"bit 30 alone", kAllChannelsOn, 0x40000000u, 0x40000002u, false},
        {"other bits", kAllChannelsOn, 0xAEFFFFFDu, 0x00000002u, false},
    };
    for (const Case &c : cases) {
        power_on();
        wr(kDpcr, c.dpcr);
        // A pattern that differs from the end marker 0x00FFFFFF, so that a cleared entry can be
        // told from an untouched one.
        set_ram(0x1000, 0x11111111u);
        wr(madr(6), 0x1000);
        wr(bcr(6), 1);
        wr(chcr(6), c.written);
        EXPECT_EQ(rd(chcr(6)), c.read_back) << c.what;
        EXPECT_EQ(ram(0x1000), c.cleared ? 0x00FFFFFFu : 0x11111111u) << c.what;
    }
}

TEST_F(DmaRegisters, OtcStartsOnlyWhenTheTriggerJoinsBit24)
{
    set_ram(0x1000, 0x11111111u);
    wr(madr(6), 0x1000);
    wr(bcr(6), 1);
    wr(chcr(6), kStart | 2u);
    EXPECT_EQ(ram(0x1000), 0x11111111u) << "sync mode 0 waits for the trigger";
    EXPECT_TRUE(busy(6));
    // Bit 24 is already set from the store before, and the clear still starts, so a start does not
    // depend on bit 24 rising.
    wr(chcr(6), kOtcStart);
    EXPECT_EQ(ram(0x1000), 0x00FFFFFFu);
    EXPECT_EQ(rd(chcr(6)), 2u);
}

TEST_F(DmaRegisters, StoreMissingBit24StartsNothing)
{
    wr(madr(6), 0x1000);
    wr(bcr(6), 1);
    // The value holds the start bits, but the mask leaves their lane out, so they do not count.
    dma_write_masked(chcr(6), kOtcStart, 0x00FF0000u); // bits 24 and 28 are in lane 3
    EXPECT_EQ(rd(chcr(6)), 2u);
    dma_write_masked(chcr(6), kOtcStart, 0xFF000000u);
    EXPECT_EQ(ram(0x1000), 0x00FFFFFFu);
}

TEST_F(DmaRegisters, ClearingBit24CancelsADelayedCompletion)
{
    wr(kDicr, kMasterEnable | irq_enable(4));
    // Sixteen words at 48 cycles each would complete after 768 cycles, so the 2000 below go well
    // past that point.
    start(4, 0x3000, 16, kStart | kFromRam);
    EXPECT_TRUE(busy(4));
    wr(chcr(4), kFromRam);
    advance(2000);
    EXPECT_FALSE(dma_irq());
    EXPECT_EQ(rd(kDicr), kMasterEnable | irq_enable(4));
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaRegisters, TraceRecordsDicrWritesStartsAndCompletions)
{
    // Drops what the set-up stores may have traced, so that the DICR store is record 0.
    dma_debug_clear_trace();
    wr(kDicr, kMasterEnable | irq_enable(6));
    complete_otc();
    const DmaTraceRecord *ring = nullptr;
    ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
    EXPECT_EQ(ring[0].kind, 0x57u);
    // A DICR store belongs to no channel, hence -1.
    EXPECT_EQ(ring[0].channel, -1);
    EXPECT_EQ(ring[0].reg, kDicr);
    EXPECT_EQ(ring[1].kind, 0x53u);
    EXPECT_EQ(ring[1].channel, 6);
    EXPECT_EQ(ring[1].words, 1u);
    EXPECT_EQ(ring[2].kind, 0x43u);
    EXPECT_EQ(ring[2].dicr_after, 0x80000000u | flag(6) | kMasterEnable | irq_enable(6));
    // Bit 3 of the interrupt status is the DMA request; it is already set in the record of the
    // completion that caused it.
    EXPECT_EQ(ring[2].istat_after & 8u, 8u);
}

} // namespace
