// The lockstep verifier: the access log and its bounds, replay comparisons,
// suppression, the JSON records, and function lockstep of a compiled
// function against the interpreter.
#include "interp_fixture.h"

#include "overlay/lockstep.h"

#include <gtest/gtest.h>

#include <string>

using namespace mips;
using test_support::InterpTest;

namespace {

// The verifier's mode, log and divergence record outlive a test object, so they are reset on both
// sides of a test. The reset comes after the base SetUp and before the base TearDown, while the
// bus is still up.
class LockstepTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        ls_reset();
    }

    void TearDown() override
    {
        ls_reset();
        InterpTest::TearDown();
    }

    static std::string func_json()
    {
        char buf[4096];
        // The returned count is the length of the text, so the string is built from it and not
        // from a terminator.
        const int32_t n = ls_get_func_json(buf, sizeof buf);
        return std::string(buf, static_cast<size_t>(n));
    }

    // Records `reads` bus reads of kData through the shadow recording.
    static int record_reads(uint32_t reads, int32_t *logged)
    {
        EXPECT_EQ(ls_shadow_record_begin(), 1);
        for (uint32_t i = 0; i < reads; ++i)
            psx_read_word(kData);
        int32_t saw = -1;
        // The result is 1 when the log can be replayed and 0 when it overflowed; logged receives
        // the number of entries kept.
        return ls_shadow_record_end(logged, &saw);
    }
};

TEST_F(LockstepTest, LogHoldsItsCapacityAndTheNextAccessOverflowsIt)
{
    int32_t logged = 0;
    EXPECT_EQ(record_reads(LS_TRACE_CAP, &logged), 1);
    EXPECT_EQ(logged, static_cast<int32_t>(LS_TRACE_CAP));
    // One read past the capacity is dropped from the log, so logged stays at LS_TRACE_CAP. The
    // recording as a whole then counts as unusable, and the replay below refuses to start.
    EXPECT_EQ(record_reads(LS_TRACE_CAP + 1, &logged), 0) << "overflowed: not replayable";
    EXPECT_EQ(logged, static_cast<int32_t>(LS_TRACE_CAP));
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(LockstepTest, ReplayServesReadsAndComparesWrites)
{
    poke(kData, 0x11111111);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(psx_read_word(kData), 0x11111111u);
    psx_write_word(kData + 4, 0x22222222);
    psx_write_word(kData + 8, 0x33333333);
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
    // Memory is changed after the recording, so a replayed read that still gives 0x11111111 can
    // have come from the log alone.
    poke(kData, 0x99999999);

    // The log holds the read of kData at 0, the write to kData + 4 at 1 and the write to kData + 8
    // at 2. A write that matches in address and size moves past entry 1 even with a wrong value,
    // and the second write then moves past entry 2, so idx ends at 3. A wrong address or size
    // leaves idx at 1. Kind 3 reports the two values, kind 2 the two addresses.
    struct Case {
        uint32_t addr, size, value;
        int32_t kind, idx;
        uint32_t expected, actual;
    } cases[] = {
        {kData + 4, 4, 0x22222222, 0, 3, 0, 0},                  // as logged
        {kData + 4, 4, 0x44444444, 3, 3, 0x44444444, 0x22222222}, // other value: advances
        {kData + 12, 4, 0x22222222, 2, 1, kData + 12, kData + 4}, // other address: stays
        {kData + 4, 2, 0x2222, 2, 1, kData + 4, kData + 4},       // other size: stays
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        EXPECT_EQ(psx_read_word(kData), 0x11111111u) << "served from the log";
        if (c.size == 4)
            psx_write_word(c.addr, c.value);
        else
            psx_write_half(c.addr, c.value);
        // After an address or size mismatch the replay stands at entry 1, so the closing write is
        // made just for the cases that moved on to entry 2.
        if (c.kind != 2)
            psx_write_word(kData + 8, 0x33333333);
        int32_t idx = -1, kind = -1, pc = -1, addr = -1, expected = -1, actual = -1;
        const int ok = ls_shadow_replay_end(&idx, &kind, &pc, &addr, &expected, &actual);
        EXPECT_EQ(ok, c.kind == 0) << std::hex << c.addr;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(idx, c.idx);
        if (c.kind) {
            EXPECT_EQ(static_cast<uint32_t>(expected), c.expected);
            EXPECT_EQ(static_cast<uint32_t>(actual), c.actual);
        }
    }
    EXPECT_EQ(peek(kData + 4), 0x22222222u) << "replayed writes never reach memory";
    EXPECT_EQ(peek(kData + 12), 0u);
}

TEST_F(LockstepTest, ReplayPastTheLogReadsZeroAndFails)
{
    // The log has one entry. The first replayed read uses it up, and the second finds nothing and
    // gets 0, although memory holds 5. The end call reports failure and accepts null for its
    // outputs.
    poke(kData, 5);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(kData);
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(psx_read_word(kData), 5u);
    EXPECT_EQ(psx_read_word(kData), 0u);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(LockstepTest, SuppressionStopsRecordingAndNeverGoesBelowZero)
{
    // An end without a begin leaves the counter at 0 and not at -1, so the begin further down
    // raises it to 1 and does suppress the first read.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_suppress_begin();
    psx_read_word(kData);
    ls_suppress_end();
    psx_read_word(kData);
    int32_t logged = 0;
    EXPECT_EQ(ls_shadow_record_end(&logged, nullptr), 1);
    EXPECT_EQ(logged, 1);
}

TEST_F(LockstepTest, OneLockstepAtATime)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    // The window is opened as wide as it goes, so that the refusal by lsf_arm is counted as a
    // conflict with the running recording and not as a call outside the window.
    ls_func_set_window(0, ~0ull);
    EXPECT_EQ(lsf_arm(&cpu, kCode), 0);
    EXPECT_EQ(ls_func_divergence()->skipped_conflict, 1u);
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, 0);
    // After the abort there is no replay left to end, so this returns 0.
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(LockstepTest, NoDivergenceReadsAsNone)
{
    const std::string json = func_json();
    EXPECT_EQ(json.rfind("{\"found\":0,\"kind\":\"none\",", 0), 0u) << json;
    EXPECT_NE(json.find("\"trace\":[]}"), std::string::npos) << json;
    char buf[4096];
    const int32_t n = ls_get_diverge_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n).rfind("{\"found\":0,\"kind\":\"none\",", 0), 0u);
}

