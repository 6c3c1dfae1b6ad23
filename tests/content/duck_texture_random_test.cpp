// A long seeded run of uploads, copies, overwrites and draws against a pack
// of the second texture-pack format: the tracking keeps its invariants and
// every answer, cached or not, equals a recomputation without caches.
#include "duck_texture_fixture.h"

#include <random>
#include <unordered_set>

namespace {

using namespace duck_fixture;

constexpr uint32_t kTiles = 6, kTile = 16;

// The words of tile t, the same whenever it is uploaded.
uint16_t tile_word(uint32_t t, uint32_t x, uint32_t y)
{
    // Tile 5 ends with 5 * 4099 + 15 * 131 + 15 * 3 + 1 = 22506, so the cast cuts nothing off. A
    // row spans 45 and rows lie 131 apart, so no two words of the six tiles are equal.
    return uint16_t(t * 4099 + y * 131 + x * 3 + 1);
}

void put_tile(Vram &vram, uint32_t t, uint32_t x, uint32_t y)
{
    for (uint32_t r = 0; r < kTile; ++r)
        for (uint32_t c = 0; c < kTile; ++c)
            vram.at(x + c, y + r) = tile_word(t, c, r);
}

// Uses a VRAM of its own, so the keys can be made before the run uploads anything.
uint64_t tile_hash(uint32_t t)
{
    Vram vram;
    put_tile(vram, t, 0, 0);
    return vram.hash(0, 0, kTile, kTile);
}

// Recomputes the pack's running totals from its lists. The ASSERTs return only from this helper,
// so the caller has to ask for a fatal failure itself.
void expect_invariants(const DuckTexturePack &pack)
{
    std::unordered_set<const DuckSource *> retained;
    uint64_t bytes = 0, observations = 0;
    for (const auto &s : pack.retained) {
        retained.insert(s.get());
        bytes += s->pixels.size() * 2;
        observations += s->observations.size();
    }
    for (const DuckUpload &u : pack.uploads) {
        // Several uploads may share one source after a split, so membership is checked and not
        // equal counts.
        ASSERT_TRUE(retained.count(u.source.get())) << "an upload's source is retained";
        ASSERT_LE(u.rect.x + u.rect.w, 1024u);
        ASSERT_LE(u.rect.y + u.rect.h, 512u);
    }
    ASSERT_LE(pack.uploads.size(), 8192u);
    ASSERT_EQ(pack.retained_bytes, bytes);
    ASSERT_EQ(pack.observation_count, observations);
    ASSERT_LE(pack.match_cache.size(), 256u);
}

struct Answer {
    int result = 0;
    uint64_t count = 0;
    DuckTextureMatch parts[64]{};
};

Answer ask(DuckTexturePack &pack, const HdTextureDrawQuery &q, int flag)
{
    Answer a;
    a.result = duck_texture_pack_match_parts(&pack, &q, flag, a.parts, 64, &a.count);
    return a;
}

void expect_same(const Answer &a, const Answer &b)
{
    // Result and count come first: the loop may read both lists only once their lengths are known
    // to agree.
    ASSERT_EQ(a.result, b.result);
    ASSERT_EQ(a.count, b.count);
    for (uint64_t i = 0; i < a.count; ++i) {
        const DuckTextureMatch &x = a.parts[i], &y = b.parts[i];
        ASSERT_EQ(x.id, y.id) << i;
        ASSERT_EQ(x.origin_u, y.origin_u);
        ASSERT_EQ(x.origin_v, y.origin_v);
        ASSERT_EQ(x.clip_x, y.clip_x);
        ASSERT_EQ(x.clip_y, y.clip_y);
        ASSERT_EQ(x.clip_w, y.clip_w);
        ASSERT_EQ(x.clip_h, y.clip_h);
    }
}

void run(const std::string &config)
{
    SCOPED_TRACE(config);
    PackFolder folder;
    for (uint32_t t = 0; t < kTiles; ++t) {
        folder.add(upload_key(DUCK_TEXTURE_C16, tile_hash(t), 0, kTile, kTile, 0, 0, kTile, kTile));
        folder.add(upload_key(DUCK_TEXTURE_C16, tile_hash(t), 0, kTile, kTile, 4, 4, 8, 8));
    }
    Vram tile0;
    put_tile(tile0, 0, 0, 0);
    folder.add(upload_key(DUCK_TEXTURE_C16, tile0.hash(0, 0, kTile, kTile), 0, 256, 256, 0, 0, kTile, kTile));
    DuckTextureKey page = upload_key(DUCK_TEXTURE_C16, tile0.hash(0, 0, kTile, kTile), 0, 256, 256, 0, 0, kTile, kTile);
    page.kind = DUCK_TEXTURE_PAGE;
    folder.add(page);
    DuckTexturePack &pack = folder.open(config + "ConvertCopiesToWrites: true\nMaxHashCacheEntries: 16\n");
    pack.hash_cache_bytes = 96 * kTile * kTile * 2; // evictions happen

    Vram vram;
    // The sequence of mt19937 is fixed by the standard and pick takes a plain remainder, so a
    // failing step recurs on any platform. No random number depends on an answer of the pack, so
    // both configurations go through the same operations.
    std::mt19937 rng(20261228);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    uint64_t matched = 0;
    for (int step = 0; step < 6000; ++step) {
        // Of 20 values, 2 upload, 1 copies, 3 overwrite and 14 draw: about 600, 300, 900 and 4200
        // of the 6000 steps.
        const uint32_t op = pick(20);
        if (op < 2) {
            const uint32_t t = pick(kTiles), x = pick(33) * 8, y = pick(33) * 8; // some across the page edge
            // The comma operator puts the tile into VRAM before the call, which takes its snapshot
            // from there.
            duck_texture_pack_track_upload(&pack, x, y, kTile, kTile, (put_tile(vram, t, x, y), vram.words.data()),
                                           kVramWords);
        } else if (op < 3) {
            const uint32_t sx = pick(200), sy = pick(200), dx = pick(200), dy = pick(200), w = 1 + pick(40), h = 1 + pick(40);
            const int armed = duck_texture_pack_begin_copy(&pack, sx, sy, dx, dy, w, h, vram.words.data(), kVramWords);
            // Source and destination may overlap, so the block is read whole before any of it is
            // written.
            std::vector<uint16_t> rows(size_t{w} * h);
            for (uint32_t r = 0; r < h; ++r)
                std::copy_n(&vram.at(sx, sy + r), w, &rows[size_t{r} * w]);
            for (uint32_t r = 0; r < h; ++r)
                std::copy_n(&rows[size_t{r} * w], w, &vram.at(dx, dy + r));
            if (armed)
                duck_texture_pack_end_copy(&pack, vram.words.data(), kVramWords);
        } else if (op < 6) {
            // Seven times in eight a coordinate stays near the tiles; otherwise it may lie
            // anywhere, and a rectangle across VRAM's edges wraps in the test's own writes as it
            // does in the invalidation.
            const uint32_t x = pick(8) ? pick(300) : pick(1024), y = pick(8) ? pick(300) : pick(512);
            const uint32_t w = 1 + pick(24), h = 1 + pick(24);
            duck_texture_pack_invalidate(&pack, x, y, w, h);
            for (uint32_t r = 0; r < h; ++r)
                for (uint32_t c = 0; c < w; ++c)
                    vram.at((x + c) % 1024, (y + r) % 512) = uint16_t(rng());
        } else {
            // Few distinct draws, so that many are answered from the cache.
            const uint8_t u0 = uint8_t(pick(4) * 64 + 32), v0 = uint8_t(pick(4) * 64 + 32);
            // u0 is 32, 96, 160 or 224, so u1 is at most 224 + 31 = 255 and fits. With v0 and the
            // flag that makes 4 * 4 * 2 = 32 distinct draws.
            const uint8_t u1 = uint8_t(u0 + 31), v1 = uint8_t(v0 + 31);
            const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, u0, u1, v0, v1);
            const int flag = int(pick(2));
            const Answer cached = ask(pack, q, flag);
            auto saved_matches = pack.match_cache;
            auto saved_hashes = pack.rect_hashes;
            pack.match_cache.clear();
            pack.rect_hashes.clear();
            const Answer fresh = ask(pack, q, flag);
            // The aged caches go back in. Keeping the fresh ones would wipe out a stale entry
            // before a later step could show it.
            pack.match_cache = std::move(saved_matches);
            pack.rect_hashes = std::move(saved_hashes);
            expect_same(cached, fresh);
            matched += cached.result == 1;
        }
        expect_invariants(pack);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "at step " << step;
            return;
        }
    }
    // Two equal refusals also compare as the same, so a run that matched nothing would pass
    // without this.
    EXPECT_GT(matched, 100u) << "the run matched draws at all";
}

TEST(DuckTextureRandom, TrackingAndMatchingStayConsistentThroughALongRun)
{
    // With 0 an upload goes at its first partial overwrite; with 2 its remains live on and can be
    // cut again.
    for (const char *config : {"MaxVRAMWriteSplits: 0\n", "MaxVRAMWriteSplits: 2\n"})
        run(config);
}

} // namespace
