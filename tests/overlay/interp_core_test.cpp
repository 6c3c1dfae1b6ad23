// The interpreter core, one instruction class at a time: guest routines
// placed in RAM, run through the RAM-code dispatch, results read back from
// the context and memory.
#include "interp_fixture.h"

#include "core/bus/interp_cache.h"
#include "core/bus/mmio.h"
#include "core/exec/traps.h"
#include "gte/pgxp.h"

#include <cstring>
#include <vector>

using namespace mips;
using test_support::InterpTest;

extern "C" {
extern uint32_t TestBIOS_handler_mode;
}

namespace {

class CoreTest : public InterpTest {};

// ---- ALU and shifts ----

TEST_F(CoreTest, RegisterAluResults)
{
    // t0 is negative as a signed number but the larger one unsigned, so SLT and SLTU must
    // disagree. The sum 0x100E00014 loses its carry and leaves 0x00E00014.
    cpu.gpr[t0] = 0xF0F0000F;
    cpu.gpr[t1] = 0x0FF00005;
    put(kCode, {addu(s0, t0, t1), subu(s1, t0, t1), and_(s2, t0, t1), or_(s3, t0, t1), xor_(s4, t0, t1),
                nor(s5, t0, t1), slt(s6, t0, t1), sltu(s7, t0, t1), jr(ra), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[s0], 0x00E00014u);
    EXPECT_EQ(cpu.gpr[s1], 0xE100000Au);
    EXPECT_EQ(cpu.gpr[s2], 0x00F00005u);
    EXPECT_EQ(cpu.gpr[s3], 0xFFF0000Fu);
    EXPECT_EQ(cpu.gpr[s4], 0xFF00000Au);
    EXPECT_EQ(cpu.gpr[s5], 0x000FFFF0u);
    EXPECT_EQ(cpu.gpr[s6], 1u); // signed: negative < positive
    EXPECT_EQ(cpu.gpr[s7], 0u);
}

// ADD, ADDI and SUB behave as their unsigned forms here: 0x7FFFFFFF + 1 wraps to 0x80000000 and
// 0x80000000 - 1 to 0x7FFFFFFF. Arriving at kRet shows that no exception was entered on the way.
TEST_F(CoreTest, AddAndSubNeverTrapOnOverflow)
{
    cpu.gpr[t0] = 0x7FFFFFFF;
    cpu.gpr[t1] = 1;
    cpu.gpr[t2] = 0x80000000;
    put(kCode, {add(s0, t0, t1), addi(s1, t0, 1), sub(s2, t2, t1), jr(ra), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[s0], 0x80000000u);
    EXPECT_EQ(cpu.gpr[s1], 0x80000000u);
    EXPECT_EQ(cpu.gpr[s2], 0x7FFFFFFFu);
}

// SLTIU sign-extends its immediate before comparing unsigned, so -1 becomes the largest value.
// ANDI, ORI and XORI zero-extend: 5 ^ 0xFFFF gives 0xFFFA with a clear upper half.
TEST_F(CoreTest, ImmediateAluSignAndZeroExtension)
{
    cpu.gpr[t0] = 5;
    put(kCode, {addiu(s0, t0, -6), slti(s1, t0, -1), sltiu(s2, t0, -1), andi(s3, s0, 0xFF00), ori(s4, zero, 0x8000),
                xori(s5, t0, 0xFFFF), lui(s6, 0x8001), addiu(zero, t0, 1), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[s0], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gpr[s1], 0u);         // 5 < -1 is false
    EXPECT_EQ(cpu.gpr[s2], 1u);         // 5 < 0xFFFFFFFF unsigned
    EXPECT_EQ(cpu.gpr[s3], 0xFF00u);    // zero-extended immediate
    EXPECT_EQ(cpu.gpr[s4], 0x8000u);
    EXPECT_EQ(cpu.gpr[s5], 0xFFFAu);
    EXPECT_EQ(cpu.gpr[s6], 0x80010000u);
    EXPECT_EQ(cpu.gpr[zero], 0u);       // register 0 stays 0
}

// 36 & 31 is 4, so each register form must give the same result as the immediate form beside it.
// The top bit of t0 separates SRA, which fills with ones, from SRL.
TEST_F(CoreTest, ShiftsByAmountAndByRegister)
{
    cpu.gpr[t0] = 0x80000011;
    cpu.gpr[t1] = 36; // only the low five bits count
    put(kCode, {sll(s0, t0, 4), srl(s1, t0, 4), sra(s2, t0, 4), sllv(s3, t0, t1), srlv(s4, t0, t1),
                srav(s5, t0, t1), sra(s6, t0, 0), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[s0], 0x00000110u);
    EXPECT_EQ(cpu.gpr[s1], 0x08000001u);
    EXPECT_EQ(cpu.gpr[s2], 0xF8000001u);
    EXPECT_EQ(cpu.gpr[s3], 0x00000110u);
    EXPECT_EQ(cpu.gpr[s4], 0x08000001u);
    EXPECT_EQ(cpu.gpr[s5], 0xF8000001u);
    EXPECT_EQ(cpu.gpr[s6], 0x80000011u);
}

// ---- Branches and jumps ----

struct BranchCase {
    // One row of the branch table. The offset 2 counts words from the delay slot at kCode + 4, so
    // a taken branch lands at kCode + 12. t1_value matters only to BEQ and BNE, and links says
    // that ra is rewritten, which is independent of taken.
    const char *name;
    uint32_t word; // branches to +2 from the delay slot
    uint32_t t0_value, t1_value;
    bool taken;
    bool links;
};

class BranchTest : public InterpTest, public ::testing::WithParamInterface<BranchCase> {};

// The branch skips the v1 increment at kCode + 8 when taken and falls into it when not, while the
// v0 increment sits in the delay slot. The routine leaves through J instead of JR ra, because the
// linking branches replace ra with kCode + 8 and returning through it would loop.
TEST_P(BranchTest, DelaySlotAlwaysRunsAndTheTargetFollowsTheCondition)
{
    const BranchCase &c = GetParam();
    cpu.gpr[t0] = c.t0_value;
    cpu.gpr[t1] = c.t1_value;
    put(kCode, {c.word, addiu(v0, v0, 1), addiu(v1, v1, 1), j(kRet), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v0], 1u) << "the delay slot runs whether or not the branch is taken";
    EXPECT_EQ(cpu.gpr[v1], c.taken ? 0u : 1u);
    EXPECT_EQ(cpu.gpr[ra], c.links ? kCode + 8 : kRet);
}

const BranchCase kBranches[] = {
    {"beq_taken", beq(t0, t1, 2), 3, 3, true, false},
    {"beq_not", beq(t0, t1, 2), 3, 4, false, false},
    {"bne_taken", bne(t0, t1, 2), 3, 4, true, false},
    {"bne_not", bne(t0, t1, 2), 3, 3, false, false},
    {"blez_zero", blez(t0, 2), 0, 0, true, false},
    {"blez_negative", blez(t0, 2), 0x80000000, 0, true, false},
    {"blez_positive", blez(t0, 2), 1, 0, false, false},
    {"bgtz_positive", bgtz(t0, 2), 1, 0, true, false},
    {"bgtz_zero", bgtz(t0, 2), 0, 0, false, false},
    {"bltz_negative", bltz(t0, 2), 0xFFFFFFFF, 0, true, false},
    {"bltz_zero", bltz(t0, 2), 0, 0, false, false},
    {"bgez_zero", bgez(t0, 2), 0, 0, true, false},
    {"bgez_negative", bgez(t0, 2), 0xFFFFFFFF, 0, false, false},
    {"bltzal_taken", bltzal(t0, 2), 0xFFFFFFFF, 0, true, true},
    {"bltzal_not_taken_still_links", bltzal(t0, 2), 1, 0, false, true},
    {"bgezal_taken", bgezal(t0, 2), 1, 0, true, true},
    {"bgezal_not_taken_still_links", bgezal(t0, 2), 0xFFFFFFFF, 0, false, true},
};

// The row's name becomes the test's suffix, so names must be unique and made of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Branches, BranchTest, ::testing::ValuesIn(kBranches),
                         [](const ::testing::TestParamInfo<BranchCase> &info) { return std::string(info.param.name); });

// The offset -3 counts from the delay slot, the fourth word, and so leads back to the first. Five
// passes add 3 each, which gives 15, and the loop ends when t0 reaches 0.
TEST_F(CoreTest, BackwardBranchLoops)
{
    cpu.gpr[t0] = 5;
    put(kCode, {addiu(v0, v0, 3), addiu(t0, t0, -1), bgtz(t0, -3), nop(), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[v0], 15u);
    EXPECT_EQ(cpu.gpr[t0], 0u);
}

// The delay slot clears the register the branch tests. If the condition were read after the slot,
// BGTZ would see 0, fall through and leave v1 at 1.
TEST_F(CoreTest, BranchConditionIsReadBeforeTheDelaySlot)
{
    cpu.gpr[t0] = 1;
    put(kCode, {bgtz(t0, 2), li(t0, 0), addiu(v1, v1, 1), j(kRet), nop()});
    run();
    EXPECT_EQ(cpu.gpr[v1], 0u);
    EXPECT_EQ(cpu.gpr[t0], 0u);
}

// The order shows in v0: the JAL's delay slot sets 1, the callee adds 100 and the code after the
// call adds 10, giving 111. A delay slot run after the callee would wipe out the 100.
TEST_F(CoreTest, JumpAndLocalCallAndReturn)
{
    // jal to a routine in dirty RAM: interpreted in place, back at pc + 8.
    put(kCode, {move(s0, ra), jal(kCode + 0x100), li(v0, 1), addiu(v0, v0, 10), move(ra, s0), j(kCode + 0x40), nop()});
    put(kCode + 0x40, {jr(ra), nop()});
    put(kCode + 0x100, {addiu(v0, v0, 100), jr(ra), nop()});
    // Sampled before the run so that a rise of exactly one shows that caller, callee and the jump
    // to kCode + 0x40 stayed within a single interpretation.
    const uint64_t blocks = g_dirty_ram_blocks_run;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v0], 111u);
    EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1) << "one interpretation, no nested dispatch";
}

// The JALR is at kCode + 4, so the link is kCode + 12. v0 gathers 1 from the call's delay slot and
// 2 from the delay slot of the callee's JR, which has to run before control is back in the caller.
TEST_F(CoreTest, JalrLinksThroughRdAndReadsTheTargetFirst)
{
    cpu.gpr[t9] = kCode + 0x100;
    put(kCode, {move(s0, ra), jalr(ra, t9), li(v0, 1), move(ra, s0), jr(ra), nop()});
    put(kCode + 0x100, {move(s1, ra), jr(ra), addiu(v0, v0, 2)});
    run();
    EXPECT_EQ(cpu.gpr[s1], kCode + 12);
    EXPECT_EQ(cpu.gpr[v0], 3u);
    EXPECT_EQ(cpu.pc, kRet);

    // jalr ra,ra: the target is the old ra.
    cpu.gpr[ra] = kCode + 0x200;
    // Source and link are the same register, so the target must be read before the link is
    // written. In the other order the jump would go to kCode + 0x88, its own return address,
    // instead of kCode + 0x200.
    put(kCode + 0x80, {jalr(ra, ra), nop()});
    put(kCode + 0x200, {move(s2, ra), j(kRet), nop()});
    run(kCode + 0x80);
    EXPECT_EQ(cpu.gpr[s2], kCode + 0x88);
}

// The first branch still completes: its offset of 4 words from the delay slot gives kCode + 0x14.
// The JR in the slot is recorded with its own address and word, and t0 has no influence on where
// execution goes.
TEST_F(CoreTest, ControlTransferInADelaySlotIsReportedAndNotRun)
{
    cpu.gpr[t0] = kCode + 0x300;
    put(kCode, {b(4), jr(t0)});
    EXPECT_EQ(step(kCode), 1);
    EXPECT_EQ(cpu.pc, kCode + 0x14);
    const OverlayUnsupported &u = g_overlay.unsupported;
    EXPECT_EQ(u.seen, 1);
    EXPECT_EQ(u.pc, kCode + 4);
    EXPECT_EQ(u.insn, jr(t0));
    EXPECT_STREQ(u.reason, "control-transfer in delay slot");
}

// ---- Unsupported and no-effect encodings ----

TEST_F(CoreTest, UnsupportedEncodingsAreReportedWithTheirReason)
{
    struct {
        uint32_t word;
        const char *reason;
    } cases[] = {
        {0x41000000, "COP0 op"}, // BC0F
        {0x41010000, "COP0 op"}, // BC0T
    };
    const OverlayUnsupported &u = g_overlay.unsupported;
    for (const auto &c : cases) {
        // Cleared for each word, otherwise the report left by the previous case would satisfy the
        // check.
        g_overlay.unsupported.seen = 0;
        const uint64_t aborts = g_dirty_ram_aborts;
        put(kCode, {c.word});
        // A marker that no step would produce. The step returns 1, which ends the interpretation,
        // yet pc must still hold this value.
        cpu.pc = 0x1234;
        EXPECT_EQ(step(kCode), 1) << c.reason;
        EXPECT_EQ(u.seen, 1);
        EXPECT_EQ(u.pc, kCode);
        EXPECT_EQ(u.insn, c.word);
        EXPECT_STREQ(u.reason, c.reason);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
        EXPECT_EQ(cpu.pc, 0x1234u) << "pc unchanged";
    }
}

// The CPU decodes every rt of REGIMM: bit 0 picks BGEZ over BLTZ, rt
// 0x10-0x11 link and the others do not.
TEST_F(CoreTest, EveryRegimmRtBranches)
{
    // t0 is negative for each row, so the even rt values act as BLTZ and are taken, and the odd
    // ones act as BGEZ and are not. The offset 3 leads to kCode + 4 + 12 = kCode + 16, and falling
    // through gives kCode + 8.
    struct {
        uint32_t rt;
        bool taken, links;
    } cases[] = {
        {0x02, true, false}, {0x03, false, false}, {0x0E, true, false},
        {0x10, true, true},  {0x11, false, true},  {0x12, true, false},
        {0x1F, false, false},
    };
    for (const auto &c : cases) {
        cpu.gpr[t0] = 0xFFFFFFFFu; // negative
        // A value that is no code address, so a link written by an rt that must not link shows up.
        cpu.gpr[ra] = 0x5555;
        put(kCode, {i_type(1, t0, c.rt, 3), nop()});
        EXPECT_EQ(step(kCode), 1) << c.rt;
        EXPECT_EQ(cpu.pc, c.taken ? kCode + 16 : kCode + 8) << c.rt;
        EXPECT_EQ(cpu.gpr[ra], c.links ? kCode + 8 : 0x5555u) << c.rt;
        EXPECT_EQ(g_overlay.unsupported.seen, 0);
    }
}

// ---- Reserved coprocessor 0 operations and fetch faults ----

// The vector, code and EPC of the exception just taken.
struct Taken {
    // The defaulted comparison checks the four members at once, so one expectation covers the
    // vector, the code, EPC and the branch-delay bit.
    uint32_t pc, code, epc;
    bool delay;
    bool operator==(const Taken &) const = default;
};

// Extracts the exception code from CAUSE bits 2-6 and the branch-delay bit from bit 31. With that
// bit set, EPC holds the address of the branch and not of the instruction in its slot.
Taken taken(const CPUState &c)
{
    return Taken{c.pc, (c.cop0[PSX_COP0_CAUSE] >> 2) & 31, c.cop0[PSX_COP0_EPC],
                 (c.cop0[PSX_COP0_CAUSE] & 0x80000000u) != 0};
}

// Operations coprocessor 0 does not have (the TLB's: this CPU has none)
// and its undefined formats do nothing on the console, in kernel mode with
// CU0 clear too, and so do its loads and stores.
TEST_F(CoreTest, UndefinedCop0OperationsDoNothing)
{
    // 0x42000011 differs from RFE, 0x42000010, by a single bit, so it checks that the whole
    // function field is decoded.
    const uint32_t words[] = {
        0x42000001, 0x42000002, 0x42000006, 0x42000008, // TLBR, TLBWI, TLBWR, TLBP
        0x42000011, 0x4200003F, 0x43FFFFC0,             // other functions
        0x40200000, 0x40A00000, 0x41E00000,             // undefined formats
        0xC0000000, 0xE0000000,                         // LWC0, SWC0
    };
    for (const uint32_t w : words) {
        // Kernel mode with the current interrupt enable on and CU0 clear. Entering an exception
        // would shift the low bits and turn 0x401 into 0x404, so the unchanged SR checked below
        // rules out one that was taken and lost.
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.cop0[PSX_COP0_EPC] = 0;
        g_overlay.unsupported.seen = 0;
        put(kCode, {w});
        uint32_t next = 0;
        EXPECT_EQ(step(kCode, &next), 0) << std::hex << w;
        EXPECT_EQ(next, kCode + 4) << std::hex << w;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0u) << std::hex << w;
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << std::hex << w;
        EXPECT_EQ(g_overlay.unsupported.seen, 0) << std::hex << w;
    }
}

// Opcodes the CPU does not define raise the reserved-instruction exception;
// an instruction of a coprocessor SR does not mark usable (coprocessor 0:
// in user mode without CU0) the coprocessor-unusable exception with the unit
// in CAUSE bits 28-29; a usable coprocessor runs what it has and ignores the
// rest: coprocessors 1 and 3, which this console lacks, everything.
TEST_F(CoreTest, CoprocessorInstructionsFollowTheUsableBits)
{
    // kUser is the current-mode bit of SR, and the four others are the usable bits of coprocessors
    // 0 to 3, at bits 28 to 31.
    constexpr uint32_t kUser = 0x2, kCu0 = 0x10000000, kCu1 = 0x20000000, kCu2 = 0x40000000, kCu3 = 0x80000000;
    // Stands for no exception. Code 0 is the interrupt, which none of these instructions raises,
    // so it is free to serve as the mark.
    constexpr uint32_t kNone = 0;
    struct {
        uint32_t word, sr, code, unit;
    } cases[] = {
        {0x7C000000, 0, 10, 0},           // primary opcode 0x1F
        {0x50000000, kCu0 | kCu2, 10, 0}, // 0x14
        {0x9C000000, 0, 10, 0},           // 0x27
        {0x44000000, 0, 11, 1},           // COP1
        {0x4C000000, kCu1 | kCu2, 11, 3}, // COP3
        {0xC4000000, kCu3, 11, 1},        // LWC1
        {0xCC000000, 0, 11, 3},           // LWC3
        {0xE4000000, 0, 11, 1},           // SWC1
        {0xEC000000, kCu2, 11, 3},        // SWC3
        {0x44000000, kCu1, kNone, 0},
        {0x4E000000, kCu3, kNone, 0},
        {0xC4A00000, kCu1, kNone, 0},
        {0xECA00000, kCu3, kNone, 0},
        {0x48020000, 0, 11, 2},           // MFC2
        {0x48C20000, kCu0, 11, 2},        // CTC2
        {0x4A000006, kCu1 | kCu3, 11, 2}, // NCLIP
        {0xC8000000, 0, 11, 2},           // LWC2
        {0xE8000000, 0, 11, 2},           // SWC2
        {0x49000000, 0, 11, 2},           // BC2F
        {0x49000000, kCu2, 10, 0},        // BC2F: no such move
        {0x48020000, kCu2, kNone, 0},
        {0x40026000, kUser, 11, 0},       // MFC0 in user mode
        {0x42000010, kUser, 11, 0},       // RFE
        {0x42000008, kUser, 11, 0},       // TLBP
        {0xC0000000, kUser | kCu2, 11, 0}, // LWC0
        {0x40026000, kUser | kCu0, kNone, 0},
        {0x42000008, kUser | kCu0, kNone, 0},
    };
    for (const auto &c : cases) {
        cpu.cop0[PSX_COP0_SR] = c.sr;
        // The unit field starts with a wrong value on purpose: 0 when unit 3 is expected and 3
        // otherwise. A handler entry that set only the exception code and left stale unit bits
        // would fail the check for code 11.
        cpu.cop0[PSX_COP0_CAUSE] = c.unit == 3 ? 0 : 0x30000000u;
        cpu.cop0[PSX_COP0_EPC] = 0;
        g_overlay.unsupported.seen = 0;
        put(kCode, {c.word});
        const int moved = step(kCode);
        EXPECT_EQ(g_overlay.unsupported.seen, 0) << "nothing reported: the guest's handler takes over";
        if (c.code == kNone) {
            EXPECT_EQ(moved, 0) << std::hex << c.word << " with SR " << c.sr;
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0u) << std::hex << c.word << " with SR " << c.sr;
            // Nothing was entered, so there is no vector, code or pushed mode stack to compare for
            // this row.
            continue;
        }
        EXPECT_EQ(moved, 1) << std::hex << c.word << " with SR " << c.sr;
        EXPECT_EQ(taken(cpu), (Taken{0x80000080u, c.code, kCode, false})) << std::hex << c.word << " with SR " << c.sr;
        if (c.code == 11)
            EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 28) & 3, c.unit) << std::hex << c.word << " with SR " << c.sr;
        // Entry shifts the three pairs of mode and interrupt bits up by two and clears the current
        // pair, so the handler runs in kernel mode with interrupts off. For example, user mode 0x2
        // becomes 0x8. The oldest pair is lost.
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, (c.sr & 0xFu) << 2) << "interrupt and mode stack pushed";
    }
    // The reserved instruction now sits in the slot at kCode + 4, but EPC must be kCode: a handler
    // has to restart at the branch, or the jump would be lost.
    put(kCode, {b(4), 0x7C000000});
    EXPECT_EQ(step(kCode), 1);
    EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 10, kCode, true})) << "in a delay slot EPC names the branch";
}

