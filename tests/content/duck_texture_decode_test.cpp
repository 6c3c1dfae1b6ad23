// The decode cache and preload of the second texture-pack format over packs
// of real PNG replacements: handles refused, the budget, the request
// queue's bound, leases that outlive eviction, preload's cap and rerun,
// and destruction with decodes queued.
#include "duck_texture_fixture.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using duck_fixture::PackFolder;
using duck_fixture::upload_key;

// A pack of count 16 x 16 C16 replacements drawn at 64 x 64 pixels (16 KiB
// of RGBA each), entry i filled with byte i + 1.
struct DecodePack : PackFolder {
    // Entry i gets texture hash i + 1 and pixel byte i + 1, so a handle can be found by hash and
    // decoded pixels traced to their image. The byte wraps past 255 entries. The files are written
    // before open(), and a count of 0 writes none.
    explicit DecodePack(int count, int side = 64)
    {
        for (int i = 0; i < count; ++i) {
            const DuckTextureKey key = upload_key(DUCK_TEXTURE_C16, uint64_t(i + 1), 0, 16, 16, 0, 0, 16, 16);
            char name[kDuckTextureNameMax];
            EXPECT_EQ(duck_texture_format_name(&key, name, sizeof name), 1);
            const std::vector<uint8_t> rgba(size_t(side) * side * 4, uint8_t(i + 1));
            std::filesystem::create_directories(dir / "replacements");
            stbi_write_png((dir / "replacements" / (std::string(name) + ".png")).c_str(), side, side, 4, rgba.data(),
                           side * 4);
        }
        open();
    }
    // The entry handle of replacement i (entries are in name order).
    uint64_t handle(int i)
    {
        // Name order need not follow i, so the entry is looked up by hash. A handle is the entry's
        // index plus one, which leaves 0 to mean not found; callers that index entries with handle
        // - 1 rely on a match.
        for (size_t e = 0; e < pack->entries.size(); ++e)
            if (pack->entries[e].key.texture_hash == uint64_t(i + 1))
                return e + 1;
        return 0;
    }
    // Requests until ready or failed; the last result.
    int wait_decoded(uint64_t h)
    {
        int r = 0;
        // 0 means not ready yet, which includes a request the full queue did not take, so each try
        // asks again. After 5000 tries of at least 1 ms each it gives up and returns 0, making a
        // stuck decode a failed check instead of a hang.
        for (int tries = 0; tries < 5000 && (r = duck_texture_pack_request_decode(pack, h)) == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r;
    }
};

TEST(DuckTextureDecode, RefusesBadHandlesAndAZeroBudget)
{
    DecodePack p(2);
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, 0), -1);
    // Two entries have handles 1 and 2, so 3 is the first one out of range.
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, 3), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(nullptr, 1), -1);
    p.pack->entries[0].ambiguous = true;
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, 1), -1);
    // Handle 2 is still a good entry, so only the zero budget can explain this refusal.
    duck_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, 2), -1);
    // Refused requests must leave no decode record and start no thread. The lock is declared after
    // p, so it is released before the pack goes away.
    std::lock_guard lock(p.pack->worker.mutex);
    EXPECT_TRUE(p.pack->worker.decodes.empty());
    EXPECT_FALSE(p.pack->worker.thread.joinable());
}

TEST(DuckTextureDecode, DecodesOnTheWorkerAndLeasesThePixels)
{
    DecodePack p(1);
    const uint64_t h = p.handle(0);
    DuckTexturePixels lease{};
    // Acquiring before any request gives 0, not -1: the handle is good but has no pixels yet.
    EXPECT_EQ(duck_texture_pack_acquire_decoded(p.pack, h, &lease), 0);
    ASSERT_EQ(p.wait_decoded(h), 1);
    ASSERT_EQ(duck_texture_pack_acquire_decoded(p.pack, h, &lease), 1);
    EXPECT_EQ(lease.width, 64u);
    EXPECT_EQ(lease.height, 64u);
    EXPECT_EQ(lease.stride, 256u);
    // The first and last bytes are both entry 0's fill value, 1, so the whole 64 x 64 x 4 range is
    // reachable.
    EXPECT_EQ(lease.pixels[0], 1);
    EXPECT_EQ(lease.pixels[64 * 64 * 4 - 1], 1);
    duck_texture_pixels_release(&lease);
    EXPECT_EQ(lease.pixels, nullptr);
    EXPECT_EQ(lease.holder, nullptr);
    duck_texture_pixels_release(nullptr);
    DuckTexturePackInfo info{};
    // Releasing the lease does not drop the image: the cache still counts one image of 16384
    // bytes.
    duck_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(info.decoded_images, 1u);
    EXPECT_EQ(info.decoded_bytes, 64u * 64 * 4);
}

