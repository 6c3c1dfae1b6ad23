// SPU register file: read-back of plain, sweep-mode and computed registers,
// key-on and key-off, the transfer FIFO, the sound-RAM interrupt and the
// reset.
#include "spu_test_support.h"

using namespace spu_test;

namespace {

// Checks the register file from two sides: the tests write and read 16-bit registers at offsets
// from 0x1F801C00, then compare the results with fields of g_spu and its voices. Several tests
// also put values straight into those fields, so that a reset, a latch or a read-back can be told
// apart from a fresh module. The order of writes matters in many of them, because a register write
// can set a sweep level, compare interrupt addresses or clear the interrupt flag at once.
constexpr uint32_t kMainVolL = 0x180;
constexpr uint32_t kKeyOnLo = 0x188;
constexpr uint32_t kKeyOnHi = 0x18A;
constexpr uint32_t kEndxLo = 0x19C;
constexpr uint32_t kEndxHi = 0x19E;
constexpr uint32_t kReverbBase = 0x1A2;
constexpr uint32_t kIrqAddr = 0x1A4;
constexpr uint32_t kTransferAddr = 0x1A6;
constexpr uint32_t kFifo = 0x1A8;
constexpr uint32_t kSpuCnt = 0x1AA;
constexpr uint32_t kSpuStat = 0x1AE;
constexpr uint32_t kCurMainL = 0x1B8;
// Four bytes per voice, left then right: voice 5 right is at 0x200 + 4 * 5 + 2 = 0x216.
constexpr uint32_t kLiveVolumes = 0x200; // 0x1F801E00

using SpuRegisters = SpuTest;

// A volume register written in plain mode reads back as written, and the
// live window (and the current main volume) reports twice the value; in sweep
// mode the register reads back the sweep's level instead.
struct VolumeCase {
    // Sets the level that a following sweep-mode write has to keep; the plain-mode rows overwrite
    // it.
    uint16_t plain;   // written first
    uint16_t written; // written second
    uint16_t read;    // the register read back
    uint16_t live;    // 0x1F801E00 window / current main volume
};

// Bit 15 of the second write selects sweep mode. Without it the live value is the 16-bit double,
// 0x7FFF giving 0xFFFE; with it both reads give the level left by the first write, 0x1000 * 2 =
// 0x2000 or 0x2345 * 2 = 0x468A.
const VolumeCase kVolumeCases[] = {
    {0x0000, 0x3FFF, 0x3FFF, 0x7FFE},
    {0x0000, 0x4000, 0x4000, 0x8000}, // x 2 wraps into the sign bit
    {0x0000, 0x7FFF, 0x7FFF, 0xFFFE},
    {0x1000, 0x807F, 0x2000, 0x2000}, // sweep at the frozen rate keeps the level
    {0x2345, 0xF07F, 0x468A, 0x468A}, // every sweep bit set: still the level
};

TEST_F(SpuRegisters, VoiceVolumeReadsBackTheSweepLevelInSweepMode)
{
    for (const VolumeCase &c : kVolumeCases) {
        for (uint32_t side = 0; side < 2; ++side) {
            // The plain write has to come first, since a sweep write sets no level of its own and
            // would otherwise show the one left by the previous case.
            wr(voice_reg(5, side), c.plain);
            wr(voice_reg(5, side), c.written);
            EXPECT_EQ(rd(voice_reg(5, side)), c.read) << std::hex << c.written << " side " << side;
            EXPECT_EQ(rd(kLiveVolumes + 4 * 5 + 2 * side), c.live) << std::hex << c.written;
        }
    }
}

TEST_F(SpuRegisters, MainVolumeReadsBackLikeTheVoiceVolumes)
{
    for (const VolumeCase &c : kVolumeCases) {
        wr(kMainVolL + 2, c.plain);
        wr(kMainVolL + 2, c.written);
        EXPECT_EQ(rd(kMainVolL + 2), c.read) << std::hex << c.written;
        EXPECT_EQ(rd(kCurMainL + 2), c.live) << std::hex << c.written;
    }
}

TEST_F(SpuRegisters, VolumeWriteRestartsTheSweepCounter)
{
    SpuSweepSide &side = g_spu.sweep_voice_env[2].side[0];
    // A nonzero count is planted before each write, so a zero afterwards can come only from the
    // write itself.
    side.counter = 0x1234;
    wr(voice_reg(2, SPU_V_VOL_L), 0x9000); // sweep mode: the level stays
    EXPECT_EQ(side.counter, 0u);
    side.counter = 0x1234;
    wr(voice_reg(2, SPU_V_VOL_L), 0x0100);
    EXPECT_EQ(side.counter, 0u);
    // 0x0100 has bit 15 clear, so the level is replaced by twice the value, unlike after the sweep
    // write above.
    EXPECT_EQ(side.level, 0x200);
}

TEST_F(SpuRegisters, PlainRegistersReadBackAsWrittenAndGapsReadZero)
{
    // Registers whose read gives back the stored halfword, with no bit masked. The reverb base
    // 0x1A2 is among them even though writing it also moves the reverb position.
    const uint32_t plain[] = {voice_reg(23, SPU_V_PITCH), voice_reg(0, SPU_V_START), voice_reg(7, SPU_V_ADSR_LO),
                              voice_reg(7, SPU_V_ADSR_HI), 0x184, 0x186, 0x190, 0x192, 0x194, 0x196, 0x198,
                              0x19A, 0x1A2, 0x1A4, 0x1AC, 0x1B0, 0x1B2, 0x1B4, 0x1B6, 0x1C0, 0x1DE, 0x1FE};
    for (uint32_t offset : plain) {
        wr(offset, 0xA5C3);
        EXPECT_EQ(rd(offset), 0xA5C3u) << std::hex << offset;
    }
    const uint32_t gaps[] = {0x1A0, 0x1BC, 0x1BE, 0x260, 0x3FE};
    for (uint32_t offset : gaps) {
        wr(offset, 0xA5C3);
        EXPECT_EQ(rd(offset), 0u) << std::hex << offset;
    }
    // Two bytes below the first SPU register, so this checks the lower bound of the address range.
    EXPECT_EQ(spu_read(0x1F801BFEu), 0u);
}

TEST_F(SpuRegisters, LiveVolumeWindowIgnoresWrites)
{
    wr(voice_reg(3, SPU_V_VOL_R), 0x0123);
    wr(kLiveVolumes + 4 * 3 + 2, 0x7777);
    EXPECT_EQ(rd(kLiveVolumes + 4 * 3 + 2), 0x0246u);
    EXPECT_EQ(rd(voice_reg(3, SPU_V_VOL_R)), 0x0123u);
}

TEST_F(SpuRegisters, AdsrVolumeReadsTheLiveEnvelope)
{
    // The written 0x1111 does not show, because the read takes the voice's envelope, which is
    // still 0 here.
    wr(voice_reg(4, SPU_V_ADSR_VOL), 0x1111);
    EXPECT_EQ(rd(voice_reg(4, SPU_V_ADSR_VOL)), 0u);
    voice(4).env = 0x5432;
    EXPECT_EQ(rd(voice_reg(4, SPU_V_ADSR_VOL)), 0x5432u);
}

TEST_F(SpuRegisters, KeyOnStartsTheVoiceFromTheMaskedStartAddress)
{
    wr(voice_reg(6, SPU_V_START), 0x0001); // bit 0 is masked: byte address 0
    // Bit 0 is dropped here too: 0x0202 * 8 = 0x1010. Key-on must keep this address and not
    // replace it with the start address.
    wr(voice_reg(6, SPU_V_REPEAT), 0x0203);
    SpuVoice &v = voice(6);
    // Leftovers of an earlier note, all different from what key-on should leave, so a field that
    // is not reset shows up.
    v.env = 0x1234;
    v.env_phase = SPU_ENV_RELEASE;
    v.phase = 0x777;
    v.next_bank = 0;
    g_spu.endx_latch = 1u << 6 | 1u << 7;
    g_spu.sweep_voice_env[6].side[0].level = 0x1111;
    key_on(1u << 6);
    EXPECT_EQ(v.active, 1u);
    EXPECT_EQ(v.cur_addr, 0u);
    EXPECT_EQ(v.repeat_addr, 0x1010u);
    EXPECT_EQ(v.sample_idx, 28u) << "the first sample step decodes a block";
    EXPECT_EQ(v.env, 0u);
    EXPECT_EQ(v.env_phase, SPU_ENV_ATTACK);
    EXPECT_EQ(v.phase, 0u);
    EXPECT_EQ(g_spu.key_on_count, 1u);
    EXPECT_EQ(g_spu.endx_latch, 1u << 7) << "only the keyed voice's end flag is cleared";
    EXPECT_EQ(g_spu.sweep_voice_env[6].side[0].level, 0x1111) << "key-on leaves the volume alone";
}

TEST_F(SpuRegisters, KeyOnHighRegisterCoversVoices16To23)
{
    // The low byte 0x81 has bits 0 and 7 set, which are voices 16 + 0 and 16 + 7.
    wr(kKeyOnHi, 0xFF81); // bits 8-15 name no voice
    EXPECT_EQ(rd(kKeyOnHi), 0xFF81u);
    for (uint32_t k = 0; k < kSpuHwVoices; ++k)
        EXPECT_EQ(voice(k).active, (k == 16 || k == 23) ? 1u : 0u) << "voice " << k;
    wr(kKeyOnLo, 0x0003);
    // The latch keeps the raw halves, high one in bits 16-31, including the bits that name no
    // voice. The count takes real voices alone: two from each write.
    EXPECT_EQ(g_spu.kon_latch, 0xFF810003u);
    EXPECT_EQ(g_spu.key_on_count, 4u);
}

TEST_F(SpuRegisters, KeyOffReleasesActiveVoicesOnly)
{
    key_on(1u << 2);
    voice(2).env = 0x4000;
    voice(2).env_counter = 99;
    // Voice 9 was not keyed on, so it is inactive; its phase and counter are markers that key-off
    // must not touch.
    voice(9).env_phase = SPU_ENV_SUSTAIN;
    voice(9).env_counter = 99;
    key_off(1u << 2 | 1u << 9);
    EXPECT_EQ(voice(2).env_phase, SPU_ENV_RELEASE);
    EXPECT_EQ(voice(2).env_counter, 0);
    // Release starts from the level the envelope had reached, so key-off must not change it.
    EXPECT_EQ(voice(2).env, 0x4000u);
    EXPECT_EQ(voice(9).env_phase, SPU_ENV_SUSTAIN) << "a voice that already ended is left alone";
    EXPECT_EQ(voice(9).env_counter, 99);
    // The latch records the request for both voices, even though just one of them was released.
    EXPECT_EQ(g_spu.koff_latch, (1u << 2 | 1u << 9));
}

TEST_F(SpuRegisters, EndFlagsReadInTwoHalvesAndIgnoreWrites)
{
    g_spu.endx_latch = 0x00A5F00Fu;
    wr(kEndxLo, 0xFFFF);
    wr(kEndxHi, 0xFFFF);
    EXPECT_EQ(rd(kEndxLo), 0xF00Fu);
    EXPECT_EQ(rd(kEndxHi), 0x00A5u) << "voices 16-23 in bits 0-7";
    EXPECT_EQ(g_spu.endx_latch, 0x00A5F00Fu);
}

struct StatCase {
    uint16_t cnt;
    uint8_t irq_flag;
    uint32_t capture_pos;
    uint16_t stat;
};

TEST_F(SpuRegisters, SpustatMirrorsSpucntWithTheInterruptFlagAndCaptureHalf)
{
    // Bits 0-5 copy SPUCNT, bit 6 is the interrupt flag, bit 7 follows SPUCNT bit 5 and bit 11 is
    // set from capture position 0x200 up. So 0x0030 gives 0x30 + 0x80 = 0xB0. 0xFFDF has bit 6 set
    // and bit 5 clear, and gives 0x1F: the enable bit does not pass for the flag.
    const StatCase cases[] = {
        {0x0030, 0, 0x000, 0x00B0}, {0x0030, 1, 0x000, 0x00F0}, {0x0030, 0, 0x200, 0x08B0},
        {0x0030, 1, 0x3FE, 0x08F0}, {0x0010, 0, 0x1FE, 0x0010}, {0xFFDF, 0, 0x000, 0x001F},
    };
    for (const StatCase &c : cases) {
        wr(kSpuCnt, c.cnt);
        // Set after the SPUCNT write, because writing SPUCNT with bit 6 clear resets the flag.
        g_spu.irq_flag = c.irq_flag;
        g_spu.capture_pos = c.capture_pos;
        EXPECT_EQ(rd(kSpuStat), c.stat) << std::hex << c.cnt << " " << int(c.irq_flag) << " " << c.capture_pos;
    }
    wr(kSpuStat, 0xFFFF);
    EXPECT_EQ(rd(kSpuStat), 0x001Fu) << "SPUSTAT writes have no effect";
}

TEST_F(SpuRegisters, TransferAddressMatchingTheIrqAddressRaisesInterruptOnce)
{
    wr(kIrqAddr, 0x0400);
    // The transfer address is still 0 here, so enabling finds no match with 0x0400.
    wr(kSpuCnt, 0x0040);
    EXPECT_FALSE(irq_raised());
    wr(kTransferAddr, 0x0400);
    EXPECT_TRUE(irq_raised());
    EXPECT_EQ(g_spu.irq_flag, 1u);
    EXPECT_EQ(rd(kSpuStat) & 0x40u, 0x40u);

    // Clears the pending bit but leaves g_spu.irq_flag set, and that flag is what holds back a
    // second interrupt.
    i_stat = 0;
    wr(kTransferAddr, 0x0400);
    EXPECT_FALSE(irq_raised()) << "no second interrupt while the flag is set";

    // Clearing bit 6 acknowledges the interrupt; without this step the next enable could not raise
    // it again.
    wr(kSpuCnt, 0x0000);
    EXPECT_EQ(g_spu.irq_flag, 0u);
    wr(kSpuCnt, 0x0040); // enabling checks the transfer address again
    EXPECT_TRUE(irq_raised());
}

TEST_F(SpuRegisters, IrqAddressWriteChecksTheTransferAddress)
{
    wr(kIrqAddr, 0x0555);
    wr(kSpuCnt, 0x0040);
    wr(kTransferAddr, 0x0123);
    EXPECT_FALSE(irq_raised());
    // The transfer address stays put and the interrupt address moves onto it, so the comparison
    // has to run on this write as well.
    wr(kIrqAddr, 0x0123);
    EXPECT_TRUE(irq_raised());
}

TEST_F(SpuRegisters, InterruptNeedsTheEnableBit)
{
    // Both the address match and the FIFO write at byte 0x80 would raise the interrupt if SPUCNT
    // bit 6 were set.
    wr(kIrqAddr, 0x0010);
    wr(kTransferAddr, 0x0010);
    wr(kFifo, 0x1234);
    EXPECT_FALSE(irq_raised());
    EXPECT_EQ(g_spu.irq_flag, 0u);
}

TEST_F(SpuRegisters, FifoWritesHalfwordsAndWrapsAtTheEndOfSoundRam)
{
    wr(kTransferAddr, 0xFFFF); // byte address 0x7FFF8
    // Four halfwords fill 0x7FFF8 to 0x7FFFF, the fifth lands at 0 and the running address ends at
    // 2. The register itself keeps the 0xFFFF written to it.
    for (uint16_t v : {0x1111, 0x2222, 0x3333, 0x4444, 0x5555})
        wr(kFifo, v);
    EXPECT_EQ(ram_half(0x7FFF8), 0x1111);
    EXPECT_EQ(ram_half(0x7FFFE), 0x4444);
    EXPECT_EQ(ram_half(0x00000), 0x5555);
    EXPECT_EQ(g_spu.transfer_addr, 2u);
    EXPECT_EQ(rd(kFifo), 0x5555u) << "the FIFO reads back the last value written";
    EXPECT_EQ(rd(kTransferAddr), 0xFFFFu);
}

TEST_F(SpuRegisters, FifoWriteIntoTheIrqUnitRaisesTheInterrupt)
{
    wr(kIrqAddr, 0x0021); // bytes 0x108-0x10F
    wr(kSpuCnt, 0x0040);
    wr(kTransferAddr, 0x0020);
    // Starts at byte 0x100, so these four fill 0x100-0x107. The address then stands at 0x108, but
    // merely reaching the unit raises nothing; the fifth write into it does.
    for (int i = 0; i < 4; ++i)
        wr(kFifo, 0);
    EXPECT_FALSE(irq_raised());
    wr(kFifo, 0);
    EXPECT_TRUE(irq_raised());
}

TEST_F(SpuRegisters, RepeatAddressAndReverbBaseWritesTakeEffectAtOnce)
{
    // Bit 0 is masked, so 0xFFFE * 8 = 0x7FFF0. The reverb base is scaled the same way: 0xE000 * 8
    // = 0x70000.
    wr(voice_reg(11, SPU_V_REPEAT), 0xFFFF);
    EXPECT_EQ(voice(11).repeat_addr, 0x7FFF0u);
    wr(kReverbBase, 0xE000);
    EXPECT_EQ(g_spu.rev_cur, 0x70000u);
}

TEST_F(SpuRegisters, InitClearsTheModuleAndChangesTheBankEpoch)
{
    const uint32_t epoch = g_spu.sample_bank_epoch;
    wr(kSpuCnt, 0xC040);
    // Byte address 0x800, where the 0x7777 must be gone after the reset.
    wr(kTransferAddr, 0x0100);
    wr(kFifo, 0x7777);
    key_on(0xFFFFFF);
    g_spu.irq_flag = 1;
    spu_init();
    // The epoch has to differ from the one before the reset, and it must not be 0.
    EXPECT_NE(g_spu.sample_bank_epoch, epoch);
    EXPECT_NE(g_spu.sample_bank_epoch, 0u);
    EXPECT_EQ(spu_ctrl_read(), 0u);
    EXPECT_EQ(ram_half(0x800), 0);
    EXPECT_EQ(g_spu.key_on_count, 0u);
    EXPECT_EQ(g_spu.transfer_addr, 0u);
    EXPECT_EQ(g_spu.irq_flag, 0u);
    for (uint32_t k = 0; k < kSpuVoices; ++k)
        EXPECT_EQ(voice(k).active, 0u);
    EXPECT_FALSE(g_spu_mixer.s_clock_valid);
}

TEST_F(SpuRegisters, CtrlReadDoesNotCatchUp)
{
    wr(kSpuCnt, kEnable);
    const uint64_t produced = g_spu_mixer.render_frames;
    // Ten frames are now due but not mixed. Reading the control value leaves them pending, while
    // the SPUSTAT read below runs the mixer up to the present.
    advance(10 * kSpuFrameCycles);
    EXPECT_EQ(spu_ctrl_read(), kEnable);
    EXPECT_EQ(g_spu_mixer.render_frames, produced);
    rd(kSpuStat);
    EXPECT_EQ(g_spu_mixer.render_frames, produced + 10);
}

} // namespace
