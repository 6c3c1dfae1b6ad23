// Guest threads: the host fiber layer, and ChangeThread in both schemes
// (escapes through the scheduler loop, and host fibers) on test BIOS
// threads that ping-pong between two thread control blocks.
#include "dispatch_fixture.h"
#include "scratch_files.h"
#include "interrupt_delivery.h"

#include "core/bios/bios_hle.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_internal.h"
#include "core/exec/fibers.h"
#include "core/exec/scheduler.h"
#include "core/exec/traps.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"

#include <gtest/gtest-spi.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using test_support::DispatchTest;

namespace {

// These index cpu.gpr, and a thread control block keeps register i at offset 0x08 + 4 * i, so s1
// (17) is found at 0x4C. The block's resume address is at 0x88 and its status register at 0x94.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kK0 = 26, kS1 = 17, kS2 = 18, kS3 = 19, kS4 = 20, kSp = 29, kRa = 31;
// The word at kPcb points to the current thread's control block; kTable is the start of the array
// of blocks. SetUp publishes both addresses in low guest memory.
constexpr uint32_t kPcb = 0x80001000, kTable = 0x80002000;
// The BIOS hooks below receive physical addresses, so they test for 0x1FC00A00 where a thread
// starts at 0xBFC00A00.
constexpr uint32_t kThreadEntry = 0xBFC00A00, kChangeThreadPc = 0xBFC00904;
constexpr uint32_t kLog = 0x80001E40; // count, then the thread ids in order

// ---- The fiber layer ----

struct PingPong {
    void *main = nullptr;
    // Known only once psx_fiber_create has returned, so it is filled in before the first switch;
    // the fiber compares itself with it.
    void *self = nullptr;
    std::vector<int> order;
    int rounds = 0;
    // Address of a local on the fiber's own stack, from which the guard page test finds the
    // stack's mapping.
    uintptr_t stack_local = 0;
};

// Never returns: each switch into it runs one turn of the loop and hands control back to main, so
// its owner destroys it while it is suspended.
void ping_pong_fiber(void *param)
{
    PingPong *p = static_cast<PingPong *>(param);
    // The writes to both ends, through volatile, make the array really occupy the stack. Of a 256
    // KiB stack it leaves 56 KiB for everything else.
    volatile char big[200 * 1024]; // the stack holds more than 200 KiB
    big[0] = 1;
    big[sizeof big - 1] = 2;
    p->stack_local = reinterpret_cast<uintptr_t>(&big[0]);
    for (;;) {
        p->order.push_back(p->rounds++);
        EXPECT_EQ(psx_fiber_current(), p->self);
        // The next switch to this fiber continues after this call with its locals intact, so the
        // loop goes on to the following round number.
        psx_fiber_switch(p->main);
    }
}

TEST(HostFiber, ConvertIsIdempotentAndCurrentFollowsSwitches)
{
    // The calling thread needs a fiber handle of its own before the other fiber can switch back to
    // it.
    void *main = psx_fiber_convert_thread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), main);
    EXPECT_EQ(psx_fiber_current(), main);

    PingPong p;
    p.main = main;
    p.self = psx_fiber_create(256 * 1024, ping_pong_fiber, &p);
    ASSERT_NE(p.self, nullptr);
    for (int i = 0; i < 3; ++i) {
        p.order.push_back(100 + i);
        psx_fiber_switch(p.self);
        EXPECT_EQ(psx_fiber_current(), main);
    }
    // Main adds 100 + i before each switch and the fiber adds its round number during it, so
    // strict alternation is the only way to get this order.
    EXPECT_EQ(p.order, (std::vector<int>{100, 0, 101, 1, 102, 2}));
    psx_fiber_switch(main); // to the running fiber: nothing
    psx_fiber_destroy(main); // the running fiber is not destroyed
    EXPECT_EQ(psx_fiber_current(), main);
    psx_fiber_destroy(p.self);
    psx_fiber_destroy(nullptr);
}

TEST(HostFiber, BadRequestsMakeNoFiber)
{
    int x = 0;
    EXPECT_EQ(psx_fiber_create(0, ping_pong_fiber, &x), nullptr);
    // Adding even one page to SIZE_MAX would wrap to a small size, so this request checks that the
    // size is refused rather than wrapped. The parameter is not a PingPong, which does not matter
    // as no fiber ever runs.
    EXPECT_EQ(psx_fiber_create(SIZE_MAX, ping_pong_fiber, &x), nullptr);
    EXPECT_EQ(psx_fiber_create(256 * 1024, nullptr, &x), nullptr);
}

