// The console's hooks into the overlay subsystem, with the answers of an
// absent one as defaults.
#include "overlay_hooks.h"

#include "core/base/hook_table.h"

namespace {

int no_ram_code(CPUState *, uint32_t, uint32_t)
{
    return 0;
}
int no_untranslated(CPUState *, uint32_t)
{
    return 0;
}
void nothing() {}
void no_miss(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) {}
void no_range(uint32_t, uint32_t) {}
void no_epoch(uint64_t) {}
int answer_no()
{
    return 0;
}
const void *no_table()
{
    return nullptr;
}
uint32_t pass_value(uint32_t, uint32_t, uint32_t value)
{
    return value;
}
void no_store(uint32_t, uint32_t, uint32_t) {}
void no_capture(uint32_t, uint32_t, const uint8_t *) {}

constexpr PsxOverlayHooks kAbsent = {
    .dispatch_ram_code = no_ram_code,
    .run_untranslated = no_untranslated,
    .discard_load_delay = nothing,
    .resync_after_restore = nothing,
    .segment_miss_record = no_miss,
    .loader_code_write = nothing,
    .loader_write_check = no_range,
    .loader_resync_after_restore = nothing,
    .loader_scheduler_escape_fixup = nothing,
    .loader_escape_fixup = no_epoch,
    .loader_thread_switch_bail = answer_no,
    .loader_callbacks = no_table,
    .precise_mode_active = answer_no,
    .lockstep_read = pass_value,
    .lockstep_write = no_store,
    .lockstep_unreplayable = nothing,
    .lockstep_exception_entry = nothing,
    .shard_read = no_range,
    .shard_write = no_range,
    .shard_dma_write = nothing,
    .shard_thread_switch = nothing,
    .capture_before_dma = no_range,
    .capture_on_dma = no_capture,
};

} // namespace

extern "C" {
PsxOverlayHooks g_psx_overlay = kAbsent;

void psx_overlay_hooks_install(const PsxOverlayHooks *hooks)
{
    g_psx_overlay = kAbsent;
    if (hooks)
        psx_hook_table_merge(g_psx_overlay, *hooks);
}
}
