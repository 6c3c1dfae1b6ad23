// The presenter's widescreen refresh through start-up's video hooks into the
// GTE: a player's display aspect squashes projected X in the GTE's mode and
// `[video] fov_scale` shrinks the projection. Only the GPU's widescreen
// layer and the game-started question are stood in for.
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "gte/gte.h"
#include "gte/gte_extras.h"
#include "host/common/host_settings.h"
#include "host/startup/console_wiring.h"
#include "host/title/mod_presentation.h"
#include "host/video/video_hooks.h"

#include <gtest/gtest.h>

namespace {

class PresenterProjection : public ::testing::Test {
protected:
    void SetUp() override
    {
        VideoHostHooks h{};
        h.gpu_ws_configure = [](int, int, uint32_t, int, int) {};
        h.game_started = [] { return 1; };
        video_host_hooks_install(&h);
        host_settings_reset();
        gte_extras_reset();
        g_ws_native_wide = false;
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
    }
    void TearDown() override
    {
        video_host_hooks_install(nullptr);
        host_settings_reset();
        gte_extras_reset();
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
    }

    // SX, SY of a vertex 102 right and 52 down at depth 1000 (H 1000).
    static std::pair<int, int> project()
    {
        CPUState cpu{};
        gte_write_ctrl(&cpu, 0, 0x1000); // RT11
        gte_write_ctrl(&cpu, 2, 0x1000); // RT22
        gte_write_ctrl(&cpu, 4, 0x1000); // RT33
        gte_write_ctrl(&cpu, 24, 160 << 16);
        gte_write_ctrl(&cpu, 25, 120 << 16);
        gte_write_ctrl(&cpu, 26, 1000);
        gte_write_data(&cpu, 0, (52u << 16) | 102u);
        gte_write_data(&cpu, 1, 1000);
        psx_hle_gte_execute(&cpu, 0x00080001); // RTPS, sf
        const uint32_t sxy = gte_read_data(&cpu, 14);
        return {static_cast<int16_t>(sxy & 0xFFFF), static_cast<int16_t>(sxy >> 16)};
    }
};

TEST_F(PresenterProjection, AspectAndFovScaleReachTheProjection)
{
    struct Case {
        int num, den;
        double fov;
        int sx, sy;
    } cases[] = {
        {4, 3, 1.0, 262, 172},
        {16, 9, 1.0, 236, 172},  // 3/4 as wide
        {4, 3, 1.25, 241, 161},  // 1/1.25 as large
        {16, 9, 1.25, 221, 161},
        {16, 9, 0.0, 236, 172},  // not positive: no scale
    };
    for (const Case &c : cases) {
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        g_fov_scale = c.fov;
        refresh_widescreen_projection();
        EXPECT_EQ(project(), std::make_pair(c.sx, c.sy)) << c.num << ":" << c.den << " fov " << c.fov;
    }
}

// Start-up's wiring hands every projected point to the widescreen layer,
// whose scene classification remembers where the GTE drew.
TEST_F(PresenterProjection, TheWiredGteTellsTheWidescreenLayerWhereItProjected)
{
    psx_console_wire();
    ws_state_reset();
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_sxy_tracking(1);
    const auto [sx, sy] = project();
    EXPECT_EQ(gpu_ws_gte_sxy_recent(sx, sy), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(sx + 40, sy), 0) << "nothing was projected there";
    ws_state_reset();
    gte_host_hooks_install(nullptr);
}

} // namespace