// One line of /proc/self/maps.
struct Mapping {
    // The range is half open: end is the first address past the mapping, so two neighbours meet
    // where one's end equals the other's start.
    uintptr_t start = 0, end = 0;
    std::string perms;
};

// Uses the first two fields of each line: "1000-3000 rw-p ..." gives start 0x1000, end 0x3000 and
// perms "rw-p". The addresses are hexadecimal without a prefix, hence the base 16.
std::vector<Mapping> read_maps()
{
    std::vector<Mapping> maps;
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string range, perms;
        s >> range >> perms;
        const size_t dash = range.find('-');
        const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        maps.push_back({start, end, perms});
    }
    return maps;
}

TEST(HostFiber, StackHasAnInaccessibleGuardPageBelowIt)
{
    PingPong p;
    p.main = psx_fiber_convert_thread();
    p.self = psx_fiber_create(256 * 1024, ping_pong_fiber, &p);
    ASSERT_NE(p.self, nullptr);
    // One turn of the fiber is needed to record stack_local; it then stays suspended, so its stack
    // is still mapped when the maps are read.
    psx_fiber_switch(p.self);
    const std::vector<Mapping> maps = read_maps();
    const Mapping *stack = nullptr, *guard = nullptr;
    for (const Mapping &m : maps)
        if (p.stack_local >= m.start && p.stack_local < m.end)
            stack = &m;
    ASSERT_NE(stack, nullptr);
    // Stacks grow downwards, so the guard is the mapping that ends exactly where the stack's
    // begins.
    for (const Mapping &m : maps)
        if (m.end == stack->start)
            guard = &m;
    ASSERT_NE(guard, nullptr);
    // The first three characters are read, write and execute; the fourth, private or shared, does
    // not matter here.
    EXPECT_EQ(guard->perms.substr(0, 3), "---");
    EXPECT_EQ(guard->end - guard->start, static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_GE(stack->end - stack->start, 256u * 1024);
    psx_fiber_destroy(p.self);
}

// ---- Guest threads ----

class GuestThreadTest : public DispatchTest {
protected:
    void SetUp() override
    {
        DispatchTest::SetUp();
        psx_host_threads_reset();
        // Low memory holds the pointer to the current-thread word, the table's address and its
        // size in bytes. With room for four blocks, tcb(3) is the last valid one and tcb(4) is
        // already outside.
        psx_write_word(0x108, kPcb);
        psx_write_word(0x110, kTable);
        psx_write_word(0x114, 4 * PSX_TCB_SIZE);
        // The word encodes lui k0,0xBFC0, placed at the general exception vector.
        psx_write_word(0x80000080, 0x3C1ABFC0);
        g_exec.scheduler.return_tcb = 0;
        g_exec_stats.pc0_reason = 0;
    }

    void TearDown() override
    {
        // The hook is a process-wide pointer, and one left set would go on seeing the blocks that
        // later tests run.
        g_psx_bios_hle_hook = nullptr;
        g_exec.handler.owner_fiber = nullptr;
        g_exec.delivery.pending_longjmp = 0;
        g_exec.scheduler.return_tcb = 0;
        psx_host_threads_reset();
        // This does not undo the choice of scheme, which holds for the rest of the process.
        unsetenv("PSX_HLE_SCHEDULER");
        unsetenv("PSX_FIBER_STACK_KB");
        DispatchTest::TearDown();
    }

    // Guest thread switches through the scheduler loop (the scheme is
    // chosen once per process; the fiber tests choose theirs in a process
    // of their own).
    static bool escape_scheme()
    {
        // The variable counts only if nothing in this process has asked for the scheme before. If
        // fibers were already chosen the result is false and the calling test skips itself.
        setenv("PSX_HLE_SCHEDULER", "1", 1);
        return psx_hle_scheduler_enabled() == 1;
    }

    // Blocks are 0xC0 bytes apart, so tcb(1) is 0x800020C0, the address that the sentinel test
    // expects in its message.
    static uint32_t tcb(uint32_t i) { return kTable + i * PSX_TCB_SIZE; }

    // A thread at the test BIOS's thread body: id s3, partner s1, s2
    // switches before it ends by jumping to s4 = 0.
    void write_thread(uint32_t t, uint32_t id, uint32_t partner, uint32_t switches, uint32_t status = 0x4000)
    {
        // Clearing the whole block gives every register not set below the value 0. That includes
        // s4, the address the thread jumps to when it ends.
        for (uint32_t off = 0; off < PSX_TCB_SIZE; off += 4)
            psx_write_word(t + off, 0);
        psx_write_word(t, status);
        psx_write_word(t + 0x08 + 4 * kS1, partner);
        psx_write_word(t + 0x08 + 4 * kS2, switches);
        psx_write_word(t + 0x08 + 4 * kS3, id);
        // Each id gets a stack top 0x400 bytes below the previous one: id 1 starts at kStack -
        // 0x400 and id 2 at kStack - 0x800.
        psx_write_word(t + 0x08 + 4 * kSp, kStack - 0x400 * id);
        psx_write_word(t + 0x88, kThreadEntry);
        // 0x404 is 0x401 with the interrupt enable pushed one level down the mode stack, the form
        // the status register has inside a handler.
        psx_write_word(t + 0x94, 0x404);
    }

    void make_current(uint32_t t) { psx_write_word(kPcb, t); }

    std::vector<uint32_t> thread_log()
    {
        std::vector<uint32_t> ids;
        const uint32_t n = psx_read_word(kLog);
        // The count comes from guest memory, so it is capped: the count word and 15 ids fill the
        // 64 bytes from 0x80001E40 to 0x80001E7F.
        for (uint32_t i = 0; i < n && i < 15; ++i)
            ids.push_back(psx_read_word(kLog + 4 + 4 * i));
        return ids;
    }

    // Runs thread t on the calling fiber from its control block.
    void run_from_block(uint32_t t)
    {
        make_current(t);
        // This loads the registers and returns the resume address but runs nothing; the dispatch
        // below starts the thread there.
        const uint32_t pc = psx_restore_context_from_tcb(&cpu, t);
        psx_dispatch(&cpu, pc);
    }

    void fill_registers()
    {
        // Each register gets a value of its own, r4 for example 0x1004, so a lost or swapped
        // register shows. Register 0 is left out because it is fixed at zero on MIPS.
        for (uint32_t i = 1; i < 32; ++i)
            cpu.gpr[i] = 0x1000 + i;
        cpu.hi = 0x77;
        cpu.lo = 0x88;
        cpu.cop0[PSX_COP0_SR] = 0x401;
    }

    // ChangeThread to target from thread 0, refused before anything is
    // saved: the caller goes on at 0 with its registers as they were, and
    // thread 0's block keeps its resume address.
    void expect_refused_unsaved(uint32_t target)
    {
        fill_registers();
        // a0 = 3 selects ChangeThread and a1 names the target block. Both are set after the fill,
        // which would overwrite them.
        cpu.gpr[kA0] = 3;
        cpu.gpr[kA1] = target;
        // Copied once the arguments are in place, so a0 and a1 must survive the refused call as
        // well.
        const CPUState before = cpu;
        cpu.pc = kChangeThreadPc;
        EXPECT_EQ(psx_syscall(&cpu, 0), 0) << std::hex << target;
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0) << std::hex << target;
        // This holds only if the caller has prepared thread 0 with write_thread, which put the
        // entry address there; a save would have replaced it.
        EXPECT_EQ(psx_read_word(tcb(0) + 0x88), kThreadEntry); // nothing saved
    }
};

