// CD-ROM command executor: each command's first response, its second
// response and delay, the error answers for missing discs and bad
// parameters, and the positions and table of contents of the test disc.
#include "cdrom_fixture.h"

#include <functional>

namespace cdrom_test {
namespace {

class CdromCommands : public CdromTest {
protected:
    // Runs a command, checks its first response (INT3) and acknowledges it;
    // returns the cycle it was written at.
    uint64_t issue(uint8_t code, std::initializer_list<uint8_t> params, const Bytes &first)
    {
        const uint64_t t = now();
        command(code, params);
        EXPECT_EQ(take(3), first) << "command 0x" << std::hex << int(code);
        return t;
    }

    // The second response arrives exactly `delay` cycles after `t`.
    void expect_second(uint64_t t, uint64_t delay, uint8_t int_no, const Bytes &second)
    {
        advance_to(t + delay - 1);
        EXPECT_EQ(flag(), 0) << "too early";
        advance(1);
        EXPECT_EQ(take(int_no), second);
    }

    void expect_error(uint8_t code, std::initializer_list<uint8_t> params, const Bytes &answer)
    {
        command(code, params);
        EXPECT_EQ(take(5), answer) << "command 0x" << std::hex << int(code);
    }

    void seek_and_settle(int32_t lba)
    {
        setloc(lba);
        command(0x15);
        take(3);
        EXPECT_GT(wait_flag(2, 4000000, 100), 0u);
        take(2);
    }
};

TEST_F(CdromCommands, Getstat)
{
    issue(0x01, {}, Bytes{0x02});
}

TEST_F(CdromCommands, SetlocConvertsBcdAndRejectsBadValues)
{
    issue(0x02, {0x00, 0x02, 0x00}, Bytes{0x02});
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    issue(0x02, {0x12, 0x34, 0x56}, Bytes{0x02});
    EXPECT_EQ(cdrom_get_setloc_lba(), 12 * 4500 + 34 * 75 + 56 - 150);
    expect_error(0x02, {0x00, 0x02, 0x75}, Bytes({0x03, 0x10}));
    expect_error(0x02, {0x00, 0x0A, 0x00}, Bytes({0x03, 0x10}));
    expect_error(0x02, {0x00, 0x60, 0x00}, Bytes({0x03, 0x10}));
    expect_error(0x02, {0xA0, 0x00, 0x00}, Bytes({0x03, 0x10}));
    EXPECT_EQ(cdrom_get_setloc_lba(), 12 * 4500 + 34 * 75 + 56 - 150);
    // Fewer than three parameters: acknowledged, target kept.
    issue(0x02, {0x00, 0x05}, Bytes{0x02});
    issue(0x02, {}, Bytes{0x02});
    EXPECT_EQ(cdrom_get_setloc_lba(), 12 * 4500 + 34 * 75 + 56 - 150);
    EXPECT_EQ(g_cdrom.cmd.seek_min, 12);
}

TEST_F(CdromCommands, SetlocRaisesTheStreamGeneration)
{
    const int64_t g = cdrom_get_stream_generation();
    setloc(10);
    EXPECT_EQ(cdrom_get_stream_generation(), g + 1);
    command(0x15);
    take(3);
    EXPECT_EQ(cdrom_get_stream_generation(), g + 2);
}

TEST_F(CdromCommands, MotorOnWhileRunningIsAnError)
{
    expect_error(0x07, {}, Bytes({0x03, 0x20}));
}

TEST_F(CdromCommands, StopThenMotorOn)
{
    const uint64_t t = issue(0x08, {}, Bytes{0x02});
    expect_second(t, 30000, 2, Bytes{0x00});
    const uint64_t m = issue(0x07, {}, Bytes{0x00});
    expect_second(m, 30000, 2, Bytes{0x02});
}

TEST_F(CdromCommands, ANewCommandCancelsTheScheduledSecondResponse)
{
    const uint64_t t = issue(0x08, {}, Bytes{0x02});
    expect_second(t, 30000, 2, Bytes{0x00});
    issue(0x07, {}, Bytes{0x00});
    issue(0x01, {}, Bytes{0x02}); // Getstat reports the motor of a mounted disc
    advance(200000);
    EXPECT_EQ(flag(), 0);
    EXPECT_FALSE(g_cdrom.cmd.pending.active);
}

TEST_F(CdromCommands, SecondResponseWaitsForTheAcknowledge)
{
    const uint64_t t = now();
    command(0x1A);
    advance_to(t + 200000);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), Bytes{0x02});
    ack();
    EXPECT_EQ(flag(), 2); // delivered during the acknowledge
}

