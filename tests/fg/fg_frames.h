// Synthetic recorded frames for the frame-generation tests: clouds of
// source vertices seen by a camera, moved by a known rigid motion and
// projected through a projection-plane distance.
#pragma once
#include "present/fg/fg_cam_fit.h"

#include <cstdint>
#include <vector>

namespace fg_test {

constexpr float kH = 256.0f;       // projection-plane distance
constexpr float kCentreX = 160.0f; // screen centre relative to the display origin
constexpr float kCentreY = 120.0f;

struct Vec3 {
    double x, y, z;
};

// A rotation (unit quaternion w, x, y, z) and a translation: p' = R p + T.
struct Rigid {
    double q[4];
    double t[3];
};

Rigid rigid(double ax, double ay, double az, double angle, double tx, double ty, double tz);
Vec3 apply(const Rigid &m, const Vec3 &p);
// n points in front of the camera (x, y in -20..20, z in 50..100), the same
// for the same seed.
std::vector<Vec3> cloud(int n, uint32_t seed);

// A primitive of three sourced vertices at the given positions, with ids
// and screen positions projected through kH.
fg_prim prim(uint32_t key, const uint32_t ids[3], const Vec3 pos[3]);
// One primitive per three consecutive points; point i has id first_id + i.
void add_cloud(fg_prims *list, const std::vector<Vec3> &pts, uint32_t first_id, uint32_t key);
// The same points moved by m.
std::vector<Vec3> moved(const std::vector<Vec3> &pts, const Rigid &m);

// An owned list, freed when it goes.
struct Prims {
    fg_prims list{};
    Prims() = default;
    Prims(const Prims &) = delete;
    Prims &operator=(const Prims &) = delete;
    ~Prims() { fg_prims_free(&list); }
    fg_prim &operator[](uint32_t i) { return list.items[i]; }
};

fg_cam_params defaults();

// A fit of one view per rectangle (left, top, right, bottom), each with the
// motion m.
fg_fit fit_with(const Rigid &m, const std::vector<std::vector<float>> &rects = {{0, 0, 320, 240}});

} // namespace fg_test
