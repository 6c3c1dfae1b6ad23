// The float shadow mix and its statistical verifier.
#include "spu_shadow.h"

#include "spu_internal.h"

#include "core/base/psx_env.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Share of the gap each follower closes per frame, giving a time constant of about 133 frames (1 /
// 0.0075), or 3 ms at 44.1 kHz.
constexpr float kFollowerRate = 0.0075f;
constexpr uint32_t kDecimation = 64;
// Below this mean envelope a window is not judged; the limit also keeps the divisor of the level
// ratio away from zero.
constexpr float kQuietMean = 0.002f;
// In window entries of 64 frames, so 56 entries let the shadow lead by up to 3,584 frames, about
// 81 ms.
constexpr uint32_t kMaxLag = 56;
constexpr double kWindow = SHADOW_WINDOW_PAIRS;
constexpr uint32_t kCalibrationWindows = 6;
constexpr uint32_t kMaxRequiredPasses = 16;
constexpr const char *kCdBypassReason = "CD/XA input uses the complete canonical mix";

struct Shadow {
    SpuShadowTapFrame s_shadow_tap[kSpuChunkFrames];
    uint32_t s_shadow_tap_on;
    uint32_t s_shadow_tap_frame;
    ShadowVerifier s_verifier;
    SpuShadowInfo s_info;
    int s_cfg;           // configured enable
    int cached = -1;     // the decision, -1 until asked
    bool s_cd_bypass;
    // Frames that had left the CD ring at the last check; a change shows that CD audio ran even if
    // the ring is empty again.
    uint64_t s_cd_consumed;
};

Shadow s_shadow;

void clear_info(bool enabled)
{
    s_shadow.s_info = SpuShadowInfo{};
    s_shadow.s_info.enabled = enabled;
    s_shadow.s_info.gain = 1.0f;
}

// ---- Window statistics ----
struct Window {
    const float (*canon)[2];
    const float (*shadow)[2];
};

float mean(const float (*items)[2], uint32_t side, uint32_t from, uint32_t n)
{
    double sum = 0;
    for (uint32_t i = from; i < from + n; ++i)
        sum += items[i][side];
    return static_cast<float>(sum / n);
}

// Pearson correlation of canonical items [first, first + n) with shadow
// items [first - lag, ...) on one side; false when either is flat.
bool side_correlation(const Window &w, uint32_t side, uint32_t lag, double &r)
{
    // Skipping the first 56 canonical entries keeps first - lag at zero or above, and every lag is
    // measured over the same 968 entries, so the results compare fairly.
    const uint32_t first = kMaxLag, n = SHADOW_WINDOW_PAIRS - kMaxLag;
    const double mc = mean(w.canon, side, first, n), ms = mean(w.shadow, side, first - lag, n);
    double cc = 0, ss = 0, cs = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double c = w.canon[first + i][side] - mc, s = w.shadow[first - lag + i][side] - ms;
        cc += c * c;
        ss += s * s;
        cs += c * s;
    }
    // A flat side has no shape to correlate and would make the divisor below zero or nearly so.
    if (cc / n <= 1e-12 || ss / n <= 1e-12)
        return false;
    r = cs / std::sqrt(cc * ss);
    return true;
}

// The best correlation over the lags 0, 2, ..., 56; 1 for a flat
// canonical window.
float correlation(const Window &w, const float canon_mean[2])
{
    double variance = 0;
    for (uint32_t i = 0; i < SHADOW_WINDOW_PAIRS; ++i)
        for (uint32_t side = 0; side < 2; ++side) {
            const double d = w.canon[i][side] - canon_mean[side];
            variance += d * d;
        }
    // A steady level says nothing about shape, so it counts as full agreement and the level ratio
    // alone decides the window.
    if (variance / kWindow <= 1e-10)
        return 1.0f;
    bool any = false;
    double best = 0;
    for (uint32_t lag = 0; lag <= kMaxLag; lag += 2) {
        double sum = 0;
        uint32_t used = 0;
        for (uint32_t side = 0; side < 2; ++side) {
            double r;
            if (side_correlation(w, side, lag, r)) {
                sum += r;
                ++used;
            }
        }
        // A flat side is left out of the average instead of counting as zero, so sound on one side
        // only can still match. If no lag has a usable side, as with a silent shadow, the result
        // is 0 and the window fails.
        if (!used)
            continue;
        const double value = sum / used;
        // The first value replaces the initial 0, so a window whose correlations are all negative
        // reports a negative result.
        best = any ? std::max(best, value) : value;
        any = true;
    }
    return any ? static_cast<float>(best) : 0.0f;
}

