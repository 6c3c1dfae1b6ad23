// The report sources' defaults: nothing to report.
#include "report_sources.h"

#include "core/base/hook_table.h"

namespace {

// Fills the report table with functions that answer zero, so callers can use its entries without
// checking for null before start-up installs real sources. Struct readers share one template that
// clears the caller's struct; the counters, levels and JSON text have small functions of their
// own.
template <typename T> void none(T *out)
{
    if (out)
        *out = T{};
}
void no_counts(uint64_t *a, uint64_t *b)
{
    *a = *b = 0;
}
int no_level()
{
    return 0;
}
double no_load()
{
    return 0.0;
}
int no_json(char *buf, size_t size)
{
    if (buf && size)
        buf[0] = '\0';
    return 0;
}
void nothing() {}

constexpr PresentReportSources kDefaults = {
    .render = none<PresentRenderFacts>,
    .frame_gen_counts = no_counts,
    .dynres_level = no_level,
    .render_load = no_load,
    .gl_uploads = none<PresentGlUploadFacts>,
    .audio = none<PresentAudioFacts>,
    .audio_diagnostics = no_level,
    .overlay = none<PresentOverlayFacts>,
    .xr = none<PresentXrFacts>,
    .savestate = none<PresentSavestateFacts>,
    .savestate_json = no_json,
    .probe = none<PresentProbeFacts>,
    .probe_done = nothing,
};

} // namespace

// Starts as a copy of the defaults, which also go to the installer as fallback.
PresentReportSources g_present_report_sources = kDefaults;

void present_report_sources_install(const PresentReportSources *sources)
{
    psx_hook_table_install(g_present_report_sources, kDefaults, sources);
}
