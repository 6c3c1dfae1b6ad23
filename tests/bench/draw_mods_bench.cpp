// A frame of the launcher's Mods view (its installed-packages list, 1100 x
// 880) over a provider of 2,000 packages and 6,000 features, against
// fetching the same records, matching them with the page's search rule and
// sorting the features in the features list's order, in the same run. The
// page fetches every package each frame (it keeps nothing between frames),
// so what it adds is the drawing: each iteration draws one frame and does
// the fetch, match and sort once, checks that the frame fetched every
// package and the fetch matched and sorted every record (an error
// otherwise), and labels the run when the frame takes more than four times
// the fetch (the goal; counter ratio). No display is needed: the frames are
// ImGui's own, rendered to draw lists only.
#include "bench_runner.h"
#include "mod_features.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "mods_page.h"
#include "shell_assets.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPackages = 2000;
constexpr int kFeaturesPerPackage = 3;
constexpr double kMostRatio = 4.0;
constexpr const char *kSearch = "Package";

struct Records {
    std::vector<KestalLauncherCModPackage> packages;
    std::vector<KestalLauncherCModFeature> features;
    long package_gets = 0;
};
Records s_records;

int package_count(void *)
{
    return static_cast<int>(s_records.packages.size());
}
int package_get(void *, int i, KestalLauncherCModPackage *out)
{
    ++s_records.package_gets;
    if (i < 0 || i >= package_count(nullptr))
        return 0;
    *out = s_records.packages[i];
    return 1;
}
int feature_count(void *)
{
    return static_cast<int>(s_records.features.size());
}
int feature_get(void *, int i, KestalLauncherCModFeature *out)
{
    if (i < 0 || i >= feature_count(nullptr))
        return 0;
    *out = s_records.features[i];
    return 1;
}
int feature_option_get(void *, const char *, const char *, int, KestalLauncherCModOption *)
{
    return 0;
}
int feature_enable(void *, const char *, const char *, int)
{
    return 1;
}
int feature_set_option(void *, const char *, const char *, const char *, const char *)
{
    return 1;
}

// Packages "Package NNNN" by "Author N", each with three features in
// groups that interleave across packages.
void make_records()
{
    s_records = Records{};
    for (int i = 0; i < kPackages; ++i) {
        KestalLauncherCModPackage p{};
        std::snprintf(p.id, sizeof p.id, "bench.package.%04d", i);
        std::snprintf(p.name, sizeof p.name, "Package %04d", kPackages - 1 - i);
        std::snprintf(p.version, sizeof p.version, "1.%d", i % 10);
        std::snprintf(p.author, sizeof p.author, "Author %d", i % 37);
        std::snprintf(p.description, sizeof p.description, "A package that changes part %d of the game.", i);
        s_records.packages.push_back(p);
        for (int j = 0; j < kFeaturesPerPackage; ++j) {
            KestalLauncherCModFeature f{};
            std::snprintf(f.feature_id, sizeof f.feature_id, "feature-%d", j);
            std::snprintf(f.package_id, sizeof f.package_id, "%s", p.id);
            std::snprintf(f.feature_name, sizeof f.feature_name, "Feature %d of %s", j, p.name);
            std::snprintf(f.group, sizeof f.group, "Group %d", (i * 7 + j) % 23);
            s_records.features.push_back(f);
        }
    }
}

KestalLauncherCModProvider provider()
{
    KestalLauncherCModProvider p{};
    p.package_count = package_count;
    p.package_get = package_get;
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    p.feature_option_get = feature_option_get;
    p.feature_enable = feature_enable;
    p.feature_set_option = feature_set_option;
    return p;
}

// One frame of the Mods view's packages list; the packages it fetched.
long mods_frame(LauncherModel *m, const LauncherTheme &theme)
{
    const long before = s_records.package_gets;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    draw_mods(m, theme);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    return s_records.package_gets - before;
}

// Every package fetched and matched; how many matched.
int fetch_match_packages(const KestalLauncherCModProvider &p)
{
    int matched = 0;
    KestalLauncherCModPackage pkg;
    for (int i = 0; i < p.package_count(p.user_data); ++i) {
        pkg = {};
        if (p.package_get(p.user_data, i, &pkg) && mod_text_matches(kSearch, pkg))
            ++matched;
    }
    return matched;
}

// Every feature fetched and matched, then sorted; how many matched, and
// whether the sort put them in order.
int fetch_match_sort_features(const KestalLauncherCModProvider &p, bool *sorted)
{
    int matched = 0;
    std::vector<ModFeatureListItem> items;
    items.reserve(static_cast<size_t>(p.feature_count(p.user_data)));
    for (int i = 0; i < p.feature_count(p.user_data); ++i) {
        ModFeatureListItem item{i, {}};
        if (p.feature_get(p.user_data, i, &item.feature)) {
            KestalLauncherCModPackage as_package{};
            std::snprintf(as_package.name, sizeof as_package.name, "%s", item.feature.feature_name);
            std::snprintf(as_package.id, sizeof as_package.id, "%s", item.feature.package_id);
            if (mod_text_matches(kSearch, as_package)) {
                items.push_back(item);
                ++matched;
            }
        }
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    *sorted = std::is_sorted(items.begin(), items.end(), mod_feature_less);
    benchmark::DoNotOptimize(items.data());
    return matched;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DrawModsOver2000Packages(benchmark::State &state)
{
    make_records();
    const KestalLauncherCModProvider table = provider();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const LauncherTheme theme = launcher_theme_by_name("psx");
    ImGui::GetStyle() = launcher_style(theme);
    auto model = std::make_unique<LauncherModel>();
    model->mod_provider = &table;
    model->mods_view_packages = 1;
    std::snprintf(model->mod_search, sizeof model->mod_search, "%s", kSearch);
    const long expected_gets = kPackages + 1 + (bench::checks_broken() ? 1 : 0); // the list, then the detail
    const int expected_matches = kPackages * (1 + kFeaturesPerPackage);
    static_assert(kPackages * kFeaturesPerPackage == 6000);
    double frame = 0.0, fetch = 0.0, packages = 0.0;
    bool right = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        right = mods_frame(model.get(), theme) == expected_gets && right;
        frame += seconds_since(start);
        start = std::chrono::steady_clock::now();
        int matched = fetch_match_packages(table);
        packages += seconds_since(start);
        bool sorted = false;
        matched += fetch_match_sort_features(table, &sorted);
        right = matched == expected_matches && sorted && right;
        fetch += seconds_since(start);
    }
    ImGui::DestroyContext();
    const double frames = static_cast<double>(state.iterations());
    const double ratio = fetch > 0.0 ? frame / fetch : 0.0;
    state.counters["frame_us"] = 1e6 * frame / frames;
    state.counters["fetch_match_sort_us"] = 1e6 * fetch / frames;
    state.counters["packages_only_us"] = 1e6 * packages / frames; // the part the packages list repeats
    state.counters["ratio"] = ratio;
    if (!right) {
        state.SkipWithError("a frame did not fetch every package, or the records were not all matched and sorted");
    } else if (ratio > kMostRatio) {
        char why[96];
        std::snprintf(why, sizeof why, "THE MODS FRAME TAKES %.2fx THE FETCH, MATCH AND SORT (GOAL %.1fx)", ratio,
                      kMostRatio);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_DrawModsOver2000Packages)->Unit(benchmark::kMicrosecond)->MinTime(bench::quick() ? 0.01 : 1.0);

} // namespace
