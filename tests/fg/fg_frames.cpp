/*
 * Builds test input from a known rigid motion, so a test can compare results with exact expected
 * displacements. A seeded cloud of points is turned into primitives as the first frame, and the
 * same points passed through a motion become the second, with ids given by index so that vertices
 * pair up across the two. A fit can also be filled in directly from a motion, without running the
 * fitting code.
 */
#include "fg_frames.h"

#include <cmath>

namespace fg_test {

Rigid rigid(double ax, double ay, double az, double angle, double tx, double ty, double tz)
{
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    // A zero axis leaves the vector part zero, so it yields a unit quaternion only together with
    // angle 0.
    const double s = n > 0 ? std::sin(angle / 2) / n : 0.0;
    return Rigid{{std::cos(angle / 2), ax * s, ay * s, az * s}, {tx, ty, tz}};
}

Vec3 apply(const Rigid &m, const Vec3 &p)
{
    const double w = m.q[0], x = m.q[1], y = m.q[2], z = m.q[3];
    // This matrix form is a pure rotation only while q has unit length.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const double v[3] = {p.x, p.y, p.z};
    double o[3];
    for (int i = 0; i < 3; ++i)
        o[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2] + m.t[i];
    return Vec3{o[0], o[1], o[2]};
}

std::vector<Vec3> cloud(int n, uint32_t seed)
{
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        // Dropping the low 8 bits leaves 24, so the quotient lies in [0, 1) and is exact.
        return (s >> 8) / 16777216.0;
    };
    std::vector<Vec3> pts;
    for (int i = 0; i < n; ++i) {
        // Positions a frame records exactly.
        const float x = static_cast<float>(next() * 40 - 20), y = static_cast<float>(next() * 40 - 20),
                    z = static_cast<float>(50 + next() * 50);
        pts.push_back(Vec3{x, y, z});
    }
    return pts;
}

fg_prim prim(uint32_t key, const uint32_t ids[3], const Vec3 pos[3])
{
    fg_prim p{};
    p.view_key = key;
    p.area[2] = 320;
    p.area[3] = 240;
    for (int v = 0; v < 3; ++v) {
        p.src[v] = ids[v];
        p.pos[v][0] = static_cast<float>(pos[v].x);
        p.pos[v][1] = static_cast<float>(pos[v].y);
        p.pos[v][2] = static_cast<float>(pos[v].z);
        p.h[v] = kH;
        // Uses the stored float position, which must have nonzero z: x = 10 at z = 40 lands at 160
        // + 256 * 10 / 40 = 224.
        p.sx[v] = kCentreX + kH * p.pos[v][0] / p.pos[v][2];
        p.sy[v] = kCentreY + kH * p.pos[v][1] / p.pos[v][2];
        p.depth[v] = p.pos[v][2];
    }
    return p;
}

void add_cloud(fg_prims *list, const std::vector<Vec3> &pts, uint32_t first_id, uint32_t key)
{
    // Leftover points are dropped: 8 points give two primitives.
    for (size_t i = 0; i + 2 < pts.size(); i += 3) {
        const uint32_t ids[3] = {first_id + static_cast<uint32_t>(i), first_id + static_cast<uint32_t>(i + 1),
                                 first_id + static_cast<uint32_t>(i + 2)};
        const fg_prim p = prim(key, ids, &pts[i]);
        fg_prims_add(list, &p);
    }
}

std::vector<Vec3> moved(const std::vector<Vec3> &pts, const Rigid &m)
{
    std::vector<Vec3> out;
    for (const Vec3 &p : pts)
        out.push_back(apply(m, p));
    return out;
}

fg_cam_params defaults()
{
    fg_cam_params p;
    fg_cam_defaults(&p);
    return p;
}

fg_fit fit_with(const Rigid &m, const std::vector<std::vector<float>> &rects)
{
    fg_fit fit{};
    fit.ok = 1;
    fit.views = static_cast<uint32_t>(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        // Each rectangle needs at least four values and fills the view of the same index.
        fg_fit_view &v = fit.view[i];
        v.ok = 1;
        v.w = m.q[0];
        v.x = m.q[1];
        v.y = m.q[2];
        v.z = m.q[3];
        v.tx = m.t[0];
        v.ty = m.t[1];
        v.tz = m.t[2];
        for (int k = 0; k < 4; ++k)
            v.rect[k] = rects[i][static_cast<size_t>(k)];
    }
    return fit;
}

} // namespace fg_test
