// The PGXP value model from its power-on state: the address mapping of the
// shadows, validation against newly seen values, the generation, nestable
// checkpoints with first-write logging, word-shadow capture and restore, the
// projective scope and a failed allocation of the memory shadow.
#include "gte_fixture.h"

#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Matches the allocator signature and always reports out of memory. When it is installed decides
// which allocation fails: before the first enable it is the memory shadow, after it the checkpoint
// log.
void *no_memory(size_t) { return nullptr; }

// Tracking is still off when a test body starts, so a test that needs shadows calls enable()
// first, and the others can examine the disabled state.
class PgxpShadow : public GteFromReset {
protected:

    // ASSERT_TRUE works only in a function returning void, and on failure it leaves just this
    // helper, not the calling test.
    static void enable() { ASSERT_TRUE(pgxp_set_enabled(1)); }

    // A current shadow with both halves precise.
    static PGXPValue *seed(uint32_t address, uint32_t native)
    {
        // Takes the record through the writable lookup, the one that logs a record's old contents
        // while a checkpoint is open. The precise fields are set after the plain write, so nothing
        // that call stores can replace them.
        PGXPValue *v = pgxp_ptr_w(address);
        pgxp_value_write_plain(v, native);
        // Each coordinate is 16.16 fixed point: the sign-extended half in the upper bits plus a
        // fraction of a quarter for x and a half for y. For native 0x00100020, x becomes
        // 0x00204000 and y 0x00108000. Multiplying instead of shifting keeps negative halves well
        // defined.
        v->x = static_cast<int32_t>(static_cast<int16_t>(native & 0xFFFF)) * 65536 + 0x4000;
        v->y = static_cast<int32_t>(static_cast<int16_t>(native >> 16)) * 65536 + 0x8000;
        v->z = 77;
        // Sets all the flags the validation test watches, so that a dropped one shows up there.
        v->flags = kPgxpXValid | kPgxpYValid | kPgxpZValid | kPgxpProjectionValid | kPgxpXNear | kPgxpUnclampedDepth;
        return v;
    }
};

TEST_F(PgxpShadow, NothingIsMappedBeforeTheFirstEnable)
{
    EXPECT_EQ(pgxp_ptr(0x80001000u), nullptr);
    EXPECT_EQ(pgxp_ptr(0x1F800000u), nullptr);
    // The count starts at 1, and a wrap restarts it at 1 too. That leaves 0 free as a stamp that
    // is never current, which the restore test relies on.
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(pgxp_test_active(), 0);
}

TEST_F(PgxpShadow, AddressesMapToTheirRecords)
{
    enable();
    const PGXPValue *base = pgxp_ptr(0);
    // A main memory record is the physical address divided by 4: 0x80001000, 0x00001000 and
    // 0xA0001002 all give 0x400, so the segment bits and the low two bits do not matter. The
    // region at 0x1F000000 continues in the same array at 0x400000, directly after the last main
    // memory record 0x3FFFFF.
    struct Case {
        uint32_t address;
        int64_t record; // -1: unmapped; scratchpad records from 0x10000000
    } cases[] = {
        {0x80001000u, 0x400},       {0x00001000u, 0x400},       {0xA0001002u, 0x400},
        {0x00800000u, 0x200000},    {0x80FFFFFCu, 0x3FFFFF},    {0x1F000000u, 0x400000},
        {0x1F0FFFFCu, 0x43FFFF},    {0x1F800000u, 0x10000000},  {0x1F8003FCu, 0x10000000 + 255},
        {0x1F801000u, -1},          {0x1F100000u, -1},          {0xBFC00000u, -1},
    };
    // The scratchpad is measured from its own first record, because pointer subtraction is defined
    // only within one array. The 0x10000000 marker in the table lies far above the highest memory
    // record, so the two kinds cannot be confused.
    const PGXPValue *scratch0 = pgxp_ptr(0x1F800000u);
    for (const Case &c : cases) {
        const PGXPValue *v = pgxp_ptr(c.address);
        if (c.record < 0)
            EXPECT_EQ(v, nullptr) << std::hex << c.address;
        else if (c.record >= 0x10000000)
            EXPECT_EQ(v - scratch0, c.record - 0x10000000) << std::hex << c.address;
        else
            EXPECT_EQ(v - base, c.record) << std::hex << c.address;
    }
}

