// The record of a pack of the second texture-pack format, shared by the
// files of this unit: what opening fills (entries, indices, options,
// notes) and the VRAM tracking, match, decode and dump state that draws and
// VRAM changes fill later, empty at opening.
#pragma once
#include "duck_texture_dump.h"
#include "duck_texture_pack.h"
#include "hd_texture_query.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct DuckTextureEntry {
    DuckTextureKey key;
    std::string path; // UTF-8
    bool ambiguous;   // its canonical name was found again
};

// Entry numbers by texture hash.
using DuckHashIndex = std::unordered_map<uint64_t, std::vector<uint32_t>>;

// The texture-page entries of one geometry.
struct DuckPageGroup {
    uint16_t x, y, rect_width, rect_height;
    DuckHashIndex by_hash;
};

// A VRAM rectangle in words; it never wraps.
struct DuckRect {
    uint32_t x, y, w, h;
};

// One sampled area of a source with one palette, recorded by the dumper:
// the area in words from the source's origin and, for the palette modes,
// the palette as VRAM held it when the area was first sampled.
struct DuckObservation {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    std::array<uint16_t, 256> palette{}; // entries past palette_count are 0
    uint64_t palette_hash = 0;           // of the first palette_count words; 0 for C16
    uint16_t palette_count = 0;          // 16 or 256, fewer at VRAM's right edge; 0 for C16
    uint16_t clut_x = 0, clut_y = 0;
    uint32_t page = 0; // page_x | page_y << 16
    uint8_t mode = 0;
    uint8_t semi_transparent = 0;
};

// An immutable snapshot of VRAM texels, shared by the uploads, page
// sources and the retained list that show or keep it.
struct DuckSource {
    DuckRect rect{};
    uint64_t hash = 0; // XXH3-64 of pixels, words low byte first
    std::vector<uint16_t> pixels; // w x h words, rows packed
    std::vector<DuckObservation> observations;
    const DuckTexturePack *owner = nullptr; // the pack that captured or cloned it
    uint8_t kind = 0;    // 0 upload, 1 texture page
    uint8_t sampled = 0; // a draw has sampled an overlapping rectangle
    uint8_t dirty = 0;   // observations changed since the last finalisation
};

// The part of VRAM that still shows a source.
struct DuckUpload {
    std::shared_ptr<DuckSource> source;
    DuckRect rect;
    uint32_t split_depth; // 0 when captured; +1 for each split that left it
};

struct DuckPageSource {
    std::shared_ptr<DuckSource> source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

// An upload a VRAM-to-VRAM copy covered whole, captured again at its end.
struct DuckCopyUpdate {
    DuckRect source_rect, upload_rect;
    uint32_t split_depth;
};

// The destination of a copy between its begin and end calls.
struct DuckPendingCopy {
    DuckRect rect{};
    bool armed = false;
};

// A page rectangle's hash, as computed on one VRAM image.
struct DuckRectHash {
    DuckRect rect;
    uint64_t hash;
    const uint16_t *vram;
};

// One answered draw query.
struct DuckMatchCache {
    HdTextureDrawQuery query;
    uint32_t draw_flag; // 0 or 1
    int32_t result;
    std::vector<DuckTextureMatch> parts;
};

// ---- Indices: where in VRAM things lie, and cache records by key ----

// VRAM in cells of 64 x 64 words: 16 columns by 8 rows.
inline constexpr uint32_t kDuckCellShift = 6, kDuckCellColumns = 16, kDuckCellRows = 8;

// The part of a rectangle inside VRAM; false when none is.
inline bool duck_clip_to_vram(const DuckRect &r, DuckRect &clipped)
{
    constexpr uint32_t width = kDuckCellColumns << kDuckCellShift, height = kDuckCellRows << kDuckCellShift;
    if (!r.w || !r.h || r.x >= width || r.y >= height)
        return false;
    clipped = {r.x, r.y, std::min(r.w, width - r.x), std::min(r.h, height - r.y)};
    return true;
}

// How many records cover each cell, and which cells any record covers.
// A count that comes marks its cell at once; one that goes only touches
// the count, and the marks are worked out again from the counts when next
// asked for exactly, so that caches that drop and add a record per lookup
// pay little. Between, the marks cover a superset of the covered cells.
struct DuckCellCounts {
    std::array<uint32_t, kDuckCellColumns * kDuckCellRows> counts{};

