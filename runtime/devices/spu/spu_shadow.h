// The float shadow: an optional higher-quality voice mix in floating point
// with 4-point cubic interpolation, recorded from the mixer's voice state
// each frame. A statistical verifier compares it with the canonical
// fixed-point mix over windows of 65,536 frames (about 1.5 seconds) and lets
// it replace the canonical output only while the two agree, reverting on
// disagreement. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {

// One voice of one frame as the mixer left it for the shadow.
typedef struct SpuShadowVoiceTap {
    int16_t s[4];      // samples n-1, n, n+1, n+2 of the current block, clamped into it
    float frac;        // pitch counter / 4,096
    uint16_t env;      // ADSR level
    int16_t level[2];  // current volume levels, halved
    uint8_t active;    // mixed into the shadow
    uint8_t reserved;
} SpuShadowVoiceTap;

typedef struct SpuShadowTapFrame {
    SpuShadowVoiceTap voice[48];
    int16_t main[2]; // main volume levels, halved
    uint32_t enable; // SPUCNT bit 15
} SpuShadowTapFrame;

// What the presenter's timing report shows as "spu_hq_*".
typedef struct SpuShadowInfo {
    uint32_t enabled;
    uint32_t proven;
    uint64_t reverts;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];
    uint8_t reserved[4];
} SpuShadowInfo;

enum { SHADOW_WINDOW_PAIRS = 1024, SHADOW_RATIO_SLOTS = 3 };

typedef struct ShadowVerifier {
    float canon_env[2];  // envelope followers, left and right
    float shadow_env[2];
    uint32_t decimation; // frames since the last window entry
    float canon[SHADOW_WINDOW_PAIRS][2];
    float shadow[SHADOW_WINDOW_PAIRS][2];
    uint32_t count; // window entries
    uint32_t strikes;
    float gain;
    uint32_t calibrated;
    float ratios[SHADOW_RATIO_SLOTS];
    uint32_t ratio_count; // windows stored for calibration, at most 6
    uint32_t proven;
    uint32_t required_passes;
    uint32_t passes;
    uint64_t reverts;
    char reason[160];
    float last_correlation;
    float last_level_ratio;
    uint32_t low_correlation;
} ShadowVerifier;

// Results of shadow_verifier_judge.
enum { SHADOW_NO_JUDGEMENT = 0, SHADOW_PASS = 1, SHADOW_FAIL = 2 };

// The configured enable (the player's high-quality audio setting); forgets
// the cached decision.
void spu_shadow_set_enabled(int flag);
// The decision, cached: PSX_AUDIO_SHADOW when set (on when it begins with
// O, T, Y, o, t, y or 1), else the configured enable.
int spu_shadow_enabled(void);
// spu_init's part: CD bypass off, verifier reset, info cleared.
void spu_shadow_reset(void);
// Clears the tap for a chunk of n frames and returns it (the mixer records
// into it).
SpuShadowTapFrame *spu_shadow_tap_start(uint32_t n);
// After each chunk: judges the chunk and, while the shadow is proven,
// replaces its frames with the shadow mix.
void spu_shadow_process(int16_t *frames, int32_t n);
const SpuShadowTapFrame *spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);
void spu_shadow_get_info(SpuShadowInfo *destination);

void shadow_verifier_init(ShadowVerifier *verifier);
// One frame (1.0 is full scale); a SHADOW_* result.
int shadow_verifier_judge(ShadowVerifier *verifier, float canon_l, float canon_r, float shadow_l, float shadow_r);
}
