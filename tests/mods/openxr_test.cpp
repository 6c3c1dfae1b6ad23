// The OpenXR state holders of a build without an OpenXR backend: enabling
// is refused, disabling names the backend as not compiled, the hand
// snapshot is handed only to a record of its size, and the mod runtime's
// request is refused while a render pass runs.
#include "core/bus/psx_mod_memory.h"
#include "mods/openxr.h"

#include <gtest/gtest.h>

namespace {

class OpenXrState : public ::testing::Test {
protected:
    void SetUp() override { psx_openxr_reset(); }
    void TearDown() override
    {
        g_psx_render_pass_active = 0;
        psx_openxr_reset();
    }

    static PsxOpenXrStats stats()
    {
        PsxOpenXrStats s{};
        psx_openxr_stats(&s);
        return s;
    }
    static uint64_t hands_sequence()
    {
        PsxOpenXrHands h{};
        h.size = kOpenXrHandsSize;
        EXPECT_EQ(psx_openxr_hands(&h), 1);
        EXPECT_EQ(h.age_ms, kOpenXrNoSample);
        return h.sequence;
    }
};

TEST_F(OpenXrState, OnlyADisableIsAccepted)
{
    EXPECT_EQ(stats().stage, nullptr);
    EXPECT_EQ(psx_openxr_enable(1), 0);
    EXPECT_STREQ(stats().stage, "not_compiled");
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(stats().compiled, 0u);
    EXPECT_EQ(stats().running, 0u);
}

TEST_F(OpenXrState, RecentringAndResetsAdvanceTheHandSequence)
{
    const uint64_t start = hands_sequence();
    EXPECT_EQ(psx_openxr_recenter(), start + 1);
    psx_openxr_enable(0);
    EXPECT_EQ(hands_sequence(), start + 2);
    PsxOpenXrHands wrong{};
    wrong.size = 96;
    EXPECT_EQ(psx_openxr_hands(&wrong), 0);
    EXPECT_EQ(wrong.sequence, 0u) << "nothing copied";
    EXPECT_EQ(psx_openxr_hands(nullptr), 0);
}

TEST_F(OpenXrState, TheModRuntimesRequestWaitsForTheRenderPass)
{
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    EXPECT_EQ(stats().stage, nullptr) << "a refused request changes nothing";
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_STREQ(stats().stage, "not_compiled");
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    EXPECT_EQ(in.size, 96u);
    EXPECT_EQ(in.sequence, 0u);
}

} // namespace
