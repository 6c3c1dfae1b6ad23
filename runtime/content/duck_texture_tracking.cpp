// What a pack of the second texture-pack format knows of VRAM: snapshots
// of the guest's uploads and the rectangles that still show them, kept
// within a byte and count budget; VRAM-to-VRAM copies; invalidation of
// what a VRAM write overwrites; and the transfer of tracking to a reopened
// pack.
#include "duck_texture_pack_internal.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
// The 64-bit type lets the product, 524288 words, compare directly with a caller's 64-bit word
// count.
constexpr uint64_t kVramWords = uint64_t{kVramWidth} * kVramHeight;
// Applied separately to the upload list and to the retained snapshots, so neither grows past 8192
// entries through capture_source.
constexpr size_t kRecordCap = 8192;
// Splitting stops when the rebuilt upload list reaches this, leaving room
// for an upload's four remains.
constexpr size_t kSplitRoom = kRecordCap - 3;

// The whole of VRAM must be readable: capture_source addresses rows by a fixed width of 1024 words
// and checks no length itself.
bool vram_usable(const uint16_t *vram, uint64_t words)
{
    return vram && words >= kVramWords;
}

// Empty rectangles fail. Callers pass rectangles built by rect16, so the sums stay far below 32
// bits and cannot wrap.
bool inside_vram(const DuckRect &r)
{
    return r.w && r.h && r.x + r.w <= kVramWidth && r.y + r.h <= kVramHeight;
}

// Shared edges count as covered, so a rectangle covers itself.
bool covers(const DuckRect &outer, const DuckRect &inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Keeps the low 16 bits of each value but does not wrap to VRAM: x = 65541 becomes 5, while x =
// 1030 stays 1030 and later fails inside_vram.
DuckRect rect16(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return {uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h)};
}

// Must agree with the bytes capture_source adds to retained_bytes, because eviction and retirement
// subtract this amount.
uint64_t pixel_bytes(const DuckSource &source)
{
    return uint64_t{source.pixels.size()} * 2;
}

// Matches by object identity, not by content, and reports whether anything went so that the caller
// can tell the upload grid.
template <class Records> bool drop_shown(Records &records, const DuckSource *source)
{
    const size_t before = records.size();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const auto &r) { return r.source.get() == source; }),
                  records.end());
    return records.size() != before;
}

void clear_copy(DuckTexturePack &pack)
{
    pack.copy_updates.clear();
    pack.pending_copy = {};
}

// ---- invalidation geometry ----

// A write split at VRAM's right and bottom edges; empty pieces have w or h 0.
using Pieces = std::array<DuckRect, 4>;

// For x 1000, y 500, w 100, h 20 the first piece is 24 by 12, followed by 76 by 12 at (0, 500), 24
// by 8 at (1000, 0) and 76 by 8 at (0, 0). Width and height must not exceed VRAM's, or a remainder
// could run over the first piece; invalidate checks this beforehand.
Pieces wrap_pieces(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const uint32_t px = x % kVramWidth, py = y % kVramHeight;
    const uint32_t w0 = std::min(w, kVramWidth - px), h0 = std::min(h, kVramHeight - py);
    return {DuckRect{px, py, w0, h0}, DuckRect{0, py, w - w0, h0}, DuckRect{px, 0, w0, h - h0},
            DuckRect{0, 0, w - w0, h - h0}};
}

// The size test comes first because wrap_pieces hands out empty pieces as a matter of course.
bool piece_meets(const DuckRect &piece, const DuckRect &r)
{
    return piece.w && piece.h && duck_rects_meet(piece, r);
}

// A page source depends on more than its own pixels: for observations with mode 0 or 1, a write to
// the one-row palette they were drawn with also makes it stale.
bool page_source_meets(const DuckSource &source, const DuckRect &piece)
{
    if (piece_meets(piece, source.rect))
        return true;
    return std::any_of(source.observations.begin(), source.observations.end(), [&](const DuckObservation &o) {
        return o.mode < 2 && piece_meets(piece, DuckRect{o.clut_x, o.clut_y, o.palette_count, 1});
    });
}

