// The save-state front end: menu actions, slot requests, result callbacks
// and the input guard.
#include "savestate_frontend.h"

#include "host_osd.h"
#include "menu_hooks.h"
#include "core/base/psx_env.h"
#include "core/exec/host_hooks.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu_screen.h"
#include "present/dynres_sampler.h"
#include "present/present_paths.h"
#include "present/vblank_presenter.h"
#include "render/gl_present.h"
#include "render/gl_vram.h"
#include "render/vk_backend.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kUnavailableMs = 1800;
constexpr int kHostOnlyMs = 1500;
constexpr int kEmptySlotMs = 1200;
constexpr int kResultMs = 2000;
constexpr int kRefusalMs = 3000;
constexpr int kClosedMs = 800;
constexpr int kPostLoadProbeVblanks = 300;
// Seconds dynamic resolution holds still after a load.
constexpr double kDynresLoadHoldS = 3.0;
constexpr uint32_t kMovieRecentUnits = 8; // a colour decode in the last 85 ms of guest time

PsxEnvSwitch s_post_load_probe = PSX_ENV_SWITCH("PSX_POST_LOAD_PROBE", PSX_ENV_BEGINS_WITH_1);

struct MenuState {
    bool open;
    int slot;                      // 0..11, kept between openings
    uint32_t open_key;             // the key code that opened it, until released
    bool ignore_shortcut;          // the gamepad shortcut counts again once seen released
};

struct InputGuard {
    uint32_t min_until; // SDL ticks; input is ignored before it
    uint32_t max_until; // the guard ends here; 0 when disarmed
    std::vector<SDL_GameController *> opened; // gamepads opened to read them
};

// Why the save or load the next result reports failed; empty when it did
// not say.
struct FailureNote {
    char reason[HOST_OSD_TEXT_MAX + 1];
};

MenuState s_menu;
InputGuard s_guard;
FailureNote s_failure;

bool netplay()
{
    return g_psx_host.netplay_active() != 0;
}

bool save_states_forbidden()
{
    return savestate_title_blocked() || !g_savestate_host.mod_netplay_savestates_supported();
}

// Why the menu cannot save or load, as its overlay shows it; null when it
// can.
const char *unavailable_text()
{
    if (save_states_forbidden())
        return "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    if (netplay() && !g_menu_services.netplay_is_host())
        return "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    if (!savestate_configured())
        return "Save states are not available yet";
    return nullptr;
}

void show_menu()
{
    psx_savestate_menu_set_unavailable(unavailable_text());
    psx_savestate_menu_set_state(s_menu.open ? 1 : 0, s_menu.slot);
}

void close_quietly()
{
    s_menu.open = false;
    show_menu();
}

// "Quick ..." for the quick slot, else the numbered form with the slot's
// number; then ": reason" when there is one (the display cuts what does not
// fit).
void toast_for_slot(int slot, const char *quick, const char *numbered, int ms, const char *reason = "")
{
    char text[HOST_OSD_TEXT_MAX + 1];
    if (slot == SAVESTATE_QUICK_SLOT)
        std::snprintf(text, sizeof text, "%s", quick);
    else
        std::snprintf(text, sizeof text, numbered, savestate_slot_number(slot));
    if (*reason) {
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, ": %s", reason);
    }
    host_osd_push(text, ms);
}

int request(int slot, bool save)
{
    if (!netplay())
        return save ? savestate_request_save(slot) : savestate_request_load(slot);
    if (g_menu_services.netplay_is_host())
        return save ? g_menu_services.netplay_request_save(slot) : g_menu_services.netplay_request_load(slot);
    host_osd_push("Save states are host-only in netplay", kHostOnlyMs);
    return 0;
}

// ---- The guard's reading of held inputs ----

bool keyboard_held()
{
    int count = 0;
    const Uint8 *keys = SDL_GetKeyboardState(&count);
    if (!keys)
        return false;
    for (SDL_Scancode code : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L})
        if (code < count && keys[code])
            return true;
    return g_menu_services.player_keys_pad_word(keys) != 0xFFFF;
}

bool any_button(SDL_GameController *pad)
{
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)))
            return true;
    return false;
}

// A gamepad not open yet is opened to read it and kept open while the
// guard is armed.
SDL_GameController *gamepad_at(int index)
{
    if (SDL_GameController *open = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)))
        return open;
    SDL_GameController *pad = SDL_GameControllerOpen(index);
    if (pad)
        s_guard.opened.push_back(pad);
    return pad;
}

bool gamepad_held()
{
    const int joysticks = SDL_NumJoysticks();
    for (int i = 0; i < joysticks; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        SDL_GameController *pad = gamepad_at(i);
        if (pad && any_button(pad))
            return true;
    }
    return false;
}

void disarm()
{
    s_guard.min_until = s_guard.max_until = 0;
    for (SDL_GameController *pad : s_guard.opened)
        SDL_GameControllerClose(pad);
    s_guard.opened.clear();
}

bool before(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) < 0;
}

// With PSX_POST_LOAD_PROBE on, the presenter traces the vblanks after a
// load, from a fresh OpenGL present count.
void arm_post_load_probe()
{
    if (!psx_env_switch(&s_post_load_probe)) {
        present_post_load_probe_arm(0);
        return;
    }
    present_post_load_probe_arm(kPostLoadProbeVblanks);
    gl_renderer_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (%d vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n",
                 kPostLoadProbeVblanks);
}

} // namespace

