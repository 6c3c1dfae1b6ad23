// Precise slices over translated text: a slice runs the interpreter through
// a function's own loops and branches (transfers to text that is no
// function entry go on) and ends where the dispatcher can take over: a
// return outside the text, or the entry of a function it calls.
#include "harness.h"

#include "guest_symbols.h"
#include "psx_game.h"
#include "overlay/precise_slice.h"

#include <gtest/gtest.h>

namespace {

using translated::TranslatedTest;

constexpr uint32_t kOutside = 0x80180000u; // RAM beyond the program's text

class PreciseSliceTextTest : public TranslatedTest {
protected:
    void SetUp() override
    {
        TranslatedTest::SetUp();
        g_psx_precise_slice = 1;
    }

    void TearDown() override
    {
        g_psx_precise_slice = 0;
        TranslatedTest::TearDown();
    }
};

// The loop of a leaf function: its first turn runs in the slice, and the
// branch back to the loop's head, where compiled code can resume, ends it.
TEST_F(PreciseSliceTextTest, ASliceEndsAtTheFirstTransferToWhereCompiledCodeResumes)
{
    ASSERT_TRUE(psx_game_is_function_entry(GUEST_SYM_popcount_loop));
    cpu.gpr[4] = 0xF0F0F0F0u;
    cpu.gpr[31] = kOutside;
    EXPECT_EQ(psx_slice_block_impl(&cpu, GUEST_SYM_popcount_loop, 1, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_slice_exit_want, 1u);
    EXPECT_EQ(g_slice_exit_in_text, 1u);
    EXPECT_EQ(g_slice_exit_dispatchable, 1u);
    EXPECT_EQ(g_slice_exit_pc, cpu.pc);
    EXPECT_GT(cpu.pc, GUEST_SYM_popcount_loop) << "inside the function";
    EXPECT_LT(cpu.pc, GUEST_SYM_prog_loops);
    EXPECT_TRUE(psx_game_is_function_entry(cpu.pc)) << "the loop's head is a row of the dispatch table";
    EXPECT_EQ(cpu.gpr[4], 0x78787878u) << "one turn shifted the value once";
    EXPECT_EQ(g_precise_mode, 0);
}

// Slice after slice, each from where the last one ended, carries the
// function to its return out of the text, which ends the last one there.
TEST_F(PreciseSliceTextTest, SlicesFromRowToRowRunTheFunctionToItsReturn)
{
    cpu.gpr[4] = 0xF0F0F0F0u;
    cpu.gpr[31] = kOutside;
    ASSERT_FALSE(psx_game_address_in_text(kOutside));
    cpu.pc = GUEST_SYM_popcount_loop;
    int slices = 0;
    while (cpu.pc != kOutside && slices < 100) {
        ASSERT_EQ(psx_slice_block_impl(&cpu, cpu.pc, 1, 1), 1);
        ASSERT_EQ(g_slice_exit_reason, 1u);
        ++slices;
    }
    EXPECT_EQ(cpu.pc, kOutside);
    EXPECT_EQ(cpu.gpr[2], 16u);
    EXPECT_EQ(g_slice_exit_in_text, 0u);
    EXPECT_GE(slices, 32) << "a slice a turn of the loop";
}

} // namespace
