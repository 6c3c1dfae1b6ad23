// The post-effect switches and the blending diagnostics (see
// gl_post_effects.h).
#include "gl_post_effects.h"

#include "gl_batch.h"
#include "gl_pgxp_depth.h"
#include "gl_postfx.h"
#include "gl_present.h"
#include "gl_render_thread.h"

#include "core/base/json_escape.h"
#include "core/base/psx_env.h"

#include <SDL2/SDL_atomic.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Holds the post-effect settings and turns them into the stages and flags the renderer reads. The
// setters for anti-aliasing, bloom and the preset call gl_renderer_render_thread_sync, change
// s_post and have pfx_mask_wanted_update derive the capture flags again. During a present, the
// runtime asks pfx_stage_active and pfx_stage_load about each stage and reports a pass that does
// not compile through pfx_stage_failed. A failure sticks until the stage is released or everything
// is reset. Live uniforms take a separate path: they may arrive from any thread, so live_lock
// guards their table.
PfxCounters g_pfx_counters;

namespace {

constexpr float kInitialThreshold = 0.55f;
constexpr float kMaxBloom = 2.0f;
constexpr size_t kPathChars = 1023;
constexpr int kLiveUniforms = 16;
constexpr int kUserStage = 1;

// One override by name; v holds four values even when the uniform uses fewer.
struct LiveUniform {
    char name[PFX_NAME_CHARS];
    float v[4];
};

struct PostEffects {
    int post_aa = 0;
    float bloom = 0.0f;
    float bloom_threshold = kInitialThreshold;
    std::string path;
    std::string status;
    // PSX_POST_SHADER is looked up once, on the first gl_renderer_set_post_shader; this remembers
    // that it was.
    bool env_checked = false;
    bool env_path = false; // PSX_POST_SHADER named the preset: it stays
    bool bcls_on = false;  // the draw path marks bloom sources
    bool depth_on = false; // an active chain reads the depth map
    PfxStage stages[4] = {};
    LiveUniform live[kLiveUniforms] = {};
    int nlive = 0;
    // Guards live and nlive; the other fields are not covered by it.
    SDL_SpinLock live_lock = 0;
};

PostEffects s_post;

void set_path(const char *path)
{
    // A null path becomes the empty string, which user_active reads as no preset. The old status
    // goes too, since it described the preset before.
    s_post.path.assign(path ? path : "");
    if (s_post.path.size() > kPathChars)
        s_post.path.resize(kPathChars);
    s_post.status.clear();
}

// The stage the FXAA mode selects, or -1.
int fxaa_stage()
{
    return s_post.post_aa == 1 ? 2 : s_post.post_aa == 2 ? 3 : -1;
}

// Accepts the -1 of fxaa_stage and answers false for it. A stage whose pass did not compile has
// both loaded and failed set, so both flags are tested.
bool stage_ready(int i)
{
    return i >= 0 && s_post.stages[i].loaded && !s_post.stages[i].failed;
}

// Whether stage i is active and loaded with a chain that reads mask (or
// depth when depth is set).
bool stage_reads(int i, bool depth)
{
    if (!stage_ready(i))
        return false;
    const pfx_chain &c = s_post.stages[i].chain;
    return depth ? c.uses_depth != 0 : c.uses_mask != 0;
}

bool user_active()
{
    return !s_post.path.empty();
}

void release_user_stage()
{
    PfxStage &st = s_post.stages[kUserStage];
    // The GL objects were built from this chain, so they go with it. Clearing both flags
    // afterwards lets pfx_stage_load parse again; with either still set it would return early and
    // ignore a new path.
    postfx_release_stage(kUserStage);
    pfx_chain_free(&st.chain);
    st.loaded = st.failed = 0;
}

void json_append_live(std::string &out, const LiveUniform *live, int n)
{
    for (int i = 0; i < n; ++i) {
        char values[128];
        // Nine significant digits bring a float back exactly. A value takes at most 15 characters,
        // as in -1.17549435e-38, so four with commas and brackets need 65 of the 128.
        // psx_host_set_post_uniform refuses NaN and infinity, which JSON cannot express.
        std::snprintf(values, sizeof values, "[%.9g,%.9g,%.9g,%.9g]", live[i].v[0], live[i].v[1], live[i].v[2],
                      live[i].v[3]);
        out += (i ? ",\"" : "\"") + json_escaped(live[i].name) + "\":" + values;
    }
}

} // namespace

PfxStage *pfx_stage(int stage)
{
    return stage >= 0 && stage < 4 ? &s_post.stages[stage] : nullptr;
}

