// The save panel and the save row.
#include "save_panel.h"
#include "card_manager.h"

#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "mod_features.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "shell_assets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Draws saves in two forms: a grid of memory card cells for profiles that save to cards, and
// otherwise a bordered row for a password, a battery save or both. The grid works out its columns
// from the width, gives each card a cell and may add a last cell with quick mod switches. Widgets
// don't change the saves themselves; they call the launcher model, and the following frame shows
// the result. File choices come back through callbacks that ignore a null path. The one state kept
// here between frames is the password edit, which save_panel_forget drops.
constexpr float kCellWidth = 300.0f;
const std::vector<std::string> kCardPatterns = {"*.mcd", "*.mcr", "*.mc"};

// Shared by all places that draw the password row, so there is one edit at a time. The buffer
// holds up to 127 characters and is separate from the model until Save is pressed.
bool s_pw_editing = false;
char s_pw_buf[128];

ImVec4 slot(const LauncherTheme &t, int s)
{
    return theme_slot(t, s);
}

// Zero and negative settings both count as not enabled.
bool card_enabled(const LauncherModel *m, int card)
{
    return m->settings.memcard_enabled[card] > 0;
}

ImTextureID texture_id(const LauncherTexture &t)
{
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

// The card picture P high at its aspect, or the space it would take.
float draw_card_picture(const LauncherImages &images, float height)
{
    const LauncherTexture &t = images.memcard;
    if (t.id && t.width > 0 && t.height > 0) {
        const float w = height * static_cast<float>(t.width) / static_cast<float>(t.height);
        ImGui::Image(texture_id(t), ImVec2(w, height));
        return w;
    }
    // Takes the same kind of space when there is no usable picture, so the text beside it keeps
    // its place. At a height of 108 this is about 97 wide.
    const float w = 0.902439f * height;
    ImGui::Dummy(ImVec2(w, height));
    return w;
}

void draw_block_strip(uint16_t mask, const LauncherTheme &t)
{
    // Fifteen squares with fourteen gaps of 4, hence the 56. A width of 326 or more gives the full
    // 18; 280 gives (280 - 56) / 15, about 14.9.
    const float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Colours sent straight to the draw list don't pick up the style's alpha, so it is multiplied
    // in by hand. Without this the strip of a card that is switched off would not dim.
    const float alpha = ImGui::GetStyle().Alpha;
    for (int b = 0; b < 15; ++b) {
        const ImVec2 a(p.x + static_cast<float>(b) * (side + 4.0f), p.y), z(a.x + side, a.y + side);
        // Bit b stands for block b, counted from 0; the top bit of the mask is not drawn.
        const bool used = (mask >> b) & 1u;
        ImVec4 fill = slot(t, used ? LT_PRIMARY : LT_BUTTON), edge = slot(t, LT_BORDER);
        fill.w *= alpha;
        edge.w *= alpha;
        dl->AddRectFilled(a, z, ImGui::ColorConvertFloat4ToU32(fill), 3.0f);
        dl->AddRect(a, z, ImGui::ColorConvertFloat4ToU32(edge), 3.0f, 0, 1.0f);
    }
    // Shapes on the draw list don't move the cursor. This reserves their space so that the buttons
    // land below them.
    ImGui::Dummy(ImVec2(15.0f * std::max(side, 0.0f) + 56.0f, std::max(side, 0.0f)));
}

// The callback captures the model pointer and the card index by value, so it doesn't depend on
// this function's locals.
void pick_card(LauncherModel *m, int card)
{
    ui_pick_file(m, "Select memory card image", kCardPatterns, "PS1 memory card (.mcd .mcr .mc)",
                 [m, card](const char *path) {
                     if (path)
                         launcher_model_set_memcard_path(m, card, path);
                 });
}

void new_card(LauncherModel *m, int card)
{
    PickRequest r;
    // Asks for a save dialog, since the chosen file need not exist yet.
    r.kind = PICK_SAVE;
    r.title = "Create new memory card";
    r.filters = kCardPatterns;
    r.filter_label = "PS1 memory card (.mcd)";
    r.on_pick = [m, card](const char *path) {
        if (path)
            launcher_model_new_memcard(m, card, path);
    };
    ui_pick(m, std::move(r));
}

void draw_card(LauncherModel *m, const LauncherShell &shell, int card, bool fill)
{
    const LauncherTheme &t = *shell.theme;
    const float gap = t.metric[LT_METRIC_GAP];
    const ImVec2 room = ImGui::GetContentRegionAvail();
    float picture = 108.0f;
    // Lets the picture grow to about half the card's width, keeping 110 below it for the other
    // rows. In a room of 300 by 400 the limits are 166 and 290, so it is 166 high; the result
    // stays between 92 and 200.
    if (fill)
        picture = std::clamp(std::min(room.x * 0.5f * 1.1081082f, room.y - 110.0f), 92.0f, 200.0f);
    // The rows below are placed from this corner, not from the item before them, because they
    // stand beside the picture.
    const ImVec2 top = ImGui::GetCursorPos();
    const float picture_w = draw_card_picture(shell.images, picture);
    const bool enabled = card_enabled(m, card);
    const float x = top.x + picture_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(x, top.y));
    // The checkbox works on a copy. The model does the flipping, and the next frame reads the
    // setting afresh.
    bool on = enabled;
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on))
        launcher_model_toggle_memcard(m, card);
    ImGui::SetCursorPos(ImVec2(x, top.y + ImGui::GetFrameHeight() + 10.0f));
    char name[LM_PATH];
    // Card indexes start at 0 but the fallback name counts from 1, so the first card without a
    // path is number 1.
    save_card_name(m->settings.memcard_path[card], card + 1, name, sizeof name);
    ImGui::TextColored(slot(t, enabled ? LT_PRIMARY : LT_DIM_TEXT), "%s", name);
    const uint16_t mask = launcher_model_memcard_blocks_used(m, card);
    ImGui::SetCursorPosX(x);
    ImGui::SetCursorPosY(top.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetTextLineHeight() + 6.0f);
    ImGui::TextColored(slot(t, LT_DIM_TEXT), "%d / 15", save_blocks_used(mask));
    ImGui::SetCursorPos(ImVec2(top.x, top.y + picture + 14.0f));
    // Dims the strip and the buttons of a card that is off, yet the buttons still work, so a file
    // can be chosen before the card is enabled. The checkbox above is drawn earlier and keeps its
    // full strength.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    draw_block_strip(mask, t);
    // In a filled cell the spare height goes here, which pushes the 32 pixel buttons towards the
    // bottom. The gap never falls below 16.
    page_vertical_gap(fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f);
    const float button = (ImGui::GetContentRegionAvail().x - gap) * 0.5f;
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(button, 32.0f)))
        pick_card(m, card);
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(launcher_i18n_text("New"), ImVec2(button, 32.0f)))
        new_card(m, card);
    ImGui::PopStyleVar();
}

