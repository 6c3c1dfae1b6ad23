// Translated text whose bytes change at run time: the dispatcher refuses the
// compiled function whose code range no longer equals the translated bytes,
// and the interpreter runs the new bytes in its place; compiled code goes on
// running everywhere else.
#include "harness.h"

#include "guest_symbols.h"
#include "guest_test.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "gte/pgxp.h"
#include "overlay/dirty_ram.h"
#include "overlay/patch_sites.h"

#include <vector>

namespace {

using translated::TranslatedTest;

class ChangedTextTest : public TranslatedTest {
protected:
    std::vector<uint32_t> host_words(uint32_t (*host)(uint32_t *))
    {
        std::vector<uint32_t> words(GUEST_RESULT_MAX, 0);
        words.resize(host(words.data()));
        return words;
    }

    static std::vector<uint32_t> guest_words()
    {
        std::vector<uint32_t> words;
        if (guest_word(GUEST_RESULT_ADDRESS + 4) != GUEST_RESULT_DONE)
            return words;
        const uint32_t count = guest_word(GUEST_RESULT_ADDRESS);
        for (uint32_t i = 0; i < count && i < GUEST_RESULT_MAX; ++i)
            words.push_back(guest_word(GUEST_RESULT_ADDRESS + 8 + 4 * i));
        return words;
    }
};

TEST_F(ChangedTextTest, ChangedByteRunsInTheInterpreter)
{
    const std::vector<uint32_t> host = host_words(prog_contract);
    ASSERT_TRUE(run(GUEST_PROG_CONTRACT));
    ASSERT_EQ(guest_words(), host);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
    const uint64_t insns = g_dirty_ram_insns_run;

    // alias_routine begins with addiu a0,a0,100: a guest store changes the
    // immediate's low byte to 50.
    ASSERT_EQ(image_word(GUEST_SYM_alias_routine), 0x24840064u);
    psx_write_byte(GUEST_SYM_alias_routine, 50);

    ASSERT_TRUE(run(GUEST_PROG_CONTRACT));
    std::vector<uint32_t> expected = host;
    expected[0] = (5 + 50) * 2; // alias_routine(5)
    EXPECT_EQ(guest_words(), expected) << "alias_second, sharing the routine's code, still returns a * 2";
    EXPECT_GT(dirty_ram_text_native_blocked(), 0u) << "the compiled routine was refused";
    EXPECT_GT(g_dirty_ram_insns_run, insns) << "the interpreter ran the new bytes";
    uint64_t mismatches = 0;
    uint32_t record[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, record);
    EXPECT_GT(mismatches, 0u);
    EXPECT_EQ(record[2], GUEST_SYM_alias_routine) << "the first differing byte";
    EXPECT_EQ(record[3], 50u);
    EXPECT_EQ(record[4], 100u);
}

TEST_F(ChangedTextTest, RestoredBytesRunCompiledAgain)
{
    psx_write_byte(GUEST_SYM_alias_routine, 50);
    ASSERT_TRUE(run(GUEST_PROG_CONTRACT));
    EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 8), 110u);

    psx_write_byte(GUEST_SYM_alias_routine, 100);
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_TRUE(run(GUEST_PROG_CONTRACT));
    EXPECT_EQ(guest_words(), host_words(prog_contract));
    EXPECT_EQ(g_dirty_ram_insns_run, insns) << "the bytes equal the translated ones again";
}

