// The player-facing texts of netplay exits and failed netplay starts. They
// depend on no transport, so this build keeps them whole.
#pragma once
#include <cstddef>

// The exit text of a reason tag ("netplay_peer_disconnect", ...), or null
// for an unknown tag or null.
const char *netplay_exit_reason_text(const char *reason);

// Writes the start-failure text for a start's failure code, whether netplay
// was built, the bind and peer addresses (null counts as empty), the stage
// that failed and the system error with its message. Nothing without a text
// or a size.
void netplay_start_failure_text(int code, int netplay_built, const char *bind, const char *peer, int stage,
                                int system_code, const char *system_text, char *text, size_t size);

// A socket bind error's kind: 0 other, 1 address in use, 2 access denied,
// 3 address not available (POSIX and Windows codes).
int bind_error_kind(int system_code);