// Stores a level ratio for gain calibration; once three stored ratios agree
// within 10 % of their mean, the gain takes it out.
void calibrate(ShadowVerifier &v, float ratio)
{
    // The slots are reused in turn, so from the third window on each call tests the latest three
    // ratios.
    v.ratios[v.ratio_count % SHADOW_RATIO_SLOTS] = ratio;
    ++v.ratio_count;
    if (v.ratio_count < SHADOW_RATIO_SLOTS)
        return;
    const float m = (v.ratios[0] + v.ratios[1] + v.ratios[2]) / 3.0f;
    for (float r : v.ratios)
        if (std::fabs(r - m) > 0.1f * m)
            return;
    // The ratios were measured with the current gain applied, so dividing corrects it: at gain 1,
    // ratios of 0.48, 0.50 and 0.52 have the mean 0.50 and give a gain of 2.
    v.gain = std::clamp(v.gain / m, 0.25f, 4.0f);
    v.calibrated = 1;
    v.strikes = 0;
}

// Moves the verifier between unproven and proven. Unproven, it needs required_passes passing
// windows in a row. Proven, a failure adds a strike and a pass removes one, so fail, fail, pass,
// fail leaves two strikes and the next failure reverts.
int judge(ShadowVerifier &v, float r, float ratio)
{
    const bool pass = r >= 0.5f && ratio >= 0.55f && ratio <= 1.6f;
    if (v.proven) {
        if (pass) {
            v.strikes = v.strikes ? v.strikes - 1 : 0;
        } else if (++v.strikes > 2) {
            std::snprintf(v.reason, sizeof v.reason,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                          static_cast<double>(r), static_cast<double>(ratio));
            v.proven = 0;
            v.passes = 0;
            v.strikes = 0;
            // Each revert makes the next proof harder: 1, 2, 4, 8, then 16 windows at most.
            v.required_passes = std::min(2 * v.required_passes, kMaxRequiredPasses);
            ++v.reverts;
        }
    } else if (pass) {
        if (++v.passes >= v.required_passes) {
            v.proven = 1;
            v.strikes = 0;
        }
    } else {
        v.passes = 0;
    }
    return pass ? SHADOW_PASS : SHADOW_FAIL;
}

// Judges one full window. Quiet windows and windows spent on calibration leave passes and strikes
// uncounted.
int evaluate(ShadowVerifier &v)
{
    const Window w{v.canon, v.shadow};
    const float canon_mean[2] = {mean(v.canon, 0, 0, SHADOW_WINDOW_PAIRS), mean(v.canon, 1, 0, SHADOW_WINDOW_PAIRS)};
    const float mc = (canon_mean[0] + canon_mean[1]) / 2;
    if (mc < kQuietMean)
        return SHADOW_NO_JUDGEMENT;
    const float ms =
        (mean(v.shadow, 0, 0, SHADOW_WINDOW_PAIRS) + mean(v.shadow, 1, 0, SHADOW_WINDOW_PAIRS)) / 2;
    const float ratio = ms / mc;
    const float r = correlation(w, canon_mean);
    v.last_correlation = r;
    v.last_level_ratio = ratio;
    v.low_correlation = r < 0.5f;
    // A well-correlated shadow that is merely too loud or too quiet is calibrated instead of
    // failed. After six stored windows without agreement the gain stays as it is and such windows
    // are judged normally.
    if (!v.calibrated && v.ratio_count < kCalibrationWindows && r >= 0.7f && ratio >= 0.2f && ratio <= 5.0f &&
        (ratio < 0.85f || ratio > 1.15f)) {
        calibrate(v, ratio);
        return SHADOW_NO_JUDGEMENT;
    }
    return judge(v, r, ratio);
}

