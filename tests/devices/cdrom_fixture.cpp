/*
 * Builds the test images sector by sector in memory, writes them to a scratch folder, and works
 * the emulated drive through its ports. track1_sector decides what each LBA holds, and user_of
 * lets a test make the same bytes again to compare with what the data port gives. The images are
 * made once per suite, while clock, devices and drive are set up anew for each test. The port
 * helpers change the index register as they need it, and the wait helpers advance guest time in
 * steps and poll the flag between them.
 */
#include "cdrom_fixture.h"

#include "devices/cdrom/cdrom_diag.h"

namespace cdrom_test {

Bytes user_of(uint32_t lba)
{
    // The seed depends on the LBA and the first four bytes hold it, low byte first, so a wrong
    // sector is easy to recognize: LBA 5 begins with 05 00 00 00.
    Bytes u = disc_fixtures::pseudo_random(PS1::kSectorUserBytes, lba + 7);
    for (int i = 0; i < 4; ++i)
        u[size_t(i)] = uint8_t(lba >> (8 * i));
    return u;
}

namespace {

// The subheader is stored twice in a row, at bytes 16 and 20, and both copies must agree.
void set_subheader(uint8_t *s, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding)
{
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::memcpy(s + 16, sub, 4);
    std::memcpy(s + 20, sub, 4);
}

} // namespace

Bytes form1_sector(uint32_t lba, const Bytes &user, uint8_t file, uint8_t channel, uint8_t submode)
{
    Bytes s(PS1::kSectorRawBytes);
    PS1::cd_write_mode2_form1(s.data(), lba, user.data(), submode);
    // Changing the subheader makes the check codes already written stale. The EDC is redone over
    // bytes 16 to 2,071, and the ECC after it, because the ECC covers the EDC as well.
    set_subheader(s.data(), file, channel, submode, 0);
    const uint32_t edc = PS1::cd_edc(s.data() + 16, 8 + PS1::kSectorUserBytes);
    for (int i = 0; i < 4; ++i)
        s[2072 + size_t(i)] = uint8_t(edc >> (8 * i));
    PS1::cd_ecc_generate(s.data());
    return s;
}

namespace {

// Mode 2 Form 2 (XA audio): 2,324 data bytes and an EDC.
Bytes form2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding)
{
    Bytes s(PS1::kSectorRawBytes, 0);
    std::memcpy(s.data(), PS1::kCdSync, 12);
    PS1::cd_put_msf(s.data() + 12, lba + PS1::kCdFramesBeforeLba0);
    s[15] = 2;
    // The Form 2 bit is added here, so callers pass the submode without it.
    set_subheader(s.data(), file, channel, submode | kSubForm2, coding);
    Bytes body = disc_fixtures::pseudo_random(2324, lba + 1000);
    std::memcpy(s.data() + 24, body.data(), body.size());
    // Covers the subheader and the data, bytes 16 to 2,347. The EDC fills the last four bytes of
    // the 2,352, as Form 2 has no ECC.
    const uint32_t edc = PS1::cd_edc(s.data() + 16, 8 + 2324);
    for (int i = 0; i < 4; ++i)
        s[2348 + size_t(i)] = uint8_t(edc >> (8 * i));
    return s;
}

Bytes license_user()
{
    Bytes u(PS1::kSectorUserBytes, ' ');
    const char *text = "          Licensed  by          Sony Computer Entertainment Amer  ica ";
    // strlen leaves out the terminator, so the text is followed by the space padding and not by a
    // zero byte.
    std::memcpy(u.data(), text, std::strlen(text));
    return u;
}

} // namespace

Bytes track1_sector(uint32_t lba)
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

namespace {

// Audio sector n of a track: every sample equals (track << 8) + n.
Bytes audio_sector(uint32_t track, uint32_t n)
{
    Bytes s(PS1::kSectorRawBytes);
    // Sector 5 of track 2 holds 0x0205 throughout, so one sample tells both the track and the
    // position.
    const uint16_t v = uint16_t((track << 8) + n);
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] = uint8_t(v);
        s[i + 1] = uint8_t(v >> 8);
    }
    return s;
}

} // namespace

TestDiscs::TestDiscs()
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
    // The pregaps are declared and not stored, so track 2 starts at 40 + 150 = 190 and track 3 at
    // 220 + 75 = 295.
    disc_fixtures::write_text(cue, "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                   "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                   "    INDEX 01 00:00:00\n"
                                   "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n"
                                   "    INDEX 01 00:00:00\n");
    single = dir / "single.cue";
    disc_fixtures::write_text(single, "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    Bytes iso;
    for (uint32_t lba = 0; lba < 20; ++lba) {
        // The cooked image holds user bytes alone, and its LBA 4 has the normal pattern in place
        // of the licence text.
        Bytes u = user_of(lba);
        iso.insert(iso.end(), u.begin(), u.end());
    }
    cooked = dir / "cooked.iso";
    disc_fixtures::write_bytes(cooked, iso);
}

