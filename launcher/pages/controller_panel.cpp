// The controller panel and the input-source list.
#include "controller_panel.h"

#include "controller_view.h"

#include "launcher_backend.h"
#include "launcher_binds.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "psx_pad_profiles.h"
#include "shell_assets.h"
#include "shell_visuals.h"
#include "snes_gamepad.h"
#include "tpak_cards.h"
#include "core/base/text_compare.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws the card of the player chosen by a tab and builds the list of input sources that can be
// assigned to that player. The panel settles the tab first, then draws the card, whose combo lists
// the sources. A pick is written to the model first; the binding layer is then told, for the
// profiles that need it, to apply the pad's profile or refresh the labels. The gamepad list is
// rebuilt from the model and the shell's pads whenever it is drawn, and the chosen tab is the
// state kept between frames.
enum { kSourceNone = 0, kSourceKeyboard = 1, kSourceGamepad = 2 };
// The most gamepads the list holds; later ones are dropped.
constexpr size_t kMaxEntries = 32;

// Counts from 0. It can be left beyond the last player when fewer become visible, so
// panel_controller_draw checks it before use.
int s_player_tab = 0;

ImVec4 slot(const LauncherTheme &t, int s)
{
    return theme_slot(t, s);
}

int source_of(const LauncherModel *m, int player)
{
    return m->settings.input_source[player];
}

std::string player_guid(const LauncherModel *m, int player)
{
    const char *g = m->settings.gamepad_guid[player];
    // The length is bounded by the field's size, so a GUID that fills the array without a
    // terminator is still read correctly.
    return std::string(g, strnlen(g, sizeof m->settings.gamepad_guid[player]));
}

// The bare word "Gamepad" counts as no name, so that callers fall back to a better one.
bool meaningful(const std::string &name)
{
    return !name.empty() && name != "Gamepad";
}

// Returns a pointer into the caller's array, valid as long as that array is; null when no
// connected pad has the GUID.
const LauncherGamepadInfo *connected_pad(const std::string &guid, const LauncherGamepadInfo *pads, int count)
{
    for (int i = 0; i < count; ++i)
        if (text_same_guid(guid, pads[i].guid))
            return &pads[i];
    return nullptr;
}

// Tells a profile's own list from the built-in pair. True guarantees at least one entry, so widths
// may be divided by the count.
bool has_pad_type_list(const LauncherModel *m)
{
    return m->profile && m->profile->pad_types && m->profile->pad_type_count > 0;
}

// A button in the tab colours: face colour 7 with colour 9 text when
// current, else faces 4, 5 and 7 with the text colour given.
bool tab_button(const char *label, ImVec2 size, bool current, int text, const LauncherTheme &t)
{
    const ImVec4 face = slot(t, current ? LT_PRIMARY : LT_BUTTON);
    ImGui::PushStyleColor(ImGuiCol_Button, face);
    // The current button keeps its face under the mouse, as pressing it would change nothing.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, current ? face : slot(t, LT_SELECTED));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, slot(t, LT_PRIMARY));
    ImGui::PushStyleColor(ImGuiCol_Text, slot(t, current ? LT_ON_PRIMARY : text));
    const bool clicked = ImGui::Button(label, size);
    // Must equal the four pushes above, or the colours would leak into later widgets.
    ImGui::PopStyleColor(4);
    return clicked;
}

void draw_tabs(const LauncherModel *m, const LauncherTheme &t, int players)
{
    // Four tabs in 400 get (400 - 12) / 4 = 97 each. Two would get 198 and are held at 120.
    const float width = std::min(120.0f, (ImGui::GetContentRegionAvail().x - 4.0f * (players - 1)) / players);
    for (int i = 0; i < players; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, 4.0f);
        char label[48];
        // The id rests on the index alone, so a tab stays the same widget when the language
        // changes its caption.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", launcher_i18n_text("PLAYER"), i + 1, i);
        const int text = source_of(m, i) != kSourceNone ? LT_TEXT : LT_DIM_TEXT;
        // The panel reads the tab after this loop, so the card of a newly clicked player is drawn
        // in the same frame.
        if (tab_button(label, ImVec2(width, 30.0f), i == s_player_tab, text, t))
            s_player_tab = i;
    }
    page_vertical_gap(t.metric[LT_METRIC_GAP]);
}

