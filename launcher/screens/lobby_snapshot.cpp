/*
 * Builds the per-frame lobby copy by asking the service for room, spectator range and members in
 * that order, since members are placed by those ranges, and then derives the guest and
 * missing-file summaries. The seat tables are views into that copy, and a drop on them becomes a
 * move, swap or seat request to the service. Nothing here changes seats itself; a granted request
 * shows once a later snapshot reads the members again. The file helpers join the lobby's plan with
 * the local mod provider's resources.
 */
#include "lobby_snapshot.h"

#include "lm_text.h"
#include "lobby_flow.h"
#include "system_profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int ask(int (*op)(void *), void *user, int otherwise = 0)
{
    return op ? op(user) : otherwise;
}

// Appends ", " (except before the first item) and the item, cut to the
// field; the field stays terminated.
void append_item(char *field, size_t size, const char *item)
{
    // Needs a terminated field; the snapshot's text fields qualify because the snapshot is zeroed
    // first.
    const size_t used = std::strlen(field);
    // Stops when not even one more character fits, for example 159 characters in a field of 160.
    // Otherwise the item is cut to the room left: "Ann" plus "Bob" gives "Ann, Bob".
    if (used + 1 >= size)
        return;
    std::snprintf(field + used, size - used, "%s%s", used ? ", " : "", item);
}

// Service text is forced to end inside its field before anyone reads it.
void terminate_texts(KestalLauncherCNetplayMember &r)
{
    r.name[sizeof r.name - 1] = r.account[sizeof r.account - 1] = '\0';
    r.country[sizeof r.country - 1] = r.files[sizeof r.files - 1] = '\0';
}

void terminate_texts(KestalLauncherCNetplayPlanEntry &e)
{
    e.package[sizeof e.package - 1] = e.version[sizeof e.version - 1] = e.title[sizeof e.title - 1] = '\0';
    e.note[sizeof e.note - 1] = e.host_runs[sizeof e.host_runs - 1] = e.features[sizeof e.features - 1] = '\0';
}

void terminate_texts(KestalLauncherCModResource &r)
{
    r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.description[sizeof r.description - 1] = '\0';
    r.path[sizeof r.path - 1] = r.status[sizeof r.status - 1] = '\0';
}

// Keeps empty pieces: "a;;b" gives three items and an empty text gives one empty item, so callers
// skip the empty ones.
std::vector<std::string> split(const char *text, char separator)
{
    std::vector<std::string> items;
    std::string item;
    for (const char *c = text; *c; ++c) {
        if (*c == separator) {
            items.push_back(item);
            item.clear();
        } else {
            item += *c;
        }
    }
    items.push_back(item);
    return items;
}

// Calls fn for every resource of the feature that was read.
template <class Fn>
void for_each_resource(const KestalLauncherCModProvider *p, const std::string &package, const std::string &feature,
                       Fn fn)
{
    // Calls the provider without testing it, so offers_resources must have held first.
    const int count = p->feature_resource_count(p->user_data, package.c_str(), feature.c_str());
    for (int i = 0; i < count; ++i) {
        KestalLauncherCModResource r{};
        if (!p->feature_resource_get(p->user_data, package.c_str(), feature.c_str(), i, &r))
            continue;
        terminate_texts(r);
        fn(r);
    }
}

bool offers_resources(const KestalLauncherCModProvider *p)
{
    return p && p->feature_resource_count && p->feature_resource_get;
}

// Files a member under its slot, so the service may report members in any order. Spectator slots
// are relative to first_spectator: with 8 as the first, slot 9 goes to place 1. Slots outside the
// ranges are dropped, which keeps the writes inside the arrays. A member without a name leaves its
// place marked as free.
void place_member(LobbySnapshot *s, const KestalLauncherCNetplayMember &r)
{
    if (r.is_spectator) {
        const int place = r.slot - s->first_spectator;
        if (place < 0 || place >= s->spectator_count)
            return;
        s->spectators[place] = r;
        s->spectator_present[place] = r.name[0] ? 1 : 0;
    } else if (r.slot >= 0 && r.slot < 8) {
        s->players[r.slot] = r;
        s->player_present[r.slot] = r.name[0] ? 1 : 0;
    }
}

// Sums up the seated guests; the host and empty seats are passed over. One guest can land in both
// lists.
void count_guests(const LauncherModel *m, LobbySnapshot *s)
{
    for (int seat = 0; seat < s->seat_count; ++seat) {
        const KestalLauncherCNetplayMember &p = s->players[seat];
        if (!s->player_present[seat] || p.is_host)
            continue;
        // Only guests whose mods were checked and are complete but who lack files. The local
        // player is left out here, as their files are counted separately in local_missing_count.
        if (p.mods_checked && !p.is_self && p.missing_mods == 0 && p.missing_files > 0) {
            ++s->needs_files_count;
            const std::string item = std::string(p.name) + " (" + lobby_files_labels(m, p.files) + ")";
            append_item(s->needs_files_text, sizeof s->needs_files_text, item.c_str());
        }
        // Being ready is not enough: a guest marked ready with one missing mod still counts as not
        // ready. Without a completed check the missing number is ignored.
        if (!p.ready || (p.mods_checked && p.missing_mods > 0)) {
            ++s->not_ready_count;
            append_item(s->not_ready_names, sizeof s->not_ready_names, p.name);
        }
    }
}

