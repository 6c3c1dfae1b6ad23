// Mod sample banks and private voices: registration, the epoch, a hardware
// voice's next note from a bank, and private voices started, mixed,
// released and reported.
#include "spu_test_support.h"

namespace {

using namespace spu_test;

// Both banks are two 16-byte blocks: flag 0x04 marks the loop start, 0x03 the end with repeat.
// They differ only in their sample level, so they have equal lengths and only a comparison of
// contents tells them apart.
class SpuBanks : public SpuTest {
protected:
    // Two blocks of a steady level, looping; another bank of other bytes.
    std::vector<uint8_t> tone_ = bytes_of({block_of(0x00, 0x04, 2), block_of(0x00, 0x03, 2)});
    std::vector<uint8_t> other_ = bytes_of({block_of(0x00, 0x04, 5), block_of(0x00, 0x03, 5)});

    static std::vector<uint8_t> bytes_of(std::initializer_list<Block> blocks)
    {
        std::vector<uint8_t> b;
        for (const Block &block : blocks)
            b.insert(b.end(), block.bytes, block.bytes + 16);
        return b;
    }

    // The right volume is about half the left, so swapped channels would show. Pitch 0x1000 plays
    // one sample per frame.
    static spu_private_voice_params params(uint16_t start = 0)
    {
        return {0x3FFF, 0x1FFF, 0x1000, start, kAdsrFastLo, kAdsrFastHi, 0, 0};
    }
};

TEST_F(SpuBanks, RegistrationRefusesBadArguments)
{
    // 512 KiB plus one block: still a multiple of 16, so it is the size alone that gets it
    // refused.
    const std::vector<uint8_t> big(0x80010, 0);
    struct Case {
        uint32_t bank;
        const uint8_t *data;
        uint32_t length;
    };
    // Banks run from 1 to 31, so 0 and 32 fall just outside. 24 bytes is a block and a half; the
    // other entries are an empty bank, one too large and a null pointer.
    for (const Case &c : {Case{0, tone_.data(), 32}, Case{32, tone_.data(), 32}, Case{5, tone_.data(), 24},
                          Case{5, tone_.data(), 0}, Case{5, big.data(), uint32_t(big.size())},
                          Case{5, nullptr, 32}})
        EXPECT_EQ(spu_register_sample_bank(c.bank, c.data, c.length), 0) << c.bank << " " << c.length;
    EXPECT_EQ(spu_bind_next_voice_bank(0, 5), 0) << "nothing was registered";
}

// Registering the same bytes twice succeeds and changes nothing, so a caller may repeat it. Other
// bytes, or only the first block of the same ones, are refused and the first copy stays.
TEST_F(SpuBanks, ARegisteredBankIsNeverReplaced)
{
    EXPECT_EQ(spu_register_sample_bank(5, tone_.data(), 32), 1);
    EXPECT_EQ(spu_register_sample_bank(5, tone_.data(), 32), 1) << "the same bytes again";
    EXPECT_EQ(spu_register_sample_bank(5, other_.data(), 32), 0);
    EXPECT_EQ(spu_register_sample_bank(5, tone_.data(), 16), 0);
    EXPECT_EQ(std::memcmp(g_spu.sample_banks[5].data, tone_.data(), 32), 0);
    tone_[2] = 0x77; // the bank is the SPU's own copy
    EXPECT_NE(std::memcmp(g_spu.sample_banks[5].data, tone_.data(), 32), 0);
}

TEST_F(SpuBanks, InitDropsTheBanksAndChangesTheEpoch)
{
    ASSERT_EQ(spu_register_sample_bank(7, tone_.data(), 32), 1);
    const uint32_t epoch = spu_sample_bank_epoch();
    EXPECT_NE(epoch, 0u);
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 7), 0) << "bank 7 is gone";
    // One more than this wraps to 0, which the counter has to skip.
    g_spu.sample_bank_epoch = 0xFFFFFFFFu;
    spu_init();
    EXPECT_EQ(spu_sample_bank_epoch(), 1u) << "the epoch is never 0";
}

