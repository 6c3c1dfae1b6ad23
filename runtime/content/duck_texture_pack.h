// The second texture-pack format: a pack root holding a `replacements`
// folder of images named as duck_texture_names.h decodes them, a `dumps`
// folder for the texture dumper and an optional `config.yaml`. Opening a
// pack indexes its replacements, reads its options and notes every file or
// line it passes over; what it learns of VRAM later lives in the same pack.
#pragma once
#include "duck_texture_names.h"
#include "hd_texture_query.h"

#include <stddef.h>
#include <stdint.h>

struct DuckTexturePack;

// One matched part of a replacement for a draw, in the draw's page texels.
struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t id;      // entry number + 1
    const char *name; // the image file's path, owned by the pack
    int32_t origin_u, origin_v; // where the replacement's region starts
    uint16_t width, height;     // the key's region size, which it maps onto
    int32_t clip_x, clip_y;     // the texels of the page this part covers
    uint16_t clip_w, clip_h;
};
static_assert(sizeof(DuckTextureMatch) == 80, "the match record's layout");

// The options of config.yaml, in this order.
typedef struct DuckTexturePackConfig {
    uint16_t max_vram_write_splits;
    uint16_t max_vram_write_coalesce_width;
    uint16_t max_vram_write_coalesce_height;
    uint16_t dump_texture_width_threshold;
    uint16_t dump_texture_height_threshold;
    uint16_t dump_vram_write_width_threshold;
    uint16_t dump_vram_write_height_threshold;
    bool dump_texture_pages;
    bool dump_full_texture_pages;
    bool dump_texture_force_alpha_channel;
    bool dump_vram_write_force_alpha_channel;
    bool dump_c16_textures;
    bool reduce_palette_range;
    bool convert_copies_to_writes;
    bool replacement_scale_linear_filter;
} DuckTexturePackConfig;

// A pack's summary. The texts stay valid until the next call on the pack
// or its destruction.
typedef struct DuckTexturePackInfo {
    const char *root;
    // The notes, then the last dump-finalisation error and the dump
    // worker's error, each after "; ".
    const char *note;
    uint64_t replacements;
    uint64_t ambiguous; // entries whose canonical name was found again
    uint64_t ignored;   // notes recorded
    uint64_t dumped_textures;
    uint64_t pending_dump_sources; // waiting for finalisation, with parts
    uint64_t pending_dump_parts;
    uint64_t source_cache_bytes;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
} DuckTexturePackInfo;

// A lease on a decoded replacement: RGBA rows top to bottom, stride bytes
// apart. The image stays valid, even when evicted, until the lease is
// released.
typedef struct DuckTexturePixels {
    const uint8_t *pixels;
    uint32_t width, height, stride;
    void *holder; // keeps the image alive
} DuckTexturePixels;

// What a preload did.
typedef struct DuckTexturePreloadStats {
    uint32_t candidates, preloaded, over_cap, failed, worker_errors;
    uint64_t bytes; // of the pinned images
} DuckTexturePreloadStats;

extern "C" {
// Opens the pack at root (the pack folder or its `replacements` folder);
// 1 with the pack in *out, else 0 with *out null and the reason in error
// (size bytes, when both are given). A root that does not exist opens
// empty. Writes nothing.
int duck_texture_pack_create(const char *root, DuckTexturePack **out, char *error, size_t size);
// Flushes the pending dumps (errors ignored) and frees the pack; null is
// ignored.
void duck_texture_pack_destroy(DuckTexturePack *pack);
// Finishes every pending dump and waits for the dump worker to go idle;
// 1, or -1 with the reason in error.
int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *error, size_t size);
// Zeroes the record, then fills it from the pack when there is one.
void duck_texture_pack_get_info(DuckTexturePack *pack, DuckTexturePackInfo *info);
// The options; all zero for a null pack.
void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTexturePackConfig *config);
// 1 when the pack asks for linear filtering of scaled replacements.
int duck_texture_pack_linear_filter(const DuckTexturePack *pack);
// Advances whenever what the pack knows of VRAM changes; from 1, 0 for null.
uint64_t duck_texture_pack_revision(const DuckTexturePack *pack);

// Records a completed CPU-to-VRAM upload (16-bit coordinates), after
// invalidating its rectangle; 1 when a source now covers it.
int duck_texture_pack_track_upload(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t *vram, uint64_t vram_words);
// Before a VRAM-to-VRAM copy: 1 when armed for the end call; on 0 the
// caller invalidates the destination itself.
int duck_texture_pack_begin_copy(DuckTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                 uint32_t dst_y, uint32_t w, uint32_t h, const uint16_t *vram, uint64_t vram_words);
// After the copy: with ConvertCopiesToWrites captures again what it covered.
int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, uint64_t vram_words);
// Carries src's tracking into the freshly opened dst; 1, or 0 with dst
// untouched.
int duck_texture_pack_copy_tracking(DuckTexturePack *dst, DuckTexturePack *src);
// The guest is about to overwrite the rectangle (wrapping at VRAM's edges;
// w and h taken as 16-bit): forgets what it meets.
void duck_texture_pack_invalidate(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Forgets all tracking after flushing the dumps.
void duck_texture_pack_reset_tracking(DuckTexturePack *pack);

// The parts covering a draw, sorted, with their number in *out_count: 1
// (1 to 64 parts), 0 none, 2 an ambiguous entry is involved, -1 bad
// arguments, a budget exceeded, more than 64 parts or too small a capacity.
int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *query, int draw_flag,
                                  DuckTextureMatch *out, uint64_t capacity, uint64_t *out_count);
// The one part covering the whole draw: 1, 0 none, 2 several; else as
// match_parts.
int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int draw_flag,
                                 DuckTextureMatch *out);
// Records a draw while dumping (draw_flag nonzero: semi-transparent): 1
// when an observation was added or grew, 0 nothing changed or the draw is
// not dumped, -1 on failure with the reason in message (size bytes). After
// a failed dump write every report fails until duck_texture_pack_reset_dump.
int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int draw_flag,
                                char *message, size_t size);
// Queues dumps of every source with new observations, keeping them; 1, or
// -1 with the reason in message.
int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *message, size_t size);
// Flushes the pending dumps, forgets the names dumped and clears the
// errors; null is ignored.
void duck_texture_pack_reset_dump(DuckTexturePack *pack);
// Asks for the image of an entry handle (a match's id) to be decoded on
// the pack's worker: 1 ready, 0 pending (or the queue full: ask again), -1
// failed, decoding disabled (budget 0) or an invalid handle. Never blocks
// on decoding.
int duck_texture_pack_request_decode(DuckTexturePack *pack, uint64_t entry);
// Clears the lease, then fills it with the ready image: 1; 0 not ready; -1
// failed entry, null arguments or an allocation failure.
int duck_texture_pack_acquire_decoded(DuckTexturePack *pack, uint64_t entry, DuckTexturePixels *pixels);
// Drops the lease and zeroes it; null is ignored.
void duck_texture_pixels_release(DuckTexturePixels *pixels);
// Sets the byte budget of on-demand images, evicting the least recently
// used until they fit.
void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes);
// Decodes the replacements up to cap bytes on up to threads threads and
// pins them; the statistics zeroed first. 1 every candidate pinned, 0 some
// not, -1 failure (a cap below the bytes pinned already, a null pack).
int duck_texture_pack_preload(DuckTexturePack *pack, uint64_t cap, uint32_t threads,
                              DuckTexturePreloadStats *stats);
// match_draw for an opaque draw.
int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *query, DuckTextureMatch *out);
}
