// The GPU cache of HD replacement textures: up to 4,096 textures made from
// replacement images, found by the image's two keys (identity and
// generation) through a one-probe hint table, and evicted least recently
// used first while the cache is full or over its byte budget. Nothing
// outside the render unit includes this except its tests.
#pragma once
#include "gl_api.h"
#include "gl_renderer.h"

#include <cstdint>

constexpr int kGlHdCacheSlots = 4096;
constexpr int kGlHdHintSlots = 8192;

// A replacement image as the replacement layer hands it over: RGBA8 rows,
// the native extent it covers and its two keys.
struct GlHdImage {
    const uint8_t *pixels;
    int32_t width, height;
    int32_t stride; // bytes per row
    int32_t extent_w, extent_h;
    uint64_t key;        // identity
    uint64_t generation; // the replacement layer's generation counter
};

struct hd_gl_cache_entry {
    uint64_t generation;
    uint64_t key;
    uint64_t last_use;
    uint32_t tex; // 0: free slot
    uint64_t bytes;
    int32_t width, height;
};

struct GlHdCache {
    hd_gl_cache_entry slots[kGlHdCacheSlots];
    int16_t hint[kGlHdHintSlots];
    uint64_t clock;
    uint64_t bytes;
    uint64_t hits, misses, evictions;
    // Switching HD texture mode on waits for an open render-thread VRAM
    // upload to close.
    uint8_t authority_pending;
    // Frame generation's history no longer matches (set by every switch).
    int32_t fg_broken;
};

extern GlHdCache g_glhd;

// The hint index of a pair of keys (13 bits).
int hd_gl_hint_index(uint64_t key, uint64_t generation);
// The slot holding the keys (repairing the hint after a scan), or -1.
int hd_gl_cache_find(uint64_t key, uint64_t generation);
// The texture of an image: a cached one (its use stamped), else a new one
// made within the budget, evicting the least recently used first; 0 when
// the image is unusable (malformed, beyond the GPU limit or the budget)
// or its texture cannot be made.
GLuint hd_gl_cache_texture(const GlHdImage &image, uint64_t budget);

// Forgets every entry without deleting textures (a new context).
void hd_gl_cache_forget(void);

// A render-thread VRAM upload opened or closed; a switch of HD texture
// mode that waited for it happens at the close.
void gl_hd_note_upload_open(int open);
