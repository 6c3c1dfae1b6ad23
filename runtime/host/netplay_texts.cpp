// Netplay exit and start-failure texts.
#include "netplay_texts.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct ReasonText {
    const char *reason;
    const char *text;
};

// Tags are matched whole and with case. The texts are literals, so a pointer returned from this
// table stays valid for the whole run.
constexpr ReasonText kExitTexts[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

constexpr size_t kLongestHost = 63;
constexpr size_t kLongestSystemText = 80;
// Enough for the longest detail: 14 characters of lead-in, up to 11 for the number, 2 for ": ", 80
// for the message, the bracket and the terminator make 109 bytes.
constexpr size_t kDetailBytes = 112; // 111 characters

struct BindAddress {
    std::string host;
    std::string port;
};

// Split at the last ":"; an empty host listens on every address.
BindAddress split_bind(const char *bind)
{
    const std::string text = bind ? bind : "";
    const size_t colon = text.rfind(':');
    // The colon's index is the host's length, so this also limits the host to 63 characters.
    // Without a usable colon both parts are empty.
    if (colon == std::string::npos || colon > kLongestHost)
        return {};
    BindAddress a{text.substr(0, colon), text.substr(colon + 1)};
    if (a.host.empty())
        a.host = "0.0.0.0";
    return a;
}

bool printable_ascii(const char *text)
{
    // Bytes from 0x80 up fail either way: where char is signed they are negative and below 0x20,
    // elsewhere they exceed 0x7E.
    for (; *text; ++text)
        if (*text < 0x20 || *text > 0x7E)
            return false;
    return true;
}

// Taking the array by reference keeps its size in the type, so sizeof out is 112; with a pointer
// parameter it would be the size of a pointer.
void system_detail(int code, const char *text, char (&out)[kDetailBytes])
{
    // The null test must come first, as the later tests read the text. A message that fails any of
    // them is dropped whole, leaving the number.
    if (text && *text && std::strlen(text) <= kLongestSystemText && printable_ascii(text))
        std::snprintf(out, sizeof out, "(system error %d: %s)", code, text);
    else
        std::snprintf(out, sizeof out, "(system error %d)", code);
}

// Opening the socket's port (stage 1) failed.
void port_failure(const BindAddress &a, int code, const char *detail, char *text, size_t size)
{
    // These point into the strings of a, which outlive the call even when the caller passes a
    // temporary.
    const char *host = a.host.c_str(), *port = a.port.c_str();
    switch (bind_error_kind(code)) {
    case 2:
        std::snprintf(text, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does "
                      "not allow this port. Choose another port and start again.",
                      port, host, code);
        break;
    case 1:
        std::snprintf(text, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                      "operating system holds that port. Choose another port and start again.",
                      port, host, code);
        break;
    case 3:
        std::snprintf(text, size,
                      "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                      "computer's addresses. Check the listen address and start again.",
                      host, code);
        break;
    default:
        // The only branch that shows the system's own message; the known kinds carry advice
        // instead.
        std::snprintf(text, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, detail);
    }
}

} // namespace

const char *netplay_exit_reason_text(const char *reason)
{
    if (!reason)
        return nullptr;
    for (const ReasonText &r : kExitTexts)
        if (std::strcmp(r.reason, reason) == 0)
            return r.text;
    return nullptr;
}

void netplay_start_failure_text(int code, int netplay_built, const char *bind, const char *peer, int stage,
                                int system_code, const char *system_text, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    // Leaves a valid empty string in place before any formatting starts.
    text[0] = '\0';
    // Passing null to "%s" is undefined, so both addresses become empty strings before they reach
    // a message.
    bind = bind ? bind : "";
    peer = peer ? peer : "";
    char detail[kDetailBytes];
    // Built before the cause is known, though only stages 1 and 3 of code -3 print it.
    system_detail(system_code, system_text, detail);
    // The order of this chain matters. A missing netplay build overrides every code, and the tests
    // for single stages stand before the plain -3 test, which would otherwise catch them all.
    if (!netplay_built)
        std::snprintf(text, size, "This build has no netplay: it was built without the netplay library.");
    else if (code == -3 && stage == 1)
        port_failure(split_bind(bind), system_code, detail, text, size);
    else if (code == -3 && stage == 3)
        std::snprintf(text, size, "Netplay could not open a network socket %s.", detail);
    else if (code == -3 && stage == 2)
        std::snprintf(text, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                      bind);
    else if (code == -3 && stage == 4)
        std::snprintf(text, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      peer);
    else if (code == -3)
        std::snprintf(text, size, "Netplay could not start its connection on %.60s.", bind);
    else if (code == -4)
        std::snprintf(text, size, "Netplay could not start the online connection.");
    else
        std::snprintf(text, size, "Netplay could not start (code %d).", code);
}

int bind_error_kind(int system_code)
{
    // The numbers of different systems share one switch with no platform check, so a code gives
    // the same kind wherever the program runs. port_failure picks its text by this result.
    switch (system_code) {
    case 13:
    case 10013:
        return 2;
    case 48:
    case 98:
    case 10048:
        return 1;
    case 49:
    case 99:
    case 10049:
        return 3;
    default:
        return 0;
    }
}