// A cached answer depends on both the page and the palette row of its query, so a write to either
// one counts.
bool match_cache_meets(const DuckMatchCache &cache, const DuckRect &piece)
{
    return piece_meets(piece, duck_query_page(cache.query)) || piece_meets(piece, duck_query_palette_row(cache.query));
}

template <class Records, class Meets> bool any_meets(const Records &records, const DuckRect &piece, Meets meets)
{
    return std::any_of(records.begin(), records.end(), [&](const auto &r) { return meets(r, piece); });
}

// Whether anything tracked or cached lies under a non-empty piece: the
// cells each kind of record covers rule out most writes at once.
bool piece_meets_tracking(DuckTexturePack &pack, const DuckRect &piece, std::vector<uint32_t> &scratch)
{
    if (duck_cells_meet(duck_upload_grid(pack).rows, piece)) {
        duck_uploads_meeting(pack, piece, scratch);
        if (!scratch.empty())
            return true;
    }
    // Page sources have no cell test in front of them here, so each one is looked at until one
    // meets the piece.
    if (any_meets(pack.page_sources, piece,
                  [](const DuckPageSource &s, const DuckRect &p) { return page_source_meets(*s.source, p); }))
        return true;
    if (duck_cells_meet(pack.rect_hashes.cells().rows(), piece) &&
        any_meets(pack.rect_hashes, piece, [](const DuckRectHash &h, const DuckRect &p) { return piece_meets(p, h.rect); }))
        return true;
    return duck_cells_meet(pack.match_cache.cells().rows(), piece) &&
           any_meets(pack.match_cache, piece, [](const DuckMatchCache &c, const DuckRect &p) { return match_cache_meets(c, p); });
}

// The cells from column c on, and those up to column c, as column masks.
constexpr auto kColumnsFrom = [] {
    // Bit c stands for cell column c.
    std::array<uint16_t, kDuckCellColumns> from{};
    // Column 3 gives 0xFFF8: bits 0 to 2 are cleared, and the cast drops what was shifted past bit
    // 15.
    for (uint32_t c = 0; c < kDuckCellColumns; ++c)
        from[c] = uint16_t(0xFFFFu << c);
    return from;
}();
constexpr auto kColumnsTo = [] {
    std::array<uint16_t, kDuckCellColumns> to{};
    // The last column shifts by nothing and keeps the full mask; each column before it loses one
    // more high bit.
    for (uint32_t c = 0; c < kDuckCellColumns; ++c)
        to[c] = uint16_t(0xFFFFu >> (kDuckCellColumns - 1 - c));
    return to;
}();

// True when a write inside VRAM (x below 1024, y below 512) that does not
// wrap lies on no cell that tracked_cells marks: the common write, answered
// without looking at any record.
inline bool surely_untouched(const DuckTexturePack &pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // Width and height must not be zero, or these would wrap below the start;
    // duck_texture_pack_invalidate returns early for such writes.
    const uint32_t right = x + w - 1, bottom = y + h - 1;
    // One shift tests both edges: right reaches bit 10 at 1024, and bottom, doubled, reaches it at
    // 512. With x 1000, a width of 24 ends at 1023 and passes, while 25 ends at 1024 and takes the
    // slow path. False therefore means only that the write may meet something.
    if ((right | bottom << 1) >> 10) // past the right or the bottom edge
        return false;
    const uint32_t first = y >> kDuckCellShift, last = bottom >> kDuckCellShift;
    // Joining rows loses nothing, because the same column range applies to every row of the write.
    // When first equals last, the loop is skipped.
    uint32_t marked = pack.tracked_cells[first] | pack.tracked_cells[last];
    for (uint32_t row = first + 1; row < last; ++row) // only for writes over three cell rows or more
        marked |= pack.tracked_cells[row];
    // The two masks overlap only in the write's own columns: a write from column 3 to column 5
    // keeps bits 3 to 5.
    return !(marked & kColumnsFrom[x >> kDuckCellShift] & kColumnsTo[right >> kDuckCellShift]);
}

