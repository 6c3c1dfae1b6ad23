// Upload and copy tracking of the second texture-pack format: snapshots,
// coalescing, the byte and count budgets, copies, the transfer to a
// reopened pack, invalidation with its splitting and the tracking reset.
#include "duck_texture_fixture.h"

#include <algorithm>

namespace {

using namespace duck_fixture;

bool same_rect(const DuckRect &a, const DuckRect &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::vector<DuckRect> upload_rects(const DuckTexturePack &pack)
{
    std::vector<DuckRect> rects;
    for (const DuckUpload &u : pack.uploads)
        rects.push_back(u.rect);
    return rects;
}

// Sums up the sources themselves, at two bytes a word, to check the pack's running total.
uint64_t retained_pixel_bytes(const DuckTexturePack &pack)
{
    uint64_t bytes = 0;
    for (const auto &s : pack.retained)
        bytes += s->pixels.size() * 2;
    return bytes;
}

int track(DuckTexturePack &pack, const Vram &vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return duck_texture_pack_track_upload(&pack, x, y, w, h, vram.words.data(), vram.words.size());
}

TEST(DuckTextureTracking, AnUploadIsSnapshotAndHashedAsItWasUploaded)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    vram.fill(100, 40, 32, 16, 3);
    // Taken before the second fill, so the source can only have this hash if its words were read
    // at the upload.
    const uint64_t hash = vram.hash(100, 40, 32, 16);
    ASSERT_EQ(track(pack, vram, 100, 40, 32, 16), 1);
    vram.fill(100, 40, 32, 16, 9); // later VRAM changes do not reach the snapshot
    ASSERT_EQ(pack.uploads.size(), 1u);
    const DuckSource &source = *pack.uploads[0].source;
    EXPECT_EQ(source.hash, hash);
    EXPECT_TRUE(same_rect(source.rect, {100, 40, 32, 16}));
    EXPECT_EQ(source.owner, &pack);
    EXPECT_EQ(pack.retained.size(), 1u);
    EXPECT_EQ(pack.retained_bytes, 32u * 16 * 2);
    DuckTexturePackInfo info{};
    duck_texture_pack_get_info(&pack, &info);
    EXPECT_EQ(info.source_cache_bytes, 32u * 16 * 2);
}

TEST(DuckTextureTracking, AnUploadThatCannotBeTrackedStillInvalidatesFirst)
{
    Vram vram;
    // The earlier upload covers (0, 0) to (63, 63). Columns 1000 + 40 = 1040 wrap onto columns 0
    // to 15, and rows 500 + 20 = 520 onto rows 0 to 7, so these writes meet it although they
    // cannot be tracked themselves. An empty rectangle writes nothing and must leave it alone.
    struct Case {
        const char *what;
        uint32_t x, y, w, h;
        uint64_t words;
        bool null_vram;
        bool invalidates;
    } cases[] = {
        {"zero width", 0, 0, 0, 8, kVramWords, false, false},
        {"zero height", 0, 0, 8, 0, kVramWords, false, false},
        {"past column 1024", 1000, 0, 40, 8, kVramWords, false, true}, // wraps onto (0, 0)
        {"past row 512", 0, 500, 8, 20, kVramWords, false, true},
        {"short VRAM", 8, 8, 4, 4, kVramWords - 1, false, true},
        {"no VRAM", 8, 8, 4, 4, kVramWords, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        DuckTexturePack &pack = folder.open();
        ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
        const uint64_t revision = pack.revision;
        // The write to VRAM has happened whether or not it can be tracked, so a return of 0 does
        // not mean that the pack is unchanged.
        EXPECT_EQ(duck_texture_pack_track_upload(&pack, c.x, c.y, c.w, c.h, c.null_vram ? nullptr : vram.words.data(),
                                                 c.words),
                  0);
        EXPECT_EQ(pack.uploads.empty(), c.invalidates);
        EXPECT_EQ(pack.revision > revision, c.invalidates);
        EXPECT_EQ(pack.retained.size(), c.invalidates ? 0u : 1u) << "a source nothing shows is retired";
    }
    EXPECT_EQ(duck_texture_pack_track_upload(nullptr, 0, 0, 8, 8, vram.words.data(), kVramWords), 0);
}

// Two 64 x 8 strips, one below the other, become one 64 x 16 upload when the strip's height is
// within the coalesce limit. A draw between the two uploads ends the merging, and the second strip
// then gets a source of its own.
TEST(DuckTextureTracking, AdjacentUploadsCoalesceUntilADrawSampledTheFirst)
{
    Vram vram;
    vram.fill(0, 0, 64, 16, 5);
    for (const bool sampled_between : {false, true}) {
        SCOPED_TRACE(sampled_between ? "sampled between" : "not sampled");
        PackFolder folder;
        DuckTexturePack &pack = folder.open("MaxVRAMWriteCoalesceHeight: 8\n");
        ASSERT_EQ(track(pack, vram, 0, 0, 64, 8), 1);
        if (sampled_between) {
            // Columns 0 to 15 and rows 0 to 3 lie in the first strip. The empty folder gives no
            // match, yet the lookup alone marks the strip as sampled.
            const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, 0, 15, 0, 3);
            uint64_t count = 0;
            EXPECT_EQ(duck_texture_pack_match_parts(&pack, &q, 0, nullptr, 0, &count), 0);
        }
        ASSERT_EQ(track(pack, vram, 0, 8, 64, 8), 1);
        if (sampled_between) {
            ASSERT_EQ(pack.uploads.size(), 2u);
            EXPECT_EQ(pack.uploads[1].source->hash, vram.hash(0, 8, 64, 8));
            continue;
        }
        ASSERT_EQ(pack.uploads.size(), 1u);
        EXPECT_TRUE(same_rect(pack.uploads[0].rect, {0, 0, 64, 16}));
        // The joined words are hashed as a whole: the merged upload must be the same as one 64 x
        // 16 upload, with its 2048 bytes counted once.
        EXPECT_EQ(pack.uploads[0].source->hash, vram.hash(0, 0, 64, 16));
        EXPECT_EQ(pack.retained.size(), 1u);
        EXPECT_EQ(pack.retained_bytes, 64u * 16 * 2);
    }
    // Too tall a continuation, or the default limits: no coalescing.
    for (const char *config : {"MaxVRAMWriteCoalesceHeight: 7\n", ""}) {
        PackFolder folder;
        DuckTexturePack &pack = folder.open(config);
        ASSERT_EQ(track(pack, vram, 0, 0, 64, 8), 1);
        ASSERT_EQ(track(pack, vram, 0, 8, 64, 8), 1);
        // A limit of 7 is below the strip's height of 8. With an empty configuration nothing
        // merges, and other tests here rely on that for uploads that lie side by side.
        EXPECT_EQ(pack.uploads.size(), 2u) << config;
    }
    PackFolder folder;
    DuckTexturePack &pack = folder.open("MaxVRAMWriteCoalesceWidth: 16\n");
    ASSERT_EQ(track(pack, vram, 0, 0, 16, 8), 1);
    ASSERT_EQ(track(pack, vram, 16, 0, 16, 8), 1);
    ASSERT_EQ(pack.uploads.size(), 1u);
    EXPECT_EQ(pack.uploads[0].source->hash, vram.hash(0, 0, 32, 8));
}

TEST(DuckTextureTracking, TheSnapshotBudgetBoundsWhatIsRetained)
{
    Vram vram;
    vram.fill(0, 0, 1024, 512, 1);
    {
        PackFolder folder;
        DuckTexturePack &pack = folder.open();
        ASSERT_EQ(track(pack, vram, 0, 0, 1024, 512), 1) << "a whole VRAM fits the default budget";
        EXPECT_EQ(pack.uploads[0].source->hash, vram.hash(0, 0, 1024, 512));
    }
    PackFolder folder;
    DuckTexturePack &pack = folder.open("MaxHashCacheVRAMUsageMB: 1\n");
    // The setting counts whole megabytes, so a budget this small is written into the pack
    // directly.
    pack.hash_cache_bytes = 8192; // a 64 x 64 snapshot
    ASSERT_EQ(track(pack, vram, 200, 0, 32, 32), 1);
    // 64 * 65 * 2 = 8320 bytes cannot fit even with nothing else retained, so the upload is
    // refused before anything is evicted. Its rectangle lies clear of the one at column 200, so
    // the invalidation that comes first leaves that one too.
    EXPECT_EQ(track(pack, vram, 0, 0, 64, 65), 0);
    EXPECT_EQ(pack.last_error, "upload snapshot exceeds bounded authoring budget");
    EXPECT_EQ(pack.uploads.size(), 1u) << "nothing evicted";
    // A snapshot that fits only without the older one evicts it.
    ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
    // The older 2048 bytes and the new 8192 would make 10240, so the older source had to go
    // although nothing overwrote it.
    ASSERT_EQ(pack.uploads.size(), 1u);
    EXPECT_TRUE(same_rect(pack.uploads[0].rect, {0, 0, 64, 64}));
    EXPECT_EQ(pack.retained_bytes, 8192u);
}

TEST(DuckTextureTracking, TheOldestSourceGoesWhenTheUploadCountIsReached)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    // The 8192 single words fill rows 0 to 7, 1024 to a row, each at a place of its own, so none
    // overwrites another. The default limits do not merge them either.
    for (uint32_t i = 0; i < 8192; ++i)
        ASSERT_EQ(track(pack, vram, i % 1024, i / 1024, 1, 1), 1);
    // The oldest source is now shown by a page as well as by its upload, so its eviction has to
    // clear both.
    duck_page_source_add(pack, {pack.retained.front()});
    ASSERT_EQ(track(pack, vram, 0, 100, 1, 1), 1);
    EXPECT_EQ(pack.uploads.size(), 8192u);
    EXPECT_EQ(pack.retained.size(), 8192u);
    EXPECT_TRUE(same_rect(pack.uploads.front().rect, {1, 0, 1, 1}));
    EXPECT_TRUE(same_rect(pack.uploads.back().rect, {0, 100, 1, 1}));
    EXPECT_TRUE(pack.page_sources.empty()) << "the page source that showed it goes too";
    EXPECT_EQ(pack.retained_bytes, retained_pixel_bytes(pack));
}

