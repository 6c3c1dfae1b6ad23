// The binding tables of the controller configuration view.
#include "bind_tables.h"

#include "controller_view.h"
#include "launcher_backend.h"
#include "launcher_binds.h"
#include "launcher_settings_file.h"
#include "panel_draw.h"
#include "psx_pad_profiles.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws the binding rows of one player, picking one of three tables by the profile and the
// player's input source. Cells read their text from the model's row labels or settings, and show a
// prompt instead while the model's capture names their button. A click starts a capture and
// nothing more, so drawing and input stay apart. The auto map is a step counter in s_tables: it
// starts a capture, waits until none is active, then starts the next. The functions run once a
// frame, and s_tables is what this code itself remembers between frames.
enum { kSourceGamepad = 2, kPsxRows = 8, kPsxColumns = 3 };
// In seconds, the unit of ImGui::GetTime, to which it is added.
constexpr double kSavedSeconds = 2.5;
constexpr float kSaveWidth = 120.0f;
constexpr float kKeySlotWidth = 112.0f;    // a key slot's button where the page has room
constexpr float kKeySlotLeast = 64.0f;     // and its narrowest, on a small window
constexpr float kKeySlotGap = 6.0f;
// Both a text to show and a value to test: bound() compares labels with it, so it must stay equal
// to what the labels hold for an empty binding.
constexpr const char *kUnbound = "(unbound)";
// The space after the last hex escape ends it. A hex digit placed straight after would be read as
// part of the escape.
constexpr const char *kMapAllSuffix = " \xE2\x80\x94 Map All";
constexpr const char *kListening = "Listening... (Esc cancels, Backspace unbinds)";

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// One instance serves all rows; of these fields only the auto map remembers which row it belongs
// to. The defaults are the idle state, which is why assigning a fresh TablesState resets
// everything.
struct TablesState {
    double profile_saved_until = 0.0;    // the PS1 gamepad table's "Input Profile Saved!" until then
    double kb_profile_saved_until = 0.0; // the PS1 keyboard table's
    // Counts captures already started: -1 is idle, 0 is started with nothing captured yet, and n
    // means the capture of step n - 1 has begun.
    int automap_i = -1;                  // the auto map's next step
    int automap_player = -1;             // the row it runs for
    float key_slot_w = kKeySlotWidth;    // this frame's key slot width, fitted to the page
};
TablesState s_tables;

// The profile's label of a button; "?" outside the profile.
const char *button_label(const LauncherModel *m, int button)
{
    const SystemProfile *p = m->profile;
    // A null profile gives a count of 0, so any index ends as "?". The cap at LM_BUTTONS holds
    // even if a profile lists more.
    const int count = p ? std::min(p->button_count, static_cast<int32_t>(LM_BUTTONS)) : 0;
    return button >= 0 && button < count ? tr(p->buttons[button].name) : "?";
}

// An empty label and the kUnbound text both mean that nothing is bound; callers need not tell them
// apart.
bool bound(const char *label)
{
    return label[0] && std::strcmp(label, kUnbound) != 0;
}

const char *shown(const char *label)
{
    return label[0] ? label : kUnbound;
}

// The kind of capture is tested as well as the button, so a keyboard capture of the same button
// does not put the prompt in the gamepad cell. Assist captures match no cell here.
bool pad_capturing(const LauncherCapture &c, int button)
{
    return c.active && c.gamepad && !c.assist && c.target == button;
}

// As pad_capturing, but the slot must match too, so that one of a button's two key cells shows the
// prompt and the other keeps its label.
bool key_capturing(const LauncherCapture &c, int button, int slot)
{
    return c.active && !c.gamepad && !c.assist && c.target == button && c.slot == slot;
}

