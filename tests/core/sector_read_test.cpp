// The BIOS sector read with idle waits, run on a synthetic CD-ROM kernel:
// the call vectors, the B0 dispatcher and the event words are set up in RAM
// as the built-in BIOS leaves them, and the test BIOS unit stands in for the
// kernel functions (see its header).
#include "dispatch_fixture.h"
#include "interrupt_delivery.h"

#include "core/bios/bios_sector_read.h"
#include "core/exec/exception.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"

#include <string>
#include <vector>

using test_support::DispatchTest;

extern "C" {
// Runs one stretch of the routine: it enters at cpu.pc, goes on to the next kernel call, and
// returns with the call's vector in pc, its function number in t1 and the address to resume at in
// ra.
void TestBIOS_func_1FC03A78(CPUState *cpu);
extern uint32_t TestBIOS_handler_mode;
}

namespace {

// The routine keeps its state in saved registers: s0 is the sector count, s1 the attempts left for
// the current seek or read call, and s2 the retries left after read errors.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT1 = 9, kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kS4 = 20,
                   kS5 = 21, kS6 = 22, kS7 = 23, kSp = 29, kRa = 31;
constexpr uint32_t kEntry = 0xBFC03A78;
// The routine's frame is 64 bytes, directly below the caller's stack pointer.
constexpr uint32_t kCallerSp = 0x801FFF00, kFrame = kCallerSp - 64;
constexpr uint32_t kCallerRa = 0x80012340, kDestination = 0x80100000;

// The synthetic kernel's script words (see the test BIOS unit).
constexpr uint32_t kDoneAt = 0x80001E00, kSeekFailures = 0x80001E10, kSeekDelay = 0x80001E14,
                   kSeeks = 0x80001E18, kReadFailures = 0x80001E1C, kReadDelay = 0x80001E20,
                   kReadErrors = 0x80001E24, kErrorCode = 0x80001E28, kErrors = 0x80001E2C,
                   kBodyPc = 0x80001E30, kTests = 0x80001E34;

class SectorReadTest : public DispatchTest {
protected:
    // Cycles until the next device event, as the idle wait sees it; 0xFFFFFFFF means that no event
    // is due.
    static inline uint32_t s_horizon = 0xFFFFFFFF;
    static uint32_t idle_horizon(uint32_t) { return s_horizon; }
    static void advance(uint32_t) {}
    // The only device reports whatever horizon the test has set and does nothing as time advances,
    // so the charges depend on s_horizon alone.
    static inline const PsxDeviceService kDevices[] = {{"idle", nullptr, idle_horizon, advance}};
    static inline const PsxDeviceTable kTable = {nullptr, kDevices, 1};

    void SetUp() override
    {
        DispatchTest::SetUp();
        s_horizon = 0xFFFFFFFF;
        TestBIOS_handler_mode = 0;
        psx_devices_install(&kTable);
        install_kernel();
        for (uint32_t a = 0x80001E00; a < 0x80001E40; a += 4)
            psx_write_word(a, 0);
        // With a delay of 1 the seek and the read are each done by their first event test; a test
        // that wants waiting raises it.
        psx_write_word(kSeekDelay, 1);
        psx_write_word(kReadDelay, 1);
        // A different value in each saved register lets expect_caller_restored notice a swapped
        // one as well as a lost one.
        for (uint32_t i = 0; i < 8; ++i)
            cpu.gpr[kS0 + i] = 0x5000 + i;
        cpu.gpr[kSp] = kCallerSp;
        cpu.gpr[kRa] = 0; // the caller's return ends the run
    }

    void TearDown() override
    {
        psx_devices_install(nullptr);
        DispatchTest::TearDown();
    }

    static void write_words(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }

    // The call vectors, the B0 dispatcher, the B-table entry of TestEvent
    // and the CD-ROM driver's event handles, as the built-in BIOS has them.
    static void install_kernel()
    {
        write_words(0xA0, {0x24082A80, 0x01000008, 0, 0});
        write_words(0xB0, {0x24082AA0, 0x01000008, 0, 0});
        write_words(0x2AA0, {0x3C080000, 0x250849CC, 0x00095080, 0x01485020, 0x8D4A0000, 0x240800B0, 0x01400008, 0});
        // The routine calls TestEvent as function 0x0B through the B0 vector. The table starts at
        // 0x49CC, and 0x49CC + 4 * 0x0B is 0x49F8.
        psx_write_word(0x49F8, 0xBFC0574C);
        // The handles are addresses of script words. The first is tested for completion and the
        // second for failure, in both phases; the third is tested only while reading.
        psx_write_word(0x4BE0, 0x80001E00);
        psx_write_word(0x4BD4, 0x80001E04);
        psx_write_word(0x4BD8, 0x80001E08);
    }

    void read_sectors(uint32_t count, uint32_t lba)
    {
        cpu.gpr[kA0] = count;
        cpu.gpr[kA1] = lba;
        cpu.gpr[kA2] = kDestination;
        // Follows the whole chain of kernel calls and resumes, and returns when the routine jumps
        // to the caller's ra, which is 0.
        psx_dispatch(&cpu, kEntry);
    }

    void expect_caller_restored()
    {
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(cpu.gpr[kS0 + i], 0x5000 + i) << "s" << i;
        EXPECT_EQ(cpu.gpr[kSp], kCallerSp);
        EXPECT_EQ(cpu.gpr[kRa], 0u);
    }

    // A frame as the routine's start leaves it, with the caller's s0..s7 as
    // 0x5000 + i, its ra and the destination.
    void prepare_frame()
    {
        // The saved registers start at offset 28, with ra at 60. The destination at 72 lies 8
        // bytes above the 64-byte frame, in the caller's slot for the third argument. The ending
        // paths reload from here, so a resume address can be entered without running the start.
        for (uint32_t i = 0; i < 8; ++i)
            psx_write_word(kFrame + 28 + 4 * i, 0x5000 + i);
        psx_write_word(kFrame + 60, kCallerRa);
        psx_write_word(kFrame + 72, kDestination);
        cpu.gpr[kSp] = kFrame;
    }

    // One entry of the routine at a resume address: the cycles it charged.
    uint64_t step_at(uint32_t pc)
    {
        const uint64_t before = psx_get_cycle_count();
        // v0 must already hold the result of the kernel call that is taken to have just returned
        // to pc.
        cpu.pc = pc;
        TestBIOS_func_1FC03A78(&cpu);
        return psx_get_cycle_count() - before;
    }

    // The mask folds an address from any segment into the 2 MB of RAM.
    static uint8_t ram_byte(uint32_t address) { return memory_get_ram_ptr()[address & 0x1FFFFF]; }
};

TEST(SectorRead, NoBuildSelectedIdleWaitFamily)
{
    EXPECT_EQ(psx_build_idle_wait_configure(), -1);
}

// ---- Whole reads through the dispatcher ----

TEST_F(SectorReadTest, ReadReturnsTheSectorCountWithTheCallerRestored)
{
    read_sectors(3, 16);
    EXPECT_EQ(cpu.gpr[kV0], 3u);
    expect_caller_restored();
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_read_word(kSeeks), 1u);
    EXPECT_EQ(psx_read_word(kTests), 2u); // done at the first test after seek and read
    EXPECT_EQ(psx_read_word(kErrors), 0u);
    EXPECT_EQ(psx_read_word(kBodyPc), 0u); // the translated body never ran
    // The position is left in the abandoned frame: sector 16 plus the 150 sectors of lead-in is
    // 166, which is 2 seconds and 16 frames, in BCD.
    EXPECT_EQ(ram_byte(kFrame + 16), 0x00);
    EXPECT_EQ(ram_byte(kFrame + 17), 0x02);
    EXPECT_EQ(ram_byte(kFrame + 18), 0x16);
}

TEST_F(SectorReadTest, PollingWaitsChargeUpToTheNextEvent)
{
    // No event is due, so one wait charges 0x4000 cycles. That is more than 3000, and the next
    // test for completion succeeds.
    psx_write_word(kSeekDelay, 3000);
    read_sectors(1, 0);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    // seek phase: done?, failed?, wait, done! ; read phase: done!
    EXPECT_EQ(psx_read_word(kTests), 4u);
}