// SR 0x401 has no usable bit for coprocessor 2, so the MFC2 in the slot faults before v0 is
// written. The unit in CAUSE describes the faulting instruction while EPC describes the branch.
TEST_F(CoreTest, UnusableCoprocessorInADelaySlotNamesTheBranch)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    put(kCode, {b(4), mfc2(v0, 0)});
    EXPECT_EQ(step(kCode), 1);
    EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 11, kCode, true}));
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 28) & 3, 2u);
}

// Three runs are needed because each ends at a transfer the test wants to see: at the vector, at
// the return from the handler and at kRet. The fault is at kCode + 4, so adding 4 to EPC resumes
// at kCode + 8. RFE sits in the delay slot of the JR so that the old mode comes back together with
// the return.
TEST_F(CoreTest, TheGuestHandlerRunsAfterAReservedInstruction)
{
    // The handler skips the faulting instruction and returns; the code
    // after it runs as on the console.
    put(0x80000080, {mfc0(k0, PSX_COP0_EPC), nop(), addiu(k0, k0, 4), jr(k0), rfe()});
    put(kCode, {li(s0, 1), 0x7C000000, li(s1, 2), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.pc, 0x80000080u);
    run(cpu.pc);
    EXPECT_EQ(cpu.pc, kCode + 8);
    run(cpu.pc);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[s0], 1u);
    EXPECT_EQ(cpu.gpr[s1], 2u);
}