TEST(DuckTextureTracking, CopiesForgetTheirDestinationOrCaptureItAgain)
{
    Vram vram;
    vram.fill(0, 0, 32, 32, 2);
    vram.fill(100, 100, 16, 16, 4);
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "converted" : "forgotten");
        PackFolder folder;
        DuckTexturePack &pack = folder.open(convert ? "ConvertCopiesToWrites: true\n" : "");
        ASSERT_EQ(track(pack, vram, 100, 100, 16, 16), 1);
        // The copy covers (96, 96) to (127, 127). The first upload lies wholly inside; this one
        // covers columns 90 to 101 and rows 94 to 97 and sticks out at the left and the top.
        ASSERT_EQ(track(pack, vram, 90, 94, 12, 4), 1); // partly inside the destination
        const uint64_t revision = pack.revision;
        // The pack only follows a copy; the test moves the words itself. Begin must come before
        // the move and end after it, or end would capture the old words.
        ASSERT_EQ(duck_texture_pack_begin_copy(&pack, 0, 0, 96, 96, 32, 32, vram.words.data(), kVramWords), 1);
        for (uint32_t r = 0; r < 32; ++r)
            std::copy_n(&vram.at(0, r), 32, &vram.at(96, 96 + r));
        ASSERT_EQ(duck_texture_pack_end_copy(&pack, vram.words.data(), kVramWords), 1);
        EXPECT_GT(pack.revision, revision);
        EXPECT_EQ(duck_texture_pack_end_copy(&pack, vram.words.data(), kVramWords), 0) << "disarmed";
        if (!convert) {
            // Without conversion both uploads go, the partly covered one too, as the default
            // allows no splits.
            EXPECT_TRUE(pack.uploads.empty());
            continue;
        }
        ASSERT_EQ(pack.uploads.size(), 1u);
        // Only the upload that lies wholly inside the destination is captured again, from the
        // words the copy brought. The partly covered one is dropped here as well.
        EXPECT_TRUE(same_rect(pack.uploads[0].rect, {100, 100, 16, 16}));
        EXPECT_EQ(pack.uploads[0].source->hash, vram.hash(100, 100, 16, 16));
        EXPECT_EQ(pack.retained.size(), 1u);
    }
}

