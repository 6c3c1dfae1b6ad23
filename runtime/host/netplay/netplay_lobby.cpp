// The inert lobby facade of this build (see netplay_lobby.h).
#include "netplay_lobby.h"

#include "core/base/psx_env.h"

#include <cstdio>

namespace {

constexpr char kDefaultLobbyUrl[] = "ws://127.0.0.1:8765";
// Shared refusal text of psx_lobby_replay_room and psx_lobby_ingest_record.
constexpr char kNoLobbyClient[] = "this build has no lobby client";
constexpr size_t kOpenBiosTokenSize = 9; // "openbios" and its terminator

// Copies a text into a caller's buffer, cut to size - 1 characters and terminated. A null buffer
// or size 0 is skipped, which is what makes the output texts optional. Passing "" empties the
// buffer. The value itself must not be null.
void put_text(char *text, size_t size, const char *value)
{
    if (text && size > 0)
        std::snprintf(text, size, "%s", value);
}

// The records a lobby client would fill: all zero, one of each.
struct LobbyRecords {
    // The record types declared in netplay_lobby.h hold a single word, valid, so a zero fill reads
    // as "nothing here".
    PsxLobbyJoinInfo join;
    PsxLobbyMatchCaps match;
    PsxLobbyModOffer mod;
    PsxLobbyTurnCredentials turn;
    PsxNetplayBiosOffer bios;
    PsxLobbyMemcardOffer memcard;
};

// Static and constant: the pointers handed out below stay good for the whole run, are the same at
// each call, and must be neither written through nor freed.
const LobbyRecords s_records = {};

} // namespace

extern "C" {

// ---- Entries with behaviour ----
const char *psx_lobby_default_url(void)
{
    // The environment text is returned as it stands, with no check of its form and no copy, so the
    // caller must not free it.
    const char *url = psx_env_text("PSX_NET_LOBBY_URL");
    return url && url[0] ? url : kDefaultLobbyUrl;
}

int psx_lobby_settle_session_bios(char *text, size_t size, int32_t *kind, char *message, size_t message_size)
{
    // Checked before anything is written, so a failure leaves text, kind and message as they were.
    // With 8 bytes the token would be cut to "openbio"; 9 is the least that holds it whole.
    if (!text || size < kOpenBiosTokenSize)
        return -1;
    put_text(text, size, netplay_bios_token(NETPLAY_BIOS_OPENBIOS));
    if (kind)
        *kind = NETPLAY_BIOS_OPENBIOS;
    // Empties the message, so that a caller showing it after success does not print old buffer
    // contents.
    put_text(message, message_size, "");
    return 0;
}

const char *psx_lobby_game_version(void)
{
    return "0.1.0";
}

// Lies well above the seats 0..7 that psx_lobby_seat_valid accepts, so a spectator slot counted up
// from here is never a valid seat.
int psx_lobby_spectator_slot_base(void)
{
    return 64;
}

int psx_lobby_seat_valid(int seat)
{
    // The unsigned cast folds both bounds into one test: -1 becomes a huge number and fails, 7
    // passes, 8 fails.
    return static_cast<unsigned>(seat) < 8u ? 1 : 0;
}

// The room name is not looked at, so even a null one gives the same refusal.
int psx_lobby_replay_room(const char *, char *error, size_t error_size)
{
    put_text(error, error_size, kNoLobbyClient);
    return -1;
}

int psx_lobby_ingest_record(const char *, char *error, size_t error_size)
{
    put_text(error, error_size, kNoLobbyClient);
    return -1;
}

// Answers 0 and clears the text, so a caller's buffer cannot show the reason of some earlier
// failure.
int psx_lobby_mod_xfer_failed(char *text, size_t size)
{
    put_text(text, size, "");
    return 0;
}

// Neither the JSON nor the key is read: the result is empty even for a key that is present. The
// buffer is still terminated and can be read as a string.
int psx_lobby_json_str(const char *, const char *, char *text, size_t size)
{
    put_text(text, size, "");
    return 0;
}

// Since the pointer is never null, a null test tells a caller nothing; the record's valid word, 0
// here, is what says that there is no join.
const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &s_records.join; }
const PsxLobbyMatchCaps *psx_lobby_match_caps(void) { return &s_records.match; }
const PsxLobbyModOffer *psx_lobby_mod_offer(void) { return &s_records.mod; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return &s_records.turn; }
const PsxNetplayBiosOffer *psx_lobby_bios_offer(void) { return &s_records.bios; }
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void) { return &s_records.memcard; }

