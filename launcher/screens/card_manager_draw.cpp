// The card manager's window: backup folders, the two card panes, the
// notice and the dialogs. Texts stand as they are, untranslated.
#include "card_manager.h"

#include "card_picker.h"
#include "launcher_pick.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace card_manager_ui {

namespace {

// ImGui takes each popup name both as the title shown and as the identity of the popup, so the
// calls that open, test and begin a popup must pass the same constant.
constexpr const char *kWindow = "Memory Card Manager";
constexpr const char *kGuardPopup = "Unsaved card changes";
constexpr const char *kSavePopup = "Save Card confirmation";
constexpr const char *kDeletePopup = "Delete save from draft";
constexpr const char *kDetailsPopup = "Save details";
const ImVec4 kValid(0.35f, 0.85f, 0.55f, 1.0f);
const ImVec4 kDamaged(1.0f, 0.40f, 0.35f, 1.0f);
const ImU32 kUsedBlock = IM_COL32(0x3C, 0xA0, 0x82, 0xFF);

// A damaged card stays visible, but the actions that need this test (copy, export, import, delete,
// drag, drop and both saves) are disabled for it.
bool editable(const cardview::View &v)
{
    return v.loaded && v.card.structure_ok;
}

bool has_selection(const cardview::View &v)
{
    // The index is -1 with no selection and may also point past the end once a refreshed list is
    // shorter, so both ends are tested before it is used.
    return v.selected >= 0 && v.selected < static_cast<int>(v.card.saves.size());
}

std::string last_element(const std::string &path)
{
    // Both separators count, so "cards/a\b.mcr" gives "b.mcr". A path without a separator is
    // returned whole, and one ending in a separator gives an empty string.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void tooltip_when_hovered(const char *text)
{
    // This tests the item submitted last, so the call must directly follow its widget. The flag
    // lets a disabled widget explain itself too, and "%s" keeps percent signs in a path from being
    // read as format codes.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

bool button_enabled(const char *label, bool enabled, float width = 0.0f)
{
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, ImVec2(width, 0.0f));
    ImGui::EndDisabled();
    return pressed && enabled;
}

// Places the next button of a wrapped row: on this line when it fits.
void flow(float width, bool first, float right_edge)
{
    if (first)
        return;
    // SameLine moves the cursor behind the previous button, and NewLine takes that back when the
    // next one would cross right_edge. Both positions are screen coordinates. The first button has
    // nothing to join, hence the early return.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > right_edge)
        ImGui::NewLine();
}

float button_width(const char *label)
{
    // Mirrors how ImGui sizes an automatic button: the visible label, without any part after "##",
    // plus frame padding on both sides. The wrapping sums depend on this match.
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

double icon_seconds()
{
    const double clock = state().icon_clock;
    // A clock of 0 or more pins the animation to that time and so to a fixed frame; the default of
    // -1 lets it run with the UI time.
    return clock >= 0.0 ? clock : ImGui::GetTime();
}

// Draws over the leading spaces of the "   Refresh" label. It adds shapes to the draw list and
// submits no item, so the button remains the last item for the tooltip call that follows.
void draw_refresh_arrow(ImVec2 min, ImVec2 max)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float r = 0.27f * ImGui::GetFontSize();
    const ImVec2 c(min.x + ImGui::GetStyle().FramePadding.x + r + 1.0f, (min.y + max.y) * 0.5f);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    dl->PathArcTo(c, r, -2.1f, 2.5f, 16);
    dl->PathStroke(col, 0, 1.5f);
    // The arrow head sits where the arc ends, at 2.5 radians. With y pointing down that is the
    // lower left: about 0.80 r left of the centre and 0.60 r below it.
    const ImVec2 tip(c.x + r * std::cos(2.5f), c.y + r * std::sin(2.5f));
    const float h = r * 0.6f;
    dl->AddTriangleFilled(ImVec2(tip.x - h, tip.y), ImVec2(tip.x + h * 0.5f, tip.y - h), ImVec2(tip.x + h * 0.5f, tip.y + h),
                          col);
}

void draw_icon(const cardview::Save &s)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + 32.0f, at.y + 32.0f), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
    if (!s.icons.empty()) {
        const auto &frame = s.icons[static_cast<size_t>(icon_frame(s.icons.size(), icon_seconds()))];
        for (int p = 0; p < KESTAL_CARD_ICON_PIXELS; ++p) {
            const uint32_t c = frame[p];
            // Pixels with zero alpha are skipped so that the background square shows through.
            if ((c >> 24) == 0)
                continue;
            // Icons are 16 pixels wide and drawn at double size. Pixel 35 is column 3, row 2, so
            // it lands 6 right and 4 down from the corner.
            const float x = at.x + 2.0f * (p % 16), y = at.y + 2.0f * (p / 16);
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2.0f, y + 2.0f), c);
        }
    }
    // Draw-list shapes take no room in the layout; this reserves the 32 by 32 square so that the
    // table row grows to hold the icon.
    ImGui::Dummy(ImVec2(32.0f, 32.0f));
}

