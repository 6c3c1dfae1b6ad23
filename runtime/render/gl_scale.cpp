// The internal-scale decision.
#include "gl_scale.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Bytes per full-VRAM scale step squared: RGBA8 colour plus depth24/stencil8
// over 1024 x 512 pixels.
constexpr uint64_t kFullSurfaceBytes = 4 * kMiB;
// Bytes per window scale step squared (the displayed area and its tiles).
constexpr uint64_t kWindowSurfaceBytes = 5 * kMiB / 4;
// Longer budgets stop accumulating here (and must end there).
constexpr uint64_t kBudgetDigitsStop = 16777216;

// Runs both tests without stopping at the first failure, so one call can set two bits. Bits are
// added to *reason and not cleared, so the caller has to initialise it. An extent or size equal to
// its limit still fits.
bool within_limits(uint64_t extent, int max_dim, uint64_t bytes, uint64_t budget, int *reason)
{
    bool fits = true;
    if (max_dim > 0 && extent > static_cast<uint64_t>(max_dim)) {
        *reason |= GL_CLAMP_TEXTURE_LIMIT;
        fits = false;
    }
    if (budget != 0 && bytes > budget) {
        *reason |= GL_CLAMP_MEMORY_BUDGET;
        fits = false;
    }
    return fits;
}

// The largest window scale from ceiling down to 2 within both limits; the
// ceiling itself when neither limit applies, 0 when none fits.
int window_scale(int ceiling, int max_dim, uint64_t budget)
{
    if (max_dim <= 0 && budget == 0)
        return ceiling;
    // With a surface limit of 2048 and a ceiling of 8, scales 8 to 5 fail and 4 fits, since 512 *
    // 4 = 2048. Under a limit, a ceiling of 1 skips the loop and gives 0.
    for (int w = ceiling; w >= 2; --w) {
        int ignored = 0;
        const uint64_t sq = static_cast<uint64_t>(w) * w;
        if (within_limits(512ull * w, max_dim, kWindowSurfaceBytes * sq, budget, &ignored))
            return w;
    }
    return 0;
}

} // namespace

int gl_max_dim_from_limits(const int driver_limits[4], const char *max_dim_env)
{
    int dim = 0;
    for (int i = 0; i < 4; ++i)
        if (driver_limits[i] > 0 && (dim == 0 || driver_limits[i] < dim))
            dim = driver_limits[i];
    const int v = max_dim_env ? std::atoi(max_dim_env) : 0;
    // Text that atoi reads as 0 or less counts as unset. The dim == 0 case lets the variable set a
    // limit when the driver gave none.
    if (v > 0 && (dim == 0 || v < dim))
        dim = v;
    return dim;
}

uint64_t gl_vram_budget_from_env(const char *budget_env)
{
    if (!budget_env || !*budget_env)
        return kGlDefaultVramBudget;
    uint64_t mib = 0;
    const char *p = budget_env;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return kGlDefaultVramBudget;
        mib = mib * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the sum stays far from overflow. Stepping past the digit
        // before leaving lets the return test see whether the text ends there: 16777217 is
        // accepted, 167772170 gives the default.
        if (mib > kBudgetDigitsStop) {
            ++p;
            break;
        }
    }
    return *p ? kGlDefaultVramBudget : mib * kMiB;
}

GlHiresWindowPolicy gl_hires_window_policy(const char *hires_env)
{
    if (hires_env && hires_env[0] == '0')
        return GL_HIW_FORBIDDEN;
    if (hires_env && hires_env[0] == '1')
        return GL_HIW_FORCED;
    return GL_HIW_ALLOWED;
}

bool gl_full_surface_fits(int s, int max_dim, uint64_t budget)
{
    int ignored = 0;
    const uint64_t sq = static_cast<uint64_t>(s) * s;
    return within_limits(1024ull * s, max_dim, kFullSurfaceBytes * sq, budget, &ignored);
}

GlScaleChoice gl_choose_scales(int requested, int max_dim, uint64_t budget, GlHiresWindowPolicy policy)
{
    const int ceiling = std::min(std::max(requested, 1), kGlMaxScale);
    int reason = requested > kGlMaxScale ? GL_CLAMP_CEILING : 0;
    int full = 1;
    if (requested >= 2) {
        // Each rejected scale leaves its bits in reason, so they explain the clamp afterwards.
        // Scale 1 is the untested fallback. A request of 8 with a limit of 4096 and the default
        // budget gives 4 here, while the window still reaches 8.
        for (int s = ceiling; s >= 2; --s) {
            const uint64_t sq = static_cast<uint64_t>(s) * s;
            if (within_limits(1024ull * s, max_dim, kFullSurfaceBytes * sq, budget, &reason)) {
                full = s;
                break;
            }
        }
    }
    GlScaleChoice c{full, window_scale(ceiling, max_dim, budget), false, full, full, reason};
    // Forcing skips the comparison with the full-VRAM scale, but a window scale of at least 2 is
    // still required.
    c.windowed = c.window_scale >= 2 && policy != GL_HIW_FORBIDDEN && (policy == GL_HIW_FORCED || c.window_scale > full);
    if (c.windowed) {
        c.hr_scale = 1;
        c.out_scale = c.window_scale;
        c.clamp_reason = c.window_scale < requested ? GL_CLAMP_TEXTURE_LIMIT : 0;
    }
    return c;
}

std::string gl_scale_report(int requested, int max_dim, uint64_t budget, const GlScaleChoice &c)
{
    char line[400];
    const unsigned long long budget_mib = budget / kMiB;
    // Tested before the equality below, because a forced window is reported even when the
    // full-VRAM scale equals the request.
    if (c.windowed) {
        std::snprintf(line, sizeof line,
                      "velmorant: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                      "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                      requested, c.full_scale, max_dim, budget_mib, c.window_scale);
        return line;
    }
    if (c.full_scale == requested)
        return {};
    const int r = c.clamp_reason;
    std::snprintf(line, sizeof line,
                  "velmorant: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                  requested, c.full_scale, (r & GL_CLAMP_TEXTURE_LIMIT) ? "texture limit " : "",
                  (r & GL_CLAMP_MEMORY_BUDGET) ? "memory budget " : "", (r & GL_CLAMP_CEILING) ? "ceiling " : "",
                  max_dim, budget_mib);
    return line;
}

float gl_vertex_shift(int s)
{
    // Half a target pixel in native units, less the 1/64 that place() in the shaders adds back as
    // kCornerBias. Scale 4 gives 0.109375 and scale 32 gives exactly 0.
    return 0.5f / static_cast<float>(s) - 0.015625f;
}

int gl_live_scale_fit(int n, int max_dim, uint64_t budget)
{
    auto over_limit = [&](int v) { return max_dim > 0 && 1024 * v > max_dim; };
    auto over_budget = [&](int v) {
        return budget > 0 && kFullSurfaceBytes * static_cast<uint64_t>(v) * static_cast<uint64_t>(v) > budget;
    };
    // Lowers one step at a time and stops at 1 without testing it. A request of 6 with a limit of
    // 4096 ends at 4.
    while (n > 1 && (over_limit(n) || over_budget(n)))
        --n;
    return n;
}
