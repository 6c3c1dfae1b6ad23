// Load timing: region costs, the load-delay scoreboard and the RAM fast paths.
#include "bus_fixture.h"

#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"
#include "core/time/load_timing.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

// Sets or unsets one variable for the guard's lifetime; both ends make the
// cached switches read the environment again.
class EnvGuard {
public:
    // A null value unsets the variable for the guard's lifetime; other values, "0" among them, are
    // set as given.
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        // The old text is copied into a string because the pointer from getenv may stop being
        // valid after a later setenv or unsetenv.
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        psx_env_forget_all();
    }
    // Guards nest: one made inside a test is destroyed before the fixture's guard of the same
    // name, so each puts back the value it found.
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
        psx_env_forget_all();
    }
    // A copy would restore the variable a second time, at the end of another lifetime.
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; the names used here are string
    // literals.
    const char *name_;
    // No value means the variable was unset before, so the destructor unsets it again instead of
    // setting it to empty text.
    std::optional<std::string> old_;
};

constexpr uint32_t kRamAddr = 0x80010000u;
// The four bytes differ, so a result shows which part was read: the low half is 0x1234, the low
// byte 0x34 and the half at offset 2 is 0xC0DE.
constexpr uint32_t kRamValue = 0xC0DE1234u;
constexpr uint32_t kScratchAddr = 0x1F800010u;
constexpr uint32_t kSpuAddr = 0x1F801C00u;
constexpr uint32_t kCdromAddr = 0x1F801800u;
constexpr uint32_t kNone = PSX_LD_DUMMY_REG;

// Gives the mask bit of register r, which must be below 32; reg(2) | reg(3) is 0xC.
constexpr uint32_t reg(uint32_t r)
{
    return 1u << r;
}

using Scoreboard = std::array<uint8_t, PSX_LD_ENTRIES>;

class LoadTiming : public test_support::BusTest {
protected:
    // The guards are built before SetUp and destroyed after TearDown, so all three variables stay
    // unset through both. A test changes one with a guard of its own.
    EnvGuard load_delay_{"PSX_LOAD_DELAY", nullptr};
    EnvGuard mmio_wait_{"PSX_MMIO_WAIT", nullptr};
    EnvGuard poll_proof_{"PSX_POLL_PROOF", nullptr};

    void SetUp() override
    {
        BusTest::SetUp();
        // Globals outlive a test, so they get known values here, after the base class has booted.
        g_ls_replay_active = 0;
        g_ram_read_watch_active = 0;
        g_event_step_conservative = 0;
        psx_guest_cycle_scale_set(1);
        psx_cycles_reset_for_boot();
        psx_advance_cycles(1); // the first charge services the devices
        psx_host_write_word(kRamAddr, kRamValue);
    }

    void TearDown() override
    {
        psx_guest_cycle_scale_set(1);
        psx_cycles_reset_for_boot();
        BusTest::TearDown();
    }

    // The cost is the clock's difference around the call, so f must not reset the clock or change
    // its scale.
    static uint64_t cost(const std::function<void()> &f)
    {
        const uint64_t before = psx_get_cycle_count();
        f();
        return psx_get_cycle_count() - before;
    }