// The widest of the buttons' labels and a margin, at least least.
float label_width(const LauncherModel *m, int count, float least)
{
    float widest = 0.0f;
    // Measured on the translated names, so the column follows the language. With least 90, a
    // widest label of 61 gives 90 and one of 84 gives 104.
    for (int b = 0; b < count; ++b)
        widest = std::max(widest, ImGui::CalcTextSize(button_label(m, b)).x);
    return std::max(least, widest + 20.0f);
}

// The button's label, the cursor then width to its right on the line.
void cell_label(const char *text, float width, const ImVec4 &colour)
{
    // Taken before the text is drawn: the next item then starts at x + width whatever the label's
    // own length, which lines the buttons up down the column.
    const float x = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour, "%s", text);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(x + width, ImGui::GetCursorScreenPos().y));
}

// The gamepad flag wins over the keyboard flag, and with neither the neutral wording is used. The
// row counts from 0 and is shown from 1.
void heading(const LauncherTheme &t, bool keyboard, bool gamepad, int row)
{
    const ImVec4 accent = theme_slot(t, LT_ACCENT);
    if (gamepad)
        ImGui::TextColored(accent, "GAMEPAD BINDINGS - PLAYER %d", row + 1);
    else if (keyboard)
        ImGui::TextColored(accent, "KEYBOARD BINDINGS - PLAYER %d", row + 1);
    else
        ImGui::TextColored(accent, "INPUT BINDINGS - PLAYER %d", row + 1);
}

// "Save Profile" at the content's right edge; the time its message shows
// until when pressed.
void save_profile_button(LauncherModel *m, int row, void (*save)(LauncherModel *, int), double &saved_until)
{
    // Stays on the line of the item drawn before it, so the call must directly follow the row of
    // buttons it belongs to.
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - kSaveWidth);
    if (!ImGui::Button(tr("Save Profile"), ImVec2(kSaveWidth, 0.0f)))
        return;
    // The save functions are given a player number from 1, while row counts from 0.
    save(m, row + 1);
    saved_until = ImGui::GetTime() + kSavedSeconds;
}

void saved_message(const LauncherTheme &t, double saved_until)
{
    // A time of 0.0 shows nothing, because the clock is not below zero; that makes the default a
    // valid "not saved" state.
    if (ImGui::GetTime() < saved_until)
        ImGui::TextColored(theme_slot(t, LT_ACCENT), "%s", tr("Input Profile Saved!"));
}

// A gamepad capture or map-all just started waits for the row's gamepad to
// be let go when something on it is held.
void wait_while_held(LauncherModel *m, const LauncherShell &shell, int row)
{
    // Tests the capture's kind itself, so callers may use it after starting any capture; a
    // keyboard capture passes through unchanged. It must run after the start, since it looks at
    // the active capture.
    if (m->capture.active && m->capture.gamepad && controller_view_pad_held(m, shell, row))
        m->capture.wait_release = 1;
}

// Shared by both PS1 tables. Whether the map-all listens to keys or to a gamepad is read back from
// the capture that the model starts.
void map_all_and_reset(LauncherModel *m, const LauncherShell &shell, int row)
{
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        wait_while_held(m, shell, row);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults")))
        launcher_binds_reset_player(m, row + 1);
}

// ---- The PS1's gamepad table ----

// The width a column of the PS1's table may take so that all three fit the
// page, their cells' padding left out.
float psx_column_room()
{
    // ImGui pads a cell on both sides. With 900 available and a padding of 4, a column may take
    // 300 - 8 = 292.
    const float padding = 2.0f * ImGui::GetStyle().CellPadding.x;
    return ImGui::GetContentRegionAvail().x / kPsxColumns - padding;
}

// The width of a key slot: two of them beside the label fill a column that
// fits the page, up to their usual width, so that every binding shows at
// the window's default size.
float fitted_key_slot_width(float label_w)
{
    // With 292 of room and a label of 90, a slot gets (292 - 90 - 6) / 2 = 98. A room of 392 would
    // give 148, which is cut to 112, and a very narrow page stops at 64.
    const float room = (psx_column_room() - label_w - kKeySlotGap) / 2.0f;
    return std::clamp(room, kKeySlotLeast, kKeySlotWidth);
}