// The table whose slot range holds the slot, or null.
const SeatTable *table_of_slot(const SeatTable *tables, int count, int slot)
{
    // The end of each range is exclusive: four seats from 0 hold slots 0 to 3, so slot 4 belongs
    // to them no more.
    for (int i = 0; i < count; ++i)
        if (slot >= tables[i].first_slot && slot < tables[i].first_slot + tables[i].count)
            return &tables[i];
    return nullptr;
}

bool host_may_spectate(const KestalLauncherCNetplayCallbacks *np)
{
    return np->host_may_spectate && np->host_may_spectate(np->user);
}

// Row numbers are shown from 1: row 2 of the seats reads "P3". Without a swap call the player is
// only told that the place is taken.
void ask_swap(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const SeatTable &t, int row)
{
    const int slot = t.first_slot + row;
    if (!np->request_swap)
        return np_set_statusf(m, "%s%d is taken.", t.prefix, row + 1);
    if (np->request_swap(np->user, slot) != 0)
        np_set_statusf(m, "Could not ask %s to swap seats.", t.rows[row].name);
}

void ask_seat(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const SeatTable &t, int row)
{
    if (!np->request_seat || np->request_seat(np->user, t.first_slot + row) != 0)
        np_set_statusf(m, "Could not move to %s%d (seat refused by the host).", t.prefix, row + 1);
}

} // namespace

// Turns "package/feature;package/feature" into a list of file labels, using this machine's
// provider even when the text came from another member. Items without a slash are skipped.
std::string lobby_files_labels(const LauncherModel *m, const char *files)
{
    if (!files)
        return "";
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    std::vector<std::string> labels;
    // Two features that need the same file name it only once.
    const auto add = [&labels](const std::string &label) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
    };
    for (const std::string &item : split(files, ';')) {
        const size_t slash = item.find('/');
        if (item.empty() || slash == std::string::npos)
            continue;
        const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
        bool found = false;
        // Takes the labels of required resources, whether or not they are ready here. If none is
        // found, as when the mod is not installed locally, the feature's own name is used.
        if (offers_resources(p))
            for_each_resource(p, package, feature, [&](const KestalLauncherCModResource &r) {
                if (!r.required)
                    return;
                found = true;
                add(r.label);
            });
        if (!found)
            add(feature);
    }
    std::string out;
    for (const std::string &label : labels)
        out += (out.empty() ? "" : ", ") + label;
    return out;
}

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m,
                                                        const KestalLauncherCNetplayCallbacks *np)
{
    std::vector<LobbyMissingFile> files;
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // All the calls needed below are tested once here; without them the list is empty.
    if (!offers_resources(p) || !np || !np->plan_count || !np->plan_get)
        return files;
    const int count = np->plan_count(np->user);
    for (int i = 0; i < count; ++i) {
        KestalLauncherCNetplayPlanEntry e{};
        // Entries that are not installed are left out, as their resources can be asked for only
        // after the mod is there.
        if (!np->plan_get(np->user, i, &e) || !e.installed)
            continue;
        terminate_texts(e);
        for (const std::string &feature : split(e.features, ',')) {
            if (feature.empty())
                continue;
            for_each_resource(p, e.package, feature, [&](const KestalLauncherCModResource &r) {
                if (!r.required || r.ready)
                    return;
                // One file needed by several features is listed once, under the first feature that
                // asked for it; files are compared by label. The return leaves only the lambda, so
                // the next resource is still looked at.
                for (const LobbyMissingFile &f : files)
                    if (std::strcmp(f.resource.label, r.label) == 0)
                        return;
                files.push_back({e.package, feature, e.title, r});
            });
        }
    }
    return files;
}