void draw_pad_picture(const LauncherModel *m, const LauncherImages &images, int player, float width)
{
    const LauncherTexture &pic = controller_pad_picture(m, player, images);
    ImVec2 size(120.0f, 78.0f);
    if (pic.id && pic.width > 0 && pic.height > 0) {
        // The smaller ratio keeps the proportions inside 120 by 78: a picture of 240 by 100 is
        // scaled by 0.5 to 120 by 50.
        const float s = std::min(120.0f / static_cast<float>(pic.width), 78.0f / static_cast<float>(pic.height));
        size = ImVec2(static_cast<float>(pic.width) * s, static_cast<float>(pic.height) * s);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - size.x) * 0.5f));
    if (pic.id)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)), size);
    else
        ImGui::Dummy(size);
}

void draw_pad_types(LauncherModel *m, const LauncherTheme &t, int player, float width)
{
    // Used when the profile lists no types. The ids are pad modes, and controller_pad_picture
    // relies on 2 being the digital one.
    static const SystemProfilePadType kDefault[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const bool listed = has_pad_type_list(m);
    const SystemProfilePadType *types = listed ? m->profile->pad_types : kDefault;
    // At most eight buttons share the width; further types in the profile are not shown.
    const int k = listed ? std::min(m->profile->pad_type_count, 8) : 2;
    const float w = (width - 4.0f * (k - 1)) / k;
    // Read once before the loop, so a click changes the highlighted button on the next draw.
    const int mode = launcher_model_pad_mode(m, player);
    for (int i = 0; i < k; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, 4.0f);
        ImGui::PushID(i);
        const char *label = launcher_i18n_text(types[i].label);
        // Applies to the built-in pair alone; in a profile's own list, id 1 may mean something
        // else and stays clickable.
        if (!listed && types[i].id == 1 && source_of(m, player) == kSourceKeyboard) {
            // The keyboard plays no analog pad: the button stands, inert.
            ImGui::PushStyleColor(ImGuiCol_Button, slot(t, LT_BUTTON));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, slot(t, LT_BUTTON));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, slot(t, LT_BUTTON));
            ImGui::PushStyleColor(ImGuiCol_Text, slot(t, LT_DIM_TEXT));
            ImGui::BeginDisabled();
            ImGui::Button(label, ImVec2(w, 30.0f));
            ImGui::EndDisabled();
            ImGui::PopStyleColor(4);
        } else if (tab_button(label, ImVec2(w, 30.0f), types[i].id == mode, LT_TEXT, t)) {
            launcher_model_set_pad_mode(m, player, types[i].id);
        }
        ImGui::PopID();
    }
    page_vertical_gap(6.0f);
}

void draw_status(const LauncherModel *m, const LauncherTheme &t, int player, float half)
{
    // Follows the player's stored source alone; the shell's list of pads is not consulted.
    const bool assigned = source_of(m, player) != kSourceNone;
    const char *text = launcher_i18n_text(assigned ? "connected" : "not assigned");
    const ImVec4 c = slot(t, assigned ? LT_GOOD : LT_DIM_TEXT);
    const float text_w = ImGui::CalcTextSize(text).x;
    // Centres the dot, the gap and the text as one group: with half 150 and text 60, it starts
    // (150 - 76) / 2 = 37 in. A text too long for its half starts at the left edge.
    const float start = ImGui::GetCursorPosX() + std::max(0.0f, (half - (10.0f + 6.0f + text_w)) * 0.5f);
    ImGui::SetCursorPosX(start);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // 16 down is the middle of the 32 high button beside it.
    const ImVec2 centre(p.x + 5.0f, p.y + 16.0f);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Filled against outlined, so the two states differ in shape as well as colour.
    if (assigned)
        dl->AddCircleFilled(centre, 5.0f, ImGui::ColorConvertFloat4ToU32(c));
    else
        dl->AddCircle(centre, 5.0f, ImGui::ColorConvertFloat4ToU32(c), 0, 1.5f);
    ImGui::Dummy(ImVec2(10.0f, 32.0f));
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(c, "%s", text); // on the Configure button's text line
}