TEST(DuckTextureDecode, AnImageTooLargeForTheBudgetFails)
{
    DecodePack p(1);
    // One byte short of the 16384 the image needs. The failure is kept, so acquiring then gives -1
    // where an undecoded image would give 0.
    duck_texture_pack_set_decode_budget(p.pack, 64 * 64 * 4 - 1);
    EXPECT_EQ(p.wait_decoded(p.handle(0)), -1);
    DuckTexturePixels lease{};
    EXPECT_EQ(duck_texture_pack_acquire_decoded(p.pack, p.handle(0), &lease), -1);
}

TEST(DuckTextureDecode, TheThirtyThirdQueuedRequestIsNotTaken)
{
    DecodePack p(33);
    DuckWorker &w = p.pack->worker;
    {
        // 32 requests queued with no worker to take them.
        std::lock_guard lock(w.mutex);
        // Records and queue are filled by hand because real requests would let the worker drain
        // the queue, and it might never hold 32 at once.
        for (int i = 0; i < 32; ++i) {
            w.decodes[p.handle(i)].path = p.pack->entries[p.handle(i) - 1].path;
            w.decode_queue.push_back(p.handle(i));
        }
    }
    // The result is 0, the same as for a queued request, so only the queue size and the missing
    // record show that it was not taken.
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, p.handle(32)), 0);
    {
        std::lock_guard lock(w.mutex);
        EXPECT_EQ(w.decode_queue.size(), 32u);
        EXPECT_EQ(w.decodes.count(p.handle(32)), 0u);
        // Queue and records are cleared together, so that no record is left waiting for a decode
        // that is no longer queued. The retry below then succeeds, showing that the earlier
        // refusal was not stored as a failure.
        w.decode_queue.clear();
        w.decodes.clear();
    }
    EXPECT_EQ(p.wait_decoded(p.handle(32)), 1);
}

TEST(DuckTextureDecode, ALeaseOutlivesTheEvictionOfItsImage)
{
    DecodePack p(3);
    // Room for exactly two images, 32768 bytes. Image 0 is decoded and leased before the other two
    // are requested, which makes it the oldest use when the third needs space.
    duck_texture_pack_set_decode_budget(p.pack, 2 * 64 * 64 * 4);
    ASSERT_EQ(p.wait_decoded(p.handle(0)), 1);
    DuckTexturePixels lease{};
    ASSERT_EQ(duck_texture_pack_acquire_decoded(p.pack, p.handle(0), &lease), 1);
    ASSERT_EQ(p.wait_decoded(p.handle(1)), 1);
    ASSERT_EQ(p.wait_decoded(p.handle(2)), 1); // evicts image 0, the least recently used
    DuckTexturePackInfo info{};
    duck_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(info.decode_evictions, 1u);
    DuckTexturePixels again{};
    // An evicted image reads as not decoded (0), not as failed (-1), although the first lease
    // still holds its pixels.
    EXPECT_EQ(duck_texture_pack_acquire_decoded(p.pack, p.handle(0), &again), 0);
    for (size_t i = 0; i < 64 * 64 * 4; ++i)
        ASSERT_EQ(lease.pixels[i], 1);
    duck_texture_pixels_release(&lease);
    // Shrinking the budget evicts down to it.
    duck_texture_pack_set_decode_budget(p.pack, 64 * 64 * 4);
    duck_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(info.decode_evictions, 2u);
}