// A binding waits in next_bank until the voice's next key-on, which moves it to bank and clears
// it. It therefore lasts for one note, and the second key-on falls back to sound RAM.
TEST_F(SpuBanks, HardwareVoicePlaysItsNextNoteFromTheBank)
{
    ASSERT_EQ(spu_register_sample_bank(4, tone_.data(), 32), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(24, 4), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(2, 32), 0);
    ASSERT_EQ(spu_bind_next_voice_bank(2, 4), 1);
    setup_voice(2, 0, 0x1000);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1AA, kEnable);
    key_on(1u << 2);
    EXPECT_EQ(voice(2).bank, 4u);
    EXPECT_EQ(voice(2).next_bank, 0u) << "the binding is used up";
    // The envelope needs time to rise before the output can be told from silence.
    frames(kAdsrFullAfter + 4);
    EXPECT_NE(frame().first, 0) << "sound RAM is silent; the bank is not";
    // A nibble of 2 with shift 0 decodes to 2 << 12 = 8192.
    EXPECT_EQ(voice(2).samples[5], 2 << 12);
    key_on(1u << 2);
    EXPECT_EQ(voice(2).bank, 0u) << "the next note is from sound RAM again";
}

TEST_F(SpuBanks, StartBeyondTheBankEndsAfterOneSilentBlock)
{
    ASSERT_EQ(spu_register_sample_bank(4, tone_.data(), 32), 1);
    spu_bind_next_voice_bank(3, 4);
    setup_voice(3, 0x20, 0x1000); // byte 32: past the bank's end
    wr(0x1AA, kEnable);
    key_on(1u << 3);
    // At pitch 0x1000 a block of 28 samples lasts 28 frames. The missing data acts as a silent
    // block with the end flag, and two frames later the voice is off.
    frames(28);
    EXPECT_EQ(voice(3).flags, SPU_FLAG_END);
    frames(2);
    EXPECT_EQ(voice(3).active, 0u);
}

TEST_F(SpuBanks, PrivateVoicesPlayAndRelease)
{
    ASSERT_EQ(spu_register_sample_bank(9, tone_.data(), 32), 1);
    const spu_private_voice_params p = params();
    // Private voices are numbered 0 to 23 by themselves. None of these refused calls may turn the
    // private part on, which the unchanged snapshot size of 3316 bytes confirms.
    EXPECT_EQ(spu_private_voice_play(24, 9, &p, 0), 0);
    EXPECT_EQ(spu_private_voice_play(3, 8, &p, 0), 0) << "bank 8 is not registered";
    EXPECT_EQ(spu_private_voice_play(3, 9, &p, 4), 0);
    EXPECT_EQ(spu_private_voice_play(3, 9, nullptr, 0), 0);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);

    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1AA, kEnable);
    const uint32_t key_ons = g_spu.key_on_count;
    ASSERT_EQ(spu_private_voice_play(3, 9, &p, 2), 1);
    EXPECT_EQ(g_spu.private_modes[3], 2u);
    // The first successful play enlarges the snapshot by 3144 bytes, the private voices' share.
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    EXPECT_EQ(g_spu.key_on_count, key_ons + 1);
    EXPECT_EQ(spu_private_voice_active(), 1u << 3);
    frames(kAdsrFullAfter + 4);
    const auto [left, right] = frame();
    EXPECT_GT(left, 0);
    EXPECT_NEAR(right, left / 2, 2) << "the right volume is half the left";
    EXPECT_EQ(g_spu.endx_latch, 0u) << "private voices never set ENDX";

    ASSERT_EQ(spu_private_voice_volume(3, 0, 0), 1);
    EXPECT_EQ(frame().first, 0);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);

    spu_private_voice_stop(1u << 3);
    // Private voice 3 is entry 24 + 3 = 27 of the voice table, while the masks use its own number,
    // bit 3. Stopping begins a release, so the voice stays active until it has faded.
    EXPECT_EQ(voice(27).env_phase, SPU_ENV_RELEASE);
    frames(2000);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(g_spu.private_enabled, 1u) << "only a reset or a short section turns them off";
}

} // namespace
