#include "chat_panel.h"

#include "emoji_sprites.h"
#include "emoji_text.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "moderation.h"
#include "mods_page.h"
#include "shell_assets.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kLineShown = 640, kNameShown = 128, kTitleShown = 96, kFlagShown = 32;
// The theme's colour for panel titles.
constexpr int kTitleSlot = LT_ACCENT;
constexpr uint8_t kOnline = 2;

// The record's texts end inside their fields, even when the service filled
// one to its last byte.
void end_texts(KestalLauncherCNetplayChatLine &line)
{
    line.name[sizeof line.name - 1] = line.message_id[sizeof line.message_id - 1] = '\0';
    line.account[sizeof line.account - 1] = line.text[sizeof line.text - 1] = '\0';
}

// A line of the log whose sender is not ignored.
void draw_line(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayChatLine &line)
{
    char shown[kLineShown];
    if (line.system) {
        emoji_display(line.text, shown, sizeof shown);
        mod_coloured(t, LT_DIM_TEXT, shown);
        return;
    }
    char name[kNameShown];
    emoji_display(line.name[0] ? line.name : "?", name, sizeof name);
    mod_coloured(t, line.own ? LT_GOOD : LT_ACCENT, name);
    if (!line.own)
        np_player_menu(m, t, line.account, line.name, line.message_id);
    ImGui::SameLine(0.0f, 6.0f);
    emoji_display(line.text, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
}

// A log row as last laid out: the record it was drawn from, whether it
// was shown (an ignored sender's is not) and how far it moved the cursor
// down.
struct ChatRowLayout {
    KestalLauncherCNetplayChatLine line;
    bool known;
    bool shown;
    float advance;
};

// One log's rows as laid out in the frame before and what their heights
// depend on: the wrap width, the font, and the emoji sprites the font
// draws. Wrapping hundreds of lines is most of a frame's cost, so a row
// whose record and keys are unchanged and that lies outside the visible
// part of the log is only stepped over.
struct ChatLogLayout {
    ImGuiID id = 0;
    int frame = -1; // ImGui's frame count when last laid out
    float width = 0.0f, font_size = 0.0f;
    const ImFont *font = nullptr;
    size_t sprites = 0;
    bool atlas_pending = false; // the font is rebuilt before the next frame
    std::vector<ChatRowLayout> rows;
};

// The chat panels' laid-out logs, one per log window.
struct ChatPanelState {
    std::vector<ChatLogLayout> logs;
};
ChatPanelState s_chat;

ChatLogLayout &log_layout(ImGuiID id)
{
    for (ChatLogLayout &l : s_chat.logs)
        if (l.id == id)
            return l;
    s_chat.logs.emplace_back();
    s_chat.logs.back().id = id;
    return s_chat.logs.back();
}

// Forgets the rows unless they were laid out in the frame before (a log
// not drawn for a while, or drawn in another ImGui context, starts anew)
// under the same keys.
void check_layout_keys(ChatLogLayout &l, int count)
{
    const int frame = ImGui::GetFrameCount();
    const float width = ImGui::GetContentRegionAvail().x, font_size = ImGui::GetFontSize();
    const ImFont *font = ImGui::GetFont();
    if (frame != l.frame + 1 || l.atlas_pending || width != l.width || font_size != l.font_size ||
        font != l.font || g_emoji_sprites.size() != l.sprites)
        for (ChatRowLayout &row : l.rows)
            row.known = false;
    l.frame = frame;
    l.width = width;
    l.font_size = font_size;
    l.font = font;
    l.sprites = g_emoji_sprites.size();
    l.rows.resize(static_cast<size_t>(std::max(count, 0)), ChatRowLayout{});
}

// Moves the cursor down over rows stepped over, as drawing them would.
void step_over(float &pending)
{
    if (pending > 0.0f)
        ImGui::Dummy(ImVec2(0.0f, pending - ImGui::GetStyle().ItemSpacing.y));
    pending = 0.0f;
}

bool row_visible(float top, float advance)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    return ImGui::IsRectVisible(ImVec2(at.x, at.y + top), ImVec2(at.x + 1.0f, at.y + top + advance));
}

void draw_log(LauncherModel *m, const LauncherTheme &t, const ChatPanelIo &io, const char *empty_log,
              uint32_t *newest_seen)
{
    const int count = io.count(io.user_data);
    const float height = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10.0f, 80.0f);
    ImGui::BeginChild("##chat_log", ImVec2(0.0f, height), true);
    ImGui::PushTextWrapPos(0.0f);
    ChatLogLayout &layout = log_layout(ImGui::GetID("rows"));
    check_layout_keys(layout, count);
    // An open player menu belongs to a row that must be drawn to keep it.
    const bool menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    uint32_t last = 0;
    float pending = 0.0f;
    if (count <= 0)
        mod_coloured(t, LT_DIM_TEXT, empty_log);
    for (int i = 0; i < count; ++i) {
        KestalLauncherCNetplayChatLine line{};
        const size_t r = static_cast<size_t>(i);
        if (!io.get(io.user_data, i, &line)) {
            layout.rows[r].known = false;
            continue;
        }
        end_texts(line);
        last = line.sequence;
        const bool shown = line.system || line.own || !kestal_moderation_is_ignored(line.account);
        ChatRowLayout &row = layout.rows[r];
        if (row.known && row.shown == shown && std::memcmp(&row.line, &line, sizeof line) == 0 &&
            !menu_open && !row_visible(pending, row.advance)) {
            pending += row.advance;
            continue;
        }
        step_over(pending);
        const float top = ImGui::GetCursorPosY();
        if (shown) {
            ImGui::PushID(i);
            draw_line(m, t, line);
            ImGui::PopID();
        }
        row = ChatRowLayout{line, true, shown, ImGui::GetCursorPosY() - top};
    }
    step_over(pending);
    if (last != *newest_seen) {
        ImGui::SetScrollHereY(1.0f);
        *newest_seen = last;
    }
    layout.atlas_pending = g_emoji_atlas_dirty;
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