int pfx_stage_load(int stage)
{
    PfxStage *st = pfx_stage(stage);
    // Tested before loaded, because a stage that parsed but did not compile keeps loaded at 1 and
    // must still answer 0.
    if (!st || st->failed)
        return 0;
    if (st->loaded)
        return 1;
    // Indexed by stage; the null entry is the player's stage, which loads from s_post.path
    // instead.
    static const char *const k_builtin[4] = {"bloom", nullptr, "fxaa", "fxaa_hq"};
    char err[256] = "";
    const int ok = stage == kUserStage ? pfx_chain_load_file(s_post.path.c_str(), &st->chain, err, sizeof err)
                                       : pfx_chain_builtin(k_builtin[stage], &st->chain, err, sizeof err);
    if (!ok) {
        std::printf("velmorant: post effect '%s' not loaded: %s\n",
                    stage == kUserStage ? s_post.path.c_str() : "built-in", err);
        if (stage == kUserStage)
            s_post.status = std::string("not loaded: ") + err;
        st->failed = 1;
        return 0;
    }
    st->loaded = 1;
    for (int i = 0; i < st->chain.npasses; ++i) {
        const pfx_pass &p = st->chain.passes[i];
        st->uses_history[i] = 0;
        // One history input among several is enough to set the flag, which makes run_pass keep
        // that pass's output for the next frame.
        for (int k = 0; k < p.ninputs; ++k)
            st->uses_history[i] |= p.inputs[k].source == PFX_IN_HISTORY;
    }
    if (stage == kUserStage) {
        std::printf("velmorant: post shader '%s' (%d passes%s)\n", s_post.path.c_str(), st->chain.npasses,
                    st->chain.uses_mask ? ", mask" : "");
        // This reports parsing alone. Programs are built when the stage first runs, and
        // pfx_stage_failed then replaces the text if a pass does not compile.
        s_post.status = "parsed: " + std::to_string(st->chain.npasses) + " passes";
    }
    return 1;
}

void pfx_stage_failed(int stage, const char *pass)
{
    PfxStage *st = pfx_stage(stage);
    if (!st)
        return;
    // The chain and loaded stay as they are; failed alone makes pfx_stage_load answer 0 from the
    // next frame on.
    st->failed = 1;
    if (stage == kUserStage)
        s_post.status = std::string("pass '") + pass + "' did not compile";
}

int pfx_mask_wanted_update(void)
{
    const bool aa = fxaa_stage() >= 0;
    const bool bloom = s_post.bloom > 0.0f;
    // Projection capture follows the settings alone, whether or not a stage has loaded.
    g_gl_present_hooks.postfx_projection_enable(user_active() || aa || bloom);
    // Bloom needs marked sources whatever its chain says. The player's stage and FXAA ask for them
    // through their chains, and a stage that is not loaded or has failed counts as reading
    // nothing.
    const bool mark = bloom || (user_active() && stage_reads(kUserStage, false)) || stage_reads(fxaa_stage(), false);
    s_post.depth_on = (user_active() && stage_reads(kUserStage, true)) || (bloom && stage_reads(0, true)) ||
                      stage_reads(fxaa_stage(), true);
    // The draw path's copy of the flag and pgxp_update_wanted are touched on a change alone, so
    // setting the same value again costs nothing there.
    if (mark != s_post.bcls_on) {
        s_post.bcls_on = mark;
        g_glbt.bcls_on = mark ? 1 : 0;
        pgxp_update_wanted();
    }
    return s_post.bcls_on ? 1 : 0;
}

int pfx_stage_active(int stage, int real_frame)
{
    switch (stage) {
    case 0:
        return s_post.bloom > 0.0f;
    case kUserStage:
        return user_active();
    case 2:
    case 3:
        return real_frame && fxaa_stage() == stage;
    default:
        return 0;
    }
}

int pfx_bcls_on(void)
{
    return s_post.bcls_on ? 1 : 0;
}

int pfx_depth_on(void)
{
    return s_post.depth_on ? 1 : 0;
}

float pfx_bloom_threshold(void)
{
    return s_post.bloom_threshold;
}

// Leaves out untouched when the name is not in the table, so a caller can fill it with defaults
// first, as set_uniforms does.
int pfx_live_uniform(const char *name, float out[4])
{
    int found = 0;
    SDL_AtomicLock(&s_post.live_lock);
    for (int i = 0; i < s_post.nlive && !found; ++i)
        if (std::strcmp(s_post.live[i].name, name) == 0) {
            std::memcpy(out, s_post.live[i].v, sizeof s_post.live[i].v);
            found = 1;
        }
    SDL_AtomicUnlock(&s_post.live_lock);
    return found;
}