TEST_F(PgxpShadow, EveryGuestAddressMapsInsideTheArrays)
{
    enable();
    const PGXPValue *base = pgxp_ptr(0);
    const PGXPValue *scratch = pgxp_ptr(0x1F800000u);
    // The counter is 64 bits wide because a 32-bit one could never exceed 0xFFFFFFFF and the loop
    // would not end. The odd step makes the roughly 32,800 probes cycle through all four byte
    // alignments.
    for (uint64_t a = 0; a <= 0xFFFFFFFFu; a += 0x1FFC3) {
        const PGXPValue *v = pgxp_ptr(static_cast<uint32_t>(a));
        // A null result is a valid answer for an unmapped address; only a non-null pointer outside
        // both arrays is an error.
        if (!v)
            continue;
        const bool in_memory = v >= base && v < base + kPgxpMemoryRecords;
        const bool in_scratch = v >= scratch && v < scratch + kPgxpScratchRecords;
        ASSERT_TRUE(in_memory || in_scratch) << std::hex << a;
    }
}

TEST_F(PgxpShadow, InvalidatingEverythingIsOneGenerationStep)
{
    enable();
    PGXPValue *v = seed(0x80002000u, 0x00100020u);
    EXPECT_TRUE(pgxp_value_current(v));
    const uint32_t before = pgxp_test_generation();
    // Records carry the generation they were written in, so raising the global count makes all of
    // them stale without visiting them. The old x value therefore remains readable but no longer
    // counts as current.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), before + 1);
    EXPECT_FALSE(pgxp_value_current(v));
    EXPECT_EQ(v->x, 0x00204000) << "memory is not touched";
}

TEST_F(PgxpShadow, AStoreInvalidatesItsWordWhileTrackingRuns)
{
    enable();
    PGXPValue *v = seed(0x80002000u, 1);
    // The store uses the address without its segment bits and still hits the record seeded through
    // 0x80002000, since both map to the same one.
    pgxp_invalidate_word(0x00002000u);
    EXPECT_FALSE(pgxp_value_current(v));
    // Seeded again because the first invalidation left the record stale, and the suppressed case
    // needs a current one to begin with.
    v = seed(0x80002000u, 1);
    pgxp_suppress_begin();
    pgxp_invalidate_word(0x00002000u);
    EXPECT_TRUE(pgxp_value_current(v)) << "suppressed tracking leaves shadows alone";
    pgxp_suppress_end();
}

TEST_F(PgxpShadow, ValidationDropsWhatANewValueContradicts)
{
    enable();
    // Flags that depend on both halves (z, projection and unclamped depth) survive only if neither
    // half changed. kPgxpXNear goes with x alone, so 0x00110020, where only the high half differs,
    // keeps both x flags and loses the rest.
    struct Case {
        uint32_t seen;
        uint16_t flags;
    } cases[] = {
        {0x00100020u, kPgxpXValid | kPgxpYValid | kPgxpZValid | kPgxpProjectionValid | kPgxpXNear |
                          kPgxpUnclampedDepth},
        {0x00100021u, kPgxpYValid},  // low half changed: y kept, x, z and 3, 4, 6 dropped
        {0x00110020u, kPgxpXValid | kPgxpXNear},
        {0x00110021u, 0},
    };
    for (const Case &c : cases) {
        // Seeded anew for each case, because validation changes the record's flags and native
        // value in place.
        PGXPValue *v = seed(0x80003000u, 0x00100020u);
        pgxp_value_validate(v, c.seen);
        EXPECT_EQ(v->flags, c.flags) << std::hex << c.seen;
        // The newly seen value is adopted in each case, even when it contradicts both halves.
        EXPECT_EQ(v->native, c.seen);
    }
}

TEST_F(PgxpShadow, EnablingTwiceChangesNothingTheSecondTime)
{
    EXPECT_EQ(pgxp_set_enabled(1), 1);
    const uint32_t generation = pgxp_test_generation();
    EXPECT_EQ(pgxp_set_enabled(1), 1) << "the memory shadow exists";
    EXPECT_EQ(pgxp_test_generation(), generation);
    // The result is not the new state: the switch that really turns tracking off returns 0 and
    // advances the generation, while the repeated one returns 1.
    EXPECT_EQ(pgxp_set_enabled(0), 0);
    EXPECT_EQ(pgxp_test_generation(), generation + 1);
    EXPECT_EQ(pgxp_set_enabled(0), 1) << "no change: the shadow is kept";
}

TEST_F(PgxpShadow, SuppressionDefersTheInvalidationToItsEnd)
{
    enable();
    // An unmatched end must be harmless: it reports 0 and the depth stays at 0 instead of going
    // negative, which would upset the next begin.
    EXPECT_EQ(pgxp_suppress_end(), 0) << "no begin";
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    const uint32_t generation = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0);
    // Requested at depth 2, the invalidation is only remembered. The inner end returns 0 and
    // leaves it pending; the outer end applies it, returns 1 and moves the generation by exactly
    // one.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), generation);
    EXPECT_EQ(pgxp_suppress_end(), 0);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), generation + 1);
}

