// JogCon force feedback on a steering wheel: the wheel's SDL haptic device
// with a constant-force and a spring effect, each played once per command
// for the command's length and stopped on demand. The presenter turns the
// guest's JogCon motor command into a PsxJogconFfb once per vblank and hands
// it to the backend record's play or stop operation. Main thread only.
#pragma once
#include <SDL.h>

#include <cstdint>

// One force-feedback command: a signed constant-force level and a spring
// coefficient; 0 means none.
struct PsxJogconFfb {
    int16_t force = 0;
    int16_t spring = 0;
};

// The wheel's haptic device and its two effects (-1: not created).
struct PsxJogconHaptic {
    SDL_Haptic *device = nullptr;
    int constant_effect = -1;
    int spring_effect = -1;
};

// What callers drive: the haptic state as user data, play and stop.
struct PsxJogconHapticBackend {
    void *user = nullptr;
    void (*play)(void *user, const PsxJogconFfb *command, int duration_ms) = nullptr;
    void (*stop)(void *user) = nullptr;
};

// Length of the effects as they are created, in milliseconds.
constexpr int kJogconEffectMs = 120;

// Resets the state, then opens the joystick's haptic device with a
// constant-force effect (when the device has constant force) and a spring
// effect (when it has springs). 0 when the state or joystick is null, the
// haptic subsystem cannot come up, the joystick has no haptic device or
// neither effect could be made (the device is then closed); else 1.
int psx_jogcon_haptic_open(PsxJogconHaptic *state, SDL_Joystick *joystick);
// Stops every effect and closes the device when one is open; resets the
// state. Null is ignored; closing twice is harmless.
void psx_jogcon_haptic_close(PsxJogconHaptic *state);
// Fills out with the state and the two operations below; returns out.
PsxJogconHapticBackend *psx_jogcon_haptic_backend(PsxJogconHapticBackend *out, PsxJogconHaptic *state);

// Plays one command: a non-zero force (spring) updates the constant (spring)
// effect to that level (coefficient) and duration_ms and runs it once; 0
// stops that effect. Effects the device lacks are skipped; nothing happens
// without a device or a command.
void ffb_play(PsxJogconHaptic *state, const PsxJogconFfb *command, int duration_ms);
// Stops every effect of the open device.
void ffb_stop(PsxJogconHaptic *state);

// The SDL haptic calls this module makes. Tests put a fake device behind
// them; the defaults are SDL's own.
struct JogconHapticApi {
    int (*subsystem_ready)(void); // 1 when SDL's haptic subsystem is (or comes) up
    SDL_Haptic *(*open_from_joystick)(SDL_Joystick *joystick); // null when it has no haptic device
    unsigned int (*query)(SDL_Haptic *device);
    int (*new_effect)(SDL_Haptic *device, SDL_HapticEffect *effect);
    int (*update_effect)(SDL_Haptic *device, int effect, SDL_HapticEffect *data);
    int (*run_effect)(SDL_Haptic *device, int effect, Uint32 iterations);
    int (*stop_effect)(SDL_Haptic *device, int effect);
    int (*stop_all)(SDL_Haptic *device);
    void (*close)(SDL_Haptic *device);
};
// Null puts SDL's calls back.
void jogcon_haptic_set_api(const JogconHapticApi *api);