TEST(DuckTextureDecode, PreloadPinsWithinItsCapAndSkipsPinnedOnRerun)
{
    DecodePack p(4);
    DuckTexturePreloadStats s{};
    // With a cap of 0 all four count as over the cap and none as failed; the result 0 says the
    // preload is incomplete.
    EXPECT_EQ(duck_texture_pack_preload(p.pack, 0, 4, &s), 0);
    EXPECT_EQ(s.candidates, 4u);
    EXPECT_EQ(s.over_cap, 4u);
    EXPECT_EQ(s.preloaded, 0u);
    EXPECT_EQ(s.failed, 0u);
    const uint64_t image = 64 * 64 * 4;
    EXPECT_EQ(duck_texture_pack_preload(p.pack, 2 * image, 4, &s), 0);
    EXPECT_EQ(s.preloaded, 2u);
    EXPECT_EQ(s.over_cap, 2u);
    EXPECT_EQ(s.bytes, 2 * image);
    // The statistics cover everything pinned, not just this run: two images from before plus two
    // new ones give 4 and 65536 bytes.
    EXPECT_EQ(duck_texture_pack_preload(p.pack, 4 * image, 2, &s), 1);
    EXPECT_EQ(s.preloaded, 4u);
    EXPECT_EQ(s.over_cap, 0u);
    EXPECT_EQ(s.bytes, 4 * image);
    // A cap below what is pinned fails with the statistics.
    EXPECT_EQ(duck_texture_pack_preload(p.pack, image, 2, &s), -1);
    EXPECT_EQ(s.preloaded, 4u);
    EXPECT_EQ(s.bytes, 4 * image);
    // Pinned images stay whatever the budget.
    duck_texture_pack_set_decode_budget(p.pack, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(duck_texture_pack_request_decode(p.pack, p.handle(i)), 1);
    EXPECT_EQ(duck_texture_pack_preload(nullptr, 0, 1, &s), -1);
}

TEST(DuckTextureDecode, PreloadOfAnEmptyPackIsComplete)
{
    DecodePack p(0);
    DuckTexturePreloadStats s{};
    // With no candidates nothing can be over the cap, so even a cap of 0 gives 1, complete.
    EXPECT_EQ(duck_texture_pack_preload(p.pack, 0, 4, &s), 1);
    EXPECT_EQ(s.candidates, 0u);
}

TEST(DuckTextureDecode, AStoppedWorkerLeavesQueuedDecodesUndecoded)
{
    DecodePack p(8);
    DuckWorker &w = p.pack->worker;
    {
        std::lock_guard lock(w.mutex);
        for (int i = 0; i < 8; ++i) {
            w.decodes[p.handle(i)].path = p.pack->entries[p.handle(i) - 1].path;
            w.decode_queue.push_back(p.handle(i));
        }
        // stop is set before the thread starts and under the same lock as the queue, so the worker
        // cannot take a decode before the flag is in place.
        w.stop = true; // as the pack's destruction sets it
        duck_worker_start(*p.pack);
    }
    // The join is outside the locked scope: a worker waiting for the mutex could never finish
    // while this thread held it.
    w.thread.join();
    std::lock_guard lock(w.mutex);
    EXPECT_EQ(w.decoded_count, 0u);
    for (const auto &[handle, decode] : w.decodes)
        EXPECT_EQ(decode.state, 0u);
}

TEST(DuckTextureDecode, DestroyingThePackWithDecodesQueuedJoinsTheWorker)
{
    // 32 requests fit the queue's bound, and at 512 x 512 each image is 1 MiB, so work is likely
    // still pending when the pack is destroyed.
    DecodePack p(32, 512);
    for (int i = 0; i < 32; ++i)
        duck_texture_pack_request_decode(p.pack, p.handle(i));
    duck_texture_pack_destroy(p.pack);
    // Cleared so that nothing later, the fixture's own cleanup included, is handed the destroyed
    // pack.
    p.pack = nullptr;
}

} // namespace