// The PS1's table: three columns of eight buttons in kPsxGamepadBindOrder,
// each column the label width and extra wide; cell(button, label width)
// draws a cell under the button's id.
template <typename Cell> void psx_table(const LauncherModel *m, const char *id, float extra, Cell cell)
{
    const float label_w = label_width(m, LM_BUTTONS, 90.0f);
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, kPsxColumns, ImGuiTableFlags_SizingFixedFit))
        return;
    // The wanted width gives way to the page's share, so the three columns do not run past its
    // edge.
    const float column_w = std::min(label_w + extra, psx_column_room());
    for (int col = 0; col < kPsxColumns; ++col)
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
    for (int r = 0; r < kPsxRows; ++r)
        for (int col = 0; col < kPsxColumns; ++col) {
            ImGui::TableNextColumn();
            // ImGui fills a table row by row while the order array runs column by column. Row 2 of
            // column 1 is therefore entry 2 + 8 * 1 = 10.
            const int button = kPsxGamepadBindOrder[r + kPsxRows * col];
            // The cells use the same widget ids for different buttons; the button's number on the
            // id stack keeps them distinct.
            ImGui::PushID(button);
            cell(button, label_w);
            ImGui::PopID();
        }
    ImGui::EndTable();
}

void psx_pad_cell(LauncherModel *m, const LauncherShell &shell, const LauncherTheme &t, int row, int button, float label_w)
{
    const LauncherCapture &c = m->capture;
    cell_label(button_label(m, button), label_w, theme_slot(t, LT_DIM_TEXT));
    const bool capturing = pad_capturing(c, button);
    char label[64];
    // ImGui takes the id from the part starting at "###", so the button stays the same widget
    // while its text changes between the binding and the prompts.
    std::snprintf(label, sizeof label, "%s###pad",
                  !capturing      ? shown(m->row_labels[row].pad[button])
                  : c.wait_release ? tr("[ release button... ]")
                                   : tr("[ press a button... ]"));
    if (!controller_view_button(label, ImVec2(140.0f, 0.0f), t, capturing))
        return;
    // A click on a single cell drops a running map-all. Both flags are cleared before the capture
    // starts, and wait_while_held sets wait_release again if something is still held.
    m->capture.map_all = 0;
    m->capture.wait_release = 0;
    launcher_model_begin_pad_capture(m, button);
    wait_while_held(m, shell, row);
}

