// The Dashboard, Settings and Controller layouts.
#include "page_layout.h"

#include "launcher_settings_file.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Arranges the panels a profile lists into the three views and provides the child windows and gaps
// they are built from. Each frame, page_panel looks a name up in the profile's list and the
// registry, and a null result means the panel is skipped. The Dashboard splits into columns by
// window width, and Settings by whether its widest label fits. These globals carry layout
// decisions to the panels, so they must be set before the panel that reads them is drawn. Fitted
// children work across frames: the end call measures the content and the next begin call uses that
// height.
float g_game_visible_h = 0.0f;
bool g_game_fill_h = false;
bool g_save_fill_h = false;
bool g_settings_two_col = false;

namespace {

constexpr float kWideGameWidth = 400.0f;

// The lists end with a null entry. A missing model, profile or view gives null, which the loops
// over the result accept as an empty list.
const char *const *view_list(const LauncherModel *m, int view)
{
    if (!m || !m->profile)
        return nullptr;
    switch (view) {
    case LM_VIEW_DASHBOARD:
        return m->profile->dashboard_panels;
    case LM_VIEW_SETTINGS:
        return m->profile->settings_panels;
    case LM_VIEW_CONTROLLER:
        return m->profile->controller_panels;
    default:
        return nullptr;
    }
}

float panel_gap(const LauncherTheme &t)
{
    return t.metric[LT_METRIC_LABEL_GAP];
}

void draw_panel(const LauncherPanel *p, LauncherModel *m, LauncherShell &shell)
{
    if (p)
        p->draw(m, shell);
}

// The panels of the Dashboard that apply this frame.
struct DashboardPanels {
    const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

DashboardPanels dashboard_panels(const LauncherModel *m)
{
    return {page_panel(m, LM_VIEW_DASHBOARD, "game"), page_panel(m, LM_VIEW_DASHBOARD, "controller"),
            page_panel(m, LM_VIEW_DASHBOARD, "save"), page_panel(m, LM_VIEW_DASHBOARD, "tpak"),
            page_panel(m, LM_VIEW_DASHBOARD, "identity")};
}

// Each present panel after a vertical gap.
void draw_after_gaps(std::initializer_list<const LauncherPanel *> panels, LauncherModel *m, LauncherShell &shell)
{
    for (const LauncherPanel *p : panels)
        if (p) {
            page_vertical_gap(panel_gap(*shell.theme));
            draw_panel(p, m, shell);
        }
}

// The right column of the wide Dashboard beside the game panel.
void draw_right_column(const DashboardPanels &d, LauncherModel *m, LauncherShell &shell)
{
    const float gap = panel_gap(*shell.theme);
    // Without a save panel the column takes the remaining height and scrolls by itself, matching
    // the game column, which fills its height in the same case.
    if (!d.save) {
        begin_clear_child("dash_r", ImVec2(0.0f, 0.0f));
        draw_panel(d.controller, m, shell);
        draw_after_gaps({d.tpak, d.identity}, m, shell);
        ImGui::EndChild();
        return;
    }
    // One or two players make a short list, so the whole column grows with its content.
    if (launcher_model_visible_player_count(m) < 3) {
        begin_fitted_child("dash_r", ImGui::GetContentRegionAvail().x, false);
        draw_panel(d.controller, m, shell);
        draw_after_gaps({d.tpak, d.identity, d.save}, m, shell);
        end_fitted_child();
        return;
    }
    // Many players: their list scrolls in a child of its own, and the save
    // panel fills what is left below.
    const ImVec2 room = ImGui::GetContentRegionAvail();
    // This outer child must not scroll, or the wheel would move the save panel along with the
    // player list.
    begin_clear_child("dash_r", ImVec2(room.x, std::max(room.y, 80.0f)),
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Keeps 300 and a gap free under the list, but gives the list at least 100. With 700 available
    // and a gap of 12 the list gets 388; with 350 it would get 38 and is raised to 100. Panels
    // drawn between the list and the save panel take their height out of what remains.
    const float list_h = std::max(ImGui::GetContentRegionAvail().y - 300.0f - gap, 100.0f);
    begin_clear_child("dash_ctrl", ImVec2(0.0f, list_h));
    draw_panel(d.controller, m, shell);
    ImGui::EndChild();
    draw_after_gaps({d.tpak, d.identity}, m, shell);
    page_vertical_gap(gap);
    // Raised for this one call and lowered right after, so the save panel doesn't stretch in the
    // other arrangements.
    g_save_fill_h = true;
    draw_panel(d.save, m, shell);
    g_save_fill_h = false;
    ImGui::EndChild();
}

void draw_wide_dashboard(const DashboardPanels &d, LauncherModel *m, LauncherShell &shell)
{
    const float gap = panel_gap(*shell.theme);
    if (d.game) {
        // Has to be settled before the game panel is drawn, because that panel chooses its kind of
        // child window by it.
        g_game_fill_h = !d.save;
        if (d.save) {
            begin_fitted_child("dash_l", kWideGameWidth, false);
            draw_panel(d.game, m, shell);
            end_fitted_child();
        } else {
            begin_clear_child("dash_l", ImVec2(kWideGameWidth, 0.0f));
            draw_panel(d.game, m, shell);
            ImGui::EndChild();
        }
        // The right column is built around the controller panel and is left out as a whole without
        // it.
        if (!d.controller)
            return;
        // Continues on the line of the last item, so the left child must have just ended.
        ImGui::SameLine(0.0f, gap);
    } else if (!d.controller) {
        return;
    }
    draw_right_column(d, m, shell);
}

void draw_narrow_dashboard(const DashboardPanels &d, LauncherModel *m, LauncherShell &shell)
{
    // A wide frame may have left the flag set; in the single column the panel must fit its content
    // so that the panels below it stay reachable.
    if (d.game)
        g_game_fill_h = false;
    for (const LauncherPanel *p : {d.game, d.controller, d.tpak, d.identity, d.save})
        draw_panel(p, m, shell);
}

// A Settings panel in its column child: fixed at 240 for a compact panel
// beside another, else as high as its content.
void draw_settings_cell(const char *id, const LauncherPanel *p, bool compact, float width, LauncherModel *m,
                        LauncherShell &shell)
{
    if (g_settings_two_col && compact) {
        begin_clear_child(id, ImVec2(width, 240.0f));
        draw_panel(p, m, shell);
        ImGui::EndChild();
        return;
    }
    begin_fitted_child(id, width, false);
    draw_panel(p, m, shell);
    end_fitted_child();
}

// The bottom of the last item in the window's local coordinates.
float last_item_bottom()
{
    // Turns a screen position into the coordinates SetCursorPos takes, which include scrolling. An
    // item ending at 500 in a window at 100 scrolled by 50 gives 450. Call it directly after the
    // item, before another one is submitted.
    return ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
}

bool is_psx(const LauncherModel *m)
{
    return system_profile_is_psx(m->profile);
}

// Where the Settings columns stand once video and audio are drawn.
struct SettingsColumns {
    // The bottoms are window-local and mark where the next panel of each column may begin, before
    // the gap is added.
    ImVec2 origin;
    bool audio;
    float right_x, left_bottom, right_bottom;
};

// The video panel in "set_l", the audio panel in "set_r" beside it (two
// columns) or under it.
SettingsColumns draw_video_and_audio(LauncherModel *m, LauncherShell &shell, float column)
{
    const float gap = panel_gap(*shell.theme);
    const LauncherPanel *video = page_panel(m, LM_VIEW_SETTINGS, "video");
    const LauncherPanel *audio = page_panel(m, LM_VIEW_SETTINGS, "audio");
    SettingsColumns c{ImGui::GetCursorPos(), audio != nullptr, 0.0f, 0.0f, 0.0f};
    // Starting at the origin means that an absent panel adds no height to its column.
    c.right_x = c.origin.x;
    c.left_bottom = c.right_bottom = c.origin.y;
    if (video) {
        draw_settings_cell("set_l", video, settings_video_compact(m), column, m, shell);
        c.left_bottom = last_item_bottom();
    }
    if (!audio)
        return c;
    // Two columns put audio on the video panel's line. In one column the cursor is set outright,
    // so the distance is the gap and not ImGui's item spacing.
    if (video && g_settings_two_col)
        ImGui::SameLine(0.0f, gap);
    else if (video)
        ImGui::SetCursorPosY(c.left_bottom + gap);
    c.right_x = ImGui::GetCursorPosX();
    draw_settings_cell("set_r", audio, settings_audio_compact(m), column, m, shell);
    c.right_bottom = last_item_bottom();
    // With a single stack both columns end at the same place, so later panels go under audio.
    if (!video || !g_settings_two_col)
        c.left_bottom = c.right_bottom;
    return c;
}

// The profile's other right-column panels (and the PlayStation's hotkeys)
// under the audio panel, or in the page flow without one; whether the
// hotkeys were among them.
bool draw_right_column_panels(LauncherModel *m, LauncherShell &shell, SettingsColumns c, float column)
{
    const float gap = panel_gap(*shell.theme);
    bool placed = false, hotkeys_placed = false;
    // Follows the profile's order, which therefore decides the order from top to bottom.
    for (const char *const *n = view_list(m, LM_VIEW_SETTINGS); n && *n; ++n) {
        const bool hotkeys = std::strcmp(*n, "hotkeys") == 0;
        // Video and audio are already on the page. Hotkeys on other systems are left to
        // draw_settings_page, which draws them when this function reports false.
        if (std::strcmp(*n, "video") == 0 || std::strcmp(*n, "audio") == 0 || (hotkeys && !is_psx(m)))
            continue;
        const LauncherPanel *p = page_panel(m, LM_VIEW_SETTINGS, *n);
        if (!p || !(p->column == 1 || hotkeys))
            continue;
        if (c.audio) {
            char id[64];
            std::snprintf(id, sizeof id, "set_r_%s", *n);
            // Ending a child returns the cursor to the left margin, so the column position is
            // restored for each panel. After a bottom of 300 and with a gap of 12, the next one
            // starts at 312.
            ImGui::SetCursorPos(ImVec2(c.right_x, c.right_bottom + gap));
            begin_fitted_child(id, column, false);
            draw_panel(p, m, shell);
            end_fitted_child();
            c.right_bottom = last_item_bottom();
        } else {
            draw_panel(p, m, shell);
        }
        placed = true;
        hotkeys_placed = hotkeys_placed || hotkeys;
    }
    // Moves below the longer column, so that whatever follows overlaps neither. Without a placed
    // panel the cursor is left where the audio panel put it.
    if (c.audio && placed)
        ImGui::SetCursorPos(ImVec2(c.origin.x, std::max(c.left_bottom, c.right_bottom) + gap));
    return hotkeys_placed;
}

} // namespace

const LauncherPanel *page_panel(const LauncherModel *m, int view, const char *name)
{
    // The first entry with the name decides; a null name matches nothing. Availability is asked
    // again on each call, so a panel can come and go as the model changes.
    const char *const *list = view_list(m, view);
    for (const char *const *n = list; n && *n; ++n)
        if (name && std::strcmp(*n, name) == 0) {
            const LauncherPanel *p = launcher_panel_find(name);
            return p && launcher_panel_available(p, m) ? p : nullptr;
        }
    return nullptr;
}

void draw_dashboard_page(LauncherModel *m, LauncherShell &shell, int width)
{
    // Must be read before anything is drawn, since the available height shrinks as items are
    // added.
    g_game_visible_h = ImGui::GetContentRegionAvail().y;
    const DashboardPanels d = dashboard_panels(m);
    if (width >= PAGE_WIDE_MIN)
        draw_wide_dashboard(d, m, shell);
    else
        draw_narrow_dashboard(d, m, shell);
}

bool settings_two_columns(float available, float gap, float label_width)
{
    // A column must hold the label, 150 for the control and three gaps. With a gap of 12 and a
    // label of 180 it needs 366: 900 available gives columns of 444 and passes, while 740 gives
    // 364 and stays at one column.
    return (available - gap) * 0.5f >= gap * 3.0f + 150.0f + label_width;
}

void draw_settings_column_panel(const char *id, bool fill, LauncherModel *m, LauncherShell &shell,
                                void (*body)(LauncherModel *, LauncherShell &))
{
    if (fill) {
        ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        body(m, shell);
        ImGui::EndChild();
        return;
    }
    begin_fitted_child(id, 0.0f, true);
    body(m, shell);
    end_fitted_child();
}

// True when none of these options is offered. An option that adds a row to the video panel has to
// be listed here as well, or the panel would be held to the fixed 240 height in two columns.
bool settings_video_compact(const LauncherModel *m)
{
    const LauncherOffers &o = m->offers;
    return !(o.window_sizes || launcher_model_renderer_offered(m) || o.internal_resolution || o.supersampling ||
             o.anti_aliasing || o.skip_fmv || o.texture_filter || o.screen_model || o.scanlines || o.fmv_filter ||
             o.interpolation || o.rewind || o.shader ||
             o.sharp_scaling || o.affine_smoothing || o.frame_blend || o.vsync || o.run_ahead ||
             o.integer_scaling || o.hd_pack || m->aspects.count > 0 || m->aspect_mask != 0 ||
             m->display_layouts.count > 0);
}

bool settings_audio_compact(const LauncherModel *m)
{
    return !m->offers.hq_sound && m->languages.count <= 0 && m->audio_devices.count <= 0;
}

void draw_settings_page(LauncherModel *m, LauncherShell &shell)
{
    const float available = ImGui::GetContentRegionAvail().x;
    // Measures the translated label, so the same window may get one or two columns depending on
    // the language. The flag must be set before the cells are drawn, because they read it.
    g_settings_two_col = settings_two_columns(available, panel_gap(*shell.theme),
                                              ImGui::CalcTextSize(launcher_i18n_text("Affine background smoothing")).x);
    const float column = g_settings_two_col ? (available - panel_gap(*shell.theme)) * 0.5f : available;
    const SettingsColumns c = draw_video_and_audio(m, shell, column);
    const bool hotkeys_placed = draw_right_column_panels(m, shell, c, column);
    if (!hotkeys_placed)
        draw_panel(page_panel(m, LM_VIEW_SETTINGS, "hotkeys"), m, shell);
}

void draw_controller_page(LauncherModel *m, LauncherShell &shell)
{
    draw_panel(page_panel(m, LM_VIEW_CONTROLLER, "controller_config"), m, shell);
}

void begin_fitted_child(const char *id, float width, bool border, ImGuiWindowFlags flags)
{
    // The key is taken in the parent, before the child begins; inside the child the same id would
    // hash to another value.
    const ImGuiID key = ImGui::GetID(id);
    const float height = ImGui::GetStateStorage()->GetFloat(key, 80.0f);
    if (!border)
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Scroll bars are off because the height lags one frame behind the content, and a bar would
    // flicker whenever the content grows.
    ImGui::BeginChild(id, ImVec2(width, height), border, flags | ImGuiWindowFlags_NoScrollbar);
    if (!border)
        ImGui::PopStyleColor();
    // The child's own storage remembers the parent's key until it ends.
    ImGui::GetStateStorage()->SetInt(ImGui::GetID("##fitted_key"), static_cast<int>(key));
}

void end_fitted_child(void)
{
    // Must run while the fitted child is still the current window, as both the key and the
    // measured extent belong to it.
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    const ImGuiID key = static_cast<ImGuiID>(ImGui::GetStateStorage()->GetInt(ImGui::GetID("##fitted_key")));
    const float top = w->Pos.y;
    // The cursor maximum is in screen coordinates, so the top is subtracted. A top of 100, content
    // down to 340 and a padding of 8 give 248. The minimum of 1 matters because ImGui reads a
    // height of 0 as the rest of the window.
    const float height = std::max(1.0f, w->DC.CursorMaxPos.y - top + w->WindowPadding.y);
    ImGui::EndChild();
    // After EndChild the current storage is the parent's again, which is where begin_fitted_child
    // looks the height up.
    ImGui::GetStateStorage()->SetFloat(key, height);
    // The parent measures the child at its new height already in this
    // frame, so that nested children settle together.
    ImGuiWindow *parent = ImGui::GetCurrentWindow();
    parent->DC.CursorMaxPos.y = std::max(parent->DC.CursorMaxPos.y, top + height);
}

void page_vertical_gap(float gap)
{
    // ImGui has already moved the cursor past the item spacing, so that is taken back first. With
    // an item ending at 100, a spacing of 8 and a gap of 4, the cursor goes from 108 to 104.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap);
}

void begin_clear_child(const char *id, ImVec2 size, ImGuiWindowFlags flags)
{
    // The colour is popped as soon as the child has begun, so children nested inside keep their
    // own background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, size, false, flags);
    ImGui::PopStyleColor();
}