TEST_F(SectorReadTest, PatchedTestEventPollsInSmallSteps)
{
    // With this entry changed, a wait is only 32 cycles long, so a delay of 3000 takes many rounds
    // of tests instead of one.
    psx_write_word(0x49F8, 0xBFC05800); // a game's own TestEvent
    psx_write_word(kSeekDelay, 3000);
    read_sectors(1, 0);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    expect_caller_restored();
    EXPECT_GT(psx_read_word(kTests), 10u);
}

TEST_F(SectorReadTest, ReadErrorRetriesFromTheSeek)
{
    // The first read fails with code 0x16, which uses up one retry and starts over with a second
    // seek.
    psx_write_word(kReadErrors, 1);
    read_sectors(2, 100);
    EXPECT_EQ(cpu.gpr[kV0], 2u);
    expect_caller_restored();
    EXPECT_EQ(psx_read_word(kErrors), 1u);
    EXPECT_EQ(psx_read_word(kErrorCode), 0x16u);
    EXPECT_EQ(psx_read_word(kSeeks), 2u);
}

TEST_F(SectorReadTest, SeekFailingEveryRetryReturnsMinusOne)
{
    // As many failures as s1 has attempts: the script counts down to 0, no seek is ever started,
    // and a single error 0x0B is reported.
    psx_write_word(kSeekFailures, 99999);
    read_sectors(1, 0);
    EXPECT_EQ(cpu.gpr[kV0], 0xFFFFFFFFu);
    expect_caller_restored();
    EXPECT_EQ(psx_read_word(kSeekFailures), 0u);
    EXPECT_EQ(psx_read_word(kSeeks), 0u);
    EXPECT_EQ(psx_read_word(kErrors), 1u);
    EXPECT_EQ(psx_read_word(kErrorCode), 0x0Bu);
}

TEST_F(SectorReadTest, UnlistedResumeAndHugeSectorsRunTheTranslatedBody)
{
    cpu.gpr[kRa] = 0;
    // This address lies inside the routine but is not one of its resume points, so the translated
    // body takes over; it records the pc it was entered with and leaves 0xB0D1 in v0.
    psx_dispatch(&cpu, 0xBFC03A88);
    EXPECT_EQ(psx_read_word(kBodyPc), 0xBFC03A88u);
    EXPECT_EQ(cpu.gpr[kV0], 0xB0D1u);

    // A value other than 0, so that the 0 recorded by the body differs from a word nobody wrote.
    psx_write_word(kBodyPc, 0x1234);
    // Adding 150 to 0x7FFFFF6A gives 0x80000000, which overflows a signed 32-bit value;
    // 0x7FFFFF69, used in the test of the start, is the last sector that does not.
    read_sectors(1, 0x7FFFFF6A);
    EXPECT_EQ(psx_read_word(kBodyPc), 0u); // entered at the start, pc unchanged
    EXPECT_EQ(cpu.gpr[kV0], 0xB0D1u);
    EXPECT_EQ(cpu.gpr[kSp], kCallerSp); // no frame
}

// ---- The start ----