TEST_F(ChangedTextTest, HostStoreOverARecursiveFunctionKeepsTheResults)
{
    // The nop in the delay slot of ackermann's first branch becomes another
    // no-op (sll zero,zero,1): the recursive function now runs interpreted,
    // calling itself, and the program's words stay the host's.
    constexpr uint32_t kSlot = GUEST_SYM_ackermann + 4;
    ASSERT_EQ(image_word(kSlot), 0u);
    psx_host_write_word(kSlot, 0x00000040u);
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_TRUE(run(GUEST_PROG_RECURSION));
    EXPECT_EQ(guest_words(), host_words(prog_recursion));
    EXPECT_GT(dirty_ram_text_native_blocked(), 0u);
    EXPECT_GT(g_dirty_ram_insns_run, insns);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(ChangedTextTest, ChangedEntryOfTheProgramRunsInterpreted)
{
    // main's first instruction, lui v1,0x801F (the result area), changed to
    // name the same RAM through its uncached mirror: the driver runs in the
    // interpreter, calling the compiled programs.
    ASSERT_EQ(image_word(GUEST_SYM_main), 0x3C03801Fu);
    psx_host_write_word(GUEST_SYM_main, 0x3C03A01Fu);
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_TRUE(run(GUEST_PROG_LOOPS));
    EXPECT_EQ(guest_words(), host_words(prog_loops));
    EXPECT_GT(g_dirty_ram_insns_run, insns);
    EXPECT_GT(dirty_ram_text_native_blocked(), 0u);
}

TEST_F(ChangedTextTest, ALoopInChangedTextAsksCompiledCodeWhereverTheFullStepDoes)
{
    // prog_loops's move v1,zero before its summing loop, or rewritten as
    // addu by a load over the page: the same program, but its compiled code
    // is refused (and counted) wherever it is asked, also at every turn of
    // its loops, whose heads are entries of it, while the interpreter's runs
    // follow the loops' branches on the loaded page. Interpreted with the
    // fast paths and with every word through the full step, the answers,
    // instruction counts and guest cycles must agree, and the fast paths
    // must ask compiled code wherever the full step does. (They may ask once
    // more where a run hands a step back at an entry it has just asked
    // about.) So too with precision geometry tracking the runs, whose loops
    // turn in a function of their own.
    const uint32_t site = GUEST_SYM_prog_loops + 0xD8;
    ASSERT_EQ(image_word(site), 0x00001825u);
    psx_host_write_word(site, 0x00001821u);
    dirty_ram_mark_executable_range(site & 0x1FFFFFFFu, 4);
    struct Counts {
        std::vector<uint32_t> words;
        uint64_t insns, cycles, refused;
    };
    const auto run_loops = [&](bool full_step) {
        g_psx_draw_distance_clamp_live = full_step ? 1 : 0; // a live clamp table closes the fast paths
        const uint64_t insns = g_dirty_ram_insns_run, cycles = psx_get_cycle_count();
        const uint64_t refused = dirty_ram_text_native_blocked();
        const bool ran = run(GUEST_PROG_LOOPS);
        g_psx_draw_distance_clamp_live = 0;
        EXPECT_TRUE(ran);
        return Counts{guest_words(), g_dirty_ram_insns_run - insns, psx_get_cycle_count() - cycles,
                      dirty_ram_text_native_blocked() - refused};
    };
    run_loops(true); // every word executed once: both runs below meet marked code
    for (const bool tracked : {false, true}) {
        pgxp_set_enabled(tracked);
        pgxp_set_cpu_mode(tracked);
        const Counts full = run_loops(true);
        const Counts fast = run_loops(false);
        pgxp_settings_reset();
        EXPECT_EQ(fast.words, host_words(prog_loops)) << tracked;
        EXPECT_EQ(fast.words, full.words) << tracked;
        EXPECT_EQ(fast.insns, full.insns) << tracked;
        EXPECT_EQ(fast.cycles, full.cycles) << tracked;
        EXPECT_GE(fast.refused, full.refused) << tracked;
        EXPECT_GT(fast.refused, 100u) << "asked at the loops' turns" << tracked;
    }
}

// ackermann(2, 200) = 403 recurses some 400 calls deep. Compiled, every
// call goes back through the dispatcher loop and it runs; once its bytes
// changed, the interpreter must run its calls into the refused function in
// place: a host dispatch per guest call level would trip the dispatch
// recursion guard (PSX_RECURSION_LIMIT, 256) and halt the process.
void call_ackermann(CPUState *cpu, uint32_t n)
{
    cpu->gpr[4] = 2;
    cpu->gpr[5] = n;
    cpu->gpr[31] = 0;
    psx_dispatch(cpu, GUEST_SYM_ackermann);
}

TEST_F(ChangedTextTest, DeepRecursionRunsCompiled)
{
    cpu.gpr[29] = exe_.stack;
    ASSERT_TRUE(guarded(call_ackermann, 200, 100000000));
    EXPECT_EQ(cpu.gpr[2], 403u);
}

TEST_F(ChangedTextTest, DeepRecursionInChangedTextRunsInterpreted)
{
    psx_host_write_word(GUEST_SYM_ackermann + 4, 0x00000040u); // nop -> sll zero,zero,1
    cpu.gpr[29] = exe_.stack;
    ASSERT_TRUE(guarded(call_ackermann, 200, 100000000));
    EXPECT_EQ(cpu.gpr[2], 403u);
    EXPECT_GT(dirty_ram_text_native_blocked(), 0u);
}

} // namespace
