// A frame of the launcher's Settings view (1100 x 880, the PlayStation host
// with the shader row) drawn with 500 shader presets under the assets
// folder and with none. The row rescans the preset folder every frame it
// is drawn, so the scan's cost is what the two differ by: each iteration
// draws one frame of each, checks that the full folder's scan listed all
// 500 and the empty one's none (an error otherwise), and labels the run when
// the frame with presets takes more than twice the frame without (the goal;
// counter ratio). No display is needed:
// the frames are ImGui's own, rendered to draw lists only.
#include "bench_runner.h"
#include "launcher_frame.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "shader_row.h"
#include "shell_assets.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

constexpr int kPresets = 500;
constexpr double kMostRatio = 2.0;

// The scratch folder with two program folders: one whose assets hold 500
// presets in ten folders, one without a preset folder.
struct PresetFolders {
    fs::path root, full, empty;
    bool made = false;

    PresetFolders()
    {
        std::string dir = (fs::temp_directory_path() / "velmorant-settings-bench-XXXXXX").string();
        if (!::mkdtemp(dir.data()))
            return;
        root = dir;
        full = root / "full";
        empty = root / "empty";
        fs::create_directories(empty);
        for (int i = 0; i < kPresets; ++i) {
            const fs::path folder = full / "assets/shaders" / ("set" + std::to_string(i % 10));
            fs::create_directories(folder);
            std::ofstream(folder / ("preset-" + std::to_string(i) + ".glslp")) << "// preset\n";
        }
        made = true;
    }
    ~PresetFolders()
    {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};

// The PlayStation host's game record as the program fills it, with the
// shader row offered, and its model on the Settings view.
struct SettingsModel {
    KestalLauncherCGameInfo info{};
    KestalLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

    explicit SettingsModel(const fs::path &image)
    {
        info.title = "Bench Game";
        info.platform_name = "PLAYSTATION";
        info.media_noun = "Disc";
        info.fast_forward_min = 10;
        info.fast_forward_max = 50;
        info.offers_window_sizes = info.offers_renderer_choice = info.offers_vsync = 1;
        info.offers_shader = 1;
        settings.rewind_depth = 50;
        settings.rewind_interval = 15;
        settings.fast_forward_speed = 20;
        settings.window_width = 1280;
        settings.vsync = 1;
        settings.renderer = 1;
        std::ofstream(image) << "image";
        launcher_model_init(model.get(), &settings, &info, image.c_str());
        launcher_model_set_view(model.get(), LM_VIEW_SETTINGS);
    }
};

// One frame of the whole window with the preset root in the program folder
// base; the presets its scan listed.
size_t settings_frame(LauncherModel *m, LauncherShell &shell, const fs::path &base)
{
    shader_presets_use_base(base.c_str());
    ImGui::NewFrame();
    draw_ui(m, shell, 1100, 880);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    return g_shader_presets.size();
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SettingsFrameWith500ShaderPresets(benchmark::State &state)
{
    const PresetFolders folders;
    if (!folders.made) {
        state.SkipWithError("no scratch folder");
        return;
    }
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    LauncherTheme theme = launcher_theme_by_name("psx");
    ImGui::GetStyle() = launcher_style(theme);
    LauncherShell shell;
    shell.theme = &theme;
    SettingsModel settings(folders.root / "start.bin");
    double with = 0.0, without = 0.0;
    bool listed = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        listed = settings_frame(settings.model.get(), shell, folders.empty) == 0 && listed;
        without += seconds_since(start);
        start = std::chrono::steady_clock::now();
        const size_t expected = bench::checks_broken() ? kPresets + 1 : kPresets;
        listed = settings_frame(settings.model.get(), shell, folders.full) == expected && listed;
        with += seconds_since(start);
    }
    shader_presets_use_base(nullptr);
    ImGui::DestroyContext();
    const double frames = static_cast<double>(state.iterations());
    const double ratio = without > 0.0 ? with / without : 0.0;
    state.counters["frame_us_without"] = 1e6 * without / frames;
    state.counters["frame_us_with"] = 1e6 * with / frames;
    state.counters["ratio"] = ratio;
    if (!listed) {
        state.SkipWithError("a scan did not list every preset of its folder");
    } else if (ratio > kMostRatio) {
        char why[96];
        std::snprintf(why, sizeof why, "500 PRESETS MAKE A SETTINGS FRAME %.2fx AS SLOW (GOAL %.1fx)", ratio,
                      kMostRatio);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_SettingsFrameWith500ShaderPresets)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(bench::quick() ? 0.01 : 1.0);

} // namespace
