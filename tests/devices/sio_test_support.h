// The SIO0 port at power-on driven through its registers as a guest
// driver does: select a port, send bytes, let guest time pass for each
// byte and its ACK, read the answers back. Memory cards come from a fresh
// scratch folder; rename failures can be injected (sio_rename_failure.cpp).
#pragma once

#include "scratch_files.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "devices/sio/sio_pad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sio_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;

constexpr uint16_t kTxEnable = 0x0001, kSelect = 0x0002, kAcknowledge = 0x0010, kReset = 0x0040,
                   kAckIrq = 0x1000, kPort2 = 0x2000;
constexpr uint16_t kStatAck = 0x0080, kStatIrq = 0x0200;
constexpr uint32_t kByteCycles = 1088, kAckDelay = 170;
constexpr uint32_t kLine7 = 1u << 7;

// While set, every rename in the process fails with EIO.
void fail_renames(bool on);
int renames_attempted();

// One exchange: each byte's answer and whether the device pulled ACK.
struct Exchange {
    Bytes replies;
    std::vector<bool> acks;
};

class SioTest : public ::testing::Test {
protected:
    test_files::ScratchDir scratch_;

    void SetUp() override;
    void TearDown() override;

    static void select(int port, bool irq = false);
    static void deselect();
    // One byte: written, shifted, answered; the ACK window waited out.
    static uint8_t send(uint8_t byte, bool *acked = nullptr);
    // A whole selection on `port`, deselected afterwards.
    static Exchange exchange(int port, const Bytes &bytes);
    static Bytes replies(int port, const Bytes &bytes) { return exchange(port, bytes).replies; }

    // Binds both ports to card files in the scratch folder (created).
    void insert_cards();
    std::string card_file(int port) const;
};

// Bytes of a card file, and a sector as the protocol writes it.
Bytes file_bytes(const std::string &path);
Bytes sector_pattern(uint8_t seed);
// 81 52 00 00 msb lsb followed by 134 zero bytes.
Bytes read_command(uint16_t sector);
// 81 57 00 00 msb lsb data checksum 00 00 00, with `checksum_fix` XORed
// into the right checksum.
Bytes write_command(uint16_t sector, const Bytes &data, uint8_t checksum_fix = 0);

} // namespace sio_test
