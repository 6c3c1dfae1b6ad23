// Frame generation's camera fit and one placement on a 3,000-triangle frame
// against recording the same frame's primitive list. The frame is a mesh of
// 51 x 31 source vertices (a terrain 60 to 100 units ahead) seen through a
// projection distance of 256, the camera turning 0.03 rad and moving
// between the frames; every tenth triangle has one sourceless corner, so
// the neighbour passes run too. Each run must recover the motion within
// 1e-4, classify every vertex as expected and place a camera vertex at its
// first-frame position at t = 0; otherwise the benchmark stops with an
// error. The speed goal (fit and place within 20 times the recording) is a
// counter.
#include "bench_runner.h"

#include "present/fg/fg_cam_fit.h"
#include "present/fg/fg_cam_place.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kCols = 50, kRows = 30;
constexpr uint32_t kTriangles = 2 * kCols * kRows;
constexpr float kH = 256.0f;
constexpr double kAngle = 0.03;
constexpr double kAxis[3] = {0.0, 1.0, 0.0};
constexpr double kMove[3] = {1.5, -0.5, 2.0};

struct Vec3 {
    double x, y, z;
};

Vec3 mesh_point(int i, int j)
{
    return Vec3{(i - kCols / 2) * 1.6, (j - kRows / 2) * 1.6 + 3.0 * std::sin(i * 0.4),
                60.0 + j * 1.2 + 4.0 * std::cos(j * 0.3 + i * 0.2)};
}

Vec3 moved(const Vec3 &p)
{
    const double c = std::cos(kAngle), s = std::sin(kAngle); // about the y axis
    return Vec3{c * p.x + s * p.z + kMove[0], p.y + kMove[1], -s * p.x + c * p.z + kMove[2]};
}

// The mesh's camera-space positions in one frame.
std::vector<Vec3> mesh(bool second)
{
    std::vector<Vec3> pts;
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kCols; ++i)
            pts.push_back(second ? moved(mesh_point(i, j)) : mesh_point(i, j));
    return pts;
}

// Records the frame as the render thread does: per triangle the source
// identities, camera-space positions, projected screen positions and the
// draw's hashes.
void record_frame(fg_prims *list, const std::vector<Vec3> &pts)
{
    fg_prims_reset(list);
    const float area[4] = {0, 0, 320, 240};
    uint32_t area_words[4];
    std::memcpy(area_words, area, sizeof area_words);
    const uint32_t key = fg_hash(2166136261u, area_words, 4);
    uint32_t tri = 0;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i)
            for (int half = 0; half < 2; ++half, ++tri) {
                const int corners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
                fg_prim p{};
                p.cmd = static_cast<int32_t>(tri);
                p.view_key = key;
                std::memcpy(p.area, area, sizeof area);
                for (int v = 0; v < 3; ++v) {
                    const int ci = i + corners[half][v][0], cj = j + corners[half][v][1];
                    const Vec3 &q = pts[static_cast<size_t>(cj * (kCols + 1) + ci)];
                    p.src[v] = tri % 10 == 0 && v == 2 ? 0u : static_cast<uint32_t>(1 + cj * (kCols + 1) + ci);
                    p.pos[v][0] = static_cast<float>(q.x);
                    p.pos[v][1] = static_cast<float>(q.y);
                    p.pos[v][2] = static_cast<float>(q.z);
                    p.h[v] = kH;
                    p.sx[v] = 160.0f + kH * p.pos[v][0] / p.pos[v][2];
                    p.sy[v] = 120.0f + kH * p.pos[v][1] / p.pos[v][2];
                    p.depth[v] = p.pos[v][2];
                }
                const uint32_t state[4] = {0x30808080u, static_cast<uint32_t>(tri), key, 0x7F000000u};
                p.hash = fg_hash(key, state, 4);
                fg_prims_add(list, &p);
            }
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the fit and the placement must give; null when they do.
const char *check(const fg_fit &fit, const fg_prims &second, const std::vector<float> &x)
{
    if (fit.ok != bench::expected(1) || fit.views != 1)
        return "the fit was refused";
    const fg_fit_view &v = fit.view[0];
    const double s = std::sin(kAngle / 2);
    if (std::fabs(v.w - std::cos(kAngle / 2)) > 1e-4 || std::fabs(v.y - s * kAxis[1]) > 1e-4 ||
        std::fabs(v.tx - kMove[0]) > 1e-4 || std::fabs(v.ty - kMove[1]) > 1e-4 || std::fabs(v.tz - kMove[2]) > 1e-4)
        return "the fit did not recover the motion";
    const uint32_t neighbours = kTriangles / 10;
    if (fit.place_neighbour != neighbours || fit.place_camera != 3 * kTriangles - neighbours)
        return "the fit classified the vertices otherwise";
    // Triangle 1's first corner (mesh point (1, 0)) back at its first-frame place.
    const Vec3 q = mesh_point(1, 0);
    const float want = 160.0f + kH * static_cast<float>(q.x) / static_cast<float>(q.z);
    if (!(std::fabs(x[3] - want) < 0.01f) || second.items[1].src[0] == 0)
        return "placement at t = 0 missed the first frame";
    return nullptr;
}

void FgCamFitPlace(benchmark::State &state)
{
    fg_prims first{}, second{}, rebuilt{};
    const std::vector<Vec3> before = mesh(false), after = mesh(true);
    record_frame(&first, before);
    record_frame(&second, after);
    record_frame(&rebuilt, after);
    fg_cam_params params;
    fg_cam_defaults(&params);
    fg_fit fit;
    std::vector<fg_vert> verts(3 * kTriangles);
    std::vector<float> x(3 * kTriangles), y(3 * kTriangles);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        record_frame(&rebuilt, after);
        const double build = since(start);
        start = std::chrono::steady_clock::now();
        fg_cam_fit(&first, &second, &params, &fit, verts.data());
        fg_cam_place(&second, &fit, verts.data(), 0.0, x.data(), y.data(), nullptr);
        const double fit_place = since(start);
        if (rebuilt.count != kTriangles) {
            state.SkipWithError("the recording lost primitives");
            break;
        }
        if (const char *why = check(fit, second, x)) {
            state.SkipWithError(why);
            break;
        }
        ratios.add(fit_place, build);
        state.SetIterationTime(fit_place);
    }
    fg_prims_free(&first);
    fg_prims_free(&second);
    fg_prims_free(&rebuilt);
    state.SetItemsProcessed(state.iterations() * kTriangles);
    ratios.report(state, "fit_place/record");
    state.SetLabel("goal: fit_place/record at most 20");
}

} // namespace

BENCHMARK(FgCamFitPlace)->UseManualTime()->Iterations(bench::sized(200, 1));
