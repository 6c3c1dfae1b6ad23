// CD-ROM drive tests: discs made at test time (a raw BIN/CUE image with a
// Mode 2 data track holding plain data, XA audio and video sectors, and two
// audio tracks behind pregaps; a cooked 2,048-byte image), and a booted bus
// on which the tests drive the ports as a BIOS or game would.
#pragma once

#include "bus_fixture.h"
#include "disc_fixtures.h"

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
inline Bytes user_of(uint32_t lba)
{
    Bytes u = disc_fixtures::pseudo_random(PS1::kSectorUserBytes, lba + 7);
    for (int i = 0; i < 4; ++i)
        u[size_t(i)] = uint8_t(lba >> (8 * i));
    return u;
}

inline void set_subheader(uint8_t *s, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding)
{
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::memcpy(s + 16, sub, 4);
    std::memcpy(s + 20, sub, 4);
}

// Mode 2 Form 1 with a chosen subheader.
inline Bytes form1_sector(uint32_t lba, const Bytes &user, uint8_t file, uint8_t channel, uint8_t submode)
{
    Bytes s(PS1::kSectorRawBytes);
    PS1::cd_write_mode2_form1(s.data(), lba, user.data(), submode);
    set_subheader(s.data(), file, channel, submode, 0);
    const uint32_t edc = PS1::cd_edc(s.data() + 16, 8 + PS1::kSectorUserBytes);
    for (int i = 0; i < 4; ++i)
        s[2072 + size_t(i)] = uint8_t(edc >> (8 * i));
    PS1::cd_ecc_generate(s.data());
    return s;
}

// Mode 2 Form 2 (XA audio): 2,324 data bytes and an EDC.
inline Bytes form2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding)
{
    Bytes s(PS1::kSectorRawBytes, 0);
    std::memcpy(s.data(), PS1::kCdSync, 12);
    PS1::cd_put_msf(s.data() + 12, lba + PS1::kCdFramesBeforeLba0);
    s[15] = 2;
    set_subheader(s.data(), file, channel, submode | kSubForm2, coding);
    Bytes body = disc_fixtures::pseudo_random(2324, lba + 1000);
    std::memcpy(s.data() + 24, body.data(), body.size());
    const uint32_t edc = PS1::cd_edc(s.data() + 16, 8 + 2324);
    for (int i = 0; i < 4; ++i)
        s[2348 + size_t(i)] = uint8_t(edc >> (8 * i));
    return s;
}

inline Bytes license_user()
{
    Bytes u(PS1::kSectorUserBytes, ' ');
    const char *text = "          Licensed  by          Sony Computer Entertainment Amer  ica ";
    std::memcpy(u.data(), text, std::strlen(text));
    return u;
}

inline Bytes track1_sector(uint32_t lba)
{
    const uint8_t rt_audio = kSubRealTime | kSubAudio;
    switch (lba) {
    case kLicense: return form1_sector(lba, license_user(), 0, 0, kSubData);
    case kXaF1C2: return form2_sector(lba, 1, 2, rt_audio, 0x01);
    case kXaF1C3: return form2_sector(lba, 1, 3, rt_audio, 0x01);
    case kDataF1C3: return form1_sector(lba, user_of(lba), 1, 3, kSubData);
    case kXaF1C2Eof: return form2_sector(lba, 1, 2, rt_audio | kSubEof, 0x01);
    case kVideo: return form1_sector(lba, user_of(lba), 1, 1, kSubRealTime | kSubVideo | kSubData);
    case kXa8Bit: return form2_sector(lba, 1, 2, rt_audio, 0x10);
    default: return form1_sector(lba, user_of(lba), 0, 0, kSubData);
    }
}

// Audio sector n of a track: every sample equals (track << 8) + n.
inline Bytes audio_sector(uint32_t track, uint32_t n)
{
    Bytes s(PS1::kSectorRawBytes);
    const uint16_t v = uint16_t((track << 8) + n);
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] = uint8_t(v);
        s[i + 1] = uint8_t(v >> 8);
    }
    return s;
}

struct TestDiscs {
    ScratchDir dir;
    fs::path cue;    // raw data track and two audio tracks
    fs::path cooked; // 2,048-byte sectors, one data track
    fs::path single; // raw, one data track

    TestDiscs()
    {
        Bytes t1, t2, t3;
        for (uint32_t lba = 0; lba < kDataSectors; ++lba) {
            Bytes s = track1_sector(lba);
            t1.insert(t1.end(), s.begin(), s.end());
        }
        for (uint32_t n = 0; n < 30; ++n) {
            Bytes a = audio_sector(2, n), b = audio_sector(3, n);
            t2.insert(t2.end(), a.begin(), a.end());
            t3.insert(t3.end(), b.begin(), b.end());
        }
        disc_fixtures::write_bytes(dir / "t1.bin", t1);
        disc_fixtures::write_bytes(dir / "t2.bin", t2);
        disc_fixtures::write_bytes(dir / "t3.bin", t3);
        cue = dir / "game.cue";
        disc_fixtures::write_text(cue, "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                       "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                       "    INDEX 01 00:00:00\n"
                                       "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n"
                                       "    INDEX 01 00:00:00\n");
        single = dir / "single.cue";
        disc_fixtures::write_text(single, "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        Bytes iso;
        for (uint32_t lba = 0; lba < 20; ++lba) {
            Bytes u = user_of(lba);
            iso.insert(iso.end(), u.begin(), u.end());
        }
        cooked = dir / "cooked.iso";
        disc_fixtures::write_bytes(cooked, iso);
    }
};

// A booted bus with the drive reset on the test disc.
class CdromTest : public test_support::BusTest {
protected:
    static inline std::unique_ptr<TestDiscs> s_discs;

