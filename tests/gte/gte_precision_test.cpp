// The geometry-correction cache and the frame-generation sources as RTPS
// fills them through the dispatcher, and the precision timeline that keeps them consistent:
// generations, speculative regions, the replay sandbox and checkpoints, with
// failed allocations.
#include "gte_fixture.h"
#include "gte_reference.h"

#include "gte/gte.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include "core/time/video_timing.h"

#include <gtest/gtest.h>

#include <string>

using namespace Velmorant::GTE;

namespace {

// Projects vertices through gte_reference::execute and checks what the projection leaves in two
// stores keyed by the packed screen position: the geometry-correction cache and the
// frame-generation sources. A test switches a store on, projects, then looks up the SXY2 word it
// got back. The stores are global state that the fixture resets around a test, so the order of
// calls inside a test decides the counters and generations it expects. Speculation, the replay
// sandbox and checkpoints decide whether a projection leaves a trace, and a replaced allocator
// makes their memory fail.
constexpr uint32_t kRtps = 0x01 | (1u << 19);

// A null return is how a failed allocation looks to the code that asked for the memory.
void *no_memory(size_t) { return nullptr; }

class GtePrecision : public GteFromReset {
protected:
    // s_frame_count is a global, so its value is saved here and put back in TearDown. Starting at
    // 0 lets a test give a record's age as a plain frame number.
    void SetUp() override
    {
        GteFromReset::SetUp();
        saved_frame_ = s_frame_count;
        s_frame_count = 0;
    }
    void TearDown() override
    {
        s_frame_count = saved_frame_;
        GteFromReset::TearDown();
    }

    // A vertex x/16 units right and y/16 down at depth 1000 (H 1000): the
    // screen position (160 + x/16, 120 + y/16) with its fraction.
    static GTEState project(int16_t x16, int16_t y16, int16_t z = 16000)
    {
        // The rotation is 256/4096, so 160 becomes IR1 = 160 x 256 >> 12 = 10. The default z 16000
        // becomes depth 1000, equal to H, so the quotient is 1 and a unit is a pixel.
        GTEState s{};
        s.rt[0] = s.rt[4] = s.rt[8] = 256; // 1/16
        s.h = 1000;
        s.ofx = 160 << 16;
        s.ofy = 120 << 16;
        s.v[0][0] = x16;
        s.v[0][1] = y16;
        s.v[0][2] = z;
        return gte_reference::execute(s, kRtps);
    }

    // The casts through uint16_t keep a negative X from sign-extending into the Y half: -1025
    // packs as 0xFBFF with Y untouched.
    static uint32_t word(int16_t sx, int16_t sy) { return static_cast<uint16_t>(sx) | (uint32_t{static_cast<uint16_t>(sy)} << 16); }

    // Gives the counters as text in the order lookups, hits, unrecoverable, ambiguous, so one
    // comparison checks all four.
    static std::string stats()
    {
        uint32_t lookups = 0, hits = 0, unrecoverable = 0, ambiguous = 0;
        gte_geometry_correction_stats(&lookups, &hits, &unrecoverable, &ambiguous);
        return std::to_string(lookups) + " " + std::to_string(hits) + " " + std::to_string(unrecoverable) + " " +
               std::to_string(ambiguous);
    }

    uint64_t saved_frame_ = 0;
};

TEST_F(GtePrecision, AProjectionIsFoundAtItsNativePosition)
{
    gte_geometry_correction_set(1);
    const GTEState s = project(160, 320); // (10, 20) from the centre
    EXPECT_EQ(s.sxy[2], word(170, 140));
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(s.sxy[2], &x, &y), 1);
    EXPECT_EQ(x >> 16, 170);
    EXPECT_EQ(y >> 16, 140);
    EXPECT_EQ(stats(), "1 1 0 0");
    EXPECT_EQ(gte_geometry_correction_lookup_probe(s.sxy[2], &x, &y), 1);
    EXPECT_EQ(stats(), "1 1 0 0") << "the probe counts nothing";
    EXPECT_EQ(gte_geometry_correction_hits(), 1u);
}

