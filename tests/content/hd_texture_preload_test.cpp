// The numeric-PNG pack's preload and the thread pool under it: replacements
// decoded on several threads and pinned within a byte cap, the counts of
// what did not fit or did not decode, calls that find everything pinned,
// and pinned images that stay whatever the decode budget.
#include "hd_texture_decode_wait.h"
#include "hd_texture_pack_files.h"

#include "content/hd_texture_pack_internal.h"
#include "core/base/png_writer.h"
#include "content/texture_preload.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hd_pack_files::key_name;
using hd_pack_files::OpenPack;
using hd_pack_files::write_empty;
using hd_pack_files::write_png;

constexpr uint64_t kMiB = 1u << 20;

TEST(TexturePreloadPool, EveryJobRunsOnceAndThrowsAreCounted)
{
    // caller_only marks the cases in which no second thread may run a job: a thread count of 0 or
    // 1, or no more than one job.
    struct Case {
        uint64_t jobs;
        uint32_t threads;
        bool caller_only;
    } cases[] = {{100, 4, false}, {100, 1, true}, {100, 0, true}, {1, 4, true}, {0, 4, true}};
    for (const Case &c : cases) {
        std::vector<std::atomic<int>> runs(c.jobs);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        const uint64_t thrown = psx_texpreload::run(c.jobs, c.threads, [&](uint64_t i) {
            {
                // Jobs may run at the same time, and the set cannot take two inserts at once; the
                // per-job counters are atomic instead.
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            // Counted before the throw, so a job that throws still has to show one run.
            runs[i].fetch_add(1);
            if (i % 7 == 0)
                throw std::runtime_error("job");
        });
        // Jobs 0, 7, 14 and so on throw: (100 + 6) / 7 is 15 for 100 jobs, 1 for one job and 0 for
        // none.
        EXPECT_EQ(thrown, (c.jobs + 6) / 7) << c.jobs << " jobs on " << c.threads;
        for (uint64_t i = 0; i < c.jobs; ++i)
            EXPECT_EQ(runs[i].load(), 1) << i;
        EXPECT_LE(threads.size(), std::max<size_t>(1, c.threads));
        if (c.caller_only && c.jobs) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

class HdTexturePreload : public ::testing::Test {
protected:
    fs::path file(uint32_t texture) const { return dir_ / key_name(texture, 0); }
    test_files::ScratchDir dir_;
};

TEST_F(HdTexturePreload, AllAmbiguousPreloadsNothingAndIsDone)
{
    write_empty(dir_ / "1-0.png");
    // Both names read as texture 1 with palette 0, so no usable key is left and 1, all done, comes
    // back with zero images.
    write_empty(dir_ / "01-0.png");
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePreloadStats stats{};
    stats.failed = 9;
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 512 * kMiB, 4, &stats), 1);
    EXPECT_EQ(stats.images, 0u);
    EXPECT_EQ(stats.failed, 0u);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 512 * kMiB, 4, &stats), -1);
    EXPECT_EQ(stats.images, 0u);
}

