// The translated test programs, loaded as a plain EXE and run by the
// interpreter alone: their result words must equal those of the host build
// of the same C source, as the translated run's do.
#include "interpreted_fixture.h"

#include "guest_insn_counter.h"
#include "guest_symbols.h"
#include "debug/debug_rings.h"

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using interpreted::InterpretedProgramTest;

struct Program {
    const char *name;
    uint32_t which;
    uint32_t (*host)(uint32_t *);
};

void PrintTo(const Program &program, std::ostream *os)
{
    *os << program.name;
}

const Program kPrograms[] = {
    {"Loops", GUEST_PROG_LOOPS, prog_loops},
    {"Recursion", GUEST_PROG_RECURSION, prog_recursion},
    {"FunctionPointers", GUEST_PROG_FNPTR, prog_fnptr},
    {"SwitchTables", GUEST_PROG_SWITCH, prog_switch},
    {"UnalignedCopies", GUEST_PROG_UNALIGNED, prog_unaligned},
    {"SixtyFourBitArithmetic", GUEST_PROG_INT64, prog_int64},
    {"MultiplyAndDivide", GUEST_PROG_MULDIV, prog_muldiv},
    {"Cop0Moves", GUEST_PROG_COP0, prog_cop0},
    {"HandWrittenContractRoutines", GUEST_PROG_CONTRACT, prog_contract},
    {"GeometryCoprocessor", GUEST_PROG_COP2, prog_cop2},
    {"CoprocessorRulesOfTheConsole", GUEST_PROG_COPROCESSORS, prog_coprocessors},
    {"CodeStoredInIoRegistersRuns", GUEST_PROG_IOCODE, prog_iocode},
};

class InterpretedProgramsTest : public InterpretedProgramTest {
protected:
    void SetUp() override
    {
        InterpretedProgramTest::SetUp();
        load(VELMORANT_TRANSLATED_TESTS_EXE);
    }
};

// The programs made only of the integer instructions the benchmark's
// reference interpreter knows (no LWL/LWR, no coprocessor moves).
const Program kCountedPrograms[] = {
    kPrograms[0], kPrograms[1], kPrograms[2], kPrograms[3], kPrograms[5], kPrograms[6],
};

std::string program_name(const ::testing::TestParamInfo<Program> &info)
{
    return info.param.name;
}

class EachProgram : public InterpretedProgramsTest, public ::testing::WithParamInterface<Program> {};
class CountedProgram : public InterpretedProgramsTest, public ::testing::WithParamInterface<Program> {};

TEST_P(EachProgram, SameWordsAsTheHostBuild)
{
    const Program &program = GetParam();
    expect_same_as_host(program.which, program.host);
    EXPECT_GT(interpreted_insns(), 100u) << "the interpreter ran the program";
    EXPECT_EQ(unsupported_stops(), 0u) << "stopped on " << (g_dirty_ram_last_unsupported_reason
                                                            ? g_dirty_ram_last_unsupported_reason : "?");
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u) << "no compiled code was asked for";
}

// The interpreter runs every instruction of the program itself: its count
// equals that of a plain reference interpreter over a copy of the image.
TEST_P(CountedProgram, InterpreterRunsEveryInstruction)
{
    const Program &program = GetParam();
    bench::GuestCounter counter;
    std::copy(exe_.payload.begin(), exe_.payload.end(), counter.ram.begin() + (exe_.phys() & 0x1FFFFFu));
    counter.gpr[4] = program.which;
    counter.gpr[28] = exe_.gp;
    counter.gpr[29] = exe_.stack;
    counter.gpr[31] = 0;
    const uint64_t expected = counter.run(exe_.entry);
    ASSERT_EQ(counter.error, "");
    ASSERT_TRUE(run(program.which));
    EXPECT_EQ(interpreted_insns(), expected);
}

// The same programs with their image kept as the game's text while no
// compiled code stands behind it (a title the program carries no code
// for): nothing takes the targets the dispatcher meets, so their pages
// become changed code, which the interpreter runs from the dispatcher's
// miss on, jump stubs included, without reporting an unknown target.
class TextWithoutCode : public InterpretedProgramTest, public ::testing::WithParamInterface<Program> {
protected:
    void SetUp() override
    {
        InterpretedProgramTest::SetUp();
        ASSERT_TRUE(load_program(VELMORANT_TRANSLATED_TESTS_EXE));
        keep_translated_text();
    }
};