TEST(DuckTextureTracking, CopyCallsThatCannotBeTrackedReturnZero)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    ASSERT_EQ(track(pack, vram, 0, 0, 16, 16), 1);
    const uint64_t revision = pack.revision;
    EXPECT_EQ(duck_texture_pack_end_copy(&pack, vram.words.data(), kVramWords), 0) << "no begin";
    EXPECT_EQ(pack.uploads.size(), 1u);
    EXPECT_EQ(pack.revision, revision);
    // Source rows 500 + 13 = 513 run past VRAM, so the copy is not armed. Its destination at (0,
    // 0) counts as written all the same and takes the upload with it.
    EXPECT_EQ(duck_texture_pack_begin_copy(&pack, 0, 500, 0, 0, 8, 13, vram.words.data(), kVramWords), 0);
    EXPECT_TRUE(pack.uploads.empty()) << "the destination is invalidated";
    EXPECT_EQ(duck_texture_pack_end_copy(&pack, vram.words.data(), kVramWords), 0);
    EXPECT_EQ(duck_texture_pack_begin_copy(&pack, 0, 0, 8, 8, 4, 4, vram.words.data(), kVramWords - 1), 0);
    EXPECT_EQ(duck_texture_pack_begin_copy(nullptr, 0, 0, 8, 8, 4, 4, vram.words.data(), kVramWords), 0);
}

