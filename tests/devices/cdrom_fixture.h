// CD-ROM drive tests: discs made at test time (a raw BIN/CUE image with a
// Mode 2 data track holding plain data, XA audio and video sectors, and two
// audio tracks behind pregaps; a cooked 2,048-byte image), and a booted bus
// on which the tests drive the ports as a BIOS or game would.
#pragma once

#include "bus_fixture.h"
#include "disc_fixtures.h"
#include "drive_eject.h"

#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_internal.h"
#include "devices/disc/cd_sector.h"
#include "devices/dma/dma.h"
#include "devices/spu/spu.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace cdrom_test {

using disc_fixtures::Bytes;
using disc_fixtures::ScratchDir;
namespace fs = std::filesystem;

constexpr uint32_t kData = 0x1F801800u;
constexpr uint32_t kIStat = 0x1F801070u;

// Layout of the raw test disc.
constexpr uint32_t kDataSectors = 40;             // track 1: LBA 0-39
constexpr uint32_t kTrack2Pregap = 40;            // 150 unstored sectors
constexpr uint32_t kTrack2Start = 190;            // 30 stored sectors
constexpr uint32_t kTrack3Pregap = 220;           // 75 unstored sectors
constexpr uint32_t kTrack3Start = 295;            // 30 stored sectors
constexpr uint32_t kDiscEnd = 325;

// Special sectors of track 1.
constexpr uint32_t kXaF1C2 = 20;      // real-time audio, file 1 channel 2
constexpr uint32_t kXaF1C3 = 21;      // real-time audio, file 1 channel 3
constexpr uint32_t kDataF1C3 = 22;    // data, file 1 channel 3
constexpr uint32_t kXaF1C2Eof = 23;   // real-time audio with end of file
constexpr uint32_t kVideo = 24;       // real-time video (form 1)
constexpr uint32_t kXa8Bit = 25;      // real-time audio, 8-bit samples
constexpr uint32_t kLicense = 4;      // licence text naming the region

constexpr uint8_t kSubData = 0x08;
constexpr uint8_t kSubVideo = 0x02;
constexpr uint8_t kSubAudio = 0x04;
constexpr uint8_t kSubForm2 = 0x20;
constexpr uint8_t kSubRealTime = 0x40;
constexpr uint8_t kSubEof = 0x80;

// The user bytes of data sector `lba`: its number first, then a pattern.
Bytes user_of(uint32_t lba);

// Mode 2 Form 1 with a chosen subheader.
Bytes form1_sector(uint32_t lba, const Bytes &user, uint8_t file, uint8_t channel, uint8_t submode);

// Sector `lba` of the data track, as stored in the image.
Bytes track1_sector(uint32_t lba);

// The test discs, made in a scratch folder.
struct TestDiscs {
    ScratchDir dir;
    fs::path cue;    // raw data track and two audio tracks
    fs::path cooked; // 2,048-byte sectors, one data track
    fs::path single; // raw, one data track

    TestDiscs();
};

// A booted bus with the drive reset on the test disc.
class CdromTest : public test_support::BusTest {
protected:
    static std::unique_ptr<TestDiscs> s_discs;

    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    static void insert(const fs::path &p) { cdrom_init(p.c_str()); }
    static void eject() { test_support::eject_cdrom(); }

    // ---- The ports as the guest sees them ----
    static void port_write(uint32_t port, uint8_t v) { psx_write_byte(kData + port, v); }
    static uint8_t port_read(uint32_t port) { return uint8_t(psx_read_byte(kData + port)); }
    static void set_index(uint8_t i) { port_write(0, i); }
    static uint8_t status() { return port_read(0); }

    static void command(uint8_t code, std::initializer_list<uint8_t> params = {});

    // The interrupt number in the flag register.
    static uint8_t flag();

    static void ack(uint8_t bits = 0x1F);
    static void set_request(uint8_t v);
    static Bytes response();

    // The response of an interrupt, acknowledged.
    static Bytes take(uint8_t expected_flag);

    static Bytes read_data(size_t n);

    // ---- Guest time ----
    static uint64_t now() { return psx_get_cycle_count(); }

    static void advance(uint64_t cycles);
    static void advance_to(uint64_t cycle);

    static bool line2() { return (i_stat & (1u << 2)) != 0; }
    static void clear_line2() { i_stat &= ~(1u << 2); }

    // Cycles until the flag register shows `n`, stepping `step` at a time,
    // at most `limit` cycles.
    static uint64_t wait_flag(uint8_t n, uint64_t limit, uint64_t step = 1000);

    // Setloc to an LBA, acknowledged.
    static void setloc(int32_t lba);

    static void setmode(uint8_t mode);

    // Cycles until any interrupt is flagged, stepping `step` at a time.
    static uint64_t wait_any(uint64_t limit, uint64_t step = 1000);

    // Setloc, ReadN (acknowledged) and the first interrupt of the stream
    // (INT1 for a data sector; not acknowledged); returns the cycles from
    // ReadN to it.
    static uint64_t start_reading(int32_t lba, uint8_t code = 0x06);

    // The sector as the data port gives it: 2,340 bytes from the header on
    // when `whole`, else the 2,048 user bytes.
    static Bytes slot_bytes(const Bytes &raw, bool whole);
};

} // namespace cdrom_test