TEST_F(SectorReadTest, StartBuildsTheFrameAndSeeksInBcd)
{
    // Each position is lba + 150 split into minutes, seconds and 75ths. 4350 gives 4500, exactly
    // one minute, and 449849 gives 99:59:74. The last row comes to minute 477218, of which the BCD
    // byte keeps only the low eight bits: 47721 tens end in hex digit 9, then 8 units, so 0x98.
    struct Case {
        uint32_t lba;
        uint8_t mm, ss, ff;
    } cases[] = {{0, 0x00, 0x02, 0x00},      {4350, 0x01, 0x00, 0x00},      {16, 0x00, 0x02, 0x16},
                 {449849, 0x99, 0x59, 0x74}, {0x7FFFFF69, 0x98, 0x35, 0x22}};
    for (const Case &c : cases) {
        for (uint32_t i = 0; i < 8; ++i)
            cpu.gpr[kS0 + i] = 0x5000 + i;
        cpu.gpr[kSp] = kCallerSp;
        cpu.gpr[kRa] = kCallerRa;
        cpu.gpr[kA0] = 7;
        cpu.gpr[kA1] = c.lba;
        cpu.gpr[kA2] = kDestination;
        // A pc of 0 means entry at the start, not a resume. An entry charges 32 cycles.
        EXPECT_EQ(step_at(0), 32u);
        EXPECT_EQ(ram_byte(kFrame + 16), c.mm) << c.lba;
        EXPECT_EQ(ram_byte(kFrame + 17), c.ss) << c.lba;
        EXPECT_EQ(ram_byte(kFrame + 18), c.ff) << c.lba;
        EXPECT_EQ(cpu.pc, 0xA0u);
        EXPECT_EQ(cpu.gpr[kT1], 0x78u);
        // The seek call comes back to the first resume point, with a0 pointing at the three BCD
        // bytes in the frame.
        EXPECT_EQ(cpu.gpr[kRa], 0xBFC03B78u);
        EXPECT_EQ(cpu.gpr[kA0], kFrame + 16);
        EXPECT_EQ(cpu.gpr[kSp], kFrame);
        EXPECT_EQ(cpu.gpr[kS0], 7u);
        // The attempts for the seek call; s2 below holds the ten retries after read errors.
        EXPECT_EQ(cpu.gpr[kS1], 99999u);
        EXPECT_EQ(cpu.gpr[kS2], 10u);
        EXPECT_EQ(cpu.gpr[kS3], 10u);
        EXPECT_EQ(cpu.gpr[kS4], 0x10000u);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(psx_read_word(kFrame + 28 + 4 * i), 0x5000 + i);
        EXPECT_EQ(psx_read_word(kFrame + 60), kCallerRa);
        EXPECT_EQ(psx_read_word(kFrame + 72), kDestination);
    }
}

// ---- Each resume point ----