    // A context with an empty scoreboard and no load in flight.
    void fresh_cpu()
    {
        psx_cpu_init_state(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0;
    }

    // Charges one instruction that reads the registers in the mask. It returns 1, or 0 when credit
    // left by an earlier load covers it.
    uint64_t step(uint32_t mask = 0)
    {
        return cost([&] { psx_cyc_step(&cpu, mask); });
    }

    // Returns a copy, so a board taken before a load can be compared with the one after it.
    Scoreboard scoreboard() const
    {
        Scoreboard s;
        std::copy(std::begin(cpu.load_delay), std::end(cpu.load_delay), s.begin());
        return s;
    }
};

// One way of making a load of `address` into `target`.
struct LoadForm {
    const char *name;
    uint32_t (*load)(CPUState *, uint32_t address, uint32_t target, uint32_t mask);
    // A form's result must equal kRamValue under this mask; 0 suits the form that returns no
    // value.
    uint32_t expected_mask; // of the RAM word, for forms that return a value
};

// Gives the void function the signature the table needs; the 0 it returns matches the expected
// mask of 0.
uint32_t timing_only(CPUState *cpu, uint32_t a, uint32_t d, uint32_t m)
{
    psx_cyc_load_word_timing_only(cpu, a, d, m);
    return 0;
}

const LoadForm kForms[] = {
    {"word", psx_cyc_load_word, 0xFFFFFFFFu},
    {"word_slow", psx_cyc_load_word_slow, 0xFFFFFFFFu},
    {"half", psx_cyc_load_half, 0xFFFFu},
    {"half_slow", psx_cyc_load_half_slow, 0xFFFFu},
    {"byte", psx_cyc_load_byte, 0xFFu},
    {"timing_only", timing_only, 0},
};

TEST_F(LoadTiming, ModelOffChargesAndChangesNothing)
{
    EnvGuard off("PSX_LOAD_DELAY", "0");
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    // Nonzero starting values make a write of zero show up as well as a write of new timing.
    cpu.load_delay[2] = 3;
    cpu.load_delay[PSX_LD_CONSUME] = 2;
    cpu.load_delay[PSX_LD_PENDING] = 4;
    cpu.load_latency = 5;
    const Scoreboard before = scoreboard();
    for (const LoadForm &f : kForms) {
        uint32_t value = 0;
        EXPECT_EQ(cost([&] { value = f.load(&cpu, kRamAddr, 7, reg(8)); }), 0u) << f.name;
        EXPECT_EQ(value, kRamValue & f.expected_mask) << f.name;
        EXPECT_EQ(cost([&] { f.load(&cpu, kSpuAddr, 7, reg(8)); }), 0u) << f.name;
        EXPECT_EQ(scoreboard(), before) << f.name;
        EXPECT_EQ(cpu.load_latency, 5u) << f.name;
    }
}

// The 8 cycles are 1 for the load's own step, 2 more because the instruction before was not a
// load, and a latency of 5. The latency is kept for later instructions to overlap.
TEST_F(LoadTiming, RamLoadAfterANonLoadCostsEight)
{
    for (const LoadForm &f : kForms) {
        fresh_cpu();
        // Puts a non-load before the load; directly after another load the cost would be 6.
        step();
        uint32_t value = 0;
        EXPECT_EQ(cost([&] { value = f.load(&cpu, kRamAddr, 2, reg(4)); }), 8u) << f.name;
        EXPECT_EQ(value, kRamValue & f.expected_mask) << f.name;
        EXPECT_EQ(cpu.load_latency, 5u) << f.name;
        // The target is only pending at this point: its credit appears when the next instruction
        // retires the load.
        EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 2u) << f.name;
    }
}

TEST_F(LoadTiming, BackToBackLoadCostsSixAndDropsTheFirstCredit)
{
    step();
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, kRamAddr, 2, reg(4)); }), 8u);
    // The second load follows a load, so the 2 extra cycles fall away: 1 + 5 = 6. Register 2 ends
    // with no credit, though the first load had a latency of 5.
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, kRamAddr + 4, 3, reg(4)); }), 6u);
    EXPECT_EQ(cpu.load_delay[2], 0u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PREV_TARGET], 2u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 3u);
}

TEST_F(LoadTiming, SameRegisterLoadReplacesThePendingOne)
{
    step();
    psx_cyc_load_word_slow(&cpu, kRamAddr, 2, 0);
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, kRamAddr, 2, 0); }), 6u);
    // With different registers this slot would hold the first target, 2. Here the second load
    // takes over the same target, so the slot is 0 and register 0 gains no credit either.
    EXPECT_EQ(cpu.load_delay[PSX_LD_PREV_TARGET], 0u);
    EXPECT_EQ(cpu.load_delay[0], 0u);
    EXPECT_EQ(cpu.load_delay[2], 0u);
}

