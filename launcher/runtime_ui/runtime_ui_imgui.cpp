// The menu's ImGui renderer. Every style and colour the window uses is
// pushed before it and popped after it, so the caller's style stays as it
// was. ImGui here is Debian's 1.86: child windows take a border flag, and
// the window leaves keyboard and gamepad navigation alone with NoNav.
#include "runtime_ui_imgui.h"

#include "launcher_theme.h"
#include "runtime_ui_pages.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// These are indexes into LauncherTheme::metric, not pixel sizes. The size is looked up while
// drawing, after layout_for has scaled the theme copy for touch.
constexpr int kMetricGap = LT_METRIC_GAP;
constexpr int kMetricLabel = LT_METRIC_LABEL_GAP;
constexpr int kMetricPadding = LT_METRIC_WINDOW_PADDING;
constexpr int kMetricRounding = LT_METRIC_ROUNDING;
constexpr int kMetricWindowRounding = LT_METRIC_WINDOW_ROUNDING;
constexpr int kMetricRow = LT_METRIC_ROW_HEIGHT;
// Converts ImGui's DeltaTime in seconds into the frames that status_frames is counted in.
constexpr float kFramesPerSecond = 60.0f;
// The item with this key stores hundredths and is shown as a factor, so 125 reads "1.25x".
constexpr const char *kGyroKey = "input.gyro_sensitivity";

// Where the layouts differ.
struct Layout {
    bool touch;
    // Taken off the display size once per axis, so it covers both sides together: 48 leaves 24
    // pixels on each side of the centred window.
    float margin;
    float two_pane_width; // the window is at least this wide for two panes
    // draw_menu tests max_w alone and then applies both limits, so the two have to be set
    // together.
    float max_w, max_h;   // 0: no limit
};

