// XA-ADPCM audio from the drive: the decoder's filters, ranges and channel
// layout, the 44.1 kHz frame counts of each coding, the history carried
// within one stream, the CD volume matrix, the silent runs reported to the
// audio trace, and XA sectors of a disc the test writes, played by a read
// stream into the sound processor's CD input.
#include "cdrom_fixture.h"

namespace cdrom_test {
namespace {

// Marks the sector as real-time Form 2 audio; the constructor puts it in the submode byte of the
// subheader.
constexpr uint8_t kRealTimeAudio = kSubRealTime | kSubAudio | kSubForm2;

// A raw Mode 2 real-time audio sector whose 18 sound groups the test fills.
struct XaSector {
    Bytes raw = Bytes(PS1::kSectorRawBytes, 0);

    // Only sync, header and subheader are filled. The sound groups stay zero, which decodes to
    // silence, so a test writes just the units it needs. The lba matters only for the address in
    // the header.
    XaSector(uint8_t coding, uint8_t file = 1, uint8_t channel = 1, uint32_t lba = 0)
    {
        std::memcpy(raw.data(), PS1::kCdSync, 12);
        PS1::cd_put_msf(raw.data() + 12, lba + PS1::kCdFramesBeforeLba0);
        raw[15] = 2;
        const uint8_t sub[4] = {file, channel, kRealTimeAudio, coding};
        // Mode 2 sectors carry the four subheader bytes twice, so both copies must agree.
        std::memcpy(&raw[16], sub, 4);
        std::memcpy(&raw[20], sub, 4);
    }

    // The groups follow the 24 bytes of sync, header and subheader. g must be 0 to 17; group 17
    // ends at byte 24 + 18 * 128 = 2328.
    uint8_t *group(int g) { return &raw[24 + 128 * size_t(g)]; }

    // Sound unit u of group g: its parameter byte and its 28 nibbles.
    void unit(int g, int u, uint8_t param, std::initializer_list<int> nibbles)
    {
        // Only the parameter bytes at offsets 4 to 11 are written. The other header bytes of the
        // group, 0 to 3 and 12 to 15, stay zero.
        group(g)[4 + u] = param;
        int k = 0;
        // A short list leaves the unit's remaining nibbles as they were. More than 28 would run
        // past the 128 bytes of the group.
        for (int v : nibbles)
            put_nibble(g, u, k++, v);
    }
    void fill_unit(int g, int u, uint8_t param, int nibble)
    {
        group(g)[4 + u] = param;
        for (int k = 0; k < 28; ++k)
            put_nibble(g, u, k, nibble);
    }
    // Left units (even) and right units (odd) of every group.
    void fill(uint8_t param, int left, int right)
    {
        for (int g = 0; g < 18; ++g)
            for (int u = 0; u < 8; ++u)
                fill_unit(g, u, param, u % 2 ? right : left);
    }
    void put_nibble(int g, int u, int k, int v)
    {
        // The units are interleaved: each four-byte word holds nibble k of all eight units, with
        // even units in the low half of a byte. Nibble 2 of unit 5 is thus the high half of byte
        // 16 + 8 + 2 = 26.
        uint8_t &b = group(g)[16 + 4 * k + u / 2];
        b = u % 2 ? uint8_t((b & 0x0F) | (v & 15) << 4) : uint8_t((b & 0xF0) | (v & 15));
    }
};

using Frames = std::vector<int16_t>;

class CdromXa : public CdromTest {
protected:
    // Decoder history, CD input and trace are global, so each is cleared here to keep one test's
    // sound out of the next.
    void SetUp() override
    {
        CdromTest::SetUp();
        spu_init(); // off: the CD input keeps what it is given
        cdrom_xa_reset_decoder();
        spu_cd_audio_reset();
        audio_trace_init();
    }
    void TearDown() override
    {
        // VolumeMatrix writes to the global registers; the identity goes back so that its last
        // matrix does not outlive the test.
        std::memcpy(g_cdrom.regs.decode_vol, kUnity, 4);
        CdromTest::TearDown();
    }

    // In the order LL, LR, RL, RR; 0x80 is a gain of one.
    static constexpr uint8_t kUnity[4] = {0x80, 0, 0, 0x80};

