// The indices of a pack of the second texture-pack format: the open-
// addressed key table, the keyed record lists with their cell counts, the
// upload cells and the page-group cells, checked against plain searches.
#include "duck_texture_fixture.h"

#include <algorithm>
#include <deque>
#include <random>

namespace {

using namespace duck_fixture;

// Keys that crowd into few home slots, so that runs wrap and a dropped
// key's run is shifted back past other homes.
struct CrowdedTraits {
    using Record = std::pair<uint64_t, uint64_t>; // key, value
    using Key = uint64_t;
    // Only five hash values exist, one for each remainder by 5, so 40 of the 200 keys in the test
    // share each value; keys 0, 5 and 10 all hash to 0.
    struct Hash {
        size_t operator()(uint64_t k) const { return size_t(k % 5) * 0x9E3779B97F4A7C15ull >> 40; }
    };
    static Key key(const Record &r) { return r.first; }
    // Each record covers one word in cell row 0, in the column that is its key modulo 16: key 17
    // lies at x 64, column 1.
    template <class F> static void areas(const Record &r, F f) { f(DuckRect{uint32_t(r.first % 16) * 64, 0, 1, 1}); }
};

// Each step appends, drops the oldest or removes a group, on the list and on a plain deque alike,
// then compares sizes and one random lookup. The order of the records is compared once, at the
// end.
TEST(DuckTextureIndex, AKeyedListAgreesWithAPlainListThroughAppendsDropsAndRemovals)
{
    DuckKeyedList<CrowdedTraits> list;
    std::deque<std::pair<uint64_t, uint64_t>> model;
    std::mt19937 rng(5);
    for (int step = 0; step < 30000; ++step) {
        const uint64_t key = rng() % 200;
        const uint32_t op = rng() % 10;
        if (op < 6) {
            // Only absent keys are appended, so that a key names one record at most and a lookup
            // has one right answer.
            if (!list.find(key)) {
                list.push_back({key, uint64_t(step)});
                model.push_back({key, uint64_t(step)});
            }
        } else if (op < 9 && !model.empty()) {
            list.pop_front();
            model.pop_front();
        } else {
            // Removes every key with the same remainder by 7, wherever it stands, and the others
            // keep their order. Steps meant to drop from an empty list end up here too.
            list.erase_if([&](const auto &r) { return r.first % 7 == key % 7; });
            model.erase(std::remove_if(model.begin(), model.end(), [&](const auto &r) { return r.first % 7 == key % 7; }),
                        model.end());
        }
        ASSERT_EQ(list.size(), model.size()) << step;
        const uint64_t probe = rng() % 200;
        const auto modelled = std::find_if(model.begin(), model.end(), [&](const auto &r) { return r.first == probe; });
        const auto *found = list.find(probe);
        ASSERT_EQ(found != nullptr, modelled != model.end()) << step;
        if (found) {
            ASSERT_EQ(found->second, modelled->second) << step;
        }
    }
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list[i], model[i]);
    // Keys 3, 19 and 35 share column 3, so a bit may go only when the last record of its column
    // has gone.
    uint16_t columns = 0;
    for (const auto &r : model)
        columns |= uint16_t(1u << (r.first % 16));
    EXPECT_EQ(list.cells().rows()[0], columns) << "the cells of the records kept, and only those";
}

// Keys whose hashes share their low bits in groups, spread over the whole
// table, so that runs of different homes meet and wrap at the table's end.
struct CollidingTraits {
    using Record = std::pair<uint64_t, uint64_t>; // key, value
    using Key = uint64_t;
    // Seven hash values: key 0 gives 0xFFFFFFF0, and keys 1, 8 and 15 all give 0x1000000F1 where
    // size_t has 64 bits. The low bytes run from 0xF0 to 0xF6, side by side.
    struct Hash {
        size_t operator()(uint64_t k) const { return size_t(0xFFFFFFF0u + (k % 7) * 0x101u); }
    };
    static Key key(const Record &r) { return r.first; }
    // The records lie in cell row 1 here, which is why the test reads entry 1 of the rows and
    // marks.
    template <class F> static void areas(const Record &r, F f) { f(DuckRect{uint32_t(r.first % 16) * 64, 64, 1, 1}); }
};

