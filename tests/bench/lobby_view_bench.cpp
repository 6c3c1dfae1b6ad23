// A frame of the Lobby view (1280 x 800) over a room of 8 seats and 4
// spectator places, a mod plan of 256 packages whose features need files
// (a mod provider with two required resources per feature) and 500 chat
// lines, against fetching the same records from the same service in the
// same run. The view copies every seat, reads the whole plan with its
// resources and every chat line each frame, so what it adds is the drawing
// and the bookkeeping: each iteration draws one frame and fetches the
// records once, checks that the frame fetched as many records as the plain
// fetch (an error otherwise), and labels the run when the frame takes more
// than three times the fetch (the goal; counter ratio_median).
#include "bench_runner.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "lobby_view.h"
#include "shell_assets.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSeats = 8, kSpectators = 4, kFirstSpectator = 8, kPlan = 256, kLines = 500;
constexpr int kResources = 2;
constexpr double kMostRatio = 3.0;

struct Room {
    std::vector<KestalLauncherCNetplayMember> members;
    std::vector<KestalLauncherCNetplayPlanEntry> plan;
    std::vector<KestalLauncherCNetplayChatLine> chat;
    long fetched = 0; // records handed out
};
Room s_room;

template <class T> int hand_out(const std::vector<T> &list, int i, T *out)
{
    ++s_room.fetched;
    if (i < 0 || i >= static_cast<int>(list.size()))
        return 0;
    *out = list[static_cast<size_t>(i)];
    return 1;
}

void make_room()
{
    s_room = Room{};
    for (int i = 0; i < kSeats + kSpectators; ++i) {
        KestalLauncherCNetplayMember m{};
        const bool spectator = i >= kSeats;
        m.slot = spectator ? kFirstSpectator + i - kSeats : i;
        m.is_spectator = spectator;
        std::snprintf(m.name, sizeof m.name, "Player %d", i + 1);
        std::snprintf(m.account, sizeof m.account, "acct-%d", i);
        std::snprintf(m.country, sizeof m.country, "%s", i % 2 ? "FR" : "JP");
        m.is_host = i == 0;
        m.is_self = i == 1;
        m.ready = i % 3 != 2;
        m.latency_ms = 20 + i * 7;
        m.mods_checked = 1;
        m.missing_files = i % 4 == 3;
        std::snprintf(m.files, sizeof m.files, "pkg%d/feat%d", i, i);
        m.bios_known = m.has_scph = 1;
        s_room.members.push_back(m);
    }
    for (int i = 0; i < kPlan; ++i) {
        KestalLauncherCNetplayPlanEntry e{};
        std::snprintf(e.package, sizeof e.package, "pkg%d", i);
        std::snprintf(e.title, sizeof e.title, "Package %d", i);
        std::snprintf(e.version, sizeof e.version, "1.%d", i);
        std::snprintf(e.features, sizeof e.features, "feat%d", i);
        e.installed = 1;
        s_room.plan.push_back(e);
    }
    for (int i = 0; i < kLines; ++i) {
        KestalLauncherCNetplayChatLine l{};
        std::snprintf(l.name, sizeof l.name, "Player %d", i % 12 + 1);
        std::snprintf(l.text, sizeof l.text, "line %d: ready when you are, the room fills up fast", i);
        std::snprintf(l.message_id, sizeof l.message_id, "msg-%d", i);
        l.sequence = static_cast<uint32_t>(i + 1);
        l.own = i % 12 == 1;
        s_room.chat.push_back(l);
    }
}

KestalLauncherCNetplayCallbacks service()
{
    KestalLauncherCNetplayCallbacks t{};
    t.in_lobby = [](void *) { return 1; };
    t.is_host = [](void *) { return 0; };
    t.room_max_players = [](void *) { return kSeats; };
    t.spectators_enabled = [](void *) { return 1; };
    t.spectator_slots = [](void *) { return kSpectators; };
    t.first_spectator_slot = [](void *, int) { return kFirstSpectator; };
    t.member_count = [](void *) { return static_cast<int>(s_room.members.size()); };
    t.member_get = [](void *, int i, KestalLauncherCNetplayMember *out) { return hand_out(s_room.members, i, out); };
    t.plan_count = [](void *) { return static_cast<int>(s_room.plan.size()); };
    t.plan_get = [](void *, int i, KestalLauncherCNetplayPlanEntry *out) { return hand_out(s_room.plan, i, out); };
    t.chat_count = [](void *) { return static_cast<int>(s_room.chat.size()); };
    t.chat_get = [](void *, int i, KestalLauncherCNetplayChatLine *out) { return hand_out(s_room.chat, i, out); };
    t.chat_send = [](void *, const char *) { return 0; };
    t.request_seat = [](void *, int) { return 0; };
    t.request_swap = [](void *, int) { return 0; };
    t.kick = [](void *, int) {};
    return t;
}

