/*
 * Draws the netplay lobby screen and, once a frame, drives the lobby service behind it. draw_lobby
 * pumps the service, reports local card and ready state and gives a ready match its chance to
 * launch, then freezes the room into one snapshot that the seat tables, notes and dialogs read.
 * Clicks and drops go back through the service's optional callbacks, so a control is hidden,
 * greyed or inert when its callback is absent. A few globals and the LauncherLobby fields carry
 * dialog and settings state from frame to frame, since the drawing itself is immediate mode. The
 * non-static helpers at the end offer the same chat wiring, input style, ROM picker and card
 * button to other screens.
 */
#include "lobby_view.h"

#include "builtin_picker.h"
#include "chat_panel.h"
#include "emoji_text.h"
#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "lobby_flow.h"
#include "lobby_mods.h"
#include "lobby_snapshot.h"
#include "mods_page.h"
#include "panel_draw.h"
#include "system_profile.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Set by sync_settings after it has copied the service's values into the model. From then on a
// host's fields are left alone, so edits are not overwritten on the next frame; for guests the
// flag has no effect.
bool g_lobby_settings_synced = false;
// Remembers that "Later" was pressed in the ROM dialog, so the dialog does not reopen on the next
// frame. rom_dialog clears it as soon as the game can launch, which lets the prompt return if the
// ROM later becomes unusable.
bool s_lobby_rom_dismissed = false;
// End of the quiet period after "Keep my seat", on the ImGui::GetTime() clock in seconds. While
// the clock is below it, swap_dialog turns down requests without asking and swap_notes shows the
// countdown.
double s_swap_decline_until = 0.0;

namespace {

// Shared by the table row, the drag handle and the drop area, and used to centre the cell text.
// They have to agree, or the drop area would no longer cover the row it belongs to.
constexpr float kRowHeight = 42.0f;

// What the seat table rows reach besides their arguments.
struct SeatContext {
    // The pointers are borrowed. snap points at a local of draw_lobby, so a SeatContext must not
    // be kept beyond the frame that built it.
    LauncherModel *m;
    const KestalLauncherCNetplayCallbacks *np;
    const LauncherTheme *theme;
    const LobbySnapshot *snap;
    // Index 0 holds the players and index 1 the spectators; index 1 is drawn only when table_count
    // is above 1.
    SeatTable tables[2];
    int table_count;
};

// Falls back to "ROM" when the model's noun is null or empty. The result points into the model or
// at a literal, so callers must not free it.
const char *noun_or_rom(const LauncherModel *m)
{
    return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
}

bool is_psx(const LauncherModel *m)
{
    return system_profile_is(m->profile, "psx");
}

void coloured(const LauncherTheme &t, int slot, const char *text)
{
    mod_coloured(t, slot, text);
}

// A positive width wraps at that distance from the cursor; 0 hands ImGui a wrap position of 0,
// which means the window's right edge. Windows that size themselves to their content need the
// explicit width, because their right edge depends on the text itself; rom_dialog passes 520 for
// that reason.
void wrapped_in(const LauncherTheme &t, int slot, const char *text, float width = 0.0f)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    ImGui::PushTextWrapPos(width > 0.0f ? ImGui::GetCursorPosX() + width : 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Player text drawn only after emoji conversion and only as text.
void player_text(const char *text)
{
    char shown[512];
    emoji_display(text, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
}

// For long help text, wrapped at 360 pixels. AllowWhenDisabled matters here: guests see the match
// settings greyed out and can still read what they mean.
void tooltip(const char *text)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Short, unwrapped variant. The text goes through "%s" so that a percent sign in it is not taken
// as a format, and it also shows on disabled items such as the greyed kick button.
void plain_tooltip(const char *text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

// Asks the service when it can answer and otherwise relies on the model's LAN flag, so a service
// without the in_lobby callback counts as being in a lobby only for LAN rooms.
bool in_lobby(const LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    return np->in_lobby ? np->in_lobby(np->user) != 0 : m->lobby.in_lan_lobby != 0;
}

// ---- Seat tables ----

const char *status_word(const SeatTable &t, const KestalLauncherCNetplayMember &p, int *slot)
{
    const bool ready = p.ready != 0;
    if (p.is_host)
        return *slot = LT_GOOD, "Host";
    if (t.is_spectator)
        return *slot = LT_DIM_TEXT, "Watching";
    if (p.mods_checked && p.missing_mods >= 1)
        return *slot = LT_WARNING, "Needs mods";
    if (p.mods_checked && p.missing_files >= 1)
        return *slot = LT_WARNING, "Needs files";
    return *slot = ready ? LT_GOOD : LT_WARNING, ready ? "Connected" : "Not ready";
}

// Works from the word status_word returned, comparing its text, so the literals "Not ready" and
// "Needs files" must stay identical in both functions. An empty string means no tooltip, as for a
// connected player whose BIOS is not known. A host in the spectator table gets the spectator text,
// although the word shown is "Host".
std::string status_tooltip(const SeatContext &c, const SeatTable &t, const KestalLauncherCNetplayMember &p,
                           const char *word)
{
    if (!p.is_host && !t.is_spectator && std::strcmp(word, "Not ready") == 0)
        return "Has not selected their copy of the game yet.";
    if (!p.is_host && !t.is_spectator && std::strcmp(word, "Needs files") == 0)
        return "Has to select: " + lobby_files_labels(c.m, p.files);
    if (t.is_spectator)
        return "Runs the match in sync. Its controllers do not reach the game.";
    if (p.bios_known)
        return std::string("BIOS: ") + (p.uses_openbios ? "OpenBIOS" : "SCPH-1001") +
               (p.has_scph ? "" : " (no SCPH dump)");
    return "";
}

// A host may drag any occupied row if the service can move members. Everyone else, and a host
// without that callback, can drag only their own row, and only if the service accepts a seat or
// swap request.
bool row_draggable(const SeatContext &c, const KestalLauncherCNetplayMember &p, bool occupied)
{
    if (!occupied)
        return false;
    if (c.snap->local_is_host && c.np->host_move_member)
        return true;
    return p.is_self && (c.np->request_seat || c.np->request_swap);
}

// Draws the grip and makes it the drag source. An invisible button takes the input while three
// lines are painted over it, dimmer when the row cannot be dragged. The caller must have placed
// the cursor in the handle's cell.
void drag_handle(const SeatContext &c, const SeatTable &t, int row, const KestalLauncherCNetplayMember &p,
                 bool occupied)
{
    const bool draggable = row_draggable(c, p, occupied);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, kRowHeight));
    const ImVec2 mid(at.x + 14.0f, at.y + kRowHeight * 0.5f);
    const ImU32 col = ImGui::GetColorU32(theme_slot(*c.theme, draggable ? LT_DIM_TEXT : LT_BORDER));
    for (float dy : {-4.0f, 0.0f, 4.0f})
        ImGui::GetWindowDrawList()->AddLine(ImVec2(mid.x - 7.0f, mid.y + dy), ImVec2(mid.x + 7.0f, mid.y + dy), col,
                                            1.5f);
    if (!draggable)
        return;
    if (ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // The payload is the slot number across both tables, not the row. With first_slot 4, the
        // second spectator row sends 4 + 1 = 5, so the drop side can tell the tables apart from
        // one integer.
        const int slot = t.first_slot + row;
        ImGui::SetDragDropPayload(kMemberSlotPayload, &slot, sizeof slot);
        ImGui::Text("%s%d", t.prefix, row + 1);
        ImGui::SameLine();
        player_text(p.name);
        ImGui::SameLine();
        coloured(*c.theme, LT_GOOD, p.is_host ? "Host" : t.is_spectator ? "Watching" : "Connected");
        ImGui::EndDragDropSource();
    }
}

// Lays a selectable across the whole row to catch drops, then puts the cursor back so the real
// cells are drawn over it. It has to run before the other cells; AllowItemOverlap lets the handle
// and buttons drawn later still receive the mouse.
void drop_target(const SeatContext &c, int table, int row)
{
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0.0f, kRowHeight));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(kMemberSlotPayload))
            if (payload->DataSize == static_cast<int>(sizeof(int))) {
                int slot = 0;
                std::memcpy(&slot, payload->Data, sizeof slot);
                // The target goes in as table and row, the source as the slot number from the
                // payload; seat_table_drop decides what the move means from those and the
                // snapshot.
                seat_table_drop(c.m, c.np, *c.snap, c.tables, c.table_count, table, row, slot);
            }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPos(at);
}