void np_lobby_snapshot(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, LobbySnapshot *out,
                       std::vector<LobbyMissingFile> *missing_out)
{
    *out = LobbySnapshot{};
    // With a null model or service the snapshot is already reset, but missing_out is left as the
    // caller had it.
    if (!m || !np)
        return;
    LobbySnapshot *s = out;
    s->local_is_host = ask(np->is_host, np->user) ? 1 : 0;
    const int members = ask(np->member_count, np->user);
    int room = ask(np->room_max_players, np->user);
    // A usable room size is also stored in the model, so a later frame in which the service gives
    // less than 2 falls back to it before the model's default.
    if (room >= 2)
        m->lobby.room_size = room;
    else
        room = m->lobby.room_size > 0 ? m->lobby.room_size
                                      : launcher_model_netplay_room_max_players(m, m->lobby.in_lan_lobby);
    // Keeps every seat index inside the 8-entry arrays: a room of 12 shows 8 seats.
    s->seat_count = lm_clamp(room, 2, 8);
    if (ask(np->spectators_enabled, np->user)) {
        s->spectator_count = std::clamp(ask(np->spectator_slots, np->user), 0, 4);
        s->first_spectator = np->first_spectator_slot ? np->first_spectator_slot(np->user, 0) : 0;
        // Slot 0 belongs to the seats, so a first spectator slot of 0 or less means there is no
        // usable range and the table is hidden.
        if (s->first_spectator <= 0)
            s->spectator_count = 0;
    }
    for (int i = 0; np->member_get && i < members; ++i) {
        KestalLauncherCNetplayMember r{};
        if (!np->member_get(np->user, i, &r))
            continue;
        terminate_texts(r);
        place_member(s, r);
    }
    for (int seat = 0; seat < s->seat_count; ++seat)
        s->seated += s->player_present[seat];
    count_guests(m, s);
    std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, np);
    s->local_missing_count = static_cast<int32_t>(missing.size());
    for (const LobbyMissingFile &f : missing)
        append_item(s->local_missing_labels, sizeof s->local_missing_labels, f.resource.label);
    // Moved only after the count and labels were taken from it.
    if (missing_out)
        *missing_out = std::move(missing);
    s->cannot_launch = launcher_model_can_launch(m) ? 0 : 1;
    // The link state is asked for only with four or more seats; either of the two calls can set
    // it.
    if (s->seat_count > 3)
        s->linked = ask(np->lobby_link_mode, np->user) == 1 || ask(np->linked_lobby, np->user) ? 1 : 0;
}

// The tables point into snap, which must outlive them. With a return of 1, out[1] is not filled.
int lobby_seat_tables(const LobbySnapshot &snap, SeatTable out[2])
{
    out[0] = {snap.players, snap.player_present, snap.seat_count, 0, false, "P"};
    if (snap.spectator_count <= 0)
        return 1;
    out[1] = {snap.spectators, snap.spectator_present, snap.spectator_count, snap.first_spectator, true, "S"};
    return 2;
}

void seat_table_drop(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const LobbySnapshot &snap,
                     const SeatTable *tables, int table_count, int target, int row, int dragged_slot)
{
    if (!m || !np || target < 0 || target >= table_count)
        return;
    const SeatTable &t = tables[target];
    if (row < 0 || row >= t.count)
        return;
    // A payload slot outside both tables finds no table and the drop is ignored, so the row index
    // below stays in range. Dropping a row onto itself does nothing either.
    const SeatTable *from = table_of_slot(tables, table_count, dragged_slot);
    const int dest = t.first_slot + row;
    if (!from || from->count <= 0 || dragged_slot == dest)
        return;
    const KestalLauncherCNetplayMember &dragged = from->rows[dragged_slot - from->first_slot];
    const bool self = dragged.is_self != 0;
    const bool cross = from->is_spectator || t.is_spectator;
    const bool occupied = t.present[row] != 0;
    const bool host = snap.local_is_host != 0;
    // The host moves others directly. Their own row goes this way only between the two tables and
    // when the host may spectate; a plain seat change takes the request path below.
    if (host && np->host_move_member && (!self || (cross && host_may_spectate(np)))) {
        if (np->host_move_member(np->user, dragged_slot, dest) != 0)
            np_set_statusf(m, "Could not move %s to %s%d.", dragged.name, t.prefix, row + 1);
        return;
    }
    if (!self)
        return; // guests move only themselves
    if (cross) {
        const bool host_to_spectators = host && t.is_spectator;
        // A spectator swapping with the host's seat would push the host into the spectator table,
        // so it needs the same permission as the host moving there.
        const bool swaps_host_out = !host && occupied && t.rows[row].is_host && from->is_spectator;
        if ((host_to_spectators || swaps_host_out) && !host_may_spectate(np))
            return np_set_status(m, "This room cannot run the match with the host in the spectator table.");
    }
    // A taken place needs the agreement of its holder, so it becomes a swap request; a free one is
    // simply requested.
    if (occupied)
        ask_swap(m, np, t, row);
    else
        ask_seat(m, np, t, row);
}

bool lobby_card_available(const LauncherModel *m)
{
    if (!m || !system_profile_is(m->profile, "psx") || m->settings.memcard_enabled[0] == 0)
        return false;
    // An image not yet looked at gets the benefit of the doubt, as does an empty path; only a set
    // path with an inspected, invalid card gives false.
    return !m->settings.memcard_path[0][0] || !m->card_inspected[0] || m->card_valid[0];
}