ImVec4 colour(const LauncherTheme &t, int slot, float alpha_scale = 1.0f)
{
    const float *c = t.colour[slot];
    return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

// For text put straight into a draw list. GetColorU32 also multiplies in the current style alpha,
// so text drawn between BeginDisabled and EndDisabled fades along with the widgets.
ImU32 colour_u32(const LauncherTheme &t, int slot, float alpha_scale = 1.0f)
{
    return ImGui::GetColorU32(colour(t, slot, alpha_scale));
}

// The layout for a display of w x h; the touch layout scales metrics 1 to
// 6 of the theme copy so that a row is 92 to 124 pixels high.
Layout layout_for(LauncherTheme &t, bool touch, float w, float h)
{
    // The shorter edge is used, so turning the display leaves the touch sizes unchanged.
    const float e = std::min(w, h);
    if (!touch)
        return {false, 48.0f, 640.0f, 780.0f, 680.0f};
    // A shorter edge of 1440 gives a row of 122.4 pixels, while 1080 gives 91.8, which is raised
    // to 92. The factor is computed before the loop because the loop overwrites the row metric it
    // divides by.
    const float k = std::clamp(0.085f * e, 92.0f, 124.0f) / t.metric[kMetricRow];
    for (int m = 1; m <= 6; ++m)
        t.metric[m] *= k;
    // With a shorter edge of 1440 the margin is 2 x 36 = 72 pixels; below 800 it stays at 40.
    return {true, 2.0f * std::max(0.025f * e, 20.0f), 900.0f, 0.0f, 0.0f};
}

// ---- Styles ----

struct PushedStyle {
    int vars = 0, colours = 0;
    void var(ImGuiStyleVar v, float f)
    {
        ImGui::PushStyleVar(v, f);
        ++vars;
    }
    void var(ImGuiStyleVar v, ImVec2 p)
    {
        ImGui::PushStyleVar(v, p);
        ++vars;
    }
    void col(ImGuiCol c, ImVec4 v)
    {
        ImGui::PushStyleColor(c, v);
        ++colours;
    }
    ~PushedStyle()
    {
        ImGui::PopStyleColor(colours);
        ImGui::PopStyleVar(vars);
    }
};

// The opacity fades only the window and pane backgrounds; text, borders, rows and buttons keep the
// theme's own alpha, so the menu stays readable over the game.
void push_window_style(PushedStyle &s, const LauncherTheme &t, const Layout &l, float opacity)
{
    const float *m = t.metric;
    s.var(ImGuiStyleVar_WindowRounding, m[kMetricWindowRounding]);
    s.var(ImGuiStyleVar_ChildRounding, m[kMetricRounding]);
    s.var(ImGuiStyleVar_FrameRounding, m[kMetricRounding]);
    s.var(ImGuiStyleVar_WindowPadding, ImVec2(m[kMetricPadding], m[kMetricPadding]));
    s.var(ImGuiStyleVar_ItemSpacing, ImVec2(m[kMetricGap], m[kMetricGap]));
    if (l.touch) {
        // Scrollbar and slider grab share one width of at least 30 pixels, wide enough for a
        // finger.
        const float bar = std::max(1.5f * m[kMetricPadding], 30.0f);
        s.var(ImGuiStyleVar_ScrollbarSize, bar);
        s.var(ImGuiStyleVar_GrabMinSize, bar);
    }
    s.col(ImGuiCol_Text, colour(t, LT_TEXT));
    s.col(ImGuiCol_TextDisabled, colour(t, LT_DIM_TEXT));
    s.col(ImGuiCol_WindowBg, colour(t, LT_BACKGROUND, 0.98f * opacity));
    s.col(ImGuiCol_ChildBg, colour(t, LT_PANEL, 0.96f * opacity));
    s.col(ImGuiCol_Border, colour(t, LT_BORDER));
    s.col(ImGuiCol_Header, colour(t, LT_SELECTED));
    s.col(ImGuiCol_HeaderHovered, colour(t, LT_HOVERED));
    s.col(ImGuiCol_HeaderActive, colour(t, LT_PRESSED));
    s.col(ImGuiCol_Button, colour(t, LT_BUTTON));
    s.col(ImGuiCol_ButtonHovered, colour(t, LT_SELECTED));
    s.col(ImGuiCol_ButtonActive, colour(t, LT_PRESSED));
}

// ---- Navigation by mouse ----

// The section becomes current (folder path reset, first row selected)
// while the focus stays where it was.
void make_current(KestalRuntimeUi *ui, uint64_t section)
{
    // Entering a section moves the focus onto its page, so the focus is saved and put back.
    // Without this, passing the mouse over the section list would pull the selection away from it.
    const uint32_t focus = ui->in_section;
    kestal_runtime_ui_enter_section(ui, section);
    ui->in_section = focus;
}

// Does no range check: the row must be an index on the page being drawn. It has to run before
// kestal_runtime_ui_adjust_current, which acts on the selected row and not on the one clicked.
void select_row(KestalRuntimeUi *ui, uint64_t row)
{
    ui->row = row;
    ui->in_section = 1;
}

// ---- The three parts: the section list, the page's rows, the toast ----

void draw_sections(KestalRuntimeUi *ui, const LauncherTheme &theme, bool single_pane)
{
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        // The index serves as the ImGui ID, so two sections with equal names still count as
        // separate widgets.
        ImGui::PushID(static_cast<int>(s));
        const bool clicked = ImGui::Selectable(ui->sections[s], s == ui->section, 0,
                                               ImVec2(0.0f, theme.metric[kMetricRow]));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // With one pane a click opens the page in place of the list, while hovering just moves the
        // highlight. With two panes both show the section's page beside the list. The test against
        // the current section matters because make_current resets the folder path and row, which
        // would otherwise happen on every frame the mouse rests there.
        if (clicked && single_pane)
            kestal_runtime_ui_enter_section(ui, s);
        else if ((clicked || hovered) && s != ui->section)
            make_current(ui, s);
    }
}

// A folder row; true when the click entered the folder (the page changed).
bool draw_folder_row(KestalRuntimeUi *ui, const LauncherTheme &theme, uint64_t row, const char *name)
{
    // The name holds at most 95 characters; with the three of "  >" and the terminator that makes
    // 99, so nothing is cut off.
    char text[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE + 4];
    std::snprintf(text, sizeof text, "%s  >", name);
    const bool selected = ui->in_section && ui->row == row;
    const bool clicked = ImGui::Selectable(text, selected, 0, ImVec2(0.0f, theme.metric[kMetricRow]));
    if (clicked) {
        // The folder's row is selected first so that the engine can remember it as the row to come
        // back to when the folder is left.
        select_row(ui, row);
        return kestal_runtime_ui_enter_folder(ui, row) != 0;
    }
    if (ImGui::IsItemHovered())
        select_row(ui, row);
    return false;
}

