// System calls and traps: the critical sections, the Syscall exception,
// the exceptions of trapping arithmetic and misaligned accesses, and
// unknown dispatch targets with the jump stubs they decode and the
// interpreter that runs the rest.
#include "dispatch_fixture.h"
#include "mips_asm.h"
#include "scratch_files.h"

#include "core/exec/exec_internal.h"
#include "core/exec/traps.h"
#include "debug/debug_rings.h"
#include "overlay/dirty_ram.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using test_support::DispatchTest;

namespace {

constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kT0 = 8, kT1 = 9, kT2 = 10, kRa = 31;
constexpr uint32_t kSyscallNotes = 0x80001E80; // SR, CAUSE, EPC, a0 seen by the vector
constexpr uint32_t kStub = 0x80020000;

// A regular expression matching exactly this string.
std::string literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

using test_files::read_text;

// A fresh folder for one fatal stop's "psx_crash.txt".
std::filesystem::path crash_dir(const std::string &name)
{
    const auto dir = test_support::temp_path(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class SyscallTest : public DispatchTest {
protected:
    void SetUp() override
    {
        DispatchTest::SetUp();
        psx_write_word(0x80000080, 0x3C1ABFC0); // any non-zero vector word
        g_exec_stats.pc0_reason = 0;
        g_async_rfe_resume_pc = 0;
    }

    void TearDown() override
    {
        g_async_rfe_resume_pc = 0;
        DispatchTest::TearDown();
    }

    static uint32_t noted(uint32_t index) { return ram_word((kSyscallNotes & 0x1FFFFF) + 4 * index); }

    void write_stub(uint32_t address, const std::vector<uint32_t> &words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
};

// ---- Critical sections ----

TEST_F(SyscallTest, EnterCriticalSectionReturnsThePreviousEnableAndClearsIt)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.cop0[PSX_COP0_EPC] = 0x1111;
    cpu.cop0[PSX_COP0_CAUSE] = 0x2222;
    cpu.gpr[kA0] = 1;
    cpu.pc = 0xBFC00904;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_exec_stats.pc0_reason, 3u);
    cpu.pc = 0xBFC00904;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x1111u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x2222u);
    EXPECT_EQ(noted(2), 0u); // the vector never ran
}

TEST_F(SyscallTest, ExitCriticalSectionEnablesInterruptsAndLeavesV0)
{
    cpu.cop0[PSX_COP0_SR] = 0x10000;
    cpu.gpr[kA0] = 2;
    cpu.gpr[kV0] = 0x77;
    const uint64_t cycles = psx_get_cycle_count();
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x10401u);
    EXPECT_EQ(cpu.gpr[kV0], 0x77u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_exec_stats.pc0_reason, 3u);
    EXPECT_EQ(psx_get_cycle_count(), cycles); // nothing charged here
}

// ---- The Syscall exception ----

TEST_F(SyscallTest, OtherCallsEnterTheRamVectorNested)
{
    for (uint32_t a0 : {0u, 4u, 0x10u, 0xFFFFFFFFu}) {
        psx_write_word(kSyscallNotes + 8, 0);
        cpu.cop0[PSX_COP0_SR] = 0x40D;
        cpu.cop0[PSX_COP0_CAUSE] = 0x40000400 | 0x7C;
        cpu.gpr[kA0] = a0;
        cpu.gpr[kRa] = 0;
        cpu.pc = 0xBFC00904;
        EXPECT_EQ(psx_syscall(&cpu, 0), 1) << a0;
        EXPECT_EQ(noted(0), 0x434u) << a0;            // SR bits 0-3 pushed into 2-5
        EXPECT_EQ(noted(1), 0x40000420u) << a0;       // ExcCode 8, other bits kept
        EXPECT_EQ(noted(2), 0xBFC00904u) << a0;       // EPC: the SYSCALL itself
        EXPECT_EQ(noted(3), a0) << a0;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0xBFC00904u) << a0;
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x40Du) << a0; // the handler's RFE popped it
        EXPECT_EQ(cpu.pc, 0xBFC00908u) << a0; // the caller goes on after its SYSCALL
    }
}

