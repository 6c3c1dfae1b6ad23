// Fast-forward, turbo loads and movie auto-skip through the presenter: when
// each engages, how it paces and which presents it drops, its on-screen
// texts, and the load-transition ring.
#include "present_fixture.h"

#include "bus_fixture.h"
#include "scoped_env.h"

#include "core/time/video_timing.h"
#include "present/fast_forward.h"
#include "present/present_cadence.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using present_test::fake_clock;
using present_test::messages;
using present_test::PresenterTest;
using present_test::script;
using present_test::take_calls;
using test_support::ScopedEnv;

constexpr double kPeriodNs = 1e9 / 59.94;

// What one vblank did.
struct Vblank {
    int fast_forward = 0, turbo = 0, movie_skip = 0;
    bool presented = false;
    int waits = 0; // pacer waits reported
    uint64_t elapsed_ns = 0;
    std::vector<std::string> calls;
};

Vblank vblank()
{
    Vblank v;
    const uint64_t start = fake_clock().now;
    sdl_vblank_present();
    v.elapsed_ns = fake_clock().now - start;
    v.calls = take_calls();
    for (const std::string &c : v.calls) {
        std::sscanf(c.c_str(), "audio_handoff %d %d %d", &v.fast_forward, &v.turbo, &v.movie_skip);
        v.presented |= c == "present_frame";
        v.waits += c == "report_pacer_wait";
    }
    return v;
}

class FastForwardTest : public PresenterTest {
protected:
    void SetUp() override
    {
        PresenterTest::SetUp();
        windowed(0.0);
        vblank(); // starts the pacer
    }
};

// ---- Turbo loads ----
TEST_F(FastForwardTest, ATwoVblankLoadNeverEngagesTurbo)
{
    configure([](PresentSettings &s) { s.turbo_loads_enabled = 1; });
    std::vector<int> turbo;
    for (int i = 0; i < 8; ++i) {
        script().loading = i < 2;
        turbo.push_back(vblank().turbo);
    }
    EXPECT_EQ(turbo, std::vector<int>(8, 0));
}

TEST_F(FastForwardTest, ATenVblankLoadEngagesTurboFromTheFourthAndReleasesAfterSix)
{
    configure([](PresentSettings &s) { s.turbo_loads_enabled = 1; });
    std::vector<int> turbo;
    for (int i = 0; i < 20; ++i) {
        script().loading = i < 10;
        turbo.push_back(vblank().turbo);
    }
    const std::vector<int> expected = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(turbo, expected);
    EXPECT_EQ(psx_presentation_fast_forward(), 0);
}

TEST_F(FastForwardTest, LoadingCountsOnlyOnceTheGameStartedAndTurboNeedsTheSetting)
{
    struct Case {
        bool enabled, started;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        configure([&](PresentSettings &s) { s.turbo_loads_enabled = c.enabled; });
        script().game_started = c.started;
        script().loading = true;
        int turbo = 0;
        for (int i = 0; i < 10; ++i)
            turbo += vblank().turbo;
        EXPECT_EQ(turbo, 0) << c.enabled << c.started;
    }
}

TEST_F(FastForwardTest, WithoutAMultiplierALongLoadRunsUnpacedAndPresentsOneFrameInThirty)
{
    configure([](PresentSettings &s) { s.turbo_loads_enabled = 1; });
    script().loading = true;
    for (int i = 0; i < 3; ++i)
        vblank();
    int presents = 0, waits = 0;
    uint64_t elapsed = 0;
    for (int i = 0; i < 90; ++i) {
        const Vblank v = vblank();
        EXPECT_EQ(v.turbo, 1);
        EXPECT_EQ(psx_presentation_fast_forward(), 1);
        presents += v.presented;
        waits += v.waits;
        elapsed += v.elapsed_ns;
    }
    EXPECT_EQ(presents, 3);
    EXPECT_EQ(waits, 0);
    EXPECT_LT(elapsed, 1000000u);
    EXPECT_GE(g_turbo_loads_frames, 90u);
}

TEST_F(FastForwardTest, AWallMultiplierPacesTurboAtThatSpeed)
{
    configure([](PresentSettings &s) {
        s.turbo_loads_enabled = 1;
        s.turbo_load_wall_multiplier = 2;
    });
    script().loading = true;
    for (int i = 0; i < 4; ++i)
        vblank();
    uint64_t elapsed = 0;
    for (int i = 0; i < 30; ++i) {
        const Vblank v = vblank();
        EXPECT_EQ(v.waits, 1);
        elapsed += v.elapsed_ns;
    }
    EXPECT_NEAR(static_cast<double>(elapsed), 30 * kPeriodNs / 2, 100000.0);
}