// ---- Requests refused with -1 ----
int psx_lobby_connect(const char *) { return -1; }
int psx_lobby_create(const char *, int) { return -1; }
int psx_lobby_join(const char *) { return -1; }
int psx_lobby_leave(void) { return -1; }
// The hub pointer is not written, so a caller must test the result before using it.
int psx_lobby_ice_take_hub(void **) { return -1; }
int psx_lobby_kick(const char *) { return -1; }
int psx_lobby_spectator_slot(const char *) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_move_member(const char *, int) { return -1; }
int psx_lobby_mod_xfer_start(const char *) { return -1; }
// Neither count is written on this refusal; variables the caller left unset stay unset.
int psx_lobby_mod_xfer_progress(uint64_t *, uint64_t *) { return -1; }
// Refused and not stored: psx_lobby_match_caps goes on returning the zero record.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *) { return -1; }
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_server_chat(const char *) { return -1; }
int psx_lobby_send_signal(const char *, const char *) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(const char *) { return -1; }
int psx_lobby_send_chat(const char *) { return -1; }
int psx_lobby_report_chat(int) { return -1; }
int psx_lobby_set_blocks(const char *const *, int) { return -1; }
int psx_lobby_automatch_request_rulesets(void) { return -1; }
int psx_lobby_automatch_queue(int) { return -1; }
int psx_lobby_automatch_cancel(void) { return -1; }
int psx_lobby_automatch_accept(int) { return -1; }
int psx_lobby_seat_move_self(int) { return -1; }
int psx_lobby_seat_swap_request(int) { return -1; }
int psx_lobby_seat_swap_respond(int) { return -1; }
int psx_lobby_request_start(void) { return -1; }
// Unlike the entries that empty their text, this one and psx_lobby_start_message leave the buffer
// as it was, so it may not even be terminated. Test for -1 before reading it.
int psx_lobby_ready_message(char *, size_t) { return -1; }
int psx_lobby_start_message(char *, size_t) { return -1; }

// ---- Texts answered empty ----
const char *psx_lobby_display_name(void) { return ""; }
// These texts are string literals: never null, valid for the whole run, and not to be freed or
// changed.
const char *psx_lobby_player_id(void) { return ""; }
const char *psx_lobby_disc_fp(void) { return ""; }
const char *psx_lobby_ice_launch_error(void) { return ""; }
const char *psx_lobby_host_player_id(void) { return ""; }
const char *psx_lobby_automatch_error(void) { return ""; }

// ---- Queries answering 0 ----
int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
// Writes nothing into the text. The matching count is 0, so a loop over the list never gets here;
// the other indexed getters pair with their counts in the same way.
int psx_lobby_list_get(int, char *, size_t) { return 0; }
int psx_lobby_online_count(void) { return 0; }
int psx_lobby_online_get(int, char *, size_t) { return 0; }
int psx_lobby_relay_host_pref(void) { return 0; }
int psx_lobby_host_relay_status(void) { return 0; }
int psx_lobby_relay_via_ice_pref(void) { return 0; }
int psx_lobby_ice_available(void) { return 0; }
int psx_lobby_host_ice_status(void) { return 0; }
// Null means that no agent changes hands, so there is nothing the caller would have to give to
// psx_lobby_ice_destroy_agent.
void *psx_lobby_ice_take_guest_agent(void) { return nullptr; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_need_mods_count(void) { return 0; }
int psx_lobby_need_mods_get(int, char *, size_t) { return 0; }
int psx_lobby_need_mods_can_transfer(void) { return 0; }
// Leaves the text untouched and unterminated; 0 here means that nothing was encoded, not that an
// empty string was written.
int psx_lobby_encode_match_caps(const PsxLobbyMatchCaps *, char *, size_t) { return 0; }
// The record is not filled or cleared, so it keeps whatever the caller had in it.
int psx_lobby_decode_match_caps(const char *, PsxLobbyMatchCaps *) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(int, char *, size_t) { return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(int, char *, size_t) { return 0; }
int psx_lobby_member_is_host(int) { return 0; }
// 0 means no signal, so a loop that polls until the queue is empty ends at its first call. Neither
// buffer is written.
int psx_lobby_poll_signal(char *, size_t, char *, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_automatch_available(void) { return 0; }
int psx_lobby_automatch_ruleset_count(void) { return 0; }
int psx_lobby_automatch_ruleset_get(int, char *, size_t) { return 0; }
int psx_lobby_automatch_state(void) { return 0; }
int psx_lobby_automatch_queued_secs(void) { return 0; }
int psx_lobby_automatch_pool(void) { return 0; }
int psx_lobby_automatch_found_get(char *, size_t) { return 0; }
int psx_lobby_automatch_room(char *, size_t) { return 0; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(int, char *, size_t) { return 0; }
int psx_lobby_handoff_active(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

// ---- Actions with no effect ----
void psx_lobby_disconnect(void) {}
// The name is dropped: psx_lobby_display_name still answers "". Setters in this group store
// nothing, so no getter reflects an earlier set.
void psx_lobby_set_display_name(const char *) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char *, const char *) {}
void psx_lobby_set_disc_fp(const char *) {}
void psx_lobby_set_max_slots(int) {}
// psx_lobby_relay_host_pref keeps answering 0 after this, even when it was given 1.
void psx_lobby_set_relay_host_pref(int) {}
void psx_lobby_host_relay_release_port(void) {}
void psx_lobby_set_relay_via_ice_pref(int) {}
void psx_lobby_ice_discard(void) {}
// Does not release its argument; an agent obtained elsewhere would remain the caller's to free.
void psx_lobby_ice_destroy_agent(void *) {}
void psx_lobby_set_allow_spectators(int) {}
// The offer is neither read nor kept, so the caller may discard it right after the call, and
// psx_lobby_mod_offer still shows the zero record.
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *) {}
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer(const PsxNetplayBiosOffer *) {}
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
// The text is not kept, and the refusal texts of the entries above do not depend on it.
void psx_lobby_set_last_error(const char *) {}
// There is no flag to clear: psx_lobby_launch_pending answers 0 both before and after.
void psx_lobby_clear_launch_pending(void) {}
}
