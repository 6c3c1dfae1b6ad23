// The guest function override table: statuses and their order, the views
// of one function, guards, credits, the package reset's packing and the
// listing's bounds.
#include "mods/func_override.h"

#include "bus_fixture.h"
#include "core/time/cycles.h"

#include <gtest/gtest.h>

namespace {

// A cached (KSEG0) address. Masked with 0x1FFFFFFF it becomes physical 0x00012000, the form the
// dispatch calls below take, and with 0x20000000 set it becomes 0xA0012000, the uncached view of
// the same function.
constexpr uint32_t kFn = 0x80012000u;
int g_handled;

// A result of 1 tells the dispatcher that the call is done, so dispatch answers 1 and the guest
// function is skipped.
int handled(CPUState *)
{
    ++g_handled;
    return 1;
}
// A result of 0 hands the call back: dispatch answers 0, as it does for an address without an
// entry.
int declined(CPUState *)
{
    return 0;
}

// The table and the hook outlive a test, so they are cleared on both sides of each one. The bus
// comes up before the reset and goes down after it.
class FuncOverride : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        func_override_reset_for_tests();
        g_handled = 0;
    }
    void TearDown() override
    {
        func_override_reset_for_tests();
        BusTest::TearDown();
    }
};

TEST_F(FuncOverride, StatusesInTheirOrder)
{
    const uint32_t guard = 0x27BDFFE8u;
    EXPECT_EQ(func_override_add("a", kFn, nullptr, 0), FUNC_OVERRIDE_BAD_ARGUMENT);
    // Credits below -1 are refused, while -1 itself is a valid value, as the credit test shows.
    EXPECT_EQ(func_override_add("a", kFn, handled, -2), FUNC_OVERRIDE_BAD_ARGUMENT);
    EXPECT_EQ(func_override_add_guarded("a", kFn, handled, &guard, 0, 0), FUNC_OVERRIDE_BAD_ARGUMENT);
    EXPECT_EQ(func_override_add_guarded("a", kFn, handled, nullptr, 1, 0), FUNC_OVERRIDE_BAD_ARGUMENT);
    // The package call accepts a null guard list only with a count of 0, so null with a count of 1
    // fails here while null with 0 succeeds in the packing test.
    EXPECT_EQ(func_override_add_package("a", kFn, handled, nullptr, 1, 0), FUNC_OVERRIDE_BAD_ARGUMENT);
    // The pointer leads to a single word, so a count of 5 has to be refused before the list is
    // read.
    EXPECT_EQ(func_override_add_package("a", kFn, handled, &guard, 5, 0), FUNC_OVERRIDE_BAD_ARGUMENT);
    EXPECT_EQ(func_override_add_package_scoped("a", kFn, handled, nullptr, 0, 0, nullptr, &guard),
              FUNC_OVERRIDE_BAD_ARGUMENT);
    // The address is judged after masking: 0xA0000000 is not zero, but its physical form is.
    EXPECT_EQ(func_override_add("zero", 0xA0000000u, handled, 0), FUNC_OVERRIDE_BAD_ARGUMENT);
    EXPECT_EQ(func_override_add("k0", kFn, handled, 0), FUNC_OVERRIDE_OK);
    // 0xA0012000 and 0x80012000 share physical 0x00012000, so the second view counts as the same
    // function.
    EXPECT_EQ(func_override_add("k1", kFn | 0x20000000u, handled, 0), FUNC_OVERRIDE_DUPLICATE);
    // Starts at 1 because "k0" already holds a slot. The null name shows that a name is optional.
    for (int i = 1; i < kFuncOverrideSlots; ++i)
        ASSERT_EQ(func_override_add(nullptr, kFn + 4u * i, handled, 0), FUNC_OVERRIDE_OK) << i;
    EXPECT_EQ(func_override_add("full", 0x80030000u, handled, 0), FUNC_OVERRIDE_FULL);
    // A full table is reported before a zero address.
    EXPECT_EQ(func_override_add("full", 0, handled, 0), FUNC_OVERRIDE_FULL);
    EXPECT_EQ(func_override_count(), kFuncOverrideSlots);
}

TEST_F(FuncOverride, TheHookIsInstalledOnlyWithEntries)
{
    // With an empty table the install leaves the hook null.
    func_override_install();
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
    ASSERT_EQ(func_override_add("k0", kFn, handled, 0), FUNC_OVERRIDE_OK);
    EXPECT_EQ(g_psx_func_override_hook, nullptr) << "registration does not install";
    func_override_install();
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    // Every view of the function reaches the one entry.
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kFn & 0x1FFFFFFFu), 1);
    EXPECT_EQ(func_override_dispatch(&cpu, (kFn | 0x20000000u) & 0x1FFFFFFFu), 1);
    // One instruction past the entry: only the exact start address matches.
    EXPECT_EQ(func_override_dispatch(&cpu, 0x12004u), 0);
    EXPECT_EQ(g_handled, 2);
}

