// The save-state subsystem's hook table and the answers of absent
// subsystems.
#include "savestate_hooks.h"

#include "core/base/hook_table.h"

namespace {

// Holds the live hook table that save-state code calls through, and the fallback entries it starts
// from. The table begins as a copy of kAbsent, so an entry can be called before any start-up code
// has filled it. Both exported functions hand kAbsent to the shared hook-table helpers together
// with the caller's entries. The flag here backs the two default insn_log entries, so a freeze
// that is set can be read back even with no interpreter wired in.
int32_t s_insn_log_frozen = 0;

// Callers use the entries without a null test, so a hook added to the struct needs an answer here
// too. Designated initialisers must keep the struct's declaration order.
const SavestateHostHooks kAbsent = {
    .mod_on_dispatch = [](uint32_t) {},
    .mod_snapshot_ready = [] { return 1; },
    .mod_snapshot_capture =
        [](uint8_t **block, uint32_t *size) {
            *block = nullptr;
            *size = 0;
            // Success with an empty block, because 0 would mean that a plugin refused the
            // snapshot.
            return 1;
        },
    .mod_snapshot_layout_cookie = [] { return 0u; },
    .mod_snapshot_layout_cookie_matches = [](uint32_t cookie) { return cookie == 0 ? 1 : 0; },
    // Without providers no stored plugin block belongs to this run.
    .mod_snapshot_validate = [](const uint8_t *, uint32_t) { return 0; },
    .mod_snapshot_read = [](const uint8_t *, uint32_t) { return 1; },
    .mod_snapshot_notify_loaded = [](const uint8_t *, uint64_t) {},
    .mod_netplay_savestates_supported = [] { return 1; },
    .func_override_active = [] { return 0; },
    .mod_netplay_has_state_digest = [] { return 0; },
    .mod_netplay_state_digest = [] { return 0u; },
    .text_on_dispatch = [](CPUState *, uint32_t) {},
    .insn_log_frozen = [] { return static_cast<int>(s_insn_log_frozen); },
    .insn_log_set_frozen = [](int frozen) { s_insn_log_frozen = frozen ? 1 : 0; },
    .on_refused = [](int, int, const char *) {},
    .on_notify = [](int, int, int) {},
    .on_loaded = [] {},
    .on_rb_snap_loaded = [] {},
    .on_failed = [](int, int, const char *) {},
    .hd_residency_save = [](uint8_t **, uint64_t *) { return 0; },
    .hd_residency_load = [](const uint8_t *, uint64_t) { return 0; },
    .netplay_is_host = [] { return 0; },
    .pad_apply = [](int, uint16_t, const uint8_t *, int) {},
    .shard_load_freeze = [](int) {},
    .shard_load_frozen = [] { return 0; },
    .shard_registered_count = [] { return 0; },
    .shard_clear_lazy_miss = [] {},
    .osd_push = [](const char *, int) {},
    .key_label = [](int) -> const char * { return nullptr; },
    .overlay_inprogress = [] { return 0u; },
};

} // namespace

SavestateHostHooks g_savestate_host = kAbsent;

extern "C" void savestate_host_hooks_install(const SavestateHostHooks *hooks)
{
    psx_hook_table_install(g_savestate_host, kAbsent, hooks);
}

extern "C" void savestate_host_hooks_add(const SavestateHostHooks *hooks)
{
    psx_hook_table_add(g_savestate_host, kAbsent, hooks);
}
