// Matching draws against a pack of the second texture-pack format: upload
// and page candidates, the palette check, the semi-transparency choice,
// the cache, the part limits and the budgets.
#include "duck_texture_fixture.h"

#include <algorithm>

namespace {

using namespace duck_fixture;

// What one match call returned. The tests meet four results: 1 with parts, 0 for no match, 2 for
// an ambiguous answer and -1 for a failure. In the last three the count is 0.
struct Matched {
    int result = 0;
    uint64_t count = 0;
    // Holds exactly the 64 parts that match() offers as capacity, so the two numbers have to
    // change together.
    DuckTextureMatch parts[64]{};
};

// Matches through the call that lists parts. draw_flag stands for the semi-transparency of the
// draw and is 0 unless a test sets it.
Matched match(DuckTexturePack &pack, const HdTextureDrawQuery &q, int draw_flag = 0)
{
    Matched m;
    m.result = duck_texture_pack_match_parts(&pack, &q, draw_flag, m.parts, 64, &m.count);
    return m;
}

// Reports a rectangle as uploaded, in VRAM words, using what the VRAM holds at that moment. Tests
// therefore fill the VRAM first and track afterwards; a result of 1 means the upload was taken.
int track(DuckTexturePack &pack, const Vram &vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return duck_texture_pack_track_upload(&pack, x, y, w, h, vram.words.data(), vram.words.size());
}

DuckTextureKey page_key(uint8_t format, uint64_t hash, uint64_t palette, uint16_t x, uint16_t y, uint16_t rw,
                        uint16_t rh)
{
    // A page is 256 texels wide, and the width in the key counts 16-bit words: at 4 bits a word
    // holds four texels, giving 64, at 8 bits two, giving 128, and at 16 bits one, giving 256.
    const uint16_t width = format == DUCK_TEXTURE_P4 ? 64 : format == DUCK_TEXTURE_P8 ? 128 : 256;
    DuckTextureKey k = upload_key(format, hash, palette, width, 256, x, y, rw, rh);
    // upload_key fills in the rest of the key, so only the kind has to be switched.
    k.kind = DUCK_TEXTURE_PAGE;
    return k;
}

TEST(DuckTextureMatch, QueriesThatDescribeNoDrawMatchNothing)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open();
    Vram vram;
    // Each query breaks one rule and keeps the others. The colour mode must be below 3, and the u
    // range must not run backwards, as 5 to 4 does. The page must start at an allowed row, which
    // 128 is not, and at a column that is a multiple of 64. It must also end inside VRAM: a 16-bit
    // page at 960 would reach 960 + 256 = 1216, past 1024.
    HdTextureDrawQuery mode3 = draw_query(vram, 3, 0, 0, 0, 1, 0, 1);
    HdTextureDrawQuery reversed = draw_query(vram, 0, 0, 0, 5, 4, 0, 1);
    HdTextureDrawQuery page_y = draw_query(vram, 0, 0, 128, 0, 1, 0, 1);
    HdTextureDrawQuery past = draw_query(vram, 2, 960, 0, 0, 1, 0, 1);
    HdTextureDrawQuery unaligned = draw_query(vram, 0, 32, 0, 0, 1, 0, 1);
    HdTextureDrawQuery short_vram = draw_query(vram, 0, 0, 0, 0, 1, 0, 1);
    // One word less than the full VRAM is enough to refuse the query, although the draw itself
    // would read only the start of it.
    short_vram.vram_words = kVramWords - 1;
    for (const HdTextureDrawQuery &q : {mode3, reversed, page_y, past, unaligned, short_vram}) {
        const Matched m = match(pack, q);
        EXPECT_EQ(m.result, 0);
        EXPECT_EQ(m.count, 0u);
    }
    // Queries refused for their shape leave no entry in the cache.
    EXPECT_TRUE(pack.match_cache.empty());
    const HdTextureDrawQuery good = draw_query(vram, 0, 0, 0, 0, 1, 0, 1);
    DuckTextureMatch part{};
    // Starts at a value no call would give, so that the check for 0 below proves the count is
    // cleared even when the pack is null.
    uint64_t count = 7;
    EXPECT_EQ(duck_texture_pack_match_parts(&pack, &good, 0, &part, 1, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_match_parts(nullptr, &good, 0, &part, 1, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(duck_texture_pack_match_parts(&pack, nullptr, 0, &part, 1, &count), -1);
    // A null part array is an error here because the capacity says 1; with capacity 0 it is
    // allowed, as the cache test shows.
    EXPECT_EQ(duck_texture_pack_match_parts(&pack, &good, 0, nullptr, 1, &count), -1);
    EXPECT_EQ(duck_texture_pack_match_draw(&pack, &good, 0, nullptr), -1);
}

TEST(DuckTextureMatch, AnUploadUnderTheDrawNamesItsReplacement)
{
    Vram vram;
    vram.fill(0, 0, 64, 256, 11);
    // The 16 CLUT entries of a 4-bit draw, at row 480, which lies outside the texture rows 0 to
    // 255.
    vram.fill(0, 480, 16, 1, 12);
    PackFolder folder;
    const DuckTextureKey key =
        upload_key(DUCK_TEXTURE_P4, vram.hash(0, 0, 64, 256), vram.palette(0, 480, 16), 64, 256, 0, 0, 256, 256);
    folder.add(key);
    folder.add(upload_key(DUCK_TEXTURE_P4, vram.hash(0, 0, 64, 256), 0x1234, 64, 256, 0, 0, 256, 256)); // other CLUT
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(track(pack, vram, 0, 0, 64, 256), 1);
    // The texel bounds are inclusive: 0 to 15 in both directions is a draw of 16 x 16, which is
    // the clip expected below, while width and height stay those of the whole replaced region.
    const HdTextureDrawQuery q = draw_query(vram, 0, 0, 0, 0, 15, 0, 15, 0, 480);
    const Matched m = match(pack, q);
    ASSERT_EQ(m.result, 1);
    ASSERT_EQ(m.count, 1u);
    const DuckTextureMatch &p = m.parts[0];
    EXPECT_EQ(p.clip_x, 0);
    EXPECT_EQ(p.clip_y, 0);
    EXPECT_EQ(p.clip_w, 16);
    EXPECT_EQ(p.clip_h, 16);
    EXPECT_EQ(p.origin_u, 0);
    EXPECT_EQ(p.origin_v, 0);
    EXPECT_EQ(p.width, 256);
    EXPECT_EQ(p.height, 256);
    EXPECT_EQ(p.key.palette_hash, key.palette_hash);
    // Ids count from 1, so entry i has id i + 1 and 0 is left to mean that no entry was chosen.
    ASSERT_GT(p.id, 0u);
    EXPECT_STREQ(p.name, pack.entries[p.id - 1].path.c_str());
    // A match also marks the upload it used as sampled.
    EXPECT_TRUE(pack.uploads[0].source->sampled);
    DuckTextureMatch whole{};
    // The call for a single replacement agrees with the parts call when one part covers the whole
    // draw.
    EXPECT_EQ(duck_texture_pack_match(&pack, &q, &whole), 1);
    EXPECT_EQ(whole.id, p.id);
    // Another CLUT row matches neither palette.
    EXPECT_EQ(match(pack, draw_query(vram, 0, 0, 0, 0, 15, 0, 15, 0, 481)).result, 0);
}

TEST(DuckTextureMatch, AnUploadOffsetInsideThePageGivesItsOriginAndClip)
{
    Vram vram;
    vram.fill(72, 10, 16, 20, 21);
    PackFolder folder;
    // A C16 region of 8 x 8 texels at (4, 2) of a 16 x 20 upload at (72, 10).
    folder.add(upload_key(DUCK_TEXTURE_C16, vram.hash(72, 10, 16, 20), 0, 16, 20, 4, 2, 8, 8));
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(track(pack, vram, 72, 10, 16, 20), 1);
    // The page starts at word 64 and the upload at 72, so the region begins at u = 72 - 64 + 4 =
    // 12 and v = 10 + 2 = 12. The draw ends at texel 13, which leaves 2 x 2 texels of the region
    // inside it.
    const Matched m = match(pack, draw_query(vram, 2, 64, 0, 0, 13, 0, 13));
    ASSERT_EQ(m.result, 1);
    const DuckTextureMatch &p = m.parts[0];
    EXPECT_EQ(p.origin_u, 12);
    EXPECT_EQ(p.origin_v, 12);
    EXPECT_EQ(p.clip_x, 12);
    EXPECT_EQ(p.clip_y, 12);
    EXPECT_EQ(p.clip_w, 2);
    EXPECT_EQ(p.clip_h, 2);
    // u stops at 11, one texel short of the region at 12, so a match by upload alone, without the
    // region, would show up here.
    EXPECT_EQ(match(pack, draw_query(vram, 2, 64, 0, 0, 11, 0, 30)).result, 0) << "the region lies right of the draw";
    EXPECT_EQ(match(pack, draw_query(vram, 1, 64, 0, 0, 40, 0, 30)).result, 0) << "another colour mode";
}

TEST(DuckTextureMatch, APartialPaletteRangeHashesFromTheClutOrigin)
{
    Vram vram;
    vram.fill(0, 0, 128, 256, 31);
    vram.fill(16, 500, 256, 1, 32);
    const uint64_t page_hash = vram.hash(0, 0, 8, 16); // 16 x 16 P8 texels at (0, 0)
    PackFolder folder;
    DuckTextureKey from_origin = page_key(DUCK_TEXTURE_P8, page_hash, vram.palette(16, 500, 8), 0, 0, 16, 16);
    // Entries 2 to 9 are eight colours. The hash above covers eight entries starting at the CLUT
    // origin, x = 16, and not at x = 18 where entry 2 lies.
    from_origin.first_palette_index = 2;
    from_origin.last_palette_index = 9;
    folder.add(from_origin);
    DuckTextureKey from_entry = from_origin; // hashed from entry 2 on: never matches
    from_entry.palette_hash = vram.palette(18, 500, 8);
    from_entry.rect_width = 8;
    folder.add(from_entry);
    DuckTextureKey full = page_key(DUCK_TEXTURE_P8, page_hash, vram.palette(16, 500, 256), 0, 0, 16, 16);
    folder.add(full);
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(pack.entries.size(), 3u);
    const Matched m = match(pack, draw_query(vram, 1, 0, 0, 0, 15, 0, 15, 16, 500));
    ASSERT_EQ(m.result, 1);
    // The partial and the full palette key name the same rectangle and both match, since their
    // palette hashes differ and neither stands in for the other.
    ASSERT_EQ(m.count, 2u);
    for (uint64_t i = 0; i < m.count; ++i) {
        EXPECT_EQ(m.parts[i].key.kind, DUCK_TEXTURE_PAGE);
        EXPECT_NE(m.parts[i].key.palette_hash, from_entry.palette_hash);
    }
    // A CLUT origin that is no multiple of 16 names no palette.
    EXPECT_EQ(match(pack, draw_query(vram, 1, 0, 0, 0, 15, 0, 15, 24, 500)).result, 0);
}

TEST(DuckTextureMatch, TheSemiTransparencyMarkerFollowsTheDraw)
{
    Vram vram;
    vram.fill(0, 0, 32, 32, 41);
    PackFolder folder;
    DuckTextureKey plain = upload_key(DUCK_TEXTURE_C16, vram.hash(0, 0, 32, 32), 0, 32, 32, 0, 0, 32, 32);
    DuckTextureKey marked = plain;
    // The two keys differ in nothing but the marker, so the draw flag alone decides which one is
    // returned.
    marked.st_marker = 1;
    folder.add(plain);
    folder.add(marked);
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(track(pack, vram, 0, 0, 32, 32), 1);
    // The 7 shows that any non-zero flag counts as semi-transparent, not just 1.
    for (const int flag : {0, 1, 7}) {
        const Matched m = match(pack, draw_query(vram, 2, 0, 0, 0, 31, 0, 31), flag);
        ASSERT_EQ(m.result, 1);
        ASSERT_EQ(m.count, 1u) << "duplicates merge";
        EXPECT_EQ(m.parts[0].key.st_marker, flag ? 1 : 0);
    }
}

TEST(DuckTextureMatch, ARepeatedQueryIsAnsweredFromTheCache)
{
    Vram vram;
    vram.fill(0, 0, 8, 16, 51);
    const uint64_t hash = vram.hash(0, 0, 8, 16);
    PackFolder folder;
    folder.add(page_key(DUCK_TEXTURE_C16, hash, 0, 0, 0, 8, 16));
    DuckTexturePack &pack = folder.open();
    const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, 0, 7, 0, 15);
    ASSERT_EQ(match(pack, q).result, 1);
    // Changes the VRAM without an invalidate call, so the pack has no way to know that its answer
    // is stale.
    vram.at(0, 0) ^= 1; // unreported: the cache does not see it
    EXPECT_EQ(match(pack, q).result, 1);
    pack.match_cache.clear();
    // Both caches must be emptied. With the rectangle hashes kept, the lookup would reuse the hash
    // of the old words and still match.
    pack.rect_hashes.clear();
    EXPECT_EQ(match(pack, q).result, 0) << "recomputed";
    // Puts the original word back. The answer stays 0, which proves that a miss is cached just as
    // a hit is.
    vram.at(0, 0) ^= 1;
    EXPECT_EQ(match(pack, q).result, 0) << "a cached 0";
    EXPECT_EQ(pack.match_cache.size(), 1u);
    uint64_t count = 5;
    // An answer without parts needs no room, so a null array with capacity 0 succeeds here and the
    // count goes from 5 to 0.
    EXPECT_EQ(duck_texture_pack_match_parts(&pack, &q, 0, nullptr, 0, &count), 0);
    pack.match_cache.clear();
    pack.rect_hashes.clear();
    // The VRAM matches again, so there is one part to deliver and nowhere to put it. The call
    // fails rather than cutting the list short.
    EXPECT_EQ(duck_texture_pack_match_parts(&pack, &q, 0, nullptr, 0, &count), -1) << "no room for its part";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(match(pack, q).result, 1) << "the answer was cached all the same";
    EXPECT_EQ(pack.match_cache.size(), 1u);
}

TEST(DuckTextureMatch, PartsBeyondSixtyFourFail)
{
    Vram vram;
    vram.fill(0, 0, 64, 64, 61);
    const uint64_t hash = vram.hash(0, 0, 64, 64);
    // Tests both sides of the limit. Regions of one texel fill row 0 for i from 0 to 63, and the
    // 65th lands at (0, 1), still inside the draw, which covers rows 0 and 1.
    for (const uint32_t parts : {64u, 65u}) {
        PackFolder folder;
        for (uint32_t i = 0; i < parts; ++i)
            folder.add(upload_key(DUCK_TEXTURE_C16, hash, 0, 64, 64, uint16_t(i % 64), uint16_t(i / 64), 1, 1));
        DuckTexturePack &pack = folder.open();
        ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
        const Matched m = match(pack, draw_query(vram, 2, 0, 0, 0, 63, 0, 1));
        // One part too many fails the whole draw and reports none, instead of returning the first
        // 64.
        EXPECT_EQ(m.result, parts == 64 ? 1 : -1);
        EXPECT_EQ(m.count, parts == 64 ? 64u : 0u);
        if (parts == 64) {
            // All regions have the same size, so their order falls back to ascending id and stays
            // the same from run to run.
            EXPECT_TRUE(std::is_sorted(m.parts, m.parts + 64, [](const auto &a, const auto &b) { return a.id < b.id; }));
        }
    }
}

TEST(DuckTextureMatch, PartsPaintPagesFirstThenLargerRegions)
{
    Vram vram;
    vram.fill(0, 0, 32, 32, 71);
    PackFolder folder;
    folder.add(upload_key(DUCK_TEXTURE_C16, vram.hash(0, 0, 32, 32), 0, 32, 32, 0, 0, 8, 8));
    folder.add(upload_key(DUCK_TEXTURE_C16, vram.hash(0, 0, 32, 32), 0, 32, 32, 0, 0, 32, 32));
    // The page rectangle is the smallest of the three and is added last, so neither its size nor
    // its place in the folder can explain why it comes first.
    folder.add(page_key(DUCK_TEXTURE_C16, vram.hash(0, 0, 4, 4), 0, 0, 0, 4, 4));
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(track(pack, vram, 0, 0, 32, 32), 1);
    const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, 0, 3, 0, 3);
    const Matched m = match(pack, q);
    ASSERT_EQ(m.result, 1);
    ASSERT_EQ(m.count, 3u);
    EXPECT_EQ(m.parts[0].key.kind, DUCK_TEXTURE_PAGE);
    EXPECT_EQ(m.parts[1].width, 32);
    EXPECT_EQ(m.parts[2].width, 8);
    DuckTextureMatch whole{};
    // With more than one covering part no single replacement can be named: the result is 2 and the
    // id stays 0.
    EXPECT_EQ(duck_texture_pack_match_draw(&pack, &q, 0, &whole), 2) << "all three cover the draw";
    EXPECT_EQ(whole.id, 0u);
}

TEST(DuckTextureMatch, AnAmbiguousEntryGivesTwoWithoutParts)
{
    Vram vram;
    vram.fill(0, 0, 16, 16, 81);
    PackFolder folder;
    const DuckTextureKey key = upload_key(DUCK_TEXTURE_C16, vram.hash(0, 0, 16, 16), 0, 16, 16, 0, 0, 16, 16);
    folder.add(key);
    char name[kDuckTextureNameMax];
    ASSERT_EQ(duck_texture_format_name(&key, name, sizeof name), 1);
    // A second file with the same name but another extension makes two images claim one key, so
    // neither can be preferred.
    test_files::write_text(folder.dir / "replacements" / (std::string(name) + ".webp"), "");
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(track(pack, vram, 0, 0, 16, 16), 1);
    const Matched m = match(pack, draw_query(vram, 2, 0, 0, 0, 15, 0, 15));
    EXPECT_EQ(m.result, 2);
    EXPECT_EQ(m.count, 0u);
}

TEST(DuckTextureMatch, TheCandidateBudgetBoundsADrawAndIsNotedOnce)
{
    Vram vram;
    vram.fill(0, 0, 64, 64, 91);
    const uint64_t hash = vram.hash(0, 0, 64, 64);
    PackFolder folder;
    for (uint32_t i = 0; i < 4096; ++i)
        folder.add(upload_key(DUCK_TEXTURE_C16, hash, 0, 64, 64, uint16_t(i % 64), uint16_t(i / 64), 1, 1));
    // The entry that goes one past 4096. It has to differ in its rectangle, as the loop has
    // already used each 1 x 1 position of the 64 x 64 upload.
    folder.add(upload_key(DUCK_TEXTURE_C16, hash, 0, 64, 64, 0, 0, 2, 1));
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(pack.entries.size(), 4097u);
    ASSERT_EQ(track(pack, vram, 0, 0, 64, 64), 1);
    const uint64_t notes = pack.notes;
    // Only two regions touch the texel, the 1 x 1 and the 2 x 1 one, yet the draw fails: the
    // budget counts candidates looked at, not parts found.
    EXPECT_EQ(match(pack, draw_query(vram, 2, 0, 0, 0, 0, 0, 0)).result, -1);
    // Another texel makes this a new query, so the second failure is not just the first one
    // repeated.
    EXPECT_EQ(match(pack, draw_query(vram, 2, 0, 0, 1, 1, 0, 0)).result, -1);
    // Two failing draws add one note, which keeps a bad pack from flooding the text.
    EXPECT_EQ(pack.notes, notes + 1);
    EXPECT_NE(pack.note_text.find("page candidate geometry/hash budget exceeded"), std::string::npos);
}

TEST(DuckTextureMatch, PageHashingIsBoundedPerDrawAndCached)
{
    Vram vram;
    PackFolder folder;
    // 40 page groups of about 128 KiB each under one draw: hashing them all
    // passes the 4 MiB a draw may hash, the rest after the first fits.
    for (uint16_t i = 0; i < 40; ++i)
        folder.add(page_key(DUCK_TEXTURE_C16, 1000 + i, 0, 0, 0, 256, uint16_t(256 - i)));
    DuckTexturePack &pack = folder.open();
    // All 40 rectangles start at (0, 0), so this single texel makes each of them a candidate.
    // Together they hold 512 x 9460 = 4,843,520 bytes, against a limit of 4,194,304.
    const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(match(pack, q).result, -1);
    // The hashes finished before the failure are kept, which is what lets a later draw get
    // further.
    EXPECT_GT(pack.rect_hashes.size(), 0u);
    EXPECT_LE(pack.rect_hashes.size(), 256u);
    const size_t hashed = pack.rect_hashes.size();
    // Forces a new lookup while the rectangle hashes stay in place.
    pack.match_cache.clear();
    EXPECT_EQ(match(pack, q).result, 0) << "the rectangles hashed before come from the cache";
    // All 40 are known after the second call. None equals the made-up hashes of the keys, so the
    // answer is a true 0 and not a failure.
    EXPECT_EQ(pack.rect_hashes.size(), 40u);
    EXPECT_LT(hashed, 40u);
}

TEST(DuckTextureMatch, AnUploadRemovedOutsideThePageNoLongerMatches)
{
    Vram vram;
    vram.fill(248, 0, 16, 16, 101);
    PackFolder folder;
    folder.add(upload_key(DUCK_TEXTURE_C16, vram.hash(248, 0, 16, 16), 0, 16, 16, 0, 0, 16, 16));
    DuckTexturePack &pack = folder.open();
    ASSERT_EQ(track(pack, vram, 248, 0, 16, 16), 1);
    // The page ends at column 255 and the upload spans 248 to 263, so the draw sees only its left
    // half.
    const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, 240, 255, 0, 15);
    ASSERT_EQ(match(pack, q).result, 1);
    // Column 258 is past the page, so dropping only the cached answers whose page was written
    // would miss this one.
    duck_texture_pack_invalidate(&pack, 258, 4, 1, 1); // beside the page, inside the upload
    EXPECT_TRUE(pack.uploads.empty());
    EXPECT_EQ(match(pack, q).result, 0) << "no cached answer outlives the upload it was built on";
}

} // namespace
