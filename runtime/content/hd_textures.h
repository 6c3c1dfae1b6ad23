// runtime/content: content replacement: HD texture sessions and packs (the
// numeric-PNG format and the other pack format with its dumper), the
// replacement image decoder, HD movie packs, the text translation layer and
// the native text catalog with its font glyph composer.
//
// Texture-replacement session as the renderer dispatcher sees it: what a
// draw, fill, copy or upload changed in VRAM, and the textures drawn while
// dumping; and as tools see it: its diagnostics and switches. No
// replacement packs are loaded yet: no session ever exists.
#pragma once
#include "gpu/gr_backend.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Nonzero when a session exists with replacements or dumping enabled.
int gpu_hd_textures_active(void);
// Nonzero when a session exists and texture dumping is on.
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(const uint16_t *vram);
// Re-points the VRAM the session reads, nothing else (the renderer's
// hand-over of VRAM between threads).
void gpu_hd_textures_bind_vram(const uint16_t *vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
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
// else 0 with the reason in message (size bytes, when both are given). An
// empty root closes the session (1) unless a switch is set (0: a folder is
// needed). No pack format is read in this build, so any folder is refused.
int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *message, int size);
// Opens the current folder again; without a session 0 with the reason.
int gpu_hd_textures_reload(char *message, int size);
// Switches dumping; nothing without a session.
void gpu_hd_textures_set_dump_enabled(int enabled);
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

void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                  uint32_t texture_window, int semi);
}