// The load leaves a latency of 5, which becomes register 2's credit in the delay slot. The next
// five steps use it up at no cost, and the sixth costs 1 again. None of them reads register 2,
// which would end the credit early.
TEST_F(LoadTiming, LatencyOverlapsFiveFollowingInstructions)
{
    step();
    psx_cyc_load_word(&cpu, kRamAddr, 2, reg(4));
    EXPECT_EQ(step(reg(5)), 1u); // delay slot: the load retires here
    EXPECT_EQ(cpu.load_delay[2], 5u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_CONSUME], 2u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(step(reg(5) | reg(6)), 0u) << i;
    EXPECT_EQ(step(reg(5)), 1u);
}

// After the delay slot register 2 holds 5 credits. The step that reads it is still free, but the
// other 4 are lost, so the following steps cost 1 each.
TEST_F(LoadTiming, ReadingTheTargetUsesOneCreditAndClearsTheRest)
{
    step();
    psx_cyc_load_word(&cpu, kRamAddr, 2, reg(4));
    step();
    EXPECT_EQ(step(reg(2) | reg(3)), 0u);
    EXPECT_EQ(cpu.load_delay[2], 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(), 1u) << i;
}

TEST_F(LoadTiming, ScratchpadLoadChargesOnlyItsStep)
{
    step();
    // A stale value shows that the load writes a latency of 0 instead of leaving the field alone.
    cpu.load_latency = 9;
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, kScratchAddr, 2, 0); }), 1u);
    EXPECT_EQ(cpu.load_latency, 0u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 2u);
    EXPECT_EQ(step(), 1u);
    // The load retires like others, but with a credit of 0, so the step after it is not free.
    EXPECT_EQ(cpu.load_delay[2], 0u);
    EXPECT_EQ(step(), 1u);
}

TEST_F(LoadTiming, RegisterReadsWaitByDevice)
{
    step();
    // Step 1, 2 after a non-load, device wait 36 and a final 2 make 41. The last two parts form
    // the latency, 38.
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, kSpuAddr, 2, 0); }), 1u + 2 + 36 + 2);
    EXPECT_EQ(cpu.load_latency, 38u);
    // Starts again from an empty board, so the first load's credit cannot lower the second cost.
    fresh_cpu();
    step();
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, kCdromAddr, 2, 0); }), 1u + 2 + 6 + 2);
    EXPECT_EQ(cpu.load_latency, 8u);
}

// Without the device wait both loads cost 5 whatever the device or width, and the wait function
// itself returns 0.
TEST_F(LoadTiming, RegisterWaitsOffWithTheSwitch)
{
    EnvGuard off("PSX_MMIO_WAIT", "0");
    step();
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, kSpuAddr, 2, 0); }), 1u + 2 + 2);
    fresh_cpu();
    step();
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, kCdromAddr, 2, 0); }), 1u + 2 + 2);
    EXPECT_EQ(psx_mmio_read_wait(kSpuAddr, 4), 0u);
}