// Must be called while the row's selectable is still the last item, because both the right-click
// test and the popup attach to that item. The row's pushed ID gives each row its own
// "save_actions" popup.
void save_context_menu(LauncherModel *m, int slot, int i, const char *copy_label)
{
    cardview::View &v = state().cards[slot];
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
        v.selected = i;
    if (!ImGui::BeginPopupContextItem("save_actions"))
        return;
    // The requests below receive a slot and no row, so the selection is held on this row for as
    // long as its menu is open.
    v.selected = i;
    const bool ok = editable(v);
    if (ImGui::MenuItem(copy_label, nullptr, false, ok))
        copy_selected(m, slot);
    if (ImGui::MenuItem("Export", nullptr, false, ok))
        request_export(slot);
    if (ImGui::MenuItem("Delete from draft", nullptr, false, ok))
        request_delete(slot);
    // Details has no editable condition, since it changes nothing and is useful for a damaged card
    // as well.
    if (ImGui::MenuItem("Details")) {
        state().details_slot = slot;
        state().details = true;
    }
    ImGui::EndPopup();
}

void save_row(LauncherModel *m, int slot, int i, const char *copy_label)
{
    cardview::View &v = state().cards[slot];
    const cardview::Save &s = v.card.saves[i];
    // The widgets of all rows share the same labels; the pushed index keeps their identities
    // apart.
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    draw_icon(s);
    ImGui::TableSetColumnIndex(1);
    const ImGuiStyle &st = ImGui::GetStyle();
    // Room for two lines of text, and at least 36 pixels so that the 32-pixel icon fits. With a
    // 13-pixel font and 4 pixels of spacing, two lines give 34, so 36 is used.
    const float row_h = std::max(ImGui::GetTextLineHeightWithSpacing() * 2.0f, 36.0f);
    // Position and column width are read before the selectable moves the cursor; the title and
    // file name are then painted over it from this point.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float column = ImGui::GetContentRegionAvail().x;
    // The label is hidden behind "##", and the selectable spans all columns so that a click on the
    // icon or block count selects the row too.
    if (ImGui::Selectable("##save", v.selected == i, ImGuiSelectableFlags_SpanAllColumns, ImVec2(0.0f, row_h)))
        v.selected = i;
    if (editable(v) && ImGui::BeginDragDropSource()) {
        // The generation records which state of the draft the index refers to, as an index alone
        // could mean another save after a change. ImGui copies the payload bytes, so a local
        // variable is enough.
        const cardview::Drag drag{slot, i, v.generation};
        ImGui::SetDragDropPayload(kPayload, &drag, sizeof drag);
        ImGui::TextUnformatted(s.title.c_str());
        ImGui::Text("Copy %zu block(s)", static_cast<size_t>(s.blocks));
        ImGui::EndDragDropSource();
    }
    save_context_menu(m, slot, i, copy_label);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(at, ImVec2(at.x + column, at.y + row_h), true);
    dl->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), fit(s.title, column).c_str());
    dl->AddText(ImVec2(at.x, at.y + ImGui::GetTextLineHeight() + st.ItemSpacing.y),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), fit(s.file, column).c_str());
    dl->PopClipRect();
    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%d", static_cast<int>(s.blocks));
    ImGui::PopID();
}

