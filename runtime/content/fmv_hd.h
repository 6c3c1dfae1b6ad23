// HD movie packs: a folder of pre-rendered high-resolution movie frames
// that replace the game's 24-bit movie frames on screen. The pack is opened
// on the first lookup: "liste.txt" names the movie folders, each with an
// "index.bin" of small grey thumbnails (one per source frame of the movie)
// and its numbered HD frames under "frames". A lookup recognises the shown
// frame by its thumbnail, follows it as it plays and answers the matching
// HD frame, which six threads decode ahead. Every fault of the pack is
// silent: the game's own frame shows.
#pragma once
#include "gpu/fmv_hd_frame.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Matches a frame of width x height 0xAARRGGBB pixels (only its leftmost
// active_width columns when 0 < active_width < width) against the pack: 1
// with the HD frame to show in *out, else 0. Opens the pack on its first
// call. The frame stays valid until the next lookup or the shutdown.
int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int active_width,
                      const FmvHdTimeline *timeline, FmvHdFrame *out);
// Forgets the current match and the shown frame: no movie frame is shown.
void gpu_fmv_hd_reset_tracking(void);
// Stops the decoders and frees the pack; the next lookup opens it again.
void gpu_fmv_hd_shutdown(void);
// HD frames answered, lookups, and lookups that matched nothing; each out
// value may be null.
void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses);
// The HD movie state as JSON members without braces; snprintf's result.
int gpu_fmv_hd_debug_json(char *buf, size_t size);
}
