// Dynamic resolution's set-up and status interface, without a GL context.
#include "host/common/host_settings.h"
#include "host/video/dynres.h"
#include "host/video/gl_window.h"
#include "present/dynres_ctl.h"
#include "scoped_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the floor calculation, the set-up, the summary, the status JSON and the forcing of
// dynamic resolution on a machine without a context. Most tests write the shared g_dynres and the
// video globals directly, then read the outcome through the public calls. Two controllers, ctl and
// rt, sit side by side in g_dynres, and rt_mode decides which of them the status and force calls
// work on. All of this is global, so SetUp and TearDown clear it to keep one test's controller out
// of the next.
class DynresSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zero bytes leave active and rt_mode false, so a test that wants a controller must
        // initialise it and switch it on itself.
        std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
        g_video_dynres = false;
        // Neither on nor off: the tests write 1 or 0 here to stand for the environment's choice.
        g_video_dynres_env = -1;
        g_video_dynres_min = 0;
    }
    void TearDown() override
    {
        // One test claims an active GL renderer that does not exist; left set, the claim would
        // reach later tests in this process.
        g_gl_active = 0;
        g_video_dynres = false;
        g_video_dynres_env = -1;
        std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
    }
};

// One row: the first four fields are passed to dynres_floor_level in this order, and level is the
// answer expected.
struct FloorCase {
    int value, display_h, reference, ceiling, level;
};

TEST_F(DynresSetupTest, FloorLevels)
{
    // The value has several meanings: -1 takes the display's height, -100 - n asks for a fixed n
    // times, 1 is native and larger numbers are line counts. Lines are divided by the reference:
    // 1080 / 240 = 4.5 gives 5, 720 / 480 = 1.5 gives 2. The result stays between 1 and the
    // ceiling, so -116 asks for 16 and gets 8.
    const FloorCase cases[] = {
        {-1, 1080, 240, 8, 5},  // the display, 1080 lines
        {1080, 0, 240, 8, 5},   // 1080p as a line count
        {-1, 200, 240, 8, 1},   // a display below the reference
        {-103, 0, 240, 8, 3},   // a fixed 3x
        {-116, 0, 240, 8, 8},   // clamped to the ceiling
        {1, 0, 240, 8, 1},      // native
        {0, 0, 240, 8, 1},      // no value
        {2160, 0, 0, 16, 9},    // no reference: 240
        {720, 0, 480, 4, 2},
    };
    for (const FloorCase &c : cases)
        EXPECT_EQ(dynres_floor_level(c.value, c.display_h, c.reference, c.ceiling), c.level) << c.value;
}

TEST_F(DynresSetupTest, OffWithoutAScalingRenderer)
{
    g_gl_active = 1; // no context: the ceiling reads 0
    g_video_dynres_env = 1;
    ::testing::internal::CaptureStdout();
    dynres_setup();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("velmorant: dynamic resolution off: the internal scale is fixed here (1x, the "
                       "high-resolution window, or dual raster)\n"),
              std::string::npos);
    EXPECT_EQ(dynres_active(), 0);
    // Forcing a level is refused with -1 while dynamic resolution is inactive.
    EXPECT_EQ(psx_dynres_force(2), -1);
    // Switched off on request, the set-up is silent; the message above is for a request that
    // cannot be met.
    g_video_dynres_env = 0;
    ::testing::internal::CaptureStdout();
    dynres_setup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(DynresSetupTest, SummaryFollowsTheController)
{
    // Starting from -1 proves that the zeros below were written; outputs that are not wanted may
    // be null.
    int enabled = -1, floor = -1;
    psx_dynres_summary(&enabled, nullptr, &floor, nullptr);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(floor, 0);
    dynres_init(&g_dynres.ctl, nullptr, 3, 8, 8);
    dynres_set_active(1);
    psx_dynres_summary(&enabled, nullptr, &floor, nullptr);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(floor, 3);
}