std::vector<ModFeatureListItem> quick_features(const KestalLauncherCModProvider *p)
{
    std::vector<ModFeatureListItem> out;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item{i, {}};
        // The order matters: the feature's fields are valid to test only after feature_get has
        // succeeded.
        if (p->feature_get(p->user_data, i, &item.feature) && item.feature.quick_visible &&
            launcher_mod_feature_listed(p, &item.feature))
            out.push_back(item);
    }
    // Stable, so features that compare equal stay in the provider's order.
    std::stable_sort(out.begin(), out.end(), mod_feature_less);
    return out;
}

void feature_tooltip(const KestalLauncherCModFeature &f, const char *mods_error)
{
    // Refers to the item drawn just before the call. The flag lets the explanation appear even
    // while the list is disabled.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    if (f.description[0])
        ImGui::SetTooltip("%s", f.description);
    else if (mods_error[0])
        ImGui::SetTooltip("%s", mods_error);
}

// The status line notes a change that failed.
void draw_quick_mods(LauncherModel *m)
{
    const char *error = m->status_text;
    ImGui::TextUnformatted(launcher_i18n_text("Quick Mods"));
    const KestalLauncherCModProvider *p = m->mod_provider;
    // The list needs all three of these callbacks; without one of them the cell shows its heading
    // alone.
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable)
        return;
    const std::vector<ModFeatureListItem> features = quick_features(p);
    const bool allowed = launcher_model_can_open_mods(m);
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
    if (!allowed)
        ImGui::BeginDisabled();
    for (const ModFeatureListItem &item : features) {
        const KestalLauncherCModFeature &f = item.feature;
        // The checkboxes share one hidden label, so the package and feature ids together tell the
        // rows apart, even when two packages use the same feature id.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##enabled", &on))
            change_mod_feature(m, f, on);
        feature_tooltip(f, error);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(f.feature_name);
        ImGui::PopTextWrapPos();
        // Makes the name clickable like the checkbox. ImGui reports no click on an item inside a
        // disabled block, so this respects the same lock. The list was gathered before the loop,
        // so a change shows in the next frame.
        if (ImGui::IsItemClicked())
            change_mod_feature(m, f, !f.enabled);
        feature_tooltip(f, error);
        ImGui::PopID();
        ImGui::PopID();
    }
    if (!allowed)
        ImGui::EndDisabled();
    ImGui::EndChild();
}

