// The memory card through the port: read, write and identity byte by byte,
// the FLAG byte, checksums and end status, writes that reach the card file
// at once (or report 0x4E when they cannot), and cards that are not there.
#include "sio_test_support.h"

using namespace sio_test;

namespace {

// The tests send whole command sequences with exchange and replies, or single bytes with select,
// send and deselect when the order inside one selection matters. They then compare what came back
// with the card's memory image and its file, since a write has to reach both. Every test starts
// with the cards inserted and a pad on port 0, so the port has more than one device to choose
// from.
class SioCard : public SioTest {
protected:
    void SetUp() override
    {
        SioTest::SetUp();
        insert_cards();
        sio_connect_pad(0);
    }

    // XOR of the sector's high byte, its low byte and all data bytes. Sector 5 starts the sum at
    // 0x00 ^ 0x05 = 0x05, and equal data bytes cancel in pairs.
    static uint8_t checksum(uint16_t sector, const Bytes &data)
    {
        uint8_t sum = uint8_t(sector >> 8) ^ uint8_t(sector);
        for (uint8_t d : data)
            sum ^= d;
        return sum;
    }

    static Bytes sector_of(int port, uint16_t sector)
    {
        Bytes out(128);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one. After a failed read the test is marked failed,
        // but the buffer is still returned.
        EXPECT_EQ(memcard_read_sector(port, sector, out.data()), 0);
        return out;
    }
};

TEST_F(SioCard, ReadsASectorWithItsChecksum)
{
    const Bytes data = sector_pattern(0x31);
    ASSERT_EQ(memcard_write_sector(0, 5, data.data()), 0);
    const Exchange e = exchange(0, read_command(5));
    // Ten bytes come before the data: the last two echo the sector, so data starts at index 10,
    // the checksum is at 138 and the end byte at 139. FLAG is still 0x08, because the
    // memcard_write_sector call above did not go through the port.
    Bytes expected = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x05};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.push_back(checksum(5, data));
    expected.push_back(0x47);
    EXPECT_EQ(e.replies, expected);
    EXPECT_TRUE(e.acks[0]);
    EXPECT_TRUE(e.acks[e.acks.size() - 2]);
    EXPECT_FALSE(e.acks.back()) << "the end byte is not acknowledged";
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
}

TEST_F(SioCard, SectorBeyondTheCardReadsFF)
{
    // 0x400 is the first sector past the end: 1024 sectors of 128 bytes are numbered 0 to 0x3FF.
    // The exchange still runs its full 140 bytes, and the end byte tells the failure.
    const Bytes r = replies(0, read_command(0x400));
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 138), Bytes(128, 0xFF));
    EXPECT_EQ(r[138], 0x04u) << "0x04 ^ 0x00, the data cancel out";
    EXPECT_EQ(r[139], 0xFFu);
}

TEST_F(SioCard, WriteReachesTheFileAtOnceAndClearsTheFlag)
{
    const Bytes data = sector_pattern(0x77);
    const Exchange e = exchange(0, write_command(0x40, data));
    // 6 command and address bytes, 128 data bytes, the checksum and 3 closing bytes make 138. Each
    // reply goes out while the next byte comes in, so the sector's low byte 0x40 appears at index
    // 6, against the first data byte.
    ASSERT_EQ(e.replies.size(), 138u);
    EXPECT_EQ(Bytes(e.replies.begin(), e.replies.begin() + 7), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x40}));
    EXPECT_EQ(Bytes(e.replies.end() - 4, e.replies.end()), (Bytes{0x00, 0x5C, 0x5D, 0x47}));
    EXPECT_FALSE(e.acks.back());
    EXPECT_EQ(sector_of(0, 0x40), data);
    const Bytes file = file_bytes(card_file(0));
    ASSERT_EQ(file.size(), MEMCARD_IMAGE_BYTES);
    // The image is stored flat, sector after sector: 0x40 * 128 = 8192 up to 0x41 * 128 = 8320.
    EXPECT_EQ(Bytes(file.begin() + 0x40 * 128, file.begin() + 0x41 * 128), data);
    EXPECT_EQ(replies(0, read_command(0))[1], 0x00u) << "FLAG after a write";
    EXPECT_EQ(replies(1, read_command(0))[1], 0x08u) << "the other card keeps its own";
}

