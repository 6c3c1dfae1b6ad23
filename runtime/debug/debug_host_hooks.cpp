// The debug commands' hooks into the host, with an absent host's answers.
#include "debug_host_hooks.h"

#include "core/base/hook_table.h"

namespace {

int no_audio_out(double *, double *, uint64_t *, uint64_t *, double *, int *, int *)
{
    return 0;
}

void no_fmv_config(int *auto_skip, int *skip_total_table, int *skip_movie_id, int *skip_no_xa_hold,
                   const char **config_path)
{
    *auto_skip = 0;
    *skip_total_table = 0;
    *skip_movie_id = 0;
    *skip_no_xa_hold = 0;
    *config_path = nullptr;
}

int answer_no()
{
    return 0;
}

void ignore_switch(int) {}

uint64_t no_frames()
{
    return 0;
}

constexpr DebugHostHooks kAbsent = {
    .audio_out_stats = no_audio_out,
    .fmv_config = no_fmv_config,
    .turbo_audio_sink_enabled = answer_no,
    .turbo_audio_sink_set = ignore_switch,
    .turbo_audio_sink_active = answer_no,
    .turbo_audio_sink_frames = no_frames,
};

} // namespace

extern "C" {
DebugHostHooks g_debug_host = kAbsent;

void debug_host_hooks_install(const DebugHostHooks *hooks)
{
    g_debug_host = kAbsent;
    if (hooks)
        psx_hook_table_merge(g_debug_host, *hooks);
}
}
