// Netplay: the session configuration, filled from defaults, the environment
// and the command line, and the session facade. This build has no netplay
// transport, so every query reports that no session exists and a start
// fails.
#pragma once
#include "psx_cpu.h"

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

// Zero-fills the record and sets the defaults: 2 slots, input player -1,
// delay 2, prediction 4, session 1, bind "0.0.0.0:7777". Null is ignored.
void psx_netplay_config_defaults(PsxNetplayConfig *config);
// Overrides from the PSX_NETPLAY and PSX_NET_* variables; rollback is then
// forced off unless the mod runtime supports it. Null is ignored.
void psx_netplay_apply_env(PsxNetplayConfig *config);
// Starts a session: -1, this build has no transport.
int psx_netplay_start(const PsxNetplayConfig *config);

int psx_netplay_active(void);
int psx_netplay_is_host(void);
int psx_netplay_is_resimulating(void);
void psx_netplay_poll_snap(CPUState *cpu, uint32_t pc);
// Ends the session; there is none in this build.
void psx_netplay_shutdown(void);
}
