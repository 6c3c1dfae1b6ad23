// The aspect cone: at configured SLT/SLTI sites where a game compares the
// cosine between the camera's forward vector and an object with a
// threshold, the layer decides visibility itself with a view cone whose
// horizontal half-width grows with the margin, an inner guard band,
// per-object hysteresis and a guard on the game's queue fill levels.
// Results: 1 rejects the object (outside), 0 keeps it.
#pragma once
#include <stdint.h>

extern "C" {

// Replaces the whole configuration: at most 256 sites (registers masked to
// 0..31; null thresholds store 0, null register arrays register 0, null
// queue guards 1), the forward vector's address and X, Z, Y byte offsets
// (0, 2, 4 when null), the object type offset, the hysteresis in pixels, the
// queue reserve and the three queues (zeros when null). Clears the object
// table, the latch and the global counters.
void gpu_ws_set_aspect_cone(const uint32_t *pcs, const uint32_t *expected, const int32_t *thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int n, uint32_t forward_addr,
                            const int32_t *forward_offsets, int32_t object_type_offset, int32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs,
                            const uint32_t *queue_capacities, const uint32_t *queue_type_masks);

// Interpreted code: at a site (word 0 matches any expected word) writes the
// decision for the object in the site's registers; 0 when pc is no site.
int psx_ws_aspect_cone_site(const uint32_t *regs, uint32_t pc, uint32_t word, int vanilla, int *out);
// The decision for one object; vanilla is the game's own result.
int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int32_t x, int32_t z, int32_t y);
// The cone test in double precision (forward vector and offsets in the
// game's units, threshold a Q10 cosine, margin in 320-pixel units).
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy, int32_t cos_q10,
                                int32_t margin);

// A site's counters, for tools.
typedef struct GpuWsAspectConeSiteDebug {
    uint32_t address; // the site's PC | 0x80000000
    uint32_t reserved;
    // calls, identity_43, vanilla_keep, visible_keep, guard_keep,
    // hysteresis_keep, outside_reject, queue_reject
    uint64_t counters[8];
} GpuWsAspectConeSiteDebug;

// 1 with the record filled for a configured site; 0 when absent or out is
// null.
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, GpuWsAspectConeSiteDebug *out);
// The eight global counters and the three queue high-water marks (either
// may be null).
void gpu_ws_aspect_cone_stats(uint64_t counters[8], uint32_t highwater[3]);
}