// The scratchpad and the I/O register rows that serve data only: a fetch
// there is a bus error at the target, even where a register holds an
// instruction word (the memory control's keep any word), and nothing is
// read.
TEST_F(CoreTest, FetchFromTheScratchpadOrTheIoRegistersIsABusError)
{
    // Puts a valid instruction in a register that keeps it. If the interpreter fetched and ran it,
    // v0 would become 0x55, so the zero check below would notice.
    cpu.write32(0x1F801020, li(v0, 0x55));
    // The addresses mix the unmapped low segment with KSEG0 (0x9F8...) and KSEG1 (0xBF8...). The
    // segment must not change the outcome, and EPC must hold the address as it was jumped to, not
    // a physical one.
    for (const uint32_t target : {0x1F800000u, 0x9F8003FCu, 0x1F800100u, 0x1F801020u, 0xBF801000u, 0x1F801100u,
                                  0x9F801090u, 0x1F8010E8u, 0x1F801810u}) {
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.gpr[v0] = 0;
        put_data(kData, 0);
        // Reading an I/O register can have effects of its own, so the fault has to be raised
        // without any bus access. The counter must stand still across the run.
        const uint64_t accesses = g_mmio_access_count;
        EXPECT_EQ(run(target), 1);
        EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 6, target, false})) << std::hex << target;
        EXPECT_EQ(cpu.gpr[v0], 0u) << std::hex << target;
        EXPECT_EQ(g_mmio_access_count, accesses) << std::hex << target;
    }
    EXPECT_EQ(run(0x1F801086), 0) << "a misaligned target is the dispatcher's address error";
    // Reached from RAM code by a jump: the jump and its slot run, then the
    // fetch at the target faults.
    cpu.gpr[t0] = 0x1F800040;
    // The two stages are apart on purpose: the first run ends with pc at the scratchpad and the
    // delay slot done, and the second reports the bus error. Its branch-delay bit is clear because
    // the jump was already complete.
    put(kCode, {jr(t0), li(s0, 5)});
    run();
    EXPECT_EQ(cpu.pc, 0x1F800040u);
    EXPECT_EQ(cpu.gpr[s0], 5u);
    run(cpu.pc);
    EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 6, 0x1F800040u, false}));
}