using EscapeSchemeTest = GuestThreadTest;

// The thread scheme is chosen once per process, so each host-fiber test
// runs in a fresh process of its own that chooses fibers; the escape tests
// run in this one.
class FiberSchemeTest : public GuestThreadTest {
protected:
    // Runs body in the child, whose failures are printed for the parent's
    // report of the child's output and end it with status 1.
    static void run_in_child(const std::function<void()> &body)
    {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // The choice has to come before body, since the first question about the scheme
            // settles it for the process.
            choose_fibers();
            body();
        }
        // A failed ASSERT returns only from body, so control still gets here and the failure is
        // counted. Results that are not failures are passed over.
        int failures = 0;
        for (int i = 0; i < results.size(); ++i) {
            const ::testing::TestPartResult &r = results.GetTestPartResult(i);
            if (!r.failed())
                continue;
            ++failures;
            std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.summary());
        }
        std::exit(failures ? 1 : 0);
    }

    void in_fiber_scheme(const std::function<void()> &body)
    {
        // In the threadsafe style the child starts the test program afresh and runs this one test
        // up to the statement. A plain fork would inherit a scheme that earlier tests had already
        // chosen.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The empty pattern matches whatever the child prints, so the exit status alone decides.
        EXPECT_EXIT(run_in_child(body), ::testing::ExitedWithCode(0), "");
    }

    void expect_fatal_in_fiber_scheme(const std::function<void()> &body, const char *message)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A body that returns normally ends the child with status 0, so a missing fatal exit fails
        // the test just as a wrong message does.
        EXPECT_EXIT(
            {
                test_files::work_in_scratch_folder();
                choose_fibers();
                body();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), message);
    }

    static void choose_fibers()
    {
        // Status 2 is neither the 0 nor the 1 that the two callers expect, so a child stuck with
        // the other scheme fails both kinds of test.
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        if (psx_hle_scheduler_enabled())
            std::exit(2);
    }
};

