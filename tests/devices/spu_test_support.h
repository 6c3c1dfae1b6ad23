// SPU tests: the module reset around each test with its clock at a known
// cycle, the register file as the guest reaches it, sound RAM filled
// directly, and guest time moved a whole number of output frames at a time.
#pragma once

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_envelope_internal.h"
#include "devices/spu/spu_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace spu_test {

constexpr uint16_t kEnable = 0x8000;      // SPUCNT: SPU on
constexpr uint32_t kIrqLine = 1u << 9;    // I_STAT bit of the SPU
// An envelope that reaches full level within six frames and stays there:
// linear attack at rate 0, decay shift 0 to sustain (level 15), then a
// linear increasing sustain at rate 0 that saturates; linear release shift 0.
constexpr uint16_t kAdsrFastLo = 0x000F;
constexpr uint16_t kAdsrFastHi = 0x0000;
constexpr uint32_t kAdsrFullAfter = 6; // frames from key-on until env is 0x7FFF

// Offsets of a voice's registers from the register file base.
constexpr uint32_t voice_reg(uint32_t voice, uint32_t index)
{
    return voice * 16 + index * 2;
}

// One 16-byte ADPCM block: header byte, flag byte and 14 data bytes.
struct Block {
    uint8_t bytes[16];
};

// A block of the given header and flags whose 28 nibbles are all `nibble`.
Block block_of(uint8_t header, uint8_t flags, uint8_t nibble);

class SpuTest : public ::testing::Test {
protected:
    static constexpr uint64_t kStartCycle = 1000000;

    void SetUp() override;
    void TearDown() override;

    // Register file access at an offset from 0x1F801C00.
    static void wr(uint32_t offset, uint16_t value) { spu_write(kSpuRegBase + offset, value); }
    static uint16_t rd(uint32_t offset) { return static_cast<uint16_t>(spu_read(kSpuRegBase + offset)); }

    // Moves guest time by `cycles` without touching the SPU.
    static void advance(uint64_t cycles) { psx_cycle_count += cycles; }
    // Moves guest time by n output frames and catches the mixer up.
    static void frames(uint32_t n);
    // One frame; returns its output (left, right).
    static std::pair<int16_t, int16_t> frame();

    static void put_blocks(uint32_t address, std::initializer_list<Block> blocks);
    static int16_t ram_half(uint32_t address) { return spu_ram_half(address); }

    // Voice k set up to play from `address` at `pitch` with the fast
    // envelope, volumes plain.
    static void setup_voice(uint32_t k, uint32_t address, uint16_t pitch, uint16_t vol_l = 0x3FFF,
                            uint16_t vol_r = 0x3FFF);
    static void key_on(uint32_t mask);
    static void key_off(uint32_t mask);

    static SpuVoice &voice(uint32_t k) { return g_spu.voices[k]; }
    static bool irq_raised() { return (i_stat & kIrqLine) != 0; }

private:
    uint64_t saved_cycle_ = 0;
    uint32_t saved_i_stat_ = 0;
};

} // namespace spu_test