// The list plays a cache that drops its oldest record when full. A hit changes nothing, so the
// order stays that of insertion, which the plain deque mirrors.
TEST(DuckTextureIndex, AKeyedListUsedAsABoundedCacheAgreesWithAPlainListAcrossGrowthAndWraps)
{
    for (const size_t limit : {1u, 3u, 16u, 17u, 100u}) {
        SCOPED_TRACE(limit);
        DuckKeyedList<CollidingTraits> list;
        std::deque<std::pair<uint64_t, uint64_t>> model;
        std::mt19937 rng{uint32_t(limit)};
        for (int step = 0; step < 20000; ++step) {
            // About three times as many keys as the cache may hold, so hits, misses and drops all
            // occur: with a limit of 1 the keys are 0 to 7.
            const uint64_t key = rng() % (3 * limit + 5);
            const auto modelled = std::find_if(model.begin(), model.end(), [&](const auto &r) { return r.first == key; });
            const auto *found = list.find(key);
            ASSERT_EQ(found != nullptr, modelled != model.end()) << step;
            if (found) {
                ASSERT_EQ(found->second, modelled->second) << step;
            } else if (rng() % 50 == 0) {
                const auto pick = [&](const auto &r) { return r.first % 4 == key % 4; };
                // What the call should return is worked out from the plain list before that list
                // loses the same records.
                ASSERT_EQ(list.erase_if(pick), std::any_of(model.begin(), model.end(), pick)) << step;
                model.erase(std::remove_if(model.begin(), model.end(), pick), model.end());
            } else {
                while (list.size() >= limit) {
                    list.pop_front();
                    model.pop_front();
                }
                EXPECT_EQ(list.push_back({key, uint64_t(step)}).second, uint64_t(step));
                model.push_back({key, uint64_t(step)});
            }
            ASSERT_EQ(list.size(), model.size()) << step;
            // Read before rows() is called, while the marks may still hold cells whose records
            // have gone; after rows() the two must be equal.
            const uint16_t marked = list.cells().marks()[1];
            ASSERT_EQ(marked & list.cells().rows()[1], list.cells().rows()[1]) << "marks cover the covered cells";
            ASSERT_EQ(list.cells().marks()[1], list.cells().rows()[1]) << "and are exact once worked out";
            if (step % 97 == 0) {
                // Equal order alone would not show that the index came along, so each record is
                // also looked up in the copy by its key.
                const DuckKeyedList<CollidingTraits> copy = list;
                ASSERT_TRUE(std::equal(copy.begin(), copy.end(), model.begin(), model.end())) << step;
                for (const auto &r : model) {
                    const auto *again = copy.find(r.first);
                    ASSERT_TRUE(again && again->second == r.second) << step;
                }
            }
        }
        uint16_t columns = 0;
        for (const auto &r : model)
            columns |= uint16_t(1u << (r.first % 16));
        EXPECT_EQ(list.cells().rows()[1], columns);
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(list[i], model[i]);
    }
}

// The hash is made from the position, x times 1000 plus y, so the rectangles used here, at
// different places, have different keys.
DuckRectHash rect_hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t *vram)
{
    return {{x, y, w, h}, uint64_t{x} * 1000 + y, vram};
}

const DuckRectHash *find(const DuckKeyedList<DuckRectHashTraits> &list, const DuckRectHash &h)
{
    return list.find(DuckRectHashTraits::key(h));
}

