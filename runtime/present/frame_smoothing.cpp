// 60 FPS smoothing, the frame blend and the mod frame hooks.
#include "frame_smoothing.h"

#include "present_internal.h"
#include "core/base/psx_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Composed pixels are averaged with an earlier picture by one of two independent steps, and
// registered hooks are run in order. Smoothing compares each picture with the stored one and
// blends when a new picture follows a repeat; the frame blend averages whenever the pixel count
// matches the last call. Each step keeps its own unblended copy of the latest picture, and a size
// change replaces that copy without blending.
constexpr uint64_t kFnvBasis = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint64_t kHashSamples = 4096;
// Compared with the sum of three channel differences, which ranges from 0 to 765.
constexpr int kSceneCutDelta = 320;
constexpr int kSceneCutMeanDelta = 360;
constexpr uint64_t kBlendCapacity = 0x50000;

struct Smooth60 {
    std::vector<uint32_t> frame; // the last new picture, as composed
    uint64_t hash = 0;
    uint32_t width = 0, height = 0;
    bool valid = false;
    bool repeat = false; // the previous vblank repeated the stored picture
    bool announced = false;
};

struct FrameBlend {
    std::vector<uint32_t> prev; // the last frame blended, taken when blending starts
    uint64_t prev_px = 0;
};

Smooth60 s_smooth;
FrameBlend s_blend;
PsxEnvSwitch s_blend_switch = PSX_ENV_SWITCH("PSX_FRAME_BLEND", PSX_ENV_BEGINS_WITH_1);

uint64_t sample_step(uint64_t n)
{
    // Rounds down, so the sample count can exceed kHashSamples: 76800 pixels give a step of 18 and
    // 4267 samples.
    return n >= kHashSamples ? n / kHashSamples : 1;
}

uint64_t sampled_hash(const uint32_t *pixels, uint64_t n)
{
    uint64_t hash = kFnvBasis;
    for (uint64_t i = 0, step = sample_step(n); i < n; i += step)
        hash = (hash ^ pixels[i]) * kFnvPrime;
    return (hash ^ n) * kFnvPrime;
}

void store(const uint32_t *pixels, uint64_t n)
{
    s_smooth.frame.assign(pixels, pixels + n);
}

int channel_delta(uint32_t a, uint32_t b, int shift)
{
    // Converted to int before subtracting, since an unsigned difference would wrap when b is
    // larger.
    return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
}

// Most sampled pixels changed a lot: a cut to another scene, not motion.
bool scene_cut(const uint32_t *pixels, uint64_t n)
{
    uint64_t samples = 0, changed = 0, sum = 0;
    for (uint64_t i = 0, step = sample_step(n); i < n; i += step) {
        const uint32_t a = pixels[i], b = s_smooth.frame[i];
        const int d = channel_delta(a, b, 16) + channel_delta(a, b, 8) + channel_delta(a, b, 0);
        ++samples;
        changed += d > kSceneCutDelta;
        sum += static_cast<uint64_t>(d);
    }
    // Both tests must pass. With 4096 samples, at least 3073 must have changed and the sum must be
    // above 1474560, so a small bright object or a mild fade is still blended.
    return 4 * changed > 3 * samples && sum > static_cast<uint64_t>(kSceneCutMeanDelta) * samples;
}

void blend_with_stored(uint32_t *pixels, uint64_t n)
{
    if (!s_smooth.announced) {
        s_smooth.announced = true;
        std::printf("velmorant: 60 FPS smoothing active (guest timing preserved)\n");
        std::fflush(stdout);
    }
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t fresh = pixels[i];
        pixels[i] = floor_average(fresh, s_smooth.frame[i]);
        // Keeps the fresh pixel, not the average, so older pictures do not linger in later blends.
        s_smooth.frame[i] = fresh;
    }
}

std::vector<void (*)(void)> &frame_hooks()
{
    // Built on first use, so a hook can be registered during static initialization of another
    // source file.
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

} // namespace

extern "C" {

int psx_smooth_60fps_set(int on)
{
    g_present_config.smooth_60fps = on != 0;
    return g_present_config.smooth_60fps ? 1 : 0;
}

void mod_register_frame_hook(void (*fn)(void))
{
    if (fn)
        frame_hooks().push_back(fn);
}
}

void smooth_60_reset()
{
    // The announced flag is left alone, so the message appears once per process.
    s_smooth.frame.clear();
    s_smooth.hash = 0;
    s_smooth.width = s_smooth.height = 0;
    s_smooth.valid = false;
    s_smooth.repeat = false;
}

bool smooth_60_valid()
{
    return s_smooth.valid;
}

void smooth_60_present(uint32_t *pixels, uint32_t w, uint32_t h, bool enabled)
{
    const uint64_t n = static_cast<uint64_t>(w) * h;
    if (!enabled || !pixels || !g_present_config.smooth_60fps || n == 0) {
        if (s_smooth.valid)
            smooth_60_reset();
        return;
    }
    const uint64_t hash = sampled_hash(pixels, n);
    if (!s_smooth.valid || s_smooth.width != w || s_smooth.height != h) {
        store(pixels, n);
        s_smooth.hash = hash;
        s_smooth.width = w;
        s_smooth.height = h;
        s_smooth.valid = true;
        s_smooth.repeat = false;
        return;
    }
    // The hash covers samples only, so an equal hash is confirmed by a full compare; a different
    // hash skips that compare.
    if (hash == s_smooth.hash && std::memcmp(pixels, s_smooth.frame.data(), n * sizeof(uint32_t)) == 0) {
        s_smooth.repeat = true;
        return;
    }
    s_smooth.hash = hash;
    // Two new pictures in a row mean the game already draws every vblank, so the picture is shown
    // as it is.
    if (!s_smooth.repeat) {
        store(pixels, n);
        return;
    }
    s_smooth.repeat = false;
    if (scene_cut(pixels, n)) {
        store(pixels, n);
        return;
    }
    // For the sequence A, A, B, B the screen gets A, A, the average, B: the second B equals the
    // stored picture and counts as a repeat.
    blend_with_stored(pixels, n);
}

bool frame_blend_enabled()
{
    return psx_env_switch(&s_blend_switch) != 0;
}

void frame_blend_apply(uint32_t *pixels, uint64_t n)
{
    if (!pixels || n > kBlendCapacity)
        return;
    // After a reset the stored count is 0, so the next non-empty frame takes this path and is
    // shown unblended.
    if (n != s_blend.prev_px) {
        s_blend.prev.assign(pixels, pixels + n);
        s_blend.prev_px = n;
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t fresh = pixels[i];
        pixels[i] = floor_average(fresh, s_blend.prev[i]);
        s_blend.prev[i] = fresh;
    }
}

void frame_blend_reset()
{
    s_blend.prev_px = 0;
}

void mod_frame_hooks_run()
{
    for (void (*hook)(void) : frame_hooks())
        hook();
}

void mod_frame_hooks_reset()
{
    frame_hooks().clear();
}