void draw_player_card(LauncherModel *m, const LauncherShell &shell, int player)
{
    const LauncherTheme &t = *shell.theme;
    char caption[48];
    std::snprintf(caption, sizeof caption, "%s %d", launcher_i18n_text("PLAYER"), player + 1);
    eyebrow_tracked(t, caption);
    const float inner = ImGui::GetContentRegionAvail().x;
    draw_pad_picture(m, shell.images, player, inner);
    page_vertical_gap(6.0f);
    // Both offers are needed: one for pad types at all, one for choosing them per player.
    if (m->offers.pad_types && m->offers.player_pad_types)
        draw_pad_types(m, t, player, inner);
    ImGui::SetNextItemWidth(inner);
    if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(m, player)))) {
        draw_source_selectables(m, shell, player);
        ImGui::EndCombo();
    }
    page_vertical_gap(4.0f);
    const float gap = t.metric[LT_METRIC_GAP];
    const float half = (inner - gap) * 0.5f;
    if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(half, 32.0f)))
        launcher_model_open_config(m, player);
    ImGui::SameLine(0.0f, gap);
    draw_status(m, t, player, half);
    // Ports are the first players, so comparing the index with their count tells whether this one
    // has a port.
    if (player < launcher_model_pak_ports(m)) {
        page_vertical_gap(6.0f);
        pak_kind_picker(m, player, inner);
    }
}

// Selectable helpers; each returns whether it was clicked.
bool item(const char *label, bool selected, bool enabled = true)
{
    return ImGui::Selectable(label, selected, enabled ? 0 : ImGuiSelectableFlags_Disabled);
}

void draw_keyboard_items(LauncherModel *m, int player)
{
    const int source = source_of(m, player);
    const bool psx = system_profile_is_psx(m->profile);
    // The first player gets two keyboard entries where a mouse is offered. Both have the keyboard
    // as source, so the mouse setting decides which is marked, and the early return keeps the
    // plain entry from appearing twice.
    if (player == 0 && m->offers.mouse) {
        const bool mouse = m->settings.keyboard_mouse_p1 != 0;
        if (item(launcher_i18n_text("Keyboard + Mouse"), source == kSourceKeyboard && mouse))
            launcher_model_set_mouse_source(m, 1);
        if (item(launcher_i18n_text("Keyboard"), source == kSourceKeyboard && !mouse)) {
            launcher_model_set_mouse_source(m, 0);
            if (psx)
                launcher_binds_refresh(m);
        }
        return;
    }
    if (item(launcher_i18n_text("Keyboard"), source == kSourceKeyboard)) {
        launcher_model_set_source(m, player, kSourceKeyboard, 0, nullptr, nullptr);
        if (psx)
            launcher_binds_refresh(m);
    }
}

void draw_nes_gamepads(LauncherModel *m, const LauncherShell &shell, int player)
{
    const int device = m->settings.gamepad_device[player];
    const std::string guid = player_guid(m, player);
    for (int i = 0; i < shell.pad_count; ++i) {
        const LauncherGamepadInfo &pad = shell.pads[i];
        // The stored device is the pad's id plus 1, which leaves 0 free for "no device": id 0 is
        // stored as 1. With a device stored, two pads of the same GUID can be told apart; without
        // one, the GUID decides.
        const bool selected = source_of(m, player) == kSourceGamepad &&
                              (device ? device == static_cast<int>(pad.id) + 1 : text_same_guid(guid, pad.guid));
        ImGui::PushID(i);
        if (item(pad.name, selected))
            launcher_model_set_source(m, player, kSourceGamepad, static_cast<int>(pad.id), pad.name, pad.guid);
        ImGui::PopID();
    }
    if (shell.pad_count == 0)
        item(launcher_i18n_text("(no gamepad connected)"), false, false);
}

