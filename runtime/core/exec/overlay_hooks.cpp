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
void no_miss(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) {}
void no_range(uint32_t, uint32_t) {}
void no_epoch(uint64_t) {}
const void *no_table()
{
    return nullptr;
}
// Unlike its neighbours this must not answer 0: the result stands for the value read, so 0x1234
// has to come back as 0x1234.
uint32_t pass_value(uint32_t, uint32_t, uint32_t value)
{
    return value;
}
void no_store(uint32_t, uint32_t, uint32_t) {}
void no_capture(uint32_t, uint32_t, const uint8_t *) {}

// An entry left out here would be a null pointer, and calling it would crash. Designators must
// follow the member order of the struct.
constexpr PsxOverlayHooks kAbsent = {
    .dispatch_ram_code = no_ram_code,
    .run_untranslated = no_untranslated,
    .discard_load_delay = psx_hook_nothing,
    .resync_after_restore = psx_hook_nothing,
    .segment_miss_record = no_miss,
    .loader_code_write = psx_hook_nothing,
    .loader_write_check = no_range,
    .loader_resync_after_restore = psx_hook_nothing,
    .loader_scheduler_escape_fixup = psx_hook_nothing,
    .loader_escape_fixup = no_epoch,
    .loader_thread_switch_bail = psx_hook_answer_no,
    .loader_callbacks = no_table,
    .precise_mode_active = psx_hook_answer_no,
    .lockstep_read = pass_value,
    .lockstep_write = no_store,
    .lockstep_unreplayable = psx_hook_nothing,
    .lockstep_exception_entry = psx_hook_nothing,
    .shard_read = no_range,
    .shard_write = no_range,
    .shard_dma_write = psx_hook_nothing,
    .shard_thread_switch = psx_hook_nothing,
    .capture_before_dma = no_range,
    .capture_on_dma = no_capture,
};

} // namespace

extern "C" {
PsxOverlayHooks g_psx_overlay = kAbsent;

void psx_overlay_hooks_install(const PsxOverlayHooks *hooks)
{
    psx_hook_table_install(g_psx_overlay, kAbsent, hooks);
}
}
