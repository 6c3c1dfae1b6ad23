// Netplay session control for start-up and the presenter: the exit after a
// netplay failure, the report of a failed start, the per-frame admission
// barrier and the release of the present rate. This build has no netplay
// transport, so no session is ever active.
#pragma once
#include "host/netplay/netplay.h"

#include <cstdint>

// The game was launched from the netplay lobby: a netplay failure returns
// there instead of ending the process.
extern bool g_netplay_from_lobby;
// The exit text of the last netplay exit reason, or null.
extern const char *g_netplay_exit_reason_text;

// Ends netplay after a failure with a reason tag (may be null): back to the
// lobby when launched from it, else the runtime is shut down and the
// process exits, with 0 without a reason and 1 for a failure reason.
void netplay_soft_exit(const char *reason);
// Prints the one line that reports a failed netplay start.
void netplay_start_failure(int code, const PsxNetplayConfig &config);
// Holds the frame until every peer admits it; returns at once without an
// active session. override_buttons is a pad word, or -1.
void netplay_barrier_admit(int override_buttons);
// Netplay paces frames itself: vsync off for the session's presents.
void netplay_host_present_uncap();
// Clears netplay's hold on vsync, when set, and applies the pacing the
// present cadence policy chooses.
void netplay_release_vsync();

// An environment variable, set and not empty, as an unsigned number of any
// base ("0x" hexadecimal, leading "0" octal, else decimal); else fallback.
uint32_t startup_env_u32(const char *name, uint32_t fallback);
