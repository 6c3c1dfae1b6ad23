// Motion sets: guest transforms a plugin names each frame, paired with the
// previous frame's, checked against per-frame limits and blended back into
// guest RAM at a fractional time for in-between frames. Matrices blend as
// rotations (quaternion interpolation) with linear translation; angles wrap
// at 4,096 units. Guest memory is reached only through the plugin memory
// services, so stores respect the host-output blocking.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The guest's matrix layout (4.12 rotation, row-major), which is also the
// GTE's control registers 0 to 7.
typedef struct PSXMotionMatrix {
    int16_t rotation[9];
    int16_t padding;
    int32_t translation[3];
} PSXMotionMatrix;

// What a tracked address holds.
enum {
    PSX_MOTION_MATRIX = 1,           // rotation and translation
    PSX_MOTION_MATRIX_TRANSLATE = 2, // a matrix whose translation alone blends
    PSX_MOTION_WORDS3 = 3,           // three 32-bit words
    PSX_MOTION_HALVES3 = 4,          // three sign-extended 16-bit values
    PSX_MOTION_ANGLES3 = 5,          // three 12-bit angles in halves
    PSX_MOTION_WORD = 6,             // one 32-bit word
    PSX_MOTION_ROTATION = 7,         // a 3x3 rotation alone (nine halves)
};

typedef struct PSXMotionEntry {
    uint32_t address;
    uint32_t identity; // the caller's key
    uint32_t sequence; // order of tracking within the frame
    uint8_t kind;
    uint8_t padding[3];
    int32_t values[12]; // matrices: rotation 0..8, translation 9..11
} PSXMotionEntry;

typedef struct PSXMotionPair {
    uint32_t previous, current; // entry indices
} PSXMotionPair;

// Owned by the plugin that created it; its fields are the module's.
typedef struct PSXMotionSet {
    uint32_t capacity;
    PSXMotionEntry *entries[2]; // previous and current frame, by turns
    uint32_t count[2];
    int32_t frame_id[2];
    uint32_t open[2];
    uint32_t sorted[2];
    int32_t current; // 0 or 1
    uint32_t has_previous;
    PSXMotionPair *pairs;
    uint32_t pair_count;
    uint32_t gap;
    // Sorting's work space: n entries and n keys.
    PSXMotionEntry *scratch;
    uint64_t *keys;
} PSXMotionSet;

// Per-frame limits: translation per frame (<= 0: unlimited) and rotation in
// radians (<= 0: pi).
typedef struct PSXMotionLimits {
    double max_translation;
    double max_rotation;
} PSXMotionLimits;

typedef struct PSXMotionStats {
    uint32_t entries, pairs, rejected, unmatched, gap;
} PSXMotionStats;

// The most entries a set may hold per frame.
enum { PSX_MOTION_MAX_ENTRIES = 1u << 20 };

// 32-bit FNV-1a over the 12 little-endian bytes of a, b, c.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);

// Null for 0 or more than PSX_MOTION_MAX_ENTRIES entries, or when memory
// cannot be had.
PSXMotionSet *psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PSXMotionSet *set);
// Forgets both frames, the pairs and the gap.
void psx_motion_invalidate(PSXMotionSet *set);
// Starts a frame in the other buffer.
void psx_motion_begin(PSXMotionSet *set, int32_t frame_id);
// Reads and records one entry of the current frame: 1, or 0 for a bad
// kind, no open frame or a full one.
int psx_motion_track(PSXMotionSet *set, uint32_t kind, uint32_t address, uint32_t identity);
// Sorts and merges the current frame and pairs it with the previous one
// within the limits (null: the defaults); the pair count. stats may be null.
uint32_t psx_motion_prepare(PSXMotionSet *set, const PSXMotionLimits *limits, PSXMotionStats *stats);
// Writes every pair's blend at fraction t to its guest address.
void psx_motion_apply(PSXMotionSet *set, double t);
// One current entry's value at t into out (a matrix for kinds 1, 2 and 7,
// else three or one i32): 1 blended, 0 unpaired (the current value), -1
// when nothing matches or set or out is null.
int psx_motion_blend_at(PSXMotionSet *set, uint32_t kind, uint32_t address, double t, void *out);

void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix *out);
// The translation always, the rotation when `rotation` is nonzero.
void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix *m, int rotation);
// 1 when the rotation blended (translation then linear); else 0, out = b.
int psx_motion_blend_matrix(const PSXMotionMatrix *a, const PSXMotionMatrix *b, double t, double limit,
                            PSXMotionMatrix *out);
}

static_assert(sizeof(PSXMotionMatrix) == 32, "the guest matrix is 32 bytes");
static_assert(sizeof(PSXMotionEntry) == 64, "a motion entry is 64 bytes");
static_assert(sizeof(PSXMotionStats) == 20, "the motion statistics are five words");