// The SPU's registers, DMA channel 0's and the DMA control registers answer
// a fetch as a data read: the console runs the words they hold. Code that
// runs on past them faults where the fetch reaches a row serving data only.
TEST_F(CoreTest, FetchFromTheSpuAndDmaRegistersRunsTheWordsTheyHold)
{
    // Each row gives a start address, the words to store there and the expected v0. The routine
    // adds 0x1200 and 0x34 to get 0x1234. The row with only two registers has no room for the
    // addition and leaves v0 at 0. A zero word is a NOP and fills the delay slot of the JR.
    struct {
        uint32_t at;
        std::vector<uint32_t> words;
        uint32_t v0;
    } cases[] = {
        {0xBF801C20, {addu(v0, a1, a2), jr(ra), nop()}, 0x1234}, // SPU voice 2
        {0x9F801DC0, {addu(v0, a1, a2), jr(ra), nop()}, 0x1234}, // SPU reverb registers
        {0x1F801080, {addu(v0, a1, a2), jr(ra), 0}, 0x1234},     // channel 0: address, block, control
        {0xBF8010F0, {jr(ra), 0}, 0},                            // DPCR, DICR
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < c.words.size(); ++i)
            cpu.write32(c.at + 4 * static_cast<uint32_t>(i), c.words[i]);
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.cop0[PSX_COP0_EPC] = 0;
        cpu.gpr[a1] = 0x1200;
        cpu.gpr[a2] = 0x34;
        cpu.gpr[v0] = 0;
        cpu.gpr[ra] = kRet;
        EXPECT_EQ(run(c.at), 1) << std::hex << c.at;
        EXPECT_EQ(cpu.pc, kRet) << std::hex << c.at;
        EXPECT_EQ(cpu.gpr[v0], c.v0) << std::hex << c.at;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0u) << std::hex << c.at;
    }
    // The zero in channel 0's control register runs as a NOP, execution passes over 0x1F80108C,
    // and the fetch at 0x1F801090 faults. EPC must name that address and not the one where the run
    // began.
    cpu.write32(0x1F801088, 0);
    EXPECT_EQ(run(0x1F801088), 1);
    EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 6, 0x1F801090u, false})) << "channel 1 serves data only";
}

// Expansion region 2 is read through the bus like any expansion area: its
// all-ones words (primary opcode 63) are no instruction.
TEST_F(CoreTest, AWordInExpansionTwoIsNoInstructionAndReserved)
{
    cpu.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(run(0x1F802000), 1);
    EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 10, 0x1F802000u, false}));
}