// One cell: the outer clear child and the bordered card inside.
void draw_cell(LauncherModel *m, LauncherShell &shell, int i, int cards, float width, bool fill)
{
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", i);
    std::snprintf(inner, sizeof inner, "mcp%d", i);
    // Indexes below the card count are cards; the one after them is the quick mods cell.
    const bool card = i < cards;
    if (!card || fill) {
        // The mods list scrolls in its own child and so has no natural height to fit, which is why
        // its cell is fixed at 250.
        const float height = card ? ImGui::GetContentRegionAvail().y : 250.0f;
        begin_clear_child(outer, ImVec2(width, height), ImGuiWindowFlags_NoScrollbar);
        const ImGuiWindowFlags flags = fill ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0;
        ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true, flags);
        if (card)
            draw_card(m, shell, i, fill);
        else
            draw_quick_mods(m);
        ImGui::EndChild();
        ImGui::EndChild();
        return;
    }
    // Both levels fit their content. They must end innermost first, because ending the inner one
    // passes its new height up to the outer one.
    begin_fitted_child(outer, width, false);
    begin_fitted_child(inner, 0.0f, true);
    draw_card(m, shell, i, false);
    end_fitted_child();
    end_fitted_child();
}

void draw_cards(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    const float gap = t.metric[LT_METRIC_GAP];
    const int cards = save_card_count(m->profile);
    const int cells = cards + (m->quick_controls ? 1 : 0);
    const SaveCellLayout layout = save_cell_layout(cells, ImGui::GetContentRegionAvail().x, gap);
    // Filling needs more than 180 of height; with less, the cards fall back to their natural size.
    const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
    for (int i = 0; i < cells; ++i) {
        // The column count is at least 1, so the remainder is defined. Three cells in two columns
        // put cells 0 and 1 on one line and start a new row at cell 2.
        if (i % layout.columns != 0)
            ImGui::SameLine(0.0f, gap);
        else if (i > 0)
            page_vertical_gap(gap);
        draw_cell(m, shell, i, cards, layout.width, fill);
    }
}

void draw_password_row(LauncherModel *m, const LauncherTheme &t)
{
    const float gap = t.metric[LT_METRIC_GAP];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text("Password"));
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_WINDOW_PADDING]);
    const float right = ImGui::GetWindowContentRegionMax().x;
    if (s_pw_editing) {
        // Leaves room for two 84 pixel buttons and the gaps before them. With 400 available and a
        // gap of 8 the field is 216 wide; it never drops below 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * gap));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0.0f, gap);
        if (ImGui::Button(launcher_i18n_text("Save"), ImVec2(84.0f, 30.0f))) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0.0f, gap);
        // Leaves the model's password alone. The abandoned text does no harm, since Edit refills
        // the buffer.
        if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(84.0f, 30.0f)))
            s_pw_editing = false;
        return;
    }
    if (m->password[0])
        ImGui::TextUnformatted(m->password);
    else
        ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text("(Not set)"));
    ImGui::SameLine(right - 84.0f);
    if (ImGui::Button(launcher_i18n_text("Edit"), ImVec2(84.0f, 30.0f))) {
        // Starts from the stored password, cut to the buffer's size if it is longer.
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password);
        s_pw_editing = true;
    }
}

void draw_battery_row(LauncherModel *m, const LauncherTheme &t)
{
    const float gap = t.metric[LT_METRIC_GAP];
    const float x0 = ImGui::GetCursorPosX(), available = ImGui::GetContentRegionAvail().x;
    const char *path = m->battery_save_path ? m->battery_save_path : "";
    // Asked once and kept for the whole row. Clear may change the answer halfway through, and the
    // disabled block must be ended under the same condition that began it.
    const bool present = save_file_present(path);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text("Save"));
    ImGui::SameLine(x0 + 76.0f);
    if (present) {
        const float room = available - (gap + 168.0f) - t.metric[LT_METRIC_LABEL_GAP];
        char name[132];
        if (room > 0.0f)
            elide_right(lm_final_component(path), room, name, sizeof name);
        else
            std::snprintf(name, sizeof name, "%s", lm_final_component(path));
        ImGui::TextUnformatted(name);
    } else {
        ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text("no save yet"));
    }
    // Places the two buttons against the right edge. With 400 available and a gap of 8, Import
    // covers 224 to 308 and Clear 316 to 400.
    ImGui::SameLine(x0 + available - 168.0f - gap);
    if (ImGui::Button(launcher_i18n_text("Import"), ImVec2(84.0f, 30.0f)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char *p) {
            if (p)
                launcher_model_import_sram(m, p);
        });
    ImGui::SameLine(0.0f, gap);
    if (!present)
        ImGui::BeginDisabled();
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(84.0f, 30.0f)))
        launcher_model_clear_sram(m);
    if (!present)
        ImGui::EndDisabled();
}

} // namespace

