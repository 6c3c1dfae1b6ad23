// The ring of presented images and the GPU timeline: thumbnail sizes, the
// pushes that are kept or ignored, the readers by frame and by sequence,
// and the timeline's ring with its kind names.
#include "scoped_env.h"

#include "core/time/video_timing.h"
#include "present/gpu_timeline.h"
#include "present/present_image_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Exercises the image ring and the GPU event ring through their public calls: write entries, then
// read them back by frame, sequence or event number. Both rings keep state for the whole process,
// so each fixture resets its ring before and after every test, and the expected numbers count from
// that reset. The image tests choose pixel values that reveal the stored colour depth, row order
// and slot; the timeline test writes past the capacity to find the oldest event still held.
class PresentImageRing : public ::testing::Test {
protected:
    void SetUp() override { present_image_ring_reset(); }
    void TearDown() override { present_image_ring_reset(); }

    // A 720 x 120 RGBA source whose row r is grey level r.
    static std::vector<uint8_t> rows_source()
    {
        std::vector<uint8_t> rgba(720 * 120 * 4);
        // Dividing the byte index by the 2880 bytes of a row gives the row: byte 288000 is the
        // first of row 100. The last row is 119, so the value fits a byte.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<uint8_t>(i / (720 * 4));
        return rgba;
    }

    // The RGB copy of the first slot showing frame, freed afterwards.
    static std::vector<uint8_t> image_of(uint32_t frame, uint32_t *w = nullptr)
    {
        uint8_t *rgb = nullptr;
        uint32_t width = 0, height = 0;
        if (!present_image_ring_get_rgb(frame, &rgb, &width, &height))
            return {};
        // The ring hands over an allocated buffer that the caller must free. Copying it into a
        // vector first means a failing assertion cannot leak it.
        std::vector<uint8_t> out(rgb, rgb + size_t{width} * height * 3);
        std::free(rgb);
        if (w)
            *w = width;
        return out;
    }
};

TEST_F(PresentImageRing, ThumbnailsKeepTheSourcesAspect)
{
    // Width is scaled to a height of 120: 368 x 480 gives 368 * 120 / 480 = 92. A result below 1
    // is raised to 1, 10000 x 100 would give 12000 and is held at 720, and a zero side gives 0.
    struct Case {
        int w, h;
        uint32_t width;
    } cases[] = {{320, 240, 160}, {640, 0, 0}, {0, 240, 0}, {1, 1000, 1}, {10000, 100, 720}, {368, 480, 92}};
    for (const Case &c : cases)
        EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.width) << c.w << " x " << c.h;
}

TEST_F(PresentImageRing, PushesAreKeptWhileTheRingAccepts)
{
    const std::vector<uint8_t> rgba = rows_source();
    present_image_ring_push(7, rgba.data(), 720, 720 * 4, 0);
    present_image_ring_push(8, rgba.data(), 720, 720 * 4, 1); // bottom row first
    // The source is also too small for this width, holding 345600 bytes where 721 * 4 * 120 =
    // 346080 would be read, so the push has to be refused before any pixel is touched.
    present_image_ring_push(9, rgba.data(), 721, 721 * 4, 0); // too wide: ignored
    present_image_ring_push(9, nullptr, 10, 40, 0);
    present_image_ring_set_frozen(1);
    present_image_ring_push(10, rgba.data(), 720, 720 * 4, 0);
    present_image_ring_set_frozen(0);
    uint32_t lo = 0, hi = 0, count = 0, seq_lo = 0, seq_hi = 0;
    // Of five pushes two remain. The refused ones must leave both spans alone, and sequence
    // numbers start at 1 after a reset.
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &count), 2u);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 8u);
    EXPECT_EQ(present_image_ring_sequence_span(&seq_lo, &seq_hi), 2u);
    EXPECT_EQ(seq_lo, 1u);

    uint32_t width = 0;
    const std::vector<uint8_t> top_first = image_of(7, &width), bottom_first = image_of(8);
    ASSERT_EQ(width, 720u);
    ASSERT_EQ(top_first.size(), 720u * 120 * 3);
    // Row 100 is grey 100: 5:6:5 keeps 96 in red and blue and 100 in green.
    const size_t row100 = 100u * 720 * 3;
    // The low bits lost in storage come back as zero: 100 & 0xF8 is 96, whereas repeating the top
    // bits would give 99.
    EXPECT_EQ(top_first[row100], 96);
    EXPECT_EQ(top_first[row100 + 1], 100);
    EXPECT_EQ(top_first[row100 + 2], 96);
    EXPECT_EQ(bottom_first[row100 + 1], 19 & 0xFC) << "row 100 came from source row 19";
    EXPECT_TRUE(image_of(10).empty()) << "nothing is kept while frozen";
}