    // What the sectors played so far left in the CD input, oldest first.
    static Frames buffered()
    {
        Bytes section(spu_cd_snapshot_bytes());
        spu_cd_snapshot_write(section.data());
        // The samples start after the first four bytes of the snapshot. They are 16-bit left and
        // right pairs, so frame j is at f[2 * j] and f[2 * j + 1].
        Frames f((section.size() - 4) / 2);
        std::memcpy(f.data(), section.data() + 4, section.size() - 4);
        return f;
    }

    // Empties the CD input but keeps the decoder's history, so two calls in a row behave like one
    // stream. A test that wants a fresh start calls cdrom_xa_reset_decoder() first.
    static Frames play(const XaSector &s, int32_t lba = 0)
    {
        spu_cd_audio_reset();
        cdrom_xa_play_sector(s.raw.data(), lba);
        return buffered();
    }

    static std::vector<AudioTraceEvent> events_of(int kind)
    {
        std::vector<AudioTraceEvent> all(static_cast<size_t>(audio_trace_events_total()));
        // The running total may exceed what the trace hands back, so the vector shrinks to the
        // number of events received.
        all.resize(audio_trace_events_get(all.data(), uint32_t(all.size())));
        std::vector<AudioTraceEvent> out;
        for (const AudioTraceEvent &e : all)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
};

TEST_F(CdromXa, FilterAndRangeVectors)
{
    struct Case {
        const char *what;
        uint8_t param;
        std::initializer_list<int> nibbles;
        std::vector<int16_t> samples;
    };
    // The high nibble of the parameter is the filter, the low one the range. A sample is the
    // signed nibble times 4096, shifted right by the range: nibble 1 at 0x28 gives 4096 >> 8 = 16.
    // Filter 2 then adds (115 * 16 + 32) >> 6 = 29 to the next 16, which makes 45.
    const Case cases[] = {
        {"nibble 8 at shift 12", 0x00, {8, 7}, {-32768, 28672}},
        {"range 13 is shift 0", 0x0D, {7, 8}, {7, -8}},
        {"range 15 is shift 0", 0x0F, {3}, {3}},
        {"filter 1", 0x1C, {1, 1, 1, 1}, {1, 2, 3, 4}},
        {"filter 2", 0x28, {1, 1, 1}, {16, 45, 84}},
        {"filter 3", 0x38, {1, 1, 1}, {16, 41, 65}},
        {"filter 1 saturates", 0x10, {7, 7}, {28672, 32767}},
    };
    for (const Case &c : cases) {
        XaSector s(0x00); // mono: unit 0 of group 0 is samples 0-27
        s.unit(0, 0, c.param, c.nibbles);
        // A zeroed state for each case, since filters 1 to 3 would otherwise mix in the samples of
        // the case before.
        CdXaState xa{};
        int16_t out[4032][2];
        // 18 groups of 8 units of 28 samples make 4032 mono frames.
        ASSERT_EQ(cdrom_xa_decode(s.raw.data(), false, xa, out), 4032);
        for (size_t k = 0; k < c.samples.size(); ++k) {
            EXPECT_EQ(out[k][0], c.samples[k]) << c.what << ", sample " << k;
            EXPECT_EQ(out[k][1], c.samples[k]) << c.what << ": mono plays on both sides";
        }
        EXPECT_EQ(xa.hist_r[0], xa.hist_l[0]) << "the right history follows the left in mono";
    }
}

TEST_F(CdromXa, StereoPairsEvenAndOddUnits)
{
    XaSector s(0x01);
    // Every unit of the group gets its own value, so a swapped side or a wrong unit order shows
    // up.
    for (int j = 0; j < 4; ++j) {
        s.fill_unit(0, 2 * j, 0x0C, j + 1);   // left, shift 0
        s.fill_unit(0, 2 * j + 1, 0x0C, -j - 1); // right
    }
    CdXaState xa{};
    int16_t out[4032][2];
    // Two units make one stereo run of 28 frames, hence half the mono count.
    ASSERT_EQ(cdrom_xa_decode(s.raw.data(), true, xa, out), 2016);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(out[28 * j + 5][0], j + 1) << j;
        EXPECT_EQ(out[28 * j + 5][1], -j - 1) << j;
    }
    EXPECT_EQ(xa.hist_l[0], 0) << "group 1 is silent";
}

TEST_F(CdromXa, FrameCountsAt44100Hz)
{
    struct Case {
        uint8_t coding;
        const char *what;
        int frames;
    };
    // 37.8 kHz grows by 7/6 and 18.9 kHz by 7/3. Stereo starts from 2016 frames and mono from
    // 4032, so 18.9 kHz mono gives 4032 * 7 / 3 = 9408.
    for (const Case &c : {Case{0x01, "37.8 kHz stereo", 2352}, Case{0x05, "18.9 kHz stereo", 4704},
                          Case{0x00, "37.8 kHz mono", 4704}, Case{0x04, "18.9 kHz mono", 9408}}) {
        XaSector s(c.coding);
        s.fill(0x0C, 3, -2);
        const Frames f = play(s);
        EXPECT_EQ(f.size() / 2, size_t(c.frames)) << c.what;
        EXPECT_EQ(spu_cd_audio_pushed_frames(), uint64_t(c.frames)) << c.what;
    }
}

TEST_F(CdromXa, ResamplingInterpolatesBetweenSourceSamples)
{
    // 18.9 kHz mono: every seventh output frame is a source sample (3
    // samples per 7 frames); those between lie on the line.
    XaSector s(0x04);
    s.unit(0, 0, 0x0C, {0, 5, 0, 0});
    const Frames f = play(s);
    // Steps of 18,900 / 44,100 between 0, 5 and 0, truncated toward zero
    // (5 - 63,000 / 44,100 is 4, not 3).
    const int16_t expected[7] = {0, 2, 4, 4, 2, 0, 0};
    // Frame 4 lies at source position 12/7, five sevenths of the way from 5 down to 0. The step of
    // -25/7 truncates to -3, which leaves 2.
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(f[2 * j], expected[j]) << "frame " << j;
}

TEST_F(CdromXa, HistoryCarriesWithinAStreamAndResetsOnAnotherChannel)
{
    XaSector a(0x01, 1, 1), other(0x01, 1, 2);
    // The decoded samples climb 1, 2, 3 and settle at 9. A sector that inherits history therefore
    // opens at 9, a fresh one at 1.
    a.fill(0x1C, 1, 1); // filter 1: each sample builds on the ones before
    other.fill(0x1C, 1, 1);
    const Frames fresh = play(a);
    const Frames continued = play(a);
    EXPECT_NE(continued, fresh) << "the second sector starts from the first one's history";

    cdrom_xa_reset_decoder();
    play(a);
    play(other);
    EXPECT_EQ(play(a), fresh) << "a sector of another channel in between starts the history over";
    EXPECT_EQ(g_cdrom.xa.channel, 1);
    EXPECT_EQ(g_cdrom.xa.active, 1);
}

TEST_F(CdromXa, VolumeMatrix)
{
    struct Case {
        uint8_t vol[4]; // LL, LR, RL, RR
        uint8_t param;
        int left, right;
        int16_t out_l, out_r;
    };
    // Each gain is the byte divided by 128. Nibble 7 at range 5 is 28672 >> 5 = 896, and 0x40
    // halves it.
    const Case cases[] = {
        {{0x40, 0x40, 0x40, 0x40}, 0x05, 7, -7, 0, 0},             // (896, -896) cancels
        {{0xFF, 0x00, 0x00, 0xFF}, 0x00, 7, -8, 32767, -32768},    // (28672, -32768) saturates
        {{0x00, 0x80, 0x80, 0x00}, 0x05, 7, -7, -896, 896},        // sides swapped
        {{0x80, 0x00, 0x00, 0x80}, 0x05, 7, -7, 896, -896},        // identity
    };
    for (const Case &c : cases) {
        std::memcpy(g_cdrom.regs.decode_vol, c.vol, 4);
        XaSector s(0x01);
        s.fill(c.param, c.left, c.right);
        const Frames f = play(s);
        // The units use filter 0, so the signal is constant and the history left by earlier cases
        // has no effect on frame 100.
        EXPECT_EQ(f[2 * 100], c.out_l) << int(c.vol[0]) << " " << int(c.vol[1]);
        EXPECT_EQ(f[2 * 100 + 1], c.out_r) << int(c.vol[0]) << " " << int(c.vol[1]);
    }
}

TEST_F(CdromXa, SilentRunsAreReported)
{
    XaSector silent(0x01);
    play(silent, 1234);
    std::vector<AudioTraceEvent> e = events_of(AUDIO_EV_XA_ZERO);
    ASSERT_EQ(e.size(), 2u);
    // In these events a is the sector's LBA. b holds the run length in its low 14 bits, the first
    // frame from bit 14, and bit 28 set for the resampled stage.
    EXPECT_EQ(e[0].a, 1234u);
    EXPECT_EQ(e[0].b, 2016u) << "the whole decoded sector from frame 0";
    EXPECT_EQ(e[1].b, 2352u | 1u << 28) << "the resampled sector";

    // Drops the events of the first sector, so the count below covers the second one alone.
    audio_trace_init();
    XaSector middle(0x01);
    middle.fill(0x0C, 1, 1);
    for (int g = 1; g <= 3; ++g)
        for (int u = 0; u < 8; ++u)
            middle.fill_unit(g, u, 0x0C, 0);
    middle.fill_unit(5, 0, 0x0C, 0); // 28 silent left samples: the right side sounds
    play(middle);
    e = events_of(AUDIO_EV_XA_ZERO);
    ASSERT_EQ(e.size(), 2u);
    // A stereo group is 4 * 28 = 112 frames, so three groups make 336.
    EXPECT_EQ(e[0].b, 336u | 112u << 14) << "groups 1-3, from frame 112";
    // Only the stage is checked here: frame 112 maps to 112 * 7 / 6, which falls between two
    // output frames.
    EXPECT_EQ(e[1].b >> 28, 1u);
}

// ---- XA sectors of a disc, played by a read stream ----
class CdromXaDisc : public CdromXa {
protected:
    static constexpr uint32_t kFirstXa = 4;
    static constexpr uint8_t kCodings[4] = {0x01, 0x05, 0x00, 0x04};

