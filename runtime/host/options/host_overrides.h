// The sources start-up lays over the host settings records, one override
// function per record. The order of precedence is the order of the steps:
// the title's values (already in the records) < settings.toml < the
// environment < the launcher's answer < the command line. A switch that
// only means something at a later bring-up step is laid over its record at
// that step, through the same function.
#pragma once
#include "startup_options.h"
#include "config/user_settings.h"
#include "host/common/host_settings.h"

// Where start-up stands, in the order it takes the steps.
enum class HostOverrideStep {
    player_settings,  // settings.toml, the values mods own clamped, then the environment
    game_mode,        // game mode opens the session fullscreen
    launcher,         // the settings the launcher returns on PLAY
    command_line,     // the command line once more, after the launcher
    video_resolution, // bring-up: the environment over the session's resolution
    video_look,       // bring-up: the environment over the session's look
};

struct HostOverride {
    HostOverrideStep step;
    // settings.toml at player_settings, the launcher's answer at launcher.
    const VelmorantV4::UserSettings *settings = nullptr;
    // The command line at command_line.
    const StartupOptions *options = nullptr;
};

// Each lays what the step holds for its record over it; a step that holds
// nothing for the record leaves it as it is.
void host_video_override(HostVideoSettings &v, const HostOverride &o);
void host_presentation_override(HostPresentationSettings &p, const HostOverride &o);
void host_audio_override(HostAudioSettings &a, const HostOverride &o);
void host_input_override(HostInputSettings &i, const HostOverride &o);
void host_netplay_override(HostNetplayView &n, const HostOverride &o);
void host_title_look_override(HostTitleLook &t, const HostOverride &o);
// Every record of the host at one step.
void host_settings_override(const HostOverride &o);

// A gamepad hotkey code: 0 unbound, 1..26 one button, 100..111 one stick
// direction, above 1000 a chord; anything else takes the key's default.
int settings_hotkey_code(int code, int fallback);
// A fast-forward speed clamped to 1..5 and rounded to one decimal; 4 when
// it is not a finite number.
double settings_fast_forward_speed(double x);