TEST_F(PgxpShadow, AWrapClearsEveryShadowAndRestartsAtOne)
{
    enable();
    PGXPValue *v = seed(0x80004000u, 5);
    // A register shadow is marked as well, so the test shows that the wipe reaches beyond the
    // memory array.
    pgxp_gpr_shadow(4)->native = 9;
    // With the count at its maximum and the record stamped to match, the next step overflows.
    // After a wrap the count would repeat values that old records still carry, so stale shadows
    // could look current again; clearing them all prevents this.
    pgxp_test_set_generation(0xFFFFFFFFu);
    v->generation = 0xFFFFFFFFu;
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(v->native, 0u);
    EXPECT_EQ(pgxp_gpr_shadow(4)->native, 0u);
}

TEST_F(PgxpShadow, ACheckpointLogsARecordOnceAndRollsItBack)
{
    enable();
    // One record of each kind of storage (main memory, scratchpad and register) gets a
    // recognisable value to be rolled back to.
    seed(0x80005000u, 1)->x = 111;
    seed(0x1F800010u, 2)->x = 222;
    pgxp_gpr_shadow(3)->x = 333;
    const uint32_t generation = pgxp_test_generation();
    // The result is the nesting depth before the call: 0 for the outermost checkpoint and 1 for
    // the nested one.
    EXPECT_EQ(pgxp_checkpoint_begin(), 0);
    EXPECT_EQ(pgxp_checkpoint_begin(), 1);
    pgxp_ptr_w(0x80005000u)->x = 1;
    // The second write to the same record must not be logged again, otherwise the rollback would
    // bring back 1 instead of 111.
    pgxp_ptr_w(0x80005000u)->x = 2;
    pgxp_ptr_w(0x1F800010u)->x = 3;
    pgxp_gpr_shadow(3)->x = 4;
    // The generation is part of what a checkpoint saves. Once the outer rollback restores it, the
    // record's old stamp matches again and the record is current.
    pgxp_invalidate_all();
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_ptr(0x80005000u)->x, 2) << "the inner rollback changes nothing";
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_ptr(0x80005000u)->x, 111);
    EXPECT_EQ(pgxp_ptr(0x1F800010u)->x, 222);
    EXPECT_EQ(pgxp_gpr_shadow(3)->x, 333);
    EXPECT_EQ(pgxp_test_generation(), generation);
    EXPECT_TRUE(pgxp_value_current(pgxp_ptr(0x80005000u)));
    // With no checkpoint open, another rollback leaves the depth at 0.
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_checkpoint_depth(), 0);
}

TEST_F(PgxpShadow, ALossyCheckpointEndsWithEveryShadowStale)
{
    enable();
    // Installed after enable(), so the memory shadow already exists and only the log's allocation
    // fails.
    gte_test_set_zeroed_alloc(no_memory); // no bitmap for the log
    seed(0x80005000u, 1);
    const uint32_t generation = pgxp_test_generation();
    pgxp_checkpoint_begin();
    pgxp_ptr_w(0x80005000u)->x = 5;
    // Without a log the overwritten record cannot be put back. The rollback advances the
    // generation instead, so no shadow from before or during the checkpoint is believed.
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), generation + 1);
    EXPECT_FALSE(pgxp_value_current(pgxp_ptr(0x80005000u)));
}

TEST_F(PgxpShadow, AFailedShadowAllocationLeavesTrackingOff)
{
    gte_test_set_zeroed_alloc(no_memory);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pgxp_set_enabled(1), 0);
    // The repeated attempt fails as well but must not print the message a second time.
    EXPECT_EQ(pgxp_set_enabled(1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_ptr(0x80000000u), nullptr);
    // Equal first and last positions mean at most one occurrence. They would also be equal if the
    // text were absent, so the next check requires it to be there.
    EXPECT_EQ(err.find("memory shadow"), err.rfind("memory shadow")) << "one message: " << err;
    EXPECT_NE(err.find("memory shadow"), std::string::npos);
}