bool write_meets_tracking(DuckTexturePack &pack, const Pieces &pieces)
{
    std::vector<uint32_t> scratch;
    for (const DuckRect &piece : pieces)
        if (piece.w && piece.h && piece_meets_tracking(pack, piece, scratch))
            return true;
    return false;
}

// The parts of an upload outside a piece that overlaps it: the rows above
// and below at full width, then left and right over the piece's rows.
void add_remains(std::vector<DuckUpload> &out, const DuckUpload &u, const DuckRect &p)
{
    // Upload (0, 0, 64, 64) hit by piece (16, 16, 16, 16) leaves 64 by 16 above, 64 by 32 below
    // from y 32, 16 by 16 at the left and 32 by 16 at the right from x 32. The two must overlap,
    // or bottom - top would wrap to a huge height.
    const DuckRect &r = u.rect;
    const uint32_t top = std::max(r.y, p.y), bottom = std::min(r.y + r.h, p.y + p.h);
    const std::array<DuckRect, 4> remains = {
        DuckRect{r.x, r.y, r.w, top - r.y},
        DuckRect{r.x, bottom, r.w, r.y + r.h - bottom},
        DuckRect{r.x, top, p.x > r.x ? p.x - r.x : 0, bottom - top},
        DuckRect{p.x + p.w, top, r.x + r.w > p.x + p.w ? r.x + r.w - (p.x + p.w) : 0, bottom - top},
    };
    // The remains share the original snapshot; only the shown rectangle shrinks, and the greater
    // depth counts towards the split limit.
    for (const DuckRect &remain : remains)
        if (remain.w && remain.h)
            out.push_back({u.source, remain, u.split_depth + 1});
}

// Removes or splits the uploads a piece overlaps; the rectangles of the
// removed ones go to changed.
void split_uploads(DuckTexturePack &pack, const DuckRect &piece, std::vector<DuckRect> &changed)
{
    std::vector<uint32_t> meeting;
    duck_uploads_meeting(pack, piece, meeting);
    if (meeting.empty())
        return;
    std::vector<DuckUpload> rebuilt;
    // A split replaces one upload with up to four, hence three more places.
    rebuilt.reserve(std::min(pack.uploads.size() + 3, kRecordCap));
    // Keeping the order matters: track_upload takes the last entry for the latest upload.
    for (const DuckUpload &u : pack.uploads) {
        if (!piece_meets(piece, u.rect)) {
            if (rebuilt.size() < kRecordCap)
                rebuilt.push_back(u);
            continue;
        }
        // Recorded for split uploads too, with the full rectangle from before the split, so
        // answers that relied on any part of it are dropped.
        changed.push_back(u.rect);
        // An overlapped upload goes entirely when it has used up its splits, when nothing of it
        // would remain, or when the list is nearly full. With a limit of 1, a fresh upload is
        // split once and its remains are removed by the next overlap; with 0 nothing is ever
        // split.
        if (u.split_depth >= pack.config.max_vram_write_splits || covers(piece, u.rect) || rebuilt.size() >= kSplitRoom)
            continue;
        add_remains(rebuilt, u, piece);
    }
    pack.uploads.swap(rebuilt);
    // Positions in the list have shifted, so whatever refers to uploads by index has to be
    // renewed.
    duck_uploads_changed(pack);
}

template <class Records, class Meets> bool erase_meeting(Records &records, Meets meets)
{
    const size_t before = records.size();
    records.erase(std::remove_if(records.begin(), records.end(), meets), records.end());
    return records.size() != before;
}

