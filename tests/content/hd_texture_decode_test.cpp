// The numeric-PNG pack's decode cache: requests queued once and decoded in
// the background, a byte budget kept by evicting the least recently used,
// failures that stay failed, the limit of 32 waiting keys, and pixels that
// outlive their eviction and the pack.
#include "hd_texture_decode_wait.h"
#include "hd_texture_pack_files.h"

#include "content/hd_texture_pack_internal.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using hd_pack_files::key_name;
using hd_pack_files::OpenPack;
using hd_pack_files::write_empty;
using hd_pack_files::write_png;

constexpr uint64_t kMiB = 1u << 20;

class HdTextureDecode : public ::testing::Test {
protected:
    // Files and requests both use 0 as the second number of the key, so a test tells its images
    // apart by the texture number alone.
    fs::path file(uint32_t texture) const { return dir_ / key_name(texture, 0); }
    test_files::ScratchDir dir_;
};

TEST_F(HdTextureDecode, ARequestQueuesOnceAndTheImageBecomesReady)
{
    write_png(file(1), 64, 32, 9);
    write_png(file(2), 8, 8);
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePixels pixels{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &pixels), 0) << "never requested";
    {
        // No decoder yet: what is queued stays queued.
        std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
        // With the flag set, a request takes a decoder to be running and starts none. The lock is
        // needed because the decoder's thread shares this state.
        pack.get()->decode.worker_started = true;
    }
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), 0);
    // Asking again for a waiting key also returns 0 and must not add a second queue entry.
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), 0);
    {
        std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
        EXPECT_EQ(pack.get()->decode.queue.size(), 1u);
        // The flag has to be cleared before the next request, or no decoder would ever start and
        // the wait below could not succeed.
        pack.get()->decode.worker_started = false;
    }
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &pixels), 0) << "queued";
    // A request for another key starts the decoder, which then also works through key 1, left in
    // the queue from before.
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 2, 0), 0) << "starts the decoder";
    ASSERT_EQ(hd_decode_wait::settled(pack.get(), 1, 0), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &pixels), 1);
    EXPECT_EQ(pixels.width, 64u);
    EXPECT_EQ(pixels.height, 32u);
    // Four bytes a pixel with no padding: 64 * 4 = 256.
    EXPECT_EQ(pixels.stride, 256u);
    // Row 3, column 5, at byte 3 * 256 + 5 * 4 = 788. The test image holds the column in the first
    // channel, the row in the second, the given value 9 in the third and 255 in the last.
    const uint8_t *p = pixels.pixels + 3 * pixels.stride + 5 * 4;
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[2], 9);
    EXPECT_EQ(p[3], 255);
    // Release clears the struct, so a stale pointer cannot be read by mistake afterwards.
    hd_texture_pixels_release(&pixels);
    EXPECT_EQ(pixels.holder, nullptr);
    EXPECT_EQ(pixels.pixels, nullptr);
}

TEST_F(HdTextureDecode, TheLeastRecentlyUsedImageLeavesFirst)
{
    for (uint32_t t = 1; t <= 3; ++t)
        write_png(file(t), 1024, 1024, uint8_t(t)); // 4 MiB of pixels each
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    // Room for two images of 4 MiB but not for three: the third would bring the total to 12 MiB,
    // so the oldest has to go.
    hd_texture_pack_set_decode_budget(pack.get(), 10 * kMiB);
    for (uint32_t t = 1; t <= 3; ++t) {
        EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), t, 0), 0);
        // Waiting for each image before asking for the next fixes the order in which they were
        // used.
        ASSERT_EQ(hd_decode_wait::settled(pack.get(), t, 0), 1) << t;
    }
    HdTexturePixels pixels{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &pixels), 0) << "the first was evicted";
    for (uint32_t t = 2; t <= 3; ++t) {
        // Acquiring counts as a use. Taking 2 and then 3 leaves 2 as the least recently used for
        // the eviction below.
        EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), t, 0, &pixels), 1) << t;
        hd_texture_pixels_release(&pixels);
    }
    {
        std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
        EXPECT_EQ(pack.get()->decode.used, 8 * kMiB);
    }
    // An evicted key is back to never requested: the request returns 0 and queues it, not -1 as
    // for a failure.
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), 0) << "asked again from scratch";
    ASSERT_EQ(hd_decode_wait::settled(pack.get(), 1, 0), 1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 2, 0, &pixels), 0) << "now the second was least used";
}

