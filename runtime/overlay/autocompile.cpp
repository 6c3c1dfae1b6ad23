// The idle background compiler: auto-capture disabled with no sample taken,
// the system compiler's provider unconfigured, starting no job.
#include "autocompile.h"

#include <cstdio>

namespace {

int no_command(void)
{
    return 0;
}

void nothing_to_poll(void) {}

const PsxCodeProvider s_gcc = {"gcc", no_command, no_command, no_command, nothing_to_poll};

template <class T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

} // namespace

extern "C" {

const PsxCodeProvider *code_provider_active(void)
{
    return &s_gcc;
}

void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_pressure)
{
    put(enabled, 0);
    put(triggers, 0u);
    put(last_pressure, uint64_t{0});
}

void overlay_autocapture_get_futility(uint32_t *backoff_mult, uint32_t *futile_skips)
{
    put(backoff_mult, 1u);
    put(futile_skips, 0u);
}

void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job_pending,
                                   uint32_t *write_job_attempts, int *provider_pending, uint32_t *provider_attempts)
{
    put(capture_active, 0);
    put(write_state, 0);
    put(write_job_pending, 0);
    put(write_job_attempts, 0u);
    put(provider_pending, 0);
    put(provider_attempts, 0u);
}

uint64_t overlay_autocapture_last_insns_delta(void)
{
    return 0;
}

uint64_t overlay_autocapture_ms_since_sample(void)
{
    return 0;
}

const char *overlay_autocapture_gate_name(void)
{
    return "none";
}

int autocompile_status_json(char *buf, int size)
{
    return std::snprintf(
        buf, size > 0 ? static_cast<size_t>(size) : 0,
        "{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":%d,\"state\":\"idle\",\"runs\":0,\"fails\":0,"
        "\"rescans\":0,\"last_exit\":0,\"consecutive_fails\":0,\"retry_ms\":0,\"shard_ok\":0,\"shard_fail\":0,"
        "\"shard_skipped\":0,\"shard_fail_total\":0,\"shard_result_seen\":0,\"publish_ready\":0,"
        "\"publish_ready_highwater\":0,\"publish_preparing\":0,\"publish_prepare_count\":0,"
        "\"publish_prepare_fail\":0,\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,"
        "\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,\"publish_prepare_last_us\":0,"
        "\"output_tail\":\"\"}",
        s_gcc.configured());
}
}
