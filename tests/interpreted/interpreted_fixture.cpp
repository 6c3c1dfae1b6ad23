/*
 * Notes the interpreter's running totals before each test, so that the header's counts are
 * differences from there, and marks a loaded image as changed code.
 */
#include "interpreted_fixture.h"

namespace interpreted {

void InterpretedProgramTest::SetUp()
{
    GuestProgramTest::SetUp();
    insns_at_start_ = g_dirty_ram_insns_run;
    unsupported_at_start_ = g_dirty_ram_unsupported_midblock;
}

void InterpretedProgramTest::load(const char *path)
{
    ASSERT_TRUE(load_program(path));
    dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
}

std::vector<uint32_t> InterpretedProgramTest::result_words()
{
    std::vector<uint32_t> words;
    const uint32_t count = guest_word(GUEST_RESULT_ADDRESS);
    // An unfinished run or an oversized count gives an empty list, before any result word is read.
    if (guest_word(GUEST_RESULT_ADDRESS + 4) != GUEST_RESULT_DONE || count > GUEST_RESULT_MAX)
        return words;
    for (uint32_t i = 0; i < count; ++i)
        words.push_back(guest_word(GUEST_RESULT_ADDRESS + 8 + 4 * i));
    return words;
}

} // namespace interpreted
