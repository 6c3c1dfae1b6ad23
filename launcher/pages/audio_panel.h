// The Settings view's audio panel: sample rate, volume, output device,
// high-quality sound, MSU-1 music and the game language where the profile
// offers them, and the audio buffer target, an option of a mod feature
// edited through the mod provider. Its body is panel_audio_draw
// (panel_registry.h).
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

// The mod feature whose option "target_ms" is the audio buffer target.
constexpr const char *kAudioBufferFeature = "low-latency-audio";
constexpr const char *kAudioBufferPackage = "psx.audio.low-latency";

// The AUDIO caption and the rows.
void draw_audio_controls(LauncherModel *m, const LauncherTheme &theme);
// The audio buffer target in milliseconds on a slider of 5 ms steps from 20
// to 180 (a value between steps is shown as it is until moved), with Reset
// to Defaults (70); whether the value changed.
bool draw_audio_buffer_slider(const char *id, int *milliseconds);
