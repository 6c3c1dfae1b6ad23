// Projection capture and replay: a full frame, changed inputs, live
// registers that differ from the capture, blends and refusals of turns,
// the end of a pass, and the GTE's restoring of the registers.
#include "mods/projection.h"

#include "core/bus/psx_mod_memory.h"
#include "gte/gte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// RTPS projects one vertex and RTPT three, so one RTPT record covers the six data registers that
// hold V0 to V2.
constexpr uint32_t kRtps = 0x00180001u, kRtpt = 0x00280030u;
constexpr uint32_t kSite = 0x80012340u;

PSXMotionMatrix turn_y(double radians, int32_t tz = 0x800)
{
    const auto q = [](double v) { return static_cast<int16_t>(std::lround(v * 4096.0)); };
    const double c = std::cos(radians), s = std::sin(radians);
    PSXMotionMatrix m{};
    const int16_t r[9] = {q(c), 0, q(s), 0, 4096, 0, q(-s), 0, q(c)};
    std::copy(r, r + 9, m.rotation);
    m.translation[2] = tz;
    return m;
}

// The matrix struct mirrors GTE control registers 0 to 7: nine packed halfwords, the padding, then
// three translation words. Register 4 is written again because the copy leaves the padding in its
// upper half, where the register holds the sign extension of R33; a value of -1 has to appear as
// 0xFFFFFFFF.
void load_matrix(CPUState &cpu, const PSXMotionMatrix &m)
{
    std::memcpy(cpu.gte_ctrl, &m, sizeof m);
    cpu.gte_ctrl[4] = static_cast<uint32_t>(static_cast<int32_t>(m.rotation[8]));
}

// Inverse of load_matrix. The upper half of register 4 lands in the padding, so it is cleared to
// keep a negative R33 from leaving 0xFFFF there.
PSXMotionMatrix live_matrix(const CPUState &cpu)
{
    PSXMotionMatrix m{};
    std::memcpy(&m, cpu.gte_ctrl, sizeof m);
    m.padding = 0;
    return m;
}

// Each test gets a session of 16 records, no active pass, and one fixed set of vertices, camera
// values and return address. Only what a test changes can therefore decide whether two commands
// match.
class Projection : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_projection_reset_session();
        g_psx_render_pass_active = 0;
        session = psx_projection_create(16);
        ASSERT_NE(session, nullptr);
        // The return address register identifies the call site of a command, so it must stay the
        // same between two frames that are meant to match.
        cpu.gpr[31] = kSite;
        for (int v = 0; v < 6; ++v)
            cpu.gte_data[v] = 0x00100010u * (v + 1);
        // Screen offsets are 16.16 fixed point, hence the shifts: the centre is (160, 120).
        // Register 26 is the projection plane distance, 256 here.
        cpu.gte_ctrl[24] = 160u << 16;
        cpu.gte_ctrl[25] = 120u << 16;
        cpu.gte_ctrl[26] = 0x100;
    }
    void TearDown() override
    {
        // Some tests end with the pass still active, so the flag is lowered here before the
        // session goes away.
        g_psx_render_pass_active = 0;
        psx_projection_destroy(session);
        psx_projection_reset_session();
    }

    // One captured frame of `commands` RTPTs with matrix m.
    void capture_frame(const PSXMotionMatrix &m, int commands = 1, uint32_t gap = 1, double limit = 1e9)
    {
        psx_projection_capture_begin(session);
        load_matrix(cpu, m);
        // While capturing, the hook answers 0, which leaves the GTE to project with the registers
        // as they are.
        for (int i = 0; i < commands; ++i)
            EXPECT_EQ(psx_projection_command(&cpu, kRtpt), 0);
        psx_projection_capture_end(session, gap, limit);
    }

    PSXProjectionStats stats()
    {
        PSXProjectionStats s{};
        psx_projection_stats(session, &s);
        return s;
    }

    // Replays one RTPT at fraction inside a pass: the hook's answer.
    int replay_one(uint32_t fraction)
    {
        // The flag has to be up before replay_begin, because a replay requested outside a pass is
        // ignored.
        g_psx_render_pass_active = 1;
        psx_projection_replay_begin(session, fraction);
        const int hit = psx_projection_command(&cpu, kRtpt);
        psx_projection_replay_end(session);
        g_psx_render_pass_active = 0;
        return hit;
    }

    CPUState cpu{};
    PSXProjectionSession *session = nullptr;
};

TEST_F(Projection, SessionsHoldOneTo262144Commands)
{
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(PSX_PROJECTION_MAX_RECORDS + 1), nullptr);
    // The fields start at 1 so that the zero sum below proves the call cleared the struct even for
    // a null session.
    PSXProjectionStats s{1, 1, 1, 1, 1, 1, 1};
    psx_projection_stats(nullptr, &s);
    EXPECT_EQ(s.captured + s.matched + s.overflow + s.replay_hits, 0u);
}

