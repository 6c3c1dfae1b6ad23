// The numeric-PNG pack's upload tracking: every upload into VRAM as the
// pieces of it that later writes have left (its fragments, each knowing
// where it lies in the whole upload), found through an index of 32 x 32-word
// cells. A new upload first takes its area away from every older one, so a
// VRAM word belongs to the fragment of the newest upload that wrote it.
#include "hd_texture_pack_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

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
    std::vector<Fragment> pieces;
    for_each_physical_piece(x, y, w, h, [&](const Fragment &f) { pieces.push_back(f); });
    return pieces;
}

std::vector<Rect> physical_rects(int64_t x, int64_t y, uint32_t w, uint32_t h)
{
    std::vector<Rect> rects;
    for_each_physical_piece(x, y, w, h, [&](const Fragment &f) { rects.push_back(fragment_rect(f)); });
    return rects;
}

void subtract_fragment_into(const Fragment &f, const Rect &r, std::vector<Fragment> &out)
{
    if (!rects_intersect(fragment_rect(f), r)) {
        out.push_back(f);
        return;
    }
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    if (f.y < r.y)
        out.push_back({f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (bottom < f.y + f.h)
        out.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + bottom - f.y});
    if (bottom > top && left > f.x)
        out.push_back({f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + top - f.y});
    if (bottom > top && right < f.x + f.w)
        out.push_back({right, top, f.x + f.w - right, bottom - top, f.src_x + right - f.x, f.src_y + top - f.y});
}

std::vector<Fragment> subtract_fragment(const Fragment &f, const Rect &r)
{
    std::vector<Fragment> pieces;
    subtract_fragment_into(f, r, pieces);
    return pieces;
}

CellSpan cell_span(const Rect &r)
{
    if (r.w == 0 || r.h == 0)
        return {};
    const auto column = [](uint32_t x) { return uint8_t(std::min(x / kCellSize, kCellColumns - 1)); };
    const auto row = [](uint32_t y) { return uint8_t(std::min(y / kCellSize, kCellRows - 1)); };
    return {column(r.x), column(r.x + r.w - 1), row(r.y), row(r.y + r.h - 1)};
}

namespace {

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

bool indexable(const Upload &upload)
{
    return !upload.fragments.empty() && upload.bounds.w != 0 && upload.bounds.h != 0;
}

// Lists the upload in the cells its bounds touch.
void add_to_cells(HdTexturePack &pack, Upload &upload)
{
    const Rect &b = upload.bounds;
    const CellEntry entry{upload.serial, uint16_t(b.x), uint16_t(b.y), uint16_t(b.x + b.w), uint16_t(b.y + b.h)};
    upload.cells = cell_span(b);
    for_each_cell(upload.cells, [&](uint16_t cell) {
        pack.cells[cell].push_back(entry);
        pack.cells_used[cell / 64] |= uint64_t(1) << (cell % 64);
    });
}

void remove_from_cells(HdTexturePack &pack, Upload &upload)
{
    for_each_cell(upload.cells, [&](uint16_t cell) {
        std::vector<CellEntry> &entries = pack.cells[cell];
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const CellEntry &e) { return e.serial == upload.serial; }),
                      entries.end());
    });
    upload.cells = {};
}

bool entry_meets(const CellEntry &e, const Rect &r)
{
    return e.x < r.x + r.w && r.x < e.right && e.y < r.y + r.h && r.y < e.bottom;
}

void upload_index_add(HdTexturePack &pack, Upload &upload)
{
    if (!indexable(upload))
        return;
    if (!pack.uploads_in_serial_order)
        map_serial(pack, upload);
    add_to_cells(pack, upload);
}

bool in_serial_order(const std::vector<Upload> &uploads)
{
    return std::is_sorted(uploads.begin(), uploads.end(),
                          [](const Upload &a, const Upload &b) { return a.serial < b.serial; });
}