TEST_F(SyscallTest, WithBevTheRomVectorRuns)
{
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV | 0x1;
    cpu.gpr[kA0] = 7;
    cpu.pc = 0xBFC00400;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(ram_word(0x1F10), 0xBEEu);       // the boot-time handler ran
    EXPECT_EQ(ram_word(0x1F08), 0xBFC00400u);  // with EPC = the caller's pc
    EXPECT_EQ(ram_word(0x1F00), PSX_SR_BEV | 0x4);
    EXPECT_EQ(noted(2), 0u);                   // the RAM vector did not
    EXPECT_EQ(cpu.pc, 0xBFC00404u);            // the caller goes on after its SYSCALL
}

TEST_F(SyscallTest, AZeroVectorWordStillEntersTheVector)
{
    // The console jumps to the vector whatever it holds; whatever runs there
    // decides what happens next.
    psx_write_word(0x80000080, 0);
    survive_unknown_targets(true);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[kA0] = 5;
    cpu.gpr[kRa] = 0;
    cpu.pc = 0xBFC00904;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0xBFC00904u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 8u << 2);
    EXPECT_EQ(cpu.pc, 0xBFC00908u);
    survive_unknown_targets(false);
}

// ---- BREAK and misaligned jump targets: the guest's own exceptions ----

struct ExceptionCase {
    uint32_t sr, cause;
    uint32_t sr_after, cause_after, vector;
};

// SR's mode/interrupt stack is pushed; ExcCode replaces CAUSE bits 2-6 and
// the branch-delay bit is cleared; BEV picks the ROM vector.
constexpr ExceptionCase kExceptionCases[] = {
    {0x401, 0x00000400, 0x404, 0x00000400, 0x80000080},
    {0x40D, 0x8000047C, 0x434, 0x00000400, 0x80000080},
    {PSX_SR_BEV | 0x3, 0x00000000, PSX_SR_BEV | 0xC, 0x00000000, 0xBFC00180},
};

TEST_F(SyscallTest, BreakRaisesTheBreakpointExceptionAtTheBreak)
{
    for (const ExceptionCase &c : kExceptionCases) {
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause;
        cpu.pc = 0;
        psx_break(&cpu, 7, 0x80010008);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010008u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause_after | 9u << 2);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after);
    }
}

TEST_F(SyscallTest, AMisalignedTargetRaisesAnAddressErrorAtTheFetch)
{
    for (const ExceptionCase &c : kExceptionCases) {
        for (uint32_t target : {0x80020002u, 0x80020003u, 0x80020001u}) {
            cpu.cop0[PSX_COP0_SR] = c.sr;
            cpu.cop0[PSX_COP0_CAUSE] = c.cause;
            cpu.pc = 0x80010000;
            psx_unknown_dispatch(&cpu, target, target & 0x1FFFFFFF);
            EXPECT_EQ(cpu.pc, c.vector);
            EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], target);
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], target);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause_after | 4u << 2);
            EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after);
        }
    }
}

// Where no memory answers the fetch, the console ends it in a bus error:
// EPC names the target, and the host goes on.
TEST_F(SyscallTest, ATargetWithoutMemoryRaisesABusErrorAtTheFetch)
{
    for (const ExceptionCase &c : kExceptionCases) {
        for (uint32_t target : {0x8975E0C8u, 0x00800000u, 0xBFC80000u, 0x20000000u, 0xC0000000u, 0xFFFE0130u}) {
            cpu.cop0[PSX_COP0_SR] = c.sr;
            cpu.cop0[PSX_COP0_CAUSE] = c.cause;
            cpu.pc = 0x80010000;
            psx_unknown_dispatch(&cpu, target, target & 0x1FFFFFFF);
            EXPECT_EQ(cpu.pc, c.vector) << std::hex << target;
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], target);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause_after | 6u << 2) << std::hex << target;
            EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after);
        }
    }
}

