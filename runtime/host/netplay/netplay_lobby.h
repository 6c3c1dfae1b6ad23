// The netplay lobby client's interface (connection, rooms, members, seats,
// chat, match capabilities, offers, relay and ICE negotiation, automatic
// matchmaking). This build has no lobby client: every entry answers as a
// lobby that is not connected and refuses every request, so that callers
// take their offline paths. Two entries carry behaviour: the lobby endpoint
// and the session BIOS settlement, which always chooses OpenBIOS.
// Arguments are ignored unless a comment says otherwise.
#pragma once
#include "netplay_texts.h"
#include "mods/netplay_match.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Records a lobby client would fill; without one only their first word,
// 0 (nothing), is defined.
typedef struct PsxLobbyJoinInfo {
    uint32_t valid;
} PsxLobbyJoinInfo;
typedef struct PsxLobbyModOffer {
    uint32_t valid;
} PsxLobbyModOffer;
typedef struct PsxLobbyTurnCredentials {
    uint32_t valid;
} PsxLobbyTurnCredentials;
typedef struct PsxLobbyMemcardOffer {
    uint32_t valid;
} PsxLobbyMemcardOffer;

// ---- Entries with behaviour ----
// PSX_NET_LOBBY_URL when set and not empty, else the built-in endpoint
// "ws://127.0.0.1:8765".
const char *psx_lobby_default_url(void);
// "openbios" into text (size at least 9), kind 0 when given, the message
// emptied when given; 0. -1 (nothing written) for a null text or a smaller
// size.
int psx_lobby_settle_session_bios(char *text, size_t size, int32_t *kind, char *message, size_t message_size);
const char *psx_lobby_game_version(void); // "0.1.0"
int psx_lobby_spectator_slot_base(void);  // 64
int psx_lobby_seat_valid(int seat);       // 1 for seats 0..7
// "this build has no lobby client" into the error text when given; -1.
int psx_lobby_replay_room(const char *room, char *error, size_t error_size);
int psx_lobby_ingest_record(const char *record, char *error, size_t error_size);
// The text emptied when given; 0.
int psx_lobby_mod_xfer_failed(char *text, size_t size);
int psx_lobby_json_str(const char *json, const char *key, char *text, size_t size);
// Zero-filled records, never null.
const PsxLobbyJoinInfo *psx_lobby_join_info(void);
const PsxLobbyMatchCaps *psx_lobby_match_caps(void);
const PsxLobbyModOffer *psx_lobby_mod_offer(void);
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
const PsxNetplayBiosOffer *psx_lobby_bios_offer(void);
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void);

// ---- Requests refused with -1 ----
int psx_lobby_connect(const char *url);
int psx_lobby_create(const char *room_name, int max_slots);
int psx_lobby_join(const char *room);
int psx_lobby_leave(void);
int psx_lobby_ice_take_hub(void **hub);
int psx_lobby_kick(const char *player_id);
int psx_lobby_spectator_slot(const char *player_id);
int psx_lobby_local_wire_slot(void);
int psx_lobby_move_member(const char *player_id, int seat);
int psx_lobby_mod_xfer_start(const char *package_id);
int psx_lobby_mod_xfer_progress(uint64_t *done, uint64_t *total);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *caps);
int psx_lobby_member_latency_ms(int member);
int psx_lobby_send_server_chat(const char *text);
int psx_lobby_send_signal(const char *player_id, const char *payload);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(const char *state);
int psx_lobby_send_chat(const char *text);
int psx_lobby_report_chat(int message);
int psx_lobby_set_blocks(const char *const *player_ids, int count);
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_queue(int ruleset);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(int accept);
int psx_lobby_seat_move_self(int seat);
int psx_lobby_seat_swap_request(int seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int psx_lobby_ready_message(char *text, size_t size);
int psx_lobby_start_message(char *text, size_t size);

// ---- Texts answered empty ----
const char *psx_lobby_display_name(void);
const char *psx_lobby_player_id(void);
const char *psx_lobby_disc_fp(void);
const char *psx_lobby_ice_launch_error(void);
const char *psx_lobby_host_player_id(void);
const char *psx_lobby_automatch_error(void);

// ---- Queries answering 0 (false, none, null) ----
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, char *text, size_t size);
int psx_lobby_online_count(void);
int psx_lobby_online_get(int index, char *text, size_t size);
int psx_lobby_relay_host_pref(void);
int psx_lobby_host_relay_status(void);
int psx_lobby_relay_via_ice_pref(void);
int psx_lobby_ice_available(void);
int psx_lobby_host_ice_status(void);
void *psx_lobby_ice_take_guest_agent(void);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_need_mods_count(void);
int psx_lobby_need_mods_get(int index, char *text, size_t size);
int psx_lobby_need_mods_can_transfer(void);
int psx_lobby_encode_match_caps(const PsxLobbyMatchCaps *caps, char *text, size_t size);
int psx_lobby_decode_match_caps(const char *text, PsxLobbyMatchCaps *caps);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, char *text, size_t size);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, char *text, size_t size);
int psx_lobby_member_is_host(int index);
int psx_lobby_poll_signal(char *from, size_t from_size, char *payload, size_t payload_size);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
int psx_lobby_automatch_ruleset_get(int index, char *text, size_t size);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
int psx_lobby_automatch_found_get(char *text, size_t size);
int psx_lobby_automatch_room(char *text, size_t size);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, char *text, size_t size);
int psx_lobby_handoff_active(void);
int psx_lobby_launch_pending(void);

// ---- Actions with no effect ----
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char *name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char *game_id, const char *version);
void psx_lobby_set_disc_fp(const char *fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_relay_host_pref(int on);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_relay_via_ice_pref(int on);
void psx_lobby_ice_discard(void);
void psx_lobby_ice_destroy_agent(void *agent);
void psx_lobby_set_allow_spectators(int on);
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *offer);
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *caps);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_set_bios_offer(const PsxNetplayBiosOffer *offer);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *offer);
void psx_lobby_automatch_refuse_local(void);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_set_last_error(const char *text);
void psx_lobby_clear_launch_pending(void);
}