TEST_F(PgxpShadow, CaptureRefusesWhatItCannotShadow)
{
    enable();
    PGXPWordShadow out{};
    // The first address is unaligned. 0x1F000000 has a record in the address table above, yet
    // capture still refuses it, so having a record is not enough.
    const uint32_t refused[] = {0x80001002u, 0xC0000000u, 0x1F801000u, 0x1F000000u, 0xBFC00000u};
    for (uint32_t a : refused)
        EXPECT_EQ(pgxp_capture_word_shadow(a, 0, &out), 0) << std::hex << a;
    EXPECT_EQ(pgxp_capture_word_shadow(0x80001000u, 0, nullptr), 0);
    seed(0x80001000u, 0x12345678u);
    ASSERT_EQ(pgxp_capture_word_shadow(0x80001000u, 0x12345678u, &out), 1);
    EXPECT_EQ(out.address, 0x1000u) << "normalised";
    EXPECT_EQ(out.valid, 1u);
    EXPECT_EQ(out.z, 77);
    // The call still succeeds when the native value differs by one bit; the mismatch is reported
    // through valid being 0, with the precise fields zeroed. Callers must check both the result
    // and valid.
    ASSERT_EQ(pgxp_capture_word_shadow(0x80001000u, 0x12345679u, &out), 1);
    EXPECT_EQ(out.valid, 0u) << "another native value";
    EXPECT_EQ(out.x, 0);
}

TEST_F(PgxpShadow, RestorePutsACapturedShadowBackInsideItsCheckpoint)
{
    enable();
    seed(0x80001000u, 0xABCD0123u);
    pgxp_checkpoint_begin();
    PGXPWordShadow shot{};
    ASSERT_EQ(pgxp_capture_word_shadow(0x80001000u, 0xABCD0123u, &shot), 1);
    // Generation 0 makes the live record stale, so the following checks can pass only if the
    // restore really rewrites it.
    pgxp_ptr_w(0x80001000u)->generation = 0;
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 0xABCD0123u, &shot), 1);
    EXPECT_TRUE(pgxp_value_current(pgxp_ptr(0x80001000u)));
    EXPECT_EQ(pgxp_ptr(0x80001000u)->x, shot.x);
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001004u, 0xABCD0123u, &shot), 0) << "another address";
    // The relocated variant drops only the address match; alignment and mapping are still checked,
    // as the calls below show.
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(0x80001004u, 0xABCD0123u, &shot), 1);
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 0xABCD0124u, &shot), 0) << "another native";
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(0x80001006u, 0xABCD0123u, &shot), 0) << "unaligned";
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(0x1F801000u, 0xABCD0123u, &shot), 0) << "unmapped";
    PGXPWordShadow odd = shot;
    odd.valid = 2;
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 0xABCD0123u, &odd), 0);
    odd = shot;
    // This names the same word, but a captured shadow holds the normalised form 0x1000, so the
    // segmented spelling is refused.
    odd.address = 0x80001000u;
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 0xABCD0123u, &odd), 0) << "not normalised";
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 0xABCD0123u, &shot), 0) << "no checkpoint";
}

TEST_F(PgxpShadow, RestoreRefusesAShadowOfAnotherGeneration)
{
    enable();
    pgxp_test_set_generation(7);
    seed(0x80001000u, 1);
    pgxp_checkpoint_begin();
    PGXPWordShadow shot{};
    pgxp_capture_word_shadow(0x80001000u, 1, &shot);
    // Moves the generation from 7 to 8 while the checkpoint, begun at 7, stays open.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 8u);
    // A copy claiming the present generation 8 is refused, while the untouched one with 7 is
    // accepted: a restore belongs to the state the checkpoint will return to, not to the current
    // count.
    PGXPWordShadow moved = shot;
    moved.generation = 8;
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 1, &moved), 0);
    EXPECT_EQ(pgxp_restore_word_shadow(0x80001000u, 1, &shot), 1) << "the checkpoint's own generation";
    pgxp_checkpoint_rollback();
}

TEST_F(PgxpShadow, TheProjectiveScopeForcesTrackingAndPutsItBack)
{
    // The scope object must start zeroed, because its open field is what makes a second begin on
    // it fail.
    PgxpProjectiveScope scope{};
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << "already open";
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    const uint32_t generation = pgxp_test_generation();
    // Ending the scope restores both settings to off. Turning tracking off advances the
    // generation, so shadows made inside the scope are stale afterwards.
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_test_generation(), generation + 1);
    EXPECT_EQ(scope.open, 0u);

    // Resetting first makes the next begin allocate the memory shadow again, which then fails.
    pgxp_settings_reset();
    gte_test_set_zeroed_alloc(no_memory);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << "tracking cannot be enabled";
    testing::internal::GetCapturedStderr();
    // A begin that fails must not leave the CPU mode switched on.
    EXPECT_EQ(pgxp_cpu_mode(), 0);
}

} // namespace
