// The test programs run translated on the emulated console and natively on
// the host from the same C source; their result words must be equal.
#include "harness.h"

#include "guest_symbols.h"
#include "guest_test.h"
#include "core/bus/code_tracking.h"

namespace {

using translated::TranslatedTest;

// The result comparison itself (expect_same_as_host) is the fixture's: the
// interpreted programs share it.
class ProgramsTest : public TranslatedTest {};

TEST_F(ProgramsTest, GeometryCoprocessor)
{
    expect_same_as_host(GUEST_PROG_COP2, prog_cop2);
}

TEST_F(ProgramsTest, Loops)
{
    expect_same_as_host(GUEST_PROG_LOOPS, prog_loops);
}

TEST_F(ProgramsTest, Recursion)
{
    expect_same_as_host(GUEST_PROG_RECURSION, prog_recursion);
}

TEST_F(ProgramsTest, FunctionPointers)
{
    expect_same_as_host(GUEST_PROG_FNPTR, prog_fnptr);
}

TEST_F(ProgramsTest, SwitchTables)
{
    expect_same_as_host(GUEST_PROG_SWITCH, prog_switch);
}

TEST_F(ProgramsTest, UnalignedCopies)
{
    expect_same_as_host(GUEST_PROG_UNALIGNED, prog_unaligned);
}

TEST_F(ProgramsTest, SixtyFourBitArithmetic)
{
    expect_same_as_host(GUEST_PROG_INT64, prog_int64);
}

TEST_F(ProgramsTest, MultiplyAndDivide)
{
    expect_same_as_host(GUEST_PROG_MULDIV, prog_muldiv);
}

TEST_F(ProgramsTest, DivisionEdgeCasesGiveTheCpuResults)
{
    expect_division_edge_cases();
}

TEST_F(ProgramsTest, Cop0Moves)
{
    expect_same_as_host(GUEST_PROG_COP0, prog_cop0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 7u * 0x11111111u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x1F801070u);
    EXPECT_EQ(cpu.load_latency, 0u) << "MFC0 takes part in the load-delay model as a load of latency 0";
}

TEST_F(ProgramsTest, HandWrittenContractRoutines)
{
    expect_same_as_host(GUEST_PROG_CONTRACT, prog_contract);
}

// The probes whose words the generator decodes are translated and raise
// the exception from translated code; the others run in the interpreter.
TEST_F(ProgramsTest, CoprocessorRulesOfTheConsole)
{
    for (const uint32_t probe : {GUEST_SYM_probe_mfc2, GUEST_SYM_probe_swc2, GUEST_SYM_probe_lwc2,
                                 GUEST_SYM_probe_nclip, GUEST_SYM_probe_mfc0_sr})
        EXPECT_EQ(psx_game_is_function_entry(probe), 1) << std::hex << probe;
    EXPECT_EQ(psx_game_is_function_entry(GUEST_SYM_probe_cop1), 0);
    expect_same_as_host(GUEST_PROG_COPROCESSORS, prog_coprocessors);
}

TEST_F(ProgramsTest, CodeStoredInIoRegistersRuns)
{
    expect_same_as_host(GUEST_PROG_IOCODE, prog_iocode);
}

TEST_F(ProgramsTest, ProgramsRunBackToBack)
{
    // The image's data changes between runs; compiled code keeps running.
    for (uint32_t which = GUEST_PROG_LOOPS; which <= GUEST_PROG_CONTRACT; ++which) {
        ASSERT_TRUE(run(which));
        EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 4), GUEST_RESULT_DONE) << "program " << which;
    }
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
}

} // namespace