// Anything but 1 or 2 slots, including a missing profile, is shown as two cards.
int save_card_count(const SystemProfile *profile)
{
    const int slots = profile ? profile->card_slots : 0;
    return slots == 1 || slots == 2 ? slots : 2;
}

// Counts bits 0 to 14. A mask of 0x8005 gives 2, as its top bit is not a block.
int save_blocks_used(uint16_t mask)
{
    int n = 0;
    for (int b = 0; b < 15; ++b)
        n += (mask >> b) & 1;
    return n;
}

SaveCellLayout save_cell_layout(int cells, float available, float gap)
{
    const auto columns_for = [&](float width) {
        // A row of n cells has n - 1 gaps, so one gap is added to the width before dividing. With
        // 620 available and a gap of 12, 632 / 312 gives two columns; with 600 it gives one. The
        // result is at least 1 and no more than the number of cells.
        return std::min(std::max(cells, 1), std::max(1, static_cast<int>((available + gap) / (gap + width))));
    };
    const int first = columns_for(kCellWidth);
    // A space narrower than one cell shrinks the cell to fit instead of letting it run over the
    // edge.
    const float width = first == 1 && available < kCellWidth ? available : kCellWidth;
    return {columns_for(width), width};
}

bool save_file_present(const char *path)
{
    if (!path || !*path)
        return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    // A file that opens and can be measured counts as present, even with a length of 0.
    const bool sized = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
    std::fclose(f);
    return sized;
}

void save_card_name(const char *path, int slot_number, char *out, size_t size)
{
    if (path && *path)
        std::snprintf(out, size, "%s", lm_final_component(path));
    else
        std::snprintf(out, size, "%s %d", launcher_i18n_text("Memory Card"), slot_number);
}

bool save_has_password(const LauncherModel *m)
{
    // Either path is enough; null and empty both mean that it isn't set.
    return (m->password_text_path && *m->password_text_path) || (m->password_save_path && *m->password_save_path);
}

void draw_save_row(LauncherModel *m, const LauncherTheme &t)
{
    if (save_has_password(m)) {
        draw_password_row(m, t);
        // A title with a password alone ends here; with both kinds the battery row follows below.
        if (!m->has_battery_save)
            return;
        page_vertical_gap(4.0f);
    }
    draw_battery_row(m, t);
}

// Call this when the edit must not carry over. It discards unsaved text without touching the
// model.
void save_panel_forget(void)
{
    s_pw_editing = false;
    s_pw_buf[0] = '\0';
}

// "Open Memory Card Manager" when the host lends a card service.
static void draw_card_manager_button(LauncherModel *m)
{
    if (!card_manager_ui::offered(m))
        return;
    const bool running = m->offers.game_running != 0;
    ImGui::BeginDisabled(running);
    const bool pressed = ImGui::Button(launcher_i18n_text("Open Memory Card Manager"));
    ImGui::EndDisabled();
    // The tooltip gives the reason for the lock. It still refers to the button, because ending the
    // disabled block adds no item.
    if (running && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", launcher_i18n_text("Close the game before editing memory cards."));
    if (pressed && !running)
        card_manager_ui::open_manager(m);
}

void panel_save_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *t = shell.theme;
    draw_card_manager_button(m);
    if (m->profile && m->profile->save_kind == SYSTEM_SAVE_CARDS) {
        draw_cards(m, shell);
    } else {
        begin_fitted_child("save", 0.0f, true);
        eyebrow_tracked(*t, "SAVES");
        draw_save_row(m, *t);
        end_fitted_child();
    }
    // Lowered after the cards have read it, so a later draw doesn't fill unless the layout raises
    // it again.
    g_save_fill_h = false;
}
