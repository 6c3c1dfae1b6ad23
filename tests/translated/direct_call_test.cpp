// Calls between compiled functions of the game: a JAL to a translated
// function calls it on the host and goes on at the return address, unless
// something the dispatcher does for a call (an interception hook, changed
// text) must see it; then the call leaves through the dispatcher as before.
#include "harness.h"

#include "guest_symbols.h"
#include "guest_test.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "overlay/dirty_ram.h"

#include <vector>

namespace {

using translated::TranslatedTest;

// Calls of fib the dispatcher traced, and those an interception hook saw.
uint32_t s_fib_dispatches = 0, s_fib_intercepted = 0;

void count_fib_dispatch(CPUState *, uint32_t pc)
{
    s_fib_dispatches += pc == GUEST_SYM_fib;
}

int count_fib_override(CPUState *, uint32_t phys)
{
    s_fib_intercepted += phys == (GUEST_SYM_fib & 0x1FFFFFFFu);
    return 0; // seen, not taken over
}

class DirectCallTest : public TranslatedTest {
protected:
    void SetUp() override
    {
        TranslatedTest::SetUp();
        s_fib_dispatches = s_fib_intercepted = 0;
        saved_trace_ = g_psx_host.trace_function_entry;
        g_psx_host.trace_function_entry = count_fib_dispatch;
    }

    void TearDown() override
    {
        g_psx_host.trace_function_entry = saved_trace_;
        g_psx_func_override_hook = nullptr;
        psx_cycle_sample_period = 0;
        psx_cycle_sample_hook = nullptr;
        TranslatedTest::TearDown();
    }

    // The recursion program's words as the guest left them, and the host's.
    static std::vector<uint32_t> guest_words()
    {
        std::vector<uint32_t> words;
        const uint32_t count = guest_word(GUEST_RESULT_ADDRESS);
        for (uint32_t i = 0; i < count && i < GUEST_RESULT_MAX; ++i)
            words.push_back(guest_word(GUEST_RESULT_ADDRESS + 8 + 4 * i));
        return words;
    }

    static std::vector<uint32_t> host_words()
    {
        std::vector<uint32_t> words(GUEST_RESULT_MAX, 0);
        words.resize(prog_recursion(words.data()));
        return words;
    }

    void (*saved_trace_)(CPUState *, uint32_t) = nullptr;
};

TEST_F(DirectCallTest, RecursiveCallsStayOnTheHostStack)
{
    ASSERT_TRUE(run(GUEST_PROG_RECURSION));
    EXPECT_EQ(guest_words(), host_words());
    EXPECT_EQ(s_fib_dispatches, 0u) << "every call of fib, also the first, was a direct call";
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DirectCallTest, AnInterceptionHookSeesEveryCall)
{
    g_psx_func_override_hook = count_fib_override;
    ASSERT_TRUE(run(GUEST_PROG_RECURSION));
    EXPECT_EQ(guest_words(), host_words());
    EXPECT_GT(s_fib_intercepted, 1000u) << "fib(18) is called thousands of times, each through the dispatcher";
    EXPECT_EQ(s_fib_dispatches, s_fib_intercepted);
}

// The hook installed, as the runtime installs hooks, from a call out in the
// middle of the recursion, when every call site of fib holds its approval:
// every call of fib from then on leaves for the dispatcher, where the hook
// sees it.
TEST_F(DirectCallTest, AnInterceptionHookInstalledDuringACallOutSeesEveryLaterCall)
{
    psx_cycle_sample_period = 4000;
    psx_cycle_sample_hook = [](uint64_t, uint32_t) {
        if (g_psx_func_override_hook || s_fib_dispatches)
            return;
        g_psx_func_override_hook = count_fib_override;
        psx_direct_calls_recheck();
    };
    ASSERT_TRUE(run(GUEST_PROG_RECURSION));
    EXPECT_EQ(guest_words(), host_words());
    ASSERT_NE(g_psx_func_override_hook, nullptr) << "the hook was installed during the run";
    EXPECT_GT(s_fib_intercepted, 1000u) << "the calls of fib after it went through the dispatcher";
    EXPECT_EQ(s_fib_dispatches, s_fib_intercepted);
}

TEST_F(DirectCallTest, ChangedTextOfTheCalleeIsRunByTheInterpreter)
{
    // The first word of fib, rewritten by a host store into the same word:
    // the bytes still equal the translated ones, calls stay direct.
    psx_host_write_word(GUEST_SYM_fib, image_word(GUEST_SYM_fib));
    ASSERT_TRUE(run(GUEST_PROG_RECURSION));
    EXPECT_EQ(s_fib_dispatches, 0u);

    // ackermann's delay-slot nop turned into another no-op: its recursive
    // calls leave for the dispatcher, which refuses the compiled function.
    psx_host_write_word(GUEST_SYM_ackermann + 4, 0x00000040u);
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_TRUE(run(GUEST_PROG_RECURSION));
    EXPECT_EQ(guest_words(), host_words());
    EXPECT_GT(dirty_ram_text_native_blocked(), 0u);
    EXPECT_GT(g_dirty_ram_insns_run, insns) << "the interpreter ran the changed function";
}

} // namespace
