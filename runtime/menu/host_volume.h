// runtime/menu: the in-game menu host and its provider interfaces, the
// settings menu engine with its renderers, the disc tray, the blocking
// pause, menu, save-state and rewind loops run inside the vblank, the host
// hotkeys, the on-screen display and the present-cadence telemetry.
//
// The host output volume in percent, set from the launcher and the in-game
// menu and read by the audio path.
#pragma once

extern "C" {
// 0..100; 100 until set.
int host_volume_get(void);
// Stores the volume clamped to 0..100.
void host_volume_set(int volume);
}
