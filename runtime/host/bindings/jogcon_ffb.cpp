// JogCon force feedback over SDL's haptic interface (see jogcon_ffb.h).
#include "jogcon_ffb.h"

namespace {

// SDL_InitSubSystem answers 0 on success, so both tests yield 1 when haptics are up, and a
// subsystem already running is not started again.
int sdl_subsystem_ready()
{
    return SDL_WasInit(SDL_INIT_HAPTIC) != 0 || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
}

SDL_Haptic *sdl_open_from_joystick(SDL_Joystick *joystick)
{
    // SDL_JoystickIsHaptic can also answer -1 for an error; comparing with 1 keeps that from
    // passing as a yes.
    return SDL_JoystickIsHaptic(joystick) == 1 ? SDL_HapticOpenFromJoystick(joystick) : nullptr;
}

const JogconHapticApi kSdlApi = {
    sdl_subsystem_ready, sdl_open_from_joystick, SDL_HapticQuery,      SDL_HapticNewEffect, SDL_HapticUpdateEffect,
    SDL_HapticRunEffect, SDL_HapticStopEffect,   SDL_HapticStopAll, SDL_HapticClose,
};

// Each call goes through this table, closing included, so a device has to be closed before the
// table is swapped or another table would receive its handle.
JogconHapticApi s_api = kSdlApi;

SDL_HapticDirection pointing_right()
{
    SDL_HapticDirection d{};
    d.type = SDL_HAPTIC_CARTESIAN;
    d.dir[0] = 1;
    return d;
}

SDL_HapticEffect constant_effect(int length_ms, int16_t level)
{
    SDL_HapticEffect e{};
    e.constant.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction = pointing_right();
    e.constant.length = static_cast<Uint32>(length_ms);
    e.constant.level = level;
    return e;
}

// A spring on the first axis, saturated both ways, with the coefficient.
SDL_HapticEffect spring_effect(int length_ms, int16_t coefficient)
{
    SDL_HapticEffect e{};
    e.condition.type = SDL_HAPTIC_SPRING;
    e.condition.direction = pointing_right();
    e.condition.length = static_cast<Uint32>(length_ms);
    // The saturations sit at the top of their 16-bit range, so the coefficient alone sets how
    // strong the spring is.
    e.condition.right_sat[0] = 0xFFFF;
    e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = coefficient;
    e.condition.left_coeff[0] = coefficient;
    return e;
}

// Both an unsupported kind and a failed creation end as -1, the id that drive_effect skips.
int create_effect(SDL_Haptic *device, unsigned int supported, unsigned int kind, SDL_HapticEffect effect)
{
    if (!(supported & kind))
        return -1;
    const int id = s_api.new_effect(device, &effect);
    return id >= 0 ? id : -1;
}

// A non-zero value plays the effect once with it; 0 stops the effect.
void drive_effect(SDL_Haptic *device, int id, int16_t value, SDL_HapticEffect effect)
{
    if (id < 0)
        return;
    if (value == 0) {
        s_api.stop_effect(device, id);
        return;
    }
    // The effect is run only after a successful update, so a failed one never replays the previous
    // level. It ends by itself after its length unless another command arrives.
    if (s_api.update_effect(device, id, &effect) == 0)
        s_api.run_effect(device, id, 1);
}

void backend_play(void *user, const PsxJogconFfb *command, int duration_ms)
{
    ffb_play(static_cast<PsxJogconHaptic *>(user), command, duration_ms);
}

void backend_stop(void *user)
{
    ffb_stop(static_cast<PsxJogconHaptic *>(user));
}

} // namespace

void jogcon_haptic_set_api(const JogconHapticApi *api)
{
    s_api = api ? *api : kSdlApi;
}

int psx_jogcon_haptic_open(PsxJogconHaptic *state, SDL_Joystick *joystick)
{
    // The reset forgets a stored handle without closing it, so an open state must go through
    // psx_jogcon_haptic_close first.
    if (!state)
        return 0;
    *state = PsxJogconHaptic{};
    if (!joystick || !s_api.subsystem_ready())
        return 0;
    SDL_Haptic *device = s_api.open_from_joystick(joystick);
    if (!device)
        return 0;
    const unsigned int supported = s_api.query(device);
    // Both effects start at strength 0; ffb_play supplies the real level and length with each
    // command.
    state->constant_effect =
        create_effect(device, supported, SDL_HAPTIC_CONSTANT, constant_effect(kJogconEffectMs, 0));
    state->spring_effect = create_effect(device, supported, SDL_HAPTIC_SPRING, spring_effect(kJogconEffectMs, 0));
    if (state->constant_effect < 0 && state->spring_effect < 0) {
        s_api.close(device);
        *state = PsxJogconHaptic{};
        return 0;
    }
    // Set last, so a non-null device means that at least one effect exists.
    state->device = device;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic *state)
{
    if (!state)
        return;
    if (state->device) {
        s_api.stop_all(state->device);
        s_api.close(state->device);
    }
    *state = PsxJogconHaptic{};
}

// The record borrows state as its user pointer, so state must outlive it.
PsxJogconHapticBackend *psx_jogcon_haptic_backend(PsxJogconHapticBackend *out, PsxJogconHaptic *state)
{
    if (out)
        *out = {state, backend_play, backend_stop};
    return out;
}

void ffb_play(PsxJogconHaptic *state, const PsxJogconFfb *command, int duration_ms)
{
    if (!state || !state->device || !command)
        return;
    // The two effects are driven independently: force 0 with spring 500 stops the constant force
    // and runs the spring.
    drive_effect(state->device, state->constant_effect, command->force,
                 constant_effect(duration_ms, command->force));
    drive_effect(state->device, state->spring_effect, command->spring, spring_effect(duration_ms, command->spring));
}

// The effects stay created on the device, so a later ffb_play can run them again.
void ffb_stop(PsxJogconHaptic *state)
{
    if (state && state->device)
        s_api.stop_all(state->device);
}
