// The renderer's internal-scale decision: the limits it obeys (the
// driver's surface limits, PSX_GL_MAX_DIM, PSX_GL_VRAM_BUDGET_MB), the
// full-VRAM scale, the high-resolution window (PSX_GL_HIRES_WINDOW) and the
// lines that report a clamp or the window. Plain computation, no GL.
//
// The high-resolution window keeps VRAM at 1x and draws only the displayed
// columns at the window scale, in tiles: it is chosen where the full-VRAM
// surface stops below the window scale, or where PSX_GL_HIRES_WINDOW forces
// it.
#pragma once
#include <cstdint>
#include <string>

// Clamp reason bits.
enum { GL_CLAMP_TEXTURE_LIMIT = 1, GL_CLAMP_MEMORY_BUDGET = 2, GL_CLAMP_CEILING = 4 };

// PSX_GL_HIRES_WINDOW.
enum GlHiresWindowPolicy { GL_HIW_ALLOWED = 0, GL_HIW_FORBIDDEN = 1, GL_HIW_FORCED = 2 };

constexpr int kGlMaxScale = 32;
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGlDefaultVramBudget = 2048 * kMiB;

struct GlScaleChoice {
    int full_scale;   // the largest scale the full-VRAM surface may take
    int window_scale; // the high-resolution window's scale (0: none fits)
    bool windowed;    // the high-resolution window is chosen
    int hr_scale;     // scale of the full-VRAM surface (1 in the window)
    int out_scale;    // scale of the displayed area (the window scale in the window)
    int clamp_reason; // GL_CLAMP_* bits
};

// The surface limit: the smallest positive of the driver's maximum texture
// size, renderbuffer size and the two viewport dimensions (0 when none is
// positive), lowered (never raised) by a positive PSX_GL_MAX_DIM value.
int gl_max_dim_from_limits(const int driver_limits[4], const char *max_dim_env);

// The surface memory budget in bytes from PSX_GL_VRAM_BUDGET_MB: decimal
// digits only, in MiB, 0 meaning unlimited; anything else, unset or empty
// gives 2,048 MiB.
uint64_t gl_vram_budget_from_env(const char *budget_env);

// PSX_GL_HIRES_WINDOW: "0..." forbids the window, "1..." forces it, any
// other value or none allows it.
GlHiresWindowPolicy gl_hires_window_policy(const char *hires_env);

// The scales for a requested scale under the surface limit (0: none) and
// the budget (0: unlimited).
GlScaleChoice gl_choose_scales(int requested, int max_dim, uint64_t budget, GlHiresWindowPolicy policy);

// Whether the full-VRAM surface at scale s obeys both limits.
bool gl_full_surface_fits(int s, int max_dim, uint64_t budget);

// The line that reports the choice (the high-resolution window, or a
// clamp), or an empty text when the requested scale is kept without one.
std::string gl_scale_report(int requested, int max_dim, uint64_t budget, const GlScaleChoice &choice);

// The sub-pixel vertex shift of a surface at scale s.
float gl_vertex_shift(int s);

// The scale a live change grants for a request of n (n >= 1): lowered
// while the full-VRAM surface at it exceeds the surface limit (0: none) or
// the budget (0: unlimited).
int gl_live_scale_fit(int n, int max_dim, uint64_t budget);