std::vector<std::string> keys_of(const std::string &members)
{
    // The status is a bare member list, so braces are added before parsing. ordered_json keeps the
    // keys in document order, where the plain json type would sort them and hide a changed order.
    const auto j = nlohmann::ordered_json::parse("{" + members + "}");
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST_F(DynresSetupTest, StatusJsonOfBothModesParsesInOrder)
{
    dynres_init(&g_dynres.ctl, nullptr, 2, 8, 8);
    dynrt_init(&g_dynres.rt, nullptr, 2, 8, 8);
    g_dynres.active = true;
    // Two levels blocked until a time far ahead, so up_blocked must list exactly two entries.
    g_dynres.ctl.up_block_until[5] = 1e12;
    g_dynres.ctl.up_block_until[6] = 1e12;
    char buf[4096];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    // The return value is the full length needed, so only a value below the buffer size means
    // nothing was cut off.
    ASSERT_LT(n, int(sizeof buf));
    const std::vector<std::string> load_keys = {
        "enabled", "requested", "ceiling", "floor", "level", "internal_lines", "forced", "load", "late",
        "vblank_hz", "scaled_share", "hold", "hold_s", "last_reason", "downs", "ups", "undos", "relapses",
        "windows", "held_windows", "steps", "deferred", "last_from", "last_to", "last_ms", "last_interval_ms",
        "last_prep_ms", "last_seed_ms", "last_rects_ms", "last_wide_ms", "hr_reallocs", "wide_reallocs",
        "step_cost_ms", "down_blocked_s", "up_blocked"};
    EXPECT_EQ(keys_of(buf), load_keys);
    const auto j = nlohmann::json::parse(std::string("{") + buf + "}");
    EXPECT_EQ(j["floor"], 2);
    EXPECT_EQ(j["last_reason"], "start");
    EXPECT_EQ(j["up_blocked"].size(), 2u);
    EXPECT_DOUBLE_EQ(j["step_cost_ms"].get<double>(), 4.0);

    // Both controllers were initialised above, so flipping this flag alone switches the report to
    // the other key list.
    g_dynres.rt_mode = true;
    psx_dynres_status_json(buf, sizeof buf);
    const std::vector<std::string> rt_keys = {
        "mode", "enabled", "requested", "ceiling", "floor", "level", "internal_lines", "forced", "load", "budget",
        "bp_share", "guest_hz", "cpu_ms", "gpu_ms", "guest_bound", "over", "scaled_share", "hold", "hold_s",
        "last_reason", "downs", "ups", "undos", "relapses", "windows", "held_windows", "guest_bound_windows",
        "thin_windows", "steps", "last_from", "last_to", "last_ms", "frames_measured", "gpu_frames",
        "frames_dropped", "down_blocked_s", "up_blocked", "fast_downs", "descent_armed"};
    EXPECT_EQ(keys_of(buf), rt_keys);
    const auto r = nlohmann::json::parse(std::string("{") + buf + "}");
    EXPECT_EQ(r["mode"], "render_thread");
    EXPECT_DOUBLE_EQ(r["budget"].get<double>(), 0.85);
    EXPECT_EQ(r["descent_armed"], 1);
    // Too small a buffer: the length needed, nothing past the end.
    char small[8];
    EXPECT_EQ(psx_dynres_status_json(small, sizeof small), int(std::strlen(buf)));
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST_F(DynresSetupTest, ForceOnTheControllerInUse)
{
    dynres_init(&g_dynres.ctl, nullptr, 1, 2, 2);
    dynrt_init(&g_dynres.rt, nullptr, 1, 2, 2);
    g_dynres.active = true;
    // 3 is above the ceiling of 2, so the request is clamped and the clamped level returned.
    EXPECT_EQ(psx_dynres_force(3), 2); // the renderer refuses without a context
    EXPECT_EQ(g_dynres.ctl.forced, 2);
    EXPECT_FALSE(g_dynres.stepped);
    // Zero releases the forced level; the call still returns the current level, 2.
    EXPECT_EQ(psx_dynres_force(0), 2);
    EXPECT_EQ(g_dynres.ctl.forced, 0);
    // From here the same call must record its request in rt instead of ctl.
    g_dynres.rt_mode = true;
    EXPECT_EQ(psx_dynres_force(1), 1);
    EXPECT_EQ(g_dynres.rt.forced, 1);
}

TEST_F(DynresSetupTest, NoDebugToggleKeys)
{
    // The initial text shows that the call overwrites the buffer.
    char state[64] = "x";
    EXPECT_EQ(psx_debug_toggle_key('1', state, sizeof state), 0);
    EXPECT_STREQ(state, "unavailable (debug tools not built)");
    EXPECT_EQ(psx_debug_toggle_key('1', nullptr, 0), 0);
}

} // namespace
