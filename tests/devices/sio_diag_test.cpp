// SIO and memory-card diagnostics: rings allocated only when used, the byte
// trace, card transactions, the read summary's first 32 reads, the
// card-data watch and the hand-off ring.
#include "sio_test_support.h"

#include <algorithm>
#include <cstdlib>

using namespace sio_test;

namespace {

// Traffic through the port fills the diagnostic rings as a side effect, and the tests read them
// back afterwards through getters that return a count and hand out a pointer to the ring. The
// order therefore matters: first the exchange, then the getter. The card and pad set-up lets one
// test produce both kinds of traffic. The last test in the file does without this fixture, because
// it needs a process in which no ring has been used.
class SioDiag : public SioTest {
protected:
    void SetUp() override
    {
        SioTest::SetUp();
        insert_cards();
        sio_connect_pad(0);
    }
};

TEST_F(SioDiag, ByteTraceRecordsEveryRoutedByte)
{
    replies(0, {0x01, 0x42, 0x00});
    const SioTraceRecord *ring = nullptr;
    uint32_t index = 0;
    ASSERT_EQ(sio_get_trace(&ring, &index), 3u);
    ASSERT_NE(ring, nullptr);
    // Records are numbered from 0, so after three bytes both the next slot and the next number are
    // 3.
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(sio_get_seq(), 3);
    EXPECT_EQ(ring[1].seq, 1u);
    EXPECT_EQ(ring[1].sent, 0x42u);
    EXPECT_EQ(ring[1].answered, 0x41u);
    // The device is noted before and after each byte, so the address byte shows the change from
    // none to the pad.
    EXPECT_EQ(ring[0].device_before, 0u);
    EXPECT_EQ(ring[0].device_after, 1u) << "the pad";
    EXPECT_EQ(ring[2].ctrl & (kTxEnable | kSelect), kTxEnable | kSelect);
}

TEST_F(SioDiag, CardTransactionsFromAddressToEnd)
{
    replies(0, read_command(3));
    replies(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    // A write command given up after two bytes, to leave a record that did not complete.
    select(0);
    send(0x81);
    send(0x57);
    deselect();
    const SioCardTxn *ring = nullptr;
    int open = 1;
    ASSERT_EQ(sio_get_card_txns(&ring, nullptr, &open), 3u);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(ring[0].command, 0x52u);
    EXPECT_EQ(ring[0].sector, 3);
    EXPECT_EQ(ring[0].bytes, 140u);
    // One less than the bytes sent, because the end byte of a completed read gets no ACK.
    EXPECT_EQ(ring[0].acked, 139u);
    EXPECT_EQ(ring[0].end_reason, SIO_TXN_COMPLETED);
    EXPECT_EQ(ring[0].sent[5], 0x03u);
    EXPECT_EQ(ring[0].answered[139], 0x47u);
    EXPECT_EQ(ring[1].command, 0x53u);
    // The identity command names no sector; -1 keeps it apart from a read of sector 0.
    EXPECT_EQ(ring[1].sector, -1);
    EXPECT_EQ(ring[2].end_reason, SIO_TXN_ENDED_EARLY);
    EXPECT_EQ(sio_get_mc_cmd_count(), 3u);
    EXPECT_EQ(sio_get_mc_read_count(), 1u);
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
    EXPECT_EQ(sio_get_mc_max_state(), 22u);
}

TEST_F(SioDiag, ReadSummaryKeepsTheFirst32Reads)
{
    // One read more than the summary holds. Sector 32 is left out instead of overwriting a record,
    // so the last slot keeps sector 31.
    for (uint16_t sector = 0; sector < 33; ++sector)
        replies(0, read_command(sector));
    const SioCardReadSummary *ring = nullptr;
    EXPECT_EQ(card_read_summary_get(&ring), 32u);
    EXPECT_EQ(ring[31].sector, 31u);
    EXPECT_EQ(ring[31].seq, 31u);
    EXPECT_EQ(ring[0].first[0], 'M');
    card_read_summary_set_dest(0x801234u);
    // The destination went into the newest kept record. It shows without a second get, because the
    // pointer leads to the live records.
    EXPECT_EQ(ring[31].dest, 0x801234u);
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(nullptr), 0u);
    // After a reset the numbering starts again at 0, as the next sequence check shows.
    replies(0, read_command(1));
    EXPECT_EQ(card_read_summary_get(&ring), 1u);
    EXPECT_EQ(ring[0].seq, 0u);
}

TEST_F(SioDiag, CardDataWatchRecordsTheFirstMatchingStoreOncePerArming)
{
    EXPECT_EQ(card_data_writes_check(0x1000, 0xFF, 1), 0) << "not armed";
    select(0);
    // These ten bytes take the read up to the echoed sector; the next byte sent brings back data
    // byte 0.
    for (uint8_t b : Bytes{0x81, 0x52, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0})
        send(b);
    send(0x00); // reads 'M', arming the watch
    EXPECT_EQ(card_data_writes_check(0x2000, 0x12, 1), 0) << "another byte";
    // A halfword store of 0x014D matches, because its low byte is the 'M' just read.
    EXPECT_EQ(card_data_writes_check(0x2004, 0x0100 | 'M', 2), 1);
    EXPECT_EQ(card_data_writes_check(0x2008, 'M', 1), 0) << "disarmed";
    send(0x00); // 'C'
    // The reset also empties the ring, which is why the total at the end is 1 although two stores
    // matched.
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x200C, 'C', 1), 0) << "the reset disarms";
    send(0x00);
    EXPECT_EQ(card_data_writes_check(0x2010, 0x00, 4), 1);
    deselect();
    const SioCardDataWrite *ring = nullptr;
    uint64_t total = 0;
    EXPECT_EQ(card_data_writes_get(&ring, &total, nullptr), 1u);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(ring[0].address, 0x2010u);
    // Three data bytes had been read when the store matched, so the index counts the watched byte
    // too.
    EXPECT_EQ(ring[0].data_index, 3u);
    EXPECT_EQ(ring[0].size, 4u);
}