TEST_F(HdTextureDecode, FilesThatDoNotDecodeWithinTheBudgetStayFailed)
{
    write_png(file(1), 1024, 1024); // 4 MiB of pixels
    write_empty(file(2));
    test_files::write_text(file(3), "not an image");
    write_png(file(4), 16, 16);
    write_empty(dir_ / key_name(5, 0));
    // Leading zeros and the case of the extension do not make a different key, so two files now
    // claim 5-0.
    write_empty(dir_ / "00000005-0.PNG"); // the same key: ambiguous
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    // The first image needs 4 MiB, more than the whole budget, so evicting others could not make
    // room for it.
    hd_texture_pack_set_decode_budget(pack.get(), kMiB);
    for (uint32_t t = 1; t <= 3; ++t) {
        EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), t, 0), 0);
        EXPECT_EQ(hd_decode_wait::settled(pack.get(), t, 0), -1) << t;
        // The failure is remembered: a second request answers -1 at once instead of queueing the
        // file again.
        EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), t, 0), -1) << t;
        HdTexturePixels pixels{};
        EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), t, 0, &pixels), -1) << t;
    }
    // No wait is needed here or for key 6, since without a single file for the key there is
    // nothing to queue.
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 5, 0), -1) << "ambiguous";
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 6, 0), -1) << "no entry";
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 4, 0), 0);
    // 16 * 16 * 4 = 1,024 bytes, well within 1 MiB. The earlier failures do not stop later keys
    // from decoding.
    EXPECT_EQ(hd_decode_wait::settled(pack.get(), 4, 0), 1) << "a small image fits";
    // Lowering the budget evicts at once, even an image that was ready.
    hd_texture_pack_set_decode_budget(pack.get(), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 4, 0), -1) << "evicted, and a budget of 0 decodes nothing";
}

TEST_F(HdTextureDecode, AtMost32KeysWait)
{
    for (uint32_t t = 1; t <= 33; ++t)
        write_empty(file(t));
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    {
        std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
        pack.get()->decode.worker_started = true; // nothing leaves the queue
    }
    // The 33rd request also returns 0, as if it were waiting. A caller learns nothing of the full
    // queue and has to ask again later.
    for (uint32_t t = 1; t <= 33; ++t)
        EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), t, 0), 0) << t;
    // Declared after the pack, so the mutex is unlocked before the pack is destroyed.
    std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
    EXPECT_EQ(pack.get()->decode.queue.size(), 32u);
    EXPECT_EQ(pack.get()->decode.items.size(), 32u);
    EXPECT_EQ(pack.get()->decode.items.count(hdtex::make_key(33, 0)), 0u) << "the 33rd made no item";
    // No decoder was ever started, so the flag is put back before the pack's destructor runs.
    pack.get()->decode.worker_started = false;
}

TEST_F(HdTextureDecode, AcquiredPixelsOutliveEvictionAndThePack)
{
    write_png(file(1), 32, 32, 77);
    HdTexturePixels pixels{};
    {
        OpenPack pack(dir_.path());
        ASSERT_NE(pack.get(), nullptr) << pack.error();
        hd_texture_pack_request_decode(pack.get(), 1, 0);
        ASSERT_EQ(hd_decode_wait::settled(pack.get(), 1, 0), 1);
        ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &pixels), 1);
        // 16 bytes is far below the image's 32 * 32 * 4 = 4,096, so the cache has to drop it while
        // the test still holds its pixels.
        hd_texture_pack_set_decode_budget(pack.get(), 16);
        HdTexturePixels again{};
        EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &again), 0) << "evicted";
        // The third channel of the first pixel in the last row, at byte 31 * 128 + 2 = 3,970,
        // holds the value given to write_png.
        EXPECT_EQ(pixels.pixels[31 * pixels.stride + 2], 77);
    }
    EXPECT_EQ(pixels.pixels[31 * pixels.stride + 2], 77) << "the pack is gone, the pixels are not";
    hd_texture_pixels_release(&pixels);
    // The first release cleared the struct, so a second one has nothing to free and must do no
    // harm; the same goes for null.
    hd_texture_pixels_release(&pixels);
    hd_texture_pixels_release(nullptr);
}

TEST_F(HdTextureDecode, DestroyingAPackWithKeysQueuedReturns)
{
    // Real images, so that the decoder has work in hand, and only 20 of them, below the limit of
    // 32, so that none is turned away.
    for (uint32_t t = 1; t <= 20; ++t)
        write_png(file(t), 256, 256);
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    // Nothing waits for the results, so the pack can be destroyed in the middle of the work.
    for (uint32_t t = 1; t <= 20; ++t)
        EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), t, 0), 0);
    // OpenPack's destructor stops the decoder with keys still waiting.
}

TEST_F(HdTextureDecode, WithoutAPackNothingIsDecoded)
{
    write_empty(file(1));
    OpenPack pack(dir_.path());
    HdTexturePixels pixels{};
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 0), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 0, &pixels), -1);
    // A valid pack does not help when there is nowhere to put the pixels: this is -1, not the 0 of
    // a key never requested.
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, nullptr), -1);
    hd_texture_pack_set_decode_budget(nullptr, 5);
}

} // namespace
