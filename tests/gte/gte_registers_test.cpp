// GTE register moves: 16-bit extension, mirrors and FIFOs, derived
// registers, FLAG writes, canonical form and the working-copy moves.
#include "gte/gte.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Velmorant::GTE;

namespace {

// Each test gets a fresh fixture and so a zeroed cpu. The helpers go through the register
// functions, while tests that assign to cpu.gte_data or cpu.gte_ctrl directly imitate raw stores
// that skip the extension.
class GteRegisters : public ::testing::Test {
protected:
    CPUState cpu{};
    uint32_t mfc2(uint32_t reg) { return gte_read_data(&cpu, reg); }
    void mtc2(uint32_t reg, uint32_t v) { gte_write_data(&cpu, reg, v); }
    uint32_t cfc2(uint32_t reg) { return gte_read_ctrl(&cpu, reg); }
    void ctc2(uint32_t reg, uint32_t v) { gte_write_ctrl(&cpu, reg, v); }
};

TEST_F(GteRegisters, SixteenBitDataRegistersAreExtended)
{
    // stored is the word left in the array and read is what mfc2 returns; checking both shows that
    // the write itself extends the value, not just the read.
    struct Case {
        uint32_t reg, written, stored, read;
    };
    const Case cases[] = {
        {1, 0x12345678, 0x00005678, 0x00005678},  // VZ0
        {5, 0x0000FFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // VZ2
        {8, 0xABCD8000, 0xFFFF8000, 0xFFFF8000},  // IR0
        {11, 0x00017FFF, 0x00007FFF, 0x00007FFF}, // IR3
        {7, 0xFFFF8001, 0x00008001, 0x00008001},  // OTZ
        {19, 0xFFFFFFFF, 0x0000FFFF, 0x0000FFFF}, // SZ3
        {0, 0x8001FFFF, 0x8001FFFF, 0x8001FFFF},  // VXY0: two halves, kept whole
        {24, 0x80000000, 0x80000000, 0x80000000}, // MAC0
        {23, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF}, // RES1
    };
    for (const Case &c : cases) {
        mtc2(c.reg, c.written);
        EXPECT_EQ(cpu.gte_data[c.reg], c.stored) << c.reg;
        EXPECT_EQ(mfc2(c.reg), c.read) << c.reg;
    }
}

// The words are placed without a write function, so the upper halves are stale. A read must ignore
// them, yet leave the array as it was, which the last two checks confirm.
TEST_F(GteRegisters, ReadsExtendRawWordsWithoutRewritingThem)
{
    cpu.gte_data[1] = 0x0000FFFF;  // VZ0 stored raw by translated code
    cpu.gte_data[16] = 0xFFFF1234; // SZ0
    cpu.gte_data[9] = 0x12340080;  // IR1
    EXPECT_EQ(mfc2(1), 0xFFFFFFFFu);
    EXPECT_EQ(mfc2(16), 0x1234u);
    EXPECT_EQ(mfc2(9), 0x80u);
    // IR1's low half 0x80 >> 7 is 1, and IR2 and IR3 are still 0.
    EXPECT_EQ(mfc2(29), 1u); // ORGB from the low half of IR1
    EXPECT_EQ(cpu.gte_data[1], 0x0000FFFFu);
    EXPECT_EQ(cpu.gte_data[16], 0xFFFF1234u);
}

// Each write to 15 moves 14 into 13 and 13 into 12, so after three writes the first value is in
// the oldest slot.
TEST_F(GteRegisters, SxypPushesTheScreenFifo)
{
    mtc2(15, 0x00010001);
    mtc2(15, 0x00020002);
    mtc2(15, 0x00030003);
    EXPECT_EQ(cpu.gte_data[12], 0x00010001u);
    EXPECT_EQ(cpu.gte_data[13], 0x00020002u);
    EXPECT_EQ(cpu.gte_data[14], 0x00030003u);
    EXPECT_EQ(cpu.gte_data[15], 0x00030003u);
    EXPECT_EQ(mfc2(15), 0x00030003u);

    mtc2(14, 0x00400040); // SXY2 write mirrors into SXYP without pushing
    EXPECT_EQ(cpu.gte_data[13], 0x00020002u);
    EXPECT_EQ(mfc2(15), 0x00400040u);
    cpu.gte_data[14] = 0x00500050; // a raw store: SXYP reads follow SXY2
    EXPECT_EQ(mfc2(15), 0x00500050u);
}

// A five-bit field becomes IR by a shift of 7, so 31 gives 0xF80, and reading divides by 128 and
// clamps to 0 to 31. Bits above 14 of the written word are dropped.
TEST_F(GteRegisters, IrgbExpandsAndOrgbFollowsIr)
{
    mtc2(28, 0xFFFF7FFF);
    for (uint32_t r = 9; r <= 11; ++r)
        EXPECT_EQ(mfc2(r), 0xF80u);
    EXPECT_EQ(mfc2(28), 0x7FFFu);
    EXPECT_EQ(mfc2(29), 0x7FFFu);

    // Three different fields show the order: IR1 takes the lowest five bits and IR3 the highest.
    mtc2(28, (3u << 10) | (2u << 5) | 1u);
    EXPECT_EQ(mfc2(9), 1u << 7);
    EXPECT_EQ(mfc2(10), 2u << 7);
    EXPECT_EQ(mfc2(11), 3u << 7);

    mtc2(9, 0x8000); // negative red reads as 0
    EXPECT_EQ(mfc2(29) & 0x1F, 0u);
    EXPECT_EQ(cpu.gte_data[28], cpu.gte_data[29]);

    // The steps on both sides of each limit: 0xF7F >> 7 is 30, 0xF80 gives 31, 0x7FFF would give
    // 255 and is held at 31, and 0xFFFF is negative as a halfword and gives 0.
    const std::pair<uint32_t, uint32_t> components[] = {
        {0x7F, 0}, {0x80, 1}, {0xF7F, 30}, {0xF80, 31}, {0x7FFF, 31}, {0xFFFF, 0}, {0, 0}};
    for (auto [ir, c] : components) {
        mtc2(10, ir);
        EXPECT_EQ((mfc2(28) >> 5) & 0x1F, c) << std::hex << ir;
    }

    const uint32_t before = mfc2(29);
    mtc2(29, 0x1234); // ORGB is read-only
    EXPECT_EQ(mfc2(29), before);
}

// The count is of leading bits equal to bit 31, so ones count for negative values: 0xC0000000
// gives 2, and 0 and 0xFFFFFFFF both give 32.
TEST_F(GteRegisters, LzcrCountsLeadingSignBits)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0xC0000000, 2}, {0x00010000, 15}, {0xFFFF0000, 16},
        {0x7FFFFFFF, 1}};
    for (auto [lzcs, lzcr] : cases) {
        mtc2(30, lzcs);
        EXPECT_EQ(mfc2(30), lzcs);
        EXPECT_EQ(mfc2(31), lzcr) << std::hex << lzcs;
        EXPECT_EQ(cpu.gte_data[31], lzcr);
    }
    mtc2(31, 5); // LZCR is read-only
    // Still the count for 0x7FFFFFFF, the last value the loop wrote.
    EXPECT_EQ(mfc2(31), 1u);
    cpu.gte_data[30] = 0x0000FFFF; // raw LZCS store still reads consistently
    EXPECT_EQ(mfc2(31), 16u);
}