// Depth 15984 / 16 = 999 moves X from 10 to 10 x 1000/999 = 10.01, so both projections land on
// (170, 140) with different fractions. The cache can't tell which one is meant and answers
// neither. Once the generation has moved, the same miss counts as unrecoverable instead of
// ambiguous.
TEST_F(GtePrecision, TwoProjectionsOnOneCellMakeItAmbiguousUntilTheGenerationMoves)
{
    gte_geometry_correction_set(1);
    const uint32_t w = project(160, 320).sxy[2];
    EXPECT_EQ(project(160, 320, 15984).sxy[2], w) << "a little nearer, same native point";
    EXPECT_EQ(gte_geometry_correction_lookup(w, nullptr, nullptr), 0);
    EXPECT_EQ(stats(), "1 0 0 1");
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(w, nullptr, nullptr), 0);
    EXPECT_EQ(stats(), "2 0 1 1");
}

TEST_F(GtePrecision, SaturatedAndOffScreenPointsAreNeverRecorded)
{
    gte_geometry_correction_set(1);
    // IR1 is 30000 / 16 = 1875 and the depth 100 / 16 is cut to 6, far below H / 2, so the
    // quotient saturates just under 2. X would be near 3910 and is clamped to 1023, which no
    // longer tells where the point was.
    const GTEState s = project(30000, 0, 100);
    EXPECT_EQ(s.sxy[2] & 0xFFFF, 1023u);
    EXPECT_EQ(gte_geometry_correction_lookup(s.sxy[2], nullptr, nullptr), 0);
    EXPECT_EQ(stats(), "1 0 1 0") << "an empty entry";
    // Screen coordinates stop at -1024, so no projection can give -1025.
    EXPECT_EQ(gte_geometry_correction_lookup(word(-1025, 0), nullptr, nullptr), 0);
    EXPECT_EQ(stats(), "1 0 1 0") << "outside the cache: not a lookup";
}