TEST_F(FuncOverride, StaleGuardsRunTheGuestFunctionAndCountMisses)
{
    psx_host_write_word(kFn, 0x27BDFFE8u);
    psx_host_write_word(kFn + 4, 0xAFBF0010u);
    const uint32_t guards[] = {0x27BDFFE8u, 0xAFBF0010u};
    ASSERT_EQ(func_override_add_guarded("g", kFn, handled, guards, 2, 0), FUNC_OVERRIDE_OK);
    EXPECT_EQ(func_override_dispatch(&cpu, kFn & 0x1FFFFFFFu), 1);
    // Changes the second guarded word while the first still matches, so one differing word is
    // enough to bypass the handler.
    psx_host_write_word(kFn + 4, 0);
    EXPECT_EQ(func_override_dispatch(&cpu, kFn & 0x1FFFFFFFu), 0);
    EXPECT_EQ(func_override_dispatch(&cpu, kFn & 0x1FFFFFFFu), 0);
    uint64_t calls = 0, misses = 0;
    // The credit starts at 7 so that the 0 read back must have been written by the call.
    int32_t count = 0, credit = 7;
    ASSERT_EQ(func_override_get_ex(0, nullptr, 0, nullptr, &calls, &misses, &count, &credit), 1);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(misses, 2u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(credit, 0);
}

TEST_F(FuncOverride, ADecliningHandlerLeavesTheCallToTheGuest)
{
    // The credit of 100 would show up in the cycle count if a declined call were charged.
    ASSERT_EQ(func_override_add("d", kFn, declined, 100), FUNC_OVERRIDE_OK);
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(func_override_dispatch(&cpu, kFn & 0x1FFFFFFFu), 0);
    EXPECT_EQ(psx_get_cycle_count(), before);
}

TEST_F(FuncOverride, CreditsZeroAndSelfChargeNothingAHundredChargesAHundred)
{
    struct Case {
        int32_t credit;
        uint64_t charged;
    } cases[] = {{0, 0}, {-1, 0}, {100, 100}};
    for (const Case &c : cases) {
        // The cases share one address, so without this reset the second add would be a duplicate.
        func_override_reset_for_tests();
        ASSERT_EQ(func_override_add("c", kFn, handled, c.credit), FUNC_OVERRIDE_OK);
        // Settles batched cycles before the first reading, so that they cannot appear in the
        // difference.
        psx_cyc_batch_flush();
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(func_override_dispatch(&cpu, kFn & 0x1FFFFFFFu), 1);
        EXPECT_EQ(psx_get_cycle_count() - before, c.charged) << c.credit;
    }
}

TEST_F(FuncOverride, TheActiveFlagNamesARunningHandler)
{
    // Static because a lambda passed as a plain function pointer cannot capture. The -1 tells a
    // handler that never ran from one that saw 0.
    static int seen;
    seen = -1;
    ASSERT_EQ(func_override_add("a", kFn, [](CPUState *) {
                  seen = func_override_active();
                  return 1;
              }, 0),
              FUNC_OVERRIDE_OK);
    EXPECT_EQ(func_override_active(), 0);
    EXPECT_EQ(func_override_dispatch(&cpu, kFn & 0x1FFFFFFFu), 1);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(func_override_active(), 0);
}

TEST_F(FuncOverride, ThePackageResetPacksTheDirectEntries)
{
    ASSERT_EQ(func_override_add("first", kFn, handled, 0), FUNC_OVERRIDE_OK);
    ASSERT_EQ(func_override_add_package("pkg", kFn + 4, handled, nullptr, 0, 0), FUNC_OVERRIDE_OK);
    ASSERT_EQ(func_override_add("third", kFn + 8, handled, 0), FUNC_OVERRIDE_OK);
    func_override_install();
    // Answers 1 with one package entry present and 0 on the repeat below. Dropping index 1 moves
    // "third" from index 2 to 1, and the hook stays because entries remain.
    EXPECT_EQ(func_override_reset_package_armed(), 1);
    ASSERT_EQ(func_override_count(), 2);
    char name[64];
    uint32_t phys = 0;
    ASSERT_EQ(func_override_get(0, name, sizeof name, &phys, nullptr), 1);
    EXPECT_STREQ(name, "first");
    ASSERT_EQ(func_override_get(1, name, sizeof name, &phys, nullptr), 1);
    EXPECT_STREQ(name, "third");
    EXPECT_EQ(phys, (kFn + 8) & 0x1FFFFFFFu);
    EXPECT_NE(g_psx_func_override_hook, nullptr);
    EXPECT_EQ(func_override_reset_package_armed(), 0);
}

TEST_F(FuncOverride, TheListingsBounds)
{
    ASSERT_EQ(func_override_add("named", kFn, handled, 0), FUNC_OVERRIDE_OK);
    char name[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(func_override_get(-1, name, sizeof name, nullptr, nullptr), 0);
    EXPECT_EQ(func_override_get(1, name, sizeof name, nullptr, nullptr), 0);
    // A size of 1 leaves room for the terminator alone, so the second byte must keep its 'x'.
    ASSERT_EQ(func_override_get(0, name, 1, nullptr, nullptr), 1);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    // Four bytes hold three characters and the terminator, which cuts "named" to "nam".
    ASSERT_EQ(func_override_get(0, name, sizeof name, nullptr, nullptr), 1);
    EXPECT_STREQ(name, "nam");
}

} // namespace
