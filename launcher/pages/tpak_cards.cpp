// The transfer pak cards.
#include "tpak_cards.h"

#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "shell_assets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

ImVec4 slot(const LauncherTheme &t, int s)
{
    return theme_slot(t, s);
}

// An empty path is the only mark of an empty pak, so whether the pak is plugged in is a separate
// question, asked through launcher_model_tpak_enabled. port is used as an array index without a
// check and must be a valid port.
bool has_cartridge(const LauncherModel *m, int port)
{
    return m->settings.transfer_pak_cart[port][0] != '\0';
}

// The texture fitted inside w x h, or that space left empty.
void fitted_image(const LauncherTexture &t, float w, float h)
{
    // Both paths submit one item, so the layout around a picture that failed to load still works.
    // The size test also keeps the two divisions below from dividing by zero.
    if (!t.id || t.width <= 0 || t.height <= 0) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // The smaller of the two ratios lets the whole picture fit without distortion. A 200 x 100
    // texture in 88 x 112 gives min(0.44, 1.12) = 0.44 and is drawn 88 x 44. Small textures are
    // enlarged, since the ratio may exceed 1.
    const float s = std::min(w / static_cast<float>(t.width), h / static_cast<float>(t.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)),
                 ImVec2(static_cast<float>(t.width) * s, static_cast<float>(t.height) * s));
}

void elided(const char *text, float width, ImVec4 colour)
{
    char out[160];
    elide_left(text, width, out, sizeof out);
    // The text goes through "%s" because titles and file names may hold a percent sign, which
    // would otherwise be read as a format.
    ImGui::TextColored(colour, "%s", out);
}

void draw_cartridge_text(const LauncherModel *m, const LauncherTheme &t, int port, float x, float y, float width)
{
    const bool cart = has_cartridge(m, port);
    const KestalLauncherCCartInfo &info = m->pak_info[port];
    const bool valid = m->pak_info_valid[port] != 0;
    // The order of the tests matters: without a cartridge path the record is not consulted at all,
    // so a leftover record cannot show. With a path, the title is used only from a valid record
    // that has one; otherwise the name comes from the path.
    const char *title = !cart                   ? launcher_i18n_text("Empty")
                        : valid && info.title[0] ? info.title
                                                 : lm_final_component(m->settings.transfer_pak_cart[port]);
    ImGui::SetCursorPos(ImVec2(x, y));
    elided(title, width, slot(t, cart ? LT_TEXT : LT_DIM_TEXT));
    const char *save = !cart                       ? launcher_i18n_text("No cartridge")
                       : !valid || !info.save_note[0] ? launcher_i18n_text("No save data")
                                                      : info.save_note;
    ImGui::SetCursorPos(ImVec2(x, y + ImGui::GetTextLineHeight() + 4.0f));
    elided(save, width, slot(t, LT_DIM_TEXT));
}

void draw_battery_save(LauncherModel *m, const LauncherTheme &t, int port, float width)
{
    ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text("Battery save"));
    const char *save = m->settings.transfer_pak_save[port];
    elided(save[0] ? lm_final_component(save) : launcher_i18n_text("Default (runtime chooses)"), width, slot(t, LT_TEXT));
    const float gap = t.metric[LT_METRIC_GAP];
    // Two buttons and the gap between them fill the width exactly: 420 with a gap of 8 gives 206
    // each.
    const float button = (width - gap) * 0.5f;
    // The callback keeps m and port by value, so the model must still exist when the picker calls
    // it. A null path leaves the present save as it is.
    if (ImGui::Button(launcher_i18n_text("Browse save..."), ImVec2(button, 26.0f)))
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char *p) {
            if (p)
                launcher_model_set_tpak_save(m, port, p);
        });
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(launcher_i18n_text("Use default"), ImVec2(button, 26.0f)))
        launcher_model_set_tpak_save(m, port, "");
}

} // namespace

