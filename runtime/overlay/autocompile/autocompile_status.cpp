// The background compiler's status as one JSON object, for the debug
// server's autocompile_status.
#include "autocompile_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Builds the status from a snapshot: the run's counters and the end of the output are copied under
// the jobs' lock, and the text is formatted after it is released. Free text passes through
// json_escape_into first, so quotes and control characters cannot break the object.
constexpr size_t kReasonJsonBytes = 720;
constexpr size_t kTailChars = 900;
constexpr size_t kTailJsonBytes = 2048;
// The longest escape takes 6 bytes, and the terminating zero makes 7, so one more character fits
// whenever writing is still allowed.
constexpr size_t kEscapeReserve = 8;

const char *state_name(int state)
{
    switch (state) {
    case kJobRunning:
        return "running";
    case kJobDone:
        return "done";
    // An unknown value also reads as idle.
    default:
        return "idle";
    }
}

using ull = unsigned long long;

} // namespace

extern "C" {

// Text that does not fit is cut between characters, never inside an escape. A capacity of 8 or
// less gives an empty string.
void json_escape_into(char *dst, size_t capacity, const char *src, size_t length)
{
    if (!dst || capacity == 0)
        return;
    size_t o = 0;
    const size_t stop = capacity > kEscapeReserve ? capacity - kEscapeReserve : 0;
    for (size_t i = 0; i < length && o < stop; ++i) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '\r')
            continue;
        if (c == '\t' || c == '\n') {
            dst[o++] = '\\';
            dst[o++] = c == '\t' ? 't' : 'n';
        } else if (c == '"' || c == '\\') {
            dst[o++] = '\\';
            dst[o++] = static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            // Bytes from 0x80 up are escaped one by one, which keeps the output plain ASCII.
            o += static_cast<size_t>(std::snprintf(dst + o, capacity - o, "\\u%04x", c));
        } else {
            dst[o++] = static_cast<char>(c);
        }
    }
    dst[std::min(o, capacity - 1)] = '\0';
}

// Returns what snprintf returns, the length the full text needs, so a result of size or more means
// it was cut. The main thread's counters are read without the lock, so call it from that thread.
int autocompile_status_json(char *buf, int size)
{
    Autocompile &a = g_autocompile;
    char reason[kReasonJsonBytes];
    const char *degraded = autocompile_degraded_reason();
    json_escape_into(reason, sizeof reason, degraded ? degraded : "", degraded ? std::strlen(degraded) : 0);
    AutocompileRun run{};
    int ready = 0;
    char tail[kTailJsonBytes] = "";
    // Before the first configuration, the run's figures stay zero and the tail empty.
    if (a.lock_ready.load()) {
        std::lock_guard<std::mutex> hold(a.lock);
        run = a.run;
        ready = a.ready_head ? 1 : 0;
        const size_t n = std::min(a.out_len, kTailChars);
        json_escape_into(tail, sizeof tail, a.out + a.out_len - n, n);
    }
    const uint64_t now = a.hooks.now_ms();
    // The comparison comes first because the unsigned subtraction would wrap once the retry time
    // has passed.
    const uint64_t retry = a.retry_not_before_ms > now ? a.retry_not_before_ms - now : 0;
    return std::snprintf(
        buf, size > 0 ? static_cast<size_t>(size) : 0,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,"
        "\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,"
        "\"publish_ready\":%d,\"publish_ready_highwater\":%u,\"publish_preparing\":%d,"
        "\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,"
        "\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        degraded ? 1 : 0, reason, autocompile_configured(), state_name(a.state.load()), a.runs, a.fails, a.rescans,
        a.exit_code.load(), a.consecutive_fails, static_cast<ull>(retry), run.shard_ok, run.shard_fail,
        run.shard_skipped, a.shard_fail_total, run.shard_result_seen ? 1 : 0, ready, run.ready_highwater,
        run.preparing, run.prepare_count, run.prepare_fail, run.prepare_retry, run.prepare_giveup,
        static_cast<ull>(run.prepare_total_us), static_cast<ull>(run.prepare_max_us),
        static_cast<ull>(run.prepare_last_us), tail);
}
}