void save_table(LauncherModel *m, int slot, const char *copy_label)
{
    const cardview::View &v = state().cards[slot];
    // Leaves one text line below the table for the hint shown on an empty card, but keeps the
    // table at least 90 pixels high.
    const float h = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(), 90.0f);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0.0f, h)))
        return;
    // Keeps the header row in place while the saves scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38.0f);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    for (int i = 0; i < static_cast<int>(v.card.saves.size()); ++i)
        save_row(m, slot, i, copy_label);
    ImGui::EndTable();
}

void block_map(const cardview::Card &c)
{
    // Fifteen squares with 14 gaps of 3 pixels, which make up the 42. A width of 342 gives sides
    // of 20; a width of 500 would give about 30 and is limited to 22. These fixed numbers must
    // change together with KESTAL_CARD_BLOCKS, which drives the loop.
    const float side = std::clamp((ImGui::GetContentRegionAvail().x - 42.0f) / 15.0f, 2.0f, 22.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 free_col = ImGui::GetColorU32(ImGuiCol_FrameBg);
    for (int b = 0; b < KESTAL_CARD_BLOCKS; ++b) {
        const ImVec2 p0(at.x + b * (side + 3.0f), at.y), p1(p0.x + side, p0.y + side);
        dl->AddRectFilled(p0, p1, c.used[b] ? kUsedBlock : free_col, 3.0f);
        // The squares are plain shapes and not items, so hovering is tested against each
        // rectangle. Index 0 is shown as block 1.
        if (ImGui::IsMouseHoveringRect(p0, p1))
            ImGui::SetTooltip("Block %d: %s", b + 1, c.used[b] ? "Used" : "Free / deleted");
    }
    ImGui::Dummy(ImVec2(15.0f * side + 42.0f, side));
}

void pane_status(LauncherModel *m, int slot, const char *copy_label)
{
    const cardview::View &v = state().cards[slot];
    // An unavailable card shows its reason in place of everything else, even if the view is also
    // marked as loaded.
    if (!v.unavailable.empty()) {
        ImGui::TextWrapped("Unavailable: %s", v.unavailable.c_str());
        return;
    }
    if (!v.loaded)
        return;
    const cardview::Card &c = v.card;
    ImGui::TextColored(c.valid ? kValid : kDamaged, "%s", c.valid ? "Valid card" : "Damaged card");
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Text(" | %d / 15 blocks free", c.blocks_free);
    if (!v.writable)
        ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
    for (const std::string &line : c.messages)
        ImGui::TextWrapped("%s", line.c_str());
    block_map(c);
    save_table(m, slot, copy_label);
    if (c.saves.empty() && c.valid)
        ImGui::TextDisabled("No saves. Drop a save from the other card here.");
}

void pane_buttons(int slot, float right_edge)
{
    cardview::View &v = state().cards[slot];
    const float pane_w = ImGui::GetContentRegionAvail().x;
    // Caps a button at the pane's width, so in a very narrow pane a long label is clipped and the
    // button does not reach past the edge.
    const auto width = [&](const char *label) { return std::min(button_width(label), pane_w); };
    if (ImGui::Button("Open Card", ImVec2(width("Open Card"), 0.0f)))
        request_open(slot, nullptr);
    flow(width("   Refresh"), false, right_edge);
    // Refresh would replace the draft, so it goes through the same request as other replacements,
    // with NEXT_RELOAD and the current path.
    if (ImGui::Button("   Refresh", ImVec2(width("   Refresh"), 0.0f)))
        request_replace(slot, NEXT_RELOAD, v.path, nullptr);
    draw_refresh_arrow(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    tooltip_when_hovered("Read the card again. No backup is created.");
    flow(width("Save Card"), false, right_edge);
    // Saving in place needs a change to write, a writable file and an intact structure. Save Card
    // As below drops the first two conditions, so a read-only or unchanged card can still be
    // written elsewhere.
    if (button_enabled("Save Card", v.dirty && v.writable && editable(v), width("Save Card")))
        request_save(slot, false);
    flow(width("Save Card As"), false, right_edge);
    if (button_enabled("Save Card As", editable(v), width("Save Card As")))
        request_save(slot, true);
}

// The null entry stands for the copy button, whose label depends on the slot. The positions also
// select the enabling rule and the action in bottom_buttons, so reordering the labels means
// changing both there.
const char *const kBottom[5] = {"Export", "Import", nullptr, "Delete", "Details"};

// Repeats the wrapping of flow without drawing, because the pane must know the height of the
// button rows before it lays out its body. With a gap of 8, a pane of 300 and widths 60, 60, 130,
// 60 and 65, the first three reach 266, the fourth would reach 334 and wraps, and the result is 2.
int bottom_rows(float pane_w, const char *copy_label)
{
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    int rows = 1;
    float x = 0.0f;
    for (int i = 0; i < 5; ++i) {
        const float w = button_width(kBottom[i] ? kBottom[i] : copy_label);
        if (x > 0.0f && x + gap + w > pane_w) {
            ++rows;
            x = 0.0f;
        }
        x += (x > 0.0f ? gap : 0.0f) + w;
    }
    return rows;
}

void bottom_buttons(LauncherModel *m, int slot, const char *copy_label, float right_edge)
{
    cardview::View &v = state().cards[slot];
    const bool ok = editable(v), sel = has_selection(v);
    for (int i = 0; i < 5; ++i) {
        const char *label = kBottom[i] ? kBottom[i] : copy_label;
        flow(button_width(label), i == 0, right_edge);
        // Import needs an editable card but no selection, Details needs a selection but no
        // editable card, and Export, copy and Delete need both.
        const bool enabled = i == 1 ? ok : i == 4 ? sel : ok && sel;
        if (!button_enabled(label, enabled))
            continue;
        if (i == 0)
            request_export(slot);
        else if (i == 1)
            request_import(slot);
        else if (i == 2)
            copy_selected(m, slot);
        else if (i == 3)
            request_delete(slot);
        else {
            state().details_slot = slot;
            state().details = true;
        }
    }
}

void accept_drop(int slot)
{
    // Called straight after the body's EndChild, so the whole body is the drop target. The test
    // order matters: a card that is not editable opens no target, and EndDragDropTarget may follow
    // only a successful begin.
    if (!editable(state().cards[slot]) || !ImGui::BeginDragDropTarget())
        return;
    if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kPayload))
        drop_payload(slot, p->Data, p->DataSize);
    ImGui::EndDragDropTarget();
}