TEST(LoadTimingWait, RegisterWaitTable)
{
    // Rows pair addresses inside a register block with the first one past it, such as 0x1F801817
    // with wait 1 and 0x1F801818 with 0. At 0x1F801800 the wait grows by 6 per byte: 6, 12 and 24
    // for sizes 1, 2 and 4.
    struct Case {
        uint32_t phys, size, wait;
    } cases[] = {
        {0x1F801C00u, 4, 36}, {0x1F801DAEu, 2, 16}, {0x1F801FFEu, 1, 16}, {0x1F801800u, 1, 6},
        {0x1F801803u, 2, 12}, {0x1F80180Fu, 4, 24}, {0x1F801810u, 4, 1},  {0x1F801817u, 1, 1},
        {0x1F801818u, 4, 0},  {0x1F801820u, 4, 1},  {0x1F801828u, 4, 0},  {0x1F801040u, 2, 1},
        {0x1F80105Fu, 1, 1},  {0x1F801060u, 4, 0},  {0x1F801070u, 4, 1},  {0x1F801078u, 4, 0},
        {0x1F801080u, 4, 1},  {0x1F8010FFu, 1, 1},  {0x1F801000u, 4, 1},  {0x1F801020u, 4, 1},
        {0x1F801024u, 4, 0},  {0x1F801100u, 4, 1},  {0x1F80113Fu, 1, 1},  {0x1F801140u, 4, 0},
        {0x1F802000u, 1, 0},  {0x1F802C00u, 4, 0},  {0x1F803000u, 4, 0},  {0x1FC00000u, 4, 0},
        {0x00001000u, 4, 0},  {0x1F000000u, 4, 0},
    };
    // This test has no fixture guards, so the table holds only while the environment does not
    // switch the waits off.
    psx_env_forget_all();
    for (const Case &c : cases)
        EXPECT_EQ(psx_mmio_read_wait(c.phys, c.size), c.wait) << std::hex << c.phys;
}

TEST_F(LoadTiming, Lwc2ReadHasNoStep)
{
    step();
    uint32_t value = 0;
    // The 6 cycles are 2 after a non-load and a latency of 4, one less than a word load's 5; there
    // is no step to charge.
    EXPECT_EQ(cost([&] { value = psx_cyc_lwc2_read(&cpu, kRamAddr); }), 1u + 3 + 2);
    EXPECT_EQ(value, kRamValue);
    EXPECT_EQ(cpu.load_latency, 4u);
    // The value goes to no CPU register, so nothing is left pending on the scoreboard.
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], kNone);
    // A scratchpad load costs only its step, and this read has none, so it costs nothing.
    EXPECT_EQ(cost([&] { value = psx_cyc_lwc2_read(&cpu, kScratchAddr); }), 0u);
}

TEST_F(LoadTiming, PollProofAddsToMainRamLoadsOnTheTimingPath)
{
    EnvGuard proof("PSX_POLL_PROOF", "40");
    struct Case {
        const char *name;
        std::function<void(CPUState *)> load;
        uint64_t cycles;
    } cases[] = {
        {"word_slow ram", [](CPUState *c) { psx_cyc_load_word_slow(c, kRamAddr, 2, 0); }, 8 + 40},
        {"half_slow ram", [](CPUState *c) { psx_cyc_load_half_slow(c, kRamAddr, 2, 0); }, 8 + 40},
        {"byte ram", [](CPUState *c) { psx_cyc_load_byte(c, kRamAddr, 2, 0); }, 8 + 40},
        {"lwc2 ram", [](CPUState *c) { psx_cyc_lwc2_read(c, kRamAddr); }, 6 + 40},
        {"word fast path", [](CPUState *c) { psx_cyc_load_word(c, kRamAddr, 2, 0); }, 8},
        {"scratchpad", [](CPUState *c) { psx_cyc_load_word(c, kScratchAddr, 2, 0); }, 1},
        {"spu", [](CPUState *c) { psx_cyc_load_word(c, kSpuAddr, 2, 0); }, 41},
        {"bios", [](CPUState *c) { psx_cyc_load_word(c, 0xBFC00100u, 2, 0); }, 5},
    };
    for (const Case &c : cases) {
        fresh_cpu();
        step();
        EXPECT_EQ(cost([&] { c.load(&cpu); }), c.cycles) << c.name;
    }
    // Inside the fast bound the extra cycles go to the clock directly.
    g_psx_cycle_fast_limit = psx_cycle_count + 1000;
    fresh_cpu();
    step();
    const uint64_t clock = psx_cycle_count;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, kRamAddr, 2, 0); }), 48u);
    // The raw counter is only required to have taken the 40 extra cycles; the full 48 are checked
    // through the clock's getter.
    EXPECT_GE(psx_cycle_count, clock + 40);
}

