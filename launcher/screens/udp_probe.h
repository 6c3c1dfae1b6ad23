// What the lobby screens work out before they hand addresses to the netplay
// service: whether a UDP port can be bound here, a free port near another,
// the local bind address of a guest joining a lobby, the port of an
// endpoint text ("address:port", the port after the last colon), and the
// network settings file that keeps the lobby server address, the preferred
// LAN address and the port text between runs. None of them talks to the
// service; the probe binds locally, sends nothing and keeps no port.
#pragma once

#include "launcher_model.h"

#include <cstddef>

// Relative to the working folder; the last name has a blank and no
// extension.
inline constexpr const char *kNpNetworkSettingsPath = "saves/netplay/network settings";

constexpr unsigned kLauncherDefaultPort = 7777;

// 1 when a UDP socket could be bound to the port on every local IPv4
// address right now (it is closed again at once); 0 otherwise and for a
// port outside 1 to 65535.
int launcher_udp_port_available(unsigned port);
// The first port from start upward (start outside 1 to 65535: 7777) that
// the probe finds free within tries ports (0 or less: 32), never past
// 65535; -1 when none.
int launcher_udp_find_free_port(unsigned start, int tries);
// 0 and "0.0.0.0:<port>" in out for the first free port of 7778 to 7809;
// -1 when none is free, out is null or smaller than 16 bytes, or the text
// did not fit.
int launcher_udp_prepare_guest_bind(char *out, size_t size);

// The port of an endpoint text (1 to 65535, read from the leading digits
// after the last colon), else 7777.
int launcher_endpoint_port(const char *endpoint);
// Rewrites the text in buf as its address part (at most 63 bytes;
// "0.0.0.0" when empty), a colon and the port. 0 when it fitted in size
// bytes; -1 for a size below 4, a null text, a port outside 1 to 65535 or a
// cut result.
int launcher_endpoint_set_port(char *buf, size_t size, unsigned port);

// Writes the network settings file whole (its folders made as needed):
// the lobby server address, the preferred LAN address (the shown one when
// none is preferred) and the port text, each cut at a line end so that no
// value can add a line of its own. Nothing happens for a null model; a
// failed write leaves the old file.
void np_save_network_settings(const LauncherModel *m);
// Reads the network settings file into the model: a non-empty lobby_url,
// preferred_ip (the shown and the preferred address) and preferred_port;
// other keys and empty values are ignored, a missing file changes nothing.
void np_load_network_settings(LauncherModel *m);