// ---- Function lockstep ----

// The guest routine at kCode and a stand-in for its compiled body, wrong in
// one way or another.
enum class Fault { None, Register, WriteValue, ExtraRead };

// Makes the same bus accesses as the guest routine, a read at a0 and a write at a0 + 4, and ends
// with pc at ra as jr ra would. The accesses go through the CPU's own read and write pointers,
// which puts them in the log that the interpreter is then held to.
void compiled_body(CPUState *cpu, Fault fault)
{
    const uint32_t base = cpu->gpr[a0];
    const uint32_t v = cpu->read32(base) + 1;
    cpu->gpr[t0] = v;
    if (fault == Fault::ExtraRead)
        cpu->read32(base + 8);
    cpu->write32(base + 4, fault == Fault::WriteValue ? v + 1 : v);
    cpu->gpr[v0] = fault == Fault::Register ? 5 : 4;
    cpu->pc = cpu->gpr[ra];
}

TEST_F(LockstepTest, CompiledFunctionIsReplayedAndComparedThroughTheInterpreter)
{
    // Register 2 is v0, where the compiled body leaves 5 and the interpreter 4. The extra read
    // shows up as write-addr because the interpreter's store to kData + 4 meets the logged read of
    // kData + 8 as the next entry.
    struct Case {
        Fault fault;
        const char *kind;
        uint32_t reg;
    } cases[] = {
        {Fault::None, "none", 0},
        {Fault::Register, "gpr", 2},
        {Fault::WriteValue, "write-val", 0},
        {Fault::ExtraRead, "write-addr", 0},
    };
    put(kCode, {lw(t0, 0, a0), addiu(t0, t0, 1), sw(t0, 4, a0), li(v0, 4), jr(ra), nop()});
    for (const Case &c : cases) {
        ls_reset();
        ls_func_set_window(0, ~0ull);
        poke(kData, 41);
        cpu.gpr[a0] = kData;
        cpu.gpr[ra] = kRet;
        // The order matters: arming comes before the body runs, so that its accesses are logged,
        // and lsf_finish comes after it, when the registers to compare are final.
        ASSERT_EQ(lsf_arm(&cpu, kCode), 1);
        ls_at_leader(kCode, &cpu);
        compiled_body(&cpu, c.fault);
        lsf_finish(&cpu, kCode, 1);
        const LsFuncDivergence *d = ls_func_divergence();
        EXPECT_EQ(d->segments_checked, 1u);
        const std::string json = func_json();
        EXPECT_NE(json.find(std::string("\"kind\":\"") + c.kind + "\""), std::string::npos) << json;
        EXPECT_EQ(d->found, c.fault != Fault::None) << json;
        EXPECT_EQ(d->reg, c.reg) << json;
        if (c.fault != Fault::None) {
            EXPECT_EQ(d->entry, kCode);
            EXPECT_NE(json.find("\"trace\":[\"R4:"), std::string::npos) << json;
        }
        EXPECT_EQ(g_ls_mode, 0);
        EXPECT_EQ(g_ls_replay_active, 0);
        // With 41 at kData the compiled body stores 42, or 43 with the wrong value. The 43 is
        // still there after the check, so the interpreter's replayed store of 42 did not reach
        // memory.
        EXPECT_EQ(peek(kData + 4), c.fault == Fault::WriteValue ? 43u : 42u) << "the compiled run's store stands";
    }
}

TEST_F(LockstepTest, FunctionLockstepOutsideItsWindowOnlyCounts)
{
    EXPECT_EQ(lsf_arm(&cpu, kCode), 0) << "no window: nothing";
    ls_func_set_window(5, 6);
    EXPECT_EQ(lsf_arm(&cpu, kCode), 0);
    EXPECT_EQ(ls_func_divergence()->skipped_disabled, 1u);
}

} // namespace
