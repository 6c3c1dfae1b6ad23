// Code that changes while a program runs: a program that rewrites
// instructions of its own routines and then calls them, one that writes whole
// routines at run time, and a routine the host replaces between two runs
// (as a loader would, by bus stores or by a copy straight into RAM). Each
// time the new code must run, never the old.
#include "interpreted_fixture.h"

#include "selfmod.h"
#include "selfmod_symbols.h"

#include "core/bus/memory_internal.h"
#include "core/bus/psx_memory.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using interpreted::InterpretedProgramTest;

class CodeChangeTest : public InterpretedProgramTest {
protected:
    void SetUp() override
    {
        InterpretedProgramTest::SetUp();
        load(VELMORANT_SELFMOD_TESTS_EXE);
    }

    // Runs main(which) and returns its words (empty when it did not finish).
    std::vector<uint32_t> run_words(uint32_t which)
    {
        if (!run(which))
            return {};
        EXPECT_EQ(cpu.pc, 0u);
        return result_words();
    }

    // New code over guest RAM by host stores on the bus, then marked changed.
    static void store_code(uint32_t address, std::initializer_list<uint32_t> words)
    {
        uint32_t a = address;
        for (uint32_t w : words) {
            psx_host_write_word(a, w);
            a += 4;
        }
        dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, a - address);
    }

    // New code copied straight into RAM, as a DMA transfer leaves it, then
    // marked changed.
    static void copy_code(uint32_t address, std::initializer_list<uint32_t> words)
    {
        uint8_t *ram = memory_get_ram_ptr() + (address & 0x1FFFFFu);
        uint32_t n = 0;
        for (uint32_t w : words) {
            for (uint32_t i = 0; i < 4; ++i)
                ram[4 * n + i] = static_cast<uint8_t>(w >> (8 * i));
            ++n;
        }
        dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4 * n);
    }

    static std::vector<uint32_t> replaced_words(uint32_t (*f)(uint32_t))
    {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < SELFMOD_REPLACED_CALLS; ++i)
            words.push_back(f(i));
        return words;
    }

    static std::vector<uint32_t> polynomial_words()
    {
        std::vector<uint32_t> words;
        for (uint32_t p = 0; p < SELFMOD_POLY_COUNT; ++p)
            for (uint32_t k = 0; k < SELFMOD_POLY_POINTS; ++k)
                words.push_back(selfmod_polynomial(p, selfmod_point(k)));
        return words;
    }
};

TEST_F(CodeChangeTest, PatchedInstructionsRunAfterThePatch)
{
    // The flush isolates the cache and stores to its first 4 KiB of lines:
    // RAM there must stay as it was.
    std::vector<uint8_t> low(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x1000);

    uint32_t acc = 0;
    for (uint32_t i = 0; i < 16; ++i)
        acc = acc * 31u + (i + i * 7u);
    const std::vector<uint32_t> expected = {
        11, 0x10A, 80, static_cast<uint32_t>(-10), acc, 42, // smc_add: its delay-slot instruction
        43, 323, 3, 43,                                     // smc_scale: its first instruction
    };
    EXPECT_EQ(run_words(SELFMOD_PATCH), expected);
    EXPECT_EQ(unsupported_stops(), 0u);
    EXPECT_EQ(std::memcmp(low.data(), memory_get_ram_ptr(), low.size()), 0) << "isolated stores reached RAM";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & PSX_SR_ISOLATE_CACHE, 0u) << "the flush put SR back";
    EXPECT_EQ(g_memory.cache_ctrl, 0u) << "the flush put the cache control register back";
}

TEST_F(CodeChangeTest, PatchesStayAcrossRuns)
{
    // The second run starts from the instructions the first one left.
    ASSERT_FALSE(run_words(SELFMOD_PATCH).empty());
    const std::vector<uint32_t> again = run_words(SELFMOD_PATCH);
    ASSERT_EQ(again.size(), 10u);
    EXPECT_EQ(again[0], 11u) << "smc_add was left restored to a0 + 1";
    EXPECT_EQ(again[6], 43u) << "smc_scale was left restored";
}

TEST_F(CodeChangeTest, GeneratedRoutinesRunInTheOverlayRegion)
{
    EXPECT_EQ(run_words(SELFMOD_GENERATE), polynomial_words());
    EXPECT_EQ(unsupported_stops(), 0u);
}