void draw_psx_pad_table(LauncherModel *m, const LauncherShell &shell, const LauncherTheme &t, int row)
{
    heading(t, false, true, row);
    psx_table(m, "psx_pad_binds", 156.0f, [&](int button, float label_w) { psx_pad_cell(m, shell, t, row, button, label_w); });
    map_all_and_reset(m, shell, row);
    save_profile_button(m, row, launcher_binds_save_psx_gamepad, s_tables.profile_saved_until);
    // A reference, read after the table and buttons were drawn, so a capture started by a click in
    // this frame already shows its prompt below.
    const LauncherCapture &c = m->capture;
    const ImVec4 warning = theme_slot(t, LT_WARNING);
    const char *suffix = c.map_all ? kMapAllSuffix : "";
    // The release prompt is tested first because the capture is active in both cases; wait_release
    // alone separates them.
    if (c.active && c.gamepad && !c.assist && c.wait_release)
        ImGui::TextColored(warning, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
    else if (c.active && c.gamepad && !c.assist)
        ImGui::TextColored(warning, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                           button_label(m, c.target), suffix);
    saved_message(t, s_tables.profile_saved_until);
}

// ---- The PS1's keyboard table ----

// The label occurs twice or more among the row's primary and second keys.
bool duplicated(const LauncherRowLabels &l, const char *label)
{
    int seen = 0;
    // Each match adds 1, so a key set in both slots of one button counts as 2 and is marked just
    // like a key shared by two buttons.
    for (int b = 0; b < LM_BUTTONS; ++b)
        seen += (std::strcmp(l.key[b], label) == 0) + (std::strcmp(l.second[b], label) == 0);
    return seen >= 2;
}

const char *slot_label(const LauncherRowLabels &l, int button, int slot)
{
    return slot ? l.second[button] : l.key[button];
}

void psx_key_slot(LauncherModel *m, const LauncherTheme &t, int row, int button, int slot)
{
    const char *label = slot_label(m->row_labels[row], button, slot);
    const bool is_bound = bound(label), capturing = key_capturing(m->capture, button, slot);
    // Capture comes first, then a bound label. An empty alternate shows a dash where an empty
    // primary shows the unbound text, so unused second slots stay quiet.
    const char *text = capturing ? tr("[ press... ]") : is_bound ? label : slot ? "-" : kUnbound;
    // Follows the same order as the text. The unbound case is settled before duplicated() is
    // asked, as the empty labels of many buttons are equal and would otherwise be marked as
    // clashes.
    const int text_slot = capturing   ? -1
                          : !is_bound ? (slot ? LT_DIM_TEXT : -1)
                          : duplicated(m->row_labels[row], label) ? LT_WARNING
                                                                  : -1;
    char id[64];
    std::snprintf(id, sizeof id, "%s###key%d", text, slot);
    if (controller_view_button(id, ImVec2(s_tables.key_slot_w, 0.0f), t, capturing, text_slot)) {
        // Picking one slot by hand ends a map-all, as in the gamepad table.
        m->capture.map_all = 0;
        launcher_model_begin_capture_slot(m, button, slot);
        return;
    }
    // The slot that is listening offers neither the clear nor the tooltip.
    if (capturing || !ImGui::IsItemHovered())
        return;
    // Clearing is held back while any capture is active, since a right click may then be the input
    // being bound. It acts on release, and 0 stands for no key.
    if (is_bound && !launcher_capture_active(m) && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        launcher_binds_set_button_slot(m, row + 1, button, slot, 0);
        return;
    }
    ImGui::SetTooltip("%s", psx_key_slot_tooltip(m, row, button, slot).c_str());
}

void draw_psx_key_table(LauncherModel *m, const LauncherShell &shell, const LauncherTheme &t, int row)
{
    heading(t, true, false, row);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s",
                       tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    // Must be set before the table is drawn: psx_key_slot reads the width from s_tables rather
    // than getting it as an argument.
    s_tables.key_slot_w = fitted_key_slot_width(label_width(m, LM_BUTTONS, 90.0f));
    // Room for two slots at full width: 2 * (112 + 6) + 10 = 246 beside the label. On a narrow
    // page psx_table cuts the column and the fitted slot width shrinks to match.
    psx_table(m, "psx_key_binds", 2.0f * (kKeySlotWidth + kKeySlotGap) + 10.0f, [&](int button, float label_w) {
        cell_label(button_label(m, button), label_w, theme_slot(t, LT_TEXT));
        psx_key_slot(m, t, row, button, 0);
        ImGui::SameLine(0.0f, kKeySlotGap);
        psx_key_slot(m, t, row, button, 1);
    });
    map_all_and_reset(m, shell, row);
    save_profile_button(m, row, launcher_binds_save_psx_keyboard, s_tables.kb_profile_saved_until);
    const LauncherCapture &c = m->capture;
    if (c.active && !c.gamepad && !c.assist)
        ImGui::TextColored(theme_slot(t, LT_WARNING), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                           tr(c.slot == 1 ? "an alternate key / mouse button" : "a key"), button_label(m, c.target),
                           c.map_all ? kMapAllSuffix : "");
    saved_message(t, s_tables.kb_profile_saved_until);
}

// ---- Every other console's table ----

// Where each cell's button comes from: the profile's layout when it
// covers the buttons, else profile order in as many columns as fit.
struct TableLayout {
    int columns;
    int rows;
    const int32_t *order; // column by column; null: profile order
    // Steps follow the order array as stored, so the auto map goes down a column before it moves
    // to the next.
    int button_at_step(int step) const { return order ? order[step] : step; }
    int button_at_cell(int cell) const
    {
        // Turns a cell counted along the rows into an entry counted down the columns. With 2
        // columns and 3 rows, cell 3 is row 1, column 1, giving entry 1 + 1 * 3 = 4.
        return order ? order[cell / columns + (cell % columns) * rows] : cell;
    }
};

TableLayout table_layout(const LauncherModel *m, int count, float column_w)
{
    const SystemProfile *p = m->profile;
    // The profile's order is used only when its shape covers exactly the buttons in use: 3 by 4
    // fits a count of 12 but not 10, where indexing by it would leave buttons out or run past
    // them.
    if (p && p->binding_order && p->binding_order_shape[0] > 0 &&
        p->binding_order_shape[0] * p->binding_order_shape[1] == count)
        return {p->binding_order_shape[0], p->binding_order_shape[1], p->binding_order};
    // Rounded down, then held to 1 to 4 columns: 900 / 246 gives 3. The lower bound also keeps the
    // column count usable on a page narrower than one column. Rows is 0 because it is not read
    // without an order.
    const int fit = static_cast<int>(ImGui::GetContentRegionAvail().x / column_w);
    return {std::min(4, std::max(1, fit)), 0, nullptr};
}

// The row as the other consoles' table shows it.
struct ProfileRow {
    int row;
    int count;        // the buttons the player may bind
    int key_slots;    // 1 when the host keeps the bindings
    bool host_owned;  // the bindings live in the settings record
    bool pads_offered; // the table binds gamepad inputs
    bool gamepad_mode; // ... and the row plays on a gamepad
};

// Built afresh for each draw from the model, so a changed source or profile takes effect at once.
// The fields are filled in order, as the later ones depend on host_owned and pads_offered.
ProfileRow profile_row(const LauncherModel *m, int row)
{
    ProfileRow r{};
    r.row = row;
    r.count = launcher_model_active_button_count(m, row);
    r.host_owned = m->offers.binding_reset != 0;
    // A host-owned row has one key per button; otherwise the profile decides, with at least one
    // slot so that a button can be bound.
    r.key_slots = r.host_owned ? 1 : std::max(1, system_profile_key_slots(m->profile));
    r.pads_offered = r.host_owned || (m->profile && m->profile->gamepad_bindings);
    r.gamepad_mode = r.pads_offered && m->settings.input_source[row] == kSourceGamepad;
    return r;
}

// The row is compared too, so a map started for one player neither advances nor shows while
// another player's table is drawn.
bool automap_running(int row)
{
    return s_tables.automap_i >= 0 && s_tables.automap_player == row;
}

// Resets the counters alone; a capture that is active at this moment is not touched.
void automap_stop(void)
{
    s_tables.automap_i = s_tables.automap_player = -1;
}

// The pad is connected and held: a gamepad auto map waits for it.
bool automap_waits(const LauncherModel *m, const LauncherShell &shell, const ProfileRow &r)
{
    // Between two captures the button that answered the last one may still be down. Waiting for it
    // keeps one press from answering the next step as well.
    return r.gamepad_mode && !m->capture.active && controller_view_pad_held(m, shell, r.row);
}

// One step of the auto map when it may take one this frame.
void automap_frame(LauncherModel *m, const LauncherShell &shell, const ProfileRow &r, const TableLayout &layout)
{
    if (!automap_running(r.row))
        return;
    // Checked before the active capture, so Escape ends the map even while a step is listening.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        automap_stop();
        return;
    }
    if (m->capture.active || automap_waits(m, shell, r))
        return;
    // Reached only when no capture is active, so the last step has been answered. With 8 buttons
    // the counter becomes 8 when the last capture starts and the map stops after that capture
    // ends.
    if (s_tables.automap_i >= r.count) {
        automap_stop();
        return;
    }
    const int button = layout.button_at_step(s_tables.automap_i);
    if (r.gamepad_mode)
        launcher_model_begin_pad_capture(m, button);
    else
        launcher_model_begin_capture(m, button);
    // Advanced as soon as the capture starts, not when it ends; automap_status subtracts 1 to name
    // the button being asked for.
    ++s_tables.automap_i;
}