TEST_F(Projection, AFullFrameCountsTheOverflowAndTheNextFrameMatchesNothing)
{
    PSXProjectionSession *small = psx_projection_create(2);
    ASSERT_NE(small, nullptr);
    psx_projection_capture_begin(small);
    load_matrix(cpu, turn_y(0));
    // Three commands go into two records: the third is dropped and counted as overflow.
    for (int i = 0; i < 3; ++i)
        psx_projection_command(&cpu, kRtpt);
    psx_projection_capture_end(small, 1, 1e9);
    PSXProjectionStats s{};
    psx_projection_stats(small, &s);
    EXPECT_EQ(s.captured, 2u);
    EXPECT_EQ(s.overflow, 1u);
    // The registers still hold the same matrix and vertices, so this command equals a stored one.
    // It stays unmatched all the same, because a frame that overflowed is not used as a base for
    // the next.
    psx_projection_capture_begin(small);
    psx_projection_command(&cpu, kRtpt);
    psx_projection_capture_end(small, 1, 1e9);
    psx_projection_stats(small, &s);
    EXPECT_EQ(s.captured, 1u);
    EXPECT_EQ(s.matched, 0u);
    EXPECT_EQ(s.unmatched, 1u);
    psx_projection_destroy(small);
}

TEST_F(Projection, AQuarterRadianStepReplaysHalfwayInAPass)
{
    // The first frame becomes the previous one and the second the current one; matching happens
    // between these two.
    capture_frame(turn_y(0));
    capture_frame(turn_y(0.5));
    EXPECT_EQ(stats().matched, 1u);
    EXPECT_EQ(stats().changed, 1u);
    // The live registers must hold the newest captured matrix, or the replay would leave them
    // alone.
    load_matrix(cpu, turn_y(0.5));
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(session, 0x8000);
    ASSERT_EQ(psx_projection_command(&cpu, kRtpt), 1);
    // The expected value is a real turn of 0.25 radians, not an average of the elements. The
    // cosine should be 3969, while the mean of 4096 and 3595 is about 3846, far outside the
    // tolerance of 1.
    const PSXMotionMatrix m = live_matrix(cpu), half = turn_y(0.25);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m.rotation[k], half.rotation[k], 1) << k;
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_ctrl[4]), m.rotation[8]) << "RT33 sign-extended";
    EXPECT_EQ(psx_projection_command(&cpu, kRtpt), 0) << "each record once per pass";
    EXPECT_EQ(stats().replay_hits, 1u);
}

TEST_F(Projection, ATurnBeyondTheLimitIsRefusedAtMatching)
{
    // A step of 1.3 radians, about 74 degrees, is counted as refused rather than matched, so the
    // replay finds nothing to blend and answers 0.
    capture_frame(turn_y(0));
    capture_frame(turn_y(1.3));
    EXPECT_EQ(stats().refused, 1u);
    EXPECT_EQ(stats().matched, 0u);
    const PSXMotionMatrix turned = turn_y(1.3);
    load_matrix(cpu, turned);
    EXPECT_EQ(replay_one(0x8000), 0);
    const PSXMotionMatrix m = live_matrix(cpu);
    EXPECT_TRUE(std::equal(m.rotation, m.rotation + 9, turned.rotation)) << "registers untouched";
}

TEST_F(Projection, RepeatedProjectionsMatchTheNearestUnusedRecordsInOrder)
{
    psx_projection_capture_begin(session);
    // Vertices and call site are equal throughout, so only the translation can tell the three
    // records apart.
    for (int32_t tz : {0x800, 0x900, 0x800}) {
        load_matrix(cpu, turn_y(0, tz));
        psx_projection_command(&cpu, kRtpt);
    }
    psx_projection_capture_end(session, 1, 1e9);
    psx_projection_capture_begin(session);
    // 0x901 takes 0x900 at distance 1, and 0x801 takes the first 0x800. 0x802 then gets the second
    // 0x800, since a record is used once.
    for (int32_t tz : {0x901, 0x801, 0x802}) {
        load_matrix(cpu, turn_y(0, tz));
        psx_projection_command(&cpu, kRtpt);
    }
    psx_projection_capture_end(session, 1, 1e9);
    EXPECT_EQ(stats().matched, 3u);
    // Replayed at 0: each runs with the previous frame's nearest matrix.
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(session, 0);
    const int32_t live[3][2] = {{0x901, 0x900}, {0x801, 0x800}, {0x802, 0x800}};
    // Each pair is the live z and the z expected after the hook. Register 7 holds the z
    // translation, and the commands come in the order of the capture.
    for (const auto &l : live) {
        load_matrix(cpu, turn_y(0, l[0]));
        ASSERT_EQ(psx_projection_command(&cpu, kRtpt), 1) << l[0];
        EXPECT_EQ(static_cast<int32_t>(cpu.gte_ctrl[7]), l[1]) << l[0];
    }
}

