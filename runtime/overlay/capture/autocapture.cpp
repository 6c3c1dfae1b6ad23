// Autocapture: once per presented frame, when much guest code ran in the
// interpreter since the last look and nothing is in the way, a snapshot of
// RAM and its evidence is written as the capture file on the thread
// "overlay-capture-write" and the code provider is asked to compile it.
// Identical captures that registered no new shard double the wait.
#include "capture_internal.h"
#include "overlay_capture.h"

#include "psx_cpu.h"
#include "core/base/host_profiler.h"
#include "core/bus/console_devices.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "overlay/dirty_ram.h"
#include "overlay/shard/shard_loader.h"

#include <algorithm>
#include <cstring>

namespace {

// Why the latest tick stopped where it did. The numbers index the name table in
// overlay_autocapture_gate_name and are passed to the profiler span, so a new value needs a name
// at the same position.
enum Gate : int {
    kGateNone = 0,
    kGateWriteJoin = 1,
    kGateWriteRetry = 2,
    kGateProviderPending = 3,
    kGateDisabled = 4,
    kGateWriteBusy = 5,
    kGateInterval = 6,
};

// Waits are given in frames and in milliseconds, and whichever runs out first ends the wait, so a
// slow frame rate does not stretch them.
constexpr uint64_t kIntervalFrames = 120;
constexpr uint64_t kIntervalMs = 2000;
constexpr uint64_t kMinDispatches = 128;
constexpr uint64_t kMinInsns = 100000;
constexpr uint64_t kCaptureGapFrames = 300;
constexpr uint64_t kCaptureGapMs = 5000;
constexpr uint32_t kMaxBackoff = 64;

uint64_t clock_ms()
{
    return host_clock_us() / 1000;
}

// A clock set in the state replaces the host clock; the provider lookup below can be replaced in
// the same way.
uint64_t now_ms()
{
    return g_capture.autocap.now_ms ? g_capture.autocap.now_ms() : clock_ms();
}

const PsxCodeProvider *provider()
{
    return g_capture.autocap.provider ? g_capture.autocap.provider() : code_provider_active();
}

bool provider_busy(const PsxCodeProvider *p)
{
    return p && p->busy && p->busy();
}

// Grows by 6 frames per failed attempt up to 60: the first failure waits 6 frames, the third 18,
// the tenth and later 60.
uint64_t retry_delay(uint32_t attempts)
{
    return std::min<uint64_t>(6ull * attempts, 60);
}

// Runs on the writer thread. State 2 is set last, after the signature is stored, because the tick
// reads the signature once it sees that state. A signature of 0 means the write failed.
int write_thread_main(void *data)
{
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
    auto *snap = static_cast<PsxCaptureSnapshot *>(data);
    snap->signature = capture_snapshot_write(snap, "autocap");
    SDL_AtomicSet(&g_capture.autocap.write_state, 2);
    return 0;
}

bool start_writer(PsxCaptureSnapshot *snap)
{
    Autocapture &a = g_capture.autocap;
    // The state goes 0 idle, 1 writing, 2 finished. It must be 1 before the thread exists: a quick
    // writer could otherwise set 2 first and have it overwritten, and its result would never be
    // collected.
    SDL_AtomicSet(&a.write_state, 1);
    a.thread = SDL_CreateThread(write_thread_main, "overlay-capture-write", snap);
    if (!a.thread)
        SDL_AtomicSet(&a.write_state, 0);
    return a.thread != nullptr;
}

void reschedule_job(uint64_t frame)
{
    PsxCaptureSnapshot *job = g_capture.autocap.job;
    ++job->attempts;
    job->retry_frame = frame + retry_delay(job->attempts);
}

// Joins the finished writer and settles its snapshot. A failed one stays in job with a later retry
// frame, since the live evidence it holds has already been cleared; a written one is reduced to
// its signature, which waits for the provider.
void collect_writer(uint64_t frame)
{
    Autocapture &a = g_capture.autocap;
    a.gate = kGateWriteJoin;
    SDL_WaitThread(a.thread, nullptr);
    a.thread = nullptr;
    SDL_AtomicSet(&a.write_state, 0);
    if (!a.job)
        return;
    if (a.job->signature == 0) {
        reschedule_job(frame);
        return;
    }
    PsxCaptureSnapshot *done = a.job;
    a.job = nullptr;
    a.provider_sig_pending = done->signature;
    a.provider_retry_frame = frame;
    a.provider_attempts = 0;
    autocap_provider_request_try(provider(), frame);
    capture_snapshot_free(done);
}

// Writes the same snapshot again instead of taking a new one. Ticks also land here during the
// first write, because the job is held from its start; the thread test then makes them wait.
void retry_job(uint64_t frame)
{
    Autocapture &a = g_capture.autocap;
    a.gate = kGateWriteRetry;
    if (a.thread || frame < a.job->retry_frame)
        return;
    a.job->signature = 0;
    if (!start_writer(a.job))
        reschedule_job(frame);
}

void clear_all_evidence()
{
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

// Step 7: a sample; true when a capture may start.
bool sample(uint64_t frame, uint64_t ms)
{
    Autocapture &a = g_capture.autocap;
    a.gate = kGateNone;
    a.last_check = frame;
    a.last_check_ms = ms;
    a.last_sample_ms = ms;
    // The baselines move at every sample, even a refused one, so activity does not add up across
    // samples: 100 dispatches in each of two samples never reach the 128 needed.
    a.last_delta = g_dirty_window_dispatches - a.last_disp;
    a.last_insns_delta = g_dirty_ram_insns_run - a.last_insns;
    a.last_disp = g_dirty_window_dispatches;
    a.last_insns = g_dirty_ram_insns_run;
    // Either measure is enough, so a few dispatches that run long loops in the interpreter still
    // qualify.
    if (a.last_delta < kMinDispatches && a.last_insns_delta < kMinInsns)
        return false;
    // A refusal from here on costs a full sampling interval, because last_check has already moved.
    if (g_psx_devices.cdrom_load_in_progress())
        return false;
    if (provider_busy(provider()))
        return false;
    return !(frame < a.next_ok && ms < a.next_ok_ms);
}

// Unfinished work comes before new work: finished write, held snapshot, pending request, then
// sampling. The first three precede the enabled test, so switching autocapture off still lets a
// capture already begun reach the provider.
void tick(uint64_t frame)
{
    Autocapture &a = g_capture.autocap;
    if (SDL_AtomicGet(&a.write_state) == 2)
        return collect_writer(frame);
    if (a.job)
        return retry_job(frame);
    if (a.provider_sig_pending) {
        a.gate = kGateProviderPending;
        return autocap_provider_request_try(provider(), frame);
    }
    if (!a.enabled || !capture_activate()) {
        a.gate = kGateDisabled;
        return;
    }
    if (a.thread) {
        a.gate = kGateWriteBusy;
        return;
    }
    const uint64_t ms = now_ms();
    // The differences are unsigned, so a frame counter that has gone backwards gives a huge value
    // and lets the sample through.
    if (frame - a.last_check < kIntervalFrames && ms - a.last_check_ms < kIntervalMs) {
        a.gate = kGateInterval;
        return;
    }
    if (!sample(frame, ms))
        return;
    // Set before the attempt, so a capture that fails to start also waits out the gap.
    a.next_ok = frame + kCaptureGapFrames;
    a.next_ok_ms = ms + kCaptureGapMs;
    // The evidence is cleared only once a snapshot holds it and its writer runs; after a failed
    // start it stays for the next attempt.
    if (autocap_write_start())
        clear_all_evidence();
}

} // namespace

// On 1 the snapshot belongs to job until it is collected; on 0 nothing is held. It overwrites job,
// so it needs no snapshot held and no writer running, which the tick ensures by its earlier
// returns.
int autocap_write_start(void)
{
    Autocapture &a = g_capture.autocap;
    PsxCaptureSnapshot *snap = capture_snapshot_create(0, g_psx_ram_size);
    if (!snap)
        return 0;
    snap->signature = 0;
    a.job = snap;
    if (start_writer(snap))
        return 1;
    a.job = nullptr;
    capture_snapshot_free(snap);
    return 0;
}

// Settles the pending signature by dropping it as futile or by an accepted request; otherwise it
// stays pending, and the tick takes no new sample meanwhile.
void autocap_provider_request_try(const PsxCodeProvider *p, uint64_t frame)
{
    Autocapture &a = g_capture.autocap;
    if (!a.provider_sig_pending || frame < a.provider_retry_frame || provider_busy(p))
        return;
    const int registered = overlay_loader_registered_count();
    // The same capture with the same shard count as at the last accepted request means that
    // compiling it again would bring nothing. The wait doubles: from a backoff of 1 to 2 it is 600
    // frames or 10 seconds, and at the cap of 64 it is 19200 frames or 320 seconds. The backoff
    // must start above 0, or doubling would leave it there.
    if (a.provider_sig_pending == a.sig_at_req && registered == a.reg_at_req) {
        ++a.futile;
        if (a.backoff < kMaxBackoff)
            a.backoff *= 2;
        a.next_ok = frame + a.backoff * kCaptureGapFrames;
        a.next_ok_ms = now_ms() + a.backoff * kCaptureGapMs;
        a.provider_sig_pending = 0;
        return;
    }
    // An absent provider, an absent request function and a refusal are treated alike: each counts
    // as an attempt and is retried after a growing delay. Acceptance stores the signature and
    // shard count that the futility test compares with next time.
    if (p && p->request && p->request()) {
        a.backoff = 1;
        a.sig_at_req = a.provider_sig_pending;
        a.reg_at_req = registered;
        ++a.triggers;
        a.provider_sig_pending = 0;
        return;
    }
    ++a.provider_attempts;
    a.provider_retry_frame = frame + retry_delay(a.provider_attempts);
}

extern "C" {
void overlay_autocapture_set_enabled(int enabled)
{
    g_capture.autocap.enabled = enabled != 0;
}

void overlay_autocapture_tick(void)
{
    const uint64_t start = host_span_begin();
    tick(s_frame_count);
    host_span_end(HOST_SPAN_AUTOCAPTURE_TICK, start, static_cast<uint32_t>(g_capture.autocap.gate));
}

// Blocks until a running write ends. A successfully written snapshot is freed here without asking
// the provider to compile it.
void overlay_autocapture_shutdown(void)
{
    Autocapture &a = g_capture.autocap;
    if (SDL_AtomicGet(&a.write_state) == 0)
        return;
    if (a.thread)
        SDL_WaitThread(a.thread, nullptr);
    a.thread = nullptr;
    SDL_AtomicSet(&a.write_state, 0);
    // A snapshot whose write failed holds evidence that was cleared when it
    // was taken: it stays for overlay_capture_wait_pending to retry.
    if (a.job && a.job->signature == 0)
        return;
    capture_snapshot_free(a.job);
    a.job = nullptr;
}

void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_delta)
{
    const Autocapture &a = g_capture.autocap;
    if (enabled)
        *enabled = a.enabled;
    if (triggers)
        *triggers = a.triggers;
    if (last_delta)
        *last_delta = a.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void)
{
    return g_capture.autocap.last_insns_delta;
}

void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile)
{
    if (backoff)
        *backoff = g_capture.autocap.backoff;
    if (futile)
        *futile = g_capture.autocap.futile;
}

