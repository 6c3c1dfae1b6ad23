// Present cadence telemetry: the interval ring and the composition values,
// each behind a sequence counter that is odd while its writer works.
#include "video_telemetry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// Tries a reader makes before giving up. A try that meets a writer at work counts too and nothing
// waits in between, so reading telemetry cannot hold up the main thread behind a present.
constexpr int kAttempts = 3;
constexpr int kFields = 8;

// Every member is atomic, so reading one during a write is well defined; whether several values
// belong together is told by cadence_version for the ring and by generation for the composition.
struct Telemetry {
    std::atomic<uint32_t> intervals[PSX_VIDEO_CADENCE_RING];
    // Intervals stored since the ring last restarted, not capped at the ring's size. Taken modulo
    // 4096 it gives the next slot: at a count of 5000 the newest interval lies in slot 903 and the
    // next goes to 904.
    std::atomic<uint64_t> cadence_count;
    std::atomic<uint64_t> cadence_version;
    // Set by a summary and taken by the next successful present, so the summary itself does not
    // write to the ring.
    std::atomic<bool> cadence_reset;
    // The previous present; the presenting thread's alone.
    std::atomic<bool> have_last_present;
    std::atomic<uint64_t> last_present_us;
    std::atomic<uint64_t> presents, errors;
    std::atomic<int32_t> status_available;
    // 0 until the first composition, then two higher after each; odd while the fields are being
    // stored.
    std::atomic<uint32_t> generation;
    std::atomic<int32_t> fields[kFields];
};

Telemetry s_tel;

uint64_t monotonic_us()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1000;
}

// The intervals a summary takes, newest first, copied under the sequence
// counter; false when a present kept changing them.
bool read_intervals(int window_ms, std::array<uint32_t, PSX_VIDEO_CADENCE_RING> &taken, uint32_t &n, uint64_t &sum)
{
    // 0 stands for no limit, in which case all retained intervals are taken.
    const uint64_t limit_us = window_ms >= 1 ? static_cast<uint64_t>(window_ms) * 1000 : 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint64_t version = s_tel.cadence_version.load();
        if (version & 1)
            continue;
        // Each try starts afresh, since a failed one may have left intervals behind that no longer
        // belong together.
        n = 0;
        sum = 0;
        // With a reset pending the ring reads as empty but the read still succeeds: the summary is
        // valid with zero swaps.
        if (!s_tel.cadence_reset.load()) {
            const uint64_t count = s_tel.cadence_count.load();
            const uint64_t retained = std::min<uint64_t>(count, PSX_VIDEO_CADENCE_RING);
            for (uint64_t i = 0; i < retained; ++i) {
                const uint32_t v = s_tel.intervals[(count - 1 - i) % PSX_VIDEO_CADENCE_RING].load();
                // Takes whole intervals and stops at the first that would overrun the window. With
                // 50 ms and intervals of 16667 us, two are taken, as three make 50001 us; a newest
                // interval longer than the window leaves none.
                if (limit_us && sum + v > limit_us)
                    break;
                taken[n++] = v;
                sum += v;
            }
        }
        if (s_tel.cadence_version.load() == version)
            return true;
    }
    return false;
}

// Expects out zeroed: with no intervals it is left as it is, and hitches is counted up from its
// present value. Sorts v in place, so the order by age is lost.
void summarise(std::array<uint32_t, PSX_VIDEO_CADENCE_RING> &v, uint32_t n, uint64_t sum, PsxVideoCadence &out)
{
    if (n == 0)
        return;
    std::sort(v.begin(), v.begin() + n);
    out.swaps = n;
    out.mean_us = static_cast<uint32_t>(sum / n);
    // With an even count this is the upper of the two middle values: of 4 intervals, v[2].
    out.p50_us = v[n / 2];
    // The index rounds down: of 100 intervals p95 is v[94] and p99 is v[98], while of 10 both are
    // v[8].
    out.p95_us = v[(n - 1) * 95 / 100];
    out.p99_us = v[(n - 1) * 99 / 100];
    out.max_us = v[n - 1];
    // Compares twice the interval with three times the median, in 64 bits so that neither product
    // overflows. With a median of 16000 us, 24000 is no hitch and 24001 is one.
    for (uint32_t i = 0; i < n; ++i)
        out.hitches += uint64_t{v[i]} * 2 > uint64_t{out.p50_us} * 3 ? 1 : 0;
    out.span_ms = static_cast<double>(sum) / 1000.0;
    out.fps = sum ? static_cast<double>(n) * 1000000.0 / static_cast<double>(sum) : 0.0;
}

} // namespace