// Draws the button in both cases so the column keeps its shape, but enables it only for a host
// facing an occupied row that is not the host's, with a kick callback present. The kick uses
// first_slot + row, the same numbering as the drag payload.
void kick_cell(const SeatContext &c, const SeatTable &t, int row, const KestalLauncherCNetplayMember &p,
               bool occupied)
{
    const bool host = c.snap->local_is_host != 0;
    constexpr float kSide = 34.0f;
    const float centred = std::max(0.0f, (ImGui::GetContentRegionAvail().x - kSide) * 0.5f);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + centred, ImGui::GetCursorPosY() + 4.0f));
    const char *boot = "\xF0\x9F\xA5\xBE";
    char shown[16];
    emoji_display(boot, shown, sizeof shown);
    if (host && occupied && !p.is_host && c.np->kick) {
        if (ImGui::Button((std::string(shown) + "##kick").c_str(), ImVec2(kSide, kSide)))
            c.np->kick(c.np->user, t.first_slot + row);
        plain_tooltip("Kick player");
        return;
    }
    ImGui::BeginDisabled();
    ImGui::Button((std::string(shown) + "##kick").c_str(), ImVec2(kSide, kSide));
    ImGui::EndDisabled();
    // The reasons are tested from the most general to the most specific, so a guest is told that
    // only the host can kick even when hovering an empty slot. The last one remains for a host
    // whose service offers no kick callback.
    const char *why = !host ? "Only the host can kick"
                      : !occupied ? (t.is_spectator ? "Open seat" : "Open slot")
                      : p.is_host ? "Cannot kick the host"
                                  : "Kick unavailable";
    plain_tooltip(why);
}

