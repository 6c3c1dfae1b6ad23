/*
 * Answers port questions by trial: the port search and the guest bind both walk upward through the
 * one-port probe, so a port they return was free at that moment and may be taken before the caller
 * binds it. The endpoint functions work on text alone and split it at the last colon. The settings
 * pair moves three lobby values between the model and a file of key=value lines, and no state is
 * kept here between calls.
 */
#include "udp_probe.h"

#include "lm_text.h"
#include "platform/atomic_file.h"
#include "platform/udp_socket.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The guest range starts one above kLauncherDefaultPort, so a guest's bind leaves 7777 itself
// untried.
constexpr unsigned kGuestFirstPort = 7778, kGuestPorts = 32;
constexpr unsigned kDefaultTries = 32;

bool port_in_range(unsigned port)
{
    return port >= 1 && port <= 65535;
}

// The value of the leading decimal digits (0 when there are none), capped
// above the port range.
unsigned leading_number(const char *p)
{
    unsigned v = 0;
    // Once v is above 65535 the remaining digits are passed over, so v cannot wrap however long
    // the text is: "99999999" stays at 99999, which port_in_range then refuses.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v > 65535 ? v : v * 10 + static_cast<unsigned>(*p - '0');
    return v;
}

// text up to its first line end.
std::string one_line(const char *text)
{
    const char *t = lm_text_or_empty(text);
    return std::string(t, std::strcspn(t, "\r\n"));
}

void apply_setting(LauncherModel *m, const char *key, const char *value)
{
    LauncherLobby &l = m->lobby;
    if (std::strcmp(key, "lobby_url") == 0) {
        lm_copy(l.lobby_url, value);
    } else if (std::strcmp(key, "preferred_ip") == 0) {
        lm_copy(l.host_address, value);
        lm_copy(l.preferred_address, value);
    } else if (std::strcmp(key, "preferred_port") == 0) {
        lm_copy(l.host_port, value);
    }
}

} // namespace

int launcher_udp_port_available(unsigned port)
{
    if (!port_in_range(port))
        return 0;
    return psx::udp_port_bindable(static_cast<uint16_t>(port)) ? 1 : 0;
}

int launcher_udp_find_free_port(unsigned start, int tries)
{
    const unsigned count = tries <= 0 ? kDefaultTries : static_cast<unsigned>(tries);
    if (!port_in_range(start))
        start = kLauncherDefaultPort;
    // The upper bound shortens the walk near the top: a start of 65530 with 32 tries probes six
    // ports, 65530 to 65535.
    for (unsigned i = 0; i < count && start + i <= 65535; ++i)
        if (launcher_udp_port_available(start + i))
            return static_cast<int>(start + i);
    return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t size)
{
    unsigned port = 0;
    for (unsigned i = 0; i < kGuestPorts && !port; ++i)
        if (launcher_udp_port_available(kGuestFirstPort + i))
            port = kGuestFirstPort + i;
    if (!port || !out || size < 16)
        return -1;
    const int n = std::snprintf(out, size, "0.0.0.0:%u", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char *endpoint)
{
    if (!endpoint || !endpoint[0])
        return static_cast<int>(kLauncherDefaultPort);
    const char *colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1])
        return static_cast<int>(kLauncherDefaultPort);
    const unsigned v = leading_number(colon + 1);
    return static_cast<int>(port_in_range(v) ? v : kLauncherDefaultPort);
}

int launcher_endpoint_set_port(char *buf, size_t size, unsigned port)
{
    if (size < 4 || !buf || !port_in_range(port))
        return -1;
    const char *colon = std::strrchr(buf, ':');
    const size_t whole = colon ? static_cast<size_t>(colon - buf) : std::strlen(buf);
    char address[64];
    const size_t n = whole < sizeof address - 1 ? whole : sizeof address - 1;
    std::memcpy(address, buf, n);
    address[n] = '\0';
    const int written = std::snprintf(buf, size, "%s:%u", address[0] ? address : "0.0.0.0", port);
    return written > 0 && static_cast<size_t>(written) < size ? 0 : -1;
}

void np_save_network_settings(const LauncherModel *m)
{
    if (!m)
        return;
    const LauncherLobby &l = m->lobby;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(kNpNetworkSettingsPath).parent_path(), ec);
    const char *ip = l.preferred_address[0] ? l.preferred_address : l.host_address;
    const std::string text = "lobby_url=" + one_line(l.lobby_url) + "\npreferred_ip=" + one_line(ip) +
                             "\npreferred_port=" + one_line(l.host_port) + "\n";
    (void)psx::atomic_write_file(kNpNetworkSettingsPath, text);
}

void np_load_network_settings(LauncherModel *m)
{
    std::FILE *f = m ? std::fopen(kNpNetworkSettingsPath, "rb") : nullptr;
    if (!f)
        return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        // The first equals sign splits the line, so a value that contains one of its own stays
        // whole.
        char *eq = std::strchr(line, '=');
        if (!eq || !eq[1])
            continue;
        *eq = '\0';
        apply_setting(m, line, eq + 1);
    }
    std::fclose(f);
}