void invalidate_pieces(DuckTexturePack &pack, const Pieces &pieces)
{
    std::vector<DuckRect> changed;
    bool pages_changed = false;
    for (const DuckRect &piece : pieces) {
        if (!piece.w || !piece.h)
            continue;
        // Each piece works on the list the previous piece left, so a wrapping write can split the
        // remains of an earlier split.
        split_uploads(pack, piece, changed);
        pages_changed |= erase_meeting(pack.page_sources,
                                       [&](const DuckPageSource &s) { return page_source_meets(*s.source, piece); });
        pack.rect_hashes.erase_if([&](const DuckRectHash &h) { return piece_meets(piece, h.rect); });
        pack.match_cache.erase_if([&](const DuckMatchCache &c) { return match_cache_meets(c, piece); });
    }
    // A cached answer built on a removed upload is stale even where the
    // write missed its page.
    if (!changed.empty())
        pack.match_cache.erase_if([&](const DuckMatchCache &c) {
            return std::any_of(changed.begin(), changed.end(),
                               [&](const DuckRect &r) { return duck_rects_meet(duck_query_page(c.query), r); });
        });
    // Snapshots are held by uploads and page sources only as far as retirement is concerned, so
    // the scan is skipped when neither list changed.
    if (!changed.empty() || pages_changed)
        retire_unused(pack);
}

// The invalidation of a write that may meet tracking, kept out of line so
// that the common untouched write costs only its test.
[[gnu::noinline]] void invalidate(DuckTexturePack &pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // Such a write would wrap onto itself, which wrap_pieces cannot express. It touches every
    // column or every row, so all tracking is dropped instead.
    if (w > kVramWidth || h > kVramHeight) {
        duck_texture_pack_reset_tracking(&pack);
        return;
    }
    duck_tracked_cells_refresh(pack); // narrowed for the next writes' first test
    const Pieces pieces = wrap_pieces(x, y, w, h);
    if (!write_meets_tracking(pack, pieces))
        return;
    // The revision moves only once something tracked is known to be hit; untouched writes leave it
    // alone.
    ++pack.revision;
    try {
        invalidate_pieces(pack, pieces);
    } catch (...) {
        // Running out of memory may stop the work between pieces, so no cached answer is kept from
        // before it.
        pack.match_cache.clear();
    }
}

// ---- uploads ----

bool continues(const DuckTexturePack &pack, const DuckRect &previous, const DuckRect &r)
{
    const DuckTexturePackConfig &c = pack.config;
    const bool vertical = r.h <= c.max_vram_write_coalesce_height && previous.x == r.x && previous.w == r.w &&
                          previous.y + previous.h == r.y;
    const bool horizontal = r.w <= c.max_vram_write_coalesce_width && previous.y == r.y && previous.h == r.h &&
                            previous.x + previous.w == r.x;
    return vertical || horizontal;
}

