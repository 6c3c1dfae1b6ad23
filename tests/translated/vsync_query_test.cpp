// The VSync-query fast path against the same routine translated by the
// generator: one call through the game dispatcher each way, from the same
// state, must leave the same registers, stack words, clock and return pc.
#include "harness.h"

#include "guest_symbols.h"
#include "core/bios/vsync_query.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycle_scale.h"

#include <array>

namespace {

using translated::TranslatedTest;

constexpr uint32_t kCounter = 0x80091000u;
constexpr uint32_t kGpuStatPtr = 0x80091004u;
constexpr uint32_t kTimer1Ptr = 0x80091008u;
constexpr uint32_t kCache = 0x8009100Cu;
constexpr uint32_t kCaller = 0x80012348u;

// What the compiled-code dispatcher returned. call() clears it first and expects 1 afterwards, so
// a call that was not taken cannot pass for a matching run.
int s_ran = 0;

void dispatch_at(CPUState *cpu, uint32_t address)
{
    s_ran = psx_dispatch_game_compiled(cpu, address);
}

// What one call left behind.
struct Outcome {
    std::array<uint32_t, 32> gpr;
    uint32_t hi, lo, pc;
    std::array<uint32_t, 3> stack; // the words at sp - 16, - 12 and - 8
    uint64_t cycles;
};

class VsyncQueryTranslatedTest : public TranslatedTest {
protected:
    void TearDown() override
    {
        // The configuration outlives a test's own calls: the scale test ends with the fast path
        // still set, and this clears it for the next test.
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        TranslatedTest::TearDown();
    }

    // Calls the routine at its entry from the same state every time.
    Outcome call(uint32_t a0, uint32_t cycles_since_boot)
    {
        put_guest_word(kCounter, 4321);
        put_guest_word(kGpuStatPtr, 0x1F801814u);
        put_guest_word(kTimer1Ptr, 0x1F801110u);
        put_guest_word(kCache, 0x00012345u);
        const uint32_t sp = exe_.stack - 0x100;
        // A known pattern below the stack pointer: if one path skips a store the other makes,
        // 0xA5A5A5A5 stays in that word and the comparison shows it.
        for (uint32_t off : {16u, 12u, 8u})
            put_guest_word(sp - off, 0xA5A5A5A5u);
        // Reset first, then advance, so that the second run starts at the same guest time as the
        // first and not where the first one ended.
        psx_cycles_reset_for_boot();
        psx_advance_cycles(cycles_since_boot);
        // Each register gets a value of its own, 0x05050505 in r5 for example, so a stray or
        // missing write shows. The loop starts at 1 because r0 is hardwired to zero, and the
        // argument, stack pointer and return address are set after it.
        for (uint32_t i = 1; i < 32; ++i)
            cpu.gpr[i] = 0x01010101u * i;
        cpu.gpr[4] = a0;
        cpu.gpr[29] = sp;
        cpu.gpr[31] = kCaller;
        // Cleared so that kCaller can be in pc afterwards only if this call put it there.
        cpu.pc = 0;
        const uint64_t start = psx_get_cycle_count();
        s_ran = 0;
        EXPECT_TRUE(guarded(dispatch_at, GUEST_SYM_vsync_query_routine));
        EXPECT_EQ(s_ran, 1);
        Outcome o{};
        std::copy(std::begin(cpu.gpr), std::end(cpu.gpr), o.gpr.begin());
        o.hi = cpu.hi;
        o.lo = cpu.lo;
        o.pc = cpu.pc;
        o.stack = {guest_word(sp - 16), guest_word(sp - 12), guest_word(sp - 8)};
        o.cycles = psx_get_cycle_count() - start;
        return o;
    }

    void expect_same(const Outcome &native, const Outcome &translated)
    {
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(native.gpr[i], translated.gpr[i]) << "r" << i;
        EXPECT_EQ(native.hi, translated.hi);
        EXPECT_EQ(native.lo, translated.lo);
        EXPECT_EQ(native.pc, translated.pc);
        EXPECT_EQ(native.stack, translated.stack);
        EXPECT_EQ(native.cycles, translated.cycles);
    }
};

TEST_F(VsyncQueryTranslatedTest, AQueryMatchesTheTranslatedRoutine)
{
    char before[1024], after[1024];
    for (uint32_t since : {0u, 1000u, 12345u}) {
        // The reference run has to come while no fast path is configured, since both runs dispatch
        // the same entry address.
        const Outcome translated = call(0xFFFFFFFFu, since);
        EXPECT_EQ(translated.gpr[2], 4321u) << "the routine returns the counter";
        EXPECT_EQ(translated.pc, kCaller);

        psx_vsync_query_hle_configure(GUEST_SYM_vsync_query_routine, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
        psx_vsync_query_hle_stats_json(before, sizeof before);
        const Outcome native = call(0xFFFFFFFFu, since);
        psx_vsync_query_hle_stats_json(after, sizeof after);
        // Switched off again so that the next turn's first call runs the translated routine.
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        EXPECT_STRNE(before, after) << "the fast path answered";
        expect_same(native, translated);
    }
}

// A path that charged its cycles without the scale could still match at scale 1 but would differ
// here.
TEST_F(VsyncQueryTranslatedTest, AGuestScaleChargesBothAlike)
{
    // The block charges go through the guest cycle scale on both paths.
    psx_guest_cycle_scale_set(2);
    const Outcome translated = call(0xFFFFFFFFu, 0);
    psx_vsync_query_hle_configure(GUEST_SYM_vsync_query_routine, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    const Outcome native = call(0xFFFFFFFFu, 0);
    psx_guest_cycle_scale_set(1);
    expect_same(native, translated);
}

} // namespace
