// The resolver over 50 active packages that together make 2,000 guarded
// writes (a quarter of them sparse) and 200 disc overlays cut from one
// verified donor file per package, against copying the plan's writes and
// overlays in the same iteration, which any use of the plan must at least
// do. Each iteration checks that the plan is whole and fingerprinted. The
// conflict checks compare every contribution with every accepted one of
// its target, so the ratio grows with the plan: it is also reported for a
// quarter and a half of the plan. The speed goal (within 10 times the copy
// at the full size) is a counter.
#include "bench_runner.h"

#include "mods/mod_catalog.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace {

using namespace VelmorantV4;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 50;
constexpr uint64_t kDonorBytes = 4096, kSliceBytes = 256;
const std::string kDisc(64, 'd');

struct Plan {
    bench::ScratchFolder folder{"velmorant-resolver-bench"};
    ModPackageManager packages;
};

std::vector<uint8_t> donor_bytes(int p)
{
    std::vector<uint8_t> bytes(kDonorBytes);
    uint32_t seed = 0x9E3779B9u * uint32_t(p + 1);
    for (uint8_t &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

ModPatch make_patch(uint64_t address, bool sparse)
{
    ModPatch patch;
    patch.feature = "f";
    patch.target = ModPatchTarget::main_exe;
    patch.offset = address;
    patch.expected = {0x00, 0x00, 0x04, 0x3C};
    if (sparse)
        patch.fields = {{1, {0xAA}, "", ModValueEncoding::u8, 0}};
    else
        patch.replace = {0x01, 0x02, 0x04, 0x3C};
    return patch;
}

// Package p depends on package (p - 1) / 2 and owns writes / 50 patches and
// overlays / 50 slices of its donor file.
void add_package(Plan &plan, int p, int writes, int overlays)
{
    ModPackage package;
    package.id = "pack-" + std::to_string(p);
    package.version = "1.0.0";
    package.directory = plan.folder.path() / package.id;
    package.targets = {{"*", "", kDisc}};
    if (p > 0)
        package.dependencies = {{"pack-" + std::to_string((p - 1) / 2), "^1.0.0"}};
    ModFeature feature;
    feature.id = "f";
    feature.name = "F";
    feature.default_enabled = true;
    package.features = {feature};
    const int per_writes = writes / kPackages, per_overlays = overlays / kPackages;
    for (int i = 0; i < per_writes; ++i) {
        package.patches.push_back(make_patch(0x80010000u + 8u * uint64_t(p * per_writes + i), i % 4 == 3));
        package.patches.back().order = i;
    }
    const std::vector<uint8_t> donor = donor_bytes(p);
    const fs::path donor_path = plan.folder.path() / (package.id + ".bin");
    std::ofstream(donor_path, std::ios::binary).write(reinterpret_cast<const char *>(donor.data()), donor.size());
    ModResource resource;
    resource.feature = "f";
    resource.id = "donor";
    resource.label = "Donor";
    resource.size = int64_t(kDonorBytes);
    resource.sha256 = fingerprint_bytes(donor.data(), donor.size());
    package.resources = {resource};
    for (int i = 0; i < per_overlays; ++i) {
        ModOverlay overlay;
        overlay.feature = "f";
        overlay.target = ModPatchTarget::disc_user;
        overlay.offset = 0x100000u * uint64_t(p) + 512u * uint64_t(i);
        overlay.resource = "donor";
        overlay.resource_offset = (kSliceBytes * uint64_t(i)) % (kDonorBytes - kSliceBytes);
        overlay.size = kSliceBytes;
        overlay.sha256 = fingerprint_bytes(donor.data() + overlay.resource_offset, kSliceBytes);
        overlay.expected_sha256 = std::string(64, 'a');
        overlay.order = i;
        package.overlays.push_back(overlay);
    }
    plan.packages.selections[package.id].features["f"].resources["donor"] = donor_path.string();
    plan.packages.catalog[package.id][package.version] = std::move(package);
}

std::unique_ptr<Plan> make_plan(int writes, int overlays)
{
    auto plan = std::make_unique<Plan>();
    for (int p = 0; p < kPackages; ++p)
        add_package(*plan, p, writes, overlays);
    return plan;
}

void ModResolveAgainstCopy(benchmark::State &state)
{
    const int writes = int(state.range(0)), overlays = writes / 10;
    const std::unique_ptr<Plan> plan = make_plan(writes, overlays);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        const ModResolution r = plan->packages.resolve("GAME-1", "", kDisc, false);
        const auto middle = Clock::now();
        std::vector<ModResolution::Write> write_copy = r.writes;
        std::vector<ModResolution::Overlay> overlay_copy = r.overlays;
        benchmark::DoNotOptimize(write_copy);
        benchmark::DoNotOptimize(overlay_copy);
        const auto end = Clock::now();
        if (!bench::succeeded(r.ok) || r.writes.size() != bench::expected(size_t(writes)) ||
            r.overlays.size() != size_t(overlays) || r.packages.size() != size_t(kPackages) ||
            r.fingerprint.size() != 64) {
            state.SkipWithError(r.errors.empty() ? "the plan is not whole" : r.errors.front().c_str());
            break;
        }
        const std::chrono::duration<double> computed = middle - start, reference = end - middle;
        ratios.add(computed.count(), reference.count());
        state.SetIterationTime(computed.count());
    }
    ratios.report(state, "resolve/copy");
    state.SetLabel(writes == 2000 ? "goal: resolve/copy under 10" : "the plan growing");
}

} // namespace

BENCHMARK(ModResolveAgainstCopy)->UseManualTime()->Arg(500)->Arg(1000)->Arg(2000)->Iterations(bench::sized(40, 1));