TEST_F(SectorReadTest, ResumePointsCallTheNextKernelFunction)
{
    constexpr uint32_t kAny = 0xFFFFFFFF;
    // v0 is the result of the call that returned to pc. At 0xBFC03B78 a 0 with s1 at 5 counts down
    // to 4 and seeks again; with s1 at 1 it reaches 0 and reports error 0x0B through function
    // 0xA1. Once a seek or read is accepted, s1 stops being a counter and holds the call vector
    // 0xB0. A read error lowers s2, and a retry sets s1 back to 99999.
    struct Case {
        uint32_t pc, v0, s1, s2;
        uint32_t next_pc, t1, ra, a0, a1; // kAny: not checked
        uint32_t s1_after, s2_after;
    } cases[] = {
        // seek
        {0xBFC03B78, 0, 5, 10, 0xA0, 0x78, 0xBFC03B78, kFrame + 16, kAny, 4, 10},
        {0xBFC03B78, 0, 1, 10, 0xA0, 0xA1, 0xBFC03C38, 0x44, 0x0B, 0, 10},
        {0xBFC03B78, 1, 5, 10, 0xB0, 0x0B, 0xBFC03B9C, 0x80001E00, kAny, 0xB0, 10},
        {0xBFC03B90, 0, 5, 10, 0xB0, 0x0B, 0xBFC03B9C, 0x80001E00, kAny, 5, 10},
        {0xBFC03B9C, 0, 5, 10, 0xB0, 0x0B, 0xBFC03C78, 0x80001E04, kAny, 5, 10},
        {0xBFC03C78, 1, 5, 10, 0xA0, 0xA1, 0xBFC03C90, 0x44, 0x0C, 5, 10},
        // read
        {0xBFC03B9C, 1, 5, 10, 0xA0, 0x7E, 0xBFC03BC4, 3, kDestination, 99999, 10},
        {0xBFC03BC4, 0, 3, 10, 0xA0, 0x7E, 0xBFC03BC4, 3, kDestination, 2, 10},
        {0xBFC03BC4, 0, 1, 10, 0xA0, 0xA1, 0xBFC03CB0, 0x44, 0x0C, 0, 10},
        {0xBFC03BC4, 1, 5, 10, 0xB0, 0x0B, 0xBFC03BE8, 0x80001E00, kAny, 0xB0, 10},
        {0xBFC03BDC, 0, 5, 10, 0xB0, 0x0B, 0xBFC03BE8, 0x80001E00, kAny, 5, 10},
        {0xBFC03BE8, 0, 5, 10, 0xB0, 0x0B, 0xBFC03BFC, 0x80001E04, kAny, 5, 10},
        {0xBFC03BFC, 1, 5, 10, 0xA0, 0xA1, 0xBFC03CD0, 0x44, 0x16, 5, 9},
        {0xBFC03BFC, 0, 5, 10, 0xB0, 0x0B, 0xBFC03C10, 0x80001E08, kAny, 5, 10},
        {0xBFC03C10, 1, 5, 10, 0xA0, 0xA1, 0xBFC03C90, 0x44, 0x17, 5, 10},
        // retry after a read error
        {0xBFC03CD0, 0, 5, 3, 0xA0, 0x78, 0xBFC03B78, kFrame + 16, kAny, 99999, 3},
        {0xBFC03CD0, 0, 5, 0, 0xA0, 0xA1, 0xBFC03CE4, 0x44, 0x0C, 5, 0},
    };
    for (const Case &c : cases) {
        prepare_frame();
        // The sector count, which the rows that issue a read expect as its first argument.
        cpu.gpr[kS0] = 3;
        cpu.gpr[kS1] = c.s1;
        cpu.gpr[kS2] = c.s2;
        cpu.gpr[kV0] = c.v0;
        // No checked row expects this value in a1, so an argument that was never set cannot pass.
        cpu.gpr[kA1] = kAny;
        step_at(c.pc);
        const std::string where = std::to_string(c.pc) + "/" + std::to_string(c.v0);
        EXPECT_EQ(cpu.pc, c.next_pc) << where;
        EXPECT_EQ(cpu.gpr[kT1], c.t1) << where;
        EXPECT_EQ(cpu.gpr[kRa], c.ra) << where;
        EXPECT_EQ(cpu.gpr[kA0], c.a0) << where;
        if (c.a1 != kAny) {
            EXPECT_EQ(cpu.gpr[kA1], c.a1) << where;
        }
        EXPECT_EQ(cpu.gpr[kS1], c.s1_after) << where;
        EXPECT_EQ(cpu.gpr[kS2], c.s2_after) << where;
        EXPECT_EQ(cpu.gpr[kSp], kFrame) << where;
    }
}