TEST_F(CdromCommands, StopAcceleratedByTheDivisor)
{
    cdrom_set_speed(4);
    const uint64_t t = issue(0x08, {}, Bytes{0x02});
    expect_second(t, 7500, 2, Bytes{0x00});
    cdrom_set_speed(0);
    const uint64_t m = issue(0x07, {}, Bytes{0x00});
    expect_second(m, 17640, 2, Bytes{0x02});
}

TEST_F(CdromCommands, PauseWhenIdle)
{
    const uint64_t t = issue(0x09, {}, Bytes{0x02});
    expect_second(t, 5000, 2, Bytes{0x02});
}

TEST_F(CdromCommands, PauseAtSingleSpeedWhileReadingAtLba4500)
{
    setloc(4500);
    command(0x06);
    EXPECT_EQ(take(3), Bytes{0x02}); // the status the read found
    const uint64_t t = issue(0x09, {}, Bytes{0x42}); // the status Pause found: seeking
    expect_second(t, 2334360, 2, Bytes{0x02});
    EXPECT_FALSE(g_cdrom.stream.reading);
    EXPECT_EQ(cdrom_read_failure_count(), 0u);
}

TEST_F(CdromCommands, PauseAtDoubleSpeedIsNotDoubled)
{
    setmode(0x80);
    setloc(4500);
    command(0x06);
    take(3);
    const uint64_t t = issue(0x09, {}, Bytes{0x42});
    expect_second(t, 1124584 + 42596, 2, Bytes{0x02});
}

TEST_F(CdromCommands, InitResetsStatusKeepsMode)
{
    setmode(0xA0);
    start_reading(2);
    ack();
    const uint64_t t = issue(0x0A, {}, Bytes{0x02});
    EXPECT_FALSE(g_cdrom.stream.reading);
    expect_second(t, 131072, 2, Bytes{0x02});
    issue(0x0F, {}, Bytes({0x02, 0xA0, 0x00, 0x00, 0x00}));
}

TEST_F(CdromCommands, MuteAndDemute)
{
    issue(0x0B, {}, Bytes{0x02});
    EXPECT_EQ(g_cdrom.cmd.muted, 1);
    issue(0x0C, {}, Bytes{0x02});
    EXPECT_EQ(g_cdrom.cmd.muted, 0);
}

TEST_F(CdromCommands, SetfilterSetmodeAndGetparam)
{
    issue(0x0D, {0x01, 0x02}, Bytes{0x02});
    issue(0x0E, {0xC8}, Bytes{0x02});
    issue(0x0F, {}, Bytes({0x02, 0xC8, 0x00, 0x01, 0x02}));
    // Missing parameters change nothing.
    issue(0x0D, {0x07}, Bytes{0x02});
    issue(0x0E, {}, Bytes{0x02});
    issue(0x0F, {}, Bytes({0x02, 0xC8, 0x00, 0x01, 0x02}));
}

TEST_F(CdromCommands, GetlocLReportsTheLastSectorsHeader)
{
    // No sector has been read since the drive's reset: no header to report.
    expect_error(0x10, {}, Bytes({0x03, 0x80}));
    setloc(kDataF1C3);
    command(0x06);
    take(3);
    // Before the first sector at the new target the header is stale.
    expect_error(0x10, {}, Bytes({0x43, 0x80}));
    wait_flag(1, 2000000);
    ack();
    issue(0x10, {}, Bytes({0x00, 0x02, 0x22, 0x02, 0x01, 0x03, 0x08, 0x00}));
}

