// draw_ui: the frame, the header with brand mark, title and navigation
// row, the header rule, the body of the current view, the footer and the
// modal pass. With the host's netplay table the frame first follows the
// service into and out of the Lobby view; the netplay views are drawn only
// while netplay is present.
#include "launcher_frame.h"

#include "lobby_view.h"
#include "mods_page.h"
#include "launcher_modals.h"
#include "netplay_pages.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "shell_assets.h"
#include "shell_visuals.h"
#include "shortcut_table.h"

#include <imgui.h>

#include <algorithm>

namespace {

// Builds the launcher's one full-window ImGui window from top to bottom: header, scrolling body,
// footer and dialogs, all inside the same Begin and End. The parts share no state but the model
// and the shell, and each reads m->view for itself when its turn comes, so their order decides
// which view a part sees after a change earlier in the frame. Header items are placed by explicit
// positions and the cursor is then put back below the tallest of them. The body takes the height
// left after a fixed reserve for the footer.
constexpr float kNavWidth = 110.0f, kNavHeight = 34.0f, kNavGap = 6.0f;

bool texture_present(const LauncherTexture &t)
{
    // Id 0 is OpenGL's "no texture". The width test also keeps image_in_box from dividing by zero,
    // as it checks only the height itself.
    return t.id != 0 && t.width > 0;
}

ImTextureID texture_id(const LauncherTexture &t)
{
    // The id is widened to pointer size first, because ImTextureID is a pointer here and the id
    // may be narrower.
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

// The image scaled uniformly into box_w x box_h at the cursor.
void image_in_box(const LauncherTexture &t, float box_w, float box_h, float y)
{
    if (t.height <= 0)
        return;
    // The smaller ratio makes both sides fit. A 480 x 60 image in a 240 x 20 box has ratios 0.5
    // and 0.33, so it is drawn at 160 x 20.
    const float s = std::min(box_w / static_cast<float>(t.width), box_h / static_cast<float>(t.height));
    const ImVec2 size(static_cast<float>(t.width) * s, static_cast<float>(t.height) * s);
    ImGui::SetCursorPosY(y);
    ImGui::Image(texture_id(t), size);
}

void draw_brand(const LauncherModel *m, const LauncherImages &images, float top, float block_h)
{
    const LauncherTexture &b = images.brand;
    if (!texture_present(b))
        return;
    // The profile's own brand image gets a wide box, the stock one a nearly square box of 44 x 33.
    const bool own = m->profile && m->profile->brand_image && *m->profile->brand_image;
    float w = own ? 130.0f : 44.0f, h = own ? 32.0f : 33.0f;
    // The box shrinks to the image's width at full height, at most 130: a 200 x 100 image needs
    // 200 * 32 / 100 = 64 units.
    if (own && b.height > 0)
        w = std::min(130.0f, static_cast<float>(b.width) * h / static_cast<float>(b.height));
    // This repeats the scale that image_in_box will use, because the drawn height must be known
    // beforehand to centre the image in the title block. Change the two together.
    const float s = b.height > 0 ? std::min(w / static_cast<float>(b.width), h / static_cast<float>(b.height)) : 0;
    const float ih = static_cast<float>(b.height) * s;
    image_in_box(b, w, h, top + (block_h - ih) * 0.5f);
    // Keeps the title to the right of the brand instead of below it.
    ImGui::SameLine(0.0f, 12.0f);
}

void draw_title_block(const LauncherModel *m, const LauncherTheme &theme, const LauncherImages &images, float top)
{
    // The brand may have been centred lower, so the title goes back to the header's top.
    ImGui::SetCursorPosY(top);
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    // The font scale belongs to the window and stays until changed; everything drawn later would
    // be enlarged without this.
    ImGui::SetWindowFontScale(1.0f);
    const LauncherTexture &w = images.wordmark;
    if (texture_present(w)) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        // A texture without a height cannot be scaled, so an empty box of the same size keeps the
        // layout.
        if (w.height > 0)
            image_in_box(w, 240.0f, 20.0f, ImGui::GetCursorPosY());
        else
            ImGui::Dummy(ImVec2(240.0f, 20.0f));
    } else if (m->subtitle && *m->subtitle) {
        ImGui::TextColored(theme_slot(theme, LT_DIM_TEXT), "%s", m->subtitle);
    }
    ImGui::EndGroup();
}

// The label is the English text and is translated only for display, which lets callers compare and
// choose buttons by the English name.
bool nav_button(const char *label, float x, float y, ImVec2 size = ImVec2(kNavWidth, kNavHeight))
{
    ImGui::SetCursorPos(ImVec2(x, y));
    return ImGui::Button(launcher_i18n_text(label), size);
}

void draw_dashboard_nav(LauncherModel *m, float right, float y)
{
    const std::vector<std::string> buttons = launcher_nav_buttons(m);
    const float n = static_cast<float>(buttons.size());
    // The row ends at the right edge. Four buttons take 4 * 110 + 3 * 6 = 458 units, so with right
    // at 1000 the first starts at 542.
    float x = right - (n * kNavWidth + (n - 1.0f) * kNavGap);
    for (const std::string &b : buttons) {
        if (b == "Mods") {
            // Read once, so that BeginDisabled and EndDisabled stay paired even though a press
            // between them changes the model.
            const bool allowed = launcher_model_can_open_mods(m);
            if (!allowed)
                ImGui::BeginDisabled();
            if (nav_button("Mods", x, y))
                launcher_model_set_view(m, LM_VIEW_MODS);
            if (!allowed)
                ImGui::EndDisabled();
            if (!allowed && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", launcher_i18n_text("Please select a valid game disc first."));
        } else if (nav_button(b.c_str(), x, y)) {
            // Credits is the fallback: a further name in launcher_nav_buttons needs a case of its
            // own here or it would open the Credits view.
            launcher_model_set_view(m, b == "Settings" ? LM_VIEW_SETTINGS
                                       : b == "Assist Tools" ? LM_VIEW_ASSIST
                                                             : LM_VIEW_CREDITS);
        }
        x += kNavWidth + kNavGap;
    }
}

void draw_nav_row(LauncherModel *m, float right, float top)
{
    const float y = top + 6.0f;
    const int view = m->view;
    if (view == LM_VIEW_DASHBOARD) {
        draw_dashboard_nav(m, right, y);
        return;
    }
    if (view == LM_VIEW_LOBBY)
        return; // the lobby is left only through its own footer
    // The name button is given 170 units left of Back. With right at 1000 it starts at 714 and
    // ends at 884, one gap before Back at 890.
    if (view == LM_VIEW_NETPLAY || view == LM_VIEW_NETPLAY_MODE)
        draw_player_name_button(m, right - kNavWidth - 170.0f - kNavGap, y);
    // Back climbs one level: the Netplay and sign-in views return to the netplay mode page, the
    // others to the Dashboard.
    if (nav_button("< Back", right - kNavWidth, y))
        launcher_model_set_view(m, view == LM_VIEW_NETPLAY || view == LM_VIEW_SIGN_IN ? LM_VIEW_NETPLAY_MODE
                                                                                     : LM_VIEW_DASHBOARD);
}

void draw_header_rule(const LauncherTheme &theme)
{
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // Draw list shapes do not move the cursor, so the position is taken once and the Dummy calls
    // afterwards reserve the space of the rule and the gap below it.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 left = theme_colour(theme, LT_ACCENT, 0.9f), right = theme_colour(theme, LT_ACCENT, 0.15f);
    const ImU32 glow = theme_colour(theme, LT_ACCENT, 0.12f), none = theme_colour(theme, LT_ACCENT, 0.0f);
    dl->AddRectFilledMultiColor(ImVec2(p.x, p.y - 3.0f), ImVec2(p.x + w * 0.5f, p.y + 5.0f), glow, none, none, glow);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), left, right, right, left);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

void draw_header(LauncherModel *m, const LauncherShell &shell)
{
    const float top = ImGui::GetCursorPosY();
    const float line = ImGui::GetTextLineHeight();
    // The title's line at 1.55 scale, the spacing and one normal line below it. With a 13 unit
    // line and 4 units of spacing this is 20.15 + 4 + 13 = 37.15.
    const float block_h = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
    draw_brand(m, shell.images, top, block_h);
    draw_title_block(m, *shell.theme, shell.images, top);
    // Taken before the navigation row is drawn, since that moves the cursor.
    const float bottom = std::max(ImGui::GetCursorPosY(), top + block_h);
    draw_nav_row(m, ImGui::GetWindowContentRegionMax().x, top);
    // The rule goes below whichever is lower, the title block or the navigation buttons, which end
    // 40 units below the top.
    ImGui::SetCursorPosY(std::max(bottom, top + 6.0f + kNavHeight + ImGui::GetStyle().ItemSpacing.y));
    draw_header_rule(*shell.theme);
}

void draw_netplay_body(LauncherModel *m, const LauncherTheme &theme)
{
    if (m->view == LM_VIEW_NETPLAY)
        draw_netplay(m, theme);
    else if (m->view == LM_VIEW_LOBBY)
        draw_lobby(m, theme);
    else if (m->view == LM_VIEW_NETPLAY_MODE)
        draw_netplay_mode_page(m, theme);
    else if (m->view == LM_VIEW_SIGN_IN)
        draw_sign_in_page(m, theme);
}

void draw_body(LauncherModel *m, LauncherShell &shell, int width)
{
    const LauncherTheme &theme = *shell.theme;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0.0f, launcher_body_height(ImGui::GetContentRegionAvail().y)), false);
    ImGui::PopStyleColor(); // the panels inside keep their own background
    switch (m->view) {
    case LM_VIEW_DASHBOARD:
        draw_dashboard_page(m, shell, width);
        break;
    case LM_VIEW_SETTINGS:
        draw_settings_page(m, shell);
        break;
    case LM_VIEW_CONTROLLER:
        draw_controller_page(m, shell);
        break;
    case LM_VIEW_MODS:
        draw_mods(m, theme);
        break;
    case LM_VIEW_ASSIST:
        draw_assist_tools_page(m, shell);
        break;
    case LM_VIEW_CREDITS:
        draw_credits_page(m, theme);
        break;
    default:
        // The netplay views arrive here through the default case; without netplay the body stays
        // empty.
        if (m->offers.netplay)
            draw_netplay_body(m, theme);
        break;
    }
    // ImGui wants EndChild after BeginChild whatever that returned, so no case above may return
    // early.
    ImGui::EndChild();
}

} // namespace

