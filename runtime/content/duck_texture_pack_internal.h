// The record of a pack of the second texture-pack format, shared by the
// files of this unit: what opening fills (entries, indices, options,
// notes) and the VRAM tracking, match, decode and dump state that draws and
// VRAM changes fill later, empty at opening.
#pragma once
#include "duck_texture_pack.h"
#include "hd_texture_query.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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

// One use of a source by a draw, recorded by the dumper: the draw's colour
// mode and, for the palette modes, its palette row.
struct DuckObservation {
    uint8_t mode;
    uint16_t clut_x, clut_y, palette_width;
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

// What the dumper has written for one dumps folder; packs reopened on the
// same root share it.
struct DuckDumpHistory {
    std::unordered_set<std::string> dumped;
};

struct DuckDecodeState {
    uint64_t decoded_images = 0, evictions = 0, decoded_bytes = 0;
};

// What the dump worker shares with the pack's callers, under mutex.
struct DuckDumpState {
    std::mutex mutex;
    std::condition_variable idle; // signalled when the queue empties or the worker rests
    size_t queued = 0;            // jobs waiting for the worker
    bool worker_busy = false;
    bool stop = false; // set once, by the pack's destruction
    std::string worker_error;
    uint64_t dumped_textures = 0;
    std::thread worker; // started on first need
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
    std::vector<DuckPageSource> page_sources;
    std::deque<std::shared_ptr<DuckSource>> retained; // every live source, oldest first
    uint64_t retained_bytes = 0;    // pixel bytes of retained
    uint64_t observation_count = 0; // observations of all sources
    uint64_t dumps_queued = 0;
    std::vector<DuckCopyUpdate> copy_updates;
    DuckPendingCopy pending_copy;
    std::vector<DuckRectHash> rect_hashes; // oldest first
    std::vector<DuckMatchCache> match_cache; // oldest first
    bool budget_note_given = false;
    std::shared_ptr<DuckDumpHistory> dump_history = std::make_shared<DuckDumpHistory>();
    DuckDecodeState decode;
    DuckDumpState dump;
    std::string info_note; // the text get_info hands out

    DuckTexturePack() = default;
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
// Finalises and drops the retained sources no upload or page source shows.
void retire_unused(DuckTexturePack &pack);
// Turns a source's observations into queued dumps (checkpoint: keeps
// them); true at once for another pack's source or one without
// observations; false, with the reason in last_error, when a dump cannot
// be queued.
bool finalize_source(DuckTexturePack &pack, const std::shared_ptr<DuckSource> &source, bool checkpoint);
// The VRAM rectangle a draw samples; false when the query is no valid draw.
bool query_rect(const HdTextureDrawQuery *query, DuckRect &rect);

inline bool duck_rects_meet(const DuckRect &a, const DuckRect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