// The size of one button and the space between the two, in pixels. draw_item_row needs it before
// the buttons exist, to keep the value text clear of them.
struct StepButtons {
    float width, gap, height;
};

// On touch the buttons grow with the row: a height of 100 gives buttons 90 wide and at least 72
// high. Otherwise the width is fixed and the height is that of a normal frame.
StepButtons step_buttons(const Layout &l, float row_h)
{
    const float frame = ImGui::GetFrameHeight();
    if (!l.touch)
        return {38.0f, 6.0f, frame};
    return {std::max(0.9f * row_h, 76.0f), 12.0f, std::max(0.72f * row_h, frame)};
}

// Draws the input field over the right end of the row and ends the edit on Enter, on Escape or
// when another widget becomes active. The field works directly on the engine's edit_text, so there
// is no second copy to keep in step.
void draw_text_edit(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const LauncherTheme &theme,
                    const Layout &l, ImVec2 min, ImVec2 max)
{
    const float row_w = max.x - min.x, row_h = max.y - min.y;
    const float width = l.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
    const float frame = ImGui::GetFrameHeight();
    const float height = l.touch ? std::max(0.72f * row_h, frame) : frame;
    PushedStyle style;
    // An input field is as high as its font plus twice the vertical padding, so half the
    // difference as padding yields the wanted height.
    if (height > frame)
        style.var(ImGuiStyleVar_FramePadding,
                  ImVec2(ImGui::GetStyle().FramePadding.x, (height - ImGui::GetFontSize()) / 2.0f));
    ImGui::SetCursorScreenPos(ImVec2(max.x - theme.metric[kMetricLabel] - width, min.y + (row_h - height) / 2.0f));
    ImGui::SetNextItemWidth(width);
    // Focus is requested while nothing is active, which starts typing without a further click.
    // Asking on every frame would take the focus back from a widget the user has just pressed.
    if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputText("##edit", ui->edit_text, sizeof ui->edit_text,
                                          ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    if (entered) {
        // The edit closes whatever the commit returns, so a text the host refuses does not keep
        // the field open.
        kestal_runtime_ui_commit_text(ui, item, ui->edit_text);
        ui->editing = 0;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
               (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
        ui->editing = 0;
    }
}

void draw_step_buttons(KestalRuntimeUi *ui, const LauncherTheme &theme, const StepButtons &b, uint64_t row,
                       ImVec2 min, ImVec2 max)
{
    const float y = min.y + (max.y - min.y - b.height) / 2.0f;
    // Lays the pair out from the right edge: without touch it takes 2 x 38 + 6 = 82 pixels, plus
    // one gap to the border.
    const float x = max.x - theme.metric[kMetricGap] - 2.0f * b.width - b.gap;
    const struct {
        const char *label;
        int delta;
        float x;
    } buttons[] = {{"-", -1, x}, {"+", 1, x + b.width + b.gap}};
    for (const auto &button : buttons) {
        ImGui::SetCursorScreenPos(ImVec2(button.x, y));
        if (ImGui::Button(button.label, ImVec2(b.width, b.height))) {
            // Selecting comes first because the adjustment applies to the selected row. Both
            // labels repeat on other rows and stay distinct through the row ID that draw_items
            // pushes.
            select_row(ui, row);
            kestal_runtime_ui_adjust_current(ui, button.delta, 1, 0);
        }
    }
}

// One unlabelled Selectable covers the row and takes its clicks and hovering; label, value, help,
// edit field and buttons are then placed over it by absolute position. A disabled row is neither
// hovered nor clicked, so the mouse cannot select it.
void draw_item_row(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const LauncherTheme &theme,
                   const Layout &l, uint64_t row)
{
    const float *m = theme.metric;
    const bool has_help = item->help && item->help[0];
    const float h = m[kMetricRow] + (has_help ? m[kMetricGap] : 0.0f);
    char value[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE];
    kestal_runtime_ui_imgui_value(ui, item, value, sizeof value);
    const bool enabled = kestal_runtime_ui_item_enabled(ui, item) != 0;
    const bool selected = ui->in_section && ui->row == row;
    const bool range = item->kind == KESTAL_RUNTIME_UI_RANGE, text = item->kind == KESTAL_RUNTIME_UI_TEXT;
    const bool editing = text && selected && ui->editing;
    if (!enabled)
        ImGui::BeginDisabled();
    // Lets the step buttons or the edit field, submitted later on the same area, take the mouse
    // from the row beneath them.
    const ImGuiSelectableFlags flags = range || text ? ImGuiSelectableFlags_AllowItemOverlap : 0;
    if (ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, h))) {
        select_row(ui, row);
        // A click on a range row only selects it, since its value changes through the buttons.
        // Other kinds react to the click itself: a toggle flips, a choice advances, an action
        // runs, a text starts its edit.
        if (!range)
            kestal_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (ImGui::IsItemHovered()) {
        select_row(ui, row);
    }
    // Read at once, because each later widget replaces the last item these calls refer to.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The overlaid widgets move the cursor, so this position is restored at the end; otherwise the
    // next row would start beside the buttons or the field.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 label(min.x + m[kMetricLabel], min.y + m[kMetricGap]);
    draw->AddText(label, enabled ? colour_u32(theme, LT_TEXT) : colour_u32(theme, LT_DIM_TEXT, 0.65f), item->label);
    const StepButtons buttons = step_buttons(l, h);
    // Space kept free for the buttons: 82 pixels without touch, and none on a disabled range,
    // which gets no buttons.
    const float buttons_w = range && enabled ? 2.0f * buttons.width + buttons.gap : 0.0f;
    // The value is left out during an edit because the field occupies its place.
    if (!editing) {
        const float x = max.x - m[kMetricLabel] - buttons_w - ImGui::CalcTextSize(value).x;
        draw->AddText(ImVec2(x, label.y),
                      enabled && selected ? colour_u32(theme, LT_ACCENT) : colour_u32(theme, LT_DIM_TEXT), value);
    }
    if (has_help)
        draw->AddText(ImVec2(label.x, label.y + ImGui::GetTextLineHeight() + 2.0f), colour_u32(theme, LT_DIM_TEXT),
                      item->help);
    if (editing)
        draw_text_edit(ui, item, theme, l, min, max);
    if (range && enabled)
        draw_step_buttons(ui, theme, buttons, row, min, max);
    if (!enabled)
        ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(after);
}

void draw_items(KestalRuntimeUi *ui, const LauncherTheme &theme, bool touch)
{
    // The row functions read nothing from the layout but the touch flag, so the window sizes stay
    // zero here.
    const Layout l{touch, 0.0f, 0.0f, 0.0f, 0.0f};
    const uint64_t rows = kestal_runtime_ui_page_entry_count(ui);
    for (uint64_t r = 0; r < rows; ++r) {
        char name[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE];
        const KestalRuntimeUiItem *item = kestal_runtime_ui_page_entry(ui, r, name, sizeof name);
        ImGui::PushID(static_cast<int>(r));
        bool entered = false;
        if (item)
            draw_item_row(ui, item, theme, l, r);
        else if (name[0])
            entered = draw_folder_row(ui, theme, r, name);
        ImGui::PopID();
        // The row count and the remaining indexes belong to the page just left, so drawing stops
        // until the next frame. The ID is popped before this return to keep ImGui's ID stack
        // balanced.
        if (entered)
            return; // the page changed under the list
    }
}

void draw_toast(KestalRuntimeUi *ui, const LauncherTheme &theme)
{
    const float *m = theme.metric;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (0.5, 0) holds the toast's top centre in place while the window resizes itself to
    // its text.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, m[kMetricPadding]), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // Replaces the alpha of the pushed background colour: a menu opacity of 0.5 gives 0.46.
    ImGui::SetNextWindowBgAlpha(ui->menu_opacity * 0.92f);
    PushedStyle style;
    style.var(ImGuiStyleVar_WindowRounding, m[kMetricWindowRounding]);
    style.var(ImGuiStyleVar_WindowPadding, ImVec2(m[kMetricPadding], m[kMetricLabel]));
    style.var(ImGuiStyleVar_WindowBorderSize, 1.0f);
    style.col(ImGuiCol_WindowBg, colour(theme, LT_PANEL));
    style.col(ImGuiCol_Border, colour(theme, LT_ACCENT, 0.85f));
    style.col(ImGuiCol_Text, colour(theme, LT_TEXT));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##kestal-runtime-ui-toast", nullptr, flags)) {
        const bool title = ui->toast_title[0] != '\0', body = ui->toast_body[0] != '\0';
        if (title)
            ImGui::TextColored(colour(theme, LT_ACCENT), "%s", ui->toast_title);
        if (title && body)
            ImGui::Separator();
        // Unformatted output keeps a percent sign in the host's text literal and still breaks
        // lines at "\n".
        if (body)
            ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui requires End after Begin even when Begin returns false, hence its place outside the
    // condition. The same holds for EndChild in the panes and the footer.
    ImGui::End();
}

// The status line lasts its frame count in sixtieths of a second.
void count_status_down(KestalRuntimeUi *ui)
{
    const float d = ImGui::GetIO().DeltaTime * kFramesPerSecond;
    // Written as a negation so that a NaN time step is turned away together with zero and negative
    // ones.
    if (!(d > 0.0f) || ui->status_frames == 0)
        return;
    // At 144 frames a second each call adds about 0.417: the first two only build up the carry,
    // the third reaches 1.25, takes one frame off and carries 0.25. At 30 a second each call takes
    // off two.
    const float f = d + ui->status_carry;
    // Handled before the subtraction, since the unsigned counter would wrap round if more frames
    // had passed than remain.
    if (f >= static_cast<float>(ui->status_frames)) {
        ui->status_frames = 0;
        ui->status_carry = 0.0f;
        return;
    }
    const float whole = std::floor(f);
    ui->status_frames -= static_cast<uint32_t>(whole);
    ui->status_carry = f - whole;
}

void draw_title(const KestalRuntimeUi *ui, const LauncherTheme &theme)
{
    const char *title = ui->config.title ? ui->config.title : "Settings";
    ImGui::TextColored(colour(theme, LT_ACCENT), "%s", title);
    const char *subtitle = ui->config.subtitle;
    if (subtitle && subtitle[0]) {
        const float x = ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(subtitle).x;
        // A subtitle wider than the window would give a negative position. At 0 SameLine puts it
        // directly after the title instead.
        ImGui::SameLine(std::max(x, 0.0f));
        ImGui::TextDisabled("%s", subtitle);
    }
    ImGui::Separator();
}

void draw_page(KestalRuntimeUi *ui, const LauncherTheme &theme, const Layout &l, bool title_in_accent)
{
    char title[256];
    kestal_runtime_ui_page_title(ui, title, sizeof title);
    if (title_in_accent)
        ImGui::TextColored(colour(theme, LT_ACCENT), "%s", title);
    else
        ImGui::TextUnformatted(title);
    ImGui::Separator();
    draw_items(ui, theme, l.touch);
}

// Chooses between section list and page side by side, or one at a time with in_section deciding
// which. The choice follows the actual window width on each frame, so a resized display switches
// over without any stored state.
void draw_panes(KestalRuntimeUi *ui, const LauncherTheme &theme, const Layout &l, float content_h)
{
    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= l.two_pane_width) {
        const float sections_w = l.touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
        if (ImGui::BeginChild("##sections", ImVec2(sections_w, content_h), true))
            draw_sections(ui, theme, false);
        ImGui::EndChild();
        ImGui::SameLine();
        if (ImGui::BeginChild("##items", ImVec2(0.0f, content_h), true)) {
            // The section list stays visible here, so the button is needed only inside a folder.
            // It runs before draw_page, which therefore already shows the enclosing page.
            if (ui->depth > 0 && ImGui::SmallButton("< Back"))
                kestal_runtime_ui_leave_folder(ui);
            draw_page(ui, theme, l, true);
        }
        ImGui::EndChild();
        return;
    }
    if (ImGui::BeginChild("##content", ImVec2(0.0f, content_h), true)) {
        if (!ui->in_section) {
            draw_sections(ui, theme, true);
        } else {
            // Goes up one folder; at the section's top page leave_folder returns 0 and the section
            // is left instead. The page is still drawn this once, and the list appears on the next
            // frame.
            if (ImGui::SmallButton("< Back") && !kestal_runtime_ui_leave_folder(ui))
                kestal_runtime_ui_leave_section(ui);
            draw_page(ui, theme, l, false);
        }
    }
    ImGui::EndChild();
}