using FiberSchemeDeathTest = FiberSchemeTest;

TEST_F(GuestThreadTest, FiberStackSizeFollowsTheEnvironment)
{
    // Sizes under 256 KiB are raised to 256, negative ones included, while larger ones are taken
    // as given: 257 is not rounded. Empty counts as unset and gives 1024.
    struct Case {
        const char *value;
        size_t kib;
    } cases[] = {{nullptr, 1024}, {"", 1024}, {"100", 256}, {"256", 256}, {"257", 257}, {"4096", 4096}, {"-5", 256}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("PSX_FIBER_STACK_KB", c.value, 1);
        else
            unsetenv("PSX_FIBER_STACK_KB");
        // Numbers from the environment are cached at their first read, so without this each row
        // would see the value of the first.
        psx_env_forget_all();
        EXPECT_EQ(psx_host_thread_stack_bytes(), c.kib * 1024) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(GuestThreadTest, HostThreadRecordsAreFoundInTableOrder)
{
    EXPECT_EQ(psx_find_host_thread(tcb(1)), nullptr);
    PsxHostThread *a = psx_alloc_host_thread();
    a->tcb = tcb(1);
    // Two records may name the same block; the lookup then returns the earlier one in the table.
    PsxHostThread *b = psx_alloc_host_thread();
    b->tcb = tcb(1);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->in_use, 1u);
    EXPECT_EQ(a->fiber, nullptr);
    EXPECT_EQ(psx_find_host_thread(tcb(1)), a);
    // Clearing in_use is enough to free a record: the lookup skips it although its tcb field still
    // matches.
    a->in_use = 0;
    EXPECT_EQ(psx_find_host_thread(tcb(1)), b);
    EXPECT_EQ(psx_alloc_host_thread(), a); // the first free record, zeroed
    EXPECT_EQ(a->tcb, 0u);
}

TEST_F(GuestThreadTest, TcbStateIsZeroForInvalidBlocks)
{
    psx_write_word(tcb(1), 0x4000);
    EXPECT_EQ(psx_tcb_state(&cpu, tcb(1)), 0x4000u);
    // Three ways to be invalid: an address inside the table that is not the start of a block, the
    // first one past the end, and one block below the start.
    EXPECT_EQ(psx_tcb_state(&cpu, tcb(1) + 4), 0u);
    EXPECT_EQ(psx_tcb_state(&cpu, tcb(4)), 0u);
    EXPECT_EQ(psx_tcb_state(&cpu, kTable - PSX_TCB_SIZE), 0u);
}

// ---- Host fibers ----

TEST_F(FiberSchemeTest, ThreadsPingPongOnTwoFibers)
{
    in_fiber_scheme([&] {
        // A thread logs its id before each switch and once more before it ends, so 3 switches give
        // A four entries and 2 give B three.
        write_thread(tcb(0), 1, tcb(1), 3);
        write_thread(tcb(1), 2, tcb(0), 2);
        // Static because the hook is a plain function pointer, which a lambda that captures
        // anything cannot become.
        static std::vector<void *> s_b_fibers;
        g_psx_bios_hle_hook = [](CPUState *c, uint32_t phys) {
            // This is the physical address of 0xBFC00A20, where a thread goes on after its
            // ChangeThread returns. B comes back from two switches, so two fibers are recorded.
            if (phys == 0x1FC00A20 && psx_sched_current_tcb(c) == kTable + PSX_TCB_SIZE)
                s_b_fibers.push_back(psx_fiber_current());
            return 0;
        };
        run_from_block(tcb(0));
        // A, B, A, B, A, B; B ends and hands back to A, which ends its run
        EXPECT_EQ(thread_log(), (std::vector<uint32_t>{1, 2, 1, 2, 1, 2, 1}));
        EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
        EXPECT_EQ(g_psx_dispatch_depth, 0);
        const PsxHostThread *a = psx_find_host_thread(tcb(0));
        const PsxHostThread *b = psx_find_host_thread(tcb(1));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->fiber, psx_fiber_current()); // the main fiber
        // A runs on the fiber that was already there, so its record only refers to it, while B's
        // fiber was created for B.
        EXPECT_EQ(a->owns_fiber, 0u);
        EXPECT_EQ(b->owns_fiber, 1u);
        EXPECT_EQ(b->finished, 1u);
        EXPECT_EQ(b->return_tcb, tcb(0));
        ASSERT_EQ(s_b_fibers.size(), 2u);
        EXPECT_EQ(s_b_fibers[0], b->fiber); // reused, not made again
        EXPECT_EQ(s_b_fibers[1], b->fiber);
        EXPECT_EQ(psx_read_word(tcb(0) + 0x88), 0xBFC00A20u); // A was saved at its return address
    });
}

