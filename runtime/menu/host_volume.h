// The host output volume in percent, set from the launcher and the in-game
// menu and read by the audio path.
#pragma once

extern "C" {
// 0..100; 100 until set.
int host_volume_get(void);
// Stores the volume clamped to 0..100.
void host_volume_set(int volume);
}
