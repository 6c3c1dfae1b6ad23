// The event drain and the hotkey actions.
#include "host_events.h"

#include "host_keymap.h"
#include "host_osd.h"
#include "host_volume.h"
#include "menu_hooks.h"
#include "savestate_frontend.h"
#include "core/exec/host_hooks.h"
#include "mods/host_hook_layer.h"
#include "present/fast_forward.h"
#include "present/fps_readout.h"
#include "present/present_cadence.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"

#include <SDL.h>

namespace {

// Empties SDL's event queue and turns key presses into host actions. Each event is offered first
// to the local mouse and the input sink, and only what neither takes reaches the switch. A key
// press is packed into a Press and run through an ordered chain of checks against the key map. A
// false result travels from the handler up to the drain's caller and means the netplay session was
// ended. The drain time is shared with the stall check, which drains only after a long gap.
constexpr int kDiscMs = 1500;
constexpr int kConflictMs = 2000;
constexpr int kCaptureMs = 2000;
constexpr int kFpsMs = 1500;
constexpr int kScanlinesMs = 1200;
constexpr int kFullscreenMs = 1500;
constexpr int kVolumeStep = 5;
constexpr int kReinsertOrigin = 2; // the disc tray's "hotkey_reinsert"

bool netplay()
{
    return g_psx_host.netplay_active() != 0;
}

// One key press as the key map sees it.
struct Press {
    int32_t key;
    int32_t scancode;
    uint32_t modifiers; // the hotkey modifiers
    bool repeat;
    bool ctrl;          // either Ctrl key, as held

    // A binding matches on key or scancode, but its Ctrl, Alt and Shift groups must equal those
    // held. With the default keys, Ctrl+F is therefore fullscreen and never the plain F of the FPS
    // readout.
    bool is(uint32_t action) const { return host_keymap_match_event(action, key, scancode, modifiers) != 0; }
};

void reinsert_disc()
{
    // Disc 0 asks for a re-insert of the current disc, and result 0 is the tray's success code.
    const bool done = g_menu_services.disc_tray_cycle(0, kReinsertOrigin) == 0;
    host_osd_push(done ? "CD reinsert" : "Disc changes are unavailable in this game mode.", kDiscMs);
}

void quick_slot(bool save, bool load)
{
    // Both are true when the key map gives one key to both actions. Neither is run then, since a
    // wrong guess could overwrite the slot or lose the current play.
    if (save && load)
        host_osd_push("Quick save/load bindings conflict", kConflictMs);
    else
        savestate_submit_slot(SAVESTATE_QUICK_SLOT, save ? 1 : 0);
}

void toggle_scanlines()
{
    // The current strength is read and handed back with the new state, so toggling does not change
    // it.
    float strength = 0.0f;
    const bool on = !g_menu_services.scanlines_get(&strength);
    g_menu_services.scanlines_set(on ? 1 : 0, strength);
    host_osd_push(on ? "Scanlines on" : "Scanlines off", kScanlinesMs);
}

// Windowed when fullscreen now, else the configured fullscreen mode
// (borderless when that is windowed).
void toggle_fullscreen()
{
    const bool was_fullscreen = g_menu_services.window_fullscreen_mode() != 0;
    const int configured = g_menu_services.configured_fullscreen_mode();
    // From windowed, a configured mode of 2 gives 2 and a configured 0 gives 1; from fullscreen
    // the target is 0 whatever is configured.
    const int target = was_fullscreen ? 0 : configured != 0 ? configured : 1;
    if (g_menu_services.window_fullscreen_set(target) != 0) {
        host_osd_push("Fullscreen change failed", kFullscreenMs);
        return;
    }
    apply_present_cadence();
    log_present_cadence();
    host_osd_push(was_fullscreen ? "Windowed" : "Fullscreen", kFullscreenMs);
}

// The checks of one press in their order; the first that acts ends it.
// False when the press ended the netplay session.
bool act_on(const Press &p)
{
    // The open call stands last because it has an effect: it runs only for a fresh press with the
    // save-state and rewind screens closed. If it refuses, the press goes on to the checks below.
    if (!p.repeat && p.is(HOST_ACTION_OPEN_LAUNCHER) && !savestate_menu_is_open() && !psx_rewind_is_open() &&
        g_menu_services.runtime_menu_open())
        return true;
    if (p.key == SDLK_ESCAPE && netplay()) {
        g_menu_services.netplay_soft_exit("netplay_escape");
        return false;
    }
    // Fixed to Ctrl+C and not read from the key map. Other modifiers are not looked at, so
    // Ctrl+Shift+C counts as well.
    const bool reinsert = p.key == SDLK_c && p.ctrl;
    const bool volume_up = p.is(HOST_ACTION_VOLUME_UP), volume_down = p.is(HOST_ACTION_VOLUME_DOWN);
    // A held key repeats only the re-insert and the volume steps. The toggles must stay below this
    // return, or holding their key would flip them back and forth.
    if (p.repeat) {
        if (reinsert)
            reinsert_disc();
        else if (volume_up || volume_down)
            host_volume_adjust(volume_up ? kVolumeStep : -kVolumeStep);
        return true;
    }
    const bool save = p.is(HOST_ACTION_QUICK_SAVE), load = p.is(HOST_ACTION_QUICK_LOAD);
    // Only the first match runs, so the order settles shared keys: a key bound to both rewind and
    // scanlines only toggles rewind, and Ctrl+C re-inserts even if quick save is bound to it.
    if (p.is(HOST_ACTION_REWIND)) {
        g_menu_services.local_mouse_reset();
        psx_rewind_toggle();
    } else if (p.is(HOST_ACTION_SAVESTATE_MENU)) {
        g_menu_services.local_mouse_reset();
        savestate_menu_toggle(static_cast<uint32_t>(p.key));
    } else if (reinsert) {
        reinsert_disc();
    } else if (save || load) {
        quick_slot(save, load);
    } else if (p.is(HOST_ACTION_TURBO_TOGGLE)) {
        fast_forward_toggle_flip();
    } else if (p.is(HOST_ACTION_CAPTURE_MARK)) {
        host_osd_push("Capture mark needs a debug-tools build", kCaptureMs);
    } else if (p.is(HOST_ACTION_DISPLAY_PERF)) {
        fps_telemetry_toggle();
    } else if (p.is(HOST_ACTION_SCANLINES)) {
        toggle_scanlines();
    } else if (volume_up || volume_down) {
        host_volume_adjust(volume_up ? kVolumeStep : -kVolumeStep);
    } else if (p.is(HOST_ACTION_FULLSCREEN)) {
        toggle_fullscreen();
    }
    return true;
}

Press press_of(const SDL_KeyboardEvent &k)
{
    return Press{k.keysym.sym, k.keysym.scancode, host_hotkey_modifiers(k.keysym.mod), k.repeat != 0,
                 (k.keysym.mod & KMOD_CTRL) != 0};
}

// One event; false when it ended the netplay session.
bool handle(const SDL_Event &e)
{
    // The mouse handler comes first, and an event it takes never reaches the sink. An event taken
    // by either one also skips the cases below, quit and key release included.
    if (g_menu_services.local_mouse_event(&e) || psx_host_input_sink_dispatch(&e))
        return true;
    switch (e.type) {
    case SDL_QUIT:
        if (netplay()) {
            // During netplay a window close ends the session and stops the drain; outside it the
            // close is reported and draining goes on.
            g_menu_services.netplay_soft_exit("sdl_window_close");
            return false;
        }
        g_menu_services.window_closed();
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        g_menu_services.refresh_player_devices();
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        // For a removal SDL gives the instance id here, while for an addition it gives a device
        // index, so only the removal can be compared with the open gamepad. The lost pad is closed
        // before the devices are chosen again.
        if (e.cdevice.which == g_menu_services.player_gamepad_instance())
            g_menu_services.close_player_gamepad();
        g_menu_services.refresh_player_devices();
        return true;
    case SDL_KEYDOWN:
        return act_on(press_of(e.key));
    case SDL_KEYUP:
        // A tap whose release comes in the same drain as the press that
        // opened the menu: the menu must not wait for that release again.
        if (static_cast<uint32_t>(e.key.keysym.sym) == savestate_menu_open_key())
            savestate_menu_open_key_released();
        return true;
    default:
        return true;
    }
}

} // namespace

