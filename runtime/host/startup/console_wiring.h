// Console wiring: connects the layers of the runtime (see console_wiring.cpp).
#pragma once

extern "C" {
// Installs every hook table and registration the console needs: host
// services, the overlay subsystem, the devices behind the register window
// and on the time line, the GPU's host services and the renderers. Start-up
// calls it once before memory_init; calling it again restores the wiring.
void psx_console_wire(void);
}