// Each register gets a different pattern, register 5 for example 0x05050505, so a stray write to
// any of them shows in the comparison. The step returns 0 and simply moves on to the next word.
TEST_F(CoreTest, SpecialFunctionWithoutMeaningChangesNothing)
{
    for (uint32_t i = 1; i < 32; ++i)
        cpu.gpr[i] = i * 0x01010101u;
    CPUState before = cpu;
    put(kCode, {r_type(t0, t1, t2, 0, 1)});
    uint32_t next = 0;
    EXPECT_EQ(step(kCode, &next), 0);
    EXPECT_EQ(next, kCode + 4);
    EXPECT_EQ(std::memcmp(before.gpr, cpu.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(g_overlay.unsupported.seen, 0);
}

// ---- Loads and stores ----

TEST_F(CoreTest, LoadsExtendAndStoresWriteTheirWidth)
{
    // The top bit is set in byte 0 (0xF3) and in the upper halfword (0x8081), so the signed and
    // unsigned loads differ. Guest memory is little-endian: offset 2 selects the upper halfword,
    // and the SH at offset 10 lands in the upper half of the word at kData + 8, giving 0xCCDD0000.
    put_data(kData, 0x8081F2F3);
    cpu.gpr[t0] = kData;
    cpu.gpr[t1] = 0xAABBCCDD;
    put(kCode, {lb(s0, 0, t0), lbu(s1, 0, t0), lh(s2, 2, t0), lhu(s3, 2, t0), lw(s4, 0, t0), sb(t1, 4, t0),
                sh(t1, 10, t0), sw(t1, 12, t0), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[s0], 0xFFFFFFF3u);
    EXPECT_EQ(cpu.gpr[s1], 0xF3u);
    EXPECT_EQ(cpu.gpr[s2], 0xFFFF8081u);
    EXPECT_EQ(cpu.gpr[s3], 0x8081u);
    EXPECT_EQ(cpu.gpr[s4], 0x8081F2F3u);
    EXPECT_EQ(peek(kData + 4), 0xDDu);
    EXPECT_EQ(peek(kData + 8), 0xCCDD0000u);
    EXPECT_EQ(peek(kData + 12), 0xAABBCCDDu);
    // The SW is the eighth word of the routine, so its address is kCode + 28.
    EXPECT_EQ(g_debug_last_store_pc, kCode + 28);
}

TEST_F(CoreTest, MisalignedAccessesRaiseAddressErrors)
{
    // The low address bits decide: words need two zero bits and halfwords one. Code 4 is for loads
    // and 5 for stores.
    struct {
        uint32_t word;
        uint32_t address;
        uint32_t code;
    } cases[] = {
        {lw(s0, 2, t0), kData + 2, 4}, {lh(s0, 1, t0), kData + 1, 4}, {lhu(s0, 3, t0), kData + 3, 4},
        {sw(s0, 1, t0), kData + 1, 5}, {sh(s0, 3, t0), kData + 3, 5},
    };
    for (const auto &c : cases) {
        cpu.cop0[PSX_COP0_SR] = 0x401;
        // The branch-delay bit is set beforehand to check that entry clears it when the faulting
        // instruction is not in a slot.
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000;
        cpu.gpr[t0] = kData;
        // A faulting access must have no other effect, so both the register and the memory word
        // hold values that a partly completed load or store would change.
        cpu.gpr[s0] = 0x5555;
        put_data(kData, 0x11111111);
        put(kCode, {c.word});
        EXPECT_EQ(step(kCode), 1);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.address);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.code << 2) << "code set, branch-delay bit cleared";
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
        EXPECT_EQ(cpu.gpr[s0], 0x5555u);
        EXPECT_EQ(peek(kData), 0x11111111u);
    }
    // With BEV set the boot vector is used.
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
    put(kCode, {lw(s0, 1, t0)});
    step(kCode);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
}

// A jump to a misaligned address completes, its delay slot and link
// included; the fetch at the target then faults, naming the target.
TEST_F(CoreTest, AJumpToAMisalignedAddressFaultsAtTheTarget)
{
    const struct {
        uint32_t word, link;
    } cases[] = {{jr(t0), 0x5555u}, {jalr(ra, t0), kCode + 8}};
    for (const auto &c : cases) {
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        cpu.gpr[t0] = kData + 2;
        cpu.gpr[ra] = 0x5555;
        put(kCode, {c.word, li(s0, 7)});
        EXPECT_EQ(step(kCode), 1) << std::hex << c.word;
        EXPECT_EQ(taken(cpu), (Taken{0x80000080u, 4, kData + 2, false})) << std::hex << c.word;
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], kData + 2);
        EXPECT_EQ(cpu.gpr[s0], 7u) << "the delay slot ran";
        EXPECT_EQ(cpu.gpr[ra], c.link);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u) << "interrupt and mode stack pushed";
    }
}

// b(4) would go to kCode + 0x14, but the load in its slot faults first. CAUSE combines the
// branch-delay bit with code 4, and returning to EPC runs the branch again.
TEST_F(CoreTest, AddressErrorInADelaySlotNamesTheBranch)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[t0] = kData + 1;
    put(kCode, {b(4), lw(s0, 0, t0)});
    EXPECT_EQ(step(kCode), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u) << "the exception wins over the branch target";
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x80000000u | 4u << 2);
}

// LWL at offset k puts bytes 0 to k of the word into the top of the register, and LWR puts bytes k
// to 3 into the bottom. For k = 1, LWL gives 0x2211CCDD and LWR gives 0xAA443322. The bytes not
// covered must keep the old register value.
TEST_F(CoreTest, LwlAndLwrMergeLittleEndian)
{
    put_data(kData, 0x44332211);
    const uint32_t lwl_expect[4] = {0x11BBCCDDu, 0x2211CCDDu, 0x332211DDu, 0x44332211u};
    const uint32_t lwr_expect[4] = {0x44332211u, 0xAA443322u, 0xAABB4433u, 0xAABBCC44u};
    for (uint32_t k = 0; k < 4; ++k) {
        cpu.gpr[t0] = kData;
        cpu.gpr[s0] = 0xAABBCCDD;
        cpu.gpr[s1] = 0xAABBCCDD;
        put(kCode, {lwl(s0, static_cast<int32_t>(k), t0), lwr(s1, static_cast<int32_t>(k), t0), jr(ra), nop()});
        run();
        EXPECT_EQ(cpu.gpr[s0], lwl_expect[k])
            << "lwl " << k;
        EXPECT_EQ(cpu.gpr[s1], lwr_expect[k]) << "lwr " << k;
    }
}

// An unaligned word takes LWR at its first byte and LWL at its last, so the load from kData + 1
// uses offsets 1 and 4 and gathers bytes 22 33 44 55 into 0x55443322. The store to kData + 9 works
// the same way with offsets 9 and 12, and the 0xEE and 0xFF fill shows that the neighbouring bytes
// survive.
TEST_F(CoreTest, UnalignedWordLoadAndStorePairs)
{
    put_data(kData, 0x44332211);
    put_data(kData + 4, 0x88776655);
    cpu.gpr[t0] = kData;
    cpu.gpr[t1] = 0xA1B2C3D4;
    put(kCode, {lwr(s0, 1, t0), lwl(s0, 4, t0), swr(t1, 9, t0), swl(t1, 12, t0), jr(ra), nop()});
    put_data(kData + 8, 0xEEEEEEEE);
    put_data(kData + 12, 0xFFFFFFFF);
    run();
    EXPECT_EQ(cpu.gpr[s0], 0x55443322u);
    EXPECT_EQ(peek(kData + 8), 0xB2C3D4EEu);
    EXPECT_EQ(peek(kData + 12), 0xFFFFFFA1u);
}

// The mirror image of the loads: SWL writes the top k + 1 register bytes to bytes 0 to k, and SWR
// the low 4 - k register bytes to bytes k to 3. For k = 1 memory becomes 0x4433AABB and
// 0xBBCCDD11. SWR works on the second word so that the two results do not mix.
TEST_F(CoreTest, SwlAndSwrMergeEveryOffset)
{
    const uint32_t swl_expect[4] = {0x443322AAu, 0x4433AABBu, 0x44AABBCCu, 0xAABBCCDDu};
    const uint32_t swr_expect[4] = {0xAABBCCDDu, 0xBBCCDD11u, 0xCCDD2211u, 0xDD332211u};
    for (uint32_t k = 0; k < 4; ++k) {
        put_data(kData, 0x44332211);
        put_data(kData + 4, 0x44332211);
        cpu.gpr[t0] = kData;
        cpu.gpr[t1] = 0xAABBCCDD;
        put(kCode, {swl(t1, static_cast<int32_t>(k), t0), swr(t1, static_cast<int32_t>(k + 4), t0), jr(ra), nop()});
        run();
        EXPECT_EQ(peek(kData), swl_expect[k]) << "swl " << k;
        EXPECT_EQ(peek(kData + 4), swr_expect[k]) << "swr " << k;
    }
}

// ---- Delayed loads in the kernel area ----

TEST_F(CoreTest, KernelAreaLoadIsSeenOneInstructionLate)
{
    put_data(kData, 0x1234);
    cpu.gpr[t2] = kData;
    cpu.gpr[t0] = 5;
    put(kKernelCode, {lw(t0, 0, t2), addiu(t1, t0, 1), addiu(t3, t0, 1), j(kRet), nop()});
    EXPECT_EQ(run(kKernelCode), 1);
    EXPECT_EQ(cpu.gpr[t1], 6u) << "the delay slot sees the old value";
    EXPECT_EQ(cpu.gpr[t3], 0x1235u);
    EXPECT_EQ(cpu.gpr[t0], 0x1234u);
    EXPECT_EQ(interp_ld_pending(), 0);
}