extern "C" {

void psx_video_telemetry_compose(int path, int scale, int src_w, int src_h, int out_w, int out_h, int view_w,
                                 int view_h)
{
    const int32_t values[kFields] = {path, scale, src_w, src_h, out_w, out_h, view_w, view_h};
    // Makes generation odd before the first field changes; the second increment, after the last,
    // makes it even again. A snapshot that overlaps either one throws its copy away.
    s_tel.generation.fetch_add(1);
    for (int i = 0; i < kFields; ++i)
        s_tel.fields[i].store(values[i]);
    s_tel.generation.fetch_add(1);
}

// A failed present leaves the ring and the time base alone, so the next interval spans it:
// successes at 1000 and 33000 us with a failure at 17000 between them store one interval of 32000.
void psx_video_telemetry_present_at(int status, uint64_t now_us)
{
    s_tel.status_available.store(status >= 0 ? 1 : 0);
    if (status == 0) {
        s_tel.errors.fetch_add(1);
        return;
    }
    s_tel.presents.fetch_add(1);
    s_tel.cadence_version.fetch_add(1);
    // Taking the request and clearing it is one step, so a request arriving just after it is kept
    // for the next present. The old slots are not wiped; a count of 0 hides them.
    if (s_tel.cadence_reset.exchange(false)) {
        s_tel.cadence_count.store(0); // this present only sets the time base
    } else if (s_tel.have_last_present.load() && now_us > s_tel.last_present_us.load()) {
        const uint64_t count = s_tel.cadence_count.load();
        // The test above lets through only a later time, so the subtraction cannot wrap. Gaps
        // beyond 32 bits of microseconds, about 71 minutes, are stored as the largest value.
        const uint64_t interval = std::min<uint64_t>(now_us - s_tel.last_present_us.load(), 0xFFFFFFFFu);
        s_tel.intervals[count % PSX_VIDEO_CADENCE_RING].store(static_cast<uint32_t>(interval));
        s_tel.cadence_count.store(count + 1);
    }
    s_tel.last_present_us.store(now_us);
    s_tel.have_last_present.store(true);
    s_tel.cadence_version.fetch_add(1);
}

void psx_video_telemetry_present(int status)
{
    psx_video_telemetry_present_at(status, monotonic_us());
}

void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence *out)
{
    if (!out)
        return;
    *out = PsxVideoCadence{};
    std::array<uint32_t, PSX_VIDEO_CADENCE_RING> taken;
    uint32_t n = 0;
    uint64_t sum = 0;
    // On failure out stays zeroed with valid at 0, and the reset is not requested either, so the
    // caller can ask again without losing intervals.
    if (!read_intervals(window_ms, taken, n, sum))
        return;
    out->valid = 1;
    // Requested after the copy was taken, so this summary still covers everything up to now.
    if (reset)
        s_tel.cadence_reset.store(true);
    summarise(taken, n, sum, *out);
}

int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size)
{
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    // A null buf or a size below 1 becomes size 0: nothing is written, and the result is still the
    // length the text needs.
    return std::snprintf(buf, buf && size > 0 ? static_cast<size_t>(size) : 0,
                         "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                         "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                         "\"hitches\":%u",
                         c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                         c.p99_us, c.max_us, c.hitches);
}

void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot *out)
{
    if (!out)
        return;
    *out = PsxVideoTelemetrySnapshot{};
    out->presents = s_tel.presents.load();
    out->errors = s_tel.errors.load();
    out->status_available = s_tel.status_available.load();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint32_t generation = s_tel.generation.load();
        // A generation of 0 means nothing was composed yet; composition_valid then stays 0 after
        // the last try.
        if (generation == 0 || (generation & 1))
            continue;
        int32_t v[kFields];
        for (int i = 0; i < kFields; ++i)
            v[i] = s_tel.fields[i].load();
        if (s_tel.generation.load() != generation)
            continue;
        // The indices below follow the order of the values array in psx_video_telemetry_compose;
        // the two must change together.
        out->composition_valid = 1;
        out->path = v[0];
        out->scale = v[1];
        out->src_w = v[2];
        out->src_h = v[3];
        out->out_w = v[4];
        out->out_h = v[5];
        out->view_w = v[6];
        out->view_h = v[7];
        return;
    }
}

// Stores without turning the sequence counters odd, so a reader at work would not notice; call it
// while no other thread presents or reads.
void psx_video_telemetry_reset(void)
{
    for (auto &i : s_tel.intervals)
        i.store(0);
    for (auto &f : s_tel.fields)
        f.store(0);
    s_tel.cadence_count = 0;
    s_tel.cadence_version = 0;
    s_tel.cadence_reset = false;
    s_tel.have_last_present = false;
    s_tel.last_present_us = 0;
    s_tel.presents = 0;
    s_tel.errors = 0;
    s_tel.status_available = 0;
    s_tel.generation = 0;
}
}
