// Save states at start-up: configuration, the front end's callbacks and
// PSX_LOAD_SLOT; the parity and device traces armed from the environment.
#include "savestate_setup.h"
#include "config/psexe.h"
#include "host/media/disc_checks.h"

#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "host/bindings/input_hooks.h"
#include "host/input/pad_sampling.h"
#include "host/netplay/netplay.h"
#include "menu/host_keymap.h"
#include "menu/host_osd.h"
#include "menu/savestate_frontend.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "overlay/dirty_ram.h"
#include "present/readiness_receipt.h"
#include "savestate/event_ring.h"
#include "savestate/fntrace.h"
#include "savestate/parity_trace.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/selfcheck.h"

#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLastLoadSlot = 11;
constexpr size_t kLabelBytes = 32;
constexpr uint32_t kParityTcb = 0xA000E35Cu;
constexpr uint32_t kParityTrigger = 0x800CD3F8u;
constexpr int32_t kParityEpcOffset = 136;
constexpr uint32_t kParityWatches[PARITY_TRACE_WATCHES] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                                           0x800CD3FCu, 0x800CD404u, 0x800200F4u};

// A number with automatic base when the variable is set and not empty.
uint32_t env_address(const char *name, uint32_t fallback)
{
    const char *value = psx_env_text(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 0)) : fallback;
}

// PSX_PARITY_WATCH: up to six comma-separated numbers, empty items skipped;
// the defaults when unset or empty. The count.
int32_t parity_watches(uint32_t *out)
{
    const char *value = psx_env_text("PSX_PARITY_WATCH");
    if (!value || !*value) {
        std::memcpy(out, kParityWatches, sizeof kParityWatches);
        return static_cast<int32_t>(PARITY_TRACE_WATCHES);
    }
    int32_t count = 0;
    for (const char *item = value; *item && count < static_cast<int32_t>(PARITY_TRACE_WATCHES);) {
        const size_t length = std::strcspn(item, ",");
        if (length > 0)
            out[count++] = static_cast<uint32_t>(std::strtoul(item, nullptr, 0));
        item += length + (item[length] == ',' ? 1 : 0);
    }
    return count;
}

// The key of a host action (5 rewind, 6 the save-state menu) for the
// overlays' hints.
const char *key_label(int action)
{
    static char labels[HOST_ACTION_COUNT][kLabelBytes];
    if (action < 0 || action >= static_cast<int>(HOST_ACTION_COUNT))
        return nullptr;
    return host_keymap_label(static_cast<uint32_t>(action), labels[action], kLabelBytes);
}

// A pad frame the self-check replays, onto the emulated port.
void apply_recorded_pad(int player, uint16_t buttons, const uint8_t axes[4], int type)
{
    PsxNetPad pad;
    pad.buttons = buttons;
    std::memcpy(pad.axes, axes, sizeof pad.axes);
    pad.type = static_cast<uint8_t>(type);
    psx_pad_apply_to_sio(player, &pad);
}

void note_pad(int port, uint16_t buttons, const uint8_t axes[4], int type)
{
    psx_selfcheck_note_pad(port, buttons, axes[0], axes[1], axes[2], axes[3], type);
}

void install_hooks()
{
    SavestateHostHooks h{};
    h.on_refused = psx_frontend_on_savestate_refused;
    h.on_notify = psx_frontend_on_savestate_notify;
    h.on_failed = psx_frontend_on_savestate_failed;
    h.on_loaded = psx_frontend_on_savestate_loaded;
    h.on_rb_snap_loaded = psx_frontend_on_rb_snap_loaded;
    h.pad_apply = apply_recorded_pad;
    h.netplay_is_host = psx_netplay_is_host;
    h.osd_push = host_osd_push;
    h.key_label = key_label;
    h.insn_log_frozen = dirty_ram_insn_log_frozen;
    h.insn_log_set_frozen = dirty_ram_insn_log_set_frozen;
    h.mod_netplay_has_state_digest = psx_mod_netplay_has_state_digest;
    h.mod_netplay_state_digest = psx_mod_netplay_state_digest;
    h.func_override_active = psx_mod_function_entry_active;
    savestate_host_hooks_add(&h);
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
    if (savestate_request_load(static_cast<int>(slot))) {
        openxr_ready_record_load_request(static_cast<int>(slot), nullptr);
        std::printf("velmorant: PSX_LOAD_SLOT=%ld staged\n", slot);
    } else {
        std::fprintf(stderr, "velmorant: PSX_LOAD_SLOT=%ld could not be staged\n", slot);
    }
}

// The title's program as it loads: the EXE beside game.toml, else the disc's
// boot program; empty when neither can be read.
std::optional<Velmorant::PS1Executable> title_program(const StartupSession &s)
{
    std::string error;
    std::error_code ec;
    if (!s.exe_path.empty() && std::filesystem::is_regular_file(s.exe_path, ec))
        return Velmorant::PS1ExeParser::parse_file(s.exe_path, error);
    std::vector<uint8_t> exe;
    if (s.disc_path.empty() || !read_disc_boot_program(s.disc_path, &exe, &error))
        return std::nullopt;
    return Velmorant::PS1ExeParser::parse_buffer(exe, error);
}

// A title's slots are its own: named by its game.toml id, and recognised by
// its program where older slots are taken in.
void scope_save_states_to_title(const StartupSession &s)
{
    if (s.title_id.empty()) {
        savestate_set_title(nullptr, nullptr, 0, 0);
        return;
    }
    const std::optional<Velmorant::PS1Executable> program = title_program(s);
    if (program)
        savestate_set_title(s.title_id.c_str(), program->payload.data(), program->payload.size(),
                            program->header.load_address);
    else
        savestate_set_title(s.title_id.c_str(), nullptr, 0, 0);
}

} // namespace

bool startup_configure_save_states(const StartupSession &s)
{
    install_hooks();
    if (s.entry_pc == 0)
        return false;
    fntrace_set_game_range(s.entry_pc, 0);
    savestate_set_disc_scope(s.disc_roster.size() >= 2 ? s.disc_roster_index : 0);
    scope_save_states_to_title(s);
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

void startup_arm_traces()
{
    const bool parity = psx_env_flag("PSX_PARITY_TRACE", PSX_ENV_SET_NOT_ZERO);
    if (parity) {
        const uint32_t tcb = env_address("PSX_PARITY_TCB", kParityTcb);
        const uint32_t trigger = env_address("PSX_PARITY_TRIGGER", kParityTrigger);
        uint32_t watches[PARITY_TRACE_WATCHES] = {};
        const int32_t count = parity_watches(watches);
        parity_trace_config(tcb, trigger, kParityEpcOffset, 0, watches, count);
        parity_trace_arm(1);
        std::printf("velmorant: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    }
    if (parity || psx_env_flag("PSX_DEVTRACE", PSX_ENV_SET_NOT_ZERO)) {
        device_trace_arm(1);
        std::printf("velmorant: device-event trace ARMED\n");
    }
}

// The pad sampler asks the self-check only in a run that has it on; other
// runs keep the input layer's hooks as they stand.
void startup_configure_selfcheck(CPUState *cpu, uint32_t entry_pc)
{
    psx_selfcheck_init(cpu, memory_get_bios_checksum(), entry_pc);
    if (!psx_selfcheck_enabled())
        return;
    PadInputHooks input{};
    input.selfcheck_input_locked = psx_selfcheck_input_locked;
    input.selfcheck_resim_active = psx_selfcheck_resim_active;
    input.selfcheck_mash_override = psx_selfcheck_mash_override;
    input.selfcheck_note_pad = note_pad;
    pad_input_hooks_install(&input);
}
