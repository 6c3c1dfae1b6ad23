// One guest clock for both execution paths: each test program run
// translated and then interpreted (its text marked as changed code, so that
// the dispatcher refuses every compiled function and the interpreter runs
// it) charges the same guest cycles, from the same timing state, whatever
// mix of loads, stores, calls, branches with work in their delay slots,
// multiply/divide and GTE transfers it runs.
#include "harness.h"

#include "guest_test.h"
#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/bus/psx_memory.h"
#include "overlay/dirty_ram.h"

#include <cstring>

namespace {

using translated::TranslatedTest;

class GuestTimeTest : public TranslatedTest {
protected:
    // The program's image as loaded and the timing state of a fresh CPU:
    // both runs start from the same machine.
    void fresh_start()
    {
        std::memcpy(memory_get_ram_ptr() + exe_.phys(), exe_.payload.data(), exe_.payload.size());
        std::memset(cpu.load_delay, 0, sizeof cpu.load_delay);
        cpu.load_delay[PSX_LD_PREV_TARGET] = PSX_LD_DUMMY_REG;
        cpu.load_delay[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
        cpu.load_latency = 0;
        cpu.muldiv_ready_cycle = 0;
        cpu.gte_ready_cycle = 0;
    }

    // The guest cycles of main(which) and the instructions interpreted meanwhile.
    uint64_t cycles_of(uint32_t which, uint64_t *interpreted)
    {
        const uint64_t start = psx_get_cycle_count(), insns = g_dirty_ram_insns_run;
        EXPECT_TRUE(run(which));
        EXPECT_EQ(guest_word(GUEST_RESULT_ADDRESS + 4), GUEST_RESULT_DONE);
        *interpreted = g_dirty_ram_insns_run - insns;
        return psx_get_cycle_count() - start;
    }
};

TEST_F(GuestTimeTest, InterpretedProgramsChargeWhatTranslatedOnesCharge)
{
    const struct {
        uint32_t which;
        const char *name;
    } programs[] = {
        {GUEST_PROG_LOOPS, "loops"},         {GUEST_PROG_RECURSION, "recursion"},
        {GUEST_PROG_FNPTR, "fnptr"},         {GUEST_PROG_SWITCH, "switch"},
        {GUEST_PROG_UNALIGNED, "unaligned"}, {GUEST_PROG_INT64, "int64"},
        {GUEST_PROG_MULDIV, "muldiv"},       {GUEST_PROG_COP0, "cop0"},
        {GUEST_PROG_CONTRACT, "contract"},   {GUEST_PROG_COP2, "cop2"},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        fresh_start();
        uint64_t interpreted = 0;
        const uint64_t translated = cycles_of(p.which, &interpreted);
        EXPECT_EQ(interpreted, 0u) << "the translated run ran compiled code only";

        fresh_start();
        dirty_ram_forget_text_image();
        dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
        const uint64_t by_interpreter = cycles_of(p.which, &interpreted);
        EXPECT_GT(interpreted, 0u) << "the interpreted run ran the interpreter";
        EXPECT_EQ(by_interpreter, translated);
        dirty_ram_set_bitmap_words(nullptr, 0); // compiled code again
        dirty_ram_register_text_image(exe_.phys(), exe_.payload.data(), exe_.size());
    }
}

} // namespace