// Call it after the source is set: it passes just the model and the player, so the chosen pad has
// to be in the model already. The PS1 call counts players from 0 and the SNES call from 1. Other
// profiles need nothing here.
void apply_chosen_pad(LauncherModel *m, int player)
{
    if (system_profile_is_psx(m->profile)) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (system_profile_is(m->profile, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    } else if (system_profile_is(m->profile, "n64")) {
        launcher_binds_refresh(m);
    }
}

void draw_listed_gamepads(LauncherModel *m, const LauncherShell &shell, int player)
{
    const std::vector<SourceEntry> entries = source_gamepad_entries(m, player, shell.pads, shell.pad_count);
    for (size_t i = 0; i < entries.size(); ++i) {
        const SourceEntry &e = entries[i];
        char label[128];
        if (e.connected)
            std::snprintf(label, sizeof label, "%s", e.label.c_str());
        else
            std::snprintf(label, sizeof label, "%s %s", e.label.c_str(), launcher_i18n_text("(disconnected)"));
        // Two entries may carry the same label, so the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (item(label, e.selected, !e.disabled) && !e.disabled) {
            // A disconnected pad can be chosen too; its id is then -1 or the index last stored,
            // and the GUID identifies it.
            launcher_model_set_source(m, player, kSourceGamepad, e.id, e.label.c_str(), e.guid.c_str());
            apply_chosen_pad(m, player);
        }
        ImGui::PopID();
    }
    if (entries.empty())
        item(launcher_i18n_text("(no gamepad connected)"), false, false);
}

} // namespace

int controller_panel_player(void)
{
    return s_player_tab;
}

void controller_panel_forget(void)
{
    s_player_tab = 0;
}

const LauncherTexture &controller_pad_picture(const LauncherModel *m, int player, const LauncherImages &images)
{
    const SystemProfile *p = m->profile;
    // A profile without an analog picture has no pair to choose from and uses the plain one.
    if (!p || !p->pad_analog_image)
        return images.pad;
    // Matches the inert Analog button of the built-in pair: a keyboard player is shown with the
    // digital pad whatever mode is stored.
    if (source_of(m, player) == kSourceKeyboard && !has_pad_type_list(m))
        return images.pad_digital;
    return launcher_model_pad_mode(m, player) == 2 ? images.pad_digital : images.pad_analog;
}

