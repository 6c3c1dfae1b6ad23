// A frame of the chat panel (1100 x 880) over 1,000 chat lines with emoji in
// their names and texts and a moderation list of 512 entries, every tenth
// sender among them, against display-converting the same names and texts
// in the same run. The panel converts every line each frame and asks the
// list about every other player's line, so what it adds is the drawing and
// the lookups: each iteration draws one frame and converts the lines once,
// checks that the frame read every line and the conversion turned every
// emoji into its sprite character (an error otherwise), and labels the run
// when the frame takes more than three times the conversion (the goal;
// counter ratio_median). The sprites stand in the cache as a drawn font
// would leave them; no display is needed.
#include "bench_runner.h"
#include "chat_panel.h"
#include "emoji_text.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "moderation.h"
#include "shell_assets.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 1000;
constexpr int kEntries = 512;
constexpr double kMostRatio = 3.0;

const char *const kEmoji[] = {
    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",                                         // a flag
    "\xF0\x9F\x98\x80",                                                         // U+1F600
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                         // thumbs up, skin tone
    "#\xEF\xB8\x8F\xE2\x83\xA3",                                                // a keycap
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // a family
};
constexpr int kEmojiKinds = static_cast<int>(std::size(kEmoji));

struct Chat {
    std::vector<KestalLauncherCNetplayChatLine> lines;
    long gets = 0;
    long emoji = 0; // sequences in the names and texts
};
Chat s_chat;

int chat_count(void *)
{
    return static_cast<int>(s_chat.lines.size());
}
int chat_get(void *, int i, KestalLauncherCNetplayChatLine *out)
{
    ++s_chat.gets;
    if (i < 0 || i >= chat_count(nullptr))
        return 0;
    *out = s_chat.lines[static_cast<size_t>(i)];
    return 1;
}
int chat_send(void *, const char *)
{
    return 0;
}

void make_chat()
{
    s_chat = Chat{};
    for (int i = 0; i < kLines; ++i) {
        KestalLauncherCNetplayChatLine l{};
        std::snprintf(l.name, sizeof l.name, "Player %d %s", i % 97, kEmoji[i % kEmojiKinds]);
        std::snprintf(l.account, sizeof l.account, "acct-%04d", i % 97 == 0 ? i % kEntries : 1000 + i % 97);
        std::snprintf(l.message_id, sizeof l.message_id, "msg-%d", i);
        std::snprintf(l.text, sizeof l.text, "line %d: anyone up for a match %s tonight? gg %s caf\xC3\xA9 at eight",
                      i, kEmoji[(i + 1) % kEmojiKinds], kEmoji[(i + 3) % kEmojiKinds]);
        l.sequence = static_cast<uint32_t>(i + 1);
        l.own = i % 13 == 0;
        l.system = i % 29 == 0;
        s_chat.lines.push_back(l);
        s_chat.emoji += 3;
    }
}

// The sprites of the emoji in the chat, drawn (16 x 16) and ready.
void register_sprites()
{
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 16;
    for (int i = 0; i < kEmojiKinds; ++i) {
        EmojiSprite s;
        s.key = kEmoji[i];
        s.code_point = static_cast<ImWchar>(kEmojiCodePointBase + i);
        s.width = s.height = 16;
        s.rgba.assign(16 * 16 * 4, 200);
        s.ready = true;
        g_emoji_lookup.emplace(s.key, i);
        g_emoji_sprites.push_back(std::move(s));
    }
}

// A moderation list of 512 entries, half ignored and half blocked.
bool load_moderation(const bench::ScratchFolder &folder)
{
    std::string text;
    text += "[ignored]\n";
    for (int i = 0; i < kEntries; ++i) {
        if (i == kEntries / 2)
            text += "[blocked]\n";
        const std::string n = std::to_string(i);
        text += "acct-" + std::string(4 - n.size(), '0') + n + " = Player " + n + "\n";
    }
    if (!bench::write_file(folder.path() / "moderation.ini", text))
        return false;
    kestal_moderation_load(folder.path().c_str());
    return kestal_moderation_count() == kEntries;
}

// One frame of the panel; the lines it read.
long panel_frame(LauncherModel *m, const LauncherTheme &theme, const ChatPanelIo &io, char *input,
                 uint32_t *newest, uint8_t *refocus)
{
    const long before = s_chat.gets;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    draw_chat_panel(m, theme, io, "lobby_chat", "CHAT", "Say hello.", "Message the lobby", "Chat is not available.",
                    input, newest, refocus);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    return s_chat.gets - before;
}

// Every name and text display-converted as the panel sizes them; the
// sprite characters the conversion wrote.
long convert_lines()
{
    long sprites = 0;
    char name[128], text[640];
    for (const KestalLauncherCNetplayChatLine &l : s_chat.lines) {
        emoji_display(l.name, name, sizeof name);
        emoji_display(l.text, text, sizeof text);
        for (const char *p : {name, text})
            for (; *p; ++p)
                sprites += static_cast<unsigned char>(*p) == 0xEE; // U+E000 to U+E3FF lead with 0xEE
        benchmark::DoNotOptimize(text);
    }
    return sprites;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChatPanelOver1000LinesWith512Entries(benchmark::State &state)
{
    const bench::ScratchFolder folder("chat_panel");
    make_chat();
    register_sprites();
    if (folder.path().empty() || !load_moderation(folder)) {
        state.SkipWithError("the moderation list could not be set up");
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
    const LauncherTheme theme = launcher_theme_by_name("psx");
    ImGui::GetStyle() = launcher_style(theme);
    auto model = std::make_unique<LauncherModel>();
    model->lobby.netplay_mode = 2;
    const ChatPanelIo chat{nullptr, chat_send, chat_count, chat_get};
    char input[kChatInputSize] = {};
    uint32_t newest = 0;
    uint8_t refocus = 0;
    const long want_gets = bench::expected<long>(kLines), want_sprites = s_chat.emoji;
    bench::RatioSamples ratios;
    bool right = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        right = panel_frame(model.get(), theme, chat, input, &newest, &refocus) == want_gets && right;
        const double frame = seconds_since(start);
        start = std::chrono::steady_clock::now();
        right = convert_lines() == want_sprites && right;
        ratios.add(frame, seconds_since(start));
    }
    ImGui::DestroyContext();
    kestal_moderation_forget();
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
    ratios.report(state, "ratio");
    if (!right || newest != static_cast<uint32_t>(kLines)) {
        state.SkipWithError("the frame did not read every line, or the conversion missed an emoji");
        return;
    }
    const double median = state.counters["ratio_median"];
    if (median > kMostRatio) {
        char why[80];
        std::snprintf(why, sizeof why, "THE FRAME TAKES %.2fx THE CONVERSION (GOAL %.1fx)", median, kMostRatio);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_ChatPanelOver1000LinesWith512Entries)->Unit(benchmark::kMicrosecond)->MinTime(bench::quick() ? 0.01 : 1.0);

} // namespace