// Bit 31 is never taken from the written word: it is set when one of bits 30-23 or 18-13 is, and
// writing it alone reads back as 0. Neighbouring bits 22 and 23 fall on opposite sides of that
// rule.
TEST_F(GteRegisters, FlagWriteKeepsBits12To30AndSummarisesErrors)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1u << 12, 1u << 12},                 // IR0 saturation: not an error bit
        {1u << 13, (1u << 13) | 0x80000000u}, // SY2 saturation
        {1u << 22, 1u << 22},                 // IR3 saturation: not an error bit
        {1u << 19, 1u << 19},                 // colour B saturation: not an error bit
        {1u << 23, (1u << 23) | 0x80000000u}, // IR2 saturation
        {1u << 30, (1u << 30) | 0x80000000u}, // MAC1 overflow
        {1u << 17, (1u << 17) | 0x80000000u}, // divide overflow
        {0x80000000u, 0},
        {0x00000FFFu, 0},
    };
    for (auto [written, read] : cases) {
        ctc2(31, written);
        EXPECT_EQ(cfc2(31), read) << std::hex << written;
    }
}

TEST_F(GteRegisters, SixteenBitControlRegistersReadSignExtended)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {4, 0x0000FFFF}, {12, 0x00018000}, {20, 0x00007FFF}, {26, 0x0000FFFF}, {27, 0x0000FFFE},
        {29, 0x12348000}, {30, 0x00000555}};
    for (auto [reg, v] : cases) {
        ctc2(reg, v);
        // The upper half of the written word must not matter: 0x00018000 is expected as
        // 0xFFFF8000.
        const uint32_t expect = static_cast<uint32_t>(static_cast<int16_t>(v & 0xFFFF));
        EXPECT_EQ(cfc2(reg), expect) << reg;
        EXPECT_EQ(cpu.gte_ctrl[reg], expect) << reg;
    }
    ctc2(5, 0x80000001); // TRX: full word
    EXPECT_EQ(cfc2(5), 0x80000001u);
    ctc2(0, 0xFFFF8000); // RT11RT12: two halves
    EXPECT_EQ(cfc2(0), 0xFFFF8000u);
    cpu.gte_ctrl[26] = 0x1234FFFF; // raw store: H still reads sign-extended
    EXPECT_EQ(cfc2(26), 0xFFFFFFFFu);
}