TEST_F(GtePrecision, NothingIsRecordedOrLookedUpWhileSpeculatingOrReplaying)
{
    gte_geometry_correction_set(1);
    gte_precision_speculative_begin();
    // The projection still returns its SXY2 word; it is the recording that is held back.
    const uint32_t w = project(160, 320).sxy[2];
    EXPECT_EQ(gte_geometry_correction_lookup(w, nullptr, nullptr), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(stats(), "0 0 0 0");
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    project(160, 320);
    gte_replay_side_effects_end();
    // Both projections above went to this position, so one counted miss on an empty entry shows
    // that neither was recorded.
    EXPECT_EQ(gte_geometry_correction_lookup(w, nullptr, nullptr), 0);
    EXPECT_EQ(stats(), "1 0 1 0");
}

TEST_F(GtePrecision, TheSwitchStartsAGenerationAndAskedWhetherPgxpRuns)
{
    const uint32_t generation = gte_geometry_generation();
    EXPECT_EQ(gte_geometry_correction_set(1), 1) << "geometry correction wants PGXP";
    EXPECT_EQ(gte_geometry_generation(), generation + 1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    // Switching off steps the generation too, so entries made before it can't be found after a
    // later switch on.
    EXPECT_EQ(gte_geometry_correction_set(0), 0);
    EXPECT_EQ(gte_geometry_generation(), generation + 2);
}

TEST_F(GtePrecision, AFailedCacheAllocationLeavesTheSwitchOff)
{
    // The allocator is replaced before the switch is first turned on, since that is when the cache
    // takes its memory. The fixture brings the real one back.
    gte_test_set_zeroed_alloc(no_memory);
    testing::internal::CaptureStderr();
    gte_geometry_correction_set(1);
    gte_geometry_correction_set(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_NE(err.find("geometry correction"), std::string::npos) << err;
    // find and rfind agree when the text occurs once, so the second failed attempt stayed silent.
    EXPECT_EQ(err.find("geometry correction"), err.rfind("geometry correction")) << "one message: " << err;
    project(160, 320);
    EXPECT_EQ(gte_geometry_correction_lookup(word(170, 140), nullptr, nullptr), 0);

    testing::internal::CaptureStderr();
    gte_fg_source_set(1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gte_fg_source_enabled(), 0);
}

// A run that never turns correction, sources or PGXP on takes none of
// their memory: projections, lookups, checkpoints and state loads allocate
// nothing and no guest word has a shadow.
TEST_F(GtePrecision, NothingIsAllocatedUntilSomethingIsEnabled)
{
    // A lambda without captures can become a plain function pointer, and it can still reach a
    // static variable. The separate assignment makes a repeated run in the same process start from
    // 0.
    static int allocations;
    allocations = 0;
    gte_test_set_zeroed_alloc([](size_t) -> void * {
        ++allocations;
        return nullptr;
    });
    project(160, 320);
    ASSERT_EQ(gte_precision_checkpoint_begin(), 0);
    project(-160, 16);
    gte_precision_checkpoint_rollback();
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(word(170, 140), nullptr, nullptr), 0);
    GteFgSource sources[2];
    EXPECT_EQ(gte_fg_source_lookup(word(170, 140), sources), 0);
    EXPECT_EQ(pgxp_ptr(0x80010000u), nullptr);
    EXPECT_EQ(allocations, 0);
}

TEST_F(GtePrecision, FrameGenerationSourcesKeepOneRecordPerSource)
{
    gte_fg_source_set(1);
    ASSERT_EQ(gte_fg_source_enabled(), 1);
    GteFgSource out[2] = {};
    const uint32_t off_centre = project(160, 320).sxy[2];
    ASSERT_EQ(gte_fg_source_lookup(off_centre, out), 1);
    // Camera coordinates are those after the rotation: 160 / 16 = 10, 320 / 16 = 20 and 16000 / 16
    // = 1000.
    EXPECT_EQ(out[0].camera_x, 10);
    EXPECT_EQ(out[0].camera_y, 20);
    EXPECT_EQ(out[0].camera_z, 1000);
    EXPECT_EQ(out[0].effective_h, 1000u);
    EXPECT_NE(out[0].key, 0u);

    // Sources on the screen centre at depths 1000, 1005 and 1010.
    const uint32_t w = project(0, 0, 16000).sxy[2];
    project(0, 0, 16000);
    EXPECT_EQ(gte_fg_source_lookup(w, out), 1) << "the same source again";
    project(0, 0, 16080);
    // Two sources are the most a cell gives back, which is what out has room for.
    EXPECT_EQ(gte_fg_source_lookup(w, out), 2);
    project(0, 0, 16160);
    EXPECT_EQ(gte_fg_source_lookup(w, out), 0) << "a third source: ambiguous";
    s_frame_count = 1;
    project(0, 0, 16000);
    EXPECT_EQ(gte_fg_source_lookup(w, out), 1) << "a new frame starts the cell afresh";
    // The record dates from frame 1, so frame 5 is the last in which it is found.
    s_frame_count = 5;
    EXPECT_EQ(gte_fg_source_lookup(w, out), 1) << "4 frames late";
    s_frame_count = 6;
    EXPECT_EQ(gte_fg_source_lookup(w, out), 0) << "5 frames late";
    gte_fg_source_set(0);
    EXPECT_EQ(gte_fg_source_enabled(), 0);
}

TEST_F(GtePrecision, ASourceReprojectedMoreOftenThanTheRingHoldsStaysFound)
{
    gte_fg_source_set(1);
    uint32_t w = 0;
    // The frame count stands still, so age can't lose the record, and the repeats must neither
    // push it out nor turn the cell ambiguous.
    for (int i = 0; i < 140000; ++i)
        w = project(160, 320).sxy[2];
    GteFgSource out[2] = {};
    EXPECT_EQ(gte_fg_source_lookup(w, out), 1);
}

TEST_F(GtePrecision, SourcesRecordTheFovScaledH)
{
    gte_fg_source_set(1);
    struct Case {
        int num, den;
        uint16_t h;
        uint32_t effective;
    } cases[] = {{1, 1, 1000, 1000}, {1000, 1250, 1000, 800}, {2, 1, 0x9000, 0xFFFF}, {1, 5000, 1000, 1}};
    // 1000 x 1000/1250 = 800; 0x9000 x 2 = 0x12000 doesn't fit 16 bits and stops at 0xFFFF;
    // 1000/5000 = 0.2 is raised to 1.
    for (const Case &c : cases) {
        gte_set_fov_scale(c.num, c.den);
        GTEState s{};
        s.rt[0] = s.rt[4] = s.rt[8] = 4096;
        s.h = c.h;
        // X, Y and the screen offsets are 0, so the vertex lands on (0, 0) at any scale.
        s.v[0][2] = 0x7000;
        s = gte_reference::execute(s, kRtps);
        GteFgSource out[2] = {};
        ASSERT_EQ(gte_fg_source_lookup(s.sxy[2], out), 1) << c.num << "/" << c.den;
        EXPECT_EQ(out[0].effective_h, c.effective) << c.num << "/" << c.den;
        // The cases share that one cell, and a new frame starts it afresh, so a case can't pick up
        // the record of the one before.
        s_frame_count += 1;
    }
}

// With two regions open, the first end still leaves one and the load's invalidation keeps waiting;
// the second end applies it, once. A surplus end changes nothing, and the load after it takes
// effect at once.
TEST_F(GtePrecision, AStateLoadInsideSpeculationWaitsForTheRegionsEnd)
{
    CPUState cpu{};
    const uint32_t generation = gte_geometry_generation();
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(gte_geometry_generation(), generation);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), generation);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), generation + 1);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), generation + 1) << "no region open";
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(gte_geometry_generation(), generation + 2);
}