// Small painted memory card beside the second player's name, showing whether that card is in the
// match and letting the right person change it. The caller must have checked set_card_offer,
// because the click handler calls it without a test.
void card_toggle(const SeatContext &c, const KestalLauncherCNetplayMember &p)
{
    const KestalLauncherCNetplayCallbacks *np = c.np;
    // A service without this callback is treated as allowing guest cards.
    const bool allowed = !np->guest_cards_allowed || np->guest_cards_allowed(np->user);
    // The card takes part only if all four hold: a launcher that can bring one, a card present,
    // the offer made and the host's permission. p2_card_note repeats the same test, so a change to
    // the rule belongs in both.
    const bool on = p.card_capable && p.has_card && p.card_offered && allowed;
    const bool own = p.is_self != 0;
    // The owner can toggle the offer whenever there is a card to bring. The host can only switch
    // the permission: off while the card is in use, on while it is forbidden. If guest cards are
    // allowed but nothing was offered, the host has nothing to click.
    const bool clickable = own ? (p.card_capable && p.has_card) : (c.snap->local_is_host && (!allowed || on));
    ImGui::SameLine();
    ImGui::InvisibleButton("##p2_memcard", ImVec2(26.0f, 18.0f));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Border colour for an unusable card, primary for one in use, and dim text between them,
    // brightening under the mouse only when a click would do something.
    int slot = LT_BORDER;
    if (on)
        slot = LT_PRIMARY;
    else if ((!allowed && p.card_capable) || (p.card_capable && p.has_card))
        slot = hovered && clickable ? LT_TEXT : LT_DIM_TEXT;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (on) {
        ImVec4 fill = theme_slot(*c.theme, LT_PRIMARY);
        fill.w *= hovered ? 0.55f : 0.35f;
        dl->AddRectFilled(a, b, ImGui::GetColorU32(fill), 2.0f);
    }
    const ImU32 col = ImGui::GetColorU32(theme_slot(*c.theme, slot));
    dl->AddRect(a, b, col, 2.0f);
    dl->AddLine(ImVec2(a.x + 3.0f, a.y + 5.0f), ImVec2(b.x - 8.0f, a.y + 5.0f), col);
    dl->AddLine(ImVec2(b.x - 6.0f, a.y), ImVec2(b.x, a.y + 6.0f), col);
    if (clickable && hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clickable && ImGui::IsItemClicked()) {
        // The owner's click flips the offer, while the host's click flips the permission for guest
        // cards. Since on already implies allowed, the host sends 0 when the card is in use and 1
        // when it was forbidden.
        if (own)
            np->set_card_offer(np->user, lobby_card_available(c.m) ? 1 : 0, p.card_offered ? 0 : 1);
        else if (np->set_guest_cards_allowed)
            np->set_guest_cards_allowed(np->user, on ? 0 : 1);
    }
    if (!hovered)
        return;
    char name[128], line[512];
    emoji_display(p.name, name, sizeof name);
    // Explains the current state, from the card in use down to what stops it. The host's ban comes
    // before a missing card, so a capable guest without a card sees the ban first, as that would
    // block the card anyway.
    if (on) {
        std::snprintf(line, sizeof line,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name, clickable ? "\nClick to turn it off." : "");
    } else if (!allowed && p.card_capable) {
        std::snprintf(line, sizeof line,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                      "choices only.%s",
                      c.snap->local_is_host ? "\nClick to allow P2's card." : "");
    } else if (!p.card_capable) {
        std::snprintf(line, sizeof line, "%s's launcher cannot bring a memory card (older build).", name);
    } else if (!p.has_card) {
        if (own)
            std::snprintf(line, sizeof line, "No memory card enabled in your slot 1. Enable one on the\ndashboard "
                                             "to bring it to the match.");
        else
            std::snprintf(line, sizeof line, "%s has no slot-1 memory card to bring.", name);
    } else if (own) {
        std::snprintf(line, sizeof line, "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone "
                                         "this match (needed for games where each player\nplays from their own "
                                         "card). Click to turn it on.");
    } else {
        std::snprintf(line, sizeof line, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                      name, name);
    }
    ImGui::SetTooltip("%s", line);
}

// Fills the six cells of one seat. The drop area comes first because it spans the row and the
// later cells must lie on top of it. Empty seats still pass their row data along, so helpers rely
// on occupied rather than on the contents of p.
void seat_row(const SeatContext &c, int table, int row)
{
    const SeatTable &t = c.tables[table];
    const KestalLauncherCNetplayMember &p = t.rows[row];
    const bool occupied = t.present[row] != 0;
    const float text_offset = (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f;
    // Widgets in a row use fixed IDs such as "##kick" and "##member_drag_handle"; the row number
    // on the ID stack keeps them distinct between rows.
    ImGui::PushID(row);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    drop_target(c, table, row);
    drag_handle(c, t, row, p, occupied);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_offset);
    ImGui::Text("%s%d", t.prefix, row + 1);
    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_offset);
    if (!occupied) {
        coloured(*c.theme, LT_DIM_TEXT, t.is_spectator ? "Open seat" : "Open slot");
    } else {
        np_draw_country_flag(*c.theme, p.country);
        player_text(p.name);
        if (!p.is_self)
            np_player_menu(c.m, *c.theme, p.account, p.name, nullptr);
        // Row 1 is the second player, as rows count from 0. The set_card_offer test is the one
        // card_toggle depends on.
        if (!t.is_spectator && row == 1 && is_psx(c.m) && c.np->set_card_offer)
            card_toggle(c, p);
    }
    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_offset);
    if (!occupied) {
        coloured(*c.theme, LT_DIM_TEXT, "Waiting");
    } else {
        int slot = LT_TEXT;
        const char *word = status_word(t, p, &slot);
        coloured(*c.theme, slot, word);
        const std::string tip = status_tooltip(c, t, p, word);
        if (!tip.empty() && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tip.c_str());
    }
    ImGui::TableSetColumnIndex(4);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_offset);
    // A negative latency means there is no measurement. That case, the local player's own row and
    // empty seats show a dash, while a measured 0 still prints "0 ms".
    if (!occupied || p.is_self || p.latency_ms < 0)
        coloured(*c.theme, LT_DIM_TEXT, "\xE2\x80\x94");
    else
        ImGui::Text("%d ms", p.latency_ms);
    ImGui::TableSetColumnIndex(5);
    kick_cell(c, t, row, p, occupied);
    ImGui::PopID();
}