// Numbers are cut to eight bits, not five: 0x109 reaches register 9, but 40 does not wrap round to
// 8. Numbers from 32 up that remain after the cut read as 0 and ignore writes.
TEST_F(GteRegisters, OnlyTheLowEightBitsOfTheNumberCount)
{
    // Written before the snapshot, so that derived words such as LZCR, 32 for a zero LZCS, are
    // already settled when the arrays are compared.
    mtc2(9, 0x100);
    const CPUState before = cpu;
    mtc2(40, 0x1234);
    ctc2(40, 0x1234);
    EXPECT_EQ(std::memcmp(before.gte_data, cpu.gte_data, sizeof cpu.gte_data), 0);
    EXPECT_EQ(std::memcmp(before.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl), 0);
    EXPECT_EQ(mfc2(40), 0u);
    EXPECT_EQ(cfc2(40), 0u);
    EXPECT_EQ(mfc2(0x100 + 9), 0x100u);
    mtc2(0x200 + 10, 0x80);
    EXPECT_EQ(mfc2(10), 0x80u);
}

// The array is filled with words no register write would leave: stale upper halves, an SXYP unlike
// SXY2, and colour and count words that do not match their sources.
TEST_F(GteRegisters, WritesAndStateLoadsRestoreCanonicalForm)
{
    cpu.gte_data[1] = 0x1234FFFF;
    cpu.gte_data[7] = 0xFFFF0010;
    cpu.gte_data[10] = 0x00010F80;
    cpu.gte_data[15] = 0xDEADBEEF;
    cpu.gte_data[14] = 0x00200010;
    cpu.gte_data[28] = cpu.gte_data[29] = 0x1111;
    cpu.gte_data[30] = 0x00FF0000;
    cpu.gte_data[31] = 0;
    cpu.gte_ctrl[26] = 0x0000FFFF;
    cpu.gte_ctrl[31] = 0x00001000;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.gte_data[1], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gte_data[7], 0x10u);
    EXPECT_EQ(cpu.gte_data[10], 0xF80u);
    EXPECT_EQ(cpu.gte_data[15], 0x00200010u);
    // Only IR2 is nonzero, and 0xF80 >> 7 = 31 lands in the middle field.
    EXPECT_EQ(cpu.gte_data[28], 31u << 5);
    EXPECT_EQ(cpu.gte_data[29], 31u << 5);
    // LZCS 0x00FF0000 has eight leading zeros.
    EXPECT_EQ(cpu.gte_data[31], 8u);
    EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gte_ctrl[31], 0x1000u); // FLAG is left alone

    cpu.gte_data[3] = 0x00018000;
    cpu.gte_ctrl[27] = 0x00017FFF;
    // Register 23 is unrelated to the two stale words, so their correction can come only from the
    // pass over the arrays.
    mtc2(23, 0); // any write canonicalises both arrays first
    EXPECT_EQ(cpu.gte_data[3], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_ctrl[27], 0x7FFFu);
}