TEST_F(SioDiag, HandoffRingWrapsWhileItsTotalCounts)
{
    EXPECT_EQ(sio_card_handoff_armed(), 0);
    sio_card_handoff_on_imask(0, 0x80);
    uint64_t total = 0;
    sio_get_card_handoff(nullptr, &total);
    EXPECT_EQ(total, 0u) << "not armed yet";
    select(0);
    sio_write(kData, 0x81); // arms, and is recorded
    deselect();
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    for (int i = 0; i < 300; ++i)
        sio_card_handoff_on_imask(i % 2 ? 0x80u : 0u, i % 2 ? 0u : 0x80u);
    uint32_t index = 0;
    const SioHandoffRecord *ring = sio_get_card_handoff(&index, &total);
    EXPECT_EQ(total, 301u);
    EXPECT_EQ(index, 301u % sio_card_handoff_cap());
    EXPECT_EQ(sio_card_handoff_cap(), 256u);
    EXPECT_EQ(ring[0].kind, SIO_HANDOFF_MASKED) << "record 256 overwrote the first";
    EXPECT_EQ(ring[1].kind, SIO_HANDOFF_UNMASKED);
}

TEST_F(SioDiag, ShortReadArmsTheHandoff)
{
    select(0);
    for (uint8_t b : Bytes{0x81, 0x52, 0x00})
        send(b);
    // The port reset cuts the card read off after three bytes, which counts as an abort.
    sio_write(kCtrl, kReset);
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    EXPECT_EQ(sio_get_mc_abort_count(), 1u);
    EXPECT_EQ(sio_get_mc_abort_state(), 3u);
    uint64_t total = 0;
    const SioHandoffRecord *ring = sio_get_card_handoff(nullptr, &total);
    ASSERT_GE(total, 1u);
    EXPECT_EQ(ring[total - 1].kind, SIO_HANDOFF_SHORT_READ);
    // The record holds the command 0x52, not the 0x00 that was sent last.
    EXPECT_EQ(ring[total - 1].byte, 0x52u);
}

TEST_F(SioDiag, InterruptRingAndFreezeView)
{
    const SioIrqRecord *ring = nullptr;
    EXPECT_EQ(sio_get_irq_ring(&ring, nullptr), 0u);
    select(0, true);
    send(0x01);
    deselect();
    ASSERT_EQ(sio_get_irq_ring(&ring, nullptr), 1u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].source, 2u);
    EXPECT_EQ(ring[0].delay, 170u);
    EXPECT_EQ(ring[0].istat_after & kLine7, kLine7);
    uint16_t stat = 0;
    // Starts at 1, so the 0 checked below must come from the call.
    int busy = 1;
    sio_get_freeze_diag(nullptr, nullptr, &stat, nullptr, &busy);
    EXPECT_EQ(stat, sio_peek_stat());
    EXPECT_EQ(busy, 0);
    uint8_t burst[80];
    // Filled with a non-zero value first, so 80 zeros prove that the call wrote the whole buffer.
    std::fill(burst, burst + 80, 0xAA);
    sio_get_burst_stats(burst);
    EXPECT_EQ(std::count(burst, burst + 80, 0), 80);
}

} // namespace

namespace {

// In a fresh process (the death-test child runs the program anew): none of
// the large rings exists until its first record.
void large_rings_wait_for_their_first_record()
{
    // The getters store the ring's address here, so a pointer that is still null means the ring
    // has not been allocated.
    const SioTraceRecord *trace = nullptr;
    const SioIrqRecord *irqs = nullptr;
    const SioCardTxn *txns = nullptr;
    sio_init();
    sio_connect_pad(0);
    sio_get_trace(&trace, nullptr);
    sio_get_irq_ring(&irqs, nullptr);
    sio_get_card_txns(&txns, nullptr, nullptr);
    if (trace || irqs || txns)
        std::exit(1);
    // The ACK interrupt is left off and the byte addresses the pad, so only the byte trace has
    // something to record.
    sio_write(kCtrl, kTxEnable | kSelect);
    sio_write(kData, 0x01);
    sio_advance(kByteCycles + kAckDelay);
    sio_get_trace(&trace, nullptr);
    sio_get_irq_ring(&irqs, nullptr);
    sio_get_card_txns(&txns, nullptr, nullptr);
    // The exit code tells the failures apart: 1 for a ring that existed too early, 2 for the wrong
    // set after one byte.
    std::exit(trace && !irqs && !txns ? 0 : 2);
}

TEST(SioDiagMemory, LargeRingsAreAllocatedWhenFirstWritten)
{
    // This style starts the test program again. A plain fork would copy the rings that earlier
    // tests had already allocated.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(large_rings_wait_for_their_first_record(), testing::ExitedWithCode(0), "");
}

} // namespace