extern "C" {

int gl_renderer_set_post_aa(int mode)
{
    gl_renderer_render_thread_sync("set_post_aa");
    s_post.post_aa = mode >= 0 && mode <= 2 ? mode : 0;
    pfx_mask_wanted_update();
    return 1;
}

int gl_renderer_post_aa(void)
{
    return s_post.post_aa;
}

uint64_t gl_renderer_post_aa_passes(void)
{
    return g_pfx_counters.paa_passes;
}

double gl_renderer_post_aa_gpu_us(void)
{
    return 0.0;
}

int gl_renderer_set_bloom(float strength)
{
    gl_renderer_render_thread_sync("set_bloom");
    // The variable is read on each call, so it also wins over later settings. Text without a
    // number gives 0, which turns bloom off.
    if (const char *env = psx_env_text("PSX_BLOOM"); env && env[0])
        strength = std::strtof(env, nullptr);
    // Written as a negated comparison so that NaN becomes 0 as well as negative values.
    if (!(strength >= 0.0f))
        strength = 0.0f;
    s_post.bloom = strength > kMaxBloom ? kMaxBloom : strength;
    return pfx_mask_wanted_update();
}

float gl_renderer_get_bloom(void)
{
    return s_post.bloom;
}

void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomDiag *out)
{
    gl_renderer_render_thread_sync("bloom_debug");
    // Unlike gl_renderer_set_bloom this does not clamp or look at PSX_BLOOM: 2.5 or NaN leaves the
    // strength as it was, so a caller can pass -1 to read the settings without changing them.
    if (strength >= 0.0f && strength <= kMaxBloom) {
        s_post.bloom = strength;
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f && std::isfinite(threshold))
        s_post.bloom_threshold = threshold;
    if (out)
        *out = GlBloomDiag{s_post.bloom, s_post.bloom_threshold, g_pfx_counters.bloom_passes, 0, 0.0, 0, 0.0,
                           g_pfx_counters.reused};
}

int gl_renderer_set_post_shader(const char *path)
{
    gl_renderer_render_thread_sync("set_post_shader");
    if (!s_post.env_checked) {
        s_post.env_checked = true;
        const char *env = psx_env_text("PSX_POST_SHADER");
        // Any non-null text counts as set, so an empty one would also take over and leave no
        // preset.
        s_post.env_path = env != nullptr;
        if (env) {
            release_user_stage();
            set_path(env);
        }
    }
    // With the variable in charge nothing is released here, and the load below returns at once for
    // a stage already loaded or failed.
    if (!s_post.env_path) {
        release_user_stage();
        set_path(path);
    }
    if (user_active())
        pfx_stage_load(kUserStage);
    return pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void)
{
    // Becomes 1 after parsing and falls back to 0 if a pass later does not compile.
    return stage_ready(kUserStage) ? 1 : 0;
}

int gl_renderer_post_shader_debug(char *out, int size)
{
    if (!out || size <= 0)
        return 0;
    LiveUniform live[kLiveUniforms];
    // The table is copied under the lock and formatted after it, so a thread setting a uniform
    // does not spin while strings are built.
    SDL_AtomicLock(&s_post.live_lock);
    const int n = s_post.nlive;
    std::memcpy(live, s_post.live, sizeof live);
    SDL_AtomicUnlock(&s_post.live_lock);
    std::string text = "\"path\":\"" + json_escaped(s_post.path) + "\",\"status\":\"" + json_escaped(s_post.status) +
                       "\",\"uniforms\":{";
    json_append_live(text, live, n);
    text += "}";
    // The terminator needs room too. With no preset and no uniforms the text has 35 characters: a
    // size of 36 returns 36, and 35 returns 0.
    if (text.size() + 1 > static_cast<size_t>(size)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size()) + 1;
}

void psx_host_set_post_uniform(const char *name, float x, float y, float z, float w)
{
    // The checks come before the lock, so no early return can leave it held. A name of
    // PFX_NAME_CHARS characters is refused because its terminator would not fit.
    if (!name || !name[0] || std::strlen(name) >= PFX_NAME_CHARS)
        return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w))
        return;
    SDL_AtomicLock(&s_post.live_lock);
    int i = 0;
    while (i < s_post.nlive && std::strcmp(s_post.live[i].name, name) != 0)
        ++i;
    // Adding raises nlive past i, so the test below also stores the values of a new entry. When 16
    // names are taken, i equals nlive and a new name is dropped.
    if (i == s_post.nlive && s_post.nlive < kLiveUniforms)
        std::snprintf(s_post.live[s_post.nlive++].name, PFX_NAME_CHARS, "%s", name);
    if (i < s_post.nlive) {
        const float v[4] = {x, y, z, w};
        std::memcpy(s_post.live[i].v, v, sizeof v);
    }
    SDL_AtomicUnlock(&s_post.live_lock);
}

void gl_post_effects_reset(void)
{
    // GL objects and chains are released while s_post still describes them; the assignment below
    // then wipes the record, including env_checked, so PSX_POST_SHADER is looked up again.
    postfx_release_all();
    for (PfxStage &st : s_post.stages)
        pfx_chain_free(&st.chain);
    g_glbt.bcls_on = 0;
    s_post = PostEffects{};
    g_pfx_counters = PfxCounters{};
}
}
