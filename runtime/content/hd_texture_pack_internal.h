// The numeric-PNG pack's state, shared by its files: the replacement index
// (hd_texture_pack.cpp), the upload tracking (hd_texture_tracking.cpp), its
// saved form (hd_texture_blob.cpp), the matcher (hd_texture_match.cpp), the
// decode cache (hd_texture_decode.cpp) and the preload
// (hd_texture_preload.cpp).
#pragma once
#include "hd_texture_pack.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct DecodedImage;

namespace hdtex {

constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
constexpr uint64_t kVramWords = uint64_t(kVramWidth) * kVramHeight;

// A key: texture hash in the high half, palette hash in the low one.
inline uint64_t make_key(uint32_t texture_hash, uint32_t palette_hash)
{
    return uint64_t(texture_hash) << 32 | palette_hash;
}

struct EntryRecord {
    uint32_t texture_hash = 0;
    uint32_t palette_hash = 0;
    std::string path;
    std::string text;
    bool ambiguous = false;
};

// Key text "<hex>-<hex>" or "<hex>-index", 1 to 8 digits a side.
std::optional<uint64_t> parse_key_text(std::string_view text);
// A numeric PNG file name: a key text and the extension .png in any case.
std::optional<uint64_t> parse_png_filename(std::string_view name);

// ---- Upload tracking ----
struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A live piece of an upload: where it lies in VRAM and where its first word
// lies in the whole upload.
struct Fragment {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t src_x = 0, src_y = 0;
};

constexpr uint32_t kCellSize = 32, kCellColumns = 32, kCellRows = 16;
constexpr uint32_t kCellCount = kCellColumns * kCellRows;

// Index cells: those of a range of columns and rows, listed row by row
// (cell = column + row x 32); none when a first is above its last.
struct CellSpan {
    uint8_t first_column = 1, last_column = 0, first_row = 1, last_row = 0;

