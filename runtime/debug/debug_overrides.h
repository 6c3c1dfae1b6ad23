// The debug server's input overrides: the pad words a tool holds on the
// emulated controller, the forced analog axes and the forced pad type. The
// commands write them and the frame loop reads them once per frame; all of
// it on the main thread.
#pragma once

#include <stdint.h>

// Pad words are the emulated pad's 16-bit button words, active low (0xFFFF:
// nothing pressed); -1 stands for no override.
struct DebugOverrides {
    int input_override; // port 1's pad word
    int input_frames;   // frames it still applies; 0 holds it until cleared
    int axis_override;  // 1 while axis_st replaces the analog axes
    uint8_t axis_st[4]; // lx, ly, rx, ry; 0x80 centred
    int pad_type_override; // 0, 1, 2 or -1
};

DebugOverrides &debug_overrides(void);
// Nothing overridden.
void debug_overrides_reset(void);
// A cold boot with a forced pad type: no button held on port 1 for good,
// the axes centred and forced, the type stored.
void debug_overrides_cold_boot(int pad_type);