void backup_settings(LauncherModel *m)
{
    if (!ImGui::CollapsingHeader("Backup locations (required before Save)"))
        return;
    ImGui::TextWrapped("Choose two folders on distinct local volumes. Opening cards creates no backups. Existing "
                       "backup versions are verified and reused.");
    State &s = state();
    for (int index = 0; index < 2; ++index) {
        ImGui::PushID(index);
        // Without a service, or without this function in its table, the folder is null and shown
        // as "Not configured", just like an empty one.
        const char *folder = s.service && s.api && s.api->backup_folder ? s.api->backup_folder(s.service, index)
                                                                        : nullptr;
        ImGui::Text("%s: %s", index == 0 ? "Primary" : "Secondary", folder && *folder ? folder : "Not configured");
        if (ImGui::Button("Choose backup folder")) {
            const int op = index == 0 ? KESTAL_CARD_SET_PRIMARY : KESTAL_CARD_SET_SECONDARY;
            // The operation is captured by value, so the callback stays valid after this loop has
            // ended. A null or empty path sends nothing.
            ui_pick_folder(m, "Memory card backup folder", [op](const char *path) {
                if (!path || !*path)
                    return;
                // command throws on failure; the error is caught here and turned into the notice,
                // so it does not escape into the code that runs the callback.
                try {
                    command(op, 0, 0, 0, path, false, kCurrentGeneration);
                } catch (const std::exception &e) {
                    state().notice = e.what();
                }
            });
        }
        ImGui::PopID();
    }
}