// The same sequence outside the kernel area has no delay: the instruction after the LW already
// reads 0x1234.
TEST_F(CoreTest, OverlayLoadIsSeenAtOnce)
{
    put_data(kData, 0x1234);
    cpu.gpr[t2] = kData;
    cpu.gpr[t0] = 5;
    put(kCode, {lw(t0, 0, t2), addiu(t1, t0, 1), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[t1], 0x1235u);
}

// LWL is the exception to the delay: it must merge with the value still on its way and not with
// the register. Offset 5 takes the two low bytes of the second word, 0x7788, as the new top half,
// giving 0x77883344. Merging with the old register would give 0x7788BEEF.
TEST_F(CoreTest, LwlInTheDelaySlotMergesWithTheLoadedValue)
{
    put_data(kData, 0x11223344);
    put_data(kData + 4, 0x55667788);
    cpu.gpr[t2] = kData;
    cpu.gpr[t0] = 0xDEADBEEF;
    put(kKernelCode, {lw(t0, 0, t2), lwl(t0, 5, t2), nop(), j(kRet), nop()});
    run(kKernelCode);
    EXPECT_EQ(cpu.gpr[t0], 0x77883344u);
}

// A second load makes the first one land, while the NOP after it does not yet complete the second.
// A caller that stops stepping at this point must commit the pending load itself, or t1 would
// still read as 0.
TEST_F(CoreTest, BackToBackDelayedLoadsLandInOrder)
{
    put_data(kData, 0x1111);
    put_data(kData + 4, 0x2222);
    cpu.gpr[t2] = kData;
    put(kKernelCode, {lw(t0, 0, t2), lw(t1, 4, t2), nop()});
    step(kKernelCode);
    EXPECT_EQ(cpu.gpr[t0], 0u);
    step(kKernelCode + 4);
    EXPECT_EQ(cpu.gpr[t0], 0x1111u) << "the first load landed at the second's step";
    EXPECT_EQ(cpu.gpr[t1], 0u);
    step(kKernelCode + 8);
    EXPECT_EQ(cpu.gpr[t1], 0u) << "still the second load's delay slot";
    EXPECT_EQ(interp_ld_pending(), 1);
    interp_ld_commit(&cpu);
    EXPECT_EQ(cpu.gpr[t1], 0x2222u);
}

// When the loaded value equals what the register already holds, old and new cannot be told apart,
// so there is nothing to delay.
TEST_F(CoreTest, DelayedLoadOfAnUnchangedValueLeavesNothingPending)
{
    put_data(kData, 0x1234);
    cpu.gpr[t2] = kData;
    cpu.gpr[t0] = 0x1234;
    put(kKernelCode, {lw(t0, 0, t2)});
    step(kKernelCode);
    EXPECT_EQ(interp_ld_pending(), 0);
}

// The second load brings back the value t0 already had, which on its own would leave nothing
// pending. It must still cancel the first load, otherwise the 0x5555 would land later and win.
TEST_F(CoreTest, SecondLoadOfTheSameRegisterWins)
{
    put_data(kData, 0x5555);
    put_data(kData + 4, 0x1234);
    cpu.gpr[t2] = kData;
    cpu.gpr[t0] = 0x1234;
    put(kKernelCode, {lw(t0, 0, t2), lw(t0, 4, t2), nop(), nop(), j(kRet), nop()});
    run(kKernelCode);
    EXPECT_EQ(cpu.gpr[t0], 0x1234u);
}

// The load is in the delay slot of the last jump, so no interpreted instruction follows it. It has
// to be written before control leaves the interpreter, since code outside reads the register
// directly.
TEST_F(CoreTest, PendingLoadLandsWhenTheInterpretationEnds)
{
    put_data(kData, 0x77);
    cpu.gpr[t2] = kData;
    put(kKernelCode, {j(kRet), lw(t0, 0, t2)});
    run(kKernelCode);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[t0], 0x77u);
    EXPECT_EQ(interp_ld_pending(), 0);
}

// The pending load is state outside the CPU context, so whoever interrupts an interpretation must
// carry it separately. Discard drops it without touching t0, which makes the restore the sole
// source of the 0x99 that the flush then writes.
TEST_F(CoreTest, SaveAndRestoreOfThePendingLoad)
{
    put_data(kData, 0x99);
    cpu.gpr[t2] = kData;
    put(kKernelCode, {lw(t0, 0, t2)});
    step(kKernelCode);
    DirtyRamLdDelay saved{};
    dirty_ram_ld_delay_save(&saved);
    EXPECT_EQ(saved.rt, uint32_t{t0});
    EXPECT_EQ(saved.val, 0x99u);
    EXPECT_EQ(saved.age, 0u);
    EXPECT_EQ(saved.armed, 1u);
    dirty_ram_ld_delay_discard();
    EXPECT_EQ(interp_ld_pending(), 0);
    dirty_ram_ld_delay_restore(&saved);
    dirty_ram_ld_delay_flush(&cpu);
    EXPECT_EQ(cpu.gpr[t0], 0x99u);
    // Both calls must accept a null pointer.
    dirty_ram_ld_delay_save(nullptr);
    dirty_ram_ld_delay_restore(nullptr);
}

// ---- Multiply and divide ----