    // Counts (delta 1) or uncounts (-1) the cells the rectangle (inside
    // VRAM, not empty) covers.
    void add(const DuckRect &r, int delta)
    {
        const uint32_t c0 = r.x >> kDuckCellShift, c1 = (r.x + r.w - 1) >> kDuckCellShift;
        const uint32_t r0 = r.y >> kDuckCellShift, r1 = (r.y + r.h - 1) >> kDuckCellShift;
        if (c0 == c1 && r0 == r1) { // most records lie in one cell
            counts[size_t{r0} * kDuckCellColumns + c0] += uint32_t(delta);
            if (delta > 0)
                mark(r0, uint16_t(1u << c0));
            else
                stale_ = true;
            return;
        }
        const uint16_t columns = uint16_t((2u << c1) - (1u << c0));
        for (uint32_t row = r0; row <= r1; ++row) {
            for (uint32_t column = c0; column <= c1; ++column)
                counts[size_t{row} * kDuckCellColumns + column] += uint32_t(delta);
            if (delta > 0)
                mark(row, columns);
        }
        stale_ |= delta < 0;
    }
    // Forgets every count; the marks of also are kept.
    void reset()
    {
        counts = {};
        marks_ = {};
        stale_ = false;
    }
    // Marks that every cell a record comes to cover is marked in too, and
    // that no recount narrows.
    void also_mark(std::array<uint16_t, kDuckCellRows> *also) { also_ = also; }
    // Bit c of row r: cell (c, r) covered.
    const std::array<uint16_t, kDuckCellRows> &rows() const
    {
        if (stale_)
            recount();
        return marks_;
    }
    // Bit c of row r set at least for every covered cell (c, r), worked out
    // in no way.
    const std::array<uint16_t, kDuckCellRows> &marks() const { return marks_; }

private:
    void mark(uint32_t row, uint16_t columns)
    {
        marks_[row] |= columns;
        if (also_)
            (*also_)[row] |= columns;
    }
    void recount() const
    {
        for (uint32_t row = 0; row < kDuckCellRows; ++row) {
            uint16_t bits = 0;
            for (uint32_t column = 0; column < kDuckCellColumns; ++column)
                bits |= uint16_t(counts[size_t{row} * kDuckCellColumns + column] != 0) << column;
            marks_[row] = bits;
        }
        stale_ = false;
    }

