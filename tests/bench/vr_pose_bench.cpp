// Building an eye's render pose from headset poses against the bare
// conversion it needs, in the same iteration: both quaternions to
// matrices, the relative rotation with the y and z axes flipped and the
// offset turned into the reference's frame. The pose builder adds the
// range checks, the projection and the fixed-point rounding, which must
// cost little beside that; the poses alternate between two eyes' fields
// of view, as a stereo plugin's do. Each iteration checks that every pose holds
// the bare conversion's rotation and offset, in doubles and rounded, and
// the field of view's focal lengths. The speed goal (the builder within 3
// times the bare conversion) is a counter.
#include "bench_runner.h"

#include "mods/vr_pose.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kPoses = 256;
constexpr int kRuns = 20; // of each, per iteration, so that a sample is long enough to time
constexpr double kScale = 1000.0;
constexpr uint32_t kWidth = 512, kHeight = 240;
// The two eyes' fields of view, used in turn as a stereo plugin does, with
// their focal lengths and horizontal centres in 16.16.
constexpr double kFov[2][4] = {{-M_PI / 4, M_PI / 4, M_PI / 4, -M_PI / 4}, {-M_PI / 4, 0, M_PI / 4, -M_PI / 4}};
constexpr int32_t kFocalX[2] = {256 << 16, 512 << 16}, kCentreX[2] = {0, 256 << 16};
constexpr int32_t kFocalY = 120 << 16;

struct PosePair {
    double ref_q[4], ref_p[3], eye_q[4], eye_p[3];
};

struct Relative {
    double x[9], t[3];
};

void random_turn(std::mt19937 &rng, double q[4])
{
    std::normal_distribution<double> n;
    double length = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = n(rng);
        length += q[i] * q[i];
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= std::sqrt(length);
}

std::vector<PosePair> random_pairs()
{
    std::mt19937 rng(20261228);
    std::uniform_real_distribution<double> metres(-1.0, 1.0);
    std::vector<PosePair> pairs(kPoses);
    for (PosePair &p : pairs) {
        random_turn(rng, p.ref_q);
        random_turn(rng, p.eye_q);
        for (int i = 0; i < 3; ++i) {
            p.ref_p[i] = metres(rng);
            p.eye_p[i] = metres(rng);
        }
    }
    return pairs;
}

// The bare conversion: two matrices, S (Rr^T Re) S and S Rr^T (pe - pr) scale.
bool bare_relative(const PosePair &p, Relative &out)
{
    double rr[9], re[9];
    if (!vr_quat_to_matrix(p.ref_q, rr) || !vr_quat_to_matrix(p.eye_q, re))
        return false;
    const double flip[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.x[i * 3 + j] = flip[i] * flip[j] * (rr[i] * re[j] + rr[3 + i] * re[3 + j] + rr[6 + i] * re[6 + j]);
    const double d[3] = {p.eye_p[0] - p.ref_p[0], p.eye_p[1] - p.ref_p[1], p.eye_p[2] - p.ref_p[2]};
    for (int i = 0; i < 3; ++i)
        out.t[i] = flip[i] * (rr[i] * d[0] + rr[3 + i] * d[1] + rr[6 + i] * d[2]) * kScale;
    return true;
}

bool pose_matches(const PSXModRenderPose &pose, const Relative &r, int eye)
{
    if (pose.focal_x != kFocalX[eye] || pose.focal_y != kFocalY || pose.centre_x != kCentreX[eye] ||
        pose.centre_y != 0)
        return false;
    for (int i = 0; i < 9; ++i)
        if (std::fabs(pose.precise_rotation[i] - r.x[i]) > 1e-12 || std::fabs(pose.rotation[i] - r.x[i] * 4096) > 0.5)
            return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(pose.precise_view_offset[i] - r.t[i]) > 1e-9 || std::fabs(pose.view_offset[i] - r.t[i]) > 0.5)
            return false;
    return true;
}

void VrPoseToViewAgainstBareConversion(benchmark::State &state)
{
    const std::vector<PosePair> pairs = random_pairs();
    std::vector<Relative> bare(kPoses);
    std::vector<PSXModRenderPose> poses(kPoses);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        int converted = 0, built = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int run = 0; run < kRuns; ++run)
            for (int i = 0; i < kPoses; ++i)
                converted += bare_relative(pairs[i], bare[i]);
        const auto middle = std::chrono::steady_clock::now();
        for (int run = 0; run < kRuns; ++run)
            for (int i = 0; i < kPoses; ++i) {
                const PosePair &p = pairs[i];
                built += vr_pose_to_view(p.ref_q, p.ref_p, p.eye_q, p.eye_p, kFov[i & 1], kScale, kWidth,
                                         kHeight, &poses[i]);
            }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bare.data());
        benchmark::DoNotOptimize(poses.data());
        int matching = 0;
        for (int i = 0; i < kPoses; ++i)
            matching += pose_matches(poses[i], bare[i], i & 1);
        if (converted != kRuns * kPoses || built != kRuns * kPoses || matching != bench::expected(kPoses)) {
            state.SkipWithError("the poses do not hold the bare conversion's rotation, offset and focal lengths");
            break;
        }
        const std::chrono::duration<double> reference = middle - start, view = end - middle;
        ratios.add(view.count(), reference.count());
        state.SetIterationTime(view.count() / kRuns);
    }
    state.SetItemsProcessed(state.iterations() * kPoses);
    ratios.report(state, "view/bare");
    state.SetLabel("goal: view/bare under 3");
}

} // namespace

BENCHMARK(VrPoseToViewAgainstBareConversion)->UseManualTime()->Iterations(bench::sized(200, 1));