// The program writes its routines into a page of its own .bss that nothing
// marked as code (a guest store above the kernel area marks no page), below
// the overlay region. When nothing else takes the address, the dispatcher
// marks that page as changed code and interprets it.
TEST_F(CodeChangeTest, GeneratedRoutinesRunInAnUnmarkedPage)
{
    EXPECT_EQ(run_words(SELFMOD_GENERATE_BSS), polynomial_words());
}

TEST_F(CodeChangeTest, WrittenCodeCallsBackIntoTheProgram)
{
    std::vector<uint32_t> expected;
    for (uint32_t x = 0; x < SELFMOD_CALL_OUT_CALLS; ++x)
        expected.push_back(selfmod_call_out(x));
    EXPECT_EQ(run_words(SELFMOD_CALL_OUT), expected);
    EXPECT_EQ(unsupported_stops(), 0u);
}

TEST_F(CodeChangeTest, HostStoresReplaceARoutineBetweenRuns)
{
    EXPECT_EQ(run_words(SELFMOD_REPLACED), replaced_words([](uint32_t a) { return a + 5; }));

    // v0 = a0 * 4 + 1
    store_code(GUEST_SYM_replaceable, {MIPS_SLL(MIPS_V0, MIPS_A0, 2), MIPS_JR(MIPS_RA),
                                       MIPS_ADDIU(MIPS_V0, MIPS_V0, 1)});
    EXPECT_EQ(run_words(SELFMOD_REPLACED), replaced_words([](uint32_t a) { return a * 4 + 1; }));

    // A longer body: v0 = a0 * a0 - 7, through the multiplier.
    store_code(GUEST_SYM_replaceable, {MIPS_MULT(MIPS_A0, MIPS_A0), MIPS_MFLO(MIPS_V0), MIPS_ADDIU(MIPS_V0, MIPS_V0, -7),
                                       MIPS_JR(MIPS_RA), MIPS_NOP});
    EXPECT_EQ(run_words(SELFMOD_REPLACED), replaced_words([](uint32_t a) { return a * a - 7; }));
    EXPECT_EQ(unsupported_stops(), 0u);
}

TEST_F(CodeChangeTest, CopiedCodeReplacesARoutineBetweenRuns)
{
    EXPECT_EQ(run_words(SELFMOD_REPLACED), replaced_words([](uint32_t a) { return a + 5; }));
    // v0 = a0 ^ 0x5A5A0000
    copy_code(GUEST_SYM_replaceable, {MIPS_LUI(MIPS_T0, 0x5A5A), MIPS_JR(MIPS_RA), MIPS_XOR(MIPS_V0, MIPS_A0, MIPS_T0)});
    EXPECT_EQ(run_words(SELFMOD_REPLACED), replaced_words([](uint32_t a) { return a ^ 0x5A5A0000u; }));
    // And back to the loaded code.
    copy_code(GUEST_SYM_replaceable, {MIPS_ADDIU(MIPS_V0, MIPS_A0, 5), MIPS_JR(MIPS_RA), MIPS_NOP});
    EXPECT_EQ(run_words(SELFMOD_REPLACED), replaced_words([](uint32_t a) { return a + 5; }));
}

TEST_F(CodeChangeTest, ReplacedCodeAboveTheOverlayFloorNeedsNoMark)
{
    // RAM from the overlay floor up is code whenever it is run: a routine
    // copied there runs without being marked, and a second copy replaces it.
    constexpr uint32_t kOverlay = SELFMOD_CODE_BUFFER + 0x1000;
    uint8_t *ram = memory_get_ram_ptr() + (kOverlay & 0x1FFFFFu);
    auto put = [ram](std::initializer_list<uint32_t> words) {
        uint32_t n = 0;
        for (uint32_t w : words)
            for (uint32_t i = 0; i < 4; ++i, ++n)
                ram[n] = static_cast<uint8_t>(w >> (8 * i));
    };
    put({MIPS_ADDIU(MIPS_V0, MIPS_A0, 0x77), MIPS_JR(MIPS_RA), MIPS_NOP});
    cpu.gpr[4] = 1;
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, kOverlay);
    EXPECT_EQ(cpu.gpr[2], 0x78u);
    put({MIPS_SLL(MIPS_V0, MIPS_A0, 5), MIPS_JR(MIPS_RA), MIPS_NOP});
    cpu.gpr[4] = 3;
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, kOverlay);
    EXPECT_EQ(cpu.gpr[2], 96u);
}

} // namespace