void key_slot_buttons(LauncherModel *m, const LauncherTheme &t, const ProfileRow &r, int button)
{
    const LauncherRowLabels &l = m->row_labels[r.row];
    for (int slot = 0; slot < r.key_slots; ++slot) {
        if (slot > 0)
            ImGui::SameLine();
        const bool capturing = key_capturing(m->capture, button, slot);
        char label[64];
        // The slot number in the id separates the slots of one button, which share the same id
        // scope.
        std::snprintf(label, sizeof label, "%s###slot%d",
                      capturing ? tr("[ press a key... ]") : shown(slot ? l.second[button] : l.key[button]), slot);
        if (controller_view_button(label, ImVec2(118.0f, 0.0f), t, capturing))
            launcher_model_begin_capture_slot(m, button, slot);
    }
}

void pad_button(LauncherModel *m, const LauncherTheme &t, const ProfileRow &r, int button)
{
    const bool capturing = pad_capturing(m->capture, button);
    char code_label[96];
    // Filled only for a host-owned row, and read below under the same condition; otherwise the
    // buffer stays unset.
    if (r.host_owned)
        settings_pad_label(m->settings.pad_binds[r.row][button], code_label, sizeof code_label);
    const char *text = capturing    ? tr("[ press a button... ]")
                       : r.host_owned ? code_label
                                      : shown(m->row_labels[r.row].pad[button]);
    char label[128];
    std::snprintf(label, sizeof label, "%s###pad", text);
    if (controller_view_button(label, ImVec2(160.0f, 0.0f), t, capturing))
        launcher_model_begin_pad_capture(m, button);
}