TEST_F(SyscallTest, TheBreakpointHandlerRunsThroughTheDispatcher)
{
    // The test BIOS's vector notes what it saw and returns past the BREAK,
    // to 0xBFC00400, which sets v1 and ends the run.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[kA0] = 0x77;
    cpu.gpr[kV1] = 0;
    psx_break(&cpu, 7, 0xBFC003FC);
    psx_dispatch(&cpu, cpu.pc);
    EXPECT_EQ(cpu.gpr[kV1], 0xE0Du) << "execution went on past the BREAK";
    EXPECT_EQ(noted(2), 0xBFC003FCu);
    EXPECT_EQ(noted(1) & 0x7C, 9u << 2);
    EXPECT_EQ(noted(3), 0x77u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << "the handler's RFE popped the stack";
}

// ---- Overflow and misaligned data accesses: the guest's own exceptions ----

TEST_F(SyscallTest, OverflowRaisesTheOverflowExceptionAtTheInstruction)
{
    for (const ExceptionCase &c : kExceptionCases) {
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause;
        cpu.pc = 0x80012340;
        psx_arith_overflow(&cpu);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause_after | 12u << 2);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after);
    }
}

TEST_F(SyscallTest, AMisalignedLoadOrStoreRaisesItsAddressError)
{
    struct Access {
        uint32_t word, address, code;
    };
    const Access accesses[] = {
        {0x8C820003, 0x80012343, 4}, // LW v0,3(a0)
        {0x84820001, 0x80012341, 4}, // LH v0,1(a0)
        {0xAC820002, 0x80012342, 5}, // SW v0,2(a0)
        {0xA4820003, 0x80012343, 5}, // SH v0,3(a0)
    };
    for (const ExceptionCase &c : kExceptionCases)
        for (const Access &a : accesses) {
            psx_write_word(0x80010020, a.word);
            cpu.cop0[PSX_COP0_SR] = c.sr;
            cpu.cop0[PSX_COP0_CAUSE] = c.cause;
            cpu.pc = 0;
            psx_unaligned_access(&cpu, a.address, 0x80010020);
            EXPECT_EQ(cpu.pc, c.vector);
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010020u);
            EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], a.address);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause_after | a.code << 2) << std::hex << a.word;
            EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after);
        }
}

// ---- Unknown targets ----

using SyscallDeathTest = SyscallTest;

TEST_F(SyscallTest, ZeroAndTheIdleAddressEndTheDispatch)
{
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_exec_stats.pc0_reason, 4u);
    g_exec_stats.pc0_reason = 77;
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0xBFC10E10, 0xE10); // the ROM copy maps to the same key
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_exec_stats.pc0_reason, 77u);
}

TEST_F(SyscallTest, DecodesJumpStubs)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        uint32_t expected_pc;
    } cases[] = {
        {"jr t0", {0x01000008}, 0x80001234},
        {"j", {0x0800C000}, 0x80030000},
        {"lui/addiu/jr", {0x3C088001, 0x2508F000, 0x01000008}, 0x8000F000},
        {"lui/ori/jr", {0x3C088001, 0x35081234, 0x01000008}, 0x80011234},
        {"jump table", {0x3C088003, 0x25080100, 0x00044880, 0x01094021, 0x8D080000, 0x01000008}, 0x80040000},
        {"jump table, add", {0x3C088003, 0x25080100, 0x00044880, 0x01094020, 0x8D080004, 0x01000008}, 0x80040000},
        {"jump table, nop", {0x3C088003, 0x25080100, 0x00044880, 0x01094021, 0x8D080000, 0, 0x01000008}, 0x80040000},
    };
    for (const Case &c : cases) {
        for (uint32_t i = 0; i < 8; ++i)
            psx_write_word(kStub + 4 * i, 0);
        write_stub(kStub, c.words);
        psx_write_word(0x80030108, 0x80040000); // table entry for index 2
        cpu.gpr[kT0] = 0x80001234;
        cpu.gpr[kA0] = 2;
        cpu.pc = 0;
        psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
        EXPECT_EQ(cpu.pc, c.expected_pc) << c.name;
        EXPECT_EQ(cpu.gpr[kT0], 0x80001234u) << c.name; // the scratch register is not written
    }
}

TEST_F(SyscallTest, AddiuStubSetsItsDelaySlotRegisterOnly)
{
    // addiu t2,zero,0xB0 / jr t2 / addiu t1,zero,0x3D
    write_stub(kStub, {0x240A00B0, 0x01400008, 0x2409003D});
    cpu.gpr[kT2] = 0x5555;
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
    EXPECT_EQ(cpu.pc, 0xB0u);
    EXPECT_EQ(cpu.gpr[kT1], 0x3Du);
    EXPECT_EQ(cpu.gpr[kT2], 0x5555u);
    // a delay slot aimed at r0 leaves it 0
    write_stub(kStub, {0x240AFFF0, 0x01400008, 0x24000005});
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
    EXPECT_EQ(cpu.pc, 0xFFFFFFF0u);
    EXPECT_EQ(cpu.gpr[0], 0u);
}

