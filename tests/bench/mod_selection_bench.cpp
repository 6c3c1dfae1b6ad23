// Effective selections over a catalog of 200 packages whose features hold
// 400 requirements on features of other packages, all of them to be turned
// on, against copying the stored selections in the same iteration, which
// any computation of them must do. Each iteration checks that every
// required feature was turned on and no requirement went unmet. The speed
// goal (within 20 times the copy) is a counter.
#include "bench_runner.h"

#include "mods/mod_catalog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace VelmorantV4;

constexpr int kPackages = 200, kRequirementsPerPackage = 2;

std::string package_id(int n)
{
    return "pack-" + std::to_string(n % kPackages);
}

ModFeature make_feature(const std::string &id, bool on)
{
    ModFeature feature;
    feature.id = id;
    feature.name = id;
    feature.default_enabled = on;
    return feature;
}

ModFeatureRequirement make_requirement(int target, const std::string &feature)
{
    ModFeatureRequirement q;
    q.feature = "main";
    q.package = package_id(target);
    q.version = "^1.0.0";
    q.requires_feature = feature;
    return q;
}

// Each package's main feature is on by default and requires the "near"
// feature of the next package and the "far" feature of the one seven on.
ModPackageManager make_packages()
{
    ModPackageManager packages;
    for (int p = 0; p < kPackages; ++p) {
        ModPackage package;
        package.id = package_id(p);
        package.version = "1.2.0";
        package.features = {make_feature("main", true), make_feature("near", false), make_feature("far", false)};
        package.requirements = {make_requirement(p + 1, "near"), make_requirement(p + 7, "far")};
        packages.catalog[package.id][package.version] = std::move(package);
        ModSelection &stored = packages.selections[package_id(p)];
        stored.features["main"].values["level"] = std::to_string(p);
        stored.features["main"].resources["art"] = "/home/player/art/" + std::to_string(p);
    }
    return packages;
}

void ModEffectiveSelectionsAgainstCopy(benchmark::State &state)
{
    const ModPackageManager packages = make_packages();
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::map<std::string, ModSelection> copy = packages.selections;
        benchmark::DoNotOptimize(copy);
        const auto middle = std::chrono::steady_clock::now();
        std::vector<ModResolution::ImplicitFeature> implicit;
        std::vector<ModResolution::Diagnostic> diagnostics;
        const auto effective = packages.effective_selections(&implicit, &diagnostics);
        const auto end = std::chrono::steady_clock::now();
        const size_t wanted = kPackages * kRequirementsPerPackage;
        if (!bench::succeeded(diagnostics.empty()) || implicit.size() != bench::expected(wanted) ||
            !feature_on(packages.catalog.at("pack-0").at("1.2.0"), effective.at("pack-0"), "far")) {
            state.SkipWithError("the effective selections did not meet every requirement");
            break;
        }
        const std::chrono::duration<double> reference = middle - start, computed = end - middle;
        ratios.add(computed.count(), reference.count());
        state.SetIterationTime(computed.count());
    }
    ratios.report(state, "effective/copy");
    state.SetLabel("goal: effective/copy under 20");
}

} // namespace

BENCHMARK(ModEffectiveSelectionsAgainstCopy)->UseManualTime()->Iterations(bench::sized(200, 2));
