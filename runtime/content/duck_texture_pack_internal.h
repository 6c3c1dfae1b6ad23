// The record of a pack of the second texture-pack format, shared by the
// files of this unit: what opening fills (entries, indices, options,
// notes) and the VRAM tracking, match, decode and dump state that draws and
// VRAM changes fill later, empty at opening.
#pragma once
#include "duck_texture_pack.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// One matched part of a replacement for a draw, in the draw's texel space.
struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t id;      // entry number + 1
    const char *name; // the image file's name
    int32_t origin_u, origin_v; // where the replacement's top left lies
    uint16_t width, height;     // the key's rectangle, which it maps onto
    int32_t clip_x, clip_y;     // the part of the draw this match paints
    uint16_t clip_w, clip_h;
};
static_assert(sizeof(DuckTextureMatch) == 80, "the match record's layout");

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

// One use of captured texels: its format and, for palette formats, the
// palette row.
struct DuckSourcePart {
    uint8_t format;
    uint16_t palette_x, palette_y, palette_width;
};

// Texels captured from VRAM with the rectangle they came from.
struct DuckSource {
    uint32_t x, y, width, height;
    std::vector<uint16_t> texels;
    std::vector<DuckSourcePart> parts;
};

struct DuckUpload {
    std::shared_ptr<DuckSource> source;
    uint32_t x, y, width, height;
    uint32_t splits; // how often splitting produced this record
};

struct DuckPageSource {
    std::shared_ptr<DuckSource> source;
};

struct DuckHashCacheRecord {
    uint32_t x, y, width, height;
    uint64_t hash;
    const uint16_t *vram;
};

struct DuckMatchCache {
    uint16_t page_x, page_y;
    uint8_t format;
    uint16_t palette_x, palette_y;
    std::vector<DuckTextureMatch> matches;
};

// A VRAM-to-VRAM copy announced and not yet finished.
struct DuckPendingCopy {
    std::vector<std::shared_ptr<DuckSource>> sources;
    bool pending = false;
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
    std::string worker_error;
    std::string finalize_error; // the last failed finalisation's
    uint64_t dumped_textures = 0;
    std::vector<std::shared_ptr<DuckSource>> pending_sources; // waiting for finalisation
    uint64_t source_cache_bytes = 0, source_cache_sources = 0;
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
    uint64_t hash_cache_entries = 256;
    uint64_t hash_cache_bytes = 64ull << 20;
    uint64_t replacement_cache_bytes = 64ull << 20;

    uint64_t ambiguous = 0;
    uint64_t revision = 1;

    std::vector<DuckUpload> uploads;
    DuckPendingCopy pending_copy;
    std::vector<DuckPageSource> page_sources;
    std::vector<DuckHashCacheRecord> hash_cache;
    std::vector<DuckMatchCache> match_caches;
    DuckDecodeState decode;
    DuckDumpState dump;
    std::string info_note; // the text get_info hands out
};