    mutable std::array<uint16_t, kDuckCellRows> marks_{};
    mutable bool stale_ = false;
    std::array<uint16_t, kDuckCellRows> *also_ = nullptr;
};

// The cells of a rectangle inside VRAM: a column mask and a row range.
struct DuckCellSpan {
    uint16_t columns;
    uint32_t first_row, last_row;
};

inline DuckCellSpan duck_cell_span(const DuckRect &r)
{
    const uint32_t first = r.x >> kDuckCellShift, last = (r.x + r.w - 1) >> kDuckCellShift;
    return {uint16_t((2u << last) - (1u << first)), r.y >> kDuckCellShift, (r.y + r.h - 1) >> kDuckCellShift};
}

// True when a cell the rectangle (inside VRAM, not empty) covers is
// covered in rows.
inline bool duck_cells_meet(const std::array<uint16_t, kDuckCellRows> &rows, const DuckRect &r)
{
    const DuckCellSpan span = duck_cell_span(r);
    for (uint32_t row = span.first_row; row <= span.last_row; ++row)
        if (rows[row] & span.columns)
            return true;
    return false;
}

// Records in insertion order, oldest first, found by key in constant time.
// The records lie in a ring that grows by doubling and is otherwise
// reused, so that the common drop-the-oldest-add-one allocates nothing; an
// open-addressed table (linear probing, at most an eighth full) maps key
// hashes to ring positions, and a drop takes its key out of the table by
// shifting the run after it back, so no stale slot is ever left. Traits
// gives a record's Key, the key's Hash and the VRAM areas the record
// depends on, which the cell counts follow. Each key is held once.
template <class Traits> class DuckKeyedList {
public:
    using Record = typename Traits::Record;
    using Key = typename Traits::Key;

    const Record *find(const Key &key) const
    {
        if (slots_.empty())
            return nullptr;
        const uint32_t tag = tag_of(key);
        for (size_t i = tag & mask(); slots_[i]; i = (i + 1) & mask())
            if (uint32_t(slots_[i] >> 32) == tag && Traits::key(at(slots_[i])) == key)
                return &at(slots_[i]);
        return nullptr;
    }
    // Appends a record whose key is not held (the caller has just failed
    // to find it).
    const Record &push_back(Record record)
    {
        if (size_ == ring_.size())
            relayout(std::max<size_t>(16, ring_.size() * 2));
        const size_t position = physical(size_);
        ring_[position] = std::move(record);
        ++size_;
        count(ring_[position], 1);
        place(tag_of(Traits::key(ring_[position])), position);
        return ring_[position];
    }
    void pop_front()
    {
        const Record &oldest = ring_[head_];
        count(oldest, -1);
        unplace(tag_of(Traits::key(oldest)), head_);
        head_ = (head_ + 1) & (ring_.size() - 1);
        --size_;
    }
    // Removes the records pred picks, keeping the order of the others; true
    // when any went.
    template <class Pred> bool erase_if(Pred pred)
    {
        size_t kept = 0;
        for (size_t i = 0; i < size_; ++i) {
            Record &r = ring_[physical(i)];
            if (pred(std::as_const(r)))
                count(r, -1);
            else if (kept++ != i)
                ring_[physical(kept - 1)] = std::move(r);
        }
        if (kept == size_)
            return false;
        size_ = kept;
        index_all();
        return true;
    }
    void clear()
    {
        ring_.clear();
        slots_.clear();
        head_ = size_ = 0;
        cells_.reset();
    }
    const Record &operator[](size_t i) const { return ring_[physical(i)]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const DuckCellCounts &cells() const { return cells_; }
    // Every cell a record comes to cover is marked in also too.
    void also_mark(std::array<uint16_t, kDuckCellRows> *also) { cells_.also_mark(also); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record *;
        using reference = const Record &;
        const_iterator(const DuckKeyedList *list, size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        const_iterator &operator++()
        {
            ++i_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator &o) const { return i_ == o.i_; }

    private:
        const DuckKeyedList *list_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    // A slot: the low 32 bits of the key's hash, then the ring position
    // plus 1; 0 for a free slot.
    static uint32_t tag_of(const Key &key) { return uint32_t(typename Traits::Hash{}(key)); }
    size_t mask() const { return slots_.size() - 1; }
    size_t physical(size_t i) const { return (head_ + i) & (ring_.size() - 1); }
    const Record &at(uint64_t slot) const { return ring_[size_t(uint32_t(slot)) - 1]; }

    void place(uint32_t tag, size_t position)
    {
        size_t i = tag & mask();
        while (slots_[i])
            i = (i + 1) & mask();
        slots_[i] = uint64_t{tag} << 32 | (position + 1);
    }
    // Frees the slot of the record at position and moves each later slot
    // of the run that may not sit past the hole back into it.
    void unplace(uint32_t tag, size_t position)
    {
        const uint64_t wanted = uint64_t{tag} << 32 | (position + 1);
        size_t hole = tag & mask();
        while (slots_[hole] != wanted)
            hole = (hole + 1) & mask();
        for (size_t j = (hole + 1) & mask(); slots_[j]; j = (j + 1) & mask()) {
            const size_t home = uint32_t(slots_[j] >> 32) & mask();
            // The slot at j may move to the hole unless its home lies
            // cyclically in (hole, j].
            if (((j - home) & mask()) >= ((j - hole) & mask())) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = 0;
    }
    // Moves the records to the start of a ring of the given size.
    void relayout(size_t size)
    {
        std::vector<Record> ring(size);
        for (size_t i = 0; i < size_; ++i)
            ring[i] = std::move(ring_[physical(i)]);
        ring_.swap(ring);
        head_ = 0;
        index_all();
    }
    // A table at most an eighth full for a full ring, holding every record.
    void index_all()
    {
        size_t size = 64;
        while (size < ring_.size() * 8)
            size *= 2;
        slots_.assign(size, 0);
        for (size_t i = 0; i < size_; ++i)
            place(tag_of(Traits::key(ring_[physical(i)])), physical(i));
    }
    void count(const Record &record, int delta)
    {
        Traits::areas(record, [&](const DuckRect &area) { cells_.add(area, delta); });
    }

    std::vector<Record> ring_; // its size, a power of two, is the capacity
    size_t head_ = 0, size_ = 0; // the oldest record's position; the records held
    std::vector<uint64_t> slots_;
    DuckCellCounts cells_;
};

// A hash of three words whose every bit reaches the low bits a table of
// up to 2^31 slots uses.
inline uint64_t duck_mix3(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t x = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full ^ c;
    x = (x ^ (x >> 32)) * 0xBF58476D1CE4E5B9ull;
    return x ^ (x >> 31);
}

struct DuckRectHashTraits {
    using Record = DuckRectHash;
    struct Key {
        const uint16_t *vram;
        uint64_t xy, wh;
        bool operator==(const Key &) const = default;
    };
    struct Hash {
        size_t operator()(const Key &k) const
        {
            return size_t(duck_mix3(k.xy, k.wh, uint64_t(uintptr_t(k.vram))));
        }
    };
    static Key key(const DuckRectHash &h)
    {
        return {h.vram, uint64_t{h.rect.x} | uint64_t{h.rect.y} << 32, uint64_t{h.rect.w} | uint64_t{h.rect.h} << 32};
    }
    template <class F> static void areas(const DuckRectHash &h, F f)
    {
        DuckRect clipped{};
        if (duck_clip_to_vram(h.rect, clipped))
            f(clipped);
    }
};

// The page a query samples (64, 128 or 256 words by 256 rows) and, for the
// palette modes, its palette row; rectangles of zero size where none.
DuckRect duck_query_page(const HdTextureDrawQuery &q);
DuckRect duck_query_palette_row(const HdTextureDrawQuery &q);

struct DuckMatchCacheTraits {
    using Record = DuckMatchCache;
    struct Key {
        const uint16_t *vram;
        uint64_t place, window; // page and CLUT; mode, texel ranges and draw flag
        bool operator==(const Key &) const = default;
    };
    struct Hash {
        size_t operator()(const Key &k) const
        {
            return size_t(duck_mix3(k.place, k.window, uint64_t(uintptr_t(k.vram))));
        }
    };
    static Key key(const HdTextureDrawQuery &q, uint32_t draw_flag)
    {
        return {q.vram, uint64_t{q.page_x} | uint64_t{q.page_y} << 16 | uint64_t{q.clut_x} << 32 | uint64_t{q.clut_y} << 48,
                uint64_t{q.depth} | uint64_t{q.u_min} << 8 | uint64_t{q.u_max} << 16 | uint64_t{q.v_min} << 24 |
                    uint64_t{q.v_max} << 32 | uint64_t{draw_flag} << 40};
    }
    static Key key(const DuckMatchCache &c) { return key(c.query, c.draw_flag); }
    template <class F> static void areas(const DuckMatchCache &c, F f)
    {
        DuckRect clipped{};
        for (const DuckRect &area : {duck_query_page(c.query), duck_query_palette_row(c.query)})
            if (duck_clip_to_vram(area, clipped))
                f(clipped);
    }
};

// The uploads by the cells they cover: each cell lists the positions in
// the upload list of the uploads over it, ascending. Rebuilt when not
// current (after any change of the list but an append) or when the list's
// length is not the one it was built for.
struct DuckUploadGrid {
    std::array<std::vector<uint32_t>, kDuckCellColumns * kDuckCellRows> cells;
    std::array<uint16_t, kDuckCellRows> rows{}; // cells with uploads; all while not current
    size_t built_for = 0;
    bool current = true;
};

// A page group as a draw of its colour mode looks at it: its page-relative
// rectangle in VRAM words and, when it lists one hash only, that hash and
// its entries, so that most groups are answered without their map.
struct DuckIndexedGroup {
    const DuckPageGroup *group;
    DuckRect words;
    uint64_t only_hash;
    const std::vector<uint32_t> *only_entries; // null when the group lists several hashes
};

// The page groups of one colour mode, in the iteration order of their map
// (an ordinal each), by the 16 x 16-word cells of the page they cover;
// groups over many cells are listed apart.
struct DuckPageGroupIndex {
    std::vector<DuckIndexedGroup> groups;
    std::vector<std::vector<uint32_t>> cells; // 16 rows of page-width / 16 columns, row-major
    uint32_t columns = 0;
    std::vector<uint32_t> wide;
};

// What the dumper has written for one dumps folder; packs reopened on the
// same root share it.
struct DuckDumpHistory {
    std::unordered_set<std::string> names; // file-name stems
    std::deque<std::string> order;         // the same, oldest first
};

// One image of the decode cache, by entry handle.
struct DuckDecode {
    uint32_t state = 0; // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;   // the entry's file, UTF-8
    std::shared_ptr<const DuckImage> image;
    uint64_t last_use = 0; // a use_clock stamp
    bool pinned = false;   // loaded by preload: never evicted
};

// The pack's background thread, which writes dumps and then decodes
// requested images, and what it shares with the pack's callers: every
// field under mutex.
struct DuckWorker {
    std::mutex mutex;
    std::condition_variable wake; // the worker, and the threads waiting for dump progress
    std::unordered_map<uint64_t, DuckDecode> decodes;
    std::deque<uint64_t> decode_queue;
    std::deque<DuckDump> dump_queue;
    std::thread thread; // started on first need
    uint64_t decode_budget = 64ull << 20;
    uint64_t cached_bytes = 0; // RGBA bytes of the unpinned images in decodes
    uint64_t queued_dump_bytes = 0;
    uint64_t use_clock = 0;
    uint64_t decoded_count = 0, evictions = 0, pinned_count = 0;
    uint64_t dumped_textures = 0;
    bool stop = false; // set once, by the pack's destruction
    bool dump_busy = false;
    std::string error; // of the most recent failed dump job
};

struct DuckTexturePack {
    std::string root; // absolute, lexically normal, UTF-8
    std::string note_text;
    uint64_t notes = 0;
    std::string replacements_folder, dumps_folder;

    std::vector<DuckTextureEntry> entries; // an entry's number is its index
    std::array<DuckHashIndex, 3> upload_index;                         // by format
    std::array<std::unordered_map<uint64_t, DuckPageGroup>, 3> page_index; // by format, then page geometry
    std::unordered_map<std::string, uint32_t> name_index;              // canonical name to entry number

    DuckTexturePackConfig config;
    uint64_t hash_cache_entries = 256;    // the page-rectangle hashes kept; 0 keeps none
    uint64_t hash_cache_bytes = 64ull << 20; // the snapshot budget of the retained sources
    uint64_t replacement_cache_bytes = 64ull << 20;

    uint64_t ambiguous = 0;
    uint64_t revision = 1;

    std::string last_error; // the last tracking or dump failure

    std::vector<DuckUpload> uploads; // in capture order
    std::vector<DuckPageSource> page_sources; // added through duck_page_source_add
    std::deque<std::shared_ptr<DuckSource>> retained; // every live source, oldest first
    uint64_t retained_bytes = 0;    // pixel bytes of retained
    uint64_t observation_count = 0; // observations of all sources
    uint64_t dumps_queued = 0;
    uint64_t dump_draw_counter = 0;
    std::chrono::steady_clock::time_point next_checkpoint{};
    std::vector<DuckCopyUpdate> copy_updates;
    DuckPendingCopy pending_copy;
    DuckUploadGrid upload_grid;
    // Bit c of row r: cell (c, r) may lie under an upload or a cache
    // record, or any page source exists (every cell is marked then). A
    // superset that only grows, but where duck_tracked_cells_refresh works
    // it out again, so that a write on no marked cell is answered by this
    // one test.
    std::array<uint16_t, kDuckCellRows> tracked_cells{};
    std::vector<uint32_t> match_scratch; // the positions a draw looks at, kept for their storage
    std::vector<DuckTextureMatch> match_raw_parts; // a draw's parts before merging, likewise
    std::array<DuckPageGroupIndex, 3> page_group_index; // by format, made at opening
    DuckKeyedList<DuckRectHashTraits> rect_hashes;   // oldest first
    DuckKeyedList<DuckMatchCacheTraits> match_cache; // oldest first
    bool budget_note_given = false;
    std::shared_ptr<DuckDumpHistory> dump_history = std::make_shared<DuckDumpHistory>();
    DuckWorker worker;
    std::string info_note; // the text get_info hands out

    DuckTexturePack()
    {
        rect_hashes.also_mark(&tracked_cells);
        match_cache.also_mark(&tracked_cells);
    }
    ~DuckTexturePack();
    DuckTexturePack(const DuckTexturePack &) = delete;
    DuckTexturePack &operator=(const DuckTexturePack &) = delete;
};

// Counts a note and keeps its text while the note text is short.
void note(DuckTexturePack &pack, const std::string &text);
// Copies text into a caller's buffer, cut and terminated; nothing for a
// null buffer or size 0.
void error_text(char *error, size_t size, const std::string &text);

// A new source snapshotting rect of the 1024-word-wide VRAM, made room for
// by finalising and dropping the oldest sources; null when it cannot be.
std::shared_ptr<DuckSource> capture_source(DuckTexturePack &pack, const DuckRect &rect, const uint16_t *vram,
                                           uint8_t kind);
// Starts the worker thread unless it runs; under worker.mutex.
void duck_worker_start(DuckTexturePack &pack);
// Finalises and drops the retained sources no upload or page source shows.
void retire_unused(DuckTexturePack &pack);
// Turns a source's observations into queued dumps (checkpoint: keeps
// them); true at once for another pack's source or one without
// observations; false, with the reason in last_error, when a dump cannot
// be queued.
bool finalize_source(DuckTexturePack &pack, const std::shared_ptr<DuckSource> &source, bool checkpoint);
// The VRAM rectangle a draw samples; false when the query is no valid draw.
bool query_rect(const HdTextureDrawQuery *query, DuckRect &rect);

// The upload list changed other than by an append; an append calls
// duck_upload_added with the new upload's position.
void duck_uploads_changed(DuckTexturePack &pack);
void duck_upload_added(DuckTexturePack &pack, size_t position);
// Appends a page source; every cell counts as tracked from then on (a
// page source's palette rows lie anywhere).
void duck_page_source_add(DuckTexturePack &pack, DuckPageSource page);
// Works tracked_cells out again from the upload grid (brought up to date),
// the cache records' cells and the page sources.
void duck_tracked_cells_refresh(DuckTexturePack &pack);
// The grid, brought up to date with the upload list.
const DuckUploadGrid &duck_upload_grid(DuckTexturePack &pack);
// The positions of the uploads whose rectangles meet r (inside VRAM, not
// empty), ascending, into out.
void duck_uploads_meeting(DuckTexturePack &pack, const DuckRect &r, std::vector<uint32_t> &out);
// Indexes the page groups of every colour mode; once, at opening.
void duck_index_page_groups(DuckTexturePack &pack);
// The entries a group lists under hash; null for none.
inline const std::vector<uint32_t> *duck_page_group_entries(const DuckIndexedGroup &g, uint64_t hash)
{
    if (g.only_entries)
        return g.only_hash == hash ? g.only_entries : nullptr;
    const auto found = g.group->by_hash.find(hash);
    return found == g.group->by_hash.end() ? nullptr : &found->second;
}
// The ordinals of the groups of a mode whose page-relative word rectangles
// may meet r (page-relative words, inside the page), ascending, into out.
void duck_page_groups_near(const DuckPageGroupIndex &index, const DuckRect &r, std::vector<uint32_t> &out);

inline bool duck_rects_meet(const DuckRect &a, const DuckRect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