int resource_count(void *, const char *, const char *)
{
    return kResources;
}

int resource_get(void *, const char *package, const char *feature, int i, KestalLauncherCModResource *out)
{
    ++s_room.fetched;
    std::snprintf(out->id, sizeof out->id, "r%d", i);
    std::snprintf(out->label, sizeof out->label, "%s %s file %d", package, feature, i);
    out->required = 1;
    out->ready = 1; // selected: nothing for the files dialog to ask
    return 1;
}

// The records the view reads, fetched as it fetches them: the members,
// the plan with each feature's resources, and the chat.
long fetch_records(const KestalLauncherCNetplayCallbacks &np, const KestalLauncherCModProvider &p)
{
    const long before = s_room.fetched;
    KestalLauncherCNetplayMember m{};
    for (int i = 0; i < np.member_count(nullptr); ++i)
        np.member_get(nullptr, i, &m);
    KestalLauncherCNetplayPlanEntry e{};
    KestalLauncherCModResource r{};
    for (int i = 0; i < np.plan_count(nullptr); ++i) {
        np.plan_get(nullptr, i, &e);
        for (int k = 0; k < p.feature_resource_count(nullptr, e.package, e.features); ++k) {
            r = KestalLauncherCModResource{};
            p.feature_resource_get(nullptr, e.package, e.features, k, &r);
        }
    }
    KestalLauncherCNetplayChatLine l{};
    for (int i = 0; i < np.chat_count(nullptr); ++i)
        np.chat_get(nullptr, i, &l);
    benchmark::DoNotOptimize(r);
    return s_room.fetched - before;
}

long lobby_frame(LauncherModel *m, const LauncherTheme &theme)
{
    const long before = s_room.fetched;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    draw_lobby(m, theme);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    return s_room.fetched - before;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LobbyViewFrameOver8Seats4Spectators256PlanEntries500Lines(benchmark::State &state)
{
    make_room();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const LauncherTheme theme = launcher_theme_by_name("psx");
    ImGui::GetStyle() = launcher_style(theme);
    const KestalLauncherCNetplayCallbacks np = service();
    KestalLauncherCModProvider provider{};
    provider.feature_resource_count = resource_count;
    provider.feature_resource_get = resource_get;
    auto model = std::make_unique<LauncherModel>();
    model->offers.netplay = 1;
    model->netplay = &np;
    model->mod_provider = &provider;
    model->lobby.netplay_mode = 2;
    s_lobby_rom_dismissed = true; // no verified image here: keep its dialog shut
    const long want = bench::expected<long>(kSeats + kSpectators + kPlan * (1 + kResources) + kLines);
    bench::RatioSamples ratios;
    bool right = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        right = lobby_frame(model.get(), theme) >= want && right;
        const double frame = seconds_since(start);
        start = std::chrono::steady_clock::now();
        right = fetch_records(np, provider) == want && right;
        ratios.add(frame, seconds_since(start));
    }
    ImGui::DestroyContext();
    s_lobby_rom_dismissed = false;
    ratios.report(state, "ratio");
    if (!right) {
        state.SkipWithError("the frame or the fetch did not read every record");
        return;
    }
    const double median = state.counters["ratio_median"];
    if (median > kMostRatio) {
        char why[80];
        std::snprintf(why, sizeof why, "THE FRAME TAKES %.2fx THE FETCH (GOAL %.1fx)", median, kMostRatio);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_LobbyViewFrameOver8Seats4Spectators256PlanEntries500Lines)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(bench::quick() ? 0.01 : 1.0);

} // namespace
