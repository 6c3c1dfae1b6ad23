// The exceptions the console delivers to the guest, raised by translated
// code: a BREAK (gcc's check of a zero divisor) enters the guest's vector,
// whose handler returns past it, a jump to a misaligned address faults at
// the target, one where no code can be fetched is a bus error there, and a
// coprocessor SR does not allow raises its exception.
#include "harness.h"

#include "guest_symbols.h"
#include "vector_watch.h"

namespace {

using test_support::kVectorNotes;
using test_support::VectorWatch;
using translated::TranslatedTest;

void dispatched_at(CPUState *cpu, uint32_t address)
{
    psx_dispatch(cpu, address);
}

class TranslatedTrapsTest : public TranslatedTest {
protected:
    // Runs guest code from address through the dispatcher until it returns to 0.
    void call(uint32_t address, uint32_t a0, uint32_t a1 = 0)
    {
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[29] = exe_.stack;
        cpu.gpr[31] = 0;
        ASSERT_TRUE(guarded(dispatched_at, address)) << "runaway call of " << std::hex << address;
    }
};

TEST_F(TranslatedTrapsTest, ADivisionByZeroBreaksIntoTheVectorAndComesBack)
{
    ASSERT_EQ(psx_game_is_function_entry(GUEST_SYM_trap_divide), 1) << "the routine is translated";
    put_guest_word(kVectorNotes + 8, 0);
    call(GUEST_SYM_trap_divide, 42, 6);
    EXPECT_EQ(cpu.gpr[2], 7u);
    EXPECT_EQ(guest_word(kVectorNotes + 8), 0u) << "no BREAK without a zero divisor";

    call(GUEST_SYM_trap_divide, 42, 0);
    EXPECT_EQ(guest_word(kVectorNotes + 8), GUEST_SYM_trap_divide + 8) << "EPC: the BREAK";
    EXPECT_EQ(guest_word(kVectorNotes + 4) & 0x7C, 9u << 2) << "ExcCode: Breakpoint";
    EXPECT_EQ(cpu.gpr[2], 0xFFFFFFFFu) << "the handler returned past the BREAK to the CPU's quotient";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

TEST_F(TranslatedTrapsTest, AJumpToAMisalignedAddressFaultsAtTheTarget)
{
    VectorWatch watch;
    call(GUEST_SYM_trap_jump, 0x80020002);
    ASSERT_EQ(VectorWatch::hit().count, 1);
    EXPECT_EQ(VectorWatch::hit().epc, 0x80020002u);
    EXPECT_EQ(VectorWatch::hit().badvaddr, 0x80020002u);
    EXPECT_EQ(VectorWatch::hit().cause & 0x7C, 4u << 2) << "ExcCode: address error on load or fetch";
}

// A jump to where no memory answers, to the scratchpad or to an I/O
// register that serves data only faults at the target with a bus error,
// reading no register.
TEST_F(TranslatedTrapsTest, AJumpWhereNoCodeCanBeFetchedIsABusErrorAtTheTarget)
{
    test_support::expect_fetch_bus_errors([this](uint32_t target) { call(GUEST_SYM_trap_jump, target); });
}

// A word the CPU does not define raises the reserved-instruction exception
// at that word; the handler returns past it and the routine goes on. An
// operation coprocessor 0 does not have does nothing.
TEST_F(TranslatedTrapsTest, AnUndefinedInstructionRaisesTheReservedInstructionException)
{
    put_guest_word(kVectorNotes + 8, 0);
    cpu.gpr[2] = 0x55;
    call(GUEST_SYM_trap_opcode, 0);
    EXPECT_EQ(guest_word(kVectorNotes + 8), GUEST_SYM_trap_opcode) << "EPC: the undefined word";
    EXPECT_EQ(guest_word(kVectorNotes + 4) & 0x7C, 10u << 2) << "ExcCode: reserved instruction";
    EXPECT_EQ(cpu.gpr[2], 1u) << "the routine went on past the word";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);

    put_guest_word(kVectorNotes + 8, 0);
    cpu.gpr[2] = 0x55;
    call(GUEST_SYM_trap_cop0, 0);
    EXPECT_EQ(guest_word(kVectorNotes + 8), 0u) << "no exception";
    EXPECT_EQ(cpu.gpr[2], 1u);
}

// A coprocessor instruction in a delay slot that SR does not allow: EPC
// names the branch, CAUSE.BD and CE are set.
TEST_F(TranslatedTrapsTest, AnUnusableCoprocessorInADelaySlotNamesTheBranch)
{
    ASSERT_EQ(psx_game_is_function_entry(GUEST_SYM_trap_cop2_slot), 1) << "the routine is translated";
    VectorWatch watch;
    call(GUEST_SYM_trap_cop2_slot, 0);
    ASSERT_EQ(VectorWatch::hit().count, 1);
    EXPECT_EQ(VectorWatch::hit().epc, GUEST_SYM_trap_cop2_slot);
    EXPECT_EQ(VectorWatch::hit().cause & 0xB000007Cu, 0x80000000u | 2u << 28 | 11u << 2);
}

} // namespace