TEST_F(HdTexturePreload, ImagesArePinnedWithinTheCapAndCountedWhenNot)
{
    // Image t is t steps large, which makes 1 + 2 + 3 + 4 + 5 + 6 = 21 steps in all; t is also its
    // blue value.
    for (uint32_t t = 1; t <= 6; ++t)
        write_png(file(t), 64, 64 * t, uint8_t(t)); // 16 KiB of pixels per step
    write_empty(file(7));
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePreloadStats stats{};
    // A cap of 0 pins nothing, but the stats still tell images that could decode from the one that
    // cannot. The answer 0 means that some image is not pinned.
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 0, 4, &stats), 0);
    EXPECT_EQ(stats.images, 7u);
    EXPECT_EQ(stats.preloaded, 0u);
    EXPECT_EQ(stats.over_cap, 6u) << "every decodable image";
    EXPECT_EQ(stats.failed, 1u) << "the empty file";
    EXPECT_EQ(stats.bytes, 0u);

    // 21 steps of 16 KiB hold all six but not a copy of the largest besides.
    const uint64_t all = 21 * 16384;
    ASSERT_EQ(hd_texture_pack_preload(pack.get(), all + 100, 4, &stats), 0);
    EXPECT_EQ(stats.preloaded, 6u);
    EXPECT_EQ(stats.over_cap, 0u);
    EXPECT_EQ(stats.failed, 1u);
    EXPECT_EQ(stats.worker_errors, 0u);
    EXPECT_EQ(stats.bytes, all);

    // Again with the same cap: nothing more to do.
    HdTexturePreloadStats again{};
    // The empty file keeps the answer at 0 here too, with all six others pinned.
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), all + 100, 1, &again), 0);
    EXPECT_EQ(again.preloaded, 6u);
    EXPECT_EQ(again.bytes, all);
    // A cap below what is pinned: the pinned state and -1.
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), all - 1, 4, &again), -1);
    EXPECT_EQ(again.images, 7u);
    EXPECT_EQ(again.preloaded, 6u);
    EXPECT_EQ(again.failed, 1u);
    EXPECT_EQ(again.bytes, all);

    HdTexturePixels pixels{};
    // Image 3 is 64 x 3 = 192 rows high, and byte 2 of the first pixel is its blue, the shade 3.
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 3, 0, &pixels), 1);
    EXPECT_EQ(pixels.height, 192u);
    EXPECT_EQ(pixels.pixels[2], 3);
    hd_texture_pixels_release(&pixels);
}

TEST_F(HdTexturePreload, ATightCapTakesWhatFitsAndLaterCallsTheRest)
{
    for (uint32_t t = 1; t <= 4; ++t)
        write_png(file(t), 128, 128); // 64 KiB of pixels each
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePreloadStats stats{};
    // 132,072 bytes hold two images of 65,536 but not a third, whichever two come first.
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 2 * 65536 + 1000, 4, &stats), 0);
    EXPECT_EQ(stats.preloaded, 2u);
    EXPECT_EQ(stats.over_cap, 2u);
    EXPECT_EQ(stats.bytes, 2u * 65536);
    // The cap counts what is already pinned: exactly four images' worth takes the remaining two,
    // and with nothing left over the answer is 1.
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 4 * 65536, 4, &stats), 1);
    EXPECT_EQ(stats.preloaded, 4u);
    EXPECT_EQ(stats.failed, 0u);
    EXPECT_EQ(stats.bytes, 4u * 65536);
}

TEST_F(HdTexturePreload, PinnedImagesStayOutsideTheDecodeBudget)
{
    write_png(file(1), 256, 256);
    write_png(file(2), 1024, 1024); // 4 MiB: more than the budget below
    write_png(file(3), 16, 16);
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    // 256 x 256 x 4 is 256 KiB and fits in 1 MiB; the 4 MiB image does not, so it counts as failed
    // even though the 512 MiB cap has room.
    hd_texture_pack_set_decode_budget(pack.get(), kMiB);
    HdTexturePreloadStats stats{};
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 512 * kMiB, 4, &stats), 0);
    EXPECT_EQ(stats.preloaded, 2u);
    EXPECT_EQ(stats.failed, 1u) << "larger than the decode budget";
    EXPECT_EQ(stats.over_cap, 0u);

    hd_texture_pack_set_decode_budget(pack.get(), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), 1) << "pinned, whatever the budget";
    HdTexturePixels pixels{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &pixels), 1);
    hd_texture_pixels_release(&pixels);
    // The decode state is shared with the background decoder, so it is read under its mutex. The
    // lock is declared after the pack and so is released before the pack is destroyed.
    std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
    EXPECT_EQ(pack.get()->decode.used, 0u);
}

