// SIO1, the serial link port, with nothing connected: its mode, control and
// baud registers keep what the console keeps of a write, so that a program
// reads back what it set; the data, status and other registers read 0.
#include "sio_internal.h"

Sio1Port g_sio1;

namespace {

// Mode: baud factor, character length, parity and stop bits (bits 0-7).
constexpr uint16_t kSio1ModeKept = 0x00FF;
// Control: bits 0-3, 5 and 8-12. Acknowledge (bit 4) and reset (bit 6, as
// SIO0's) act on the write and read 0, and so do bits 7 and 13-15.
constexpr uint16_t kSio1CtrlKept = 0x1F2F;

} // namespace

uint32_t sio1_read(uint32_t phys)
{
    switch (phys - kSio1Base) {
    case kRegMode:
        return g_sio1.mode;
    case kRegCtrl:
        return g_sio1.ctrl;
    case kRegBaud:
        return g_sio1.baud;
    default:
        return 0;
    }
}

void sio1_write(uint32_t phys, uint32_t value)
{
    switch (phys - kSio1Base) {
    case kRegMode:
        g_sio1.mode = static_cast<uint16_t>(value & kSio1ModeKept);
        break;
    case kRegCtrl:
        g_sio1.ctrl = static_cast<uint16_t>(value & kSio1CtrlKept);
        if (value & kCtrlReset) // most registers back to zero
            g_sio1 = Sio1Port{};
        break;
    case kRegBaud:
        g_sio1.baud = static_cast<uint16_t>(value);
        break;
    default:
        break;
    }
}