    bool empty() const { return first_column > last_column || first_row > last_row; }
    size_t size() const
    {
        return empty() ? 0 : size_t(last_column - first_column + 1) * size_t(last_row - first_row + 1);
    }
    bool operator==(const CellSpan &) const = default;
};

// The cells a rectangle touches; none for an empty one.
CellSpan cell_span(const Rect &r);

inline uint16_t upload_index_cell(uint32_t column, uint32_t row)
{
    return uint16_t(column + row * kCellColumns);
}

// Calls visit(cell) for every cell of a span, row by row.
template <class Visit> void for_each_cell(const CellSpan &span, Visit visit)
{
    if (span.empty())
        return;
    for (uint32_t row = span.first_row; row <= span.last_row; ++row)
        for (uint32_t column = span.first_column; column <= span.last_column; ++column)
            visit(upload_index_cell(column, row));
}

// An upload as a cell lists it: its serial and the bounds it had when it
// was listed, which hold its bounds as later cuts shrink them.
struct CellEntry {
    uint64_t serial = 0;
    uint16_t x = 0, y = 0, right = 0, bottom = 0;
};

struct Upload {
    uint64_t serial = 0;
    uint32_t hash = 0;
    uint16_t w = 0, h = 0;
    Rect bounds;
    std::vector<Fragment> fragments; // pairwise disjoint
    CellSpan cells;                  // the index cells it is listed in: those its bounds touch
};

bool rects_intersect(const Rect &a, const Rect &b);
Rect fragment_rect(const Fragment &f);
Rect rect_union(const Rect &a, const Rect &b);
Rect fragments_bounds(const std::vector<Fragment> &fragments);
// A possibly wrapping VRAM rectangle as at most four pieces inside VRAM,
// each given to emit in turn.
template <class Emit> void for_each_physical_piece(int64_t x, int64_t y, uint32_t w, uint32_t h, Emit emit)
{
    if (w < 1 || w > kVramWidth || h < 1 || h > kVramHeight)
        return;
    const uint32_t x0 = uint32_t(x) & 0x3FF, y0 = uint32_t(y) & 0x1FF;
    const uint32_t w0 = w < kVramWidth - x0 ? w : kVramWidth - x0, h0 = h < kVramHeight - y0 ? h : kVramHeight - y0;
    emit(Fragment{x0, y0, w0, h0, 0, 0});
    if (w > w0)
        emit(Fragment{0, y0, w - w0, h0, w0, 0});
    if (h > h0)
        emit(Fragment{x0, 0, w0, h - h0, 0, h0});
    if (w > w0 && h > h0)
        emit(Fragment{0, 0, w - w0, h - h0, w0, h0});
}
std::vector<Fragment> physical_fragments(int64_t x, int64_t y, uint32_t w, uint32_t h);
std::vector<Rect> physical_rects(int64_t x, int64_t y, uint32_t w, uint32_t h);
// The parts of f outside r.
std::vector<Fragment> subtract_fragment(const Fragment &f, const Rect &r);
// The same appended to out.
void subtract_fragment_into(const Fragment &f, const Rect &r, std::vector<Fragment> &out);
// Whether a fragment lies within VRAM and within its upload's w x h.
bool fragment_fits(const Fragment &f, uint32_t upload_w, uint32_t upload_h);

// ---- Decode cache ----
struct DecodeItem {
    int32_t state = 0; // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<const DecodedImage> image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool pinned = false;
};

enum : int32_t { kQueued = 0, kDecoding = 1, kReady = 2, kFailed = 3 };

constexpr uint64_t kDefaultDecodeBudget = 64ull << 20;
constexpr size_t kMaxQueued = 32;

struct DecodeCache {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = kDefaultDecodeBudget;
    uint64_t used = 0;
    uint64_t tick = 0;
    bool worker_started = false;
    bool stop = false;
};

void evict_decode_cache(DecodeCache &cache, uint64_t incoming);
void decode_cache_shutdown(DecodeCache &cache);

} // namespace hdtex

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, hdtex::EntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 0;
    uint64_t png_files = 0;
    uint64_t ambiguous_keys = 0;
    uint64_t hashes_ini_keys = 0;
    uint64_t next_serial = 1;
    std::vector<hdtex::Upload> uploads;
    // Uploads are found by serial with a binary search of `uploads`, which
    // recording keeps in serial order. A loaded state may hold them in
    // another order; until erasures restore the order they are found
    // through upload_by_serial (serial -> upload, sorted by serial), which
    // is empty otherwise.
    bool uploads_in_serial_order = true;
    std::vector<std::pair<uint64_t, hdtex::Upload *>> upload_by_serial;
    // Holds every upload's bounds; empty when there is none.
    hdtex::Rect bounds;
    // Reused by every invalidation, so that it allocates nothing once they
    // have grown: the candidate serials and an upload's fragments as cut.
    std::vector<uint64_t> scratch_serials;
    std::vector<hdtex::Fragment> scratch_fragments;
    std::array<uint64_t, hdtex::kCellCount / 64> cells_used{}; // a bit per cell that may list uploads
    std::array<std::vector<hdtex::CellEntry>, hdtex::kCellCount> cells;
    hdtex::DecodeCache decode;
};

namespace hdtex {

// The entry of a key, or null.
const EntryRecord *find_entry(const HdTexturePack &pack, uint64_t key);
// The tracked upload of a serial, or null.
const Upload *find_upload(const HdTexturePack &pack, uint64_t serial);
Upload *find_upload(HdTexturePack &pack, uint64_t serial);

void upload_index_clear(HdTexturePack &pack);
void upload_index_rebuild(HdTexturePack &pack);
// Serials of the uploads listed in the cells the rectangles touch, oldest
// first, each once; only those that may meet a rectangle (whose bounds as
// listed do), since the others can neither be cut by it nor cover it.
std::vector<uint64_t> upload_index_collect(const HdTexturePack &pack, const std::vector<Rect> &rects);
// The same into out, for count rectangles.
void upload_index_collect_into(const HdTexturePack &pack, const Rect *rects, size_t count,
                               std::vector<uint64_t> &out);

} // namespace hdtex
