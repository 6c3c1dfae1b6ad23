// Camera fit between two recorded frames: every triangle drawn with precise
// coordinates carries, per vertex, the identity and camera-space position of
// the geometry vertex it was projected from. Between two frames the same
// source vertex appears twice; the fit pairs those positions per view (per
// draw-area rectangle), finds one rigid motion per view by a random-sample
// search refined by least squares, refuses implausible motions, and
// classifies every vertex of the second (source) frame as following the
// camera, moving on its own, following its neighbours, or staying put.
// No state between calls beyond the caller's records.
#pragma once
#include <stdint.h>

extern "C" {
// One recorded primitive; 31 32-bit words.
typedef struct fg_prim {
    int32_t cmd;       // index of the draw command in the frame's command list
    uint32_t hash;     // the draw's state and vertex words with its view key
    uint32_t view_key; // fg_hash of the draw-area rectangle
    float area[4];     // draw area x1, y1, x2, y2 relative to the display origin
    uint32_t src[3];   // per vertex: source identity, 0 = none
    float sx[3];       // per vertex: screen position relative to the display origin
    float sy[3];
    float pos[3][3]; // per vertex: camera-space x, y, z (z along the view axis)
    float h[3];      // per vertex: projection-plane distance (screen offset = h x / z)
    float depth[3];  // per vertex: depth-triangle depth; below 1 stored as 0
} fg_prim;

typedef struct fg_prims {
    fg_prim *items;
    uint32_t count;
    uint32_t capacity;
} fg_prims;

typedef struct fg_cam_params {
    int32_t iterations;     // random-sample trials
    float tolerance_px;     // inlier tolerance in screen pixels
    float min_inlier_share; // of the pairs
    uint32_t min_pairs;     // also the size from which a failing view fails the fit
    float max_angle;        // radians
    float max_move;         // share of the median depth
    float object_tolerance; // outliers that moved less than this x |z| + 1 are objects
    int32_t keep_good_views;
    int32_t small_view_cut; // placement freezes views under 15 % of the largest
} fg_cam_params;

enum { FG_MAX_VIEWS = 4 };

typedef struct fg_fit_view {
    uint32_t key;
    uint32_t points; // source-frame points gathered
    uint32_t pairs;
    uint32_t inliers;
    int32_t ok;
    float rect[4]; // draw area of the view's first source-frame primitive
    // The motion p' = R p + T from the first frame onto the second.
    double w, x, y, z; // unit quaternion, w >= 0
    double tx, ty, tz;
    const char *reason;
} fg_fit_view;

typedef struct fg_fit {
    int32_t ok; // the fit is usable
    int32_t small_view_cut;
    const char *reason;
    uint32_t views;
    uint32_t prims; // primitives of the source frame
    uint32_t place_camera, place_object, place_neighbour, place_unchanged;
    uint32_t clamped; // set by placement
    uint32_t guessed; // set by placement
    fg_fit_view view[FG_MAX_VIEWS];
} fg_fit;

enum { FG_VERT_UNCHANGED = 0, FG_VERT_CAMERA = 1, FG_VERT_OBJECT = 2, FG_VERT_NEIGHBOUR = 3 };

// One per vertex of the source frame, three per primitive.
typedef struct fg_vert {
    uint8_t kind;
    int8_t view;    // index into fg_fit.view, -1 for none
    uint8_t paired; // the vertex's source point found its partner
    float target[3]; // kind object: the partner's camera-space position
} fg_vert;

// A gathered source point (temporary).
typedef struct fg_src_point {
    uint32_t id;
    float x, y, z;
    float h;
} fg_src_point;

void fg_prims_reset(fg_prims *list);
void fg_prims_free(fg_prims *list);
// Appends a copy: 1, or 0 with the list unchanged when it cannot grow.
int fg_prims_add(fg_prims *list, const fg_prim *prim);

// FNV-1a over n words, least significant byte first.
uint32_t fg_hash(uint32_t seed, const uint32_t *words, uint32_t n);

void fg_cam_defaults(fg_cam_params *params);
// Fits the motion from first to second and classifies second's vertices
// (verts: three per primitive of second). 1 when the fit is usable.
int fg_cam_fit(const fg_prims *first, const fg_prims *second, const fg_cam_params *params, fg_fit *result,
               fg_vert *verts);
}
