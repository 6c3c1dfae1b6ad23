// VRAM dirty rows: the bitmap, its exactness after a clear, the marking
// helpers with their wrap, and the verify switch.
#include "gpu_test_support.h"

#include <cstdlib>

namespace {

// Tracking, the environment variable and the cached settings are shared by the whole process, so
// each test is followed by putting them back, even when it failed.
class VramDirty : public ::testing::Test {
protected:
    void TearDown() override
    {
        gpu_vram_dirty_set_tracking(0);
        unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
        // Must follow the unsetenv, so that the next lookup reads the environment without the
        // variable.
        psx_env_forget_all();
    }

    static bool row_set(uint32_t row)
    {
        // One bit per row in 64-bit words: row 511 is bit 63 of word 7. The row must be below 512,
        // as it is not wrapped here.
        return (gpu_vram_dirty_mask()[row >> 6] >> (row & 63)) & 1u;
    }
};

TEST_F(VramDirty, TrackingOffAnswersEverythingDirty)
{
    gpu_vram_dirty_set_tracking(0);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    // While off, the queries report everything dirty although the mask words are zero, so the mask
    // alone cannot tell that nothing changed.
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_mark_rows(3, 1); // ignored while off
    gpu_vram_dirty_mark_rect(0, 3, 1, 1);
    gpu_vram_dirty_mark_all();
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(gpu_vram_dirty_mask()[w], 0u);
}

TEST_F(VramDirty, BitmapIsExactOnlyAfterAClear)
{
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
    // Switching on does not make the bitmap exact: earlier changes were not recorded, so all rows
    // count as dirty until the first clear.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    // Rows 510 to 513, which wrap to 510, 511, 0 and 1.
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4u);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    for (uint32_t row : {510u, 511u, 0u, 1u})
        EXPECT_TRUE(row_set(row)) << row;
    EXPECT_FALSE(row_set(2));
    EXPECT_FALSE(row_set(509));
}

TEST_F(VramDirty, MarkingHelpersTable)
{
    struct Case {
        void (*mark)();
        uint32_t count;
    };
    // Rectangles are given as x, y, width, height. An empty or negative size marks nothing. Height
    // 8 from row 508 wraps to rows 0 to 3, and a height of 600 is limited to 512 rows.
    const Case cases[] = {
        {[] { gpu_vram_dirty_mark_rows(5, 0); }, 0},
        {[] { gpu_vram_dirty_mark_rows(5, 3); }, 3},
        {[] { gpu_vram_dirty_mark_rows(1000, 2); }, 2}, // rows taken modulo 512
        {[] { gpu_vram_dirty_mark_rows(0, 512); }, 512},
        {[] { gpu_vram_dirty_mark_rect(0, 100, 0, 10); }, 0},
        {[] { gpu_vram_dirty_mark_rect(0, 100, 10, 0); }, 0},
        {[] { gpu_vram_dirty_mark_rect(0, 100, -1, 10); }, 0},
        {[] { gpu_vram_dirty_mark_rect(900, 100, 1, 10); }, 10},
        {[] { gpu_vram_dirty_mark_rect(0, 508, 16, 8); }, 8},
        {[] { gpu_vram_dirty_mark_rect(0, 0, 16, 600); }, 512},
        {[] { gpu_vram_dirty_mark_row_impl(700); }, 1},
        {[] { gpu_vram_dirty_mark_all(); }, 512},
    };
    gpu_vram_dirty_set_tracking(1);
    for (const Case &c : cases) {
        // Cleared for each case, so the count comes from that case's call alone.
        gpu_vram_dirty_clear();
        c.mark();
        EXPECT_EQ(gpu_vram_dirty_row_count(), c.count) << &c - cases;
    }
}

TEST_F(VramDirty, MarkingEverythingStaysUntilTheNextClear)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 0, 16, 600);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    // Marking one row on top of a full bitmap must not reduce it to that row.
    gpu_vram_dirty_mark_rows(3, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
}

TEST_F(VramDirty, TrackingOffClearsTheBitmap)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_set_tracking(0);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(gpu_vram_dirty_mask()[w], 0u);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
}

TEST_F(VramDirty, VerifySwitchIsOnWhenSetNotEmptyAndNotZero)
{
    struct Case {
        const char *value;
        int on;
    };
    // The first character decides: "0yes" counts as off.
    for (const Case c : {Case{nullptr, 0}, Case{"", 0}, Case{"0", 0}, Case{"0yes", 0}, Case{"yes", 1}, Case{"1", 1}}) {
        if (c.value)
            setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
        else
            unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
        // The setting is cached, so a changed variable is seen only after this call.
        psx_env_forget_all();
        EXPECT_EQ(gpu_vram_dirty_verify_enabled(), c.on) << (c.value ? c.value : "unset");
    }
}

TEST_F(VramDirty, GpuPowerOnMarksEverything)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_reset_state(0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u); // VRAM kept: nothing changed
    // Power-on, unlike the reset above, marks all of VRAM.
    gpu_init();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

TEST_F(VramDirty, GpuFillMarksItsRows)
{
    gr_install(nullptr, GR_SOFTWARE);
    gpu_init();
    gpu_vram_dirty_set_tracking(1);
    // Has to come after gpu_init, which marks every row.
    gpu_vram_dirty_clear();
    // A fill of 16 x 4 pixels at (0, 16), which touches rows 16 to 19.
    for (uint32_t w : {0x02000000u, 0x00100000u, 0x00040010u})
        gpu_write_gp0(w);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4u);
    EXPECT_TRUE(row_set(16));
    EXPECT_TRUE(row_set(19));
}

} // namespace
