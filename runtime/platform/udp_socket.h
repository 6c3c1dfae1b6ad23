// IPv4 datagram sockets bound on every local address, for finding UDP ports
// that are free on this machine. Every descriptor is close-on-exec; no
// address-reuse option is set, so a port another socket holds is refused.
#pragma once

#include <cstdint>

namespace psx {

// A UDP socket bound to 0.0.0.0:port, or -1 when none could be made or the
// bind failed (port 0 is refused too: it would pick a port of its own).
int udp_socket_bind_any(uint16_t port);
// Closes a socket of udp_socket_bind_any; -1 is ignored.
void udp_socket_close(int fd);
// Whether 0.0.0.0:port can be bound right now: binds and closes at once,
// so the answer is a hint, not a reservation.
bool udp_port_bindable(uint16_t port);

} // namespace psx
