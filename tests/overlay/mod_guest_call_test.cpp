// A plugin's uncharged guest call into interpreted code that runs longer
// than a device service horizon: within its budget the clock and the CPU's
// timing fields come back as they were; past it the call says so, and the
// cycles stay charged.
#include "interp_fixture.h"

#include "mods/host_services.h"

using namespace mips;
using test_support::InterpTest;

namespace {

constexpr uint32_t kTurns = 20000; // three words a turn: well past 0x4000 cycles

class ModGuestCall : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        // v0 = a0 + kTurns, counted one turn at a time.
        put(kCode, {lui(t0, kTurns >> 16), ori(t0, t0, kTurns & 0xFFFF), move(v0, a0), addiu(t0, t0, -1),
                    bne(t0, zero, -2), addiu(v0, v0, 1), jr(ra), nop()});
        cpu.gpr[sp] = kStack;
    }
};

TEST_F(ModGuestCall, WithinItsBudgetTheCallCostsNoTime)
{
    cpu.muldiv_ready_cycle = 0x1111;
    const uint64_t clock = now();
    int exhausted = 7;
    uint64_t counted = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, kCode, kRet, 3, 0, 0, 0, 10000000, &exhausted, &counted),
              3 + kTurns);
    EXPECT_EQ(exhausted, 0);
    EXPECT_GT(counted, 3u * kTurns);
    EXPECT_EQ(now(), clock);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 0x1111u);
}

TEST_F(ModGuestCall, PastItsBudgetTheCallIsChargedAndSaysSo)
{
    const uint64_t clock = now();
    int exhausted = 0;
    uint64_t counted = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, kCode, kRet, 3, 0, 0, 0, 100, &exhausted, &counted),
              3 + kTurns);
    EXPECT_EQ(exhausted, 1);
    EXPECT_GT(counted, 3u * kTurns);
    EXPECT_GE(now(), clock + 3u * kTurns) << "the clock keeps what the call ran";

    exhausted = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged(&cpu, kCode, kRet, 0, 0, 0, 0, 100, &exhausted), kTurns);
    EXPECT_EQ(exhausted, 1) << "the form without the count";
}

} // namespace
