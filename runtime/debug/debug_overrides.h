// The debug server's input overrides: the pad words a tool holds or presses
// on either port, a scripted route of pad words played one step per frame,
// the forced analog axes, triggers, pad type and connection, an injected
// host gamepad state and the turbo flag. The commands write them and the
// frame loop reads the port words once per frame; all of it on the main
// thread.
#pragma once

#include <stdint.h>

constexpr uint32_t kInputRouteSteps = 4096;

struct InputRouteStep {
    int32_t frames; // frames the step lasts; 0 holds it
    uint16_t buttons;
};

// Pad words are the emulated pad's 16-bit button words, active low (0xFFFF:
// nothing pressed); -1 stands for no override.
struct DebugOverrides {
    int input_override = -1; // port 1's pad word
    int input_frames = 0;    // frames it still applies; 0 holds it until cleared
    int input_override_p2 = -1;
    int input_frames_p2 = 0;
    int axis_override = 0;                        // 1 while axis_st replaces the analog axes
    uint8_t axis_st[4] = {0x80, 0x80, 0x80, 0x80}; // lx, ly, rx, ry; 0x80 centred
    int pad_type_override = -1;                   // 0, 1, 2 or -1
    int pad_connected_override[2] = {-1, -1};     // per port: 0, 1 or -1
    int trigger_override = 0;
    int trigger_lt = 0, trigger_rt = 0;
    int host_layer = 0; // an injected host gamepad state is set
    uint16_t host_buttons = 0xFFFF;
    uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t host_lt = 0, host_rt = 0;
    int turbo_enabled = 0;
    // The scripted route.
    InputRouteStep route[kInputRouteSteps] = {};
    uint32_t route_count = 0;
    int route_active = 0;
    int route_port = 1; // 1 or 2
    uint32_t route_index = 0;
    uint32_t route_remaining = 0; // frames left in the step; 0 holds it
    int route_wait_load = 0;      // waits for a save-state load before it plays
    uint64_t route_start_frame = 0;
    int port1_injected = 0; // the last port-1 read gave a word
};

DebugOverrides &debug_overrides(void);
// Nothing overridden, no route.
void debug_overrides_reset(void);
// A cold boot with a forced pad type: no button held on port 1 for good,
// the axes centred and forced, the type stored.
void debug_overrides_cold_boot(int pad_type);
// The route stops (its steps stay queued).
void debug_overrides_stop_route(void);
// A save state was loaded: a route waiting for a load plays from its first
// step.
void debug_overrides_note_savestate_loaded(void);

extern "C" {
// This frame's pad word for port 1 (or port 2), or -1: the route's step
// when a route drives the port and may play, else the held or pressed word.
// Advances the frame counts; the frame loop calls each once per frame.
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
// 1 while port 1 is driven: a word held, the axes forced, a host gamepad
// state injected, or a port-1 route playing or waiting.
int debug_server_input_override_active(void);
// 1 when the last port-1 read gave a word (the frame is injected).
int debug_server_pad_injected(void);
// 1 with the forced axes while they are forced.
int debug_server_get_axis_override(uint32_t *axes);
// 1 with the injected host gamepad state while one is set; each output may
// be null.
int debug_server_get_host_pad(uint16_t *buttons, uint32_t *axes, uint8_t *lt, uint8_t *rt);
int debug_server_get_pad_type_override(void);
// Port 0 or 1; -1 for another.
int debug_server_get_pad_connected_override(int port);
// 1 with the triggers while set_input forced them.
int debug_server_get_trigger_override(int *lt, int *rt);
int debug_server_turbo_enabled(void);
}
