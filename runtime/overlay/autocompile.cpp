// The idle background compiler: not configured, no run, nothing published.
#include "autocompile.h"

#include <cstdio>

extern "C" {

// Answers each status query with the same fixed idle report, reading no state. A size of zero or
// less writes nothing but still returns the full length, so a caller can measure first; a result
// of size or more means the text was cut.
int autocompile_status_json(char *buf, int size)
{
    return std::snprintf(
        buf, size > 0 ? static_cast<size_t>(size) : 0,
        "{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,\"fails\":0,"
        "\"rescans\":0,\"last_exit\":0,\"consecutive_fails\":0,\"retry_ms\":0,\"shard_ok\":0,\"shard_fail\":0,"
        "\"shard_skipped\":0,\"shard_fail_total\":0,\"shard_result_seen\":0,\"publish_ready\":0,"
        "\"publish_ready_highwater\":0,\"publish_preparing\":0,\"publish_prepare_count\":0,"
        "\"publish_prepare_fail\":0,\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,"
        "\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,\"publish_prepare_last_us\":0,"
        "\"output_tail\":\"\"}");
}
}