std::unique_ptr<TestDiscs> CdromTest::s_discs;

void CdromTest::SetUpTestSuite()
{
    BusTest::SetUpTestSuite();
    s_discs = std::make_unique<TestDiscs>();
}

void CdromTest::TearDownTestSuite()
{
    s_discs.reset();
    BusTest::TearDownTestSuite();
}

void CdromTest::SetUp()
{
    BusTest::SetUp();
    // The clock is set back before the devices are initialized, so they start from cycle 0. The
    // interrupt registers are cleared last, after the disc has been inserted.
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    dma_init();
    cdrom_counters_reset();
    cdrom_set_instant_rate(32);
    insert(s_discs->cue);
    i_mask = 0;
    i_stat = 0;
}

void CdromTest::TearDown()
{
    // The disc goes while the bus is still up. Rate and clock are put back because a test may have
    // changed them.
    eject();
    cdrom_set_instant_rate(32);
    psx_cycles_reset_for_boot();
    BusTest::TearDown();
}

void CdromTest::command(uint8_t code, std::initializer_list<uint8_t> params)
{
    set_index(0);
    // Parameters go in first, since the write to port 1 issues the command with whatever has been
    // collected.
    for (uint8_t p : params)
        port_write(2, p);
    port_write(1, code);
}

uint8_t CdromTest::flag()
{
    // Leaves the index at 1; an access that needs another index must set it again.
    set_index(1);
    return port_read(3) & 7;
}

void CdromTest::ack(uint8_t bits)
{
    set_index(1);
    port_write(3, bits);
}

void CdromTest::set_request(uint8_t v)
{
    set_index(0);
    port_write(3, v);
}

Bytes CdromTest::response()
{
    Bytes r;
    // Bit 0x20 of the status is set while response bytes remain, so an empty response gives an
    // empty result.
    while (status() & 0x20)
        r.push_back(port_read(1));
    return r;
}

Bytes CdromTest::take(uint8_t expected_flag)
{
    EXPECT_EQ(flag(), expected_flag);
    // The response must be read before the acknowledge, which can start a queued command that
    // brings a response of its own.
    Bytes r = response();
    ack();
    return r;
}

Bytes CdromTest::read_data(size_t n)
{
    Bytes d(n);
    for (auto &b : d)
        b = port_read(2);
    return d;
}

void CdromTest::advance(uint64_t cycles)
{
    while (cycles) {
        // psx_advance_cycles gets a 32-bit step, so long times are split: 2,249,318 cycles run as
        // 1,048,576 twice and then 152,166. The sync at the end brings the devices up to date,
        // even for zero cycles.
        const uint32_t step = uint32_t(std::min<uint64_t>(cycles, 0x100000));
        psx_advance_cycles(step);
        cycles -= step;
    }
    psx_devices_mmio_sync();
}

void CdromTest::advance_to(uint64_t cycle)
{
    // Time does not run backwards: a cycle already reached does nothing.
    if (cycle > now())
        advance(cycle - now());
}

uint64_t CdromTest::wait_flag(uint8_t n, uint64_t limit, uint64_t step)
{
    const uint64_t start = now();
    // The flag is checked before time moves, so one already set gives 0. The result can be up to a
    // step late, and a timeout is not reported, so callers check the flag themselves.
    while (flag() != n && now() - start < limit)
        advance(step);
    return now() - start;
}

void CdromTest::setloc(int32_t lba)
{
    // LBA 0 lies at 00:02:00, hence the 150. LBA 5 becomes 155, which is sent as 00, 02, 05 in
    // BCD.
    const uint32_t l = uint32_t(lba + 150);
    command(0x02, {PS1::cd_bcd(l / 4500), PS1::cd_bcd((l % 4500) / 75), PS1::cd_bcd(l % 75)});
    EXPECT_EQ(take(3), Bytes{g_cdrom.regs.stat_reg});
}

void CdromTest::setmode(uint8_t mode)
{
    command(0x0E, {mode});
    take(3);
}

uint64_t CdromTest::wait_any(uint64_t limit, uint64_t step)
{
    const uint64_t start = now();
    while (flag() == 0 && now() - start < limit)
        advance(step);
    return now() - start;
}

uint64_t CdromTest::start_reading(int32_t lba, uint8_t code)
{
    setloc(lba);
    // Saved before the command, because starting to read changes the status register.
    const uint8_t found = g_cdrom.regs.stat_reg;
    command(code);
    EXPECT_EQ(take(3), Bytes{found}) << "the acknowledge carries the status the read found";
    return wait_any(4000000);
}

Bytes CdromTest::slot_bytes(const Bytes &raw, bool whole)
{
    // Skipping 12 bytes passes the sync and leaves 2,340; skipping 24 also passes the header and
    // both subheader copies. The short form fits Form 1 sectors.
    return whole ? Bytes(raw.begin() + 12, raw.begin() + 12 + 2340) : Bytes(raw.begin() + 24, raw.begin() + 24 + 2048);
}

} // namespace cdrom_test
