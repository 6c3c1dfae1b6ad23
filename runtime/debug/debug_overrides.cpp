// The debug server's input overrides (see debug_overrides.h).
#include "debug_overrides.h"

namespace {

constexpr DebugOverrides kCleared = {-1, 0, 0, {0x80, 0x80, 0x80, 0x80}, -1};

DebugOverrides s_overrides = kCleared;

} // namespace

DebugOverrides &debug_overrides(void)
{
    return s_overrides;
}

void debug_overrides_reset(void)
{
    s_overrides = kCleared;
}

void debug_overrides_cold_boot(int pad_type)
{
    DebugOverrides &o = s_overrides;
    o.input_override = 0xFFFF;
    o.input_frames = 0;
    o.axis_override = 1;
    for (uint8_t &axis : o.axis_st)
        axis = 0x80;
    o.pad_type_override = pad_type;
}