TEST_F(SectorReadTest, SuccessAndFailureEndingsRestoreTheCaller)
{
    // The completed read returns the sector count from s0. The other four addresses are where
    // error reports return to, and each ends with -1.
    struct Case {
        uint32_t pc, v0, result;
    } cases[] = {{0xBFC03BE8, 1, 3},          {0xBFC03C38, 0, 0xFFFFFFFF}, {0xBFC03C90, 0, 0xFFFFFFFF},
                 {0xBFC03CB0, 0, 0xFFFFFFFF}, {0xBFC03CE4, 0, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        prepare_frame();
        // The registers hold other values than the frame, so 0x5000 + i can come only from
        // reloading it.
        for (uint32_t i = 1; i < 8; ++i)
            cpu.gpr[kS0 + i] = 0xAA;
        cpu.gpr[kS0] = 3;
        cpu.gpr[kV0] = c.v0;
        step_at(c.pc);
        EXPECT_EQ(cpu.gpr[kV0], c.result) << std::hex << c.pc;
        EXPECT_EQ(cpu.pc, kCallerRa) << std::hex << c.pc;
        EXPECT_EQ(cpu.gpr[kRa], kCallerRa);
        EXPECT_EQ(cpu.gpr[kSp], kCallerSp);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(cpu.gpr[kS0 + i], 0x5000 + i);
    }
}

TEST_F(SectorReadTest, SeekSuccessAndReadStartSetTheMipsRegisters)
{
    prepare_frame();
    // 0x77 marks a register as not yet written: an accepted seek clears s5 and s6, but s7 keeps
    // the mark until the read is accepted.
    cpu.gpr[kS5] = cpu.gpr[kS6] = cpu.gpr[kS7] = 0x77;
    cpu.gpr[kV0] = 1;
    step_at(0xBFC03B78);
    EXPECT_EQ(cpu.gpr[kS5], 0u);
    EXPECT_EQ(cpu.gpr[kS6], 0u);
    EXPECT_EQ(cpu.gpr[kS7], 0x77u);
    // Each step goes on from the registers the last one left; only v0 is set again, as the next
    // call's success.
    cpu.gpr[kV0] = 1;
    step_at(0xBFC03B9C);
    EXPECT_EQ(cpu.gpr[kS6], 0xA0u);
    EXPECT_EQ(cpu.gpr[kA2], 0x80u);
    cpu.gpr[kV0] = 1;
    step_at(0xBFC03BC4);
    EXPECT_EQ(cpu.gpr[kS6], 0u);
    EXPECT_EQ(cpu.gpr[kS7], 0u);
}

// ---- Idle waits ----

TEST_F(SectorReadTest, WaitChargesTheIdleHorizonOnlyOnTheBuiltInPath)
{
    // On the built-in path a wait charges the horizon, but at least 1 and at most 0x4000 cycles. A
    // changed word in the vector, the dispatcher or the table entry reduces it to 32, since a
    // replaced TestEvent may do more than poll. 0x9FC0574C is the same physical address as
    // 0xBFC0574C and so still counts as built in.
    struct Case {
        const char *name;
        uint32_t address, word; // a change to the kernel, 0: none
        uint32_t horizon;
        uint32_t charge;
    } cases[] = {
        {"built-in", 0, 0, 1000, 1000},
        {"no event", 0, 0, 0xFFFFFFFF, 0x4000},
        {"far event", 0, 0, 0x10000, 0x4000},
        {"event now", 0, 0, 0, 1},
        {"entry in another segment", 0x49F8, 0x9FC0574C, 1000, 1000},
        {"patched TestEvent", 0x49F8, 0xBFC05800, 1000, 32},
        {"patched B0 vector", 0xB0, 0x24082AA4, 1000, 32},
        {"B0 vector delay slot", 0xB8, 0x00000001, 1000, 32},
        {"B0 dispatcher table base", 0x2AA4, 0x250849D0, 1000, 32},
        {"B0 dispatcher delay slot", 0x2ABC, 0x00000001, 1000, 32},
    };
    for (const Case &c : cases) {
        // Undoes the word changed by the row before, which would otherwise keep the wait at 32.
        install_kernel();
        if (c.address)
            psx_write_word(c.address, c.word);
        s_horizon = c.horizon;
        prepare_frame();
        // These follow the last event test of the seek phase and of the read phase. With v0 0
        // nothing has happened yet, so each waits and goes back to its phase's test for
        // completion.
        for (uint32_t pc : {0xBFC03C78u, 0xBFC03C10u}) {
            cpu.gpr[kV0] = 0;
            EXPECT_EQ(step_at(pc), 32u + c.charge) << c.name; // the entry's 32, then the wait
            EXPECT_EQ(cpu.pc, pc == 0xBFC03C78u ? 0xBFC03B90u : 0xBFC03BDCu) << c.name;
        }
    }
}

using SectorReadInterruptTest = test_support::InterruptDeliveryTest<SectorReadTest>;

TEST_F(SectorReadInterruptTest, DeliverableInterruptIsTakenAtTheResumeAddressWithoutWaiting)
{
    s_horizon = 1000;
    prepare_frame();
    // Raised before the step, so it is already pending when the routine comes to its wait.
    psx_irq_raise(0, 0);
    cpu.gpr[kV0] = 0;
    const uint64_t charged = step_at(0xBFC03C78);
    EXPECT_EQ(ram_word(0x1F0C), 1u);           // the handler ran once
    // The resume address is in place before the handler runs, so returning from the interrupt
    // carries on with the polling.
    EXPECT_EQ(ram_word(0x1F08), 0xBFC03B90u);  // with EPC at the resume address
    EXPECT_EQ(cpu.pc, 0xBFC03B90u);
    EXPECT_LT(charged, 32u + 1000);            // the wait charged nothing
    EXPECT_EQ(charged, 32u + 12);              // the entry and the handler's block
}

} // namespace
