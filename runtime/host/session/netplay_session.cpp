// Netplay session control.
#include "netplay_session.h"

#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "core/exec/scheduler.h"
#include "host/netplay/netplay_texts.h"
#include "present/present_cadence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Carries a netplay session from launch to its end: lifting the vsync pacing, reporting a failed
// start, and leaving after a failure. A failure is first settled to one reason tag, which then
// drives the exit text, the crash trace and the process exit code. The forced-off vsync flag is
// shared between the uncap and the release.
bool g_netplay_from_lobby = false;
const char *g_netplay_exit_reason_text = nullptr;

namespace {

constexpr size_t kFailureTextBytes = 192;

bool same_text(const char *a, const char *b)
{
    return a && std::strcmp(a, b) == 0;
}

// A peer that left while the boot digests disagreed left because of it.
const char *settled_reason(const char *reason)
{
    // Both tests must hold: a disconnect with a non-zero mismatch time becomes the mismatch tag,
    // while any other tag, or null, passes through unchanged.
    if (same_text(reason, "netplay_peer_disconnect") && g_session_hooks.boot_mismatch_since_ms() != 0)
        return "netplay_boot_mismatch";
    return reason;
}

} // namespace

void netplay_release_vsync()
{
    // The exchange reads and clears the flag in one step, so a repeated release returns here and
    // leaves the pacing alone.
    if (!g_netplay_vsync_forced_off.exchange(0))
        return;
    apply_present_cadence();
}

void netplay_soft_exit(const char *reason)
{
    // Settled first, while the session hooks still stand before the shutdown below; the text,
    // trace and exit code then agree on the tag.
    reason = settled_reason(reason);
    g_netplay_exit_reason_text = netplay_exit_reason_text(reason);
    psx_crash_trace_set_exit_origin(reason);
    netplay_release_vsync();
    g_session_hooks.netplay_shutdown();
    if (g_netplay_from_lobby) {
        std::printf("velmorant: netplay ended (%s) — returning to lobby\n", reason ? reason : "?");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        // The lobby road returns to the caller with the process alive; the other road never
        // returns.
        return;
    }
    if (g_netplay_exit_reason_text)
        std::fprintf(stderr, "velmorant: %s\n", g_netplay_exit_reason_text);
    shutdown_runtime();
    // Every reason names a failure; only an exit without one is a success.
    std::exit(reason && *reason ? 1 : 0);
}

void netplay_start_failure(int code, const PsxNetplayConfig &config)
{
    char text[kFailureTextBytes];
    const char *system_text = "";
    netplay_start_failure_text(code, 0, config.bind_addr, config.peer_addr, -1, 0, system_text, text, sizeof text);
    const bool has_system = *system_text != '\0';
    std::fprintf(stderr, "velmorant: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%.63s peer=%.63s)\n", code,
                 text, has_system ? " [system: " : "", system_text, has_system ? "]" : "", config.slot,
                 config.bind_addr, config.peer_addr);
}

// Only an active session has peers to wait for; this build never has one.
void netplay_barrier_admit(int) {}

void netplay_host_present_uncap()
{
    g_netplay_vsync_forced_off = 1;
    apply_present_cadence();
}

uint32_t startup_env_u32(const char *name, uint32_t fallback)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    // Base 0 reads "0x10" as 16 and "010" as 8. Text without a leading number gives 0, not the
    // fallback.
    return static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
}