TEST_P(TextWithoutCode, SameWordsAsTheHostBuild)
{
    const Program &program = GetParam();
    const uint64_t unknown = debug_unknown_dispatch_total();
    expect_same_as_host(program.which, program.host);
    EXPECT_GT(interpreted_insns(), 100u) << "the interpreter ran the program";
    EXPECT_EQ(debug_unknown_dispatch_total(), unknown) << "the dispatcher reported a target as unknown";
    EXPECT_TRUE(dirty_ram_is_dirty(exe_.entry)) << "the program's page did not become changed code";
}

INSTANTIATE_TEST_SUITE_P(Programs, EachProgram, ::testing::ValuesIn(kPrograms), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, CountedProgram, ::testing::ValuesIn(kCountedPrograms), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, TextWithoutCode, ::testing::ValuesIn(kPrograms), program_name);

// A call from interpreted code into other changed code goes on in the same
// interpretation, so guest recursion does not nest host dispatches: a
// recursion some 400 calls deep (ackermann(2, 200) = 403) runs.
void call_ackermann(CPUState *cpu, uint32_t n)
{
    cpu->gpr[4] = 2;
    cpu->gpr[5] = n;
    cpu->gpr[31] = 0;
    psx_dispatch(cpu, GUEST_SYM_ackermann);
}

TEST_F(InterpretedProgramsTest, DeepRecursionRunsInOneInterpretation)
{
    cpu.gpr[29] = exe_.stack;
    ASSERT_TRUE(guarded(call_ackermann, 200, 100000000));
    EXPECT_EQ(cpu.gpr[2], 403u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(InterpretedProgramsTest, DivisionEdgeCasesGiveTheCpuResults)
{
    expect_division_edge_cases();
}

TEST_F(InterpretedProgramsTest, Cop0MovesLeaveTheRegisters)
{
    expect_same_as_host(GUEST_PROG_COP0, prog_cop0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 7u * 0x11111111u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x1F801070u);
}

TEST_F(InterpretedProgramsTest, ProgramsRunBackToBack)
{
    // The program's data changes between runs; each run still completes.
    for (uint32_t which = GUEST_PROG_LOOPS; which <= GUEST_PROG_COP2; ++which) {
        ASSERT_TRUE(run(which)) << "program " << which;
        EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 4), GUEST_RESULT_DONE) << "program " << which;
        EXPECT_EQ(cpu.pc, 0u);
    }
    expect_same_as_host(GUEST_PROG_RECURSION, prog_recursion);
    EXPECT_EQ(unsupported_stops(), 0u);
}

TEST_F(InterpretedProgramsTest, UnknownProgramNumberAnswersAllOnes)
{
    ASSERT_TRUE(run(0x77));
    EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS), 0xFFFFFFFFu);
    EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 4), GUEST_RESULT_DONE);
    EXPECT_EQ(cpu.gpr[2], 0xFFFFFFFFu);
}

} // namespace

// The fixture's word access reaches main RAM through every segment and
// mirror; any other address is reported as the test's fault, never read.
TEST_F(InterpretedProgramsTest, TheFixturesWordAccessStaysInMainRam)
{
    put_guest_word(0x80001000u, 0x12345678u);
    EXPECT_EQ(guest_word(0xA0001000u), 0x12345678u);
    EXPECT_EQ(guest_word(0x00601000u), 0x12345678u) << "the fourth mirror";
    static uint32_t address; // the failure macros take no local variables
    for (const uint32_t outside : {0x1F801070u, 0x9FC00000u, 0x801FFFFEu}) {
        address = outside;
        EXPECT_NONFATAL_FAILURE(EXPECT_EQ(guest_word(address), 0u), "no word of main RAM");
        EXPECT_NONFATAL_FAILURE(put_guest_word(address, 1u), "no word of main RAM");
    }
}
