// Frame generation in the OpenGL renderer as the rest of the program sees
// it: switching it and its method, the display and guest rates, holds from
// dynamic resolution, the geometry sources the emulated GPU records per
// precise triangle, and the counters, costs and statistics it reports.
// The switches run under exclusive render-thread access; the rate setter,
// the hold and the readers need none.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation(void);
// 1 selects reprojection, anything else the replay of recorded draws.
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method(void);
// One precise triangle's geometry sources: per vertex the source identity
// (0 none), camera-space x, y, z and projection-plane distance, and the
// three final screen positions. Recorded only while generation is on and
// the renderer records into the render-thread ring.
void gl_renderer_fg_source(const uint32_t ids[3], const uint32_t pos[3][3], const uint32_t h[3], const int xs[3],
                           const int ys[3]);
// The display refresh always; the guest rate only when above 1.
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
// Blocks planning for a while: reason 1 "dynres over budget", else
// "dynres stepped down"; seconds <= 0 holds 0.1 s. Only moves forward.
void gl_renderer_frame_gen_hold(int reason, double seconds);
void gl_renderer_frame_gen_counts(uint64_t *generated, uint64_t *real_presents);
// Generated frames, measured cost samples and their summed ns (the last two
// as one consistent pair).
void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns);
// The share of a real-frame interval left to the real frame while
// generated frames are planned; 1.0 while nothing is generated.
double gl_renderer_frame_gen_real_share(void);
// The statistics as JSON members without braces; snprintf's result.
int gl_renderer_frame_gen_json(char *buf, size_t size);

// ---- Inside the renderer ----
// Everything back to its start: off, replay, no holds, counters zero.
void gl_fg_reset(void);
// Deletes frame generation's GL objects (surfaces, the held real frame,
// the reprojection's resources, the timer queries) while the renderer's
// context is current, so that none is used or deleted by name in a later
// context.
void gl_fg_release_context_objects(void);
// The display and guest rates planning uses.
void gl_fg_rates(double *refresh_hz, double *guest_hz);
// Releases the reprojection's resources: programs, vertex objects, the
// depth-and-class images, the real-frame snapshots and host arrays.
void rp_free(void);
// The reprojection's programs could not be made: the replay method is
// used until a method is chosen again.
void gl_fg_reproject_off(void);
// The render thread's executor hands every record here first: 1 when the
// record was frame generation's own (consumed), 0 to run it as usual.
int gl_fg_exec_note(uint16_t opcode, uint16_t flags, uint32_t bytes, const void *payload);
}
