// The CRT backdrop and the call-to-action button, drawn with ImGui's draw
// lists in the current theme's colours.
#include "shell_visuals.h"


#include <imgui_internal.h>

// Draws into ImGui's lists with colours that all pass through theme_colour, which multiplies the
// slot's alpha by its argument and, through GetColorU32, by the current style alpha. That last
// factor dims a disabled neon_cta: BeginDisabled lowers the style alpha, so the drawing has to
// stay between it and EndDisabled. The backdrop goes into the list behind all windows, its
// scanlines into the one in front of them.
ImU32 theme_colour(const LauncherTheme &theme, int slot, float alpha)
{
    const float *c = theme.colour[slot];
    return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha));
}

void draw_crt_background(const LauncherTheme &theme, ImVec2 pos, ImVec2 size)
{
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    const float split = pos.y + 0.42f * size.y;
    const float right = pos.x + size.x, bottom = pos.y + size.y;
    const ImU32 c0 = theme_colour(theme, LT_BACKGROUND), c1 = theme_colour(theme, LT_BACKGROUND2);
    bg->AddRectFilledMultiColor(pos, ImVec2(right, split), c0, c0, c1, c1);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(right, bottom), c1, c1, c0, c0);
    // Both ends share one colour and differ only in alpha, so the glow fades without shifting hue.
    const ImU32 glow = theme_colour(theme, LT_PRIMARY, 0.1f), clear = theme_colour(theme, LT_PRIMARY, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(right, pos.y + 90.0f), glow, glow, clear, clear);
    if (!theme.scanlines)
        return;
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    const ImU32 line = theme_colour(theme, LT_SCANLINE);
    for (float y = pos.y; y < bottom; y += 3.0f)
        fg->AddRectFilled(ImVec2(pos.x, y), ImVec2(right, y + 1.0f), line);
}

namespace {

// Text after "##" is neither measured nor drawn. The arrow takes 11 units and a gap of 10: in a
// button 200 wide with 79 units of text, the triangle starts at 50 and the text at 71.
void draw_label(const LauncherTheme &theme, ImDrawList *dl, ImVec2 a, ImVec2 b, const char *label, bool arrow)
{
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const float total = arrow ? text.x + 21.0f : text.x;
    float x = a.x + (b.x - a.x - total) * 0.5f;
    const float mid = (a.y + b.y) * 0.5f;
    const ImU32 c = theme_colour(theme, LT_ON_PRIMARY);
    if (arrow) {
        dl->AddTriangleFilled(ImVec2(x, mid - 6.05f), ImVec2(x, mid + 6.05f), ImVec2(x + 11.0f, mid), c);
        x += 21.0f;
    }
    dl->AddText(ImVec2(x, mid - text.y * 0.5f), c, label, ImGui::FindRenderedTextEnd(label));
}

} // namespace

bool neon_cta(const LauncherTheme &theme, const char *id, const char *label, ImVec2 size, bool enabled, bool arrow)
{
    if (!enabled)
        ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    // Focus alone is not enough: while ImGui hides its navigation highlight, as after mouse use,
    // no ring is drawn.
    const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float fr = theme.metric[LT_METRIC_ROUNDING];
    const float g = hovered ? 0.16f : 0.10f;
    // The layers shrink from 12 units beyond the button to 2 while their alpha grows from g / 6 to
    // g. They overlap, so the glow is strongest at the edge. The item's size does not include this
    // margin.
    for (int k = 1; k <= 6; ++k) {
        const float e = static_cast<float>(14 - 2 * k);
        dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                          theme_colour(theme, LT_PRIMARY, static_cast<float>(k) * g / 6.0f), fr + e);
    }
    dl->AddRectFilled(a, b, theme_colour(theme, LT_PRESSED), fr);
    dl->PushClipRect(a, b, true);
    const ImU32 top = theme_colour(theme, LT_PRIMARY), low = theme_colour(theme, LT_PRESSED);
    dl->AddRectFilledMultiColor(a, b, top, top, low, low);
    dl->PopClipRect();
    dl->AddRect(a, b, theme_colour(theme, LT_PRIMARY, hovered ? 0.9f : 0.5f), fr, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), theme_colour(theme, LT_OUTLINE), fr + 2.0f, 0,
                    theme.focus_ring_width);
    draw_label(theme, dl, a, b, label, arrow);
    if (!enabled)
        ImGui::EndDisabled(); // the colours above took the disabled alpha
    return enabled && pressed;
}