// Code at an unknown target that begins with a transfer whose delay slot
// sets a register (a tail jump passing its argument) continues at the
// target with the slot run, each time: the stub forms with such a slot are
// left to the interpreter, the other transfers are no stubs at all.
TEST_F(SyscallTest, ADelaySlotRunsBeforeTheTargetOfEveryTransferKind)
{
    namespace m = mips;
    constexpr uint32_t kTarget = 0x80030000;
    const m::Reg a1 = m::a1, s1 = m::s1, t0 = m::t0, t1 = m::t1;
    const struct {
        const char *name;
        std::vector<uint32_t> words;
        uint32_t pc;
    } cases[] = {
        {"j", {m::j(kTarget), m::move(a1, s1)}, kTarget},
        {"jr", {m::jr(t0), m::move(a1, s1)}, kTarget},
        {"jalr", {m::jalr(m::t8, t0), m::move(a1, s1)}, kTarget},
        {"b", {m::b(15), m::move(a1, s1)}, kStub + 0x40},
        {"addiu/jr", {m::li(t1, 0x7F0), m::jr(t1), m::addu(a1, s1, m::zero)}, 0x7F0},
        {"lui/ori/jr", {m::lui(t1, kTarget >> 16), m::ori(t1, t1, 0x10), m::jr(t1), m::move(a1, s1)},
         kTarget + 0x10},
        {"jump table",
         {m::lui(t1, 0x8003), m::addiu(t1, t1, 0x100), m::sll(m::t2, m::a0, 2), m::addu(t1, t1, m::t2),
          m::lw(t1, 0, t1), m::jr(t1), m::move(a1, s1)},
         kTarget},
    };
    psx_write_word(0x80030108, kTarget); // the table's entry for index 2
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 16; ++i)
            psx_write_word(kStub + 4 * i, 0);
        write_stub(kStub, c.words);
        for (const uint32_t value : {0x11u, 0x22u}) {
            cpu.gpr[kA0] = 2;
            cpu.gpr[a1] = 0x1F800000; // left from before: the slot replaces it
            cpu.gpr[s1] = value;
            cpu.gpr[t0] = kTarget;
            cpu.pc = 0x1234;
            psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
            EXPECT_EQ(cpu.pc, c.pc);
            EXPECT_EQ(cpu.gpr[a1], value);
        }
    }
}

// A shape the stub decoding does not take is an unknown target: it is
// recorded, and the interpreter runs the words there up to their first jump
// (the words after each partial form are nops, then JR ra).
TEST_F(SyscallTest, PartialStubsAreRecordedAndInterpreted)
{
    constexpr uint32_t kReturn = 0x80011110;
    const struct {
        std::vector<uint32_t> words;
        uint32_t pc;
    } partials[] = {
        {{0x254A00B0, 0x01400008}, 0x80006710},                                 // addiu t2,t2: rs not zero
        {{0x240A00B0, 0x01200008}, 0x80005550},                                 // jr t1 after setting t2
        {{0x3C088001, 0x2529F000, 0x01000008}, 0x80010000},                     // addiu of another register
        {{0x3C088001, 0x3508F000, 0x01200008}, 0x80005550},                     // jr of another register
        {{0x3C088003, 0x25080100, 0x00044880, 0x01094021, 0x8D090000}, kReturn}, // lw into another register
        {{0x3C088003, 0x25080100, 0x00044880, 0x01094021, 0x8D080000, 0, 0}, kReturn},
        {{0x00000000}, kReturn}, // a nop
    };
    psx_write_word(0x80030108, 0x80040000);
    for (const auto &c : partials) {
        for (uint32_t i = 0; i < 8; ++i)
            psx_write_word(kStub + 4 * i, 0);
        write_stub(kStub, c.words);
        write_stub(kStub + 32, {0x03E00008, 0}); // jr ra; nop
        cpu.gpr[kT0] = 0x80001234;
        cpu.gpr[kT1] = 0x80005550;
        cpu.gpr[kT2] = 0x80006660;
        cpu.gpr[kA0] = 2;
        cpu.gpr[kRa] = kReturn;
        cpu.pc = 0x1234;
        const uint64_t recorded = debug_unknown_dispatch_total();
        psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFF);
        EXPECT_EQ(debug_unknown_dispatch_total(), recorded + 1) << std::hex << c.words[0];
        EXPECT_EQ(cpu.pc, c.pc) << std::hex << c.words[0];
    }
}