void cards_canvas(LauncherModel *m)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    // Keeps a line free below the canvas for the notice, with a floor of 70 pixels for the canvas
    // itself.
    const float h = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() - st.ItemSpacing.y,
                             70.0f);
    if (ImGui::BeginChild("cards_canvas", ImVec2(0.0f, h), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const PaneLayout l = pane_layout(avail.x, avail.y, st.ItemSpacing.x, ImGui::GetFontSize(), st.ScrollbarSize);
        pane(m, 0, l.width, l.height);
        ImGui::SameLine();
        pane(m, 1, l.width, l.height);
    }
    // EndChild is required whatever BeginChild returned, unlike the popup and table calls, whose
    // end call may follow only a true result.
    ImGui::EndChild();
}

void notice_line()
{
    const std::string &n = state().notice;
    if (n.empty())
        return;
    // A long notice is cut to one line so that it does not push the layout; the tooltip carries
    // the full text.
    ImGui::TextUnformatted(fit(n, ImGui::GetContentRegionAvail().x).c_str());
    tooltip_when_hovered(n.c_str());
}

void details_dialog()
{
    State &s = state();
    // The buttons and menus only set the flag. Popup identities depend on the current ID stack, so
    // the popup is opened here, in the same scope that begins it, and not inside a pane or row.
    if (s.details && !ImGui::IsPopupOpen(kDetailsPopup))
        ImGui::OpenPopup(kDetailsPopup);
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(std::min(d.x - 40.0f, 700.0f), std::min(d.y - 40.0f, 570.0f)),
                             ImGuiCond_FirstUseEver);
    // ImGui clears the flag when the title bar's close button is used, so that button and the
    // Close button end in the same state.
    if (!ImGui::BeginPopupModal(kDetailsPopup, &s.details))
        return;
    const int slot = s.details_slot == 1 ? 1 : 0;
    const cardview::View &v = s.cards[slot];
    // The selection can vanish while the dialog stands; it then shows just its Close button.
    if (has_selection(v)) {
        const cardview::Save &sv = v.card.saves[v.selected];
        ImGui::TextWrapped("%s", sv.title.c_str());
        ImGui::Separator();
        ImGui::Text("Memory Card: %d", slot + 1);
        ImGui::Text("Path: %s", v.path.c_str());
        ImGui::Text("PS1 file: %s", sv.file.c_str());
        ImGui::Text("Game ID: %s", sv.game_id.c_str());
        ImGui::Text("Region: %s", sv.region.c_str());
        ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", static_cast<size_t>(sv.size),
                    static_cast<size_t>(sv.blocks), sv.icons.size());
        ImGui::Text("Structure: %s",
                    v.card.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
        ImGui::TextDisabled("PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)"))
            ImGui::TextUnformatted(sv.raw_title.c_str());
    }
    if (ImGui::Button("Close"))
        s.details = false;
    if (!s.details)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Opens a confirmation once per request; false while it is not showing.