TEST_F(Projection, ATranslationStepBeyondTheLimitIsRefused)
{
    capture_frame(turn_y(0, 0x800));
    capture_frame(turn_y(0, 0x900), 1, 2, 100.0); // 256 > 2 x 100
    EXPECT_EQ(stats().refused, 1u);
    // The step is again 256 and the bound is 2 x 128 = 256, so a step equal to the bound passes.
    // It is measured from 0x900, which shows that a refused frame still becomes the previous one.
    capture_frame(turn_y(0, 0xA00), 1, 2, 128.0);
    EXPECT_EQ(stats().matched, 1u);
}

TEST_F(Projection, ChangedVerticesOrCallSiteAreNeverReplayed)
{
    struct {
        const char *name;
        void (*change)(CPUState &);
    } cases[] = {
        {"vertex", [](CPUState &c) { c.gte_data[3] += 1; }},
        {"call site", [](CPUState &c) { c.gpr[31] += 8; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the frames of the former case so that the next capture starts without history. The
        // altered vertex is not restored, which does no harm because both frames of the second
        // case contain it.
        psx_projection_invalidate(session);
        cpu.gpr[31] = kSite;
        capture_frame(turn_y(0));
        c.change(cpu);
        capture_frame(turn_y(0.4));
        EXPECT_EQ(stats().unmatched, 1u);
        load_matrix(cpu, turn_y(0.4));
        EXPECT_EQ(replay_one(0x8000), 0);
        EXPECT_EQ(stats().replay_hits, 0u);
    }
}

TEST_F(Projection, LiveRegistersThatDifferFromTheCaptureStayUntouched)
{
    capture_frame(turn_y(0));
    capture_frame(turn_y(0.4));
    // The sine is 1633 here against 1595 in the capture at 0.4 radians. Such a small difference is
    // already enough to keep the replay from touching the registers.
    const PSXMotionMatrix other = turn_y(0.41);
    load_matrix(cpu, other);
    EXPECT_EQ(replay_one(0x8000), 0);
    const PSXMotionMatrix m = live_matrix(cpu);
    EXPECT_TRUE(std::equal(m.rotation, m.rotation + 9, other.rotation));
}

TEST_F(Projection, AReplayingSessionDeactivatesOnceItsPassHasEnded)
{
    capture_frame(turn_y(0));
    capture_frame(turn_y(0.4));
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(session, 0x8000);
    EXPECT_EQ(g_psx_projection_command, &psx_projection_command);
    // The pass ends without replay_end. The next command has to notice this by itself, answer 0
    // and remove the hook.
    g_psx_render_pass_active = 0;
    load_matrix(cpu, turn_y(0.4));
    EXPECT_EQ(psx_projection_command(&cpu, kRtpt), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    EXPECT_EQ(stats().replay_hits, 0u);
}

TEST_F(Projection, CaptureIsIgnoredInAPassAndReplayOutsideOne)
{
    g_psx_render_pass_active = 1;
    psx_projection_capture_begin(session);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    g_psx_render_pass_active = 0;
    psx_projection_replay_begin(session, 0x8000);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    load_matrix(cpu, turn_y(0));
    psx_projection_capture_begin(session);
    // This command passes through the hook without taking a record, so the RTPS after it is the
    // one capture counted below.
    EXPECT_EQ(psx_projection_command(&cpu, 0x0000000Cu), 0) << "not a projection";
    EXPECT_EQ(psx_projection_command(&cpu, kRtps), 0);
    psx_projection_capture_end(session, 1, 1e9);
    EXPECT_EQ(stats().captured, 1u);
}

TEST_F(Projection, TheGteRunsTheBlendAndPutsTheRegistersBack)
{
    capture_frame(turn_y(0));
    capture_frame(turn_y(0.5));
    load_matrix(cpu, turn_y(0.5));
    const uint32_t before[8] = {cpu.gte_ctrl[0], cpu.gte_ctrl[1], cpu.gte_ctrl[2], cpu.gte_ctrl[3],
                                cpu.gte_ctrl[4], cpu.gte_ctrl[5], cpu.gte_ctrl[6], cpu.gte_ctrl[7]};
    // The plain projection for comparison.
    CPUState plain = cpu;
    // Runs before the replay begins, so this copy projects with the unblended 0.5 radian matrix.
    psx_hle_gte_execute(&plain, kRtpt);
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(session, 0x8000);
    // Goes through the GTE rather than calling the hook directly: the blend may be in the
    // registers only while the command runs, and guest code must find its own matrix afterwards.
    psx_hle_gte_execute(&cpu, kRtpt);
    psx_projection_replay_end(session);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(stats().replay_hits, 1u);
    EXPECT_TRUE(std::equal(before, before + 8, cpu.gte_ctrl)) << "registers restored";
    EXPECT_NE(cpu.gte_data[14], plain.gte_data[14]) << "the blended matrix moved the vertex";
}

} // namespace