TEST(DuckTextureTracking, TrackingMovesToAReopenedPack)
{
    Vram vram;
    vram.fill(0, 0, 64, 64, 6);
    for (const bool same_root : {true, false}) {
        SCOPED_TRACE(same_root ? "same root" : "other root");
        PackFolder old_folder, other_folder;
        DuckTexturePack &src = old_folder.open();
        ASSERT_EQ(track(src, vram, 0, 0, 32, 32), 1);
        ASSERT_EQ(track(src, vram, 32, 0, 32, 32), 1);
        // The first source is now held by an upload and by a page. The transfer has to clone it
        // once and point both at that clone.
        duck_page_source_add(src, {src.uploads[0].source});
        src.uploads[0].source->observations.push_back(duck_fixture::palette_observation(1, 0, 480, 256));
        // The observation was pushed past the pack's own functions, so the running count is set by
        // hand.
        src.observation_count = 1;
        src.retained.push_back(std::make_shared<DuckSource>()); // shown by nothing: not carried
        DuckTexturePack *dst = nullptr;
        ASSERT_EQ(duck_texture_pack_create((same_root ? old_folder : other_folder).dir.path().c_str(), &dst, nullptr, 0), 1);
        // Declared after the folders, so the new pack is destroyed before them, also when an
        // ASSERT returns early.
        std::unique_ptr<DuckTexturePack, void (*)(DuckTexturePack *)> hold(dst, duck_texture_pack_destroy);
        ASSERT_EQ(duck_texture_pack_copy_tracking(dst, &src), 1);
        ASSERT_EQ(dst->uploads.size(), 2u);
        ASSERT_EQ(dst->page_sources.size(), 1u);
        EXPECT_EQ(dst->retained.size(), 2u);
        EXPECT_EQ(dst->page_sources[0].source, dst->uploads[0].source) << "shared sources stay shared";
        EXPECT_NE(dst->uploads[0].source, src.uploads[0].source);
        EXPECT_EQ(dst->uploads[0].source->owner, dst);
        EXPECT_EQ(dst->uploads[1].source->hash, vram.hash(32, 0, 32, 32));
        EXPECT_EQ(dst->retained_bytes, 2u * 32 * 32 * 2);
        EXPECT_EQ(dst->observation_count, 1u);
        // With the same folder the dump history is shared and no source becomes dirty. Another
        // folder means another history, so the source that has an observation is marked dirty.
        EXPECT_EQ(dst->dump_history == src.dump_history, same_root);
        EXPECT_EQ(dst->uploads[0].source->dirty, same_root ? 0 : 1);
        EXPECT_EQ(dst->uploads[1].source->dirty, 0) << "no observations";
        EXPECT_EQ(duck_texture_pack_copy_tracking(dst, dst), 1);
        EXPECT_EQ(duck_texture_pack_copy_tracking(dst, nullptr), 0);
    }
    PackFolder a, b;
    DuckTexturePack &src = a.open();
    DuckTexturePack &dst = b.open();
    ASSERT_EQ(track(src, vram, 0, 0, 64, 64), 1);
    // One byte less than the 8192 the tracked source needs. The transfer is all or nothing: when
    // refused, it leaves the uploads and the revision as they were.
    dst.hash_cache_bytes = 64 * 64 * 2 - 1;
    const uint64_t revision = dst.revision;
    EXPECT_EQ(duck_texture_pack_copy_tracking(&dst, &src), 0) << "over the new pack's budget";
    EXPECT_TRUE(dst.uploads.empty());
    EXPECT_EQ(dst.revision, revision);
}