TEST_F(PresentImageRing, AFrameStoredTwiceIsReadFromTheLowerSlot)
{
    // 0xF8 has its low three bits clear, so it survives five-bit storage unchanged and the checks
    // can be exact.
    std::vector<uint32_t> argb(320 * 240, 0xFF0000F8u);
    present_image_ring_push_argb(5, argb.data(), 320, 240, 320);
    std::fill(argb.begin(), argb.end(), 0xFFF80000u);
    present_image_ring_push_argb(5, argb.data(), 320, 240, 320);
    const std::vector<uint8_t> first = image_of(5);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], 0) << "the first push, blue";
    EXPECT_EQ(first[2], 0xF8);
    uint8_t *rgb = nullptr;
    uint32_t w = 0, h = 0, frame = 0;
    // Both pushes carry frame 5, so only the sequence number can reach the second one.
    ASSERT_EQ(present_image_ring_get_sequence_rgb(2, &rgb, &w, &h, &frame), 1);
    EXPECT_EQ(frame, 5u);
    EXPECT_EQ(rgb[0], 0xF8) << "sequence 2 is the red one";
    std::free(rgb);
    EXPECT_EQ(present_image_ring_get_sequence_rgb(3, &rgb, &w, &h, &frame), 0);
    EXPECT_EQ(present_image_ring_get_rgb(5, nullptr, &w, &h), 0);
}

TEST_F(PresentImageRing, TheEnvironmentSwitchesTheRingOff)
{
    // The variable is set after SetUp has already reset the ring, so this test needs the ring to
    // read it later than that reset.
    const test_support::ScopedEnv off("PSX_PRESENT_IMAGE_RING", "0");
    EXPECT_EQ(present_image_ring_accepting(), 0);
    std::vector<uint32_t> argb(16 * 16, 0xFFFFFFFFu);
    present_image_ring_push_argb(1, argb.data(), 16, 16, 16);
    EXPECT_EQ(present_image_ring_span(nullptr, nullptr, nullptr), 0u);
}

class GpuTimeline : public ::testing::Test {
protected:
    void SetUp() override { gpu_timeline_reset(); }
    void TearDown() override
    {
        gpu_timeline_reset();
        // The event test changes this global, and without the line later tests in the process
        // would start from its value.
        s_frame_count = 0;
    }
};

TEST_F(GpuTimeline, EventsAreHeldByTheirNumberWhileTheRingKeepsThem)
{
    s_frame_count = 0x100000007ull;
    // Each event stores its own number in a. With ten more than fit, numbers 0 to 9 are
    // overwritten, so number 9 is gone and number 10 is the oldest left. The total itself is the
    // number of the next event, which does not exist yet.
    for (uint32_t i = 0; i < kGpuTimelineCapacity + 10; ++i)
        gpu_timeline_note(9, static_cast<int>(i), -1);
    const uint64_t total = gpu_timeline_total();
    ASSERT_EQ(total, kGpuTimelineCapacity + 10u);
    GpuTimelineEvent e{};
    EXPECT_EQ(gpu_timeline_get(total - kGpuTimelineCapacity - 1, &e), 0);
    ASSERT_EQ(gpu_timeline_get(total - kGpuTimelineCapacity, &e), 1);
    EXPECT_EQ(e.a, 10u);
    EXPECT_EQ(e.b, 0xFFFFFFFFu);
    EXPECT_EQ(e.frame, 7u) << "the low 32 bits of the frame count";
    EXPECT_EQ(e.kind, 9);
    EXPECT_EQ(gpu_timeline_get(total, &e), 0);
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(1, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), total) << "nothing is noted while frozen";
}

TEST_F(GpuTimeline, KindNames)
{
    // Indexed by kind: 1 to 9 have names, while 0 and 10 test the "?" given on either side of that
    // range.
    const char *names[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start", "ll_end",
                           "present", "present_skip", "disp_capture", "fill",      "?"};
    for (uint32_t kind = 0; kind <= 10; ++kind)
        EXPECT_STREQ(gpu_timeline_kind_name(kind), names[kind]) << kind;
}

} // namespace
