// runtime/menu: the runtime side of the in-game menu layer: the host
// hotkeys' key map and event drain, the on-screen display and the host
// volume, the present-cadence telemetry and the save-state front end (the
// in-game menu host, the disc tray and the blocking loops join it later).
//
// The host output volume in percent, set from the launcher and the in-game
// menu, changed by the volume hotkeys and read by the audio path.
#pragma once

extern "C" {
// 0..100; 100 until set.
int host_volume_get(void);
// Stores the volume clamped to 0..100 (no bar shown).
void host_volume_set(int volume);
// Adds delta, clamped to 0..100, and shows the volume bar at the new value
// for 2000 ms; the new volume.
int host_volume_adjust(int delta);
}