// The hints, the status line and the Resume button under the panes.
struct BottomBar {
    float button_w, button_h, footer_w, footer_h;
    char hints[160];
};

// Measures the footer without drawing it, because the panes above need to know how much height
// remains. Texts are measured with the wrap width they are later drawn in.
BottomBar bottom_bar(const KestalRuntimeUi *ui, const LauncherTheme &theme, const Layout &l)
{
    BottomBar b{};
    const float avail = ImGui::GetContentRegionAvail().x;
    const float *m = theme.metric;
    float resume = 2.0f * m[kMetricPadding] + ImGui::CalcTextSize("Resume").x;
    if (l.touch)
        resume = std::max(resume, 320.0f);
    // The button takes at most two fifths of the line: with 600 pixels available, the 320 wanted
    // on touch become 240.
    b.button_w = std::min(0.4f * avail, resume);
    const float frame = ImGui::GetFrameHeight();
    // A height of 0 leaves the size of the button to ImGui.
    b.button_h = l.touch ? std::max(0.82f * m[kMetricRow], frame) : 0.0f;
    b.footer_w = std::max(avail - b.button_w - ImGui::GetStyle().ItemSpacing.x, 1.0f);
    if (l.touch)
        std::snprintf(b.hints, sizeof b.hints, "Tap a section or setting");
    else
        std::snprintf(b.hints, sizeof b.hints, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                      ui->config.confirm_hint ? ui->config.confirm_hint : "Select",
                      ui->config.back_hint ? ui->config.back_hint : "Back");
    float text_h = ImGui::CalcTextSize(b.hints, nullptr, false, b.footer_w).y;
    if (ui->status_frames != 0)
        text_h += ImGui::CalcTextSize(ui->status, nullptr, false, b.footer_w).y + ImGui::GetStyle().ItemSpacing.y;
    b.footer_h = std::max(text_h, l.touch ? b.button_h : frame);
    return b;
}

