// The hand-written program of demo/tests/mixedtext, whose text mixes code
// with strings, a font, literal pools, jump tables, padding and a table of
// routine pointers, translated without its ELF. The translated open BIOS
// boots from the reset vector and hands over to it; it runs translated,
// and again with the interpreter alone (PSX_FORCE_INTERP), and both runs
// must leave the same result words. A run ends when the program's
// completion marker appears in RAM (it then spins on `b self`), or when a
// cycle budget runs out.
#include "mixedtext.h"

#include "function_lockstep.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "devices/sio/sio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint64_t kCycleBudget = 60000000; // the boot and the program take a few million

uint32_t result(uint32_t index)
{
    return ram_word(MIXED_RESULT_ADDRESS + 4 * index);
}

bool program_done()
{
    return result(MIXED_R_DONE) == MIXED_DONE;
}

struct ProgramRun {
    std::vector<uint32_t> words;   // the result words
    uint64_t interpreted = 0;      // guest instructions the interpreter ran
};

class MixedTextTest : public OpenBiosBootTest {
protected:
    ExeFile exe_;
    Bytes elf_;

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        exe_ = read_exe_file(VELMORANT_MIXEDTEXT_EXE);
        ASSERT_FALSE(exe_.payload.empty()) << VELMORANT_MIXEDTEXT_EXE;
        elf_ = read_file(VELMORANT_MIXEDTEXT_ELF);
        ASSERT_FALSE(elf_.empty()) << VELMORANT_MIXEDTEXT_ELF;
    }

    void TearDown() override
    {
        psx_devices_install(nullptr);
        sio_init();
        OpenBiosBootTest::TearDown();
    }

    uint32_t symbol(const char *name) const
    {
        const uint32_t address = elf_symbol(elf_, name);
        EXPECT_NE(address, 0u) << name;
        return address;
    }

    // The image's word at a guest address of the program.
    uint32_t image_word(uint32_t address) const
    {
        return le32(&exe_.payload[(address & kPhysMask) - exe_.load]);
    }

    // Boots from the reset vector into the program (the hand-over block
    // names it) until it sets its completion marker; with `interpreted`,
    // the interpreter runs every instruction of the program.
    void boot(bool interpreted, ProgramRun *run)
    {
        ScopedEnv env("PSX_FORCE_INTERP", interpreted ? "1" : nullptr);
        std::memcpy(memory_get_ram_ptr() + exe_.load, exe_.payload.data(), exe_.payload.size());
        register_program_text(exe_.load, exe_.payload);
        hand_over(exe_.entry, exe_.gp);
        sio_init();
        psx_devices_install(boot_serial_devices());
        boot_run().stop_when = program_done;

        const uint64_t before = g_dirty_ram_insns_run;
        run_from_reset(kCycleBudget);
        run->interpreted = g_dirty_ram_insns_run - before;
        ASSERT_FALSE(boot_run().budget_hit) << "the program did not finish; TTY:\n" << tty_text();
        ASSERT_TRUE(boot_run().stopped) << tty_text();
        for (uint32_t i = 0; i < MIXED_R_WORDS; ++i)
            run->words.push_back(result(i));
    }

    // The machine as SetUp leaves it, for a second boot in the same test.
    void reset_machine()
    {
        psx_devices_install(nullptr);
        OpenBiosBootTest::TearDown();
        OpenBiosBootTest::SetUp();
        std::memset(memory_get_ram_ptr() + (MIXED_RESULT_ADDRESS & kPhysMask), 0, 4 * MIXED_R_WORDS);
    }

    // What the program computes, from its own image where it reads data.
    std::vector<uint32_t> expected_words() const
    {
        uint32_t font_sum = 0;
        for (uint32_t i = 0; i < 8; ++i)
            font_sum += image_word(symbol("font") + 4 * i);
        const uint32_t in = MIXED_STEP_INPUT;
        return {MIXED_DONE, MIXED_MESSAGE_LENGTH, font_sum, MIXED_POOL_SUM,
                11, 22, 33, 44, 99,
                in * 2, in + 100, 0u - in,
                7 * 2, 9 * 9,
                MIXED_MESSAGE_LENGTH * 3, MIXED_TAIL};
    }
};

TEST_F(MixedTextTest, TranslatedRunLeavesTheWordsOfTheInterpretedRun)
{
    ProgramRun translated, interpreted;
    boot(false, &translated);
    ASSERT_FALSE(HasFatalFailure());
    reset_machine();
    ASSERT_FALSE(HasFatalFailure());
    boot(true, &interpreted);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(translated.words, interpreted.words);
    EXPECT_EQ(translated.words, expected_words());
    // Only the two routines that nothing but a table in the data points at
    // ran in the interpreter in the translated run (six instructions).
    EXPECT_GE(translated.interpreted, 6u);
    EXPECT_LT(translated.interpreted, 40u);
    EXPECT_GT(interpreted.interpreted, 300u) << "the interpreter ran the whole program";
}

// Function lockstep over the translated run: every compiled function the
// interpreter's path entered, replayed through the interpreter from the same
// registers, made the same accesses and left the same registers.
TEST_F(MixedTextTest, FunctionLockstepFindsNoDivergenceInTheProgram)
{
    ProgramRun run;
    const FunctionLockstep lockstep = run_under_function_lockstep([&] { boot(false, &run); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.words, expected_words());
    EXPECT_GT(lockstep.record.segments_checked, 0u) << "functions were replayed and compared";
    EXPECT_EQ(lockstep.record.found, 0u) << lockstep.json;
}

// Without symbols, recursive descent found the routines, the cases of both
// jump tables and the routine whose address was built long before its call;
// the routines only data points at, and the data, were left out.
TEST_F(MixedTextTest, DiscoveryFoundTheCodeAndLeftTheData)
{
    for (const char *name : {"_start", "strlen", "sum_words", "pooled_sum", "classify", "step", "scale3", "halt"})
        EXPECT_EQ(psx_game_is_function_entry(symbol(name)), 1) << name;
    for (const char *table : {"classify_table", "step_table"}) {
        const uint32_t count = std::string(table) == "step_table" ? 3 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t target = image_word(symbol(table) + 4 * i);
            EXPECT_EQ(psx_game_is_function_entry(target), 1) << table << "[" << i << "]";
        }
    }
    EXPECT_EQ(psx_game_is_function_entry(symbol("tail")), 1) << "the jump to a constant address";
    for (const char *name : {"double_it", "square_it", "message", "font", "handlers", "pool"})
        EXPECT_EQ(psx_game_is_function_entry(symbol(name)), 0) << name;
}

} // namespace