PakGrid pak_grid(int cards, float available, float gap)
{
    // Columns of 300 have one gap fewer than their number, so a gap is added to both sides of the
    // division. With 640 available and a gap of 10, 650 / 310 gives 2 columns, each (640 - 10) / 2
    // = 315 wide. The upper bound of at least 1 keeps the clamp valid when cards is 0.
    const int columns = std::clamp(static_cast<int>((gap + available) / (300.0f + gap)), 1, std::max(cards, 1));
    const float width = (available - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
    return {columns, width < 1.0f ? available : width};
}

void pak_body_transfer(LauncherModel *m, const LauncherTheme &t, const LauncherImages &images, int port)
{
    const float w = std::min(420.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 origin = ImGui::GetCursorPos();
    // Everything is placed by offsets from origin: the 88 wide pak picture, then a column starting
    // at 100. At the full 420 the buttons are 320 wide; the floor of 80 keeps them usable in a
    // narrow card.
    const float x1 = origin.x + 100.0f, button = std::max(80.0f, w - 100.0f);
    const bool cart = has_cartridge(m, port);
    fitted_image(images.tpak, 88.0f, 112.0f);
    ImGui::SetCursorPos(ImVec2(x1, origin.y));
    // The host's cartridge record names no colour of the cartridge: the
    // empty cartridge's picture stands for every one.
    fitted_image(images.cart[0], 28.0f, 28.0f);
    draw_cartridge_text(m, t, port, x1 + 32.0f, origin.y + 2.0f, button - 32.0f);
    ImGui::SetCursorPos(ImVec2(x1, origin.y + 48.0f));
    if (ImGui::Button(launcher_i18n_text(cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(button, 30.0f)))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char *p) {
                         if (p)
                             launcher_model_set_tpak_rom(m, port, p);
                     });
    if (!cart) {
        ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122.0f));
        // Moving the cursor does not by itself enlarge an ImGui window. The empty item makes the
        // card count its height down to 122, just below the 112 tall picture.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }
    ImGui::SetCursorPos(ImVec2(x1, origin.y + 80.0f));
    if (ImGui::Button(launcher_i18n_text("Remove"), ImVec2(button, 26.0f))) {
        launcher_model_clear_tpak(m, port);
        // Asked after the clear, because the toggle only flips the state: calling it on a pak that
        // is still enabled would unplug it.
        if (!launcher_model_tpak_enabled(m, port))
            launcher_model_toggle_tpak(m, port); // the emptied pak stays plugged in
    }
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122.0f));
    draw_battery_save(m, t, port, w);
}

void draw_pak_card(LauncherModel *m, const LauncherTheme &t, const LauncherImages &images, int port, float width)
{
    char outer[16], inner[16], caption[96];
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    begin_fitted_child(outer, width, false);
    begin_fitted_child(inner, width, true);
    // The cards repeat button labels such as "Remove", so the port is put into the ID scope to
    // tell them apart.
    ImGui::PushID(port);
    std::snprintf(caption, sizeof caption, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1,
                  launcher_i18n_text(launcher_model_tpak_enabled(m, port) ? "Transfer Pak" : "None"));
    // Only ASCII letters are raised. The bytes of multi-byte UTF-8 characters in a translated
    // caption fall outside a to z and pass unchanged.
    for (char *c = caption; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    eyebrow_tracked(t, caption);
    pak_body_transfer(m, t, images, port);
    ImGui::PopID();
    end_fitted_child();
    end_fitted_child();
}

void pak_kind_picker(LauncherModel *m, int port, float width)
{
    const bool on = launcher_model_tpak_enabled(m, port);
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(on ? "Transfer Pak" : "None"))) {
        // The model offers a toggle, not a setter, so picking the entry that is already current
        // must do nothing. on is read once before the combo, so at most one of the two entries can
        // toggle.
        if (ImGui::Selectable(launcher_i18n_text("None"), !on) && on)
            launcher_model_toggle_tpak(m, port);
        if (ImGui::Selectable(launcher_i18n_text("Transfer Pak"), on) && !on)
            launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void panel_tpak_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *theme = shell.theme;
    int ports[LM_PAK_PORTS], cards = 0;
    // The enabled ports are gathered first because the grid needs their number before the first
    // card is drawn. The second bound keeps ports from overflowing if the model reports more ports
    // than LM_PAK_PORTS.
    for (int p = 0; p < launcher_model_pak_ports(m) && cards < LM_PAK_PORTS; ++p)
        if (launcher_model_tpak_enabled(m, p))
            ports[cards++] = p;
    if (cards == 0)
        return;
    const float gap = theme->metric[LT_METRIC_LABEL_GAP];
    const PakGrid grid = pak_grid(cards, ImGui::GetContentRegionAvail().x, gap);
    for (int k = 0; k < cards; ++k) {
        // A card stays on the line unless it starts a row: with 3 cards in 2 columns, card 1
        // follows card 0 and card 2 opens the second row.
        if (k > 0 && k % grid.columns != 0)
            ImGui::SameLine(0.0f, gap);
        else if (k > 0)
            page_vertical_gap(gap);
        draw_pak_card(m, *theme, shell.images, ports[k], grid.width);
    }
}