// ---- The shadow mix ----
float catmull_rom(const int16_t s[4], float t)
{
    // The curve passes through s[1] at t = 0 and s[2] at t = 1. Between them it can overshoot: 0,
    // 100, 100, 0 gives 112.5 at t = 0.5.
    const float a = s[0], b = s[1], c = s[2], d = s[3];
    return b + t * (0.5f * c - 0.5f * a) + t * t * (a - 2.5f * b + 2.0f * c - 0.5f * d) +
           t * t * t * (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d);
}

// The levels are stored halved, so 16,384 stands for full volume. A sample of 16,384 at full
// envelope, half voice level, full main level and gain 1 comes out near 0.25.
void mix_frame(const SpuShadowTapFrame &f, float gain, float out[2])
{
    float sum[2] = {0, 0};
    for (const SpuShadowVoiceTap &v : f.voice) {
        if (!v.active)
            continue;
        const float x = catmull_rom(v.s, v.frac) * (v.env / 32768.0f);
        sum[0] += x * (v.level[0] / 16384.0f);
        sum[1] += x * (v.level[1] / 16384.0f);
    }
    for (int s = 0; s < 2; ++s) {
        const float main = f.enable ? f.main[s] / 16384.0f : 0.0f;
        out[s] = sum[s] * main * gain * (1.0f / 32768.0f);
    }
}

// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined; 1.0 becomes 32,767.
int16_t to_sample(float x)
{
    return static_cast<int16_t>(std::clamp(x * 32768.0f, -32768.0f, 32767.0f));
}

// CD or XA audio makes the canonical mix the only one: true while CD input
// runs, with the verifier reset at the start of each such stretch.
bool cd_bypass()
{
    const uint64_t consumed = spu_cd_audio_pushed_frames() - spu_cd_audio_buffered_frames();
    const bool input = (g_spu.spu_regs[SPU_CNT] & SPU_CNT_CD_ENABLE) &&
                       (spu_cd_audio_buffered_frames() > 0 || consumed != s_shadow.s_cd_consumed);
    // Updated even while CD input is disabled, so frames consumed then do not look like fresh
    // input once it is enabled.
    s_shadow.s_cd_consumed = consumed;
    if (!input) {
        s_shadow.s_cd_bypass = false;
        return false;
    }
    // Runs once per stretch. Proof and calibrated gain are dropped, so the shadow must prove
    // itself again after the CD audio ends.
    if (!s_shadow.s_cd_bypass) {
        s_shadow.s_cd_bypass = true;
        shadow_verifier_init(&s_shadow.s_verifier);
        clear_info(true);
        std::snprintf(s_shadow.s_info.reason, sizeof s_shadow.s_info.reason, "%s", kCdBypassReason);
        std::fprintf(stderr, "[spu_shadow] CD/XA input: canonical mix immediately\n");
    }
    return true;
}

// Needs the proven state from before the chunk was judged, since a revert shows only as the change
// from proven to unproven.
void update_info(bool was_proven)
{
    const ShadowVerifier &v = s_shadow.s_verifier;
    SpuShadowInfo &info = s_shadow.s_info;
    info.enabled = 1;
    info.proven = v.proven;
    info.reverts = v.reverts;
    info.correlation = v.last_correlation;
    info.level_ratio = v.last_level_ratio;
    info.gain = v.gain;
    if (was_proven && !v.proven) {
        std::snprintf(info.reason, sizeof info.reason, "%s", v.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n", v.reason);
        s_shadow.s_verifier.reason[0] = '\0';
    }
}

} // namespace