// The random words are made canonical first, since the working copy holds 16-bit fields that
// cannot carry a stale upper half back. The fixed seed makes a failure repeatable.
TEST_F(GteRegisters, UnpackAndPackRoundTripCanonicalWords)
{
    uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 32; ++i) {
            cpu.gte_data[i] = seed = seed * 1664525u + 1013904223u;
            cpu.gte_ctrl[i] = seed = seed * 1664525u + 1013904223u;
        }
        gte_canonicalize_cpu_state(&cpu);
        // Clears bit 31 and the low 12 bits, leaving just the bits a FLAG write can set directly.
        cpu.gte_ctrl[31] &= 0x7FFFF000u; // packing recomputes nothing in FLAG
        CPUState copy = cpu;
        GTEState s;
        gte_unpack(&copy, &s);
        gte_pack(&s, &copy);
        EXPECT_EQ(std::memcmp(copy.gte_data, cpu.gte_data, sizeof cpu.gte_data), 0);
        EXPECT_EQ(std::memcmp(copy.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl), 0);
    }
}

// Checks the same rules on GTEState, whose fields have their own widths and which has no stored
// ORGB word to keep in step.
TEST(GteStateMoves, FollowTheRegisterRulesOnTheWorkingCopy)
{
    GTEState s{};
    gte_mtc2(&s, 9, 0x00010F80); // IR1: nothing else is stored, ORGB is derived
    EXPECT_EQ(s.ir[1], 0xF80);
    EXPECT_EQ(gte_mfc2(&s, 28), 31u);
    // 0x7C00 is 31 in the top field and 0 in the others, so IR1 is cleared and IR3 becomes 0xF80.
    gte_mtc2(&s, 28, 0x7C00); // IRGB sets IR1-IR3 only
    EXPECT_EQ(s.ir[1], 0);
    EXPECT_EQ(s.ir[3], 0xF80);
    gte_mtc2(&s, 15, 0x11);
    gte_mtc2(&s, 15, 0x22);
    EXPECT_EQ(s.sxy[1], 0x11u);
    EXPECT_EQ(s.sxyp, 0x22u);
    gte_mtc2(&s, 30, 0x00008000);
    // LZCR is a field of the working copy and is updated by the LZCS write: 0x00008000 has 16
    // leading zeros.
    EXPECT_EQ(s.lzcr, 16u);
    // 0x101 is cut to register 1, which is still 0 here.
    EXPECT_EQ(gte_mfc2(&s, 1 + 0x100), 0u);

    gte_ctc2(&s, 26, 0xFFFF);
    // H is held unsigned in the working copy, while the register read on the next line
    // sign-extends it.
    EXPECT_EQ(s.h, 0xFFFF);
    EXPECT_EQ(gte_cfc2(&s, 26), 0xFFFFFFFFu);
    gte_ctc2(&s, 31, 1u << 14);
    EXPECT_EQ(s.flag, (1u << 14) | 0x80000000u);
    gte_mtc2(&s, 23, 1); // other moves keep FLAG whole
    EXPECT_EQ(gte_cfc2(&s, 31), (1u << 14) | 0x80000000u);
}

} // namespace
