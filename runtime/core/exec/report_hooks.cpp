// The reports' hooks into the subsystems above the core, with the answers
// of an absent subsystem as defaults.
#include "report_hooks.h"

#include "core/base/hook_table.h"

namespace {

// Supplies the table the reports read other subsystems through, preset so that each entry can be
// called before anything is installed. Diagnostic structures come back zeroed, counts are 0 and
// lookups report nothing found. Installing hooks overwrites entries of the same global table, and
// the presets serve again as the fallback.
template <class T> void nothing_kept(T *out)
{
    *out = T{};
}
const char *no_text()
{
    return nullptr;
}
uint64_t no_count()
{
    return 0;
}
uint32_t no_unique()
{
    return 0;
}
// The output arrays stay untouched, so a caller may read only as many elements as the returned
// count.
uint32_t no_misses(uint32_t *, uint32_t *, uint64_t *, uint32_t *, uint32_t)
{
    return 0;
}
const char *kind_name(int kind)
{
    return kind == 1 ? "bios" : "game";
}
uint64_t no_block(PsxDirtyBlockDiag *)
{
    return 0;
}
int not_busy(uint32_t)
{
    return 0;
}
// There is no return value to signal absence, so both outputs must be written or the caller would
// read indeterminate values.
void no_present_counters(uint64_t *slow, uint64_t *vsync_disabled)
{
    *slow = 0;
    *vsync_disabled = 0;
}
// Answers 0 without writing the outputs; they hold nothing usable then.
int no_sample(uint64_t, uint32_t *, int *)
{
    return 0;
}
int not_running(int *)
{
    return 0;
}
void no_tcp(uint64_t *stall, uint64_t *dropped)
{
    *stall = 0;
    *dropped = 0;
}
void no_record(uint64_t, PsxUnknownDispatchDiag *out)
{
    *out = PsxUnknownDispatchDiag{};
}
int no_section(int, int, uint32_t)
{
    return 0;
}
size_t no_fragment(int, char *, size_t)
{
    return 0;
}

// Every member needs an entry, since an omitted one would be null.
constexpr PsxReportHooks kAbsent = {
    .interp_diag = nothing_kept<PsxInterpDiag>,
    .autocompile_degraded_reason = no_text,
    .overlay_loader_diag = nothing_kept<PsxOverlayLoaderDiag>,
    .segment_miss_total = no_count,
    .segment_miss_unique = no_unique,
    .segment_miss_summary = no_misses,
    .segment_miss_kind_name = kind_name,
    .dirty_block_last = no_block,
    .sio_freeze_diag = nothing_kept<PsxSioFreezeDiag>,
    .mdec_recently_active = not_busy,
    .present_counters = no_present_counters,
    .cycle_profile_total = no_count,
    .cycle_profile_oldest = no_count,
    .cycle_profile_get = no_sample,
    .debug_server_running = not_running,
    .debug_tcp_diag = no_tcp,
    .unknown_dispatch_total = no_count,
    .unknown_dispatch_get = no_record,
    .freeze_section_json = no_section,
    .report_fragment = no_fragment,
};

} // namespace

extern "C" {
PsxReportHooks g_psx_report = kAbsent;

void psx_report_hooks_install(const PsxReportHooks *hooks)
{
    psx_hook_table_install(g_psx_report, kAbsent, hooks);
}
}