// Draws rows first up to but not including end, also bounded by the table's own count. The linked
// lobby uses this to show one seat table as two halves while row numbers, and so slot numbers,
// stay those of the full table.
void seat_table(const SeatContext &c, const char *id, const char *caption, int table, int first, int end)
{
    if (caption)
        coloured(*c.theme, LT_DIM_TEXT, caption);
    const SeatTable &t = c.tables[table];
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp;
    // The column count must match the setups below and the indices 0 to 5 used in seat_row. When
    // BeginTable returns false, EndTable must not be called, hence the early return.
    if (!ImGui::BeginTable(id, 6, flags))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(t.is_spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    for (int row = first; row < end && row < t.count; ++row)
        seat_row(c, table, row);
    ImGui::EndTable();
}

// ---- Seats column notes ----

void p2_card_note(const SeatContext &c)
{
    const LobbySnapshot &s = *c.snap;
    const KestalLauncherCNetplayMember &p2 = s.players[1];
    if (s.seat_count < 2 || !s.player_present[1] || !c.np->set_card_offer || !is_psx(c.m))
        return;
    const bool allowed = !c.np->guest_cards_allowed || c.np->guest_cards_allowed(c.np->user);
    if (!p2.card_capable || !p2.has_card || !p2.card_offered || !allowed)
        return;
    char shown[128];
    emoji_display(p2.name, shown, sizeof shown);
    char line[256];
    std::snprintf(line, sizeof line, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                  shown);
    coloured(*c.theme, LT_DIM_TEXT, line);
}

// Works out which BIOS note the seated players lead to; spectators are not counted. With no host
// in a player seat, nothing is shown, because the first case depends on the host's own choice.
void bios_note(const SeatContext &c)
{
    const LobbySnapshot &s = *c.snap;
    if (!is_psx(c.m))
        return;
    bool any = false, host_seated = false, host_openbios = false, all_retail = true;
    for (int seat = 0; seat < s.seat_count; ++seat) {
        if (!s.player_present[seat])
            continue;
        const KestalLauncherCNetplayMember &p = s.players[seat];
        any = true;
        // One seated player with an unknown BIOS or without the SCPH dump is enough to make this
        // false for the rest of the loop.
        all_retail = all_retail && p.bios_known && p.has_scph;
        if (p.is_host) {
            host_seated = true;
            // A host whose BIOS is not known yet counts as using OpenBIOS.
            host_openbios = p.uses_openbios || !p.bios_known;
        }
    }
    if (!any || !host_seated)
        return;
    const char *tail = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    mod_gap();
    // The host's choice wins over the others. If the host uses the SCPH BIOS and one of three
    // guests has no dump, host_openbios is false and all_retail is false, so the warning about
    // falling back to OpenBIOS appears.
    if (host_openbios)
        wrapped_in(*c.theme, LT_GOOD, (std::string("Host has selected OpenBIOS for this session.") + tail).c_str());
    else if (all_retail)
        wrapped_in(*c.theme, LT_GOOD,
                   (std::string("All users agree on proprietary BIOS SCPH1001.bin for this session.") + tail).c_str());
    else
        wrapped_in(*c.theme, LT_WARNING,
                   (std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.") +
                    tail)
                       .c_str());
}

// Reports on swaps in both directions: the answer to a request the local player made, and the
// quiet period after turning one down.
void swap_notes(const SeatContext &c)
{
    const KestalLauncherCNetplayCallbacks *np = c.np;
    if (np->swap_result) {
        const int answer = np->swap_result(np->user);
        // A refusal (-1) stays on screen until OK clears it, so it cannot be missed. A result of 2
        // is cleared at once without a message, and 1 means the other player has yet to answer.
        if (answer == -1) {
            coloured(*c.theme, LT_WARNING, "That player kept their seat.");
            ImGui::SameLine();
            if (ImGui::SmallButton("OK##swapres") && np->clear_swap_result)
                np->clear_swap_result(np->user);
        } else if (answer == 2 && np->clear_swap_result) {
            np->clear_swap_result(np->user);
        } else if (answer == 1) {
            coloured(*c.theme, LT_DIM_TEXT, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
        }
    }
    const double now = ImGui::GetTime();
    if (now < s_swap_decline_until) {
        char line[96];
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                      static_cast<int>(s_swap_decline_until - now) + 1);
        coloured(*c.theme, LT_DIM_TEXT, line);
    }
}

// Stacks the player table or tables, the spectators and the notes. It only reads the snapshot;
// changes leave through the row widgets and the buttons inside them.
void seats_column(const SeatContext &c)
{
    const LobbySnapshot &s = *c.snap;
    const LauncherTheme &t = *c.theme;
    coloured(t, LT_ACCENT, "PLAYERS");
    ImGui::SameLine(0.0f, 0.0f);
    char seated[48];
    std::snprintf(seated, sizeof seated, "  %d / %d seated", s.seated, s.seat_count);
    coloured(t, LT_DIM_TEXT, seated);
    if (c.m->lobby.status[0])
        wrapped_in(t, LT_WARNING, c.m->lobby.status);
    ImGui::Spacing();
    // lobby_seat_tables filled the tables, so a second one being present is what decides whether
    // spectators are drawn and named in the hints.
    const bool spectators = c.table_count > 1;
    if (s.linked) {
        coloured(t, LT_PRIMARY, "PSX-Link lobby");
        ImGui::SameLine(0.0f, 0.0f);
        coloured(t, LT_DIM_TEXT, " \xE2\x80\x94 two linked consoles, 2 players each");
        seat_table(c, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 0, 2);
        ImGui::Spacing();
        // The second console starts at row 2 and stops at row 4 or at the seat count, whichever is
        // lower. With 3 seats it draws only P3.
        seat_table(c, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 0, 2, std::min(s.seat_count, 4));
        // Console B is empty if its seats do not exist or nobody sits in them. The seat count is
        // tested before each lookup: with 3 seats only index 2 is examined, and index 3 is not
        // read.
        const bool b_empty = s.seat_count < 3 || (!s.player_present[2] && (s.seat_count < 4 || !s.player_present[3]));
        if (b_empty)
            coloured(t, LT_DIM_TEXT, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        seat_table(c, "lobby_players", spectators ? "Players" : nullptr, 0, 0, s.seat_count);
    }
    p2_card_note(c);
    if (spectators) {
        ImGui::Spacing();
        seat_table(c, "lobby_spectators", "Spectators", 1, 0, s.spectator_count);
        // A host can sit among the spectators and still run the room. The note makes that visible,
        // with separate wording for the host and for the others.
        bool host_watching = false;
        for (int i = 0; i < s.spectator_count; ++i)
            host_watching = host_watching || (s.spectator_present[i] && s.spectators[i].is_host);
        if (host_watching)
            wrapped_in(t, LT_DIM_TEXT,
                       s.local_is_host ? "You are hosting from the spectator table: you keep save states and the "
                                         "host controls; your controller is not in the game."
                                       : "The host is spectating and still runs the match.");
    }
    bios_note(c);
    swap_notes(c);
    if (s.local_is_host && (c.np->host_move_member || c.np->kick)) {
        ImGui::Spacing();
        coloured(t, LT_DIM_TEXT,
                 spectators ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                            : "Drag a row to move a player to another seat.");
    }
}

// ---- Side column ----

void side_column(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    if (np->chat_send && np->chat_count && np->chat_get) {
        const ChatPanelIo io = np_chat_io(np);
        LauncherLobby &l = m->lobby;
        draw_chat_panel(m, t, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", l.chat_input,
                        &l.chat_seen, &l.chat_refocus);
        return;
    }
    coloured(t, LT_ACCENT, "CHAT");
    ImGui::Spacing();
    wrapped_in(t, LT_DIM_TEXT, "This build does not have lobby chat.");
}

// ---- Dialogs ----

void swap_dialog(const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, const LobbySnapshot &s)
{
    if (!np->incoming_swap)
        return;
    char name[64] = "";
    // Stays -1 when the service does not say where the other player sits; the line about positions
    // is then left out.
    int slot = -1;
    const int pending = np->incoming_swap(np->user, name, sizeof name, &slot);
    name[sizeof name - 1] = '\0';
    // Within the quiet period a pending request is refused right away and no popup opens, so a
    // player who has just said no is not asked again for 30 seconds.
    if (pending && ImGui::GetTime() < s_swap_decline_until) {
        if (np->answer_swap)
            np->answer_swap(np->user, 0);
        return;
    }
    // Opening it over the built-in browser would close the browser's popup;
    // the request waits until the browser is closed.
    if (pending && !g_picker.open && !ImGui::IsPopupOpen("Swap seats?"))
        ImGui::OpenPopup("Swap seats?");
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (!pending) { // withdrawn: there is nothing left to answer
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char shown[128];
    emoji_display(name[0] ? name : "Another player", shown, sizeof shown);
    ImGui::Text("%s wants to swap seats with you.", shown);
    if (slot >= 0) {
        char line[128];
        // Slots below first_spectator are player seats. With first_spectator at 4, slot 2 is shown
        // as P3 and slot 5 as S2, because 5 - 4 + 1 = 2.
        if (s.spectator_count <= 0 || slot < s.first_spectator)
            std::snprintf(line, sizeof line, "They are in P%d; you would move there.", slot + 1);
        else
            std::snprintf(line, sizeof line,
                          "They are watching from S%d; you would move there and they would take your seat.",
                          slot - s.first_spectator + 1);
        coloured(t, LT_DIM_TEXT, line);
    }
    ImGui::Spacing();
    if (ImGui::Button("Swap", ImVec2(120.0f, 0.0f))) {
        if (np->answer_swap)
            np->answer_swap(np->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140.0f, 0.0f))) {
        if (np->answer_swap)
            np->answer_swap(np->user, 0);
        // Only an explicit refusal starts the quiet period; accepting leaves later requests free
        // to ask.
        s_swap_decline_until = ImGui::GetTime() + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Asks for a usable game file while the local player cannot launch. The popup closes by itself
// once cannot_launch clears, so picking a valid file needs no further click.
void rom_dialog(LauncherModel *m, const LauncherTheme &t, const LobbySnapshot &s)
{
    if (!s.cannot_launch) {
        s_lobby_rom_dismissed = false;
    } else if (!s_lobby_rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen("Game ROM needed")) {
        ImGui::OpenPopup("Game ROM needed");
    }
    if (!ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (!s.cannot_launch) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char *title = m->title && m->title[0] ? m->title : "this game";
    const char *noun = noun_or_rom(m);
    char line[512];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, noun);
    wrapped_in(t, LT_TEXT, line, 520.0f);
    // A file was chosen but the game still cannot launch, so the dialog names the file to show
    // that the choice was noticed and turned down.
    if (m->rom_selected && m->rom_name[0]) {
        ImGui::Spacing();
        std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->rom_name, title);
        wrapped_in(t, LT_WARNING, line, 520.0f);
    }
    ImGui::Spacing();
    std::snprintf(line, sizeof line, "Select %s\xE2\x80\xA6", noun);
    if (ImGui::Button(line, ImVec2(180.0f, 0.0f)))
        lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120.0f, 0.0f))) {
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Shows how others reach this room: addresses and port for a LAN or direct room, or the lobby
// server and match relay for a hosted one. The fields are read-only but can be selected for
// copying.
void room_addresses(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    if (l.in_lan_lobby) {
        char ip[96], port[16];
        lm_copy(ip, l.lan_lobby_address);
        // Splits at the last colon, cutting ip there so that the two fields show separate parts.
        // An address without a colon stays whole and gets port 7777.
        char *colon = std::strrchr(ip, ':');
        lm_copy(port, colon ? colon + 1 : "7777");
        if (colon)
            *colon = '\0';
        // Asked once and then kept in the model, because this code runs on every frame the dialog
        // is open. A failed lookup is kept as well, as "Unavailable", until public_address_asked
        // is reset.
        if (!l.public_address_asked) {
            l.public_address_asked = 1;
            l.public_address[0] = '\0';
            const bool got = np->public_address && np->public_address(np->user, l.public_address, 64);
            l.public_address[sizeof l.public_address - 1] = '\0';
            if (!got || !l.public_address[0])
                lm_copy(l.public_address, "Unavailable");
        }
        const float f = ImGui::GetContentRegionAvail().x;
        coloured(t, LT_DIM_TEXT, "LAN IP Address");
        ImGui::SameLine(f - 96.0f);
        coloured(t, LT_DIM_TEXT, "Port");
        // The widths add up to the space available: f - 104 for the address, a gap of 8 and 96 for
        // the port.
        ImGui::SetNextItemWidth(f - 104.0f);
        np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, t);
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::SetNextItemWidth(96.0f);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, t);
        ImGui::Spacing();
        coloured(t, LT_DIM_TEXT, "Public IP Address");
        const float frame = ImGui::GetFrameHeight();
        ImGui::SetNextItemWidth(f - frame - 8.0f);
        np_copyable_readonly_input("##lobby_public_ip", l.public_address, sizeof l.public_address, t);
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::Button("?", ImVec2(frame, frame));
        tooltip("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave "
                "the lobby open while they connect.");
        return;
    }
    const char *label = np->lobby_server_label ? np->lobby_server_label(np->user) : nullptr;
    char server[256];
    // Prefers the service's own label, then the configured address, then a generic name, so the
    // field is not left blank.
    lm_copy(server, label && label[0] ? label : l.lobby_url[0] ? l.lobby_url : "lobby server");
    coloured(t, LT_DIM_TEXT, "Lobby Server");
    ImGui::SetNextItemWidth(-1.0f);
    np_copyable_readonly_input("##lobby_server", server, sizeof server, t);
    if (np->relay_info) {
        l.relay[0] = '\0';
        // The buffer is emptied before the call, and the comma expression puts a terminator in its
        // last byte before the first one is tested. A call that succeeds but writes nothing
        // therefore shows no relay section.
        if (np->relay_info(np->user, l.relay, sizeof l.relay) && (l.relay[sizeof l.relay - 1] = '\0', l.relay[0])) {
            ImGui::Spacing();
            coloured(t, LT_DIM_TEXT, "Match Relay");
            ImGui::TextWrapped("%s", l.relay);
        }
    }
}