TEST_F(SyscallTest, DispatcherRunsThroughAStubAtAnAddressWithoutCode)
{
    write_stub(kStub, {0x3C08BFC0, 0x25080200, 0x01000008}); // to 0xBFC00200: v0 = a0 * 2
    cpu.gpr[kA0] = 21;
    cpu.gpr[kRa] = 0;
    psx_dispatch(&cpu, kStub);
    EXPECT_EQ(cpu.gpr[kV0], 42u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(SyscallTest, SentinelOutsideAHandlerResumesAtAPendingAsyncReturn)
{
    const uint64_t traps = g_sentinel_reach_traps, fired = g_async_rfe_fire_count;
    g_async_rfe_resume_pc = 0x80010000;
    psx_unknown_dispatch(&cpu, PSX_EXCEPTION_SENTINEL, 0x48);
    EXPECT_EQ(cpu.pc, 0x80010000u);
    EXPECT_EQ(g_sentinel_reach_traps, traps + 1);
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
    EXPECT_EQ(g_sentinel_reach_async, 0x80010000u);

    // none pending: an ordinary address from here on, which the
    // interpreter runs (JR ra)
    g_async_rfe_resume_pc = 0;
    write_stub(PSX_EXCEPTION_SENTINEL, {0x03E00008, 0});
    cpu.gpr[kRa] = 0x80010040;
    psx_unknown_dispatch(&cpu, PSX_EXCEPTION_SENTINEL, 0x48);
    EXPECT_EQ(cpu.pc, 0x80010040u);
    EXPECT_EQ(g_sentinel_reach_traps, traps + 2);
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
    EXPECT_EQ(g_sentinel_reach_async, 0u);
}

// A gap in the translation runs in the interpreter unless a developer asks
// for a stop there (the switch set to a value not beginning with "0").
TEST_F(SyscallDeathTest, UnknownTargetsRunInTheInterpreterUnlessFailFastIsOn)
{
    cpu.gpr[kRa] = 0x80011111;
    cpu.gpr[kA0] = 0xA0;
    cpu.gpr[kA1] = 0xA1;
    const std::string message =
        "FAIL-FAST unknown dispatch: addr=0x80020000 phys=0x00020000 ra=0x80011111 a0=0x000000A0 a1=0x000000A1 "
        "\xE2\x80\x94 see psx_last_run_report.json\n(vidazeiler discovery gap: if addr is BIOS ROM, seed it "
        "\xE2\x80\x94 vidazeiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
        "instead)\n";
    for (const char *value : {"1", "yes"}) {
        const auto dir = crash_dir("fail_fast");
        EXPECT_EXIT(
            {
                setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", value, 1);
                psx_env_forget_all();
                if (chdir(dir.c_str()) == 0)
                    psx_unknown_dispatch(&cpu, kStub, 0x20000);
            },
            ::testing::ExitedWithCode(1), literal(message))
            << value;
        const std::string written = read_text(dir / "psx_crash.txt");
        EXPECT_EQ(written, message + "\n");
        EXPECT_EQ(written.find("RAM scan"), std::string::npos); // aligned targets are never scanned
        std::filesystem::remove_all(dir);
    }
    write_stub(kStub, {0x24020077, 0x03E00008, 0}); // addiu v0,zero,0x77; jr ra; nop
    for (const char *value : {static_cast<const char *>(nullptr), "", "0"}) {
        if (value)
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", value, 1);
        else
            unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        psx_env_forget_all();
        cpu.gpr[kV0] = 0;
        cpu.gpr[kRa] = 0x80011110;
        cpu.pc = 0x1234;
        psx_unknown_dispatch(&cpu, kStub, 0x20000);
        EXPECT_EQ(cpu.gpr[kV0], 0x77u) << (value ? value : "(unset)");
        EXPECT_EQ(cpu.pc, 0x80011110u) << (value ? value : "(unset)");
    }
    survive_unknown_targets(true);
}

} // namespace