extern "C" {

void spu_shadow_set_enabled(int flag)
{
    s_shadow.s_cfg = flag != 0;
    s_shadow.cached = -1;
}

int spu_shadow_enabled(void)
{
    // The environment is read once and the answer kept until spu_shadow_set_enabled. The first
    // character is tested separately because strchr also finds the terminating NUL.
    if (s_shadow.cached < 0) {
        const char *env = std::getenv("PSX_AUDIO_SHADOW");
        if (env)
            s_shadow.cached = env[0] && std::strchr("OTYoty1", env[0]) ? 1 : 0;
        else
            s_shadow.cached = s_shadow.s_cfg;
    }
    return s_shadow.cached;
}

void spu_shadow_reset(void)
{
    s_shadow.s_cd_bypass = false;
    s_shadow.s_cd_consumed = 0;
    s_shadow.s_shadow_tap_on = 0;
    s_shadow.s_shadow_tap_frame = 0;
    shadow_verifier_init(&s_shadow.s_verifier);
    clear_info(spu_shadow_enabled() != 0);
}

SpuShadowTapFrame *spu_shadow_tap_start(uint32_t n)
{
    n = std::min(n, kSpuChunkFrames);
    // Cleared frames have no active voice and a zero enable, so whatever the mixer does not record
    // stays silent.
    std::memset(s_shadow.s_shadow_tap, 0, sizeof(SpuShadowTapFrame) * n);
    s_shadow.s_shadow_tap_on = 1;
    s_shadow.s_shadow_tap_frame = n;
    return s_shadow.s_shadow_tap;
}

void spu_shadow_process(int16_t *frames, int32_t n)
{
    if (!spu_shadow_enabled() || n < 1 || !frames)
        return;
    if (cd_bypass())
        return;
    ShadowVerifier &v = s_shadow.s_verifier;
    const bool was_proven = v.proven != 0;
    // Frames beyond the recorded tap are neither judged nor replaced.
    const uint32_t count = std::min(static_cast<uint32_t>(n), s_shadow.s_shadow_tap_frame);
    static float mixed[kSpuChunkFrames][2];
    for (uint32_t i = 0; i < count; ++i) {
        mix_frame(s_shadow.s_shadow_tap[i], v.gain, mixed[i]);
        shadow_verifier_judge(&v, frames[2 * i] / 32768.0f, frames[2 * i + 1] / 32768.0f, mixed[i][0],
                              mixed[i][1]);
    }
    update_info(was_proven);
    if (!v.proven)
        return;
    // Replacement waits until the whole chunk is judged, because the judging needs the canonical
    // samples. The state after the last frame therefore decides for the whole chunk: a revert in
    // it leaves all of it canonical.
    for (uint32_t i = 0; i < count; ++i) {
        frames[2 * i] = to_sample(mixed[i][0]);
        frames[2 * i + 1] = to_sample(mixed[i][1]);
    }
}

const SpuShadowTapFrame *spu_shadow_tap_buffer(void)
{
    return s_shadow.s_shadow_tap;
}

uint32_t spu_shadow_tap_count(void)
{
    return s_shadow.s_shadow_tap_frame;
}

void spu_shadow_get_info(SpuShadowInfo *destination)
{
    if (destination)
        *destination = s_shadow.s_info;
}

void shadow_verifier_init(ShadowVerifier *verifier)
{
    if (!verifier)
        return;
    std::memset(verifier, 0, sizeof *verifier);
    // A zero gain would mute the shadow; with one required pass, the first good window proves it.
    verifier->gain = 1.0f;
    verifier->required_passes = 1;
}

int shadow_verifier_judge(ShadowVerifier *verifier, float canon_l, float canon_r, float shadow_l, float shadow_r)
{
    ShadowVerifier &v = *verifier;
    const float in[4] = {canon_l, canon_r, shadow_l, shadow_r};
    float *env[4] = {&v.canon_env[0], &v.canon_env[1], &v.shadow_env[0], &v.shadow_env[1]};
    // The followers run on every frame and carry over between windows; only their values at each
    // 64th frame are stored.
    for (int i = 0; i < 4; ++i)
        *env[i] += (std::fabs(in[i]) - *env[i]) * kFollowerRate;
    if (++v.decimation < kDecimation)
        return SHADOW_NO_JUDGEMENT;
    v.decimation = 0;
    v.canon[v.count][0] = v.canon_env[0];
    v.canon[v.count][1] = v.canon_env[1];
    v.shadow[v.count][0] = v.shadow_env[0];
    v.shadow[v.count][1] = v.shadow_env[1];
    if (++v.count < SHADOW_WINDOW_PAIRS)
        return SHADOW_NO_JUDGEMENT;
    v.count = 0;
    return evaluate(v);
}
}