// Copies the service's match values into the model fields that the widgets edit. A guest copies on
// every frame and so follows the host's changes; a host copies once, after which the fields belong
// to the person editing them.
void sync_settings(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, bool host)
{
    if (host && g_lobby_settings_synced)
        return;
    LauncherLobby &l = m->lobby;
    // Without a callback the current value is kept, but it is still clamped. The bounds match
    // those given to frames_field below, so a synced value is one the field could also produce: a
    // reported 25 becomes 20.
    l.input_delay = lm_clamp(np->input_delay ? np->input_delay(np->user) : l.input_delay, 2, 20);
    l.input_prediction = lm_clamp(np->input_prediction ? np->input_prediction(np->user) : l.input_prediction, 2, 16);
    if (np->rollback_enabled)
        l.rollback = np->rollback_enabled(np->user) ? 1 : 0;
    if (!l.in_lan_lobby) {
        if (np->settings_flag_a)
            np->settings_flag_a(np->user);
        if (np->settings_flag_b)
            np->settings_flag_b(np->user);
    }
    g_lobby_settings_synced = true;
}

// Offers the service's connection types. Entries are listed by index but compared and chosen by
// the id the service returns for them, so the ids need not be consecutive.
void connection_types(const KestalLauncherCNetplayCallbacks *np)
{
    if (!np->connection_type_count || !np->connection_type_get || !np->connection_type)
        return;
    const int count = np->connection_type_count(np->user);
    if (count <= 0)
        return;
    const int current = np->connection_type(np->user);
    // Remains the preview when no labelled entry has the current id, so an unknown type is stated
    // rather than shown as a blank.
    std::string preview = "Unsupported connection type";
    for (int i = 0; i < count; ++i) {
        int id = -1;
        const char *label = np->connection_type_get(np->user, i, &id);
        if (label && id == current)
            preview = label;
    }
    if (!ImGui::BeginCombo("Connection type", preview.c_str()))
        return;
    for (int i = 0; i < count; ++i) {
        int id = -1;
        const char *label = np->connection_type_get(np->user, i, &id);
        if (!label)
            continue;
        // The entries share one widget ID, so the index on the stack is what tells them apart.
        ImGui::PushID(i);
        if (mod_text_selectable("##connection_type", label, id == current) && np->set_connection_type)
            np->set_connection_type(np->user, id);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// An integer field clamped to low..high, sent on change and when editing ends.
void frames_field(const char *id, int32_t *value, int low, int high, const KestalLauncherCNetplayCallbacks *np,
                  void (*send)(void *, int))
{
    ImGui::SetNextItemWidth(140.0f);
    int v = *value;
    if (ImGui::InputInt(id, &v, 1)) {
        *value = lm_clamp(v, low, high);
        if (send)
            send(np->user, *value);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *value = lm_clamp(*value, low, high);
        if (send)
            send(np->user, *value);
    }
}

// Draws the match options for everyone but lets only the host change them. Syncing comes before
// the widgets so that they show this frame's values, and the tooltips keep working on the disabled
// controls.
void match_settings(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, bool host)
{
    LauncherLobby &l = m->lobby;
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    coloured(t, LT_ACCENT, "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0.0f, 0.0f);
        coloured(t, LT_DIM_TEXT, " (set by the host)");
    }
    ImGui::Spacing();
    sync_settings(m, np, host);
    ImGui::BeginDisabled(!host);
    connection_types(np);
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    coloured(t, LT_DIM_TEXT, "(frames)");
    bool manual = l.manual_delay != 0;
    // The manual flags are written to the model only; there is no callback for them here, unlike
    // the frame values beside them.
    if (ImGui::Checkbox("##manual_input_delay", &manual))
        l.manual_delay = manual ? 1 : 0;
    tooltip("Off (default): at match start the host sets input delay from the highest peer latency in the "
            "lobby.\n\nOn: use the frame value to the right for every player.");
    ImGui::SameLine();
    // Adds to the outer guest lock: the frame value can be edited only by a host who has also
    // ticked the manual box.
    ImGui::BeginDisabled(!l.manual_delay);
    frames_field("##lobby_input_delay", &l.input_delay, 2, 20, np, np->set_input_delay);
    ImGui::EndDisabled();
    ImGui::SameLine();
    const float frame = ImGui::GetFrameHeight();
    ImGui::Button("?##input_delay_help", ImVec2(frame, frame));
    tooltip("Committed input delay D (send lead / buffer).\n\nWith rollback, auto D follows the highest peer "
            "round-trip time; with delay-sync it covers the one-way time at 60 Hz plus a 3-frame jitter pad.\n\nToo "
            "low stalls when packets arrive late. Too high adds input lag for everyone.");
    ImGui::Spacing();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    coloured(t, LT_DIM_TEXT, "(frames)");
    // Prediction applies only to rollback, so its checkbox is locked without it. The number field
    // further down needs both rollback and the manual flag.
    ImGui::BeginDisabled(!l.rollback);
    bool manual_p = l.manual_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p))
        l.manual_prediction = manual_p ? 1 : 0;
    tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
            "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!(l.rollback && l.manual_prediction));
    frames_field("##lobby_input_prediction", &l.input_prediction, 2, 16, np, np->set_input_prediction);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button("?##input_prediction_help", ImVec2(frame, frame));
    tooltip("How far ahead of the remote tip a peer may invent hold-last inputs before stalling.\n\nTip: "
            "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).");
    ImGui::Spacing();
    // Shown only for games whose profile allows more than 2 players, as a multitap has no use
    // otherwise.
    if (m->profile && m->profile->max_players > 2) {
        // The service's value wins when it can be read; the model's copy serves only as a
        // fallback, so the box follows changes made elsewhere.
        bool analog = np->multitap_analog ? np->multitap_analog(np->user) != 0 : l.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
            l.multitap_analog = analog ? 1 : 0;
            if (np->set_multitap_analog)
                np->set_multitap_analog(np->user, l.multitap_analog);
        }
        tooltip("Host-enforced analog sticks on multitap tap seats for this match. Off = faithful digital taps. "
                "Peers apply the host setting at launch.");
        ImGui::Spacing();
    }
    ImGui::EndDisabled();
}