// The direct-call count limits the host frames on one stack: a thread 60
// calls deep that switches away and back is still 60 deep, whatever the other
// thread's stack held meanwhile.
TEST_F(FiberSchemeTest, EachFiberKeepsItsOwnDirectCallCount)
{
    in_fiber_scheme([&] {
        write_thread(tcb(0), 1, tcb(1), 0);
        write_thread(tcb(1), 2, tcb(0), 1); // switches back once
        // Thread 0 is played by the test itself: it calls ChangeThread directly, so the count of
        // 60 belongs to the stack that makes the call.
        make_current(tcb(0));
        cpu.gpr[kA0] = 3;
        cpu.gpr[kA1] = tcb(1);
        cpu.pc = kChangeThreadPc;
        psx_set_direct_call_depth(60);
        // Returns only after thread 1 has run on its own fiber and switched back.
        EXPECT_EQ(psx_syscall(&cpu, 0), 0);
        // Thread 1 is still suspended in its one switch, so the second entry it would log before
        // ending never comes.
        EXPECT_EQ(thread_log(), (std::vector<uint32_t>{2}));
        EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
        EXPECT_EQ(psx_direct_call_depth(), 60);
        psx_set_direct_call_depth(0);
    });
}

TEST_F(FiberSchemeTest, EndedThreadGoesBackAndStartsAgainOnANewFiber)
{
    in_fiber_scheme([&] {
        write_thread(tcb(0), 1, tcb(2), 1);
        write_thread(tcb(2), 3, tcb(0), 0); // ends at once
        run_from_block(tcb(0));
        EXPECT_EQ(thread_log(), (std::vector<uint32_t>{1, 3, 1}));
        const PsxHostThread *c = psx_find_host_thread(tcb(2));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->finished, 1u);

        // Again: the finished thread's fiber is replaced and it starts from
        // its block (resuming the old fiber would stop the program).
        psx_write_word(kLog, 0);
        // Thread 1's switch saved new registers and a new resume address over its block, so it has
        // to be written again. Thread 3 ended without switching, and its block still holds the
        // entry address.
        write_thread(tcb(0), 1, tcb(2), 1);
        run_from_block(tcb(0));
        EXPECT_EQ(thread_log(), (std::vector<uint32_t>{1, 3, 1}));
        EXPECT_EQ(psx_find_host_thread(tcb(2)), c); // the same record
        EXPECT_EQ(c->finished, 1u);
    });
}

