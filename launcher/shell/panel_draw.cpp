// elide_left, eyebrow_tracked, state_mark and kv_row.
#include "panel_draw.h"

#include "launcher_settings_file.h"
#include "shell_assets.h"
#include "shell_visuals.h"

#include <imgui.h>

#include <cstring>
#include <string>

namespace {

constexpr const char *kEllipsis = "\xE2\x80\xA6";

// The top two bits of a UTF-8 continuation byte are 10, so 0x80 and 0xA6 match while the lead byte
// 0xE2 gives 0xC0 and does not.
bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the sequence starting at s (1 for a stray byte).
size_t sequence_length(const char *s)
{
    // s must not point at the terminator, because the loop starts by reading s[1].
    size_t n = 1;
    while (s[n] && continuation(static_cast<unsigned char>(s[n])))
        ++n;
    return n;
}

// Copies text into out, cut at a sequence boundary when it does not fit.
char *copy_whole_sequences(const std::string &text, char *out, size_t out_size)
{
    // out_size must be at least 1, or out_size - 1 would wrap; both elide functions return early
    // on 0.
    size_t n = text.size();
    if (n > out_size - 1) {
        n = out_size - 1;
        // text[n] is the first byte left out; if it is a continuation byte, the cut lies inside a
        // sequence and moves back. "ab…" is 5 bytes: with out_size 5, n goes 4, 3, 2 and "ab" is
        // kept.
        while (n > 0 && continuation(static_cast<unsigned char>(text[n])))
            --n;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return out;
}

} // namespace

// The slot indexes the colour table directly, so it has to be a valid LT_ value.
ImVec4 theme_slot(const LauncherTheme &t, int s)
{
    return ImVec4(t.colour[s][0], t.colour[s][1], t.colour[s][2], t.colour[s][3]);
}

char *elide_left(const char *text, float max_width, char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return out;
    const char *t = text ? text : "";
    if (ImGui::CalcTextSize(t).x <= max_width)
        return copy_whole_sequences(t, out, out_size);
    const size_t len = std::strlen(t);
    // The shortest cut is tried first, so the first candidate that fits keeps the most text:
    // "abcd" tries "…bcd", "…cd", then "…d".
    for (size_t i = 1; len >= 2 && i < len; i += sequence_length(t + i)) {
        const std::string candidate = std::string(kEllipsis) + (t + i);
        if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width)
            return copy_whole_sequences(candidate, out, out_size);
    }
    // The lone ellipsis is returned even when it is wider than max_width.
    return copy_whole_sequences(kEllipsis, out, out_size);
}

char *elide_right(const char *text, float max_width, char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return out;
    const std::string t = text ? text : "";
    if (ImGui::CalcTextSize(t.c_str()).x <= max_width)
        return copy_whole_sequences(t, out, out_size);
    // Works from the longest prefix down, measuring with the ellipsis included: "abc" tries
    // "abc…", "ab…", then "a…".
    for (size_t n = t.size(); n > 0; --n) {
        if (n < t.size() && continuation(static_cast<unsigned char>(t[n])))
            continue; // n would end inside a sequence
        const std::string candidate = t.substr(0, n) + kEllipsis;
        if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width)
            return copy_whole_sequences(candidate, out, out_size);
    }
    return copy_whole_sequences(kEllipsis, out, out_size);
}

void eyebrow_tracked(const LauncherTheme &theme, const char *caption)
{
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 accent = theme_colour(theme, LT_ACCENT);
    dl->AddRectFilled(ImVec2(pos.x, pos.y + 0.12f * h), ImVec2(pos.x + 3.0f, pos.y + 0.9f * h), accent, 1.5f);
    float x = pos.x + 10.0f;
    // Each step passes one whole UTF-8 sequence to AddText, since a lone byte of a multi-byte
    // character would not draw as that character.
    for (const char *c = caption ? caption : ""; *c;) {
        const size_t n = sequence_length(c);
        dl->AddText(ImVec2(x, pos.y), accent, c, c + n);
        x += ImGui::CalcTextSize(c, c + n).x + 2.2f;
        c += n;
    }
    // Draw-list calls do not move the layout cursor, so the Dummy reserves the space for the bar
    // and caption.
    ImGui::Dummy(ImVec2(x - pos.x, h));
}

void state_mark(bool ok, const LauncherTheme &theme)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight(), c = p.y + 0.5f * h;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(theme_slot(theme, ok ? LT_GOOD : LT_WARNING));
    if (ok) {
        // With h = 20 the check runs from (3.2, 10) through (8, 15.2) to (16.8, 4.8), relative to
        // p.
        const ImVec2 mid(p.x + 0.40f * h, c + 0.26f * h);
        dl->AddLine(ImVec2(p.x + 0.16f * h, c), mid, col, 2.0f);
        dl->AddLine(mid, ImVec2(p.x + 0.84f * h, c - 0.26f * h), col, 2.0f);
    } else {
        dl->AddLine(ImVec2(p.x + 0.22f * h, c - 0.24f * h), ImVec2(p.x + 0.78f * h, c + 0.24f * h), col, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.78f * h, c - 0.24f * h), ImVec2(p.x + 0.22f * h, c + 0.24f * h), col, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// Call it only inside an open table of at least three columns. The key is looked up for
// translation here, while the value is shown as given.
void kv_row(const char *key, const char *value, const LauncherTheme &theme, bool show_mark, bool ok)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_slot(theme, LT_DIM_TEXT), "%s", launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    ImGui::TableSetColumnIndex(2);
    if (show_mark)
        state_mark(ok, theme);
}