// Points the serial map at the uploads where they now lie, after the vector
// moved them; the cells hold serials and stay as they are. Uploads in
// serial order need no map.
void upload_index_remap(HdTexturePack &pack)
{
    auto &map = pack.upload_by_serial;
    map.clear();
    if (pack.uploads_in_serial_order || (pack.uploads_in_serial_order = in_serial_order(pack.uploads)))
        return;
    for (Upload &upload : pack.uploads)
        if (indexable(upload))
            map.emplace_back(upload.serial, &upload);
    std::sort(map.begin(), map.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

// The union of the uploads' bounds; empty when none is indexed.
Rect uploads_bounds(const std::vector<Upload> &uploads)
{
    uint32_t left = kVramWidth, top = kVramHeight, right = 0, bottom = 0;
    for (const Upload &upload : uploads) {
        const Rect &b = upload.bounds;
        if (!indexable(upload))
            continue;
        left = std::min(left, b.x);
        top = std::min(top, b.y);
        right = std::max(right, b.x + b.w);
        bottom = std::max(bottom, b.y + b.h);
    }
    return right == 0 ? Rect{} : Rect{left, top, right - left, bottom - top};
}

// Takes r out of an upload's fragments, keeping their order. The cut list
// is built in scratch, which then holds the old list's memory for the next
// cut.
void cut_upload(Upload &upload, const Rect &r, std::vector<Fragment> &scratch)
{
    scratch.clear();
    for (const Fragment &f : upload.fragments)
        subtract_fragment_into(f, r, scratch);
    upload.fragments.swap(scratch);
    upload.bounds = fragments_bounds(upload.fragments);
}

// Takes the rectangles out of an upload in turn; false when it was not cut.
bool cut_upload_by(Upload &upload, const Rect *rects, size_t count, std::vector<Fragment> &scratch)
{
    bool cut = false;
    for (size_t i = 0; i < count && !upload.fragments.empty(); ++i)
        if (rects_intersect(upload.bounds, rects[i])) {
            cut_upload(upload, rects[i], scratch);
            cut = true;
        }
    return cut;
}

// Makes the cells of a cut upload follow its shrunk bounds; most cuts leave
// the cells as they were.
void follow_cut(HdTexturePack &pack, Upload &upload)
{
    if (upload.fragments.empty()) {
        remove_from_cells(pack, upload);
        return;
    }
    if (upload.cells == cell_span(upload.bounds))
        return;
    remove_from_cells(pack, upload);
    add_to_cells(pack, upload);
}

} // namespace

const Upload *find_upload(const HdTexturePack &pack, uint64_t serial)
{
    if (!pack.uploads_in_serial_order) {
        const auto &map = pack.upload_by_serial;
        const auto at = std::lower_bound(map.begin(), map.end(), serial, serial_before);
        return at != map.end() && at->first == serial ? at->second : nullptr;
    }
    // A binary search without branches on the comparisons, which a
    // candidate list mixing old and new serials would mostly mispredict.
    const Upload *base = pack.uploads.data();
    size_t count = pack.uploads.size();
    if (count == 0)
        return nullptr;
    while (count > 1) {
        const size_t half = count / 2;
        base = base[half].serial <= serial ? base + half : base;
        count -= half;
    }
    return base->serial == serial && indexable(*base) ? base : nullptr;
}

Upload *find_upload(HdTexturePack &pack, uint64_t serial)
{
    return const_cast<Upload *>(find_upload(std::as_const(pack), serial));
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
        upload.cells = {};
}

void upload_index_rebuild(HdTexturePack &pack)
{
    upload_index_clear(pack);
    pack.uploads_in_serial_order = in_serial_order(pack.uploads);
    for (Upload &upload : pack.uploads)
        upload_index_add(pack, upload);
    pack.bounds = uploads_bounds(pack.uploads);
}

void upload_index_collect_into(const HdTexturePack &pack, const Rect *rects, size_t count, std::vector<uint64_t> &out)
{
    out.clear();
    for (size_t i = 0; i < count; ++i)
        for_each_cell(cell_span(rects[i]), [&](uint16_t cell) {
            for (const CellEntry &e : pack.cells[cell])
                if (entry_meets(e, rects[i]))
                    out.push_back(e.serial);
        });
    if (out.size() < 2)
        return;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<uint64_t> upload_index_collect(const HdTexturePack &pack, const std::vector<Rect> &rects)
{
    std::vector<uint64_t> serials;
    upload_index_collect_into(pack, rects.data(), rects.size(), serials);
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
    for_each_physical_piece(x, y, w16, h16, [&](const Fragment &f) { upload.fragments.push_back(f); });
    upload.bounds = fragments_bounds(upload.fragments);
    pack->bounds = pack->bounds.w == 0 || pack->bounds.h == 0 ? upload.bounds : rect_union(pack->bounds, upload.bounds);
    // The newest upload goes last, keeping the serial order. When the
    // vector moves, a serial map follows it; the cells hold serials, which
    // do not move.
    const bool moves = pack->uploads.size() == pack->uploads.capacity();
    pack->uploads.push_back(std::move(upload));
    if (moves)
        upload_index_remap(*pack);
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
    Rect rects[4];
    size_t count = 0;
    for_each_physical_piece(x, y, w16, h16, [&](const Fragment &f) { rects[count++] = fragment_rect(f); });
    std::vector<uint64_t> &candidates = pack->scratch_serials;
    upload_index_collect_into(*pack, rects, count, candidates);
    size_t first_emptied = pack->uploads.size();
    for (const uint64_t serial : candidates) {
        Upload *upload = find_upload(*pack, serial);
        if (!upload || !cut_upload_by(*upload, rects, count, pack->scratch_fragments))
            continue;
        follow_cut(*pack, *upload);
        if (upload->fragments.empty())
            first_emptied = std::min(first_emptied, size_t(upload - pack->uploads.data()));
    }
    if (first_emptied == pack->uploads.size())
        return;
    // The emptied uploads have left the cells already; erasing them moves
    // the others, which a serial map follows. The pack bounds still hold
    // what is left.
    const auto first = pack->uploads.begin() + std::ptrdiff_t(first_emptied);
    pack->uploads.erase(std::remove_if(first, pack->uploads.end(), [](const Upload &u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    upload_index_remap(*pack);
    if (pack->uploads.empty())
        pack->bounds = {};
}

void hd_texture_pack_reset_tracking(HdTexturePack *pack)
{
    if (!pack)
        return;
    pack->uploads.clear();
    upload_index_clear(*pack);
    pack->uploads_in_serial_order = true;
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