void draw_bottom_bar(KestalRuntimeUi *ui, const LauncherTheme &theme, const BottomBar &b)
{
    ImGui::Separator();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (ImGui::BeginChild("##footer", ImVec2(b.footer_w, b.footer_h), false, flags)) {
        // A wrap position of 0 means the right edge of the footer, matching the width used for
        // measuring.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", b.hints);
        if (ui->status_frames != 0) {
            ImGui::TextColored(colour(theme, LT_ACCENT), "%s", ui->status);
            // Runs after the text is drawn, so a status on its last frame is still shown. The
            // countdown pauses while the menu is not being drawn.
            count_status_down(ui);
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::Button("Resume", ImVec2(b.button_w, b.button_h)))
        kestal_runtime_ui_close(ui);
}

void draw_menu(KestalRuntimeUi *ui, LauncherTheme &theme, const Layout &l, ImVec2 display)
{
    const float e = std::min(display.x, display.y);
    // The background list lies behind every ImGui window, so the game darkens but the menu does
    // not. A dim of 0.6 gives an alpha of 153.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, static_cast<int>(std::lround(ui->backdrop_dim * 255.0f))));
    // On a 1920 x 1080 display without touch this gives 1872 x 1032, which the limits cut to 780 x
    // 680.
    ImVec2 size(display.x - l.margin, display.y - l.margin);
    if (l.max_w > 0.0f)
        size = ImVec2(std::min(size.x, l.max_w), std::min(size.y, l.max_h));
    ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, display.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Declared outside the Begin block so that its pops come after End.
    PushedStyle style;
    push_window_style(style, theme, l, ui->menu_opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->editing)
        flags |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##kestal-runtime-ui", nullptr, flags)) {
        if (l.touch) {
            const ImFont *font = ImGui::GetFont();
            const float type = font->FontSize * font->Scale * ImGui::GetIO().FontGlobalScale;
            // The target size is divided by the size the font already has, since the window scale
            // multiplies it: a 13 pixel font and a shorter edge of 1200 give 43.2 / 13, about 3.3.
            // The scale never goes below 1, so a large font is not shrunk.
            ImGui::SetWindowFontScale(std::clamp(std::clamp(0.036f * e, 34.0f, 48.0f) / type, 1.0f, 4.0f));
        }
        draw_title(ui, theme);
        const BottomBar bar = bottom_bar(ui, theme, l);
        // Kept at 1 or more because a child height of zero or below has another meaning in ImGui:
        // fill the remaining space, less that amount.
        const float content_h = std::max(
            ImGui::GetContentRegionAvail().y - (theme.metric[kMetricPadding] + bar.footer_h + 2.0f), 1.0f);
        draw_panes(ui, theme, l, content_h);
        draw_bottom_bar(ui, theme, bar);
    }
    ImGui::End();
}

} // namespace

