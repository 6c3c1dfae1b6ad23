// A frame of the Netplay view (1280 x 800, online) over 1,000 lobbies and
// 1,000 players online, against fetching the same records from the same
// service in the same run. The view reads every player online each frame
// (the blocked accounts are left out before the list is clipped) and only
// the lobby rows it shows; the fetch reads every record of both lists.
// Each iteration draws one frame and fetches the records once, checks that
// the frame read every player and at least one screen of lobbies and that
// the fetch read both lists whole (an error otherwise), and labels the run
// when the frame takes more than four times the fetch (the goal; counter
// ratio_median).
#include "bench_runner.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "moderation.h"
#include "netplay_pages.h"
#include "shell_assets.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kLobbies = 1000, kPlayers = 1000, kShownLobbies = 10;
constexpr double kMostRatio = 4.0;

struct Server {
    std::vector<KestalLauncherCNetplayLobby> lobbies;
    std::vector<KestalLauncherCNetplayOnlinePlayer> players;
    long lobbies_read = 0, players_read = 0;
};
Server s_server;

template <class T> int hand_out(const std::vector<T> &list, int i, T *out, long *count)
{
    ++*count;
    if (i < 0 || i >= static_cast<int>(list.size()))
        return 0;
    *out = list[static_cast<size_t>(i)];
    return 1;
}

void make_server()
{
    s_server = Server{};
    for (int i = 0; i < kLobbies; ++i) {
        KestalLauncherCNetplayLobby l{};
        std::snprintf(l.id, sizeof l.id, "srv-%d", i);
        std::snprintf(l.name, sizeof l.name, "Lobby %d of the evening league", i);
        std::snprintf(l.country, sizeof l.country, "%s", i % 2 ? "FR" : "JP");
        l.player_count = 1;
        l.max_players = 2;
        l.locked = i % 3 == 0;
        l.kind = i % 5 == 0;
        l.latency_ms = i % 7 == 0 ? -1 : 20 + i % 90;
        l.latency_estimated = i % 4 == 0;
        l.spectators_allowed = i % 2;
        l.max_spectators = 4;
        s_server.lobbies.push_back(l);
    }
    for (int i = 0; i < kPlayers; ++i) {
        KestalLauncherCNetplayOnlinePlayer p{};
        std::snprintf(p.name, sizeof p.name, "Player %d", i);
        std::snprintf(p.account, sizeof p.account, "acct-%d", i);
        std::snprintf(p.country, sizeof p.country, "%s", i % 2 ? "DE" : "US");
        std::snprintf(p.lobby, sizeof p.lobby, "Lobby %d", i / 2);
        p.in_lobby = i % 3 == 0;
        p.hosting = i % 6 == 0;
        p.is_self = i == 0;
        s_server.players.push_back(p);
    }
}

KestalLauncherCNetplayCallbacks service()
{
    KestalLauncherCNetplayCallbacks t{};
    t.is_connected = [](void *) { return 1; };
    t.lobby_count = [](void *) { return static_cast<int>(s_server.lobbies.size()); };
    t.lobby_get = [](void *, int i, KestalLauncherCNetplayLobby *out) {
        return hand_out(s_server.lobbies, i, out, &s_server.lobbies_read);
    };
    t.online_player_count = [](void *) { return static_cast<int>(s_server.players.size()); };
    t.online_player_get = [](void *, int i, KestalLauncherCNetplayOnlinePlayer *out) {
        return hand_out(s_server.players, i, out, &s_server.players_read);
    };
    return t;
}

// Both lists whole, each record into a zeroed one as the view reads them.
long fetch_records(const KestalLauncherCNetplayCallbacks &np)
{
    const long before = s_server.lobbies_read + s_server.players_read;
    for (int i = 0; i < np.lobby_count(nullptr); ++i) {
        KestalLauncherCNetplayLobby l{};
        np.lobby_get(nullptr, i, &l);
        benchmark::DoNotOptimize(l);
    }
    for (int i = 0; i < np.online_player_count(nullptr); ++i) {
        KestalLauncherCNetplayOnlinePlayer p{};
        np.online_player_get(nullptr, i, &p);
        benchmark::DoNotOptimize(p);
    }
    return s_server.lobbies_read + s_server.players_read - before;
}

// One frame; true when it read every player and a screen of lobbies.
bool netplay_frame(LauncherModel *m, const LauncherTheme &theme)
{
    const long lobbies = s_server.lobbies_read, players = s_server.players_read;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    draw_netplay(m, theme);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    return s_server.players_read - players == bench::expected<long>(kPlayers) &&
           s_server.lobbies_read - lobbies >= kShownLobbies;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NetplayViewFrameOver1000Lobbies1000PlayersOnline(benchmark::State &state)
{
    make_server();
    kestal_moderation_forget();
    netplay_pages_forget();
    g_netplay_pages.network_settings_loaded = true; // no settings file to read here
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
    auto model = std::make_unique<LauncherModel>();
    model->offers.netplay = 1;
    model->netplay = &np;
    model->lobby.netplay_mode = 2;
    model->lobby.list_requested = 1;
    model->lobby.selected_lobby = -1;
    std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Player 0");
    const long want = bench::expected<long>(kLobbies + kPlayers);
    bench::RatioSamples ratios;
    bool right = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        right = netplay_frame(model.get(), theme) && right;
        const double frame = seconds_since(start);
        start = std::chrono::steady_clock::now();
        right = fetch_records(np) == want && right;
        ratios.add(frame, seconds_since(start));
    }
    ImGui::DestroyContext();
    netplay_pages_forget();
    ratios.report(state, "ratio");
    if (!right) {
        state.SkipWithError("the frame or the fetch did not read the records it must");
        return;
    }
    const double median = state.counters["ratio_median"];
    if (median > kMostRatio) {
        char why[80];
        std::snprintf(why, sizeof why, "THE FRAME TAKES %.2fx THE FETCH (GOAL %.1fx)", median, kMostRatio);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_NetplayViewFrameOver1000Lobbies1000PlayersOnline)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(bench::quick() ? 0.01 : 1.0);

} // namespace
