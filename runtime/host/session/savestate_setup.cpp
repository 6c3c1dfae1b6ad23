// Save states at start-up: configuration, the front end's callbacks and
// PSX_LOAD_SLOT.
#include "savestate_setup.h"

#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "host/netplay/netplay.h"
#include "menu/host_keymap.h"
#include "menu/host_osd.h"
#include "menu/savestate_frontend.h"
#include "overlay/dirty_ram.h"
#include "savestate/fntrace.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kLastLoadSlot = 11;
constexpr size_t kLabelBytes = 32;

// The key of a host action (5 rewind, 6 the save-state menu) for the
// overlays' hints.
const char *key_label(int action)
{
    static char labels[HOST_ACTION_COUNT][kLabelBytes];
    if (action < 0 || action >= static_cast<int>(HOST_ACTION_COUNT))
        return nullptr;
    return host_keymap_label(static_cast<uint32_t>(action), labels[action], kLabelBytes);
}

void install_hooks()
{
    SavestateHostHooks h{};
    h.on_refused = psx_frontend_on_savestate_refused;
    h.on_notify = psx_frontend_on_savestate_notify;
    h.on_failed = psx_frontend_on_savestate_failed;
    h.on_loaded = psx_frontend_on_savestate_loaded;
    h.netplay_is_host = psx_netplay_is_host;
    h.osd_push = host_osd_push;
    h.key_label = key_label;
    h.insn_log_frozen = dirty_ram_insn_log_frozen;
    h.insn_log_set_frozen = dirty_ram_insn_log_set_frozen;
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