// An empty first rectangle adds nothing. For rectangles accepted by continues, the box is exactly
// their union, with no foreign pixels in it.
DuckRect bounding_box(const DuckRect &a, const DuckRect &b)
{
    if (!a.w || !a.h)
        return b;
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// Captures rect and shows it as a new upload; false when the capture fails.
bool add_upload(DuckTexturePack &pack, const DuckRect &rect, const uint16_t *vram)
{
    // Capturing may evict older uploads, so the new one is appended, and its index taken, only
    // afterwards.
    std::shared_ptr<DuckSource> source = capture_source(pack, rect, vram, DUCK_TEXTURE_UPLOAD);
    if (!source)
        return false;
    pack.uploads.push_back({std::move(source), rect, 0});
    duck_upload_added(pack, pack.uploads.size() - 1);
    // A new upload can change the answer to any query, including one that found nothing before.
    pack.match_cache.clear();
    return true;
}

// The caller has already invalidated r, and vram must already hold the written pixels, since a
// merged upload is read again from VRAM over its whole box.
int track_upload(DuckTexturePack &pack, const DuckRect &r, const uint16_t *vram)
{
    if (!pack.uploads.empty()) {
        const DuckUpload &last = pack.uploads.back();
        // Copied by value, because the entry it comes from is popped before the box is computed.
        const DuckRect previous = last.source->rect;
        // Only an upload that is still whole and whose snapshot has not been sampled may be
        // replaced by a larger one.
        if (last.split_depth == 0 && !last.source->sampled && continues(pack, previous, r)) {
            pack.uploads.pop_back();
            duck_uploads_changed(pack);
            // Retiring the smaller snapshot first gives its bytes back to the budget before the
            // larger one is captured.
            retire_unused(pack);
            return add_upload(pack, bounding_box(previous, r), vram) ? 1 : 0;
        }
    }
    return add_upload(pack, r, vram) ? 1 : 0;
}

// ---- copies ----

int begin_copy(DuckTexturePack &pack, const DuckRect &src, const DuckRect &dst)
{
    // A copy that leaves VRAM is not followed, but its destination is still overwritten and must
    // lose its tracking. The source rectangle is used for this test alone.
    if (!inside_vram(src) || !inside_vram(dst)) {
        duck_texture_pack_invalidate(&pack, dst.x, dst.y, dst.w, dst.h);
        return 0;
    }
    // Uploads wholly under the destination are noted here and captured anew by end_copy. For a
    // destination (0, 0, 128, 128), an upload (0, 0, 64, 64) is noted, while (100, 0, 64, 64)
    // sticks out and is left to the invalidation.
    if (pack.config.convert_copies_to_writes) {
        for (const DuckUpload &u : pack.uploads) {
            if (!duck_rects_meet(u.rect, dst))
                continue;
            // Finalized before the upload can lose its snapshot; when that fails, the copy is
            // never armed.
            if (!finalize_source(pack, u.source, false))
                return 0;
            if (covers(dst, u.rect))
                pack.copy_updates.push_back({u.source->rect, u.rect, u.split_depth});
        }
        if (erase_meeting(pack.uploads, [&](const DuckUpload &u) { return covers(dst, u.rect); }))
            duck_uploads_changed(pack);
    }
    // Has to follow the loop above, since it removes or splits the very uploads whose rectangles
    // are being noted.
    duck_texture_pack_invalidate(&pack, dst.x, dst.y, dst.w, dst.h);
    pack.pending_copy = {dst, true};
    return 1;
}

// Must run after the copy has reached vram, because the new snapshots are read from the
// destination.
int end_copy(DuckTexturePack &pack, const uint16_t *vram)
{
    for (const DuckCopyUpdate &update : pack.copy_updates) {
        // For a split upload the whole original rectangle is captured again, while only its
        // remaining part is shown at the same split depth, as it was before the copy.
        std::shared_ptr<DuckSource> source = capture_source(pack, update.source_rect, vram, DUCK_TEXTURE_UPLOAD);
        if (!source) {
            pack.copy_updates.clear();
            return 0;
        }
        pack.uploads.push_back({std::move(source), update.upload_rect, update.split_depth});
        duck_upload_added(pack, pack.uploads.size() - 1);
    }
    pack.copy_updates.clear();
    pack.match_cache.clear();
    ++pack.revision;
    return 1;
}

// ---- tracking transfer ----

struct Transfer {
    DuckTexturePack &dst;
    bool other_root;
    // Keyed by the original's address, so a snapshot shared by several uploads or page sources is
    // cloned once and its bytes are counted once.
    std::unordered_map<const DuckSource *, std::shared_ptr<DuckSource>> clones;
    std::deque<std::shared_ptr<DuckSource>> retained;
    uint64_t bytes = 0, observations = 0;

    std::shared_ptr<DuckSource> clone(const std::shared_ptr<DuckSource> &source)
    {
        // A reference into the map: assigning to it also records the clone for later lookups.
        std::shared_ptr<DuckSource> &copy = clones[source.get()];
        if (copy)
            return copy;
        copy = std::make_shared<DuckSource>(*source);
        copy->owner = &dst;
        // A clone that has observations must count as unsaved under a different root; under the
        // same root it keeps its original flag.
        if (other_root && !copy->observations.empty())
            copy->dirty = 1;
        retained.push_back(copy);
        bytes += pixel_bytes(*copy);
        observations += copy->observations.size();
        return copy;
    }
};

int copy_tracking(DuckTexturePack &dst, DuckTexturePack &src)
{
    Transfer transfer{dst, dst.root != src.root, {}, {}};
    // Everything is built aside, so src is not altered and dst keeps its tracking if a clone runs
    // out of memory or the budget is too small.
    std::vector<DuckUpload> uploads = src.uploads;
    std::vector<DuckPageSource> page_sources = src.page_sources;
    for (DuckUpload &u : uploads)
        u.source = transfer.clone(u.source);
    for (DuckPageSource &p : page_sources)
        p.source = transfer.clone(p.source);
    // Nothing is evicted to make the clones fit. The flush deals with dst's own dumps before its
    // snapshots are replaced, and its failure ends the transfer.
    if (transfer.bytes > dst.hash_cache_bytes || duck_texture_pack_flush_dumps(&dst, nullptr, 0) != 1)
        return 0;
    dst.uploads.swap(uploads);
    duck_uploads_changed(dst);
    dst.page_sources.swap(page_sources);
    // Only snapshots reached through an upload or a page source were cloned, so src's other
    // retained ones are not carried over.
    dst.retained.swap(transfer.retained);
    dst.retained_bytes = transfer.bytes;
    dst.observation_count = transfer.observations;
    // The history of dumps applies only to the root it was gathered under.
    if (!transfer.other_root)
        dst.dump_history = src.dump_history;
    // A copy begun on dst refers to the uploads just replaced, so it can no longer be ended.
    clear_copy(dst);
    dst.rect_hashes.clear();
    dst.match_cache.clear();
    ++dst.revision;
    return 1;
}

} // namespace

