// SPU save-state section: its lengths, a round trip that is byte-identical,
// the frame phase, the private voices of the long form, sections refused
// whole for a field out of range, and the part digests.
#include "spu_test_support.h"

namespace {

using namespace spu_test;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kShort = 3316, kLong = 6460;
constexpr uint32_t kVoice0 = 512;       // the first voice record
constexpr uint32_t kPrivate0 = 3312;    // the first private voice (long form)

class SpuSnapshot : public SpuTest {
protected:
    // Two looping voices, one in sweep mode, reverb writes on, a private
    // voice when asked: state in every part of the section.
    static void play_something(bool private_voice)
    {
        put_blocks(0x1000, {block_of(0x12, 0x04, 3), block_of(0x21, 0x03, 0xA)});
        setup_voice(1, 0x1000, 0x0C00);
        setup_voice(5, 0x1000, 0x1234, 0x8000 | 0x45, 0x2000);
        wr(voice_reg(5, SPU_V_REPEAT), 0x1000 / 8);
        wr(0x180, 0x3FFF);
        wr(0x182, 0x9000 | 0x30);
        wr(0x1A2, 0xE000);
        wr(0x1AA, kEnable | SPU_CNT_REVERB_WRITE);
        key_on((1u << 1) | (1u << 5));
        if (private_voice) {
            static const uint8_t bank[32] = {0x11, 0x04, 0x77, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0x11, 0x03, 0x99, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            spu_register_sample_bank(3, bank, sizeof bank);
            const spu_private_voice_params p{0x3000, 0x3000, 0x0800, 0, kAdsrFastLo, kAdsrFastHi, 0, 0};
            spu_private_voice_play(2, 3, &p, 2);
        }
        frames(137);
        advance(300); // mid-frame
    }

    static Bytes save()
    {
        Bytes b(spu_snapshot_bytes());
        spu_snapshot_write(b.data());
        return b;
    }

    static int load(const Bytes &b) { return spu_snapshot_read(b.data(), uint32_t(b.size())); }

    static void put32(Bytes &b, uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
};

TEST_F(SpuSnapshot, AcceptedLengths)
{
    for (uint32_t n : {3311u, 3312u, 3315u, 3316u, 3317u, 6455u, 6456u, 6460u, 6461u})
        EXPECT_EQ(spu_snapshot_len_ok(n), n == 3312 || n == 3316 || n == 6456 || n == 6460) << n;
    EXPECT_EQ(spu_snapshot_bytes(), kShort);
}

TEST_F(SpuSnapshot, WrittenReadAndWrittenAgainIsIdentical)
{
    for (bool private_voice : {false, true}) {
        spu_init();
        play_something(private_voice);
        const Bytes first = save();
        ASSERT_EQ(first.size(), private_voice ? kLong : kShort);
        spu_init();
        ASSERT_EQ(load(first), 1);
        EXPECT_EQ(save(), first) << private_voice;
    }
}

TEST_F(SpuSnapshot, RestoredStateMixesOnSampleExactly)
{
    play_something(true);
    const Bytes state = save();
    const Bytes ram(spu_get_ram(), spu_get_ram() + spu_get_ram_bytes()); // its own section
    spu_output_flush();
    frames(500);
    std::vector<int16_t> expected(2 * 500);
    ASSERT_EQ(spu_output_pop(expected.data(), 500), 500u);

    // Restored later in guest time, 300 cycles into a frame: the next frame
    // falls 468 cycles on, and the same 500 frames follow.
    advance(12345);
    spu_catch_up();
    std::copy(ram.begin(), ram.end(), spu_get_ram());
    ASSERT_EQ(load(state), 1);
    EXPECT_EQ(spu_output_available(), 0u) << "the output ring is emptied";
    advance(467);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    advance(1);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
    frames(499);
    std::vector<int16_t> again(2 * 500);
    ASSERT_EQ(spu_output_pop(again.data(), 500), 500u);
    EXPECT_EQ(again, expected);
}

TEST_F(SpuSnapshot, SectionsWithoutThePhaseRestoreAtAFrameBoundary)
{
    play_something(false);
    Bytes state = save();
    state.resize(3312);
    advance(100);
    ASSERT_EQ(load(state), 1);
    advance(767);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    advance(1);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
    state.resize(3315);
    EXPECT_EQ(load(state), 0);
}

TEST_F(SpuSnapshot, LongFormTurnsPrivateVoicesOnAndShortFormOff)
{
    play_something(true);
    const Bytes long_form = save();
    ASSERT_NE(spu_private_voice_active(), 0u);
    spu_init();
    ASSERT_EQ(g_spu.private_enabled, 0u);
    ASSERT_EQ(load(long_form), 1);
    EXPECT_EQ(g_spu.private_enabled, 1u);
    EXPECT_EQ(spu_private_voice_active(), 1u << 2);
    EXPECT_EQ(spu_snapshot_bytes(), kLong);

    Bytes short_form(long_form.begin(), long_form.begin() + 3312);
    ASSERT_EQ(load(short_form), 1);
    EXPECT_EQ(g_spu.private_enabled, 0u);
    EXPECT_EQ(spu_private_voice_active(), 0u) << "private voices are silenced";
    EXPECT_EQ(g_spu.private_modes[2], 0u);
    EXPECT_EQ(spu_snapshot_bytes(), kShort);
}

// A field out of range refuses the whole section, and nothing of it is
// restored: not the registers before it, not the voices.
TEST_F(SpuSnapshot, FieldOutOfRangeRefusesTheWholeSection)
{
    struct Case {
        const char *field;
        uint32_t offset, value;
        bool long_form;
    };
    const Case cases[] = {
        {"bank", kVoice0 + 114 * 3 + 12, 32, false},
        {"next bank", kVoice0 + 16, 40, false},
        {"sample index", kVoice0 + 114 * 23 + 82, 29, false},
        {"envelope", kVoice0 + 95, 0x8000, false},
        {"transfer address", 3248, 0x80000, false},
        {"interrupt flag", 3268, 2, false},
        {"reverb phase", 3279, 2, false},
        {"capture position", 3296, 0x400, false},
        {"odd capture position", 3296, 0x101, false},
        {"private mode", kPrivate0 + 131 * 5 + 16, 4, true},
        {"private bank", kPrivate0 + 131 * 23 + 17 + 12, 32, true},
    };
    for (const Case &c : cases) {
        spu_init();
        play_something(c.long_form);
        Bytes bad = save();
        const uint32_t width = c.value > 0xFFFF ? 4 : (c.value > 0xFF ? 2 : 1);
        for (uint32_t i = 0; i < width; ++i)
            bad[c.offset + i] = uint8_t(c.value >> (8 * i));
        bad[0] ^= 0xFF; // a register that must not be taken either
        frames(10);
        const Bytes before = save();
        EXPECT_EQ(load(bad), 0) << c.field;
        EXPECT_EQ(save(), before) << c.field << ": the SPU was changed";
    }
}

TEST_F(SpuSnapshot, PartDigestsFollowTheirParts)
{
    play_something(false);
    uint32_t a[3], b[3];
    spu_snapshot_part_digests(a);
    spu_snapshot_part_digests(b);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 3), std::vector<uint32_t>(b, b + 3));
    wr(0x1C0, 0x1234); // a register only
    spu_snapshot_part_digests(b);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], b[2]);
    g_spu.voices[7].hist2 = 99; // a voice only
    spu_snapshot_part_digests(a);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[1], b[1]);
    EXPECT_EQ(a[2], b[2]);
    g_spu.noise_lfsr ^= 1; // the rest
    spu_snapshot_part_digests(b);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_NE(a[2], b[2]);
}

} // namespace