TEST_F(LoadTiming, PollProofIgnoresNonPositiveValues)
{
    for (const char *v : {"-5", "0", "", "x"}) {
        // The guard is made anew on every pass, so each value is read from the environment and not
        // from the cache.
        EnvGuard proof("PSX_POLL_PROOF", v);
        fresh_cpu();
        step();
        EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, kRamAddr, 2, 0); }), 8u) << v;
    }
}

// Runs a short program, then one RAM load through `load`; returns its cost.
struct Outcome {
    uint64_t cycles;
    Scoreboard board;
    uint32_t latency;
    uint32_t value;
};

class LoadTimingFastPath : public LoadTiming {
protected:
    // Runs the prelude outside the measured part, then one load into register 3. The word load
    // also reads register 2 and the half load does not, so a credit on register 2 is tried both
    // ways.
    Outcome run(const std::function<void(CPUState *)> &prelude, uint32_t size, bool fast)
    {
        fresh_cpu();
        prelude(&cpu);
        Outcome o{};
        o.cycles = cost([&] {
            if (size == 4)
                o.value = (fast ? psx_cyc_load_word : psx_cyc_load_word_slow)(&cpu, kRamAddr, 3, reg(2) | reg(9));
            else
                o.value = (fast ? psx_cyc_load_half : psx_cyc_load_half_slow)(&cpu, kRamAddr + 2, 3, reg(9));
        });
        o.board = scoreboard();
        o.latency = cpu.load_latency;
        return o;
    }
};

TEST_F(LoadTimingFastPath, LeavesTheScoreboardAsTheSlowFormDoes)
{
    const std::pair<const char *, std::function<void(CPUState *)>> preludes[] = {
        {"fresh", [](CPUState *) {}},
        {"after step", [](CPUState *c) { psx_cyc_step(c, 0); }},
        {"after load of another register", [](CPUState *c) { psx_cyc_load_word_slow(c, kRamAddr, 5, 0); }},
        {"after load of the same register", [](CPUState *c) { psx_cyc_load_word_slow(c, kRamAddr, 3, 0); }},
        {"with a credit left",
         [](CPUState *c) {
             // The load gives register 2 a latency of 5, the first step turns it into credit and
             // the second uses one, which leaves 4 for the measured load to meet.
             psx_cyc_load_word_slow(c, kRamAddr, 2, 0);
             psx_cyc_step(c, 0);
             psx_cyc_step(c, 0);
         }},
        {"after a register read",
         [](CPUState *c) {
             psx_cyc_step(c, 0);
             // Leaves a load with a latency of 38 in flight, far above the 5 of a RAM load.
             psx_cyc_load_word_slow(c, kSpuAddr, 6, 0);
         }},
    };
    for (const auto &[name, prelude] : preludes) {
        for (uint32_t size : {4u, 2u}) {
            const Outcome slow = run(prelude, size, false);
            const Outcome fast = run(prelude, size, true);
            EXPECT_EQ(fast.cycles, slow.cycles) << name << " size " << size;
            EXPECT_EQ(fast.board, slow.board) << name << " size " << size;
            EXPECT_EQ(fast.latency, slow.latency) << name << " size " << size;
            EXPECT_EQ(fast.value, slow.value) << name << " size " << size;
        }
    }
}

TEST_F(LoadTiming, FastPathReadsMirrorsThroughTheRamMask)
{
    // 0x210000 masked to 2 MiB is 0x10000, the offset of kRamAddr.
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0xA0210000u, 2, 0), kRamValue); // 2 MiB mirror
    // In little-endian order the half at offset 2 is the upper one, 0xC0DE.
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x00010002u, 2, 0), kRamValue >> 16);
}

} // namespace
