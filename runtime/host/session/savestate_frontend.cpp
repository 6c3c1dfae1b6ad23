// Save states from the host: configuration at start (with rewind's), toasts,
// quick slot keys.
#include "savestate_frontend.h"

#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "gpu/gpu_screen.h"
#include "host/bindings/keybinds.h"
#include "host/netplay/netplay.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "savestate/fntrace.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kResultMs = 2000;
constexpr int kRefusalMs = 3000;
constexpr int kLastLoadSlot = 11;

void toast(const char *text, int ms)
{
    g_present_host.osd_message(text, ms);
}

// Why the save or load the next result reports failed; empty when it did
// not say.
struct FailureNote {
    char reason[192];
};
FailureNote s_failure;

void on_refused(int, int, const char *text)
{
    toast(text, kRefusalMs);
}

void on_failed(int, int, const char *reason)
{
    std::snprintf(s_failure.reason, sizeof s_failure.reason, "%s", reason ? reason : "");
}

// The result toasts, a failure with its reason; numbered slots are shown to
// the player as the menu, the slot files and PSX_LOAD_SLOT number them, from 0.
void on_notify(int is_load, int slot, int ok)
{
    static const char *const kQuick[2][2] = {{"Quick save failed", "Quick saved"},
                                             {"Quick load failed", "Quick loaded"}};
    static const char *const kNumbered[2][2] = {{"Save failed slot %d", "Saved slot %d"},
                                                {"Load failed slot %d", "Loaded slot %d"}};
    const int op = is_load ? 1 : 0, result = ok ? 1 : 0;
    psx_savestate_menu_note_slots_changed();
    char text[256];
    if (slot == SAVESTATE_QUICK_SLOT)
        std::snprintf(text, sizeof text, "%s", kQuick[op][result]);
    else
        std::snprintf(text, sizeof text, kNumbered[op][result], slot);
    if (!ok && s_failure.reason[0]) {
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, ": %s", s_failure.reason);
    }
    s_failure.reason[0] = '\0';
    toast(text, kResultMs);
}

// A loaded state replaces the picture: the next vblank presents even when
// the display is off, so the one from before the load does not stay up; a
// 24-bit present hold or movie cutover of the old picture ends with it.
void on_loaded()
{
    s_force_present_after_load = true;
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_after_state_load(gpu_display_is_depth24() != 0);
}

void install_hooks()
{
    SavestateHostHooks h{};
    h.on_refused = on_refused;
    h.on_notify = on_notify;
    h.on_failed = on_failed;
    h.on_loaded = on_loaded;
    h.netplay_is_host = psx_netplay_is_host;
    h.osd_push = toast;
    savestate_host_hooks_install(&h);
}

// PSX_LOAD_SLOT: a numbered slot (0..11) to load as soon as the guest runs.
void stage_load_slot_from_environment()
{
    const char *value = psx_env_text("PSX_LOAD_SLOT");
    if (!value || !*value)
        return;
    char *end = nullptr;
    errno = 0;
    const long slot = std::strtol(value, &end, 10);
    if (errno || *end || slot < 0 || slot > kLastLoadSlot) {
        std::printf("velmorant: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", value, kLastLoadSlot);
        return;
    }
    if (psx_netplay_active()) {
        std::printf("velmorant: PSX_LOAD_SLOT=%ld ignored (use the save-state menu after netplay starts)\n", slot);
        return;
    }
    if (savestate_request_load(static_cast<int>(slot)))
        std::printf("velmorant: PSX_LOAD_SLOT=%ld staged\n", slot);
    else
        std::fprintf(stderr, "velmorant: PSX_LOAD_SLOT=%ld could not be staged\n", slot);
}

} // namespace

bool startup_configure_save_states(const StartupSession &s)
{
    install_hooks();
    if (s.entry_pc == 0)
        return false;
    fntrace_set_game_range(s.entry_pc, 0);
    savestate_set_disc_scope(s.disc_roster.size() >= 2 ? s.disc_roster_index : 0);
    const PsxBiosBackend *builtin = psx_bios_bundled();
    savestate_configure(s.memcard_dir.string().c_str(), memory_get_bios_checksum(), s.entry_pc,
                        psx_bios_image.bundled ? "openbios" : "scph1001",
                        builtin && builtin->image ? builtin->image->image_wordsum : 0);
    return true;
}

void startup_stage_start_load()
{
    stage_load_slot_from_environment();
}

int savestate_submit_slot(int slot, int save)
{
    if (savestate_title_blocked() || !g_savestate_host.mod_netplay_savestates_supported()) {
        toast("Save states are unavailable in this game mode", 1800);
        return 0;
    }
    const bool netplay = psx_netplay_active() != 0;
    if (slot == SAVESTATE_QUICK_SLOT && netplay) {
        toast("Use the Save states menu during netplay", 1800);
        return 0;
    }
    if (!save && !savestate_slot_exists(slot)) {
        char text[64];
        if (slot == SAVESTATE_QUICK_SLOT)
            std::snprintf(text, sizeof text, "No quick save exists");
        else
            std::snprintf(text, sizeof text, "Slot %d is empty", slot);
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d: missing (%s)\n", slot, text);
        toast(text, 1200);
        return 0;
    }
    if (netplay) {
        // This build has no netplay transport to carry a synced request.
        toast("Save states are host-only in netplay", 1500);
        return 0;
    }
    return save ? savestate_request_save(slot) : savestate_request_load(slot);
}

// Whether a Shift key that presses none of player 1's pad inputs is held:
// Right Shift is Select by default, and Select held with F5 still saves.
bool free_shift_held(Uint16 mod)
{
    return ((mod & KMOD_LSHIFT) && !psx_keybinds_code_bound(1, SDL_SCANCODE_LSHIFT)) ||
           ((mod & KMOD_RSHIFT) && !psx_keybinds_code_bound(1, SDL_SCANCODE_RSHIFT));
}

void savestate_frontend_key(const SDL_KeyboardEvent &key)
{
    if (key.repeat || key.keysym.sym != SDLK_F5)
        return;
    savestate_submit_slot(SAVESTATE_QUICK_SLOT, free_shift_held(key.keysym.mod) ? 0 : 1);
}