TEST_F(FiberSchemeTest, ChangeThreadToTheRunningThreadReturnsAtOnce)
{
    in_fiber_scheme([&] {
        write_thread(tcb(0), 1, 0, 0);
        make_current(tcb(0));
        fill_registers();
        cpu.gpr[kA0] = 3;
        cpu.gpr[kA1] = tcb(0);
        cpu.pc = kChangeThreadPc;
        EXPECT_EQ(psx_syscall(&cpu, 0), 0);
        EXPECT_EQ(cpu.pc, 0u);
        // SetUp cleared this field, so the 1 comes from this call.
        EXPECT_EQ(g_exec_stats.pc0_reason, 1u);
        EXPECT_EQ(psx_read_word(tcb(0) + 0x88), kThreadEntry); // not saved
        EXPECT_EQ(psx_find_host_thread(tcb(0)), nullptr);     // no fiber work
    });
}

TEST_F(FiberSchemeTest, TargetNotInUseIsRefusedAfterTheSave)
{
    in_fiber_scheme([&] {
        write_thread(tcb(0), 1, 0, 0);
        // Status 0x1000 marks the block as not in use, where 0x4000 is a thread that can run. The
        // address itself is valid, so the refusal comes from the state alone.
        write_thread(tcb(1), 2, 0, 0, 0x1000);
        make_current(tcb(0));
        fill_registers();
        cpu.gpr[kA0] = 3;
        cpu.gpr[kA1] = tcb(1);
        cpu.gpr[kRa] = 0xBFC00400;
        const CPUState before = cpu;
        cpu.pc = kChangeThreadPc;
        // The caller was already saved with ra as its resume address, so it continues there with
        // result 1. A refusal before the save instead returns 0 and leaves pc at 0.
        EXPECT_EQ(psx_syscall(&cpu, 0), 1);
        EXPECT_EQ(cpu.pc, 0xBFC00400u); // continues at ra
        for (uint32_t i = 1; i < 32; ++i) {
            // By MIPS convention k0 is reserved for the kernel, and its value after this path is
            // not compared.
            if (i != kK0) {
                EXPECT_EQ(cpu.gpr[i], before.gpr[i]) << i;
            }
        }
        EXPECT_EQ(cpu.hi, 0x77u);
        EXPECT_EQ(cpu.lo, 0x88u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
        EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
        EXPECT_EQ(psx_find_host_thread(tcb(1)), nullptr);
    });
}

TEST_F(FiberSchemeTest, InvalidBlocksLetTheCallerGoOnUnsaved)
{
    in_fiber_scheme([&] {
        write_thread(tcb(0), 1, 0, 0);
        make_current(tcb(0));
        // The targets are an address inside the table but off a block boundary, the first address
        // past the table, and null.
        for (uint32_t target : {tcb(1) + 4, tcb(4), 0u})
            expect_refused_unsaved(target);
    });
}

TEST_F(FiberSchemeTest, PendingHandlerEscapeIsTakenOnTheFiberThatArmedIt)
{
    in_fiber_scheme([&] {
        write_thread(tcb(0), 1, tcb(1), 1);
        write_thread(tcb(1), 2, tcb(0), 1);
        static void *s_main = nullptr;
        s_main = psx_fiber_convert_thread();
        // B's first block leaves a "handler" whose buffer the main fiber armed.
        g_psx_bios_hle_hook = [](CPUState *c, uint32_t phys) {
            if (phys == 0x1FC00A00 && psx_sched_current_tcb(c) == kTable + PSX_TCB_SIZE) {
                // The jump buffer belongs to the main fiber's stack while B runs on another. The
                // escape therefore has to switch to the owner before it jumps, as longjmp cannot
                // cross from one stack to another.
                g_exec.handler.owner_fiber = s_main;
                psx_exception_longjmp();
            }
            return 0;
        };
        volatile bool landed = false;
        // The first return is 0 and starts the threads; the escape makes setjmp return a second
        // time, nonzero, on the main fiber. This frame must still be active then, which is why the
        // buffer is armed here.
        if (setjmp(g_exec.handler.jmpbuf) == 0)
            run_from_block(tcb(0));
        else
            landed = true;
        EXPECT_TRUE(landed);
        EXPECT_EQ(psx_fiber_current(), s_main);
        EXPECT_EQ(g_exec.delivery.pending_longjmp, 0u);
        EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0)); // A made current again
        // B was left at its first block, before it could log its id.
        EXPECT_EQ(thread_log(), (std::vector<uint32_t>{1}));
    });
}