    static void SetUpTestSuite()
    {
        BusTest::SetUpTestSuite();
        s_discs = std::make_unique<TestDiscs>();
    }

    static void TearDownTestSuite()
    {
        s_discs.reset();
        BusTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        dma_init();
        cdrom_set_instant_rate(32);
        insert(s_discs->cue);
        i_mask = 0;
        i_stat = 0;
    }

    void TearDown() override
    {
        cdrom_init("/nonexistent/none.cue");
        cdrom_set_instant_rate(32);
        psx_cycles_reset_for_boot();
        BusTest::TearDown();
    }

    static void insert(const fs::path &p) { cdrom_init(p.c_str()); }
    static void eject() { cdrom_init("/nonexistent/none.cue"); }

    // ---- The ports as the guest sees them ----
    static void port_write(uint32_t port, uint8_t v) { psx_write_byte(kData + port, v); }
    static uint8_t port_read(uint32_t port) { return uint8_t(psx_read_byte(kData + port)); }
    static void set_index(uint8_t i) { port_write(0, i); }
    static uint8_t status() { return port_read(0); }

    static void command(uint8_t code, std::initializer_list<uint8_t> params = {})
    {
        set_index(0);
        for (uint8_t p : params)
            port_write(2, p);
        port_write(1, code);
    }

    // The interrupt number in the flag register.
    static uint8_t flag()
    {
        set_index(1);
        return port_read(3) & 7;
    }

    static void ack(uint8_t bits = 0x1F)
    {
        set_index(1);
        port_write(3, bits);
    }

    static void set_request(uint8_t v)
    {
        set_index(0);
        port_write(3, v);
    }

    static Bytes response()
    {
        Bytes r;
        while (status() & 0x20)
            r.push_back(port_read(1));
        return r;
    }

    // The response of an interrupt, acknowledged.
    static Bytes take(uint8_t expected_flag)
    {
        EXPECT_EQ(flag(), expected_flag);
        Bytes r = response();
        ack();
        return r;
    }

    static Bytes read_data(size_t n)
    {
        Bytes d(n);
        for (auto &b : d)
            b = port_read(2);
        return d;
    }

    // ---- Guest time ----
    static uint64_t now() { return psx_get_cycle_count(); }

    static void advance(uint64_t cycles)
    {
        while (cycles) {
            const uint32_t step = uint32_t(std::min<uint64_t>(cycles, 0x100000));
            psx_advance_cycles(step);
            cycles -= step;
        }
        psx_devices_mmio_sync();
    }

    static void advance_to(uint64_t cycle)
    {
        if (cycle > now())
            advance(cycle - now());
    }

    static bool line2() { return (i_stat & (1u << 2)) != 0; }
    static void clear_line2() { i_stat &= ~(1u << 2); }

    // Cycles until the flag register shows `n`, stepping `step` at a time,
    // at most `limit` cycles.
    static uint64_t wait_flag(uint8_t n, uint64_t limit, uint64_t step = 1000)
    {
        const uint64_t start = now();
        while (flag() != n && now() - start < limit)
            advance(step);
        return now() - start;
    }

    // Setloc to an LBA, acknowledged.
    static void setloc(int32_t lba)
    {
        const uint32_t l = uint32_t(lba + 150);
        command(0x02, {PS1::cd_bcd(l / 4500), PS1::cd_bcd((l % 4500) / 75), PS1::cd_bcd(l % 75)});
        EXPECT_EQ(take(3), Bytes{g_cd.stat_reg});
    }

    static void setmode(uint8_t mode)
    {
        command(0x0E, {mode});
        take(3);
    }

    // Cycles until any interrupt is flagged, stepping `step` at a time.
    static uint64_t wait_any(uint64_t limit, uint64_t step = 1000)
    {
        const uint64_t start = now();
        while (flag() == 0 && now() - start < limit)
            advance(step);
        return now() - start;
    }

    // Setloc, ReadN (acknowledged) and the first interrupt of the stream
    // (INT1 for a data sector; not acknowledged); returns the cycles from
    // ReadN to it.
    static uint64_t start_reading(int32_t lba, uint8_t code = 0x06)
    {
        setloc(lba);
        command(code);
        EXPECT_EQ(take(3), Bytes{uint8_t(g_cd.stat_reg)});
        return wait_any(4000000);
    }

    static Bytes slot_bytes(const Bytes &raw, bool whole)
    {
        return whole ? Bytes(raw.begin() + 12, raw.begin() + 12 + 2340) : Bytes(raw.begin() + 24, raw.begin() + 24 + 2048);
    }
};

} // namespace cdrom_test
