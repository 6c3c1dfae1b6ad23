// The numeric-PNG pack's upload tracking: every upload into VRAM as the
// pieces of it that later writes have left (its fragments, each knowing
// where it lies in the whole upload), found through an index of 32 x 32-word
// cells. A new upload first takes its area away from every older one, so a
// VRAM word belongs to the fragment of the newest upload that wrote it.
#include "hd_texture_pack_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace hdtex {

bool rects_intersect(const Rect &a, const Rect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

Rect fragment_rect(const Fragment &f)
{
    return {f.x, f.y, f.w, f.h};
}

Rect rect_union(const Rect &a, const Rect &b)
{
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

Rect fragments_bounds(const std::vector<Fragment> &fragments)
{
    if (fragments.empty())
        return {};
    Rect bounds = fragment_rect(fragments.front());
    for (const Fragment &f : fragments)
        bounds = rect_union(bounds, fragment_rect(f));
    return bounds;
}

bool fragment_fits(const Fragment &f, uint32_t upload_w, uint32_t upload_h)
{
    return f.x < kVramWidth && f.y < kVramHeight && f.w >= 1 && f.h >= 1 && f.x + f.w <= kVramWidth &&
           f.y + f.h <= kVramHeight && f.src_x < upload_w && f.src_y < upload_h && f.src_x + f.w <= upload_w &&
           f.src_y + f.h <= upload_h;
}

std::vector<Fragment> physical_fragments(int64_t x, int64_t y, uint32_t w, uint32_t h)
{
    if (w < 1 || w > kVramWidth || h < 1 || h > kVramHeight)
        return {};
    const uint32_t x0 = uint32_t(x) & 0x3FF, y0 = uint32_t(y) & 0x1FF;
    const uint32_t w0 = std::min(kVramWidth - x0, w), h0 = std::min(kVramHeight - y0, h);
    std::vector<Fragment> pieces{{x0, y0, w0, h0, 0, 0}};
    if (w > w0)
        pieces.push_back({0, y0, w - w0, h0, w0, 0});
    if (h > h0)
        pieces.push_back({x0, 0, w0, h - h0, 0, h0});
    if (w > w0 && h > h0)
        pieces.push_back({0, 0, w - w0, h - h0, w0, h0});
    return pieces;
}

std::vector<Rect> physical_rects(int64_t x, int64_t y, uint32_t w, uint32_t h)
{
    std::vector<Rect> rects;
    for (const Fragment &f : physical_fragments(x, y, w, h))
        rects.push_back(fragment_rect(f));
    return rects;
}

std::vector<Fragment> subtract_fragment(const Fragment &f, const Rect &r)
{
    if (!rects_intersect(fragment_rect(f), r))
        return {f};
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    std::vector<Fragment> pieces;
    if (f.y < r.y)
        pieces.push_back({f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (bottom < f.y + f.h)
        pieces.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + bottom - f.y});
    if (bottom > top && left > f.x)
        pieces.push_back({f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + top - f.y});
    if (bottom > top && right < f.x + f.w)
        pieces.push_back(
            {right, top, f.x + f.w - right, bottom - top, f.src_x + right - f.x, f.src_y + top - f.y});
    return pieces;
}

namespace {

uint16_t upload_index_cell(uint32_t column, uint32_t row)
{
    return uint16_t(column + row * kCellColumns);
}

// Calls visit(cell) for every cell a rectangle touches, row by row.
template <class Visit> void for_each_cell(const Rect &r, Visit visit)
{
    if (r.w == 0 || r.h == 0)
        return;
    const uint32_t last_row = std::min((r.y + r.h - 1) / kCellSize, kCellRows - 1);
    const uint32_t last_column = std::min((r.x + r.w - 1) / kCellSize, kCellColumns - 1);
    for (uint32_t row = r.y / kCellSize; row <= last_row; ++row)
        for (uint32_t column = r.x / kCellSize; column <= last_column; ++column)
            visit(upload_index_cell(column, row));
}

bool serial_before(const std::pair<uint64_t, Upload *> &entry, uint64_t serial)
{
    return entry.first < serial;
}

// Maps the serial to the upload, inserting or overwriting.
void map_serial(HdTexturePack &pack, Upload &upload)
{
    auto &map = pack.upload_by_serial;
    if (map.empty() || map.back().first < upload.serial) {
        map.emplace_back(upload.serial, &upload);
        return;
    }
    const auto at = std::lower_bound(map.begin(), map.end(), upload.serial, serial_before);
    if (at != map.end() && at->first == upload.serial)
        at->second = &upload;
    else
        map.insert(at, {upload.serial, &upload});
}

void unmap_serial(HdTexturePack &pack, uint64_t serial)
{
    auto &map = pack.upload_by_serial;
    const auto at = std::lower_bound(map.begin(), map.end(), serial, serial_before);
    if (at != map.end() && at->first == serial)
        map.erase(at);
}

void upload_index_add(HdTexturePack &pack, Upload &upload)
{
    if (upload.fragments.empty() || upload.bounds.w == 0 || upload.bounds.h == 0)
        return;
    map_serial(pack, upload);
    for_each_cell(upload.bounds, [&](uint16_t cell) {
        pack.cells[cell].push_back(upload.serial);
        pack.cells_used[cell / 64] |= uint64_t(1) << (cell % 64);
        upload.cells.push_back(cell);
    });
}

void upload_index_remove(HdTexturePack &pack, Upload &upload)
{
    for (const uint16_t cell : upload.cells) {
        std::vector<uint64_t> &serials = pack.cells[cell];
        serials.erase(std::remove(serials.begin(), serials.end(), upload.serial), serials.end());
    }
    upload.cells.clear();
    unmap_serial(pack, upload.serial);
}

// Takes r out of an upload's fragments; false when nothing of it is left.
bool cut_upload(Upload &upload, const Rect &r)
{
    std::vector<Fragment> kept;
    kept.reserve(upload.fragments.size() + 3);
    for (const Fragment &f : upload.fragments) {
        if (!rects_intersect(fragment_rect(f), r)) {
            kept.push_back(f);
            continue;
        }
        for (const Fragment &piece : subtract_fragment(f, r))
            kept.push_back(piece);
    }
    upload.fragments = std::move(kept);
    upload.bounds = fragments_bounds(upload.fragments);
    return !upload.fragments.empty();
}

} // namespace

Upload *find_upload(const HdTexturePack &pack, uint64_t serial)
{
    const auto &map = pack.upload_by_serial;
    const auto at = std::lower_bound(map.begin(), map.end(), serial, serial_before);
    return at != map.end() && at->first == serial ? at->second : nullptr;
}

void upload_index_clear(HdTexturePack &pack)
{
    for (size_t word = 0; word < pack.cells_used.size(); ++word) {
        for (uint64_t bits = pack.cells_used[word]; bits; bits &= bits - 1)
            pack.cells[word * 64 + size_t(__builtin_ctzll(bits))].clear();
        pack.cells_used[word] = 0;
    }
    pack.upload_by_serial.clear();
    for (Upload &upload : pack.uploads)
        upload.cells.clear();
}

void upload_index_rebuild(HdTexturePack &pack)
{
    upload_index_clear(pack);
    pack.bounds = {};
    for (Upload &upload : pack.uploads) {
        upload_index_add(pack, upload);
        pack.bounds = pack.bounds.w == 0 || pack.bounds.h == 0 ? upload.bounds : rect_union(pack.bounds, upload.bounds);
    }
}

std::vector<uint64_t> upload_index_collect(const HdTexturePack &pack, const std::vector<Rect> &rects)
{
    std::vector<uint64_t> serials;
    for (const Rect &r : rects)
        for_each_cell(r, [&](uint16_t cell) {
            serials.insert(serials.end(), pack.cells[cell].begin(), pack.cells[cell].end());
        });
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    return serials;
}

} // namespace hdtex

using namespace hdtex;

extern "C" {

int hd_texture_pack_track_upload(HdTexturePack *pack, int32_t x, int32_t y, uint32_t w, uint32_t h,
                                 const uint16_t *words, uint64_t word_count, uint32_t *out_hash)
{
    if (out_hash)
        *out_hash = 0;
    const uint16_t w16 = uint16_t(w), h16 = uint16_t(h);
    if (!pack || !words || w16 < 1 || w16 > kVramWidth || h16 < 1 || h16 > kVramHeight ||
        word_count < uint64_t(w16) * h16)
        return 0;
    const uint32_t hash = hd_texture_crc32_words_le(words, uint64_t(w16) * h16);
    hd_texture_pack_invalidate(pack, uint32_t(x), uint32_t(y), w16, h16);
    // Serials are never reused and 0 is none: a counter at its last value
    // (only a loaded tracking state can hold one) leaves no serial for the
    // upload, which forgets what it overwrote but is not recorded.
    if (pack->next_serial == UINT64_MAX)
        return 0;
    Upload upload;
    upload.serial = pack->next_serial++;
    upload.hash = hash;
    upload.w = w16;
    upload.h = h16;
    upload.fragments = physical_fragments(x, y, w16, h16);
    upload.bounds = fragments_bounds(upload.fragments);
    pack->bounds = pack->bounds.w == 0 || pack->bounds.h == 0 ? upload.bounds : rect_union(pack->bounds, upload.bounds);
    // The index points into the vector: when it moves the whole index is
    // built again, otherwise the new upload, the newest, is added to it
    // just as the rebuild would add it last.
    const bool moves = pack->uploads.size() == pack->uploads.capacity();
    pack->uploads.push_back(std::move(upload));
    if (moves)
        upload_index_rebuild(*pack);
    else
        upload_index_add(*pack, pack->uploads.back());
    if (out_hash)
        *out_hash = hash;
    return 1;
}

void hd_texture_pack_invalidate(HdTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const uint16_t w16 = uint16_t(w), h16 = uint16_t(h);
    if (!pack || w16 == 0 || w16 > kVramWidth || h16 == 0 || h16 > kVramHeight || pack->bounds.w == 0 ||
        pack->bounds.h == 0)
        return;
    const bool wraps = uint64_t(x) + w16 > kVramWidth || uint64_t(y) + h16 > kVramHeight;
    if (!wraps && !rects_intersect({x, y, w16, h16}, pack->bounds))
        return;
    const std::vector<Rect> rects = physical_rects(x, y, w16, h16);
    bool emptied = false;
    for (const uint64_t serial : upload_index_collect(*pack, rects)) {
        Upload *found = find_upload(*pack, serial);
        if (!found)
            continue;
        Upload &upload = *found;
        for (const Rect &r : rects) {
            if (upload.fragments.empty() || !rects_intersect(upload.bounds, r))
                continue;
            const bool left = cut_upload(upload, r);
            upload_index_remove(*pack, upload);
            if (left)
                upload_index_add(*pack, upload);
            emptied |= !left;
        }
    }
    if (!emptied)
        return;
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [](const Upload &u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    upload_index_rebuild(*pack);
}

void hd_texture_pack_reset_tracking(HdTexturePack *pack)
{
    if (!pack)
        return;
    pack->uploads.clear();
    upload_index_clear(*pack);
    pack->bounds = {};
}

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack)
{
    return pack ? pack->uploads.size() : 0;
}

int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *buffer, uint64_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (!pack)
        return 0;
    int written = 0;
    size_t used = 0;
    for (auto upload = pack->uploads.rbegin(); upload != pack->uploads.rend(); ++upload) {
        const auto f = std::find_if(upload->fragments.begin(), upload->fragments.end(), [&](const Fragment &g) {
            return x >= g.x && x < g.x + g.w && y >= g.y && y < g.y + g.h;
        });
        if (f == upload->fragments.end())
            continue;
        const size_t room = size_t(size) - used;
        const int n = std::snprintf(buffer + used, room,
                                    "%s{\"serial\":%" PRIu64 ",\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,"
                                    "%u],\"src\":[%u,%u],\"in_pack\":%d}",
                                    written ? "," : "", upload->serial, upload->hash, unsigned(upload->w),
                                    unsigned(upload->h), f->x, f->y, f->w, f->h, f->src_x, f->src_y,
                                    hd_texture_pack_has_texture(pack, upload->hash));
        if (n < 0 || size_t(n) >= room) {
            buffer[used] = '\0';
            break;
        }
        used += size_t(n);
        ++written;
    }
    return written;
}
}
