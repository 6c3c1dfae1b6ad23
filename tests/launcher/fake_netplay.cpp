/*
 * Serves the netplay callbacks from one global Script, so a test steers the lobby screens by
 * writing fields and reads back what they did from a log of calls. Apart from a fixed server
 * label, queries answer from the fields as they stand at the moment of the call, while actions log
 * themselves and, where they return something, give a scripted value. Only a few actions write
 * back into the script, so the outcome of a join, a seat request or a sent chat line appears when
 * the test sets it. A test calls reset() first, then fills the script, since reset() also wipes
 * records and log.
 */
#include "fake_netplay.h"

#include <cstdio>
#include <cstring>

namespace fake_netplay {

Script g;

namespace {

// The array reference lets the compiler deduce N, so the bound is the field's real size and a
// plain char pointer does not compile. Longer text is cut and still terminated: "abcdef" in a
// field of 4 becomes "abc".
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

void log(const std::string &call)
{
    g.calls.push_back(call);
}

// Picked when a number follows the name, so log("kick", 2) records "kick(2)" while log("pump")
// records just "pump".
void log(const char *name, long a)
{
    g.calls.push_back(std::string(name) + "(" + std::to_string(a) + ")");
}

// The pointer belongs to the string passed in and lasts only until that string changes, so pass a
// field of the script and not a temporary. Empty stands for null, which means a test cannot script
// a text that is present but empty.
const char *text_or_null(const std::string &s)
{
    return s.empty() ? nullptr : s.c_str();
}

// Index and count slots read the same vectors, so valid indexes run from 0 to size - 1. With two
// entries, 0 and 1 answer 1, while 2 and -1 answer 0 and leave *out as it was.
template <class T> int hand_out(const std::vector<T> &list, int index, T *out)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return 0;
    *out = list[static_cast<size_t>(index)];
    return 1;
}

// Answers 0 without touching the buffer when there is no text or no room. A text that is too long
// is cut but still answers 1: "abcdef" with size 4 writes "abc".
int write(const std::string &text, char *buf, int size)
{
    if (text.empty() || size <= 0)
        return 0;
    std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
    return 1;
}

} // namespace

void reset()
{
    // Assigns in place, so the address of g that table() hands out as user stays valid, but text
    // pointers answered earlier do not.
    g = Script{};
}