// settings_open is the request to show the dialog, while ImGui keeps its own record of the open
// popup. Both have to end together: if the flag stayed set after the popup closed, the next frame
// would open it again.
void settings_dialog(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, bool host)
{
    LauncherLobby &l = m->lobby;
    if (l.settings_open && !ImGui::IsPopupOpen("Lobby Settings"))
        ImGui::OpenPopup("Lobby Settings");
    // A height of 0 lets the window fit its content, which differs between LAN and server rooms;
    // the width stays fixed.
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    bool open = l.settings_open != 0;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open)) {
        // The title bar's cross clears open and makes BeginPopupModal return false, so the request
        // flag has to be dropped here rather than by the Close button's code.
        l.settings_open = open ? l.settings_open : 0;
        return;
    }
    coloured(t, LT_ACCENT, "ROOM");
    ImGui::Spacing();
    room_addresses(m, t, np);
    match_settings(m, t, np, host);
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120.0f, 0.0f)) || !open) {
        l.settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

namespace {

// The chat panel passes back a plain user pointer, which np_chat_io sets to the callback table
// itself. This and the next two functions recover the table and forward the call with the
// service's own user value. They do not test the callback, so np_chat_io is usable only once the
// three chat callbacks are known to exist.
int chat_send(void *user, const char *text)
{
    const auto *np = static_cast<const KestalLauncherCNetplayCallbacks *>(user);
    return np->chat_send(np->user, text);
}

int chat_count(void *user)
{
    const auto *np = static_cast<const KestalLauncherCNetplayCallbacks *>(user);
    return np->chat_count(np->user);
}

int chat_get(void *user, int index, KestalLauncherCNetplayChatLine *line)
{
    const auto *np = static_cast<const KestalLauncherCNetplayCallbacks *>(user);
    return np->chat_get(np->user, index, line);
}

} // namespace

// The const is cast away only because the panel's user pointer is a plain void pointer; the
// forwarders cast it back to const and do not write through it. The result borrows np and must not
// outlive it.
ChatPanelIo np_chat_io(const KestalLauncherCNetplayCallbacks *np)
{
    return {const_cast<KestalLauncherCNetplayCallbacks *>(np), chat_send, chat_count, chat_get};
}

// Lets the player choose among the model's netplay_servers labels, presented as display sizes, and
// stores the index in the settings. With fewer than two labels there is no choice to make, so
// nothing is drawn.
void np_view_size_combo(LauncherModel *m)
{
    const LauncherLabels &sizes = m->netplay_servers;
    if (sizes.count < 2 || !sizes.labels)
        return;
    int32_t &chosen = m->settings.netplay_server;
    // A stored index outside the list, for example after the list became shorter, gives an empty
    // preview instead of reading past the labels. It is not corrected until the player picks an
    // entry.
    const char *preview = chosen >= 0 && chosen < sizes.count ? sizes.labels[chosen] : nullptr;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("Your display##netplay_view", preview ? preview : "")) {
        for (int i = 0; i < sizes.count; ++i) {
            ImGui::PushID(i);
            if (mod_text_selectable("##view_size", sizes.labels[i] ? sizes.labels[i] : "", chosen == i))
                chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    plain_tooltip("Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}

// One frame of the lobby, in a fixed order: let the service advance, report local state, try to
// launch, confirm the room still exists, then take the snapshot and draw. Does nothing without a
// netplay service.
void draw_lobby(LauncherModel *m, const LauncherTheme &theme)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    np_view_size_combo(m);
    // Runs before the service's state is read, so the error check, the launch test and the
    // snapshot below work with what this call brought in.
    if (np->pump)
        np->pump(np->user);
    np_ingest_last_error(m, np);
    // Reports on each frame whether a card is available, so enabling one is noticed without
    // reopening the lobby. The last argument is -1 here, where card_toggle passes 0 or 1 to state
    // the player's choice.
    if (np->set_card_offer && is_psx(m))
        np->set_card_offer(np->user, lobby_card_available(m) ? 1 : 0, -1);
    // Ready is not a button: it follows from whether the game can launch here, so picking a valid
    // ROM is enough to become ready.
    if (np->set_local_ready)
        np->set_local_ready(np->user, launcher_model_can_launch(m) ? 1 : 0);
    if (np->launch_ready && np->launch_ready(np->user))
        np_try_launch(m);
    // Tested after pumping and launching, as either may have ended the stay in the room; the
    // snapshot is then not taken at all.
    if (!in_lobby(m, np)) {
        coloured(theme, LT_DIM_TEXT, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    // Taken once, so the tables, notes and dialogs of this frame agree with each other even if a
    // click in between changes the service's state.
    LobbySnapshot snap;
    std::vector<LobbyMissingFile> missing;
    np_lobby_snapshot(m, np, &snap, &missing);
    // Filled by position, so the order must match the members of SeatContext. The tables start
    // empty and are set on the next line.
    SeatContext c{m, np, &theme, &snap, {}, 0};
    c.table_count = lobby_seat_tables(snap, c.tables);
    const float w = ImGui::GetContentRegionAvail().x;
    // From 920 pixels the columns stand side by side: 520 for the seats, a gap of 20 and 380 for
    // the side column. Narrower windows stack them, with the side column 320 high.
    const bool wide = w >= 920.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (wide)
        ImGui::BeginChild("lobby_seats", ImVec2(w - 400.0f, 0.0f));
    else
        ImGui::BeginChild("lobby_seats", ImVec2(w, 0.0f), false, ImGuiWindowFlags_AlwaysAutoResize);
    seats_column(c);
    ImGui::EndChild();
    if (wide)
        ImGui::SameLine(0.0f, 20.0f);
    else
        ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380.0f : w, wide ? 0.0f : 320.0f));
    side_column(m, theme, np);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Called on every frame, open or not, because each dialog decides for itself when to open and
    // close. They come after both child windows have ended, so they belong to the lobby window and
    // not to a column.
    settings_dialog(m, theme, np, snap.local_is_host != 0);
    swap_dialog(theme, np, snap);
    rom_dialog(m, theme, snap);
    draw_lobby_mods_dialog(m, theme, np, snap);
    draw_lobby_files_dialog(m, theme, snap, missing);
}

// A text box rather than a label, because ImGui lets its text be selected and copied. The normal,
// hovered and active backgrounds get the same darkened button colour, so the field does not react
// as if it could be edited.
void np_copyable_readonly_input(const char *id, char *text, size_t size, const LauncherTheme &theme)
{
    ImVec4 field = theme_slot(theme, LT_BUTTON);
    field.x *= 0.65f;
    field.y *= 0.65f;
    field.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(theme, LT_DIM_TEXT));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, field);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, field);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, field);
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
    // Must equal the number of colours pushed above, or the style would leak into whatever is
    // drawn next.
    ImGui::PopStyleColor(4);
}

