// The widescreen layer's per-title configuration, set by start-up from
// game.toml: so far the netplay local viewport (vertical split) settings.
#pragma once
#include <stdint.h>

extern "C" {
// Up to 16 guest PCs of the instructions that load the viewport width,
// kept in order as physical addresses.
void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count);
// The netplay local viewport renders native-wide.
void gpu_ws_set_local_viewport_native_wide(int on);
// The RAM word and up to 16 values that mark gameplay for the local
// viewport; the address is kept only when values are given.
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count);

// Read-back: the stored sites (count returned, at most capacity copied),
// the native-wide switch, the gate address and its values.
int gpu_ws_local_viewport_width_sites(uint32_t *out, int capacity);
int gpu_ws_local_viewport_native_wide(void);
uint32_t gpu_ws_local_viewport_state_gate(uint32_t *values_out, int capacity, int *count_out);
}