int called(const std::string &prefix)
{
    int n = 0;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    // "set_input" counts both the delay and the prediction calls, "kick(1" counts kick(1) and
    // kick(12), and an empty prefix counts every entry.
    for (const std::string &c : g.calls)
        n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

KestalLauncherCNetplayMember member(int slot, const char *name, int is_self, int is_host, int spectator)
{
    // Fields not set below stay zero. The name becomes a std::string on its way into put, so it
    // must not be null.
    KestalLauncherCNetplayMember m{};
    m.slot = slot;
    put(m.name, name);
    m.is_self = is_self;
    m.is_host = is_host;
    m.is_spectator = spectator;
    // Members start out ready; a test that needs a waiting member clears this on the returned
    // record.
    m.ready = 1;
    // Gives each slot its own latency, so rows can be told apart: slot 0 has 40 and slot 3 has 43.
    m.latency_ms = 40 + slot;
    return m;
}

KestalLauncherCNetplayPlanEntry plan_entry(const char *package, const char *title, int installed, const char *features,
                                           const char *version)
{
    KestalLauncherCNetplayPlanEntry e{};
    put(e.package, package);
    put(e.title, title);
    put(e.features, features);
    put(e.version, version);
    e.installed = installed;
    return e;
}

KestalLauncherCNetplayLobby lobby(const char *id, int max_players, int locked)
{
    KestalLauncherCNetplayLobby l{};
    put(l.id, id);
    l.max_players = max_players;
    l.locked = locked;
    return l;
}

KestalLauncherCNetplayOnlinePlayer online(const char *name, const char *account, int is_self)
{
    KestalLauncherCNetplayOnlinePlayer p{};
    put(p.name, name);
    put(p.account, account);
    p.is_self = is_self;
    return p;
}

// The slots of the Netplay view, its dialogs, sign-in and automatch.
static void add_netplay_page_slots(KestalLauncherCNetplayCallbacks &t)
{
    // The lambdas capture nothing, because only then do they convert to the plain function
    // pointers of the table. That is why the script lives at namespace scope. Text arguments are
    // joined into a std::string and must not be null.
    t.set_lobby_url = [](void *, const char *url) { log(std::string("set_lobby_url(") + url + ")"); };
    t.lobby_count = [](void *) { return static_cast<int>(g.lobbies.size()); };
    t.set_presence = [](void *, int p) { log("set_presence", p); };
    t.set_blocked_accounts = [](void *, const char *ids) { log(std::string("set_blocked_accounts(") + ids + ")"); };
    t.shell_op_120 = [](void *, int on) { log("shell_op_120", on); };
    t.shell_op_124 = [](void *, int on) { log("shell_op_124", on); };
    t.online_player_count = [](void *) { return static_cast<int>(g.online.size()); };
    t.online_player_get = [](void *, int i, KestalLauncherCNetplayOnlinePlayer *out) {
        return hand_out(g.online, i, out);
    };
    t.accounts_enabled = [](void *) { return g.accounts; };
    // Reports only whether the sign-in started. sign_in_state keeps its value until the test moves
    // it on.
    t.sign_in = [](void *) {
        log("sign_in");
        return g.sign_in_start_result;
    };
    t.sign_out = [](void *) { log("sign_out"); };
    t.account_detail = [](void *) { return text_or_null(g.handle); };
    t.sign_in_error = [](void *) { return text_or_null(g.sign_in_error); };
    t.check_player_name = [](void *, const char *name) {
        log(std::string("check_player_name(") + name + ")");
        return g.name_refused;
    };
    t.check_account_name = [](void *, const char *name) {
        log(std::string("check_account_name(") + name + ")");
        return g.account_name_refused;
    };
    t.automatch_offered = [](void *) { return g.automatch_offered; };
    t.automatch_state = [](void *) { return g.automatch_state; };
    t.automatch_seconds = [](void *) { return g.automatch_seconds; };
    t.automatch_waiting = [](void *) { return g.automatch_waiting; };
    t.automatch_queue_get = [](void *, int i, KestalLauncherCNetplayQueue *out) { return hand_out(g.queues, i, out); };
    // The record is copied whatever the answer is, so a caller sees *out overwritten even when
    // offer_ready is 0.
    t.match_offer_get = [](void *, KestalLauncherCNetplayMatchOffer *out) {
        *out = g.offer;
        return g.offer_ready;
    };
    t.answer_match_offer = [](void *, int accept) { log("answer_match_offer", accept); };
    t.lobby_kinds_offered = [](void *) { return g.kinds_offered; };
    t.lobby_kind = [](void *) { return g.kind; };
    // Writes the kind back, so the next lobby_kind answers the new value; set_spectators_enabled
    // does the same for its query. set_rollback only logs, and rollback_enabled keeps answering
    // the scripted value.
    t.set_lobby_kind = [](void *, int kind) {
        log("set_lobby_kind", kind);
        g.kind = kind;
    };
    // The answer does not depend on n, and room_max is left alone, so a test that wants the room
    // to grow sets both.
    t.set_room_size = [](void *, int n) {
        log("set_room_size", n);
        return g.room_size_answer;
    };
    t.set_spectators_enabled = [](void *, int on) {
        log("set_spectators_enabled", on);
        g.spectators_enabled = on;
    };
    t.set_rollback = [](void *, int on) { log("set_rollback", on); };
    t.set_mods_ready = [](void *, int ready) { log("set_mods_ready", ready); };
    t.leave_lobby = [](void *) { log("leave_lobby"); };
    t.start_match = [](void *, const KestalLauncherCSettings *) {
        log("start_match");
        return g.start_result;
    };
    // The entry holds name, endpoint, password, lan and player limit in that order, for example
    // "create_lobby(Room,,pw,0,4)" with an empty endpoint. The settings are not logged.
    t.create_lobby = [](void *, const char *name, const char *endpoint, const char *password,
                        const KestalLauncherCSettings *, int lan, int max_players) {
        log(std::string("create_lobby(") + name + "," + endpoint + "," + password + "," + std::to_string(lan) + "," +
            std::to_string(max_players) + ")");
        return g.create_result;
    };
    t.report_message = [](void *, const char *const *ids, int count, const char *reason, const char *note) {
        // Only the first id is logged, next to the count. ids[0] is read only when count is above
        // 0, so an empty list gives "report_message(,0,...".
        log(std::string("report_message(") + (count > 0 ? ids[0] : "") + "," + std::to_string(count) + "," + reason +
            "," + note + ")");
        return g.report_result;
    };
}

KestalLauncherCNetplayCallbacks table()
{
    // Slots that are not assigned stay null because of the braces.
    KestalLauncherCNetplayCallbacks t{};
    t.user = &g;
    t.lobby_server_label = [](void *) -> const char * { return "lobby.example:9000"; };
    t.connect = [](void *) { log("connect"); };
    t.is_connected = [](void *) { return g.connected; };
    t.is_connecting = [](void *) { return g.connecting; };
    t.pump = [](void *) { log("pump"); };
    t.set_player_name = [](void *, const char *name) { log(std::string("set_player_name(") + name + ")"); };
    t.request_lobby_list = [](void *) { log("request_lobby_list"); };
    t.set_lan_discovery = [](void *, int on) { log("set_lan_discovery", on); };
    t.lobby_get = [](void *, int i, KestalLauncherCNetplayLobby *out) { return hand_out(g.lobbies, i, out); };
    // The bind endpoint is kept in join_bind and not in the log entry, which reads
    // "join_lobby(id,password)". in_lobby does not change, even when the scripted result reports
    // success.
    t.join_lobby = [](void *, const KestalLauncherCNetplayLobby *l, const char *password, const char *bind) {
        log(std::string("join_lobby(") + l->id + "," + password + ")");
        g.join_bind = bind;
        return g.join_result;
    };
    t.local_address = [](void *, char *buf, int size) { return write(g.local_address, buf, size); };
    t.public_address = [](void *, char *buf, int size) { return write(g.public_address, buf, size); };
    t.local_address_get = [](void *, int i, KestalLauncherCNetplayAddress *out) {
        return hand_out(g.addresses, i, out);
    };
    t.in_lobby = [](void *) { return g.in_lobby; };
    t.is_host = [](void *) { return g.is_host; };
    t.member_count = [](void *) { return static_cast<int>(g.members.size()); };
    t.member_get = [](void *, int i, KestalLauncherCNetplayMember *out) { return hand_out(g.members, i, out); };
    // The members keep their order; the log entry is the only trace of the move.
    t.host_move_member = [](void *, int from, int to) {
        log("host_move_member(" + std::to_string(from) + "," + std::to_string(to) + ")");
        return g.move_result;
    };
    t.kick = [](void *, int slot) { log("kick", slot); };
    t.room_max_players = [](void *) { return g.room_max; };
    // A query that is logged all the same, so a test can check which lan value the screen asked
    // with.
    t.room_player_limit = [](void *, int lan) {
        log("room_player_limit", lan);
        return g.room_limit;
    };
    t.launch_ready = [](void *) { return g.launch_ready; };
    // Independent of launch_ready: the record is copied and launch_answer returned even if no
    // launch was announced.
    t.launch_get = [](void *, KestalLauncherCNetplayLaunch *out) {
        log("launch_get");
        *out = g.launch;
        return g.launch_answer;
    };
    t.launch_done = [](void *) { log("launch_done"); };
    t.last_error = [](void *) { return text_or_null(g.last_error); };
    // Really empties the text, so last_error answers null from then on.
    t.clear_last_error = [](void *) {
        log("clear_last_error");
        g.last_error.clear();
    };
    t.relay_detail = [](void *) { return g.relay_detail; };
    t.matchmaking_status = [](void *) { return text_or_null(g.matchmaking); };
    t.automatch_mode_count = [](void *) { return g.automatch_modes; };
    t.automatch_join = [](void *, const char *mode) {
        log(std::string("automatch_join(") + mode + ")");
        return g.automatch_result;
    };
    t.automatch_leave = [](void *) { log("automatch_leave"); };
    t.sign_in_state = [](void *) { return g.sign_in_state; };
    t.account_name = [](void *) { return text_or_null(g.account); };
    t.input_delay = [](void *) { return g.input_delay; };
    t.set_input_delay = [](void *, int f) { log("set_input_delay", f); };
    t.input_prediction = [](void *) { return g.input_prediction; };
    t.set_input_prediction = [](void *, int f) { log("set_input_prediction", f); };
    t.rollback_enabled = [](void *) { return g.rollback; };
    t.multitap_analog = [](void *) { return g.multitap_analog; };
    t.set_multitap_analog = [](void *, int on) { log("set_multitap_analog", on); };
    t.spectators_enabled = [](void *) { return g.spectators_enabled; };
    t.spectator_slots = [](void *) { return g.spectator_slots; };
    t.first_spectator_slot = [](void *, int) { return g.first_spectator; };
    t.lobby_link_mode = [](void *) { return g.link_mode; };
    t.linked_lobby = [](void *) { return g.linked; };
    t.host_may_spectate = [](void *) { return g.host_may_spectate; };
    t.request_seat = [](void *, int slot) {
        log("request_seat", slot);
        return g.seat_result;
    };
    t.request_swap = [](void *, int slot) {
        log("request_swap", slot);
        return g.swap_result_answer;
    };
    // With no request pending, name and slot are left untouched.
    t.incoming_swap = [](void *, char *name, int size, int *slot) {
        if (!g.incoming)
            return 0;
        std::snprintf(name, static_cast<size_t>(size), "%s", g.incoming_name.c_str());
        *slot = g.incoming_slot;
        return 1;
    };
    // Accepting and declining both end the pending request, so incoming_swap answers 0 afterwards.
    // swap_result stays as scripted.
    t.answer_swap = [](void *, int accept) {
        log("answer_swap", accept);
        g.incoming = 0;
    };
    t.swap_result = [](void *) { return g.swap_result; };
    t.clear_swap_result = [](void *) {
        log("clear_swap_result");
        g.swap_result = 0;
    };
    t.set_card_offer = [](void *, int available, int offer) {
        log("set_card_offer(" + std::to_string(available) + "," + std::to_string(offer) + ")");
    };
    t.guest_cards_allowed = [](void *) { return g.guest_cards_allowed; };
    t.set_guest_cards_allowed = [](void *, int allow) { log("set_guest_cards_allowed", allow); };
    t.set_local_ready = [](void *, int ready) { log("set_local_ready", ready); };
    // Does not add the line to chat, so the sender's own message is not echoed by chat_get.
    t.chat_send = [](void *, const char *text) {
        log(std::string("chat_send(") + text + ")");
        return g.chat_send_result;
    };
    t.chat_count = [](void *) { return static_cast<int>(g.chat.size()); };
    t.chat_get = [](void *, int i, KestalLauncherCNetplayChatLine *out) { return hand_out(g.chat, i, out); };
    t.plan_count = [](void *) { return static_cast<int>(g.plan.size()); };
    t.plan_get = [](void *, int i, KestalLauncherCNetplayPlanEntry *out) { return hand_out(g.plan, i, out); };
    t.plan_missing_count = [](void *) { return g.missing; };
    t.download_progress = [](void *) { return g.batch_progress; };
    t.downloads_supported = [](void *) { return g.downloads_supported; };
    t.download_all = [](void *) {
        log("download_all");
        return g.download_all_result;
    };
    t.download_entry = [](void *, int i) {
        log("download_entry", i);
        return g.download_entry_result;
    };
    // The list may be shorter than the plan: with one entry of 50, index 0 answers 50 and index 1
    // answers -1.
    t.entry_progress = [](void *, int i) {
        return i >= 0 && i < static_cast<int>(g.entry_progress.size()) ? g.entry_progress[static_cast<size_t>(i)]
                                                                          : -1;
    };
    t.cancel_downloads = [](void *) { log("cancel_downloads"); };
    t.transfer_error = [](void *, char *buf, int size) { return write(g.transfer_error, buf, size); };
    t.mod_offer_changed = [](void *) { log("mod_offer_changed"); };
    t.relay_info = [](void *, char *buf, int size) { return write(g.relay, buf, size); };
    add_netplay_page_slots(t);
    return t;
}

} // namespace fake_netplay
