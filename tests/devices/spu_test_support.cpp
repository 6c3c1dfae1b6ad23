/*
 * Drives the SPU from its register file and the guest clock: a test fills sound RAM, programs a
 * voice, keys it on, advances whole frames and reads what was mixed. The cycle counter and I_STAT
 * are globals, so SetUp saves them and TearDown puts them back.
 */
#include "spu_test_support.h"

#include <cstring>

namespace spu_test {

Block block_of(uint8_t header, uint8_t flags, uint8_t nibble)
{
    Block b{};
    b.bytes[0] = header;
    b.bytes[1] = flags;
    for (int i = 2; i < 16; ++i)
        b.bytes[i] = static_cast<uint8_t>(nibble | nibble << 4);
    return b;
}

void SpuTest::SetUp()
{
    saved_cycle_ = psx_cycle_count;
    saved_i_stat_ = i_stat;
    psx_cycle_count = kStartCycle;
    i_stat = 0;
    spu_init();
    spu_catch_up(); // the clock starts here
}

void SpuTest::TearDown()
{
    spu_init();
    psx_cycle_count = saved_cycle_;
    i_stat = saved_i_stat_;
}

void SpuTest::frames(uint32_t n)
{
    advance(static_cast<uint64_t>(n) * kSpuFrameCycles);
    spu_catch_up();
}

std::pair<int16_t, int16_t> SpuTest::frame()
{
    frames(1);
    // Slot 0 is the frame just asked for only if the mixer was already caught up; time still
    // pending would be mixed in the same call.
    return {g_spu_mixer.block[0][0], g_spu_mixer.block[0][1]};
}

void SpuTest::put_blocks(uint32_t address, std::initializer_list<Block> blocks)
{
    for (const Block &b : blocks) {
        std::memcpy(&g_spu.spu_ram[address], b.bytes, sizeof b.bytes);
        address += sizeof b.bytes;
    }
}

void SpuTest::setup_voice(uint32_t k, uint32_t address, uint16_t pitch, uint16_t vol_l, uint16_t vol_r)
{
    wr(voice_reg(k, SPU_V_VOL_L), vol_l);
    wr(voice_reg(k, SPU_V_VOL_R), vol_r);
    wr(voice_reg(k, SPU_V_PITCH), pitch);
    // The start register counts in units of 8 bytes: 0x1000 is written as 0x200.
    wr(voice_reg(k, SPU_V_START), static_cast<uint16_t>(address / 8));
    wr(voice_reg(k, SPU_V_ADSR_LO), kAdsrFastLo);
    wr(voice_reg(k, SPU_V_ADSR_HI), kAdsrFastHi);
}

void SpuTest::key_on(uint32_t mask)
{
    wr(0x188, static_cast<uint16_t>(mask));
    // Voices 16 and up have their own register: bit 17 of the mask becomes bit 1 at 0x18A.
    if (mask >> 16)
        wr(0x18A, static_cast<uint16_t>(mask >> 16));
}

void SpuTest::key_off(uint32_t mask)
{
    wr(0x18C, static_cast<uint16_t>(mask));
    if (mask >> 16)
        wr(0x18E, static_cast<uint16_t>(mask >> 16));
}

} // namespace spu_test