extern "C" {

// Draws one frame and applies the mouse input in the same pass, so it has to be called between
// ImGui's NewFrame and Render. Without an engine, an ImGui context or a display area it does
// nothing.
void kestal_runtime_ui_render_imgui(KestalRuntimeUi *ui)
{
    if (!ui || !ImGui::GetCurrentContext())
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0.0f || display.y <= 0.0f)
        return;
    // A fresh copy on each frame, which layout_for may scale in place; a theme kept between frames
    // would grow with every touch frame.
    LauncherTheme theme = launcher_theme_by_name(ui->config.theme);
    const bool touch = (ui->config.layout_flags & KESTAL_RUNTIME_UI_LAYOUT_TOUCH) != 0;
    const Layout l = layout_for(theme, touch, display.x, display.y);
    if (ui->open)
        draw_menu(ui, theme, l, display);
    // Independent of the menu being open, so a toast also shows over the running game. It is
    // checked after the menu, whose callbacks may have changed it.
    if (kestal_runtime_ui_toast_visible(ui))
        draw_toast(ui, theme);
}

// Writes the text shown at the right of a row, cut to the buffer and terminated whenever the
// buffer has room for a byte. A null engine or item leaves it empty.
void kestal_runtime_ui_imgui_value(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, char *buf,
                                   size_t size)
{
    if (!buf || size == 0)
        return;
    buf[0] = '\0';
    if (!ui || !item)
        return;
    if (item->kind == KESTAL_RUNTIME_UI_TEXT) {
        kestal_runtime_ui_current_text(ui, item, buf, size);
        if (!buf[0])
            std::snprintf(buf, size, "(not set)");
        return;
    }
    if (item->kind == KESTAL_RUNTIME_UI_ACTION) {
        std::snprintf(buf, size, "OPEN");
        return;
    }
    int value = 0;
    const char *text = nullptr;
    if (!kestal_runtime_ui_current_value(ui, item, &value)) {
        text = "Unavailable";
    } else if (item->kind == KESTAL_RUNTIME_UI_CHOICE && item->choices) {
        text = rui_choice_label(item, value);
        // No label belongs to the value the host reported, so the row says so instead of showing a
        // wrong choice.
        if (!text)
            text = "Unavailable";
    } else if (item->kind == KESTAL_RUNTIME_UI_TOGGLE) {
        text = value ? "On" : "Off";
    } else if (item->key && std::strcmp(item->key, kGyroKey) == 0) {
        std::snprintf(buf, size, "%.2fx", value / 100.0);
        return;
    } else {
        std::snprintf(buf, size, "%d", value);
        return;
    }
    std::snprintf(buf, size, "%s", text);
}

} // extern "C"
