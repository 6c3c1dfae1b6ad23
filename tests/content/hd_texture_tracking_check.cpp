/*
 * Works out by brute force what the pack's upload tracking should hold and reports differences as
 * test failures. expect_consistent looks at the pack alone: the uploads and their fragments first,
 * then the serial lookup and the cells. VramModel keeps its own array of the serial that owns each
 * VRAM word; a test has to make the same uploads, writes and resets on it, in the same order, as
 * on the pack before expect_matches compares the two. Serial 0 stands for a word without an owner.
 */
#include "hd_texture_tracking_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace hd_texture_check {

using hdtex::Fragment;
using hdtex::Rect;
using hdtex::Upload;

namespace {

bool same_rect(const Rect &a, const Rect &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

void expect_index(const HdTexturePack &pack)
{
    std::set<uint64_t> serials;
    for (const Upload &u : pack.uploads) {
        EXPECT_TRUE(serials.insert(u.serial).second) << "serial " << u.serial << " twice";
        // The address is compared, so a lookup that leads to another element of the vector fails
        // too.
        EXPECT_EQ(hdtex::find_upload(pack, u.serial), &u) << "serial map of " << u.serial;
    }
    if (pack.uploads_in_serial_order)
        EXPECT_TRUE(pack.upload_by_serial.empty()) << "a serial map beside uploads in serial order";
    else
        EXPECT_EQ(pack.upload_by_serial.size(), pack.uploads.size());
    for (uint32_t cell = 0; cell < hdtex::kCellCount; ++cell) {
        // Cells are 32 x 32 words, numbered along rows of 32: cell 33 starts at word 32,32.
        const Rect area{cell % 32 * 32, cell / 32 * 32, 32, 32};
        std::vector<uint64_t> want;
        for (const Upload &u : pack.uploads)
            if (hdtex::rects_intersect(u.bounds, area))
                want.push_back(u.serial);
        std::vector<uint64_t> have;
        for (const hdtex::CellEntry &e : pack.cells[cell]) {
            have.push_back(e.serial);
            const Upload *u = hdtex::find_upload(pack, e.serial);
            if (u) {
                // Only containment is asked, because an entry may keep the larger bounds from
                // before a cut.
                EXPECT_TRUE(e.x <= u->bounds.x && e.y <= u->bounds.y && e.right >= u->bounds.x + u->bounds.w &&
                            e.bottom >= u->bounds.y + u->bounds.h)
                    << "cell " << cell << " holds the bounds of " << e.serial;
            }
        }
        std::sort(have.begin(), have.end());
        std::sort(want.begin(), want.end()); // a loaded state may hold its uploads out of serial order
        EXPECT_EQ(have, want) << "cell " << cell;
    }
    for (const Upload &u : pack.uploads) {
        size_t want = 0;
        for (uint32_t cell = 0; cell < hdtex::kCellCount; ++cell)
            want += hdtex::rects_intersect(u.bounds, {cell % 32 * 32, cell / 32 * 32, 32, 32});
        EXPECT_EQ(u.cells.size(), want) << "cells of " << u.serial;
    }
}

} // namespace

void expect_consistent(const HdTexturePack &pack)
{
    std::vector<uint8_t> covered(1024 * 512, 0);
    for (const Upload &u : pack.uploads) {
        EXPECT_FALSE(u.fragments.empty()) << "upload " << u.serial;
        EXPECT_LT(u.serial, pack.next_serial);
        EXPECT_TRUE(same_rect(u.bounds, hdtex::fragments_bounds(u.fragments))) << "bounds of " << u.serial;
        for (const Fragment &f : u.fragments) {
            EXPECT_TRUE(hdtex::fragment_fits(f, u.w, u.h)) << "fragment of " << u.serial;
            // A failed check above does not stop the test, so the loops end at VRAM's edge to keep
            // a bad fragment from indexing past covered.
            for (uint32_t y = f.y; y < f.y + f.h && y < 512; ++y)
                for (uint32_t x = f.x; x < f.x + f.w && x < 1024; ++x)
                    EXPECT_EQ(covered[y * 1024 + x]++, 0) << "word " << x << "," << y << " in two fragments";
        }
    }
    for (const Upload &u : pack.uploads)
        EXPECT_TRUE(pack.bounds.w && pack.bounds.h && u.bounds.x >= pack.bounds.x && u.bounds.y >= pack.bounds.y &&
                    u.bounds.x + u.bounds.w <= pack.bounds.x + pack.bounds.w &&
                    u.bounds.y + u.bounds.h <= pack.bounds.y + pack.bounds.h)
            << "pack bounds hold upload " << u.serial;
    expect_index(pack);
}

void VramModel::upload(uint64_t serial, int32_t x, int32_t y, uint32_t w, uint32_t h)
{
    // Masking wraps negative and overhanging positions around VRAM: x -8 lands on column 1016, and
    // column 1030 on 6.
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
            owner_[((uint32_t(y) + j) & 511) * 1024 + ((uint32_t(x) + i) & 1023)] = serial;
    origins_[serial] = {uint32_t(x) & 1023, uint32_t(y) & 511};
}

void VramModel::write(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
            owner_[((y + j) & 511) * 1024 + ((x + i) & 1023)] = 0;
}

// origins_ may keep its old entries, since the pack goes on counting serials after a reset and
// does not reuse them.
void VramModel::reset()
{
    std::fill(owner_.begin(), owner_.end(), 0);
}

void VramModel::expect_matches(const HdTexturePack &pack) const
{
    std::vector<uint64_t> tracked(owner_.size(), 0);
    int wrong = 0;
    for (const Upload &u : pack.uploads) {
        const Origin origin = origins_.at(u.serial);
        for (const Fragment &f : u.fragments)
            for (uint32_t y = f.y; y < f.y + f.h; ++y)
                for (uint32_t x = f.x; x < f.x + f.w; ++x) {
                    tracked[y * 1024 + x] = u.serial;
                    // For an upload at x 1000, word 0 of a fragment with src_x 24 is right because
                    // (1000 + 24) & 1023 is 0.
                    const uint32_t src_x = f.src_x + x - f.x, src_y = f.src_y + y - f.y;
                    if ((((origin.x + src_x) & 1023) != x || ((origin.y + src_y) & 511) != y) && ++wrong < 5)
                        ADD_FAILURE() << "word " << x << "," << y << " of " << u.serial << " has source " << src_x
                                      << "," << src_y;
                }
    }
    // wrong carries on from the loops above, which report at most four words; from the tenth
    // mismatch on nothing more is printed, but the test has failed by then.
    for (size_t i = 0; i < owner_.size(); ++i)
        if (tracked[i] != owner_[i] && ++wrong < 10)
            ADD_FAILURE() << "word " << i % 1024 << "," << i / 1024 << " tracked as " << tracked[i] << ", owner "
                          << owner_[i];
}

} // namespace hd_texture_check
