// runtime/content: content replacement: HD texture sessions and packs (the
// numeric-PNG format and the other pack format with its dumper), the
// replacement image decoder, HD movie packs, the text translation layer and
// the native text catalog with its font glyph composer.
//
// Texture-replacement session: at most one open pack root with its
// numeric-PNG pack (when it has one) and its pack of the second format. The
// emulated GPU reports every VRAM change to it, the OpenGL renderer asks it
// for a replacement image per textured draw, the save states keep its
// upload tracking beside the slot ("PHDR"), and tools read its diagnostics
// and switches. Control calls run on the main thread and first take the
// renderer from its render thread; tracking and draws run on whichever
// thread owns the renderer.
#pragma once
#include "gpu/gpu_host_hooks.h"
#include "gpu/gr_backend.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// What the session asks of the OpenGL renderer; start-up fills it, and
// without a renderer nothing is cached and every call does nothing.
typedef struct HdTexturesRendererHooks {
    void (*render_thread_sync)(const char *reason);
    void (*clear_cache)(void);
    void (*set_mode)(int on);
    // 1 with the size when a texture for the two keys is cached.
    int (*cached)(uint64_t key, uint64_t generation, int32_t *width, int32_t *height);
} HdTexturesRendererHooks;
extern HdTexturesRendererHooks g_hd_textures_renderer;
// Puts every non-null entry into the table; null restores the defaults.
void gpu_hd_textures_renderer_hooks_install(const HdTexturesRendererHooks *hooks);

// Nonzero when a session exists with replacements or dumping enabled.
int gpu_hd_textures_active(void);
// Nonzero when a session exists and texture dumping is on.
int gpu_hd_textures_dump_enabled(void);
// Re-points the VRAM the session reads and, with a session, forgets all
// tracking (the renderer starts over).
void gpu_hd_textures_set_vram(const uint16_t *vram);
// Re-points the VRAM the session reads, nothing else (the renderer's
// hand-over of VRAM between threads).
void gpu_hd_textures_bind_vram(const uint16_t *vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
// Set while generated frames replay recorded draws: nothing is dumped.
void gpu_hd_textures_suppress_dumps(int flag);
// With a session, forgets all tracking of both packs and every composition.
void gpu_hd_textures_reset_tracking(void);
// After a save-state load restored VRAM: tracking rebuilt from the uploads
// of known textures the session remembers.
void gpu_hd_textures_restage(void);
// The numeric-PNG pack's tracking as the blob "PHDR" (v2, bound to the VRAM
// contents and the pack's keys) in a malloc'd buffer the caller frees: 1, or
// 0 with a null blob and length 0.
int gpu_hd_textures_residency_save(uint8_t **blob, uint64_t *length);
// Installs a blob that matches the open pack and the current VRAM: 1, else
// 0 with nothing changed.
int gpu_hd_textures_residency_load(const uint8_t *blob, uint64_t length);
// The session's state and counters; root and diagnostic are empty texts
// without a session.
typedef struct GpuHdTextureDiag {
    const char *root;
    uint32_t active, replacements, dump, format;
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws, dumped_textures, replacement_count;
    const char *diagnostic;
    uint64_t pending_dump_sources, composition_hits, composition_builds, composition_pixels, gl_uploads,
        gl_evictions, decoded_images, decode_evictions, decoded_bytes;
} GpuHdTextureDiag;
void gpu_hd_textures_get_diag(GpuHdTextureDiag *out);
// Opens the session on a pack folder with the two switches; 1 on success,
// else 0 with the reason in message (size bytes, when both are given) and
// any earlier session kept. An empty root closes the session (1) unless a
// switch is set (0: a folder is needed). Reopening the same root keeps the
// upload tracking.
int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *message, int size);
// Opens the current folder again; without a session 0 with the reason.
int gpu_hd_textures_reload(char *message, int size);
// Closes the session and the renderer's replacement textures.
void gpu_hd_textures_shutdown(void);
// Switches dumping; nothing without a session.
void gpu_hd_textures_set_dump_enabled(int enabled);
// Nonzero when a session exists with replacements on.
int gpu_hd_textures_replacements_enabled(void);
// Counts of the renderer: a draw made with a replacement, a replacement
// texture made (0) or deleted (nonzero).
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);
// The uploads recorded at VRAM word (x, y) as comma-separated JSON objects
// in buf (emptied first); how many. 0 without a numeric-PNG pack.
int gpu_hd_textures_debug_uploads_at(int x, int y, char *buf, size_t size);

// Whether folder (UTF-8) holds an installable pack of the second format
// for game_id: the pack folder found in it (the folder itself, or one
// qualifying folder up to three levels down, links not followed),
// declared for the game by texture-pack.toml's game_ids or by its name,
// opened, and every replacement image read, decoded and checked for a
// whole scale of its texture. 1 with the pack folder, absolute, in
// resolved; else 0. The verdict goes to message; both buffers are written
// only when given with a size.
int gpu_hd_textures_validate_install(const char *folder, const char *game_id, char *resolved, size_t resolved_size,
                                     char *message, size_t message_size);

// The replacement image of a textured draw (texture page word, palette
// position, inclusive texel bounds, texture window word, semi-transparency):
// 1 with the image filled, else 0 with it zeroed. The OpenGL entry may
// answer without pixels for a texture the renderer holds.
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                    uint32_t texture_window, int semi, GpuHdTextureImage *image);
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                 uint32_t texture_window, int semi, GpuHdTextureImage *image);
// Drops what keeps the image's pixels alive and zeroes it; null and zero
// images are ignored.
void gpu_hd_textures_release_image(GpuHdTextureImage *image);
// A draw of a renderer that takes no replacements, shown to the dumper.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                  uint32_t texture_window, int semi);
}
