// The numeric-PNG texture pack: replacement images named by the CRC-32 of
// the texture words the game uploads and of the palette it draws them with,
// "<texture>-<palette>.png" or "<texture>-index.png" (any palette), in the
// pack root or in its one "*-texture-replacements" folder beside a
// Hashes.ini. The pack indexes them when it opens, follows every upload into
// VRAM to know which texture an area holds, tells a textured draw which
// replacement it needs, and decodes replacements in the background.
//
// Results: 1 success, 0 nothing or failure, -1 invalid arguments, 2
// ambiguous (two files carry the key). Texts of the pack stay valid while it
// lives. Tracking, matching and the tracking state are called from one
// thread at a time; decoding may be asked from another.
#pragma once
#include "hd_texture_query.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
typedef struct HdTexturePack HdTexturePack;

typedef struct HdTexturePackInfo {
    const char *root;
    const char *replacement_dir;
    uint64_t png_files;       // numeric PNG files found, each counted
    uint64_t replacements;    // keys carried by exactly one file
    uint64_t ambiguous;       // keys carried by two or more
    uint64_t hashes_ini_keys; // keys Hashes.ini gives a text
} HdTexturePackInfo;

typedef struct HdTextureLookup {
    uint32_t texture_hash, palette_hash;
    const char *path;
    const char *text; // the Hashes.ini text, empty when none
} HdTextureLookup;

// The palette half of a key that takes any palette ("index" in names).
#define HD_TEXTURE_ANY_PALETTE 0xFFFFFFFFu

// ---- Replacement index ----
// Opens the pack at root (null or empty: VELMORANT_HD_TEXTURE_ROOT); 1 with
// the pack in *out, else 0 with *out null and one message in error.
int hd_texture_pack_create(const char *root, HdTexturePack **out, char *error, uint64_t error_size);
// Stops the decoder and frees the pack; null is ignored.
void hd_texture_pack_destroy(HdTexturePack *pack);
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *info);
// 1 found (out filled), 0 no entry with exactly this key, 2 ambiguous, -1 no
// pack; out is zeroed first.
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash,
                           HdTextureLookup *out);
// A hash of the pack's keys alone: the same for any pack with the same keys.
uint32_t hd_texture_pack_identity(const HdTexturePack *pack);
int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_hash);
// CRC-32 of 16-bit words as VRAM stores them (low byte first); 0 for none.
uint32_t hd_texture_crc32_words_le(const uint16_t *words, uint64_t count);
// The palette hash of a draw: the CRC-32 of its 16 (depth 0) or 256 (depth
// 1) palette words at (clut_x, clut_y), wrapping within the row; 0 for
// direct colour, another depth, or less than a whole VRAM.
uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint8_t depth);

// ---- Upload tracking ----
// Records a finished upload of w x h words (row by row) at (x, y), VRAM
// wrapping both ways, after taking its area from every older upload; 1 with
// the words' CRC-32 in *out_hash, 0 (hash 0) for a size outside 1024 x 512
// or fewer words than it needs.
int hd_texture_pack_track_upload(HdTexturePack *pack, int32_t x, int32_t y, uint32_t w, uint32_t h,
                                 const uint16_t *words, uint64_t word_count, uint32_t *out_hash);
// Another write into VRAM: the rectangle is taken from every upload.
void hd_texture_pack_invalidate(HdTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Forgets every upload; serials go on counting.
void hd_texture_pack_reset_tracking(HdTexturePack *pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack);
// The uploads holding VRAM word (x, y), newest first, as comma-separated
// JSON objects in buffer (emptied first); how many fitted whole.
int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *buffer, uint64_t size);

// ---- Tracking state ----
// The serial counter and uploads as the blob "HDT1" in a malloc'd buffer
// (the caller frees it); 1, or 0 with *out_data null. A null pack gives the
// empty state.
int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **out_data, uint64_t *out_size);
// 1 when the blob passes every check.
int hd_texture_pack_tracking_state_check(const uint8_t *data, uint64_t size);
// Replaces the pack's tracking by a blob that passes every check (1); else
// 0 and the pack as it was.
int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, uint64_t size);

// ---- Matching a textured draw ----
typedef struct HdTextureMatch {
    uint32_t texture_hash, palette_hash; // the matched key
    const char *path;
    const char *text;
    uint64_t serial;            // the upload's
    uint16_t upload_w, upload_h; // the whole upload's size
    uint16_t src_x, src_y;       // where the draw's first texel lies in it
} HdTextureMatch;

// The replacement for what a draw samples: 1 matched (out filled), 0 none, 2
// more than one, or an ambiguous key, -1 an invalid query. out is zeroed first.
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out);
// The same from the draw's texture page word, palette position and texel
// ranges (a first value above the last wraps around the page).
int hd_texture_pack_match_draw(const HdTexturePack *pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint32_t u_first, uint32_t u_last, uint32_t v_first, uint32_t v_last,
                               const uint16_t *vram, uint64_t vram_words, HdTextureMatch *out);

// ---- Decoding ----
// Decoded RGBA pixels, rows top first; holder keeps them alive until
// released. All zero when empty.
typedef struct HdTexturePixels {
    const uint8_t *pixels;
    uint32_t width, height;
    uint32_t stride; // width * 4
    void *holder;
} HdTexturePixels;

// Asks for a replacement's pixels: 1 ready, 0 pending (queued now or
// before, or the queue of 32 is full), -1 never (no such entry, ambiguous,
// failed before, or a budget of 0).
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash);
// 1 with the ready pixels in *out, 0 not ready, -1 failed or no pack or out.
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_hash, uint32_t palette_hash,
                                    HdTexturePixels *out);
// Drops the record's reference and zeroes it; null and empty are ignored.
void hd_texture_pixels_release(HdTexturePixels *pixels);
// The bytes decoded images may take (preloaded ones aside); evicts at once.
void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes);

// ---- Preload ----
typedef struct HdTexturePreloadStats {
    uint32_t images;        // entries that are not ambiguous
    uint32_t preloaded;     // of those, resident and pinned now
    uint32_t over_cap;      // skipped: their pixels did not fit under the cap
    uint32_t failed;        // images - over_cap - preloaded
    uint32_t worker_errors; // jobs that threw
    uint32_t reserved;
    uint64_t bytes; // pixel bytes of all pinned images
} HdTexturePreloadStats;

// Decodes every replacement not yet pinned on up to threads threads and
// pins those whose pixels fit under cap bytes in all (earlier preloads
// counted): 1 when every one is resident, 0 when some are not, -1 for no
// pack, a cap below the bytes already pinned, or a failure.
int hd_texture_pack_preload(HdTexturePack *pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats *stats);
}
