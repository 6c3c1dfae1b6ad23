// Netplay: the session configuration, filled from defaults, the environment
// and the command line, and the session facade. This build has no netplay
// transport, so every query reports that no session exists, every action
// does nothing and a start fails. Also the two start-up diagnostics that
// trace the pad's Start bit (start-bisect and start-consumer).
#pragma once
#include "psx_cpu.h"
#include "mods/pad_ext.h"

#include <stddef.h>

extern "C" {
typedef struct PsxNetplayConfig {
    int32_t enabled; // netplay requested
    int32_t slot;    // local seat
    int32_t host_spectates;
    int32_t slots;        // seats in the session
    int32_t input_player; // pad player the local input drives; -1: by slot
    int32_t delay;        // input delay, frames
    int32_t prediction;   // prediction window, frames
    int32_t force_relay;  // force the relayed (TURN) path
    int32_t transport;    // 0 default, 1 ICE, 2 LAN
    int32_t mode;         // 0 delay-based, 1 rollback
    int32_t guest_memcard;
    int32_t ice_hub; // set by start-up from a launcher netplay launch
    uint32_t session_id;
    char bind_addr[64]; // at most 63 characters
    char peer_addr[64];
} PsxNetplayConfig;

// ---- Configuration ----
// Zero-fills the record and sets the defaults: 2 slots, input player -1,
// delay 2, prediction 4, session 1, bind "127.0.0.1:7777" (a transport
// would listen on this machine only unless told otherwise). Null is ignored.
void psx_netplay_config_defaults(PsxNetplayConfig *config);
// Overrides from the PSX_NETPLAY and PSX_NET_* variables; rollback is then
// forced off unless the mod runtime supports it. Null is ignored.
void psx_netplay_apply_env(PsxNetplayConfig *config);
// Puts the session pads back in their canonical state; 0.
int psx_netplay_release_pads(void);
// "off" into the text (when given), both counts 0; 0.
int psx_netplay_diag_snapshot(char *text, size_t size, int32_t *max_players, int32_t *players);
int psx_netplay_peer_seats(void); // 0

// ---- Session facade with fixed answers ----
const char *psx_netplay_transport_name(void); // "none"
int psx_netplay_local_slot(void);             // -1
int psx_netplay_local_port(void);             // -1
int psx_netplay_start(const PsxNetplayConfig *config); // -1: no transport
uint32_t psx_netplay_running_liveness_timeout_ms(void); // 1500
int psx_netplay_poll_admit(void);                       // 1
int psx_netplay_input_delay(void);                      // 2
// 0xFFFF (nothing pressed) into out when given; 0.
int psx_netplay_live_pad_buttons(uint16_t *out);
// "off" into the text when text and size are given.
void psx_netplay_link_diag(char *text, size_t size);
// "off" cut to size - 1 characters; both numbers 0 when given.
void psx_netplay_admit_wait_info(char *text, size_t size, uint32_t *tick, uint32_t *remote_lead);

// ---- Queries answering 0 (false, none, nothing) ----
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_running(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_content_note(void);
int psx_netplay_seat_count(void);
int psx_netplay_sim_pad(int slot, PsxNetPad *pad);
int psx_netplay_local_view_shed(void);
int psx_netplay_local_view(int slot);
int psx_netplay_ice_stash_from_lobby(void);
int psx_netplay_ice_stash_held(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(void);
int psx_netplay_peer_disconnected(void);
int psx_netplay_is_host(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);

// ---- Actions with no effect ----
void psx_netplay_diag_tick(void);
void psx_netplay_present_local_view(void);
void psx_netplay_local_view_clear(void);
void psx_netplay_ice_stash_discard(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const PsxNetPad *pad);
void psx_netplay_pad_trace_dev(void);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(int timeout_ms);
void psx_netplay_bind_cpu(CPUState *cpu);
void psx_netplay_poll_snap(CPUState *cpu, uint32_t pc);
// Ends the session; there is none in this build.
void psx_netplay_shutdown(void);

// ---- Start diagnostics ----
// Each switch is on only for the value "1" exactly, read once (and again
// after psx_env_forget_all); the first read of a switch that is on prints
// its banner on standard error.
int psx_start_bisect_enabled(void);                     // PSX_START_BISECT
int psx_start_bisect_no_gc_update_in_admit(void);       // PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT
int psx_start_bisect_no_tiphold_capture(void);          // PSX_START_BISECT_NO_TIPHOLD_CAPTURE
int psx_start_bisect_no_catchup(void);                  // PSX_START_BISECT_NO_CATCHUP
int psx_start_bisect_no_replay_produce(void);           // PSX_START_BISECT_NO_REPLAY_PRODUCE
int psx_start_bisect_spin_log(void);                    // PSX_START_BISECT_SPIN
int psx_start_consumer_enabled(void);                   // PSX_START_CONSUMER
int psx_start_switch_on(const char *value);
// One line per Start sample while start-bisect is on; a sample below 0 is
// printed as "na".
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
// 1, 2, 3 ... while start-consumer is on, else 0.
uint32_t psx_start_consumer_offline_frame(void);
// A line when slot 0 or 1's Start bit changes or its frame moves on.
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);
}