// ---- The save-state menu ----

void savestate_menu_toggle(uint32_t key)
{
    g_menu_services.local_mouse_reset();
    if (psx_rewind_is_open())
        return;
    if (s_menu.open) {
        savestate_menu_close();
        return;
    }
    s_menu.open = true;
    s_menu.open_key = key;
    s_menu.ignore_shortcut = true;
    show_menu();
}

void savestate_menu_close()
{
    s_menu.open = false;
    show_menu();
    host_osd_push("Save states closed", kClosedMs);
}

int savestate_menu_submit(int save)
{
    const int accepted = savestate_submit_slot(s_menu.slot, save);
    if (accepted && s_menu.open)
        close_quietly();
    return accepted;
}

void savestate_menu_step(int step)
{
    s_menu.slot = ((s_menu.slot + step) % SAVESTATE_MENU_SLOTS + SAVESTATE_MENU_SLOTS) % SAVESTATE_MENU_SLOTS;
    show_menu();
}

int savestate_menu_is_open()
{
    return s_menu.open ? 1 : 0;
}

int savestate_menu_slot()
{
    return s_menu.slot;
}

uint32_t savestate_menu_open_key()
{
    return s_menu.open_key;
}

void savestate_menu_open_key_released()
{
    s_menu.open_key = 0;
}

int savestate_menu_shortcut_ignored()
{
    return s_menu.ignore_shortcut ? 1 : 0;
}

void savestate_menu_shortcut_released()
{
    s_menu.ignore_shortcut = false;
}

void savestate_menu_reset()
{
    s_menu = MenuState{};
    show_menu();
}

int savestate_submit_slot(int slot, int save)
{
    if (save_states_forbidden()) {
        host_osd_push("Save states are unavailable in this game mode", kUnavailableMs);
        return 0;
    }
    if (slot == SAVESTATE_QUICK_SLOT && netplay()) {
        host_osd_push("Use the Save states menu during netplay", kUnavailableMs);
        return 0;
    }
    if (save)
        return request(slot, true);
    if (!savestate_slot_exists(slot)) {
        std::fprintf(stderr, "savestate: LOAD FAILED %s: missing\n", savestate_slot_name(slot).text);
        toast_for_slot(slot, "No quick save exists", "Slot %d is empty", kEmptySlotMs);
        return 0;
    }
    savestate_input_guard_arm();
    return request(slot, false);
}

// ---- Callbacks ----

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok)
{
    const FailureNote failure = s_failure;
    s_failure = FailureNote{};
    if (!is_load && ok) {
        psx_savestate_menu_note_slots_changed();
        toast_for_slot(slot, "Quick saved", "Saved slot %d", kResultMs);
    } else if (!is_load) {
        toast_for_slot(slot, "Quick save failed", "Save failed slot %d", kResultMs, failure.reason);
    } else if (ok) {
        savestate_input_guard_arm();
        toast_for_slot(slot, "Quick loaded", "Loaded slot %d", kResultMs);
    } else {
        toast_for_slot(slot, "Quick load failed", "Load failed slot %d", kResultMs, failure.reason);
    }
}

void psx_frontend_on_savestate_failed(int, int, const char *reason)
{
    std::snprintf(s_failure.reason, sizeof s_failure.reason, "%s", reason ? reason : "");
}

void psx_frontend_on_savestate_refused(int, int, const char *reason)
{
    host_osd_push(reason, kRefusalMs);
}

// A loaded state or rewind snapshot replaces the picture and the guest's
// timing: the mod runtime's projection captures go and its plan is applied
// again, the presenter starts its pacing and readout again and presents the
// next vblank even with the display off, the renderers take the loaded
// VRAM, dynamic resolution holds still while the loaded scene settles,
// and with PSX_POST_LOAD_PROBE on the presenter traces the next 300
// vblanks.
void psx_frontend_on_savestate_loaded()
{
    g_menu_services.projection_reset_session();
    g_menu_services.local_mouse_reset();
    g_menu_services.mod_savestate_loaded();
    g_menu_services.audio_resync();
    present_after_state_load();
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_after_state_load(gpu_display_is_depth24() != 0);
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    dynres_post_hold(kDynresLoadHoldS);
    arm_post_load_probe();
}

void psx_frontend_on_rb_snap_loaded()
{
    if (gpu_display_is_depth24() || mdec_recently_active(kMovieRecentUnits))
        return;
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
}

// ---- Input guard ----

void savestate_input_guard_arm()
{
    g_menu_services.local_mouse_reset();
    const uint32_t now = g_menu_services.ticks_ms();
    s_guard.min_until = now + SAVESTATE_GUARD_MIN_MS;
    s_guard.max_until = now + SAVESTATE_GUARD_MAX_MS;
}

int savestate_input_guard_active()
{
    if (s_guard.max_until == 0)
        return 0;
    const uint32_t now = g_menu_services.ticks_ms();
    if (!before(now, s_guard.max_until)) {
        disarm();
        return 0;
    }
    if (before(now, s_guard.min_until))
        return 1;
    if (keyboard_held() || gamepad_held())
        return 1;
    disarm();
    return 0;
}

void savestate_input_guard_reset()
{
    disarm();
}