const char *overlay_autocapture_gate_name(void)
{
    static const char *const kNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                         "disabled", "write-busy", "interval"};
    const int gate = g_capture.autocap.gate;
    return gate >= 0 && gate <= kGateInterval ? kNames[gate] : "none";
}

// Gives 0 both when no sample was ever taken and when the clock reads earlier than the last
// sample, which avoids an unsigned wrap.
uint64_t overlay_autocapture_ms_since_sample(void)
{
    const uint64_t last = g_capture.autocap.last_sample_ms;
    const uint64_t now = now_ms();
    return last == 0 || now < last ? 0 : now - last;
}

// Null outputs are skipped. job_attempts counts failed writes of the held snapshot, so it is 0
// during the first write.
void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *job_held, uint32_t *job_attempts,
                                   int *provider_pending, uint32_t *provider_attempts)
{
    Autocapture &a = g_capture.autocap;
    if (capture_active)
        *capture_active = g_capture.file.active;
    if (write_state)
        *write_state = SDL_AtomicGet(&a.write_state);
    if (job_held)
        *job_held = a.job != nullptr;
    if (job_attempts)
        *job_attempts = a.job ? a.job->attempts : 0;
    if (provider_pending)
        *provider_pending = a.provider_sig_pending != 0;
    if (provider_attempts)
        *provider_attempts = a.provider_attempts;
}
}