TEST_F(GuestThreadTest, FullRecordTableIsFatal)
{
    // Fills every record with a distinct tcb value; these serve only as markers and need not be
    // block addresses.
    for (uint32_t i = 0; i < PSX_HOST_THREAD_MAX; ++i)
        psx_alloc_host_thread()->tcb = tcb(0) + i;
    // The request for one record too many is made in the child, so the parent's table is merely
    // full until TearDown resets it.
    EXPECT_EXIT((test_files::work_in_scratch_folder(), psx_alloc_host_thread()), ::testing::ExitedWithCode(1),
                "BIOS thread fiber table full");
}

TEST_F(FiberSchemeDeathTest, SentinelResumeAddressIsFatal)
{
    expect_fatal_in_fiber_scheme(
        [&] {
            write_thread(tcb(0), 1, tcb(1), 1);
            write_thread(tcb(1), 2, tcb(0), 1);
            // Written after write_thread, which would overwrite it with the entry address. Thread
            // 1 meets it when its switch loads this block, 0x800020C0.
            psx_write_word(tcb(1) + 0x88, PSX_EXCEPTION_SENTINEL);
            run_from_block(tcb(0));
        },
        "fatal: exception sentinel 0x80000048 persisted in TCB 0x800020C0 resume PC \\(restore_context_from_tcb\\)");
}

TEST_F(FiberSchemeDeathTest, FiberCreationFailureIsFatal)
{
    expect_fatal_in_fiber_scheme(
        [&] {
            // 10^12 KiB is about 931 TiB, more than the 128 TiB of address space an x86-64 process
            // normally gets, yet it still fits a 64-bit size without wrapping.
            setenv("PSX_FIBER_STACK_KB", "1000000000000", 1);
            psx_env_forget_all();
            write_thread(tcb(0), 1, tcb(1), 1);
            write_thread(tcb(1), 2, tcb(0), 1);
            run_from_block(tcb(0));
        },
        "psx_fiber_create failed for BIOS thread");
}

TEST_F(FiberSchemeDeathTest, ResumingAFinishedThreadFiberIsFatal)
{
    expect_fatal_in_fiber_scheme(
        [&] {
            write_thread(tcb(0), 1, tcb(1), 1);
            // With no switches to make, thread 2 ends at once, so its fiber is finished by the
            // time the run returns.
            write_thread(tcb(1), 2, tcb(0), 0);
            run_from_block(tcb(0));
            const PsxHostThread *b = psx_find_host_thread(tcb(1));
            // If the thread is missing or unfinished the body simply returns, and the child's
            // status 0 fails the test.
            if (b && b->finished)
                psx_fiber_switch(b->fiber);
        },
        "BIOS thread fiber returned with no scheduler target");
}

// ---- Escapes through the scheduler loop ----

TEST_F(EscapeSchemeTest, ThreadsPingPongThroughTheLoop)
{
    if (!escape_scheme()) {
        GTEST_SKIP() << "the fiber scheme was chosen earlier in this process";
    }
    write_thread(tcb(0), 1, tcb(1), 3);
    write_thread(tcb(1), 2, tcb(0), 2);
    make_current(tcb(0));
    const auto &escapes = g_exec_stats.scheduler.escapes;
    // The total keeps growing over the whole process, so the records of this run are found
    // relative to where it stood before.
    const uint64_t seq = escapes.total;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(thread_log(), (std::vector<uint32_t>{1, 2, 1, 2, 1, 2, 1}));
    EXPECT_EQ(g_exec.scheduler.escape.kind, static_cast<uint32_t>(PSX_SCHED_RUN_OVER));
    EXPECT_EQ(psx_find_host_thread(tcb(0)), nullptr); // no fibers in this scheme
    // five switches by ChangeThread, then the loop's switch back to A
    ASSERT_EQ(escapes.total, seq + 6);
    // Even records go from A to B and odd ones from B to A: A makes three of the five switches and
    // B two.
    for (uint64_t k = 0; k < 5; ++k) {
        const PsxSchedEscapeRecord &r = *escapes.at(seq + k);
        EXPECT_EQ(r.kind, 1u);
        EXPECT_EQ(r.from, tcb(k % 2));
        EXPECT_EQ(r.to, tcb((k + 1) % 2));
        EXPECT_EQ(r.pc, kChangeThreadPc);
        EXPECT_EQ(r.ra, 0xBFC00A20u);
    }
    const PsxSchedEscapeRecord &last = *escapes.at(seq + 5);
    // B has ended and names no successor, so this record comes from the scheduler loop handing
    // control back to A.
    EXPECT_EQ(last.from, tcb(1));
    EXPECT_EQ(last.to, tcb(0));
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
}