// A PNG whose header claims more pixels than 4096 x 4096 (over 64 MiB of
// RGBA): its header alone refuses it, before any pixel memory is taken.
void write_png_header_only(const fs::path &file, uint32_t width, uint32_t height)
{
    // PNG stores width and height high byte first; then come 8 bits a channel and colour type 2,
    // RGB.
    const uint8_t ihdr[13] = {uint8_t(width >> 24),  uint8_t(width >> 16),  uint8_t(width >> 8),  uint8_t(width),
                              uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                              8, 2, 0, 0, 0};
    FILE *out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, sizeof signature, out);
    png_chunk(out, "IHDR", ihdr, sizeof ihdr);
    png_chunk(out, "IEND", nullptr, 0);
    std::fclose(out);
}

TEST_F(HdTexturePreload, AnImageOverTheDecodeBudgetFailsBeforeItIsDecoded)
{
    // 4097 x 4096 x 4 is 67,125,248 bytes, 16,384 more than 64 MiB. The 512 MiB cap would hold it,
    // so the refusal comes from the budget a new pack starts with.
    write_png_header_only(file(1), 4097, 4096);
    write_png(file(2), 64, 64);
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    HdTexturePreloadStats stats{};
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 512 * kMiB, 2, &stats), 0);
    EXPECT_EQ(stats.preloaded, 1u);
    EXPECT_EQ(stats.failed, 1u);
    EXPECT_EQ(stats.over_cap, 0u) << "too large for the budget is no matter of the cap";
    EXPECT_EQ(stats.bytes, 64u * 64 * 4);
}

TEST_F(HdTexturePreload, APreloadReplacesFailedAndReadyItemsButNotQueuedOnes)
{
    write_png(file(1), 512, 512); // 1 MiB of pixels
    write_png(file(2), 32, 32);
    write_png(file(3), 32, 32);
    OpenPack pack(dir_.path());
    ASSERT_NE(pack.get(), nullptr) << pack.error();
    // At 512 KiB the 1 MiB image fails and the 4 KiB one becomes ready, which gives one settled
    // item of each kind.
    hd_texture_pack_set_decode_budget(pack.get(), 512 * 1024);
    hd_texture_pack_request_decode(pack.get(), 1, 0);
    ASSERT_EQ(hd_decode_wait::settled(pack.get(), 1, 0), -1);
    hd_texture_pack_request_decode(pack.get(), 2, 0);
    ASSERT_EQ(hd_decode_wait::settled(pack.get(), 2, 0), 1);
    {
        std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
        pack.get()->decode.worker_started = true; // the decoder stops taking keys
        pack.get()->decode.stop = true;
        pack.get()->decode.wake.notify_all();
    }
    // Joined with the mutex released: a worker that waits on the condition must take it again
    // before it can see stop and leave.
    pack.get()->decode.worker.join();
    {
        std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
        // worker_started stays true, so the pack still counts on a decoder that has ended, and the
        // key for 3 is left in the queue.
        pack.get()->decode.stop = false;
    }
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 3, 0), 0) << "queued for good";
    // Raised so that image 1, which failed on the small budget, can be decoded when the preload
    // tries it again.
    hd_texture_pack_set_decode_budget(pack.get(), 64 * kMiB);

    HdTexturePreloadStats stats{};
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 512 * kMiB, 4, &stats), 0);
    EXPECT_EQ(stats.preloaded, 2u) << "the failed one and the ready one";
    EXPECT_EQ(stats.failed, 1u) << "the queued one keeps its item";
    std::lock_guard<std::mutex> lock(pack.get()->decode.mutex);
    EXPECT_EQ(pack.get()->decode.used, 0u) << "the ready image left the budget when pinned";
    EXPECT_EQ(pack.get()->decode.items.at(hdtex::make_key(3, 0)).state, hdtex::kQueued);
    EXPECT_TRUE(pack.get()->decode.items.at(hdtex::make_key(1, 0)).pinned);
}

} // namespace