// Opens the ROM picker with the file patterns of the game's profile. If the profile or its
// patterns are missing, null, 0 and null are passed instead, so the request is made without a
// filter.
void lobby_pick_game_rom(LauncherModel *m)
{
    if (!m)
        return;
    const std::string title = std::string("Select ") + noun_or_rom(m);
    const char *const *patterns = nullptr;
    int count = 0;
    const char *label = nullptr;
    if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
        patterns = m->profile->file_patterns;
        count = m->profile->file_pattern_count;
        label = m->profile->picker_label;
    }
    request_rom_picker(m, title.c_str(), patterns, count, label, false);
}

// A large clickable card: an invisible button takes the input, and the background, border and text
// are painted over the same rectangle. Returns true on the frame it is clicked.
bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *text, float width,
                  bool highlighted)
{
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150.0f));
    // Keyboard or gamepad focus lights the card in the same way as the mouse, so it can be used
    // without one.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + width, at.y + 150.0f);
    dl->AddRectFilled(at, end, ImGui::GetColorU32(theme_slot(theme, hot ? LT_HOVERED : LT_PANEL)), 10.0f);
    // highlighted always changes the title's colour, but the border only while the card is hovered
    // or focused.
    if (hot)
        dl->AddRect(at, end, ImGui::GetColorU32(theme_slot(theme, highlighted ? LT_PRIMARY : LT_OUTLINE)), 10.0f, 0,
                    2.0f);
    else
        dl->AddRect(at, end, ImGui::GetColorU32(theme_slot(theme, LT_BORDER)), 10.0f, 0, 1.0f);
    dl->AddText(ImVec2(at.x + 20.0f, at.y + 18.0f), ImGui::GetColorU32(theme_slot(theme, highlighted ? LT_ACCENT : LT_TEXT)),
                title);
    // The last argument wraps the description, leaving 20 pixels on the left and 28 on the right.
    // Height is not limited, so text too long for the 150-pixel card would run past its lower
    // edge.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20.0f, at.y + 50.0f),
                ImGui::GetColorU32(theme_slot(theme, LT_DIM_TEXT)), text, nullptr, width - 48.0f);
    // Painting does not move the cursor, so it is placed by hand at the left edge, 14 pixels below
    // the card: a card starting at y 100 leaves the next item at 264.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 150.0f + 14.0f));
    ImGui::PopID();
    return clicked;
}