// When the events were last drained, in SDL's milliseconds.
uint64_t s_last_drain_ms = 0;

bool drain_host_events()
{
    // Stamped before polling, so time spent handling events counts toward the next stall check.
    s_last_drain_ms = SDL_GetTicks64();
    SDL_Event e;
    // Stopping early leaves the remaining events in SDL's queue for the next drain.
    while (SDL_PollEvent(&e))
        if (!handle(e))
            return false;
    return true;
}

void drain_host_events_if_stalled()
{
    constexpr uint64_t kStalledMs = 250;
    // At 249 ms since the last drain this returns; at 250 ms it drains. Without SDL's event
    // subsystem there is no queue to poll.
    if (!SDL_WasInit(SDL_INIT_EVENTS) || SDL_GetTicks64() - s_last_drain_ms < kStalledMs)
        return;
    drain_host_events();
}

uint32_t host_hotkey_modifiers(uint32_t modifiers)
{
    // Each Shift side is judged alone. With both held (0x0003) and only Right Shift bound to the
    // pad, 0x0001 remains, which still counts as Shift, so F5 loads by default; with Right Shift
    // alone nothing remains and F5 saves.
    if ((modifiers & KMOD_LSHIFT) && g_menu_services.player_key_bound(SDL_SCANCODE_LSHIFT))
        modifiers &= ~static_cast<uint32_t>(KMOD_LSHIFT);
    if ((modifiers & KMOD_RSHIFT) && g_menu_services.player_key_bound(SDL_SCANCODE_RSHIFT))
        modifiers &= ~static_cast<uint32_t>(KMOD_RSHIFT);
    return modifiers;
}

int host_turbo_key_down()
{
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    // SDL refreshes this state when events are pumped, so the answer is as recent as the last
    // pump. The filtered copy keeps SDL's own array unchanged.
    g_menu_services.host_keys(SDL_GetKeyboardState(nullptr), keys);
    return host_keymap_down(HOST_ACTION_TURBO, keys, host_hotkey_modifiers(SDL_GetModState()));
}

void fps_telemetry_toggle()
{
    // The old state is kept because the cleanup and the toast below depend on it after the flip.
    const bool was_on = fps_readout_enabled();
    fps_readout_set_enabled(!was_on);
    if (was_on) {
        fps_readout_restore_title();
        host_osd_set_status(nullptr);
    }
    fps_readout_forget_title();
    host_osd_push(was_on ? "FPS readout off" : "FPS readout on", kFpsMs);
}

int host_pause_refuse_netplay(const char *)
{
    return netplay() ? 1 : 0;
}