TEST(DuckTextureInvalidation, AWriteNothingTrackedMeetsChangesNothing)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
    const uint64_t revision = pack.revision;
    // The upload ends at column 63, so a write from column 64 on borders it without meeting it.
    duck_texture_pack_invalidate(&pack, 64, 0, 16, 64);
    duck_texture_pack_invalidate(&pack, 0, 0, 0, 64);
    duck_texture_pack_invalidate(&pack, 0, 0, 65536, 64); // a width of 0 as 16 bits
    duck_texture_pack_invalidate(nullptr, 0, 0, 8, 8);
    EXPECT_EQ(pack.revision, revision);
    EXPECT_EQ(pack.uploads.size(), 1u);
}

TEST(DuckTextureInvalidation, PartlyOverwrittenUploadsSplitUpToTheSplitLimit)
{
    Vram vram;
    {
        PackFolder folder;
        DuckTexturePack &pack = folder.open();
        ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
        // One word is enough to drop the whole 64 x 64 upload under the default limit.
        duck_texture_pack_invalidate(&pack, 10, 20, 1, 1);
        EXPECT_TRUE(pack.uploads.empty());
        EXPECT_TRUE(pack.retained.empty());
        EXPECT_EQ(pack.retained_bytes, 0u);
    }
    PackFolder folder;
    DuckTexturePack &pack = folder.open("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
    const uint64_t revision = pack.revision;
    duck_texture_pack_invalidate(&pack, 10, 20, 1, 1);
    EXPECT_EQ(pack.revision, revision + 1);
    const std::vector<DuckRect> remains = upload_rects(pack);
    // The order is above, below, left and right of the written word, and the first two keep the
    // full width. The areas 1280 + 2752 + 10 + 53 make 4095, the upload less one word.
    const DuckRect expected[] = {{0, 0, 64, 20}, {0, 21, 64, 43}, {0, 20, 10, 1}, {11, 20, 53, 1}};
    ASSERT_EQ(remains.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(same_rect(remains[i], expected[i])) << i;
        EXPECT_EQ(pack.uploads[i].split_depth, 1u);
        // A split cuts rectangles, not pixels: the remains share the source of the whole upload,
        // so one snapshot stays retained.
        EXPECT_EQ(pack.uploads[i].source, pack.uploads[0].source);
    }
    EXPECT_EQ(pack.retained.size(), 1u);
    duck_texture_pack_invalidate(&pack, 5, 30, 1, 1); // into the remain below, at the limit now
    ASSERT_EQ(pack.uploads.size(), 3u);
    // The dropped remain was at index 1, so the left one moves down from index 2 and the others
    // keep their order.
    EXPECT_TRUE(same_rect(pack.uploads[1].rect, expected[2]));
}

TEST(DuckTextureInvalidation, AWriteAcrossTheEdgesWrapsOntoTheFourCorners)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    // The write below covers columns 1020 to 1023 and 0 to 11, and rows 508 to 511 and 0 to 3. The
    // first eight probes are two opposite corners of each of these four pieces. The other five lie
    // one word outside or, at (500, 3), between the pieces.
    struct Probe {
        uint32_t x, y;
        bool hit;
    } probes[] = {
        {1020, 508, true}, {1023, 511, true}, {0, 508, true},  {11, 511, true}, {1020, 0, true},
        {1023, 3, true},   {0, 0, true},      {11, 3, true},   {12, 0, false},  {0, 4, false},
        {1019, 508, false}, {1020, 507, false}, {500, 3, false},
    };
    for (const Probe &p : probes)
        ASSERT_EQ(track(pack, vram, p.x, p.y, 1, 1), 1);
    duck_texture_pack_invalidate(&pack, 1020, 508, 16, 8);
    for (const Probe &p : probes) {
        const bool kept = std::any_of(pack.uploads.begin(), pack.uploads.end(),
                                      [&](const DuckUpload &u) { return u.rect.x == p.x && u.rect.y == p.y; });
        EXPECT_EQ(kept, !p.hit) << p.x << "," << p.y;
    }
    EXPECT_EQ(pack.retained.size(), pack.uploads.size());
    // 1036 modulo 1024 is 12 and 512 modulo 512 is 0, so this hits the probe at (12, 0) and leaves
    // four of the five.
    duck_texture_pack_invalidate(&pack, 1024 + 12, 512, 1, 1); // taken modulo VRAM's size
    EXPECT_EQ(pack.uploads.size(), 4u);
}