// The rectangle must lie inside VRAM; it is not checked here. On success the snapshot is already
// in retained and charged to the budget, and the caller only has to show it.
std::shared_ptr<DuckSource> capture_source(DuckTexturePack &pack, const DuckRect &rect, const uint16_t *vram,
                                           uint8_t kind)
{
    const uint64_t bytes = uint64_t{rect.w} * rect.h * 2;
    // Refused at once, since evicting everything still would not make room. A 256 by 256 rectangle
    // needs 131072 bytes.
    if (bytes > pack.hash_cache_bytes) {
        pack.last_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    // Evicts from the oldest snapshot on until the byte budget and both record counts have room.
    while (pack.retained_bytes + bytes > pack.hash_cache_bytes || pack.uploads.size() >= kRecordCap ||
           pack.retained.size() >= kRecordCap) {
        if (pack.retained.empty())
            return nullptr;
        // A shared pointer by value keeps the snapshot alive while its records and its place in
        // retained are removed.
        const std::shared_ptr<DuckSource> oldest = pack.retained.front();
        // A snapshot that cannot be finalized is not dropped; the capture fails instead.
        if (!finalize_source(pack, oldest, false))
            return nullptr;
        if (drop_shown(pack.uploads, oldest.get()))
            duck_uploads_changed(pack);
        // Page sources go as well, so that no record shows a snapshot that retained no longer
        // counts.
        drop_shown(pack.page_sources, oldest.get());
        pack.retained_bytes -= pixel_bytes(*oldest);
        pack.retained.pop_front();
        pack.match_cache.clear();
    }
    auto source = std::make_shared<DuckSource>();
    source->rect = rect;
    source->kind = kind;
    source->owner = &pack;
    source->pixels.resize(size_t{rect.w} * rect.h);
    // Copied row by row because VRAM rows lie 1024 words apart: a rectangle at (16, 2) starts at
    // word 2064, while the snapshot is packed without gaps.
    for (uint32_t row = 0; row < rect.h; ++row)
        std::copy_n(vram + size_t{rect.y + row} * kVramWidth + rect.x, rect.w, source->pixels.data() + size_t{row} * rect.w);
    source->hash = duck_texture_hash_words_le(source->pixels.data(), source->pixels.size());
    // Registered only when complete, so a failed allocation above leaves the list and the byte
    // count as they were.
    pack.retained.push_back(source);
    pack.retained_bytes += bytes;
    return source;
}

// A snapshot stays while any upload or page source shows it. The rest are finalized and released,
// which is why callers first change the lists and then call this.
void retire_unused(DuckTexturePack &pack)
{
    std::unordered_set<const DuckSource *> shown;
    for (const DuckUpload &u : pack.uploads)
        shown.insert(u.source.get());
    for (const DuckPageSource &p : pack.page_sources)
        shown.insert(p.source.get());
    for (auto it = pack.retained.begin(); it != pack.retained.end();) {
        if (shown.count(it->get())) {
            ++it;
        } else if (finalize_source(pack, *it, false)) {
            pack.retained_bytes -= pixel_bytes(**it);
            it = pack.retained.erase(it);
        } else {
            // An earlier error is kept. The snapshot stays charged to the budget and is tried
            // again at the next retirement.
            if (pack.last_error.empty())
                pack.last_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

extern "C" {

int duck_texture_pack_track_upload(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t *vram, uint64_t vram_words)
{
    if (!pack)
        return 0;
    // Exceptions must not leave through the C interface, so a failed allocation is reported as 0.
    try {
        const DuckRect r = rect16(x, y, w, h);
        // Runs before the checks, because the guest's write overwrites old tracking even if no
        // snapshot can be taken. It also has to precede the capture, or the new upload would be
        // removed by its own write.
        duck_texture_pack_invalidate(pack, r.x, r.y, r.w, r.h);
        if (!vram_usable(vram, vram_words) || !inside_vram(r))
            return 0;
        return track_upload(*pack, r, vram);
    } catch (...) {
        return 0;
    }
}

int duck_texture_pack_begin_copy(DuckTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                 uint32_t dst_y, uint32_t w, uint32_t h, const uint16_t *vram, uint64_t vram_words)
{
    // An unusable vram returns before anything changes: the destination is not invalidated and an
    // earlier pending copy survives.
    if (!pack || !vram_usable(vram, vram_words))
        return 0;
    // A copy that was begun but never ended is forgotten here.
    clear_copy(*pack);
    try {
        return begin_copy(*pack, rect16(src_x, src_y, w, h), rect16(dst_x, dst_y, w, h));
    } catch (...) {
        pack->copy_updates.clear();
        return 0;
    }
}

int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, uint64_t vram_words)
{
    if (!pack || !vram_usable(vram, vram_words) || !pack->pending_copy.armed)
        return 0;
    // Disarmed before the work, so each begun copy is ended at most once, even if this attempt
    // fails.
    pack->pending_copy.armed = false;
    try {
        return end_copy(*pack, vram);
    } catch (...) {
        pack->copy_updates.clear();
        return 0;
    }
}

int duck_texture_pack_copy_tracking(DuckTexturePack *dst, DuckTexturePack *src)
{
    if (!dst || !src)
        return 0;
    if (dst == src)
        return 1;
    try {
        return copy_tracking(*dst, *src);
    } catch (...) {
        return 0;
    }
}

void duck_texture_pack_invalidate(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // Cut to 16 bits just as rect16 does, so a width of 65536 becomes 0 and the call does nothing.
    w = uint16_t(w);
    h = uint16_t(h);
    if (!pack || !w || !h)
        return;
    // Brings the corner into the range surely_untouched relies on for its table lookups: x = 1030
    // becomes 6.
    x %= kVramWidth; // as the write wraps
    y %= kVramHeight;
    if (!surely_untouched(*pack, x, y, w, h))
        invalidate(*pack, x, y, w, h);
}

void duck_texture_pack_reset_tracking(DuckTexturePack *pack)
{
    if (!pack)
        return;
    // Flushed while the uploads and page sources are still in place; the result decides below
    // whether the snapshots may go.
    const bool flushed = duck_texture_pack_flush_dumps(pack, nullptr, 0) == 1;
    pack->uploads.clear();
    duck_uploads_changed(*pack);
    pack->page_sources.clear();
    clear_copy(*pack);
    // After a failed flush the snapshots and their counts stay, so their dumps are not lost and
    // retire_unused can try them again.
    if (flushed) {
        pack->retained.clear();
        pack->retained_bytes = 0;
        pack->observation_count = 0;
    }
    pack->rect_hashes.clear();
    pack->match_cache.clear();
    ++pack->revision;
}
}