TEST_F(SioCard, BadChecksumOrSectorLeavesImageAndFile)
{
    struct Case {
        const char *what;
        uint16_t sector;
        // Non-zero makes the sent checksum wrong. The second case keeps it at 0, so the sector
        // number alone causes the refusal.
        uint8_t fix;
        uint8_t status;
    } cases[] = {
        {"wrong checksum", 0x40, 0x01, 0x4E},
        {"sector 0x400", 0x400, 0x00, 0xFF},
    };
    for (const Case &c : cases) {
        // Taken anew for each case, so a case is compared with the state just before it.
        const Bytes before = file_bytes(card_file(0));
        Bytes image(MEMCARD_IMAGE_BYTES), after(MEMCARD_IMAGE_BYTES);
        ASSERT_EQ(memcard_export_raw(0, image.data()), 0);
        const Bytes r = replies(0, write_command(c.sector, sector_pattern(9), c.fix));
        EXPECT_EQ(r.back(), c.status) << c.what;
        EXPECT_EQ(file_bytes(card_file(0)), before) << c.what;
        ASSERT_EQ(memcard_export_raw(0, after.data()), 0);
        EXPECT_EQ(after, image) << c.what;
        EXPECT_EQ(replies(0, read_command(0))[1], 0x00u) << c.what << ": FLAG still cleared";
    }
}

TEST_F(SioCard, WriteThatCannotBeWrittenToItsFileReports4E)
{
    const Bytes before = file_bytes(card_file(0));
    fail_renames(true);
    const Bytes data = sector_pattern(3);
    EXPECT_EQ(replies(0, write_command(0x41, data)).back(), 0x4Eu);
    // Shows that the save got as far as the rename, so 0x4E comes from that step and not from an
    // earlier refusal.
    EXPECT_GT(renames_attempted(), 0);
    EXPECT_EQ(file_bytes(card_file(0)), before) << "the old file stays";
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_FAILED);
    EXPECT_EQ(sector_of(0, 0x41), data) << "the sector is in memory";
    // Renames must work again before the flush, which has to write the sector that so far is only
    // in memory.
    fail_renames(false);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_OK) << "the next flush tries again";
    const Bytes file = file_bytes(card_file(0));
    EXPECT_EQ(Bytes(file.begin() + 0x41 * 128, file.begin() + 0x42 * 128), data);
}

TEST_F(SioCard, IdentityCommand)
{
    const Exchange e = exchange(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    // The last four bytes read as 0x0400 and 0x0080: 1024 sectors of 128 bytes, high byte first.
    EXPECT_EQ(e.replies, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(e.acks, (std::vector<bool>{true, true, true, true, true, true, true, false}));
}

TEST_F(SioCard, NoCardIsNotAcknowledged)
{
    memcard_rebind_path(1, "");
    const Exchange e = exchange(1, {0x81, 0x52, 0x00});
    EXPECT_FALSE(e.acks[0]);
    EXPECT_EQ(e.replies, (Bytes{0xFF, 0xFF, 0xFF}));
    // The address byte counts as a probe even when nothing answers it; the ACK count moves only
    // with an answer.
    EXPECT_EQ(sio_get_mc_probe_count(), 1u);
    EXPECT_EQ(sio_get_mc_ack_count(), 0u);
}

TEST_F(SioCard, RefusedCommandEndsTheExchange)
{
    const Exchange e = exchange(0, {0x81, 0x99, 0x00});
    EXPECT_EQ(e.replies[1], 0xFFu);
    EXPECT_FALSE(e.acks[1]);
    const SioCardTxn *ring = nullptr;
    // The refusal closes the transaction, and the 0x00 sent after it does not open a second one.
    ASSERT_EQ(sio_get_card_txns(&ring, nullptr, nullptr), 1u);
    EXPECT_EQ(ring[0].end_reason, SIO_TXN_COMMAND_REFUSED);
}

TEST_F(SioCard, EveryByteOfACommandInProgressGoesToTheCard)
{
    // 0x01 is also the pad's address. In the middle of a card command it has to stay data, or the
    // sector number would be lost and the pad would answer.
    select(0);
    for (uint8_t b : Bytes{0x81, 0x52, 0x00, 0x00})
        send(b);
    EXPECT_EQ(send(0x01), 0x00u) << "0x01 is the sector's high byte here";
    EXPECT_EQ(send(0x02), 0x00u);
    EXPECT_EQ(send(0x00), 0x5Cu);
    deselect();
    const SioCardTxn *live = sio_get_card_txn_live();
    EXPECT_EQ(live, nullptr) << "closed by the deselect";
    const SioCardTxn *ring = nullptr;
    ASSERT_EQ(sio_get_card_txns(&ring, nullptr, nullptr), 1u);
    // 0x01 and 0x02 join high byte first: 0x0102, sector 258.
    EXPECT_EQ(ring[0].sector, 0x0102);
    EXPECT_EQ(ring[0].end_reason, SIO_TXN_ENDED_EARLY);
}

TEST_F(SioCard, PadAfterACompletedCardCommandInOneSelection)
{
    // The identity command ends with its eighth byte, so the next byte is taken as an address
    // again although the port was never deselected.
    select(0);
    for (uint8_t b : Bytes{0x81, 0x53, 0, 0, 0, 0, 0, 0})
        send(b);
    EXPECT_EQ(send(0x01), 0xFFu);
    EXPECT_EQ(send(0x42), 0x41u) << "the pad took over";
    deselect();
}

} // namespace