void key_button(LauncherModel *m, const LauncherTheme &t, const ProfileRow &r, int button)
{
    const bool capturing = key_capturing(m->capture, button, 0);
    // A host-owned row takes its label straight from the settings record, the others from the row
    // labels.
    const char *text = capturing    ? tr("[ press a key... ]")
                       : r.host_owned ? settings_key_label(m->settings.key_binds[r.row][button])
                                      : shown(m->row_labels[r.row].key[button]);
    char label[64];
    std::snprintf(label, sizeof label, "%s###key", text);
    if (controller_view_button(label, ImVec2(160.0f, 0.0f), t, capturing))
        launcher_model_begin_capture(m, button);
}

void automap_status(const LauncherModel *m, const LauncherShell &shell, const LauncherTheme &t, const ProfileRow &r, const TableLayout &layout)
{
    if (!automap_running(r.row)) {
        // Without an auto map, one prompt covers key and gamepad captures alike.
        if (m->capture.active)
            ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", tr(kListening));
        return;
    }
    if (automap_waits(m, shell, r)) {
        ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", tr("Auto Map - release the controller to continue"));
        return;
    }
    const int step = s_tables.automap_i;
    // The counter is one ahead of the button being captured: at step 1 of 8 the button is that of
    // step 0. Step 0 itself is seen on the frame of the click, since automap_frame has already run
    // by then; the range test keeps the index from going below 0.
    const int button = step == 0 || step > r.count ? 0 : layout.button_at_step(step - 1);
    ImGui::TextColored(theme_slot(t, LT_PRIMARY), "Auto Map %d/%d - press %s%s", step, r.count,
                       button_label(m, button), r.gamepad_mode ? " on the controller" : "");
}