TEST_F(FastForwardTest, LoadTransitionsAreRecorded)
{
    configure([](PresentSettings &s) { s.turbo_loads_enabled = 1; });
    const uint64_t total = load_transition_total();
    script().data_read = true;
    for (int i = 0; i < 5; ++i) {
        script().loading = i < 4;
        vblank();
    }
    // read only; reading and loading; turbo from the fourth; loading stopped.
    ASSERT_EQ(load_transition_total(), total + 3);
    LoadTransition r{};
    ASSERT_EQ(load_transition_get(total, &r), 1);
    EXPECT_EQ(r.data_read_active, 1);
    EXPECT_EQ(r.loading, 1);
    EXPECT_EQ(r.turbo, 0);
    EXPECT_EQ(r.load_run, 1);
    ASSERT_EQ(load_transition_get(total + 1, &r), 1);
    EXPECT_EQ(r.turbo, 1);
    EXPECT_EQ(r.load_run, 4);
    ASSERT_EQ(load_transition_get(total + 2, &r), 1);
    EXPECT_EQ(r.loading, 0);
    EXPECT_EQ(r.turbo, 1);
    EXPECT_EQ(r.vblank, static_cast<uint32_t>(s_frame_count));
    EXPECT_EQ(load_transition_get(total + 3, &r), 0);
    EXPECT_EQ(load_transition_get(total, nullptr), 0);
}

TEST_F(FastForwardTest, TheTransitionRingKeepsTheLast512)
{
    configure([](PresentSettings &s) { s.turbo_loads_enabled = 0; });
    for (int i = 0; i < 600; ++i) {
        script().data_read = i % 2;
        vblank();
    }
    const uint64_t total = load_transition_total();
    LoadTransition r{};
    EXPECT_EQ(load_transition_get(total - 512, &r), 1);
    EXPECT_EQ(load_transition_get(total - 513, &r), 0);
}

// ---- Fast-forward ----
TEST_F(FastForwardTest, AtThreeAndAHalfItWaitsAThirdAndAHalfPeriodAndPresentsEveryFourth)
{
    configure([](PresentSettings &s) { s.fast_forward_preference = 3.5; });
    script().ff_key = true;
    std::vector<bool> presented;
    uint64_t elapsed = 0;
    for (int i = 0; i < 12; ++i) {
        const Vblank v = vblank();
        EXPECT_EQ(v.fast_forward, 1);
        EXPECT_EQ(v.waits, 1);
        presented.push_back(v.presented);
        if (i > 0) // the first wait still ends the normal-speed frame
            elapsed += v.elapsed_ns;
    }
    const std::vector<bool> expected = {false, false, false, true, false, false, false, true,
                                        false, false, false, true};
    EXPECT_EQ(presented, expected);
    EXPECT_NEAR(static_cast<double>(elapsed), 11 * kPeriodNs / 3.5, 100000.0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Fast forward: 3.5x 900"});
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
}

TEST_F(FastForwardTest, AtAnUnlimitedSpeedItNeverWaitsAndPresentsEveryFourth)
{
    ScopedEnv env("PSX_FAST_FORWARD_SPEED", "max");
    script().ff_key = true;
    int presents = 0;
    for (int i = 0; i < 12; ++i) {
        const Vblank v = vblank();
        EXPECT_EQ(v.waits, 0);
        presents += v.presented;
    }
    EXPECT_EQ(presents, 3);
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
    EXPECT_EQ(messages(), std::vector<std::string>{"Fast forward: max 900"});
}

TEST_F(FastForwardTest, HeldFastForwardStopsWithTheKey)
{
    script().ff_key = true;
    EXPECT_EQ(vblank().fast_forward, 1);
    script().ff_key = false;
    const Vblank v = vblank();
    EXPECT_EQ(v.fast_forward, 0);
    EXPECT_TRUE(v.presented);
    EXPECT_EQ(psx_presentation_fast_forward(), 0);
    script().ff_key = true;
    vblank();
    EXPECT_EQ(messages().size(), 2u); // the message again for a new press
}

TEST_F(FastForwardTest, WithoutFocusOnlyThePadHoldCounts)
{
    script().focus = false;
    script().ff_key = true;
    EXPECT_EQ(vblank().fast_forward, 0);
    script().ff_pad_hold = true;
    EXPECT_EQ(vblank().fast_forward, 1);
}

TEST_F(FastForwardTest, InToggleModeHoldingTheKeyLatchesOnce)
{
    configure([](PresentSettings &s) {
        s.fast_forward_toggle_mode = true;
        s.fast_forward_preference = 2.5;
    });
    script().ff_key = true;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(vblank().fast_forward, 1);
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Fast forward: 2.5x (locked) 900"});
    script().ff_key = false;
    EXPECT_EQ(vblank().fast_forward, 1); // released: still latched
    script().ff_key = true;
    EXPECT_EQ(vblank().fast_forward, 0);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_EQ(messages().back(), "Fast forward: off 900");
}

TEST_F(FastForwardTest, TheToggleBindingFlipsOnItsEdge)
{
    ScopedEnv env("PSX_FAST_FORWARD_SPEED", "0");
    script().ff_pad_toggle = true;
    vblank();
    vblank();
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Fast forward: max (locked) 900"});
    script().ff_pad_toggle = false;
    vblank();
    script().ff_pad_toggle = true;
    vblank();
    EXPECT_EQ(g_manual_turbo_latched, 0);
}

// ---- Movie auto-skip ----
TEST_F(FastForwardTest, SkippingByStartPressesItOnlyOnSkippingVblanks)
{
    configure([](PresentSettings &s) { s.auto_skip_fmv = true; });
    script().xa = true;
    std::vector<int> skips;
    for (int i = 0; i < 8; ++i) {
        if (i < 3)
            ++script().decodes;
        const Vblank v = vblank();
        skips.push_back(v.movie_skip);
        const auto sampled = std::find(v.calls.begin(), v.calls.end(), "sample_pads -1");
        const auto start = std::find(v.calls.begin(), v.calls.end(), "set_pad_state 0 65527");
        EXPECT_EQ(start != v.calls.end(), v.movie_skip == 1) << i;
        if (start != v.calls.end()) {
            EXPECT_LT(sampled, start) << i; // the sampled pad is overwritten for this vblank
        }
    }
    // Three decoding vblanks, then the hold of four keeps skipping three more.
    EXPECT_EQ(skips, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));
}