TEST_F(EscapeSchemeTest, ChangeThreadToTheRunningThreadReturnsAtOnce)
{
    if (!escape_scheme()) {
        GTEST_SKIP() << "the fiber scheme was chosen earlier in this process";
    }
    write_thread(tcb(0), 1, 0, 0);
    make_current(tcb(0));
    fill_registers();
    cpu.gpr[kA0] = 3;
    cpu.gpr[kA1] = tcb(0);
    const uint64_t seq = g_exec_stats.scheduler.escapes.total;
    cpu.pc = kChangeThreadPc;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.pc, 0u);
    // No new record: a switch to the running thread does not leave through the scheduler loop.
    EXPECT_EQ(g_exec_stats.scheduler.escapes.total, seq);
    EXPECT_EQ(psx_read_word(tcb(0) + 0x88), kThreadEntry);
}

TEST_F(EscapeSchemeTest, RefusalsBeforeTheSaveLetTheCallerGoOn)
{
    if (!escape_scheme()) {
        GTEST_SKIP() << "the fiber scheme was chosen earlier in this process";
    }
    write_thread(tcb(0), 1, 0, 0);
    // This scheme refuses a block not in use before the save, whereas the fiber scheme refuses the
    // same block after it. It can therefore share the unsaved check with the two invalid
    // addresses.
    write_thread(tcb(1), 2, 0, 0, 0x1000);
    make_current(tcb(0));
    for (uint32_t target : {tcb(1), tcb(1) + 8, tcb(4)}) {
        expect_refused_unsaved(target);
        EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
    }
}

// ---- Inside a nested handler ----

using HandlerChangeThreadTest = test_support::InterruptDeliveryTest<GuestThreadTest>;

TEST_F(HandlerChangeThreadTest, ResumesTheCurrentThreadAndAbandonsTheHandler)
{
    write_thread(tcb(0), 1, 0, 0);
    write_thread(tcb(1), 2, 0, 0);
    // Differs from the interrupted address 0x80010000, so exit_pc shows that control went to the
    // thread's saved address and not back to the interrupted code.
    psx_write_word(tcb(0) + 0x88, 0x80030000);
    psx_write_word(tcb(0) + 0x08 + 4 * kK0, 0x2626);
    make_current(tcb(0));
    static int s_result = -1;
    // Set again on each run because the static keeps its value when the test is repeated in one
    // process.
    s_result = -1;
    g_psx_bios_hle_hook = [](CPUState *c, uint32_t phys) {
        if (phys == 0x1FC00700) { // the handler's first block asks for another thread
            c->gpr[kA0] = 3;
            c->gpr[kA1] = kTable + PSX_TCB_SIZE;
            c->pc = 0xBFC00700;
            // The assignment takes place only if the call returns, so an unchanged -1 shows that
            // it did not.
            s_result = psx_syscall(c, 0);
        }
        return 0;
    };
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(s_result, -1); // no return: the handler was left by a long jump
    // The sequence number counts records written, so the newest is one before it, wrapped to the
    // ring's size.
    const PsxIrqCtxRecord &r = g_irqctx_ring[(g_irqctx_seq - 1) % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(r.exit_reason, 2u);
    EXPECT_EQ(r.exit_pc, 0x80030000u);
    EXPECT_EQ(cpu.pc, 0x80030000u);
    // write_thread stored id 1 in s3, so this value can be traced to thread 0's block; thread 1's
    // block would have given 2.
    EXPECT_EQ(cpu.gpr[kS3], 1u);       // the current thread's registers
    EXPECT_EQ(cpu.gpr[kK0], 0x2626u);  // k0 included
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(ram_word(0x1F0C), 0u); // the handler body never ran
}

} // namespace