TEST_F(CoreTest, MultiplyAndDivideResults)
{
    // HI holds the upper product or the remainder, LO the lower product or the quotient. -2 * 3 =
    // -6 fills HI with ones, while the unsigned product of the same bits is 0x2FFFFFFFA. Division
    // truncates toward zero, so -7 / 2 is -3 with remainder -1. Dividing by zero does not trap: HI
    // keeps the dividend, and LO is 1 for a negative signed dividend and all ones otherwise.
    // 0x80000000 / -1 overflows and returns the dividend with remainder 0.
    struct {
        uint32_t word;
        uint32_t a, b;
        uint32_t hi, lo;
    } cases[] = {
        {mult(t0, t1), 0xFFFFFFFE, 3, 0xFFFFFFFF, 0xFFFFFFFA},
        {multu(t0, t1), 0xFFFFFFFE, 3, 2, 0xFFFFFFFA},
        {mips::div(t0, t1), static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-1), static_cast<uint32_t>(-3)},
        {divu(t0, t1), 7, 2, 1, 3},
        {mips::div(t0, t1), 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {mips::div(t0, t1), static_cast<uint32_t>(-5), 0, static_cast<uint32_t>(-5), 1},
        {mips::div(t0, t1), 5, 0, 5, 0xFFFFFFFF},
        {mips::div(t0, t1), 0, 0, 0, 0xFFFFFFFF},
        {divu(t0, t1), 0x80000000, 0, 0x80000000, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        cpu.gpr[t0] = c.a;
        cpu.gpr[t1] = c.b;
        put(kCode, {c.word, mfhi(s0), mflo(s1), jr(ra), nop()});
        run();
        EXPECT_EQ(cpu.gpr[s0], c.hi) << std::hex << c.word << " " << c.a << " " << c.b;
        EXPECT_EQ(cpu.gpr[s1], c.lo) << std::hex << c.word << " " << c.a << " " << c.b;
    }
}

TEST_F(CoreTest, MoveToHiAndLo)
{
    cpu.gpr[t0] = 0x1111;
    cpu.gpr[t1] = 0x2222;
    put(kCode, {mthi(t0), mtlo(t1), mfhi(s0), mflo(s1), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.hi, 0x1111u);
    EXPECT_EQ(cpu.lo, 0x2222u);
    EXPECT_EQ(cpu.gpr[s0], 0x1111u);
    EXPECT_EQ(cpu.gpr[s1], 0x2222u);
}

// ---- Coprocessor 0 ----

TEST_F(CoreTest, Cop0MovesAndCauseWriteMask)
{
    cpu.cop0[PSX_COP0_CAUSE] = 0x0000001C;
    // This value puts the CPU in user mode, and its CU0 bit is what keeps the coprocessor 0 moves
    // after it usable. Its interrupt enable is clear, so the software-interrupt bits set in CAUSE
    // further on do not break into the routine.
    cpu.gpr[t0] = 0x10000002;
    cpu.gpr[t1] = 0xFFFFFFFF;
    put(kCode, {mtc0(t0, PSX_COP0_SR), mfc0(s0, PSX_COP0_SR), mtc0(t1, PSX_COP0_CAUSE), mfc0(s1, PSX_COP0_CAUSE),
                mtc0(t1, 3), jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[s0], 0x10000002u);
    // Only bits 8 and 9 can be written: the earlier 0x1C survives and 0x300 is added, although all
    // ones were stored.
    EXPECT_EQ(cpu.gpr[s1], 0x0000031Cu) << "only the software-interrupt bits are written";
    EXPECT_EQ(cpu.cop0[3], 0xFFFFFFFFu);
}

// RFE copies bits 2-5 down to bits 0-3 and leaves bits 4-5 as they are, so 0x3C becomes 0x3F. The
// usable bit at the top of SR is untouched, and the step simply falls through.
TEST_F(CoreTest, RfePopsTheModeStack)
{
    cpu.cop0[PSX_COP0_SR] = 0x4000003C;
    put(kCode, {rfe()});
    uint32_t next = 0;
    EXPECT_EQ(step(kCode, &next), 0);
    EXPECT_EQ(next, kCode + 4);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x4000003Fu);
}

TEST_F(CoreTest, SoftwareInterruptRaisedThroughCauseIsTakenAtTheNextInstruction)
{
    // The kernel's vector stub names the test BIOS handler at 0xBFC00700.
    psx_write_word(0x80000080, 0x3C1ABFC0);
    psx_write_word(0x80000084, 0x275A0700);
    TestBIOS_handler_mode = 0;
    // The current interrupt enable together with mask bit 8, the one that matches the CAUSE bit
    // 0x100 written by the routine. Both are needed for the interrupt to be taken.
    cpu.cop0[PSX_COP0_SR] = 0x101;
    put(kCode, {li(t0, 0x100), mtc0(t0, PSX_COP0_CAUSE), li(v0, 7), j(kRet), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(peek(0x80001F0C), 1u) << "the handler ran once";
    // The write is at kCode + 4. Interrupts have to be looked at right after it, because a later
    // check would give a higher EPC. The v0 of 7 then shows that the interrupted instruction ran
    // once the handler returned.
    EXPECT_EQ(peek(0x80001F08), kCode + 8) << "EPC: the instruction after the write";
    EXPECT_EQ(peek(0x80001F04) & 0x7C, 0u) << "exception code 0: interrupt";
    EXPECT_EQ(cpu.gpr[v0], 7u);
    EXPECT_EQ(cpu.pc, kRet);
}

// ---- System calls and breakpoints ----

TEST_F(CoreTest, CriticalSectionSystemCallsAreServedAndExecutionGoesOn)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    put(kCode, {li(a0, 1), mips::syscall(), addiu(v1, v0, 0x10), mfc0(s0, PSX_COP0_SR), li(a0, 2), mips::syscall(),
                mfc0(s1, PSX_COP0_SR), jr(ra), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v1], 0x11u) << "v0 = the old IEc";
    EXPECT_EQ(cpu.gpr[s0], 0x400u);
    EXPECT_EQ(cpu.gpr[s1], 0x401u);
}

TEST_F(CoreTest, OtherSystemCallsEnterTheGuestVectorWithEpcAtTheSyscall)
{
    // The test BIOS's compiled vector at 0x80 notes CAUSE and EPC at
    // 0x80001E84/88 and returns past the SYSCALL, as a kernel does; RAM at
    // 0x80 holds the kernel's vector words.
    put(0x80000080, {lui(k0, 0xBFC0), addiu(k0, k0, 0x0700), jr(k0), nop()});
    // a0 is 0x10, which is neither of the two critical-section calls, so the SYSCALL must go
    // through the vector. It sits at kCode + 4, the address expected in EPC, and the code number
    // inside the instruction plays no part.
    put(kCode, {li(a0, 0x10), mips::syscall(0x42), li(v0, 3), jr(ra), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(peek(0x80001E88), kCode + 4);
    EXPECT_EQ(peek(0x80001E84) & 0x7C, 8u << 2);
    EXPECT_EQ(cpu.gpr[v0], 3u) << "execution went on after the SYSCALL";
    EXPECT_EQ(cpu.pc, kRet);
}

// A single step stops at the vector before any handler code runs, so the state set by the entry
// itself can be checked. EPC names the BREAK, and a handler that wants to go on has to add 4.
TEST_F(CoreTest, BreakEntersTheGuestVectorWithEpcAtTheBreak)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.cop0[PSX_COP0_CAUSE] = 0x80000000;
    put(kCode, {brk(0xABC)});
    EXPECT_EQ(step(kCode), 1) << "a transfer to the vector";
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 9u << 2) << "code set, branch-delay bit cleared";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
}

TEST_F(CoreTest, AHandlerThatReturnsPastTheBreakLetsTheProgramGoOn)
{
    // The test BIOS's compiled vector notes CAUSE and EPC and returns to
    // EPC + 4, as a handler that skips the BREAK does.
    put(0x80000080, {lui(k0, 0xBFC0), addiu(k0, k0, 0x0700), jr(k0), nop()});
    // The BREAK at kCode + 4 separates two writes of v0: 1 before it and 3 after it. A final 3 is
    // therefore possible only if the handler came back.
    put(kCode, {li(v0, 1), brk(7), li(v0, 3), jr(ra), nop()});
    cpu.gpr[ra] = kRet;
    psx_dispatch_call(&cpu, kCode, kRet); // the vector runs through the dispatcher
    EXPECT_EQ(peek(0x80001E88), kCode + 4);
    EXPECT_EQ(peek(0x80001E84) & 0x7C, 9u << 2);
    EXPECT_EQ(cpu.gpr[v0], 3u) << "execution went on after the BREAK";
}

// ---- Coprocessor 2 ----

// With the geometry coprocessor marked usable in SR, as a program marks it.
TEST_F(CoreTest, Cop2TransfersReachTheGteRegisters)
{
    // The usable bit of coprocessor 2. Without it the first transfer would raise the
    // coprocessor-unusable exception.
    cpu.cop0[PSX_COP0_SR] = 0x40000000;
    put_data(kData, 0x00050004);
    cpu.gpr[t0] = 0x00030002;
    cpu.gpr[t1] = 0x11112222;
    cpu.gpr[t2] = kData;
    // Two paths cross here: data register 0 is written by MTC2 and read back by MFC2 and SWC2, and
    // register 2 is loaded from memory by LWC2 and read by MFC2. CTC2 and CFC2 also use number 0
    // but must reach the separate control registers, hence the different value 0x11112222.
    put(kCode, {mtc2(t0, 0), ctc2(t1, 0), mfc2(s0, 0), cfc2(s1, 0), lwc2(2, 0, t2), swc2(0, 4, t2), mfc2(s2, 2),
                jr(ra), nop()});
    run();
    EXPECT_EQ(cpu.gpr[s0], 0x00030002u);
    EXPECT_EQ(cpu.gpr[s1], 0x11112222u);
    EXPECT_EQ(cpu.gpr[s2], 0x00050004u);
    EXPECT_EQ(peek(kData + 4), 0x00030002u);
    EXPECT_EQ(gte_read_data(&cpu, 0), 0x00030002u);
}

TEST_F(CoreTest, Cop2CommandRunsLikeTheDirectCall)
{
    cpu.cop0[PSX_COP0_SR] = 0x40000000;
    gte_write_data(&cpu, 9, 3);
    gte_write_data(&cpu, 10, 0xFFFC); // -4
    gte_write_data(&cpu, 11, 5);
    // Copied after the inputs are written and before either execution, so both contexts start
    // equal and a difference at the end can come only from the interpreted path.
    CPUState reference = cpu;
    const uint32_t sqr = 0x00A00428; // SQR, sf = 1
    gte_execute(&reference, sqr & 0x1FFFFFF);
    put(kCode, {cop2(sqr), jr(ra), nop()});
    run();
    EXPECT_EQ(std::memcmp(cpu.gte_data, reference.gte_data, sizeof cpu.gte_data), 0);
    EXPECT_EQ(std::memcmp(cpu.gte_ctrl, reference.gte_ctrl, sizeof cpu.gte_ctrl), 0);
}

// ---- Execution evidence ----

TEST_F(CoreTest, ExecutedWordsAreMarkedInTheCacheBitmaps)
{
    put(kCode, {nop(), jr(ra), nop()});
    // One bit stands for each word of the 2 MB of RAM. The mask drops the segment, so mirrored
    // addresses share a bit. The word number gives the byte with >> 3 and the bit with & 7, while
    // the page bitmap is made of 32-bit entries and uses >> 5 and & 31.
    const uint32_t word = (kCode & 0x1FFFFF) >> 2;
    const uint32_t page = (kCode & 0x1FFFFF) >> 12;
    run();
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[(word + k) >> 3] & (1u << ((word + k) & 7))) << k;
    // The word after the delay slot was not executed, so the marks end exactly with the routine.
    EXPECT_FALSE(g_dirty_ram_exec_pc_bitmap[(word + 3) >> 3] & (1u << ((word + 3) & 7)));
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)));
    // This bitmap records the address where the interpretation was entered, and its per-segment
    // planes also keep which segment was used. Plane 1 is set and plane 2 is not.
    EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[word >> 3] & (1u << (word & 7)));
    EXPECT_TRUE(g_dirty_ram_dispatch_seg_bitmap[1][word >> 3] & (1u << (word & 7))) << "KSEG0 plane";
    EXPECT_FALSE(g_dirty_ram_dispatch_seg_bitmap[2][word >> 3] & (1u << (word & 7)));
    // A store into the page drops its bits.
    psx_write_word(kCode + 0x800, 0);
    // The store went 0x800 bytes past the routine, so the marks are dropped for the whole 4 KB
    // page and not just for the word written.
    EXPECT_FALSE(g_dirty_ram_exec_pc_bitmap[word >> 3] & (1u << (word & 7)));
}

