// The debug server's input overrides and the per-frame reading of the port
// words (see debug_overrides.h).
#include "debug_overrides.h"

#include "core/time/video_timing.h"

#include <cstring>

namespace {

DebugOverrides s_overrides;

// Byte 0 lands in the lowest bits: {1, 2, 3, 4} gives 0x04030201.
uint32_t packed(const uint8_t bytes[4])
{
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Ports count from 1 here. The index check also guards the array read in route_word, which must be
// called only after this returned true.
bool route_plays(int port)
{
    const DebugOverrides &o = s_overrides;
    return o.route_active && o.route_port == port && o.route_index < o.route_count && !o.route_wait_load &&
           s_frame_count >= o.route_start_frame;
}

// The route's step for this frame; the step advances when its frames run
// out, and the route ends after its last step (that step still plays now).
int route_word()
{
    DebugOverrides &o = s_overrides;
    const int word = o.route[o.route_index].buttons;
    // A remaining count of 0 is not decremented, as it would wrap; such a step keeps playing.
    if (o.route_remaining != 0 && --o.route_remaining == 0) {
        if (++o.route_index < o.route_count)
            o.route_remaining = static_cast<uint32_t>(o.route[o.route_index].frames);
        else
            o.route_active = 0;
    }
    return word;
}

// The held or pressed word; a press ends after its last frame.
int plain_word(int &word, int &frames)
{
    // Copied before the countdown clears it, so a press of 1 frame is still returned once.
    const int result = word;
    if (word >= 0 && frames > 0 && --frames == 0)
        word = -1;
    return result;
}

} // namespace

DebugOverrides &debug_overrides(void)
{
    return s_overrides;
}

void debug_overrides_reset(void)
{
    s_overrides = DebugOverrides{};
}

void debug_overrides_cold_boot(int pad_type)
{
    DebugOverrides &o = s_overrides;
    o.input_override = 0xFFFF;
    o.input_frames = 0;
    o.axis_override = 1;
    // Fills every axis byte, so the packed value reads 0x80808080.
    std::memset(o.axis_st, 0x80, sizeof o.axis_st);
    o.pad_type_override = pad_type;
}

void debug_overrides_stop_route(void)
{
    DebugOverrides &o = s_overrides;
    o.route_active = 0;
    o.route_wait_load = 0;
    o.route_index = 0;
    o.route_remaining = 0;
}

void debug_overrides_note_savestate_loaded(void)
{
    DebugOverrides &o = s_overrides;
    // A load matters only to a started route that is waiting for one; the count check also makes
    // route[0] below a real step.
    if (!o.route_active || !o.route_wait_load || o.route_count == 0)
        return;
    o.route_wait_load = 0;
    o.route_index = 0;
    o.route_remaining = static_cast<uint32_t>(o.route[0].frames);
    // With 0 the start-frame test passes at any frame count, so the route plays from the next
    // read.
    o.route_start_frame = 0;
}

extern "C" {
int debug_server_get_input_override(void)
{
    DebugOverrides &o = s_overrides;
    // Reading uses up a frame of the route or the press, so call this once per frame; a second
    // call would shorten the input.
    const int word = route_plays(1) ? route_word() : plain_word(o.input_override, o.input_frames);
    // Remembers the outcome of this read for debug_server_pad_injected, which can then be asked
    // repeatedly without using up frames.
    o.port1_injected = word >= 0;
    return word;
}

int debug_server_get_input_override_port2(void)
{
    DebugOverrides &o = s_overrides;
    return route_plays(2) ? route_word() : plain_word(o.input_override_p2, o.input_frames_p2);
}

int debug_server_input_override_active(void)
{
    const DebugOverrides &o = s_overrides;
    // Uses up nothing, and counts a route as active even while it waits for a load or its start
    // frame.
    return o.input_override >= 0 || o.axis_override || (o.host_layer & 1) || (o.route_active && o.route_port == 1);
}

int debug_server_pad_injected(void)
{
    return s_overrides.port1_injected ? 1 : 0;
}

int debug_server_get_axis_override(uint32_t *axes)
{
    if (!s_overrides.axis_override)
        return 0;
    if (axes)
        *axes = packed(s_overrides.axis_st);
    return 1;
}

int debug_server_get_host_pad(uint16_t *buttons, uint32_t *axes, uint8_t *lt, uint8_t *rt)
{
    const DebugOverrides &o = s_overrides;
    // Needs exactly 1, whereas the check above tests only the lowest bit, so a value of 3 counts
    // as active there but gives no pad here.
    if (o.host_layer != 1)
        return 0;
    if (buttons)
        *buttons = o.host_buttons;
    if (axes)
        *axes = packed(o.host_axes);
    if (lt)
        *lt = o.host_lt;
    if (rt)
        *rt = o.host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void)
{
    return s_overrides.pad_type_override;
}

int debug_server_get_pad_connected_override(int port)
{
    // Ports count from 0 here, unlike the route's 1 and 2; any other port reads -1.
    return port == 0 || port == 1 ? s_overrides.pad_connected_override[port] : -1;
}

int debug_server_get_trigger_override(int *lt, int *rt)
{
    // The levels are written even when the override is off, so the caller must check the result
    // before using them.
    if (lt)
        *lt = s_overrides.trigger_lt;
    if (rt)
        *rt = s_overrides.trigger_rt;
    return s_overrides.trigger_override;
}

int debug_server_turbo_enabled(void)
{
    return s_overrides.turbo_enabled ? 1 : 0;
}
}
