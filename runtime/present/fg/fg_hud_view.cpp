// HUD matching between two frames and the per-view motion transforms.
#include "fg_hud_view.h"

#include "fg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCandidates = 8;     // sourceless primitives of b compared per primitive of a
constexpr float kSmallSprite = 48; // pixels; larger ones are not flagged

bool sourceless(const fg_prim &p)
{
    return p.src[0] == 0 && p.src[1] == 0 && p.src[2] == 0;
}

// The match of p among the next sourceless primitives of b from the cursor,
// or -1.
int64_t find_match(const fg_prim &p, const fg_prims *b, uint32_t cursor)
{
    // Only sourceless entries count, so primitives with a source in between do not use up the
    // eight comparisons.
    int compared = 0;
    for (uint32_t j = cursor; j < b->count && compared < kCandidates; ++j) {
        const fg_prim &q = b->items[j];
        if (!sourceless(q))
            continue;
        ++compared;
        if (q.hash == p.hash && q.view_key == p.view_key)
            return j;
    }
    return -1;
}

// Writes p's positions moved towards q by t when q slid by at most tol.
void lerp_towards(const fg_prim &p, const fg_prim &q, double t, float tol, float *out_x, float *out_y)
{
    float dx[3], dy[3];
    bool moved = false;
    for (int v = 0; v < 3; ++v) {
        dx[v] = q.sx[v] - p.sx[v];
        dy[v] = q.sy[v] - p.sy[v];
        // The negated tests also refuse NaN. All three vertices are checked before the first
        // write, so a primitive moves whole or not at all: with tol 8, offsets of 3, 3 and 9 leave
        // every vertex as it was.
        if (!(std::fabs(dx[v]) <= tol) || !(std::fabs(dy[v]) <= tol))
            return;
        moved = moved || dx[v] != 0 || dy[v] != 0;
    }
    if (!moved)
        return;
    for (int v = 0; v < 3; ++v) {
        // A vertex at 100 in p and 104 in q lands on 101 at t = 0.25.
        out_x[v] = static_cast<float>(p.sx[v] + dx[v] * t);
        out_y[v] = static_cast<float>(p.sy[v] + dy[v] * t);
    }
}

bool small_sprite(const fg_prim &p)
{
    const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
    return w <= kSmallSprite && h <= kSmallSprite;
}

void identity(double m[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = i == j ? 1.0 : 0.0;
}

// R(t): the half angle scaled by t about the quaternion's axis.
void partial_rotation(const fg_fit_view *v, double t, double r[3][3])
{
    // Rounding can push w slightly past 1, where acos gives NaN. A quaternion and its negation are
    // the same rotation, so the absolute value picks the shorter turn.
    const double w = std::min(std::fabs(v->w), 1.0);
    const double s = std::sqrt(std::max(1.0 - w * w, 0.0));
    // Almost no turn leaves no usable axis, and the division by s below would blow up.
    if (!(s > 1e-9)) {
        identity(r);
        return;
    }
    const double half = std::acos(w) * t;
    // Rescales the vector part from the sine of the full half angle to that of the scaled one; the
    // sign follows w because its absolute value was used. A 90 degree turn at t = 0.5 has its half
    // angle cut from 45 to 22.5 degrees, which is a 45 degree turn.
    const double k = std::sin(half) / s * (v->w < 0 ? -1.0 : 1.0);
    const double q[4] = {std::cos(half), v->x * k, v->y * k, v->z * k};
    fg_quat_matrix(q, r);
}

int view_affine(const fg_fit *fit, int view, double t, int older, float m[9], float o[3])
{
    if (!fit || view < 0 || view >= static_cast<int>(std::min<uint32_t>(fit->views, FG_MAX_VIEWS)))
        return 0;
    double dm[3][3], dof[3];
    fg_view_motion(&fit->view[view], t, older, dm, dof);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[3 * i + j] = static_cast<float>(dm[i][j]);
        o[i] = static_cast<float>(dof[i]);
    }
    return 1;
}

} // namespace

void fg_view_motion(const fg_fit_view *v, double t, int older, double m[3][3], double o[3])
{
    const double tr[3] = {v->tx, v->ty, v->tz};
    double rt[3][3];
    partial_rotation(v, t, rt);
    if (older) {
        std::memcpy(m, rt, sizeof rt);
        for (int i = 0; i < 3; ++i)
            o[i] = t * tr[i];
        return;
    }
    const double q[4] = {v->w, v->x, v->y, v->z};
    double r[3][3];
    fg_quat_matrix(q, r);
    // Reading r with its indices swapped multiplies by the transpose, which undoes the full
    // rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = rt[i][0] * r[j][0] + rt[i][1] * r[j][1] + rt[i][2] * r[j][2];
    // The full translation is taken off before the rotation and t of it is put back. At t = 1 this
    // leaves the point in place; at t = 0 it carries the point back to the first frame.
    for (int i = 0; i < 3; ++i)
        o[i] = t * tr[i] - (m[i][0] * tr[0] + m[i][1] * tr[1] + m[i][2] * tr[2]);
}

extern "C" {

void fg_hud_lerp(const fg_prims *a, const fg_prims *b, double t, float *out_x, float *out_y, float tol)
{
    if (!(t > 0.0 && t < 1.0) || !a || !b || a->count == 0)
        return;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < a->count; ++i) {
        const fg_prim &p = a->items[i];
        if (!sourceless(p))
            continue;
        const int64_t j = find_match(p, b, cursor);
        if (j < 0)
            continue;
        lerp_towards(p, b->items[j], t, tol, out_x + 3 * i, out_y + 3 * i);
        // Stepping past the match uses each primitive of b at most once and keeps matches in
        // drawing order. An unmatched primitive leaves the cursor alone, so it cannot cost later
        // ones their match.
        cursor = static_cast<uint32_t>(j) + 1;
    }
}

void fg_hud_match(const fg_prims *a, const fg_prims *b, float tol, uint8_t *flags)
{
    if (!flags || !a)
        return;
    // Cleared before the other checks, so a null b or a failed allocation reads as nothing
    // sliding.
    std::memset(flags, 0, a->count);
    if (!b || a->count == 0)
        return;
    const size_t n = 3 * static_cast<size_t>(a->count);
    float *x = static_cast<float *>(std::malloc(n * sizeof(float)));
    float *y = static_cast<float *>(std::malloc(n * sizeof(float)));
    if (x && y) {
        for (uint32_t i = 0; i < a->count; ++i)
            for (int v = 0; v < 3; ++v) {
                // fg_hud_lerp leaves unmatched, unmoved and too distant primitives untouched, so
                // with the buffers seeded from a, a difference afterwards means a slide.
                x[3 * i + v] = a->items[i].sx[v];
                y[3 * i + v] = a->items[i].sy[v];
            }
        fg_hud_lerp(a, b, 0.5, x, y, tol);
        for (uint32_t i = 0; i < a->count; ++i) {
            const fg_prim &p = a->items[i];
            if (!small_sprite(p))
                continue;
            for (int v = 0; v < 3; ++v)
                if (x[3 * i + v] != p.sx[v] || y[3 * i + v] != p.sy[v])
                    flags[i] = 1;
        }
    }
    std::free(x);
    std::free(y);
}

int fg_view_affine(const fg_fit *fit, int view, double t, float m[9], float o[3])
{
    return view_affine(fit, view, t, 0, m, o);
}

int fg_view_affine_older(const fg_fit *fit, int view, double t, float m[9], float o[3])
{
    return view_affine(fit, view, t, 1, m, o);
}
}