void draw_profile_table(LauncherModel *m, const LauncherShell &shell, const LauncherTheme &t, int row)
{
    // Comes first, before any label of this frame is read.
    launcher_binds_refresh(m);
    const ProfileRow r = profile_row(m, row);
    heading(t, !r.pads_offered, false, row);
    const float label_w = label_width(m, r.count, 70.0f);
    const float column_w = label_w + (r.key_slots >= 2 ? 258.0f : 176.0f);
    const TableLayout layout = table_layout(m, r.count, column_w);
    // Runs before the cells are drawn, so a step started now shows its prompt in the right cell in
    // the same frame.
    automap_frame(m, shell, r, layout);
    if (r.count > 0 && ImGui::BeginTable("binds", layout.columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int col = 0; col < layout.columns; ++col)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int cell = 0; cell < r.count; ++cell) {
            ImGui::TableNextColumn();
            const int button = layout.button_at_cell(cell);
            ImGui::PushID(button);
            cell_label(button_label(m, button), label_w, theme_slot(t, LT_DIM_TEXT));
            // Two key slots take precedence: such a profile shows its keys even when the row plays
            // on a gamepad.
            if (r.key_slots >= 2)
                key_slot_buttons(m, t, r, button);
            else if (r.gamepad_mode)
                pad_button(m, t, r, button);
            else
                key_button(m, t, r, button);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (automap_running(row)) {
        if (ImGui::Button(tr("Cancel Auto Map")))
            automap_stop();
    } else if (ImGui::Button(tr("Auto Map All"))) {
        s_tables.automap_i = 0;
        s_tables.automap_player = row;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) {
        // The two resets count differently: the model's takes the row from 0, the binding layer's
        // a player from 1.
        if (r.host_owned)
            launcher_model_reset_player_bindings(m, row);
        else
            launcher_binds_reset_player(m, row + 1);
    }
    automap_status(m, shell, t, r, layout);
}

} // namespace

void draw_binding_tables(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    const int row = controller_view_row(m);
    if (!system_profile_is_psx(m->profile))
        draw_profile_table(m, shell, t, row);
    else if (m->settings.input_source[row] == kSourceGamepad && m->settings.gamepad_guid[row][0])
        draw_psx_pad_table(m, shell, t, row);
    else
        draw_psx_key_table(m, shell, t, row);
}

std::string psx_key_slot_tooltip(const LauncherModel *m, int row, int button, int slot)
{
    // The row is clamped rather than refused, whereas a button out of range gives an empty string.
    const LauncherRowLabels &l = m->row_labels[std::clamp(row, 0, LM_PLAYERS - 1)];
    if (button < 0 || button >= LM_BUTTONS)
        return "";
    const char *label = slot_label(l, button, slot);
    const char *which = tr(slot ? "Alternate" : "Primary");
    char text[512];
    // Unbound is tested first, so that empty slots are not reported as sharing a key with one
    // another.
    if (!bound(label) || !duplicated(l, label)) {
        std::snprintf(text, sizeof text, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                      which, shown(label));
        return text;
    }
    char others[160] = "";
    for (int b = 0; b < LM_BUTTONS; ++b) {
        // Leaves out just the slot being described. If the same key is in the button's other slot,
        // the button's own name is listed.
        const bool in_key = std::strcmp(l.key[b], label) == 0 && !(b == button && slot == 0);
        const bool in_second = std::strcmp(l.second[b], label) == 0 && !(b == button && slot == 1);
        // One test for both slots, so a button that holds the key twice is named once.
        if (in_key || in_second)
            lm_appendf(others, sizeof others, "%s%s", others[0] ? ", " : "", button_label(m, b));
    }
    std::snprintf(text, sizeof text,
                  "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                  label, others);
    return text;
}

int launcher_automap_step(void)
{
    return s_tables.automap_i;
}

void bind_tables_forget(void)
{
    s_tables = TablesState{};
}
