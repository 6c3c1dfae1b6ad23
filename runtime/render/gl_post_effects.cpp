// The post-effect switches and the blending diagnostics (see
// gl_post_effects.h).
#include "gl_post_effects.h"

#include "core/base/json_escape.h"
#include "core/base/psx_env.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr float kInitialThreshold = 0.55f;
constexpr float kMaxBloom = 2.0f;
constexpr size_t kPathChars = 1023;

struct PostEffects {
    int post_aa = 0;
    float bloom = 0.0f;
    float bloom_threshold = kInitialThreshold;
    std::string path;
    std::string status;
    bool env_checked = false;
    bool env_path = false; // PSX_POST_SHADER named the preset: it stays
};

PostEffects s_post;

void set_path(const char *path)
{
    s_post.path.assign(path ? path : "");
    if (s_post.path.size() > kPathChars)
        s_post.path.resize(kPathChars);
    s_post.status = s_post.path.empty() ? "" : "not loaded: post-effect presets are not read in this build";
}

template <typename T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

} // namespace

extern "C" {

int gl_renderer_set_post_aa(int mode)
{
    s_post.post_aa = mode >= 0 && mode <= 2 ? mode : 0;
    return 1;
}

int gl_renderer_post_aa(void)
{
    return s_post.post_aa;
}

uint64_t gl_renderer_post_aa_passes(void)
{
    return 0;
}

double gl_renderer_post_aa_gpu_us(void)
{
    return 0.0;
}

void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomDiag *out)
{
    if (strength >= 0.0f && strength <= kMaxBloom)
        s_post.bloom = strength;
    if (threshold > 0.0f && std::isfinite(threshold))
        s_post.bloom_threshold = threshold;
    if (out)
        *out = GlBloomDiag{s_post.bloom, s_post.bloom_threshold, 0, 0, 0.0, 0, 0.0, 0};
}

int gl_renderer_set_post_shader(const char *path)
{
    if (!s_post.env_checked) {
        s_post.env_checked = true;
        const char *env = psx_env_text("PSX_POST_SHADER");
        s_post.env_path = env != nullptr;
        if (env)
            set_path(env);
    }
    if (!s_post.env_path)
        set_path(path);
    return 1;
}

int gl_renderer_post_shader_loaded(void)
{
    return 0;
}

int gl_renderer_post_shader_debug(char *out, int size)
{
    if (!out || size <= 0)
        return 0;
    const int n = std::snprintf(out, static_cast<size_t>(size), "\"path\":\"%s\",\"status\":\"%s\",\"uniforms\":{}",
                                json_escaped(s_post.path).c_str(), json_escaped(s_post.status).c_str());
    if (n < 0 || n >= size) {
        out[0] = '\0';
        return 0;
    }
    return n + 1;
}

void gl_renderer_interpolation_diag(uint32_t *enabled, uint32_t *suspended, int32_t *history, double *host_hz,
                                    double *target_hz, uint64_t *swaps)
{
    put<uint32_t>(enabled, 0);
    put<uint32_t>(suspended, 0);
    put<int32_t>(history, 0);
    put(host_hz, 0.0);
    put(target_hz, 0.0);
    put<uint64_t>(swaps, 0);
}

void gl_renderer_interpolation_source_diag(int32_t *source, int32_t *flip_period, uint64_t *captures,
                                           uint64_t *duplicates)
{
    put<int32_t>(source, 0);
    put<int32_t>(flip_period, 0);
    put<uint64_t>(captures, 0);
    put<uint64_t>(duplicates, 0);
}

void gl_post_effects_reset(void)
{
    s_post = PostEffects{};
}
}