bool begin_dialog(const char *name, bool request, bool *shown, float width)
{
    // The shown flag limits OpenPopup to one call per request. Each dialog resets it on closing,
    // which arms it for the next request.
    if (request && !*shown) {
        ImGui::OpenPopup(name);
        *shown = true;
    }
    ImGui::SetNextWindowSize(ImVec2(std::min(ImGui::GetIO().DisplaySize.x - 32.0f, width), 0.0f));
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void save_dialog()
{
    SavePrompt &p = state().save_prompt;
    if (!begin_dialog(kSavePopup, p.request, &p.shown, 600.0f))
        return;
    if (p.request) {
        ImGui::Text("Save Memory Card %d?", p.slot + 1);
        ImGui::TextWrapped("%s", (p.path.empty() ? state().cards[p.slot].path : p.path).c_str());
        ImGui::TextWrapped("Write this complete card draft after validation and verified backups? Existing Save As "
                           "targets are never overwritten.");
        if (ImGui::Button("Cancel"))
            p.request = false;
        ImGui::SameLine();
        if (ImGui::Button("Save"))
            confirm_save();
    }
    // Tested after the buttons so that Cancel closes the popup in the same frame. It also closes a
    // popup whose request was cleared elsewhere, which is why the contents above are guarded by
    // the request as well.
    if (!p.request) {
        p.shown = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void delete_dialog()
{
    DeletePrompt &p = state().delete_prompt;
    if (!begin_dialog(kDeletePopup, p.request, &p.shown, 600.0f))
        return;
    if (p.request) {
        ImGui::Text("Delete from Memory Card %d draft?", p.slot + 1);
        // The names come from the prompt's own copies and not from the list, so the text does not
        // depend on the view's current selection.
        ImGui::Text("%s\n%s", p.title.c_str(), p.file.c_str());
        ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
        if (ImGui::Button("Cancel"))
            p.request = false;
        ImGui::SameLine();
        if (ImGui::Button("Delete"))
            confirm_delete();
    }
    if (!p.request) {
        p.shown = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void guard_dialog()
{
    Guard &g = state().guard;
    // Here the action doubles as the request: any value but NEXT_NONE asks for the dialog, and
    // setting it back to NEXT_NONE closes it.
    if (!begin_dialog(kGuardPopup, g.action != NEXT_NONE, &g.shown, 650.0f))
        return;
    if (g.action != NEXT_NONE) {
        const cardview::View &v = state().cards[g.slot];
        ImGui::Text("Memory Card %d has unsaved changes.", g.slot + 1);
        ImGui::TextWrapped("%s", v.path.c_str());
        ImGui::TextUnformatted("Save the draft before closing or opening another card?");
        if (ImGui::Button("Keep Editing"))
            guard_keep_editing();
        ImGui::SameLine();
        if (ImGui::Button("Discard Changes"))
            guard_discard();
        ImGui::SameLine();
        // Disabled when the card's own file cannot take the draft; Save As below remains as the
        // way to keep the changes.
        if (button_enabled("Save and Continue", v.loaded && v.writable && v.card.structure_ok))
            guard_save_and_continue();
        if (ImGui::Button("Save As and Continue"))
            guard_save_as_and_continue();
    }
    if (g.action == NEXT_NONE) {
        g.shown = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

bool drop_payload(int slot, const void *data, int size)
{
    if (!data || size != static_cast<int>(sizeof(cardview::Drag)))
        return false;
    cardview::Drag drag;
    // Copied out byte by byte, since the payload buffer need not be aligned for a Drag. The true
    // result means the drop was passed on to copy_entry, not that a copy was made.
    std::memcpy(&drag, data, sizeof drag);
    copy_entry(drag, slot);
    return true;
}

std::string fit(const std::string &text, float width)
{
    if (ImGui::CalcTextSize(text.c_str()).x <= width)
        return text;
    std::string cut = text;
    while (!cut.empty()) {
        const std::string candidate = cut + "...";
        if (ImGui::CalcTextSize(candidate.c_str()).x <= width)
            return candidate;
        // Steps back over UTF-8 continuation bytes (binary 10xxxxxx) to the start of the last
        // character and cuts there. For the bytes 61 C3 A9, end goes from 2 to 1 and "a" remains.
        size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
            --end;
        cut.resize(end);
    }
    return "...";
}

int icon_frame(size_t frames, double seconds)
{
    if (frames == 0)
        return 0;
    const double duration = frames == 2 ? 0.32 : 0.22;
    // Negative times count as 0, as converting a negative value to an unsigned type is undefined.
    // Three frames at 1.0 s give 1.0 / 0.22 = 4.5, cut to 4, and 4 % 3 shows frame 1.
    return static_cast<int>(static_cast<uint64_t>(std::max(seconds, 0.0) / duration) % frames);
}

WindowSizes window_sizes(float dw, float dh, float font)
{
    // Sizes are designed for a 16-pixel font and grow with it, while 24 pixels of the display stay
    // free in each direction. On 800 by 600 with a 32-pixel font the minimum of 1240 by 660 is cut
    // to 776 by 576, so it cannot exceed the maximum.
    const float s = font / 16.0f, w = dw - 24.0f, h = dh - 24.0f;
    return {std::min(w, 620.0f * s), std::min(h, 330.0f * s), w, h, std::min(w, 1280.0f * s), std::min(h, 840.0f * s)};
}

PaneLayout pane_layout(float available_w, float available_h, float spacing, float font, float scrollbar)
{
    // Each pane needs 280 pixels at font size 16. With spacing 8 the minimum is 568: a canvas of
    // 500 scrolls with panes of 280, while one of 1008 gives two panes of 500. When scrolling, the
    // bar's height is taken off the panes.
    const float minimum = 560.0f * (font / 16.0f) + spacing;
    const bool scrolls = minimum > available_w;
    const float width = (std::max(minimum, available_w) - spacing) / 2.0f;
    const float height = std::max(available_h - (scrolls ? scrollbar : 0.0f), 60.0f);
    return {width, height, scrolls};
}

void pane(LauncherModel *m, int slot, float width, float height)
{
    const cardview::View &v = state().cards[slot];
    const char *copy_label = slot == 0 ? "Copy to Card 2" : "Copy to Card 1";
    const ImGuiStyle &st = ImGui::GetStyle();
    // Both panes use the same child and button names; the slot keeps their identities apart.
    ImGui::PushID(slot);
    ImGui::BeginChild("card_pane", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
    const float pane_w = ImGui::GetContentRegionAvail().x;
    const float right_edge = ImGui::GetCursorScreenPos().x + pane_w;
    const int rows = bottom_rows(pane_w, copy_label);
    // Two button rows at 24 pixels and padding of 8 leave 400 - 48 - 16 = 336 for the body. The
    // floor of 1 matters because ImGui reads a zero or negative child size as "use the remaining
    // space".
    const float body_h = std::max(ImGui::GetContentRegionAvail().y - rows * ImGui::GetFrameHeightWithSpacing() -
                                      st.WindowPadding.y * 2.0f,
                                  1.0f);
    ImGui::BeginChild("card_body", ImVec2(0.0f, body_h), false);
    ImGui::Text("Memory Card %d%s", slot + 1, v.dirty ? "  * Unsaved changes" : "");
    ImGui::TextUnformatted(
        fit(v.path.empty() ? std::string("No card selected") : last_element(v.path), ImGui::GetContentRegionAvail().x)
            .c_str());
    if (!v.path.empty())
        tooltip_when_hovered(v.path.c_str());
    pane_buttons(slot, right_edge);
    pane_status(m, slot, copy_label);
    ImGui::EndChild();
    accept_drop(slot);
    bottom_buttons(m, slot, copy_label, right_edge);
    ImGui::EndChild();
    ImGui::PopID();
}

void dialogs()
{
    // Each dialog must be called on every frame the window is drawn, even without a request,
    // because it is the dialog's own code that closes its popup.
    save_dialog();
    delete_dialog();
    guard_dialog();
}

void draw(LauncherModel *m, const LauncherTheme &)
{
    State &s = state();
    if (!s.open) {
        // Closed between frames (a file request's completion): the popup
        // still stands and is closed here.
        if (ImGui::IsPopupOpen(kWindow) && ImGui::BeginPopupModal(kWindow)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Also brings the window back after its title bar button has closed the popup while the
    // manager is still open, for instance with a question about unsaved changes pending.
    if (!ImGui::IsPopupOpen(kWindow))
        ImGui::OpenPopup(kWindow);
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    const WindowSizes z = window_sizes(d.x, d.y, ImGui::GetFontSize());
    // The limits follow the display and font on each frame, whereas the first size below applies
    // once and leaves later resizing alone.
    ImGui::SetNextWindowSizeConstraints(ImVec2(z.min_w, z.min_h), ImVec2(z.max_w, z.max_h));
    ImGui::SetNextWindowSize(ImVec2(z.first_w, z.first_h), ImGuiCond_FirstUseEver);
    bool keep = true;
    if (!ImGui::BeginPopupModal(kWindow, &keep, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        // The title bar button makes BeginPopupModal return false with keep cleared. The decision
        // is left to close_manager, and EndPopup must not be called on this path.
        if (!keep)
            close_manager();
        return;
    }
    ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
    backup_settings(m);
    cards_canvas(m);
    notice_line();
    details_dialog();
    dialogs();
    // A button or dialog above may have closed the manager during this frame; the popup then goes
    // at once and not a frame later.
    if (!s.open)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace card_manager_ui