TEST_F(CdromCommands, GetlocPWhileReadingAndIdle)
{
    issue(0x11, {}, Bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    start_reading(9);
    ack();
    // The position has moved past sector 9.
    issue(0x11, {}, Bytes({0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}));
}

TEST_F(CdromCommands, GetTnAndGetTdOnAThreeTrackDisc)
{
    issue(0x13, {}, Bytes({0x02, 0x01, 0x03}));
    issue(0x14, {}, Bytes({0x02, 0x00, 0x06}));       // disc end, LBA 325
    issue(0x14, {0x00}, Bytes({0x02, 0x00, 0x06}));
    issue(0x14, {0xAA}, Bytes({0x02, 0x00, 0x06}));
    issue(0x14, {0x01}, Bytes({0x02, 0x00, 0x02}));
    issue(0x14, {0x02}, Bytes({0x02, 0x00, 0x04}));   // LBA 190
    issue(0x14, {0x03}, Bytes({0x02, 0x00, 0x05}));   // LBA 295
    expect_error(0x14, {0x04}, Bytes({0x03, 0x10}));  // no such track
    expect_error(0x14, {0x1F}, Bytes({0x03, 0x10}));
}

TEST_F(CdromCommands, GetTnOnAOneTrackDataDiscAndWithoutADisc)
{
    insert(s_discs->single);
    issue(0x13, {}, Bytes({0x02, 0x01, 0x01}));
    issue(0x14, {0xAA}, Bytes({0x02, 0x00, 0x02})); // LBA 40: 00:02
    eject();
    issue(0x13, {}, Bytes({0x10, 0x01, 0x01}));
    expect_error(0x14, {0x01}, Bytes({0x11, 0x80}));
}

TEST_F(CdromCommands, SeekLAndSeekP)
{
    setloc(100);
    const uint64_t t = issue(0x15, {}, Bytes{0x02});
    expect_second(t, 1806336, 2, Bytes{0x02});
    EXPECT_EQ(cdrom_read_position_lba(), 100);
    setloc(105);
    const uint64_t p = issue(0x16, {}, Bytes{0x02});
    expect_second(p, 2048, 2, Bytes{0x02});
    EXPECT_EQ(cdrom_read_position_lba(), 105);
}

TEST_F(CdromCommands, SeekDelaysByDistanceAndSpeed)
{
    seek_and_settle(100);
    cdrom_set_speed(2);
    setloc(117);
    expect_second(issue(0x15, {}, Bytes{0x02}), 903168, 2, Bytes{0x02});
    setloc(101);
    expect_second(issue(0x15, {}, Bytes{0x02}), 1024, 2, Bytes{0x02});
    cdrom_set_speed(0);
    setloc(200);
    expect_second(issue(0x15, {}, Bytes{0x02}), 17640, 2, Bytes{0x02});
    setloc(201);
    expect_second(issue(0x16, {}, Bytes{0x02}), 17640, 2, Bytes{0x02});
}

TEST_F(CdromCommands, SeekWithoutADisc)
{
    eject();
    expect_error(0x15, {}, Bytes{0x15});
    expect_error(0x16, {}, Bytes{0x15});
}

TEST_F(CdromCommands, TestSubFunctions)
{
    issue(0x19, {0x20}, Bytes({0x94, 0x09, 0x19, 0xC0}));
    issue(0x19, {0x04}, Bytes{0x02});
    issue(0x19, {}, Bytes{0x02});
}

TEST_F(CdromCommands, GetIdOfADataDisc)
{
    const uint64_t t = issue(0x1A, {}, Bytes{0x02});
    expect_second(t, 33868, 2, Bytes({0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
}

TEST_F(CdromCommands, GetIdWithoutADisc)
{
    eject();
    const uint64_t t = issue(0x1A, {}, Bytes{0x10});
    expect_second(t, 33868, 5, Bytes({0x18, 0x80}));
}

TEST_F(CdromCommands, ReadTocTakesThirtyMillionCycles)
{
    const uint64_t t = issue(0x1E, {}, Bytes{0x02});
    expect_second(t, 30000000, 2, Bytes{0x02});
}

TEST_F(CdromCommands, ReadTocIsNotAccelerated)
{
    cdrom_set_speed(4);
    const uint64_t t = issue(0x1E, {}, Bytes{0x02});
    expect_second(t, 30000000, 2, Bytes{0x02});
}

TEST_F(CdromCommands, UnknownCommandsAnswerOneErrorByte)
{
    for (uint8_t code : {0x00, 0x04, 0x05, 0x12, 0x17, 0x18, 0x1C, 0x1D, 0x1F, 0x20, 0x50, 0xFF}) {
        expect_error(code, {}, Bytes{0x03});
        EXPECT_EQ(g_cdrom.regs.stat_reg, 0x02);
    }
}

TEST_F(CdromCommands, CommandsThatNeedADisc)
{
    eject();
    for (uint8_t code : {0x03, 0x06, 0x1B})
        expect_error(code, {}, Bytes{0x11});
    expect_error(0x14, {}, Bytes({0x11, 0x80}));
}

TEST_F(CdromCommands, ReadNAgainAtTheNextSectorKeepsTheStream)
{
    setloc(5);
    const uint64_t t = now();
    command(0x06);
    take(3);
    advance_to(t + 903168);
    ASSERT_EQ(flag(), 1);
    ack();
    EXPECT_EQ(g_cdrom.last.lba, 5);
    advance(1000);
    setloc(6);
    command(0x06);
    EXPECT_EQ(take(3), Bytes{0x22});
    // No new start delay: sector 6 comes one period after sector 5.
    advance_to(t + 903168 + 451583);
    EXPECT_EQ(flag(), 0);
    advance(1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(g_cdrom.last.lba, 6);
}

TEST_F(CdromCommands, ReadNToAnotherSectorRestartsTheStream)
{
    start_reading(5);
    ack();
    setloc(12);
    const uint64_t t = now();
    command(0x06);
    take(3);
    advance_to(t + 903167);
    EXPECT_EQ(flag(), 0);
    advance(1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(g_cdrom.last.lba, 12);
}

TEST_F(CdromCommands, PlayWithoutTrackInsideTrack3sPregap)
{
    setloc(230);
    const uint64_t t = issue(0x03, {}, Bytes{0x82});
    EXPECT_EQ(g_cdrom.audio.playing, 1);
    EXPECT_EQ(g_cdrom.audio.track, 3);
    EXPECT_EQ(g_cdrom.audio.lba, 230);
    advance_to(t + 451583);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 0u);
    advance(1);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 588u);
    advance(451584);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 2u * 588);
    // GetlocP: track 3, relative time clamped at its start, absolute LBA 232.
    issue(0x11, {}, Bytes({0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x07}));
}

TEST_F(CdromCommands, PlayAnExplicitTrack)
{
    issue(0x03, {0x02}, Bytes{0x82});
    EXPECT_EQ(g_cdrom.audio.track, 2);
    EXPECT_EQ(g_cdrom.audio.lba, int32_t(kTrack2Start));
    advance(451584 * 3);
    issue(0x11, {}, Bytes({0x02, 0x01, 0x00, 0x00, 0x03, 0x00, 0x04, 0x43}));
    // Pause, acknowledged with the status it found, stops the audio and
    // clears the Play bit.
    const uint64_t t = issue(0x09, {}, Bytes{0x82});
    EXPECT_EQ(g_cdrom.audio.playing, 0);
    // No data sector has been read: the head is taken to be at LBA 0.
    expect_second(t, 2 * 1124584, 2, Bytes{0x02});
}

TEST_F(CdromCommands, PlayOfADataOrMissingTrackIsRefused)
{
    expect_error(0x03, {0x01}, Bytes({0x03, 0x10}));
    expect_error(0x03, {0x09}, Bytes({0x03, 0x10}));
    EXPECT_EQ(g_cdrom.audio.playing, 0);
    EXPECT_EQ(g_cdrom.regs.stat_reg, 0x02);
}

TEST_F(CdromCommands, PlayWithoutAudioAtTheTargetPlaysNothing)
{
    setloc(5); // inside the data track
    issue(0x03, {}, Bytes{0x82});
    EXPECT_EQ(g_cdrom.audio.playing, 0);
    insert(s_discs->single);
    setloc(200);
    issue(0x03, {}, Bytes{0x82});
    EXPECT_EQ(g_cdrom.audio.playing, 0);
}

TEST_F(CdromCommands, ReadStopsAudio)
{
    issue(0x03, {0x03}, Bytes{0x82});
    setloc(3);
    command(0x06);
    EXPECT_EQ(take(3), Bytes{0x82}) << "the status the read found: playing";
    EXPECT_EQ(g_cdrom.audio.playing, 0);
}

// The drive status around a reset, a seek and the start of a read, as the
// console reports it: each step's response and the Getstat that follows.
// The acknowledge of a seek or read carries the status the command found;
// Getstat shows the seek under way.
TEST_F(CdromCommands, StatusThroughResetSeekAndRead)
{
    struct Step {
        const char *what;
        uint8_t code;
        std::initializer_list<uint8_t> params;
        uint8_t int_no;     // interrupt of the first response
        Bytes response;
        uint64_t settle;    // cycles to wait for a second response (0: none)
        Bytes second;       // its INT2 response
        uint8_t getstat;    // Getstat afterwards
    };
    const Step steps[] = {
        {"SeekL after power-on", 0x15, {}, 3, Bytes{0x02}, 1806336, Bytes{0x02}, 0x02},
        {"GetlocL after the seek", 0x10, {}, 3, Bytes({0x00, 0x02, 0x30, 0x02, 0x00, 0x00, 0x08, 0x00}), 0, {}, 0x02},
        {"Init", 0x0A, {}, 3, Bytes{0x02}, 131072, Bytes{0x02}, 0x02},
        {"GetlocL after the reset", 0x10, {}, 5, Bytes({0x03, 0x80}), 0, {}, 0x02},
        {"SeekL", 0x15, {}, 3, Bytes{0x02}, 2048, Bytes{0x02}, 0x02},
        {"ReadN", 0x06, {}, 3, Bytes{0x02}, 0, {}, 0x42},
    };
    setloc(30); // 00:02:30, a data sector 30 sectors out: a far seek
    for (const Step &s : steps) {
        const uint64_t t = now();
        command(s.code, s.params);
        EXPECT_EQ(take(s.int_no), s.response) << s.what;
        if (s.settle) {
            EXPECT_EQ(g_cdrom.regs.stat_reg & 0x40, s.code == 0x15 ? 0x40 : 0) << s.what << ": seeking";
            advance_to(t + s.settle);
            EXPECT_EQ(take(2), s.second) << s.what;
        }
        command(0x01);
        EXPECT_EQ(take(3), Bytes{s.getstat}) << s.what << ": Getstat";
        if (s.code == 0x0A)
            setloc(30);
    }
    // The seek bit stays until the first sector arrives; then the drive reads.
    EXPECT_GT(wait_flag(1, 2000000), 0u);
    EXPECT_EQ(take(1), Bytes{0x22});
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x22});
}

// The drive's reset empties the decoder: GetlocL fails until a sector is
// read or a seek lands on one again. The head stays: the next seek back to
// the same sector is a near one.
TEST_F(CdromCommands, InitForgetsTheLastSectorsHeader)
{
    start_reading(9);
    ack();
    issue(0x09, {}, Bytes{0x22});
    EXPECT_GT(wait_flag(2, 4000000, 100), 0u);
    take(2);
    const Bytes header = Bytes({0x00, 0x02, 0x09, 0x02, 0x00, 0x00, 0x08, 0x00});
    issue(0x10, {}, header);
    expect_second(issue(0x0A, {}, Bytes{0x02}), 131072, 2, Bytes{0x02});
    expect_error(0x10, {}, Bytes({0x03, 0x80}));
    setloc(9);
    expect_second(issue(0x15, {}, Bytes{0x02}), 2048, 2, Bytes{0x02});
    issue(0x10, {}, header);
}

// Seeks from the end of the last track on land in the lead-out, which
// GetlocP reports as track AA with the time from the lead-out's start; on a
// disc shorter than that the head reaches up to 74:30:00. A target past the
// reach is acknowledged, then fails: INT5 with the seek-error status and
// error code, the motor stopped, and GetlocP has no position to report.
TEST_F(CdromCommands, SeeksIntoTheLeadOutAndPastTheReach)
{
    constexpr int32_t k74m = 74 * 4500 - 150;
    struct Case {
        const char *what;
        int32_t lba;
        Bytes getlocp; // empty: the seek fails
    };
    const Case cases[] = {
        {"the last sector", int32_t(kDiscEnd) - 1, {0x03, 0x01, 0x00, 0x00, 0x29, 0x00, 0x06, 0x24}},
        {"the lead-out's start", int32_t(kDiscEnd), {0xAA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x06, 0x25}},
        {"ten sectors into the lead-out", int32_t(kDiscEnd) + 10, {0xAA, 0x01, 0x00, 0x00, 0x10, 0x00, 0x06, 0x35}},
        {"74:00:00", k74m, {0xAA, 0x01, 0x73, 0x53, 0x50, 0x74, 0x00, 0x00}},
        {"74:29:74", k74m + 30 * 75 - 1, {0xAA, 0x01, 0x74, 0x23, 0x49, 0x74, 0x29, 0x74}},
        {"74:30:00", k74m + 30 * 75, {}},
        {"99:59:74", 100 * 4500 - 151, {}},
    };
    for (const Case &c : cases) {
        for (const uint8_t code : {uint8_t(0x15), uint8_t(0x16)}) {
            seek_and_settle(0);
            setloc(c.lba);
            const uint64_t t = issue(code, {}, Bytes{0x02});
            if (c.getlocp.empty()) {
                expect_second(t, 1806336, 5, Bytes({0x04, 0x04}));
                EXPECT_EQ(g_cdrom.regs.stat_reg, 0x04u) << c.what;
                expect_error(0x11, {}, Bytes({0x05, 0x80}));
            } else {
                expect_second(t, 1806336, 2, Bytes{0x02});
                issue(0x11, {}, c.getlocp);
            }
        }
    }
}

// A disc that reaches past 74:30:00 is found to its end and through the
// 90 seconds of lead-out behind it.
TEST_F(CdromCommands, TheReachOfALongDisc)
{
    static const IsoModLayer long_disc = {nullptr, [](uint32_t) { return uint32_t(340000); }};
    iso_set_mod_layer(&long_disc);
    struct Unlayer {
        ~Unlayer() { iso_set_mod_layer(nullptr); }
    } unlayer;
    struct Case {
        int32_t lba;
        uint8_t int_no;
        uint8_t track; // GetlocP's, when the seek succeeds
    };
    const Case cases[] = {{339999, 2, 0x03}, {340000, 2, 0xAA}, {346749, 2, 0xAA}, {346750, 5, 0}};
    for (const Case &c : cases) {
        seek_and_settle(0);
        setloc(c.lba);
        expect_second(issue(0x15, {}, Bytes{0x02}), 1806336, c.int_no, c.int_no == 2 ? Bytes{0x02} : Bytes{0x04, 0x04});
        command(0x11);
        const Bytes p = take(c.int_no == 2 ? 3 : 5);
        EXPECT_EQ(p.empty() ? 0 : p[0], c.int_no == 2 ? c.track : 0x05) << c.lba;
    }
}

// GetlocP away from CD audio reports the track the head is in: the one
// whose pregap or start it has passed, with the time from that track's
// start (none yet inside its pregap).
TEST_F(CdromCommands, GetlocPReportsTheTrackOfThePosition)
{
    struct Case {
        int32_t lba;
        Bytes getlocp;
    };
    const Case cases[] = {
        {0, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}},
        {39, {0x01, 0x01, 0x00, 0x00, 0x39, 0x00, 0x02, 0x39}},
        {int32_t(kTrack2Pregap) + 10, {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x50}},
        {int32_t(kTrack2Start) + 5, {0x02, 0x01, 0x00, 0x00, 0x05, 0x00, 0x04, 0x45}},
        {int32_t(kTrack3Start) + 29, {0x03, 0x01, 0x00, 0x00, 0x29, 0x00, 0x06, 0x24}},
    };
    for (const Case &c : cases) {
        seek_and_settle(c.lba);
        issue(0x11, {}, c.getlocp);
    }
}

// Seeks and reads turn the motor on at once: their acknowledge shows it
// even after Stop, and no longer shows an earlier seek's error.
TEST_F(CdromCommands, SeeksAndReadsAcknowledgeWithTheMotorOn)
{
    const auto stop = [&] { expect_second(issue(0x08, {}, Bytes{0x02}), 30000, 2, Bytes{0x00}); };
    const auto fail_seek = [&] {
        setloc(75 * 4500);
        expect_second(issue(0x15, {}, Bytes{0x02}), 1806336, 5, Bytes({0x04, 0x04}));
    };
    for (const auto &before : {std::function<void()>(stop), std::function<void()>(fail_seek)}) {
        for (const uint8_t code : {uint8_t(0x15), uint8_t(0x16), uint8_t(0x06), uint8_t(0x1B)}) {
            before();
            setloc(5);
            issue(code, {}, Bytes{0x02});
            EXPECT_EQ(g_cdrom.regs.stat_reg, 0x42) << "seeking, command 0x" << std::hex << int(code);
            issue(0x09, {}, Bytes{0x42});
            EXPECT_GT(wait_flag(2, 4000000, 100), 0u);
            take(2);
        }
    }
}

} // namespace
} // namespace cdrom_test