TEST(DuckTextureInvalidation, AWriteLargerThanVramResetsAllTracking)
{
    for (const auto &[w, h] : {std::pair{1025u, 1u}, std::pair{1u, 513u}}) {
        PackFolder folder;
        DuckTexturePack &pack = folder.open();
        Vram vram;
        ASSERT_EQ(track(pack, vram, 0, 0, 8, 8), 1);
        ASSERT_EQ(duck_texture_pack_begin_copy(&pack, 0, 0, 100, 100, 4, 4, vram.words.data(), kVramWords), 1);
        const uint64_t revision = pack.revision;
        // By position neither write would meet the upload at (0, 0): one stays in row 300, the
        // other in column 600. The size alone clears the tracking, the armed copy included.
        duck_texture_pack_invalidate(&pack, 600, 300, w, h);
        EXPECT_TRUE(pack.uploads.empty());
        EXPECT_TRUE(pack.retained.empty());
        EXPECT_FALSE(pack.pending_copy.armed);
        EXPECT_EQ(pack.revision, revision + 1);
    }
}

TEST(DuckTextureInvalidation, MatchCachesGoWhenTheirPageOrPaletteRowIsWritten)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    uint64_t count = 0;
    // The P8 page starts at column 64 and the C16 page covers columns 320 to 575. Both queries
    // carry the palette place (512, 480), which matters only to the P8 draw.
    const HdTextureDrawQuery p8 = draw_query(vram, 1, 64, 0, 0, 15, 0, 15, 512, 480);
    const HdTextureDrawQuery c16 = draw_query(vram, 2, 320, 0, 0, 15, 0, 15, 512, 480);
    // Lookups without a match are cached too, so there are two entries to drop.
    for (const HdTextureDrawQuery &q : {p8, c16})
        ASSERT_EQ(duck_texture_pack_match_parts(&pack, &q, 0, nullptr, 0, &count), 0);
    ASSERT_EQ(pack.match_cache.size(), 2u);
    const uint64_t revision = pack.revision;
    duck_texture_pack_invalidate(&pack, 700, 480, 1, 1); // inside the P8 palette row (512..767)
    ASSERT_EQ(pack.match_cache.size(), 1u);
    EXPECT_EQ(pack.match_cache[0].query.depth, 2) << "a C16 draw has no palette row";
    EXPECT_EQ(pack.revision, revision + 1);
    duck_texture_pack_invalidate(&pack, 768, 480, 1, 1);
    EXPECT_EQ(pack.revision, revision + 1) << "past the row";
    duck_texture_pack_invalidate(&pack, 575, 255, 1, 1); // the C16 page's last word
    EXPECT_TRUE(pack.match_cache.empty());
}

TEST(DuckTextureInvalidation, PageSourcesGoByTheirRectangleOrAnObservedPaletteRow)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    auto page = capture_source(pack, {256, 0, 64, 256}, vram.words.data(), DUCK_TEXTURE_PAGE);
    // The observed palette covers columns 32 to 47 of row 500, far from the page's own rectangle,
    // whose rows end at 255.
    page->observations.push_back(duck_fixture::palette_observation(0, 32, 500, 16));
    duck_page_source_add(pack, {page});
    duck_texture_pack_invalidate(&pack, 48, 500, 4, 1);
    EXPECT_EQ(pack.page_sources.size(), 1u) << "past the 16-entry palette row";
    duck_texture_pack_invalidate(&pack, 47, 500, 1, 1);
    EXPECT_TRUE(pack.page_sources.empty());
    EXPECT_TRUE(pack.retained.empty()) << "retired";
}

TEST(DuckTextureInvalidation, AResetAfterAFailedFlushKeepsTheRetainedSources)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    ASSERT_EQ(track(pack, vram, 0, 0, 8, 8), 1);
    // Plays a worker that has failed. While the error is set, a reset forgets the uploads but
    // holds on to their sources; they go with the first reset after it is cleared.
    pack.worker.error = "dump worker failed";
    const uint64_t revision = pack.revision;
    duck_texture_pack_reset_tracking(&pack);
    EXPECT_TRUE(pack.uploads.empty());
    EXPECT_EQ(pack.retained.size(), 1u);
    EXPECT_EQ(pack.revision, revision + 1);
    pack.worker.error.clear();
    duck_texture_pack_reset_tracking(&pack);
    EXPECT_TRUE(pack.retained.empty());
    EXPECT_EQ(pack.retained_bytes, 0u);
    duck_texture_pack_reset_tracking(nullptr);
}

} // namespace
