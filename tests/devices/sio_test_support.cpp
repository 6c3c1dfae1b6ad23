/*
 * Drives the port through register writes and guest time, and builds the card commands the tests
 * send. The port, the card slots, the interrupt registers and the rename switch are global, so
 * SetUp() and TearDown() both reset them. An exchange selects a port, passes each byte through
 * send() and deselects; cards exist only after insert_cards().
 */
#include "sio_test_support.h"

#include <fstream>
#include <iterator>

namespace sio_test {

void SioTest::SetUp()
{
    memcard_set_extension_codec(nullptr, nullptr);
    memcard_init_slots(nullptr, nullptr);
    sio_init();
    sio_set_legacy_cfg(0);
    i_stat = 0;
    i_mask = 0;
    fail_renames(false);
}

void SioTest::TearDown()
{
    fail_renames(false);
    memcard_set_extension_codec(nullptr, nullptr);
    memcard_init_slots(nullptr, nullptr);
    sio_init();
    sio_set_legacy_cfg(0);
    i_stat = 0;
}

void SioTest::select(int port, bool irq)
{
    sio_write(kCtrl, kTxEnable | kSelect | (irq ? kAckIrq : 0) | (port ? kPort2 : 0));
}

void SioTest::deselect()
{
    sio_write(kCtrl, 0);
}

// The order matters: the reply is read after the full shift, the ACK is sampled 170 cycles later,
// and only then is the acknowledge bit written, on top of the current control value so that the
// port stays selected.
uint8_t SioTest::send(uint8_t byte, bool *acked)
{
    sio_write(kData, byte);
    sio_advance(kByteCycles);
    const uint8_t reply = static_cast<uint8_t>(sio_read(kData));
    sio_advance(kAckDelay);
    if (acked)
        *acked = (sio_peek_stat() & kStatAck) != 0;
    sio_write(kCtrl, static_cast<uint16_t>(sio_peek_ctrl() | kAcknowledge));
    return reply;
}

Exchange SioTest::exchange(int port, const Bytes &bytes)
{
    Exchange e;
    select(port);
    for (uint8_t b : bytes) {
        bool acked = false;
        e.replies.push_back(send(b, &acked));
        e.acks.push_back(acked);
    }
    deselect();
    return e;
}

void SioTest::insert_cards()
{
    memcard_init(scratch_.path().c_str());
}

std::string SioTest::card_file(int port) const
{
    return (scratch_ / ("card" + std::to_string(port + 1) + ".mcd")).string();
}

Bytes file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes sector_pattern(uint8_t seed)
{
    Bytes data(128);
    // The step of 7 is odd, so the 128 bytes all differ and a shifted or repeated byte shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

Bytes read_command(uint16_t sector)
{
    Bytes b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    // 134 = 4 answers before the data + 128 data bytes + checksum + end byte.
    b.resize(b.size() + 134, 0);
    return b;
}

Bytes write_command(uint16_t sector, const Bytes &data, uint8_t checksum_fix)
{
    const uint8_t msb = uint8_t(sector >> 8), lsb = uint8_t(sector);
    Bytes b = {0x81, 0x57, 0x00, 0x00, msb, lsb};
    uint8_t sum = msb ^ lsb;
    for (uint8_t d : data) {
        b.push_back(d);
        sum ^= d;
    }
    b.push_back(sum ^ checksum_fix);
    b.insert(b.end(), {0x00, 0x00, 0x00});
    return b;
}

} // namespace sio_test