    static std::unique_ptr<ScratchDir> s_dir;
    static fs::path s_cue;

    static void SetUpTestSuite()
    {
        CdromTest::SetUpTestSuite();
        s_dir = std::make_unique<ScratchDir>();
        Bytes track;
        // LBAs 4 to 7 hold one audio sector of each coding, all of file 1 and channel 1; the
        // sectors around them are plain data.
        for (uint32_t lba = 0; lba < 12; ++lba) {
            Bytes s;
            if (lba >= kFirstXa && lba < kFirstXa + 4) {
                XaSector xa(kCodings[lba - kFirstXa], 1, 1, lba);
                xa.fill(0x0C, 3, -3);
                s = xa.raw;
            } else {
                s = form1_sector(lba, user_of(lba), 0, 0, kSubData);
            }
            track.insert(track.end(), s.begin(), s.end());
        }
        disc_fixtures::write_bytes(s_dir->path() / "xa.bin", track);
        s_cue = s_dir->path() / "xa.cue";
        disc_fixtures::write_text(s_cue, "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    static void TearDownTestSuite()
    {
        s_dir.reset();
        CdromTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        CdromXa::SetUp();
        insert(s_cue);
    }
};

std::unique_ptr<ScratchDir> CdromXaDisc::s_dir;
fs::path CdromXaDisc::s_cue;

TEST_F(CdromXaDisc, ReadStreamPlaysEachCodingAtItsFrameCount)
{
    // Bit 6 of the mode byte turns on XA-ADPCM playback.
    setmode(0x40);
    start_reading(kFirstXa); // four audio sectors played, then data
    // Status 0x22 is motor on plus reading.
    EXPECT_EQ(take(1), Bytes{0x22});
    // The audio sectors go to the sound processor and are not delivered as data, so the first
    // delivered sector is LBA 8.
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kFirstXa + 4));
    std::vector<uint32_t> buffered_after;
    // b of a push event is the fill level after that push, so the expected values add up from
    // sector to sector.
    for (const AudioTraceEvent &e : events_of(AUDIO_EV_CD_PUSH))
        buffered_after.push_back(e.b);
    EXPECT_EQ(buffered_after, (std::vector<uint32_t>{2352, 2352 + 4704, 2352 + 2 * 4704, 2352 + 2 * 4704 + 9408}))
        << "the SPU is off, so its CD input keeps every frame";
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 21168u);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
}

TEST_F(CdromXaDisc, WithoutXaModeNothingIsPlayed)
{
    setmode(0x00);
    start_reading(kFirstXa);
    EXPECT_EQ(take(1), Bytes{0x22});
    // With the XA bit clear, the first audio sector is delivered like any data sector.
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kFirstXa));
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 0u);
}

} // namespace
} // namespace cdrom_test
