// The display size and the widescreen pass-throughs of the plugin
// interface answer what the GPU and its widescreen layer answer.
#include "mods/mod_display.h"

#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_predicates.h"

#include <gtest/gtest.h>

namespace {

class ModDisplay : public ::testing::Test {
protected:
    void SetUp() override { gpu_reset_state(1); }
    // The tracking switch is turned off by hand before the GPU reset, so a test that stops halfway
    // does not leave it on for the next one.
    void TearDown() override
    {
        gpu_ws_set_gte_sxy_tracking(0);
        gpu_reset_state(1);
    }
};

TEST_F(ModDisplay, TheDisplaySizeIsTheGpusVisibleSize)
{
    for (const uint32_t mode : {0x08000000u, 0x08000001u, 0x08000003u}) { // 256, 320 and 640 wide
        gpu_write_gp1(mode);
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        // Without this check two zero widths would agree and the comparison below would prove
        // nothing; it also rules out a negative width before the cast.
        EXPECT_GT(info.width, 0) << std::hex << mode;
        EXPECT_EQ(psx_mod_display_width(), static_cast<uint32_t>(info.width)) << std::hex << mode;
        EXPECT_EQ(psx_mod_display_height(), static_cast<uint32_t>(info.height)) << std::hex << mode;
    }
}

TEST_F(ModDisplay, TheWidescreenAnswersPassThrough)
{
    EXPECT_EQ(psx_mod_widescreen_x_margin(), psx_ws_x_margin());
    EXPECT_EQ(psx_mod_widescreen_view_x_margin(), gpu_ws_configured_x_reveal());
    EXPECT_EQ(psx_mod_set_gte_sxy_tracking(1), 1);
    // Compares the two answers without assuming what they are, since no vertex was recorded here.
    EXPECT_EQ(psx_mod_gte_sxy_recent(12, 34), gpu_ws_gte_sxy_recent(12, 34));
    EXPECT_EQ(psx_mod_set_gte_sxy_tracking(0), 0);
}

} // namespace