TEST_F(FastForwardTest, SilentMoviesAreSkippedOnlyWhenAllowed)
{
    configure([](PresentSettings &s) { s.auto_skip_fmv = true; });
    ++script().decodes;
    EXPECT_EQ(vblank().movie_skip, 0);
    configure([](PresentSettings &s) {
        s.auto_skip_fmv = true;
        s.fmv_skip_no_xa = true;
        s.fmv_skip_no_xa_hold = 6;
    });
    std::vector<int> skips;
    for (int i = 0; i < 8; ++i) {
        if (i == 0)
            ++script().decodes;
        skips.push_back(vblank().movie_skip);
    }
    EXPECT_EQ(skips, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));
}

TEST_F(FastForwardTest, ASkippingMovieMutesCountsAsTurboAndPresentsOneInThirty)
{
    configure([](PresentSettings &s) { s.auto_skip_fmv = true; });
    script().xa = true;
    int presents = 0;
    for (int i = 0; i < 60; ++i) {
        ++script().decodes;
        const Vblank v = vblank();
        EXPECT_EQ(v.movie_skip, 1);
        presents += v.presented;
        EXPECT_TRUE(std::find(v.calls.begin(), v.calls.end(), "vblank_end turbo=1 present=" +
                                                                   std::to_string(v.presented)) != v.calls.end());
    }
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
}

// Skipping through the movie player's frame-total table needs guest memory.
class MovieTableTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        boot(false);
        present_test::start_bench();
    }
    void TearDown() override
    {
        present_test::stop_bench();
        BusTest::TearDown();
    }
};

TEST_F(MovieTableTest, TheCurrentMoviesTotalIsSetToTheEndTotal)
{
    constexpr uint32_t kTable = 0x80100000, kMovieId = 0x80100100;
    psx_write_byte(kMovieId, 2);
    for (uint32_t i = 0; i < 4; ++i)
        psx_write_half(kTable + 2 * i, 500);
    PresentSettings s;
    s.headless = true;
    s.auto_skip_fmv = true;
    s.fmv_skip_total_table = kTable;
    s.fmv_skip_movie_id = kMovieId;
    s.fmv_skip_end_total = 3;
    present_configure(s);
    script().xa = true;
    ++script().decodes;
    sdl_vblank_present();
    EXPECT_EQ(psx_read_half(kTable + 4), 3u);
    EXPECT_EQ(psx_read_half(kTable + 2), 500u);
    const std::vector<std::string> calls = take_calls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "set_pad_state 0 65527") == calls.end());
}

TEST_F(FastForwardTest, SessionResetClearsTheSkipHoldButKeepsTheLatch)
{
    configure([](PresentSettings &s) { s.auto_skip_fmv = true; });
    script().xa = true;
    ++script().decodes;
    EXPECT_EQ(vblank().movie_skip, 1);
    g_manual_turbo_latched = 1;
    present_session_reset();
    // The decode count is forgotten too, so the next vblank sees new decodes.
    EXPECT_EQ(vblank().movie_skip, 1);
    EXPECT_EQ(g_manual_turbo_latched, 1);
    g_manual_turbo_latched = 0;
}

} // namespace
