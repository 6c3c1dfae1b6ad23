// PSX_ switches: parse rules, numbers and the read-once cache.
#include "core/base/psx_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Both tests that use this name change the real process environment, so each unsets it before it
// ends; a leftover value would be visible to later tests in the process.
constexpr const char *kVar = "PSX_VELMORANT_TEST_SWITCH";

struct FlagCase {
    const char *value; // nullptr: unset
    int set_not_zero, unless_zero, begins_with_1;
};

TEST(Env, SwitchRules)
{
    // An empty value gives the same results as an unset one, and "00" counts as zero just as "0"
    // does.
    const FlagCase cases[] = {
        {nullptr, 0, 1, 0}, {"", 0, 1, 0},   {"0", 0, 0, 0},     {"00", 0, 0, 0}, {"1", 1, 1, 1},
        {"10", 1, 1, 1},    {"yes", 1, 1, 0}, {"off", 1, 1, 0}, {"2", 1, 1, 0},
    };
    for (const FlagCase &c : cases) {
        if (c.value)
            setenv(kVar, c.value, 1);
        else
            unsetenv(kVar);
        const char *shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(psx_env_flag(kVar, PSX_ENV_SET_NOT_ZERO), c.set_not_zero) << shown;
        EXPECT_EQ(psx_env_flag(kVar, PSX_ENV_UNLESS_ZERO), c.unless_zero) << shown;
        EXPECT_EQ(psx_env_flag(kVar, PSX_ENV_BEGINS_WITH_1), c.begins_with_1) << shown;
    }
    unsetenv(kVar);
}

TEST(Env, NumbersTakeTheLeadingInteger)
{
    // Parsing stops at the first non-digit, so "64kb" gives 64. A number too large for int64_t is
    // clamped to INT64_MAX and still counts as parsed, while a lone sign does not.
    struct Case {
        const char *text;
        int ok;
        int64_t value;
    } cases[] = {{"256", 1, 256},       {"64kb", 1, 64},  {"-3", 1, -3}, {"+7", 1, 7}, {"x1", 0, 0},
                 {"", 0, 0},            {"-", 0, 0},      {"99999999999999999999999", 1, INT64_MAX}};
    for (const auto &c : cases) {
        int64_t value = 0;
        EXPECT_EQ(psx_env_parse_int(c.text, &value), c.ok) << c.text;
        // Rows that fail make no claim about what the output then holds.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(psx_env_parse_int(nullptr, nullptr), 0);
}

TEST(Env, ValuesAreReadOnceUntilForgotten)
{
    static PsxEnvSwitch sw = PSX_ENV_SWITCH(kVar, PSX_ENV_SET_NOT_ZERO);
    static PsxEnvNumber num = PSX_ENV_NUMBER("PSX_VELMORANT_TEST_NUMBER", 32);
    setenv(kVar, "1", 1);
    unsetenv("PSX_VELMORANT_TEST_NUMBER");
    psx_env_forget_all();
    EXPECT_EQ(psx_env_switch(&sw), 1);
    EXPECT_EQ(psx_env_number(&num), 32);

    setenv(kVar, "0", 1);
    setenv("PSX_VELMORANT_TEST_NUMBER", "128", 1);
    EXPECT_EQ(psx_env_switch(&sw), 1); // cached
    // An absent variable is cached too: the default 32 stays although 128 is now set.
    EXPECT_EQ(psx_env_number(&num), 32);

    psx_env_forget_all();
    EXPECT_EQ(psx_env_switch(&sw), 0);
    EXPECT_EQ(psx_env_number(&num), 128);
    unsetenv(kVar);
    unsetenv("PSX_VELMORANT_TEST_NUMBER");
    // Forgetting after the unset keeps later reads from seeing this test's values.
    psx_env_forget_all();
}

} // namespace