// One end closes the sandbox however many begins were tried, so a caller whose begin returned 0
// must not call end: it would close the sandbox of whoever opened it. A surplus end leaves PGXP's
// suppression depth at 0, not -1.
TEST_F(GtePrecision, TheReplaySandboxDoesNotNest)
{
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(pgxp_test_suppress_depth(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(pgxp_test_suppress_depth(), 1);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_side_effects_active(), 0);
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    gte_replay_side_effects_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

TEST_F(GtePrecision, ARolledBackPassLeavesEveryEntryAndTheGenerationAsBefore)
{
    gte_geometry_correction_set(1);
    const uint32_t kept = project(160, 320).sxy[2];
    int32_t x0 = 0, y0 = 0;
    ASSERT_EQ(gte_geometry_correction_lookup_probe(kept, &x0, &y0), 1);
    const uint32_t generation = gte_geometry_generation();

    // begin returns the level it opened, counted from 0, and rollback the level it closed. Entries
    // are restored when level 0 closes.
    EXPECT_EQ(gte_precision_checkpoint_begin(), 0);
    EXPECT_EQ(gte_precision_checkpoint_begin(), 1);
    project(160, 320, 15984);                        // makes the kept entry ambiguous
    // 800 / 16 = 50 puts this at (210, 170), well away from the kept entry.
    const uint32_t fresh = project(800, 800).sxy[2]; // a new entry
    EXPECT_EQ(gte_geometry_correction_lookup_probe(kept, nullptr, nullptr), 0);
    EXPECT_EQ(gte_precision_checkpoint_rollback(), 1);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(fresh, nullptr, nullptr), 1) << "inner level: nothing undone";
    EXPECT_EQ(gte_precision_checkpoint_rollback(), 0);

    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup_probe(kept, &x, &y), 1);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(fresh, nullptr, nullptr), 0);
    EXPECT_EQ(gte_geometry_generation(), generation);
    EXPECT_EQ(pgxp_checkpoint_depth(), 0);
}

TEST_F(GtePrecision, ALossyCheckpointEndsWithAFreshGeneration)
{
    gte_geometry_correction_set(1);
    // Replaced after the switch on, so the cache has its memory and the checkpoint's bitmap is
    // what fails. Without it the rollback can't tell which entries the pass touched, so it steps
    // the generation and gives up the older entries as well.
    gte_test_set_zeroed_alloc(no_memory); // no entry bitmap
    const uint32_t generation = gte_geometry_generation();
    gte_precision_checkpoint_begin();
    const uint32_t w = project(160, 320).sxy[2];
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geometry_generation(), generation + 1);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(w, nullptr, nullptr), 0) << "the pass's entry is never used";
}

} // namespace