// Sends the input without its blanks at either end; the trailing ones
// leave the buffer itself, a line of blanks alone sends nothing.
void send_input(LauncherModel *m, const ChatPanelIo &io, const char *failure, char *input)
{
    const char *start = input;
    while (*start == ' ')
        ++start;
    if (!*start)
        return;
    for (size_t n = std::strlen(input); n > 0 && input[n - 1] == ' ';)
        input[--n] = '\0';
    char plain[kEmojiRestoreSize];
    emoji_restore(start, plain);
    if (io.send(io.user_data, plain) == 0)
        input[0] = '\0';
    else
        lm_copy(m->lobby.status, failure);
}

void tooltip(const char *text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

void open_report(LauncherModel *m, const char *message_id, const char *name)
{
    LauncherReportForm &r = m->lobby.report;
    lm_copy(r.message_id, message_id);
    lm_copy(r.name, name);
    r.reason = 0;
    r.text[0] = '\0';
    r.result[0] = '\0';
    r.open = 1;
}

void moderation_items(LauncherModel *m, const char *account, const char *name, const char *message_id)
{
    const int level = kestal_moderation_level(account);
    // ImGui's navigation can activate a disabled item: it does nothing.
    if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, level != 2) && level != 2)
        kestal_moderation_set(account, name, level != 0 ? 0 : 1);
    tooltip(level == 2 ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
    if (ImGui::MenuItem("Block Player", nullptr, level == 2))
        kestal_moderation_set(account, name, level == 2 ? 0 : 2);
    tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    if (message_id && message_id[0] && m->netplay && m->netplay->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message..."))
            open_report(m, message_id, name);
        tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not text "
                "from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list..."))
        m->lobby.moderation_open = 1;
}

char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The regional indicator of a letter A to Z: four bytes of UTF-8.
void put_indicator(char *p, char letter)
{
    const uint32_t cp = 0x1F1E6u + static_cast<uint32_t>(letter - 'A');
    p[0] = static_cast<char>(0xF0 | (cp >> 18));
    p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (cp & 0x3F));
}

bool flag_drawable(char a, char b)
{
    return kestal_emoji_flags_has(a, b) ||
           (kestal_emoji_backend_available() && std::strcmp(kestal_emoji_backend_name(), "directwrite") != 0);
}

} // namespace

void draw_chat_panel(LauncherModel *m, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_log, const char *hint, const char *send_failure,
                     char *input, uint32_t *newest_seen, uint8_t *refocus)
{
    ImGui::PushID(id);
    mod_coloured(theme, kTitleSlot, title);
    ImGui::Spacing();
    draw_log(m, theme, io, empty_log, newest_seen);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    const bool entered =
        ImGui::InputTextWithHint("##chat_edit", hint, input, kChatInputSize,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                 emoji_input_callback);
    emoji_input_mark();
    if (entered)
        *refocus = 1;
    ImGui::SameLine(0.0f, 8.0f);
    const bool pressed = ImGui::Button(launcher_i18n_text("Send"), ImVec2(72.0f, 0.0f));
    if (entered || pressed)
        send_input(m, io, send_failure, input);
    ImGui::PopID();
}

void np_player_menu(LauncherModel *m, const LauncherTheme &theme, const char *account, const char *name,
                    const char *message_id)
{
    if (m->lobby.netplay_mode != kOnline || !ImGui::BeginPopupContextItem("##player_menu"))
        return;
    const char *shown_name = name && name[0] ? name : "Player";
    char title[kTitleShown];
    emoji_display(shown_name, title, sizeof title);
    mod_coloured(theme, LT_DIM_TEXT, title);
    ImGui::Separator();
    if (!account || !account[0]) {
        mod_coloured(theme, LT_DIM_TEXT, "Signed-out players cannot be ignored:");
        mod_coloured(theme, LT_DIM_TEXT, "there is no account to remember.");
    } else {
        moderation_items(m, account, shown_name, message_id);
    }
    ImGui::EndPopup();
}

void np_draw_country_flag(const LauncherTheme &theme, const char *code)
{
    if (!code || !code[0] || !code[1])
        return;
    const char a = ascii_upper(code[0]), b = ascii_upper(code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z')
        return;
    if (flag_drawable(a, b)) {
        char pair[9], shown[kFlagShown];
        put_indicator(pair, a);
        put_indicator(pair + 4, b);
        pair[8] = '\0';
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%c%c", a, b);
    } else {
        const char bracketed[] = {'[', a, b, ']', '\0'};
        mod_coloured(theme, LT_DIM_TEXT, bracketed);
    }
    ImGui::SameLine(0.0f, 6.0f);
}
