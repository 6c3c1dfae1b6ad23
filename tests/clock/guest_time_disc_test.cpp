// One guest clock from the reset vector on: the guest-time program
// (demo/tests/clock) booted from its disc by the translated open BIOS, once
// with its translated game unit and once with all RAM code above the kernel
// area interpreted (PSX_FORCE_INTERP), reaches its start and end marks at
// the same guest cycle and leaves the same results. Between the marks it
// runs loads, stores, calls, branches with work in their delay slots,
// multiply/divide and GTE transfers while the vertical blank interrupts it.
// The two paths charge the same cycles for every block, so the counts are
// equal: no bound is needed. The game unit offers every block to the
// precise-slice gate, so the same holds with every block sliced (run
// instruction by instruction in the interpreter).
#include "clock.h"

#include "drive_eject.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "devices/cdrom/cdrom.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "overlay/precise_slice.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support;

// The boot and the program's work take well under this.
constexpr uint64_t kCycleBudget = 400000000;
// Guest cycles of an NTSC frame.
constexpr uint64_t kFrameCycles = 33868800 / 60;

// What one boot saw: the guest cycle at each mark, and what it left.
struct Boot {
    uint64_t start = 0, done = 0;
    uint32_t results[CLOCK_RESULT_WORDS + 1] = {};
    uint64_t interpreted = 0;
};

Boot s_boot;

// The program's byte stores pass through here: a store to the mark port
// notes the guest cycle, and the end mark ends the run.
void mark_write8(uint32_t address, uint32_t value)
{
    if ((address & 0x1FFFFFFFu) != (CLOCK_MARK_PORT & 0x1FFFFFFFu)) {
        psx_write_byte(address, value);
        return;
    }
    const uint64_t now = psx_get_cycle_count();
    if (value == CLOCK_MARK_START)
        s_boot.start = now;
    if (value == CLOCK_MARK_DONE) {
        s_boot.done = now;
        boot_run().stopped = true;
        boot_end_run();
    }
}

class GuestTimeDiscTest : public OpenBiosBootTest {
protected:
    ExeFile clock_;

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        clock_ = read_exe_file(VELMORANT_CLOCK_EXE);
        ASSERT_FALSE(clock_.payload.empty()) << VELMORANT_CLOCK_EXE;
    }

    void TearDown() override
    {
        g_psx_precise_slice = 0;
        psx_devices_install(nullptr);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        eject_cdrom();
        OpenBiosBootTest::TearDown();
    }

    // Powers the machine on and boots the disc until the end mark.
    Boot boot()
    {
        const std::string failure = boot_bring_up(cpu);
        EXPECT_TRUE(failure.empty()) << failure;
        psx_guest_tty_reset();
        g_psx_func_override_hook = boot_stop_at_idle;
        power_on_disc_devices();
        // The program's text is what its game unit was translated from; the
        // BIOS brings the same bytes in from the disc.
        register_program_text(clock_.load, clock_.payload);
        psx_devices_install(boot_disc_devices());
        cdrom_init(VELMORANT_CLOCK_CUE);
        cpu.write8 = mark_write8;

        s_boot = Boot{};
        const uint64_t insns = g_dirty_ram_insns_run;
        run_from_reset(kCycleBudget);
        s_boot.interpreted = g_dirty_ram_insns_run - insns;
        for (uint32_t i = 0; i <= CLOCK_RESULT_WORDS; ++i)
            s_boot.results[i] = ram_word(CLOCK_RESULT_ADDRESS + 4 * i);
        EXPECT_TRUE(boot_run().stopped) << "the end mark was not reached\n" << tty_text();
        return s_boot;
    }
};

TEST_F(GuestTimeDiscTest, TranslatedAndInterpretedRunsReachTheMarksAtTheSameCycle)
{
    const Boot translated = boot();
    ASSERT_NE(translated.done, 0u);
    EXPECT_EQ(translated.interpreted, 0u) << "the program ran compiled";
    EXPECT_EQ(translated.results[CLOCK_RESULT_WORDS], CLOCK_DONE);

    Boot interpreted;
    {
        ScopedEnv force("PSX_FORCE_INTERP", "1");
        interpreted = boot();
    }
    ASSERT_NE(interpreted.done, 0u);
    EXPECT_GT(interpreted.interpreted, 100000u) << "the program ran in the interpreter";

    EXPECT_GT(translated.done - translated.start, 5 * kFrameCycles) << "the work spans several vertical blanks";
    EXPECT_EQ(interpreted.start, translated.start);
    EXPECT_EQ(interpreted.done, translated.done);
    for (uint32_t i = 0; i <= CLOCK_RESULT_WORDS; ++i)
        EXPECT_EQ(interpreted.results[i], translated.results[i]) << "result word " << i;
}

TEST_F(GuestTimeDiscTest, RunWithEveryBlockSlicedReachesTheMarksAtTheTranslatedCycle)
{
    const Boot translated = boot();
    ASSERT_NE(translated.done, 0u);
    const uint64_t fired = g_slice_fired;
    Boot sliced;
    {
        ScopedEnv always("PSX_PRECISE_ALWAYS", "1");
        g_psx_precise_slice = 1;
        sliced = boot();
        g_psx_precise_slice = 0;
    }
    EXPECT_GT(g_slice_fired - fired, 100000u) << "the blocks ran in slices";
    EXPECT_EQ(sliced.start, translated.start);
    EXPECT_EQ(sliced.done, translated.done);
    for (uint32_t i = 0; i <= CLOCK_RESULT_WORDS; ++i)
        EXPECT_EQ(sliced.results[i], translated.results[i]) << "result word " << i;
}

} // namespace
