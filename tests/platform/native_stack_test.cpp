// Names for code addresses from the program's own symbol table, looked up
// while the process exits.
#include "platform/native_stack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// A function of this program that the symbol table names.
extern "C" __attribute__((noinline)) int native_stack_test_named_function(int x)
{
    return x * 3 + 1;
}

namespace {

bool names_the_function()
{
    const auto address = reinterpret_cast<uintptr_t>(&native_stack_test_named_function);
    return psx::code_symbol(address + 1).symbol == "native_stack_test_named_function";
}

// The first lookup, made during the exit, by the exit function that runs
// first.
void look_up_first_during_the_exit()
{
    if (!names_the_function())
        _exit(1);
}

// A later lookup, from the exit function that runs last.
void look_up_again_at_the_end_of_the_exit()
{
    _exit(names_the_function() ? 0 : 2);
}

// A table built while the process already exits (a freeze dump taken on
// another thread during a slow exit) is not destroyed by that exit: a
// lookup later in the same exit still finds the names.
TEST(NativeStackDeathTest, TheSymbolTableFirstBuiltDuringTheExitLastsTheWholeExit)
{
    EXPECT_EXIT(
        {
            std::atexit(look_up_again_at_the_end_of_the_exit);
            std::atexit(look_up_first_during_the_exit);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