std::vector<SourceEntry> source_gamepad_entries(const LauncherModel *m, int player, const LauncherGamepadInfo *pads,
                                                int count)
{
    std::vector<SourceEntry> out;
    // The first entry with a GUID wins and later ones are ignored, so the order of the calls below
    // decides which label and id are kept. An empty GUID is refused, as it could not be matched to
    // a player.
    const auto add = [&](const std::string &guid, const std::string &label, int id, bool connected) {
        if (guid.empty() || out.size() >= kMaxEntries)
            return;
        for (const SourceEntry &e : out)
            if (text_same_guid(e.guid, guid))
                return;
        out.push_back({guid, meaningful(label) ? label : "Controller", id, connected, false, false});
    };
    const bool psx = system_profile_is_psx(m->profile);
    // The PS1 list also offers pads that are not plugged in, so their bindings can be assigned
    // beforehand.
    if (psx) {
        for (int i = 0; i < launcher_binds_psx_known_count(); ++i) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name))
                continue;
            const LauncherGamepadInfo *pad = connected_pad(guid, pads, count);
            std::string label = name;
            // A custom name is kept. Otherwise the connected pad's own name replaces the stored
            // one, unless it is empty or just "Gamepad".
            if (!launcher_binds_psx_name_is_custom(guid) && pad && meaningful(pad->name))
                label = pad->name;
            add(guid, label, pad ? static_cast<int>(pad->id) : -1, pad != nullptr);
        }
        const std::string own = player_guid(m, player);
        // Keeps the player's current pad in the list even if it is unplugged and not among the
        // known ones; otherwise nothing would be marked as selected.
        if (source_of(m, player) == kSourceGamepad && !own.empty()) {
            const LauncherGamepadInfo *pad = connected_pad(own, pads, count);
            add(own, m->gamepad_name[player], pad ? static_cast<int>(pad->id) : m->gamepad_index[player],
                pad != nullptr);
        }
    }
    // Comes last, so a pad listed above keeps its entry. Two connected pads with equal GUIDs also
    // end as one.
    for (int i = 0; i < count; ++i)
        add(pads[i].guid, pads[i].name, static_cast<int>(pads[i].id), true);
    // Players that are not visible do not block a pad, although a source may still be stored for
    // them.
    const int visible = launcher_model_visible_player_count(m);
    for (SourceEntry &e : out) {
        for (int other = 0; other < visible; ++other)
            if (other != player && source_of(m, other) == kSourceGamepad && text_same_guid(player_guid(m, other), e.guid))
                e.disabled = true;
        e.selected = source_of(m, player) == kSourceGamepad && text_same_guid(player_guid(m, player), e.guid);
    }
    return out;
}

void draw_source_selectables(LauncherModel *m, const LauncherShell &shell, int player)
{
    const bool psx = system_profile_is_psx(m->profile);
    if (item(launcher_i18n_text("None"), source_of(m, player) == kSourceNone)) {
        launcher_model_set_source(m, player, kSourceNone, 0, nullptr, nullptr);
        if (psx)
            launcher_binds_refresh(m);
    }
    draw_keyboard_items(m, player);
    // The NES list works by device and so shows pads of equal GUID separately; the others go
    // through the merged list.
    if (system_profile_is(m->profile, "nes"))
        draw_nes_gamepads(m, shell, player);
    else
        draw_listed_gamepads(m, shell, player);
}

void panel_controller_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *theme = shell.theme;
    // With the pak layout this panel draws nothing.
    if (launcher_model_pak_layout(m))
        return;
    const LauncherTheme &t = *theme;
    const int players = std::clamp(launcher_model_visible_player_count(m), 1, static_cast<int>(LM_PLAYERS));
    // Goes back to the first player when the chosen one is no longer visible, before the index is
    // used below.
    if (s_player_tab < 0 || s_player_tab >= players)
        s_player_tab = 0;
    if (players > 1)
        draw_tabs(m, t, players);
    const int p = s_player_tab;
    const float available = ImGui::GetContentRegionAvail().x, gap = t.metric[LT_METRIC_LABEL_GAP];
    const bool pak_port = p < launcher_model_pak_ports(m);
    // Side by side needs 300 for each card: with a gap of 16, at least 616 must be available, and
    // each card then gets (616 - 16) / 2 = 300. A player without a pak port keeps the full width.
    const bool beside = available >= gap + 600.0f && pak_port;
    const float width = beside ? (available - gap) * 0.5f : available;
    char id[16];
    std::snprintf(id, sizeof id, "player%d", p);
    begin_fitted_child("pc", width, false);
    // The outer child sets the width and the inner one fills it. The inner id carries the player,
    // so what is kept under it is not shared between tabs.
    begin_fitted_child(id, 0.0f, true);
    draw_player_card(m, shell, p);
    end_fitted_child();
    end_fitted_child();
    // Without it the controller card stands alone and nothing needs to be placed beside or below
    // it.
    if (!launcher_model_tpak_enabled(m, p))
        return;
    if (beside)
        ImGui::SameLine(0.0f, gap);
    else
        page_vertical_gap(gap);
    draw_pak_card(m, t, shell.images, p, width);
}

void panel_controller_config_draw(LauncherModel *m, LauncherShell &shell)
{
    draw_controller_config_view(m, shell);
}