TEST(DuckTextureIndex, AKeyedListFindsEachRecordAfterDropsAndRemovalsAndCountsItsCells)
{
    static const uint16_t vram[1] = {};
    DuckKeyedList<DuckRectHashTraits> list;
    for (uint32_t i = 0; i < 10; ++i)
        list.push_back(rect_hash(i * 100, 0, 70, 1, vram));
    list.pop_front();
    list.pop_front();
    EXPECT_EQ(find(list, rect_hash(0, 0, 70, 1, vram)), nullptr);
    EXPECT_TRUE(list.erase_if([](const DuckRectHash &h) { return h.rect.x == 500; }));
    EXPECT_FALSE(list.erase_if([](const DuckRectHash &) { return false; }));
    ASSERT_EQ(list.size(), 7u);
    for (const uint32_t x : {200u, 300u, 400u, 600u, 700u, 800u, 900u}) {
        const DuckRectHash *found = find(list, rect_hash(x, 0, 70, 1, vram));
        ASSERT_NE(found, nullptr) << x;
        EXPECT_EQ(found->rect.x, x);
    }
    EXPECT_EQ(find(list, rect_hash(200, 0, 70, 1, nullptr)), nullptr) << "the VRAM image is part of the key";
    // The rectangle at 500 covered columns 7 and 8. Column 7 stays, as the one from 400 to 469
    // covers it too; only 8 is cleared.
    EXPECT_EQ(list.cells().rows()[0], 0b1111'1110'1111'1000) << "cells of columns 3 to 15 but 8";

    list.push_back(rect_hash(500, 0, 70, 1, vram)); // a removed key comes back
    ASSERT_EQ(list.size(), 8u);
    // The address is compared as well: the index must lead to the new last element, not to the
    // place the key had before.
    EXPECT_EQ(find(list, rect_hash(500, 0, 70, 1, vram)), &list[7]);
    DuckKeyedList<DuckRectHashTraits> copy = list;
    // The original is cleared while the copy is still in use, so a copy that leaned on the
    // original's records or index would fail below.
    list.clear();
    EXPECT_EQ(list.cells().rows()[0], 0u);
    ASSERT_NE(find(copy, rect_hash(900, 0, 70, 1, vram)), nullptr) << "a copy keeps its index";
    while (!copy.empty())
        copy.pop_front();
    EXPECT_EQ(copy.cells().rows()[0], 0u) << "every count went back to 0";
}

TEST(DuckTextureIndex, WritesNextToACellEdgeMissAndWritesOverItHit)
{
    struct Case {
        uint32_t x, y, w, h;
        bool hits;
    };
    // The upload fills words 64 to 71 both ways, in one 64-word cell. The write at (72, 64) shares
    // that cell without touching the upload, so a shared cell alone must not count as a hit. From
    // (1023, 511), 66 words wrap on to reach 64, while 64 words end at 62.
    const Case cases[] = {
        {63, 63, 1, 1, false}, {63, 63, 2, 2, true},   {72, 64, 56, 8, false}, {71, 71, 1, 1, true},
        {1023, 511, 66, 66, true}, // wraps to (0, 0) and the corner cells
        {1023, 511, 64, 64, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        PackFolder folder;
        DuckTexturePack &pack = folder.open();
        Vram vram;
        ASSERT_EQ(duck_texture_pack_track_upload(&pack, 64, 64, 8, 8, vram.words.data(), kVramWords), 1);
        const uint64_t revision = pack.revision;
        duck_texture_pack_invalidate(&pack, c.x, c.y, c.w, c.h);
        EXPECT_EQ(pack.uploads.empty(), c.hits);
        EXPECT_EQ(pack.revision, revision + (c.hits ? 1 : 0));
    }
}

TEST(DuckTextureIndex, AWriteInTheFarCellOfALargeUploadAndSplitRemainsAreFound)
{
    PackFolder folder;
    DuckTexturePack &pack = folder.open("MaxVRAMWriteSplits: 1\n");
    Vram vram;
    // The upload covers 8 by 4 cells and the write at (500, 250) falls in the last, column 7 of
    // row 3, so an index that knew only the first cell would miss it.
    ASSERT_EQ(duck_texture_pack_track_upload(&pack, 0, 0, 512, 256, vram.words.data(), kVramWords), 1);
    duck_texture_pack_invalidate(&pack, 500, 250, 1, 1);
    ASSERT_EQ(pack.uploads.size(), 4u) << "split into four remains";
    const uint64_t revision = pack.revision;
    duck_texture_pack_invalidate(&pack, 600, 300, 1, 1);
    EXPECT_EQ(pack.revision, revision) << "outside every remain";
    duck_texture_pack_invalidate(&pack, 0, 255, 1, 1); // inside the remain left of the write
    EXPECT_EQ(pack.revision, revision + 1);
    // With one split allowed, a remain that is hit is dropped whole instead of split again: 4 - 1
    // = 3.
    EXPECT_EQ(pack.uploads.size(), 3u);
    duck_texture_pack_invalidate(&pack, 0, 0, 1024, 512);
    EXPECT_TRUE(pack.uploads.empty());
}

// Page groups over the whole page, over many cells and over one, in one
// pack: every draw gets from the indexed matcher the parts a search of
// every group finds, in the same order.
TEST(DuckTextureIndex, PageGroupsOfEverySizeMatchAsASearchOfAllGroupsWould)
{
    Vram vram;
    vram.fill(0, 0, 256, 256, 9);
    PackFolder folder;
    struct Geometry {
        uint16_t x, y, w, h;
    };
    // The last rectangle starts right of the 256-word page; no key is added for it, and the count
    // expected below leaves it out.
    const Geometry geometries[] = {{0, 0, 256, 256}, {16, 16, 128, 64}, {32, 48, 8, 8},  {200, 240, 56, 16},
                                   {0, 0, 1, 1},     {248, 0, 8, 256},  {64, 64, 16, 16}, {300, 0, 16, 16}};
    for (const Geometry &g : geometries) {
        DuckTextureKey key = upload_key(DUCK_TEXTURE_C16, vram.hash(g.x, g.y, std::min<uint16_t>(g.w, 256 - g.x), g.h),
                                        0, 256, 256, g.x, g.y, g.w, g.h);
        key.kind = DUCK_TEXTURE_PAGE;
        if (g.x < 256)
            folder.add(key);
    }
    DuckTexturePack &pack = folder.open();
    // Each draw is 8 by 8 texels, cut off at 255, and in mode 2 a texel is a word. The one at (40,
    // 50) meets the whole page and the 128 by 64 region, but not the 8 by 8 one that ends at x 39,
    // so two parts are expected.
    for (const auto &[u0, v0] : {std::pair{0, 0}, std::pair{40, 50}, std::pair{220, 245}, std::pair{250, 100}}) {
        SCOPED_TRACE(u0 * 1000 + v0);
        const HdTextureDrawQuery q = draw_query(vram, 2, 0, 0, uint8_t(u0), uint8_t(std::min(u0 + 7, 255)),
                                                uint8_t(v0), uint8_t(std::min(v0 + 7, 255)));
        DuckTextureMatch parts[64];
        uint64_t count = 0;
        const int result = duck_texture_pack_match_parts(&pack, &q, 0, parts, 64, &count);
        // What a search of every group finds: each geometry whose rectangle
        // meets the draw and whose hash is its own.
        uint64_t expected = 0;
        for (const Geometry &g : geometries)
            expected += g.x < 256 && g.x < u0 + 8 && u0 < g.x + g.w && g.y < v0 + 8 && v0 < g.y + g.h;
        ASSERT_EQ(result, expected ? 1 : 0);
        ASSERT_EQ(count, expected);
        for (uint64_t i = 1; i < count; ++i)
            EXPECT_GE(uint32_t{parts[i - 1].width} * parts[i - 1].height, uint32_t{parts[i].width} * parts[i].height)
                << "larger regions first";
    }
}

// Whether the pack's tracked cells mark every cell a record lies on, and
// every cell while a page source exists.
bool cells_cover_tracking(const DuckTexturePack &pack)
{
    // Marks too many are accepted, a missing one is not: an extra mark only costs a search,
    // whereas a write over an unmarked cell could be taken for one that touches nothing.
    const auto marked = [&](const DuckRect &r) {
        DuckRect clipped{};
        if (!duck_clip_to_vram(r, clipped))
            return true;
        // The cell ranges include both ends: x 60 with width 8 ends at 67 and so needs columns 0
        // and 1.
        for (uint32_t row = clipped.y >> 6; row <= (clipped.y + clipped.h - 1) >> 6; ++row)
            for (uint32_t column = clipped.x >> 6; column <= (clipped.x + clipped.w - 1) >> 6; ++column)
                if (!(pack.tracked_cells[row] >> column & 1))
                    return false;
        return true;
    };
    bool covered = pack.page_sources.empty() || marked(DuckRect{0, 0, 1024, 512});
    for (const DuckUpload &u : pack.uploads)
        covered &= marked(u.rect);
    for (const DuckRectHash &r : pack.rect_hashes)
        covered &= marked(r.rect);
    for (const DuckMatchCache &c : pack.match_cache)
        covered &= marked(duck_query_page(c.query)) && marked(duck_query_palette_row(c.query));
    return covered;
}

// Random writes against a pack with uploads, split remains, cached answers
// and hashes and, when dumping texture pages, page sources: a write changes
// the revision exactly when a plain search finds a record under it, and
// the tracked cells always mark every record's cells.
TEST(DuckTextureIndex, TheQuickUntouchedTestAgreesWithAPlainSearch)
{
    for (const bool dumping : {false, true}) {
        SCOPED_TRACE(dumping ? "dumping texture pages" : "not dumping");
        Vram vram;
        vram.fill(0, 0, 1024, 512, 3);
        PackFolder folder;
        DuckTextureKey page = upload_key(DUCK_TEXTURE_P8, 1, 0, 128, 256, 0, 0, 16, 16);
        page.kind = DUCK_TEXTURE_PAGE;
        folder.add(page);
        DuckTexturePack &pack = folder.open(dumping ? "MaxVRAMWriteSplits: 2\nDumpTexturePages: true\n"
                                                    : "MaxVRAMWriteSplits: 2\n");
        std::mt19937 rng(77);
        auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        uint64_t page_source_writes = 0;
        for (int step = 0; step < 3000; ++step) {
            if (pick(4) == 0)
                duck_texture_pack_track_upload(&pack, pick(1000), pick(500), 1 + pick(40), 1 + pick(40),
                                               vram.words.data(), kVramWords);
            if (pick(4) == 0) {
                const HdTextureDrawQuery q = draw_query(vram, uint8_t(pick(3)), uint16_t(pick(12) * 64),
                                                        uint16_t(pick(2) * 256), 0, 15, 0, 15,
                                                        uint16_t(pick(60) * 16), uint16_t(pick(512)));
                uint64_t count = 0;
                // No parts are asked for; the call is made for the cached answer and hashes it can
                // leave in the pack.
                duck_texture_pack_match_parts(&pack, &q, 0, nullptr, 0, &count);
                if (dumping && pick(4) == 0)
                    duck_texture_pack_dump_draw(&pack, &q, 0, nullptr, 0);
            }
            // About nine in ten sizes are at most 16 words, the rest up to 200, which is short
            // enough that a write wraps at most once in each direction.
            const uint32_t x = pick(1024), y = pick(512), w = 1 + pick(pick(10) ? 16 : 200),
                           h = 1 + pick(pick(10) ? 16 : 200); // some over three cell rows or more
            bool meets = false;
            // A write at x 1000 with width 100 becomes 24 words from 1000 and 76 from 0. When
            // nothing wraps, the second piece has width 0 and is skipped.
            const auto under = [&](const DuckRect &r) {
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        // The write's four pieces, as VRAM wraps.
                        const uint32_t px = dx ? 0 : x, py = dy ? 0 : y;
                        const uint32_t pw = dx ? (x + w > 1024 ? x + w - 1024 : 0) : std::min(w, 1024 - x);
                        const uint32_t ph = dy ? (y + h > 512 ? y + h - 512 : 0) : std::min(h, 512 - y);
                        if (pw && ph && r.w && r.h && duck_rects_meet(DuckRect{px, py, pw, ph}, r))
                            return true;
                    }
                return false;
            };
            // The search has to come before the write, which removes or splits the records it
            // meets.
            for (const DuckUpload &u : pack.uploads)
                meets |= under(u.rect);
            for (const DuckRectHash &r : pack.rect_hashes)
                meets |= under(r.rect);
            for (const DuckMatchCache &c : pack.match_cache)
                meets |= under(duck_query_page(c.query)) || under(duck_query_palette_row(c.query));
            for (const DuckPageSource &p : pack.page_sources) {
                bool page_met = under(p.source->rect);
                // Palette rows count only for modes 0 and 1; a direct colour observation has none.
                for (const DuckObservation &o : p.source->observations)
                    page_met |= o.mode < 2 && under(DuckRect{o.clut_x, o.clut_y, o.palette_count, 1});
                page_source_writes += page_met;
                meets |= page_met;
            }
            ASSERT_TRUE(cells_cover_tracking(pack)) << "step " << step;
            // However many records a write meets, the revision rises by one.
            const uint64_t revision = pack.revision;
            duck_texture_pack_invalidate(&pack, x, y, w, h);
            ASSERT_EQ(pack.revision, revision + (meets ? 1 : 0)) << "step " << step;
        }
        if (dumping) {
            // Shows that the page sources were put to use; without this the run could pass with
            // none of them ever written to.
            EXPECT_GT(page_source_writes, 10u) << "writes met page sources";
        }
    }
}

} // namespace