TEST_F(CoreTest, InterpretedCodeKeepsTranslatedStoresToItsPageOnTheFullPath)
{
    put(kCode, {nop(), jr(ra), nop()});
    const uint32_t page = (kCode + 0x800) >> 12;
    // A set map entry lets the inline store write directly to memory. The page must still have it
    // here, or the change after the run would prove nothing.
    psx_store_word_inline(&cpu, kCode + 0x800, 1);
    ASSERT_TRUE(g_psx_store_map[page]) << "the page held no code anyone ran";
    run();
    EXPECT_FALSE(g_psx_store_map[page]);
    // With the entry cleared this store takes the full path, which notices the executed code in
    // the page and drops its marks. A direct write would leave the decoded code in use after its
    // memory had changed.
    psx_store_word_inline(&cpu, kCode + 0x800, 2);
    const uint32_t word = (kCode & 0x1FFFFF) >> 2;
    EXPECT_FALSE(g_dirty_ram_exec_pc_bitmap[word >> 3] & (1u << (word & 7))) << "the decoded code was dropped";
}


// ---- Precision geometry ----
// A projected screen word read from the GTE, moved through registers and
// memory (MFC2, a move, SW, LW, LH, SH, MTC2): while tracking runs, every
// step hands its result on, so the word keeps its sub-pixel position and
// depth wherever it lands; without tracking nothing is shadowed. The
// registers end the same either way.
TEST_F(CoreTest, TrackedStepsCarryAProjectedWordsPrecisePosition)
{
    constexpr uint32_t kWord = 0x00640020u; // x 32, y 100
    // Positions are 16.16 fixed point: 32.25 and 100.5, whose whole parts agree with the halves of
    // kWord. The fractions can be told from the native word only if the shadow was carried along.
    const int32_t x = 32 * 65536 + 0x4000, y = 100 * 65536 + 0x8000;
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked ? "tracked" : "not tracked");
        pgxp_settings_reset();
        ASSERT_EQ(pgxp_set_enabled(1), 1);
        pgxp_set_cpu_mode(1);
        // The seed is made while tracking is on, and in the second pass tracking is switched off
        // afterwards. That pass thus starts from the same shadowed word and shows that the steps
        // themselves pass nothing on.
        pgxp_test_seed_gte_sxy(2, kWord, x, y, 500, 1);
        if (!tracked)
            pgxp_set_enabled(0);
        // The register must hold the same native word as the seed, because the seed sets the
        // precise position for it and the guest's MFC2 reads this one.
        cpu.gte_data[14] = kWord;
        cpu.gpr[s0] = kData;
        cpu.cop0[PSX_COP0_SR] = 0x40000000; // the geometry coprocessor usable
        put(kCode, {mfc2(t0, 14), nop(), addu(t1, t0, zero), sw(t1, 0, s0), lw(t2, 0, s0), nop(), mtc2(t2, 12),
                    lh(t3, 0, s0), nop(), sh(t3, 8, s0), jr(ra), nop()});
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(cpu.gpr[t2], kWord);
        EXPECT_EQ(cpu.gpr[t3], 32u);
        // Turned on again for the second pass, so that the query works in both and a missing
        // shadow shows as live 0.
        pgxp_set_enabled(1);
        int32_t live = 0, px = 0, py = 0;
        uint32_t native = 0, flags = 0;
        uint16_t z = 0;
        ASSERT_EQ(pgxp_debug_shadow(0, kData, &live, &native, &flags, &px, &py, &z), 1);
        EXPECT_EQ(live, tracked ? 1 : 0);
        if (tracked) {
            EXPECT_EQ(native, kWord);
            EXPECT_EQ(px, x);
            EXPECT_EQ(py, y);
            EXPECT_EQ(z, 500);
            int32_t sx = 0, sy = 0;
            ASSERT_EQ(pgxp_get_gte_sxy(0, &sx, &sy), 1) << "MTC2 of the loaded word";
            EXPECT_EQ(sx, x);
            // LH and SH moved only the lower halfword, which is x, so just the x position and its
            // valid flag are checked at kData + 8.
            ASSERT_EQ(pgxp_debug_shadow(0, kData + 8, &live, &native, &flags, &px, nullptr, nullptr), 1);
            EXPECT_EQ(px, x) << "SH of the halfword LH read";
            EXPECT_EQ(flags & kPgxpXValid, static_cast<uint32_t>(kPgxpXValid));
        }
    }
    // These settings are global, so the last pass must not leave tracking on for later tests.
    pgxp_settings_reset();
}

} // namespace