// The names are keys as well as labels: draw_dashboard_nav picks the target view by them, and
// their order is the order on screen.
std::vector<std::string> launcher_nav_buttons(const LauncherModel *m)
{
    std::vector<std::string> b = {"Settings"};
    if (m->mod_provider)
        b.push_back("Mods");
    if (m->assist_tools_offered == 1)
        b.push_back("Assist Tools");
    if (m->credits && *m->credits)
        b.push_back("Credits");
    return b;
}

float launcher_body_height(float available)
{
    // Of 600 units left the body gets 508. Of 150 it would get 58, so the floor of 80 applies and
    // the footer is pushed down.
    return std::max(80.0f, available - 92.0f);
}

void draw_ui(LauncherModel *m, LauncherShell &shell, int width, int)
{
    const LauncherTheme &theme = *shell.theme;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The window's own background is made transparent below so that this backdrop shows through.
    draw_crt_background(theme, vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already used these values; popping them here keeps them from the child windows and
    // dialogs opened inside.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    // Comes before the header so that header, body and footer start from the view the lobby
    // service calls for.
    netplay_follow_lobby(m);
    draw_header(m, shell);
    draw_body(m, shell, width);
    draw_footer(m, shell);
    // Drawn before End, so the popups belong to this window and their ids are formed under it.
    draw_modals(m, shell);
    ImGui::End();
}
