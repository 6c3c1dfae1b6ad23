// The freeze watchdog: the heartbeat thread, its sample ring, the wedge
// classifier, the automatic dump policy and the heartbeat file.
#include "freeze_internal.h"

#include "crash_report.h"
#include "dispatch.h"
#include "exception.h"
#include "exec_internal.h"
#include "freeze_dump.h"
#include "report_hooks.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "core/time/video_timing.h"
#include "platform/atomic_file.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <ctime>

namespace {

// Replaced on each tick until the heartbeat stops, so it shows the latest state, while the dumps
// keep separate files.
constexpr const char *kHeartbeatFile = "psx_freeze_heartbeat.json";
constexpr const char *kDefaultLabel = "psx-runtime";
constexpr size_t kLabelChars = 31;
// Twenty samples 100 ms apart span 19 gaps, about 1.9 seconds. The window must not exceed
// kHeartbeatRing, as it is read back out of the ring.
constexpr uint32_t kWindow = 20;
// About two seconds without a wedge, at one sample every 100 ms.
constexpr uint32_t kQuietSamplesToEndEpisode = 20;
constexpr uint32_t kFailuresToDisable = 3;
constexpr uint64_t kReentryStormPerFrame = 20000;
constexpr uint32_t kMinFrames = 10;
// Equals the size at which freeze_distinct_add reports a full set, and lies just above the 8 that
// freeze_wedge_classify still accepts for a spin.
constexpr uint32_t kDiversityCap = 9;
constexpr size_t kHeartbeatBytes = 64 * 1024;
constexpr size_t kCpuBlockBytes = 6144;
// Only reported in the heartbeat file. The limit itself comes from the two disabled flags in the
// policy, so changing this number alone changes no behaviour.
constexpr uint32_t kAutomaticDumpLimit = 2; // one per class
constexpr size_t kFatalLimit = 383;
// The pause between ticks, not their period: the time a tick takes, including a dump, is added to
// it.
constexpr long kSampleIntervalNs = 100 * 1000 * 1000;

// Everything a sample reads, including the getters' other outputs that only
// the heartbeat file shows.
struct HeartbeatRead {
    // The part that is kept in the ring; the other fields live for one tick only.
    PsxHeartbeatSample sample;
    uint64_t total_checks, entries;
    int32_t dispatch_count, cooldown;
    PsxSioFreezeDiag sio;
    uint32_t i_mask;
    PsxInterpDiag interp;
    uint16_t t1_target;
    uint32_t t1_mode;
};

// The tick updates the ring, its counters, the policy and the text buffers while holding
// tick_lock. The flags that other threads set or read are atomics, so setting one does not have to
// wait for a tick that is writing a dump.
struct Watchdog {
    PsxHeartbeatSample ring[kHeartbeatRing] = {};
    uint32_t head = 0;  // slot written next
    uint32_t count = 0; // samples counted since start or the last pause
    std::atomic<uint32_t> last_wedge_kind{0};
    PsxFreezeDumpPolicy policy = {};
    std::atomic<int> paused{0};
    std::atomic<int> guest_idle{0}; // the guest stands still on purpose
    // Held while a sample is taken and written; once stopped (at exit) no
    // sample is taken any more.
    std::timed_mutex tick_lock;
    std::atomic<bool> stopped{false};
    char backend[kLabelChars + 1] = "psx-runtime";
    // Meaningful only once main_known is true, which is why it is stored first and read second.
    pthread_t main_thread = {};
    std::atomic<bool> main_known{false};
    bool started = false;
    char text[kHeartbeatBytes] = {};
    char cpu_block[kCpuBlockBytes] = {};
};

Watchdog s_watchdog;

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// The reason can be set by another thread and is a plain variable, so it is read with an atomic
// built-in.
const char *fatal_reason()
{
    return __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_SEQ_CST);
}

// ---- Sampling ----

HeartbeatRead read_counters()
{
    // The guest may go on running while the counters are read one after another, so a sample is
    // close to one moment but not an exact snapshot. Everything starts at zero for getters that
    // leave a field alone.
    HeartbeatRead r{};
    PsxHeartbeatSample &s = r.sample;
    int32_t in_exc = 0;
    psx_get_freeze_diag(&r.total_checks, &r.dispatch_count, &in_exc, &r.cooldown, &r.entries, &s.exc_re);
    g_psx_report.sio_freeze_diag(&r.sio);
    g_psx_report.interp_diag(&r.interp);
    uint64_t stall = 0, dropped = 0;
    g_psx_report.debug_tcp_diag(&stall, &dropped);
    timers_get_debug(1, &s.t1_count, &r.t1_target, &r.t1_mode, &s.t1_irq_fired);
    s.frame = s_frame_count;
    s.cyc = psx_get_cycle_count();
    s.dirty_insns = r.interp.insns_run;
    s.cur_fn = g_debug_current_func_addr;
    s.store_pc = g_debug_last_store_pc;
    s.i_stat = i_stat;
    r.i_mask = i_mask;
    s.sio_stat = r.sio.stat;
    s.sio_ctrl = r.sio.ctrl;
    s.in_exc = static_cast<uint8_t>(in_exc != 0);
    s.mc_max = static_cast<uint8_t>(r.sio.mc_max_state);
    s.wall = static_cast<int64_t>(time(nullptr));
    s.tcp_ms = stall;
    // Marks how far the cycle profile had come, so that classify_window can later find the profile
    // entries made between two samples.
    s.gcp_total = g_psx_report.cycle_profile_total();
    s.irq_acks = g_irq_ack_count;
    return r;
}

// The slot of the i-th of the last n samples, oldest first.
uint32_t ring_slot(uint32_t n, uint32_t i)
{
    // Adding the ring size first keeps the unsigned subtraction from wrapping; n must not exceed
    // 64. With head 5 and n 20, i = 0 gives slot 49 and i = 19 gives slot 4, the newest sample.
    return (s_watchdog.head + kHeartbeatRing - n + i) % kHeartbeatRing;
}

int movie_decoder_busy(uint32_t frames)
{
    return g_psx_report.mdec_recently_active(frames);
}

// Needs 20 counted samples, which the tick checks first. The first pass runs without a diversity
// figure (-1), and only when it finds a spin is the profile walked for a second pass, which can
// clear a loop that visits many functions.
uint32_t classify_window()
{
    PsxWedgeSample w[kWindow];
    for (uint32_t i = 0; i < kWindow; ++i) {
        const PsxHeartbeatSample &s = s_watchdog.ring[ring_slot(kWindow, i)];
        w[i] = PsxWedgeSample{s.frame, s.exc_re, s.dirty_insns, s.cur_fn, s.store_pc, s.irq_acks};
    }
    uint32_t kind = freeze_wedge_classify(w, kWindow, -1, movie_decoder_busy);
    if (kind == PSX_WEDGE_SPIN_FREEZE) {
        // The totals of the oldest and newest samples bound the profile entries of this window,
        // the upper bound excluded.
        const uint64_t from = s_watchdog.ring[ring_slot(kWindow, 0)].gcp_total;
        const uint64_t to = s_watchdog.ring[ring_slot(kWindow, kWindow - 1)].gcp_total;
        const int diversity =
            freeze_window_fn_diversity(from, to, g_psx_report.cycle_profile_oldest(), gcp_sample_fn);
        kind = freeze_wedge_classify(w, kWindow, diversity, movie_decoder_busy);
    }
    return kind;
}

// Whether the window starts before the guest's first cycle: start-up (the
// window, the audio device, the GL context) can outlast a window on a busy
// machine, and a guest that has not begun is not frozen.
bool window_before_guest()
{
    const PsxHeartbeatSample &first = s_watchdog.ring[ring_slot(kWindow, 0)];
    return first.frame == 0 && first.cyc == 0;
}

// The kind is stored before the write, since the dump writer reads it from there. The result then
// goes back to the policy, which keeps its request pending until it is told.
void dump_now(uint32_t kind, const HeartbeatRead &r)
{
    const PsxHeartbeatSample &s = r.sample;
    s_watchdog.last_wedge_kind.store(kind);
    const int written = freeze_dump_write(
        s.wall, s.frame, s.cyc, s.exc_re, s.cur_fn, s.store_pc, s.i_stat, r.i_mask, s.in_exc, r.total_checks,
        static_cast<uint32_t>(r.dispatch_count), r.entries, s.sio_stat, s.sio_ctrl, r.sio.card_active,
        r.sio.mc_max_state, r.sio.tx_writes);
    freeze_dump_policy_record_result(&s_watchdog.policy, written);
}

// ---- The heartbeat file ----

void append_header(ReportText &t, const HeartbeatRead &r)
{
    const PsxHeartbeatSample &s = r.sample;
    append_fmt(t, "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n", s_watchdog.backend,
               static_cast<long long>(s.wall));
    append_fmt(t, "  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n", ull(s.frame), ull(s.cyc));
    append_fmt(t, "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n", s.cur_fn, s.store_pc);
    append_fmt(t, "  \"total_checks\":%llu,\n  \"dispatch_count\":%d,\n  \"in_exception\":%d,\n", ull(r.total_checks),
               r.dispatch_count, s.in_exc);
    append_fmt(t, "  \"post_exception_cooldown\":%d,\n  \"exception_entries\":%llu,\n", r.cooldown, ull(r.entries));
    append_fmt(t, "  \"exception_reentry_blocks\":%llu,\n", ull(s.exc_re));
    append_fmt(t, "  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n", r.sio.irq_pending, r.sio.irq_countdown);
    append_fmt(t, "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n", s.sio_stat,
               s.sio_ctrl, r.sio.card_active);
    append_fmt(t, "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n", s.i_stat, r.i_mask);
    append_fmt(t, "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n", r.sio.mc_max_state, r.sio.tx_writes);
    append_fmt(t, "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n", ull(r.interp.blocks_run),
               ull(r.interp.insns_run));
    append_fmt(t, "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n",
               ull(r.interp.pump_max_gap_insns), ull(r.interp.pump_count));
    append_fmt(t, "  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n", s.t1_count, r.t1_target,
               r.t1_mode & 0xFFFF);
    // Bits 8 and 9 of the mode give the clock source and bit 4 the interrupt on target: a mode of
    // 0x0110 shows 1 for both.
    append_fmt(t, "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
               (r.t1_mode >> 8) & 3, (r.t1_mode >> 4) & 1, ull(s.t1_irq_fired));
}

void append_bails(ReportText &t)
{
    // All start at zero, so an output the ledger does not fill is shown as 0.
    uint32_t site = 0, site_sp = 0, wild_pc = 0, guest_sp = 0, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&site, &site_sp, &wild_pc, &guest_sp, &count, &unique);
    append_fmt(t, "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n", site, wild_pc);
    append_fmt(t, "  \"bail_top_site_sp\":\"0x%08X\",\n  \"bail_top_guest_sp\":\"0x%08X\",\n", site_sp, guest_sp);
    append_fmt(t, "  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n", ull(count), unique);
    const ExecFirstBail &first = g_exec_stats.scheduler.first_bail;
    append_fmt(t, "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n", first.site_ra,
               first.wild_pc);
    append_fmt(t, "  \"bail_first_frame\":%u,\n  \"bail_first_in_exc\":%d,\n", first.frame, first.in_exc);
    const ExecRaTripwire &tw = g_exec_stats.scheduler.ra_tripwire;
    append_fmt(t, "  \"ra_tw_latched\":%d,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n", tw.latched, tw.site,
               tw.pc);
    append_fmt(t, "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%d,\n", tw.prev_ra,
               tw.frame, tw.in_exc);
    append_fmt(t, "  \"ra_tw_sp\":\"0x%08X\",\n", tw.sp);
}

void append_counters(ReportText &t)
{
    append_fmt(t, "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n", ull(g_vblank_raise_count),
               ull(g_vblank_deliver_count));
    append_fmt(t, "  \"vblank_ack_count\":%llu,\n  \"irq_deliver_count\":%llu,\n", ull(g_vblank_ack_count),
               ull(g_exec_stats.delivery.delivered));
    append_fmt(t, "  \"irq_ack_count\":%llu,\n", ull(g_irq_ack_count));
    uint64_t stall = 0, dropped = 0;
    g_psx_report.debug_tcp_diag(&stall, &dropped);
    append_fmt(t, "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%llu,\n", ull(stall), ull(dropped));
    append_fmt(t, "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n", ull(g_psx_bail_first),
               ull(g_psx_bail_resolved));
    append_fmt(t, "  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n", ull(g_psx_bail_flattened),
               ull(g_psx_bail_anomaly));
    const PsxFreezeDumpPolicy &p = s_watchdog.policy;
    append_fmt(t, "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n", p.dumps_written, p.dumps_failed);
    append_fmt(t, "  \"suppressed_freeze_events\":%u,\n  \"automatic_freeze_dump_limit\":%u,\n", p.events_suppressed,
               kAutomaticDumpLimit);
    // Loaded once, so the test for null and the text written below use the same pointer even if
    // the reason is set in between. Without a reason the key holds a JSON null rather than a
    // string.
    const char *fatal = fatal_reason();
    if (!fatal) {
        append_fmt(t, "  \"fatal\":null");
        return;
    }
    append_fmt(t, "  \"fatal\":\"");
    report_append_escaped(t, fatal, ReportEscape::Space, kFatalLimit);
    append_fmt(t, "\"");
}

void append_ring(ReportText &t)
{
    // Copies only counted samples, so the list is empty while the heartbeat is paused: the tick
    // sets the count to 0 before this runs.
    PsxHeartbeatSample counted[kHeartbeatRing];
    const uint32_t n = freeze_ring_counted(counted);
    append_fmt(t, ",\n  \"ring\":[\n");
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = t.pos;
        if (!append_fmt(t, "    ") || !freeze_append_sample(t, counted[i]) || !append_fmt(t, i + 1 < n ? ",\n" : "\n")) {
            t.pos = at;
            break;
        }
    }
    append_fmt(t, "  ],\n");
}

void write_heartbeat_file(const HeartbeatRead &r)
{
    ReportText t{s_watchdog.text, sizeof s_watchdog.text, 0};
    append_header(t, r);
    append_bails(t);
    append_counters(t);
    append_ring(t);
    // Formatted in a buffer of its own, because hb_format_cpu_scratchpad always begins at the
    // front of the buffer it is given, and then appended.
    const size_t n = hb_format_cpu_scratchpad(s_watchdog.cpu_block, sizeof s_watchdog.cpu_block);
    report_append(t, s_watchdog.cpu_block, n);
    append_fmt(t, "\n}\n");
    // Built in memory first and handed over whole, which keeps a reader from seeing a partly
    // written heartbeat.
    psx::atomic_write_file(kHeartbeatFile, t.buf, t.pos);
}

// Stops the heartbeat as the main thread begins to exit. exit() on a thread
// ends that thread's thread_local objects before it runs any at-exit
// function, so the heartbeat stops ahead of the exit handlers registered
// after its start (the GL driver's, which join the driver's threads and can
// take seconds on a busy machine): the exit is never judged a freeze, and
// no dump runs while those handlers and the static destructors release
// what it reads.
struct StopAtMainThreadExit {
    ~StopAtMainThreadExit() { freeze_heartbeat_stop(); }
};

// Loops until the process ends. After a stop the ticks return at once, and the sleep lies outside
// the tick, so tick_lock is free between samples for freeze_heartbeat_stop to take.
void *heartbeat_main(void *)
{
    for (;;) {
        freeze_heartbeat_tick();
        const timespec interval = {0, kSampleIntervalNs};
        nanosleep(&interval, nullptr);
    }
    return nullptr;
}

} // namespace

// ---- Shared with the dump writer ----

const char *freeze_backend_label(void)
{
    return s_watchdog.backend;
}

uint32_t freeze_last_wedge_kind(void)
{
    return s_watchdog.last_wedge_kind.load();
}

void freeze_set_last_wedge_kind(uint32_t kind)
{
    s_watchdog.last_wedge_kind.store(kind);
}

// A count of 3 with head 10 copies slots 7, 8 and 9 into out[0] to out[2]. Entries of out beyond
// the returned number are left untouched.
uint32_t freeze_ring_counted(PsxHeartbeatSample out[kHeartbeatRing])
{
    const uint32_t n = s_watchdog.count < kHeartbeatRing ? s_watchdog.count : kHeartbeatRing;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = s_watchdog.ring[ring_slot(n, i)];
    return n;
}

// Shared by the heartbeat file and the dumps, so a new field appears in both. The arguments must
// follow the order of the format; gcp_total is left out, as it serves only the classifier.
bool freeze_append_sample(ReportText &t, const PsxHeartbeatSample &s)
{
    return append_fmt(t,
                      "{\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
                      "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\","
                      "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
                      "\"tcp_ms\":%llu,\"irq_acks\":%llu}",
                      static_cast<long long>(s.wall), ull(s.frame), ull(s.cyc), ull(s.exc_re), ull(s.dirty_insns),
                      s.cur_fn, s.store_pc, s.i_stat, s.sio_stat, s.sio_ctrl, s.in_exc, s.mc_max, s.t1_count,
                      ull(s.t1_irq_fired), ull(s.tcp_ms), ull(s.irq_acks));
}

bool freeze_off_main_thread(void)
{
    // While the main thread is unknown the answer is false, which makes capture_main_stack refuse
    // instead of signalling an unset thread handle.
    return s_watchdog.main_known.load() && !pthread_equal(pthread_self(), s_watchdog.main_thread);
}

bool freeze_signal_main_thread(int signal_number)
{
    // pthread_kill returns an error number rather than setting errno. Zero means that the signal
    // was sent, not that the handler has run.
    return s_watchdog.main_known.load() && pthread_kill(s_watchdog.main_thread, signal_number) == 0;
}

// Takes a sample, judges the window, dumps if the policy asks for it, and then writes the
// heartbeat file. The file comes last so that its dump counts include a dump made in this same
// tick.
void freeze_heartbeat_tick(void)
{
    const std::lock_guard<std::timed_mutex> hold(s_watchdog.tick_lock);
    // Tested under the lock: a tick that gets the lock after the stop flag was set leaves before
    // reading any counter.
    if (s_watchdog.stopped.load())
        return;
    const HeartbeatRead r = read_counters();
    s_watchdog.ring[s_watchdog.head] = r.sample;
    s_watchdog.head = (s_watchdog.head + 1) % kHeartbeatRing;
    // The count before this sample. It stops at 64, as more samples than that are not kept.
    const uint32_t old = s_watchdog.count;
    if (old < kHeartbeatRing)
        s_watchdog.count = old + 1;
    if (s_watchdog.paused.load()) {
        // Dropping the samples keeps the next window from spanning the pause, so classification
        // resumes 20 samples after it ends. The policy is not consulted meanwhile, and an open
        // episode stays as it was.
        s_watchdog.count = 0;
        s_watchdog.last_wedge_kind.store(PSX_WEDGE_NONE);
    } else {
        // With 19 earlier samples this one completes the window of 20. The count is tested first,
        // so window_before_guest does not look at slots that have not been filled.
        const bool unclassified = old < kWindow - 1 || s_watchdog.guest_idle.load() || window_before_guest();
        const uint32_t kind = unclassified ? uint32_t{PSX_WEDGE_NONE} : classify_window();
        // A pending fatal reason suppresses automatic dumps; the fatal path writes its own.
        if (freeze_dump_policy_observe(&s_watchdog.policy, kind, fatal_reason() != nullptr))
            dump_now(kind, r);
    }
    write_heartbeat_file(r);
}

void freeze_heartbeat_stop(void)
{
    // Set before trying the lock, so a tick that starts later sees it. Calling this twice is
    // harmless, which matters because both the thread-exit object and the at-exit function do so.
    s_watchdog.stopped.store(true);
    // Waits for a sample being written, so that the exit leaves no half
    // written file; a write that does not end within a second is left.
    if (s_watchdog.tick_lock.try_lock_for(std::chrono::seconds(1)))
        s_watchdog.tick_lock.unlock();
}

// The handle is stored before main_known announces it. The handler is installed here because the
// default action of a real-time signal ends the process; captures are refused until that has
// succeeded.
void freeze_watchdog_adopt_main_thread(void)
{
    s_watchdog.main_thread = pthread_self();
    s_watchdog.main_known.store(true);
    freeze_dump_prepare_capture();
}

// Old samples stay in the ring's memory, but a count of 0 hides them. The main thread and the
// started flag are kept, so a running heartbeat thread simply goes on.
void freeze_watchdog_reset(void)
{
    s_watchdog.head = 0;
    s_watchdog.count = 0;
    s_watchdog.last_wedge_kind.store(0);
    s_watchdog.policy = PsxFreezeDumpPolicy{};
    s_watchdog.paused.store(0);
    s_watchdog.guest_idle.store(0);
    s_watchdog.stopped.store(false);
    std::memcpy(s_watchdog.backend, kDefaultLabel, std::strlen(kDefaultLabel) + 1);
    freeze_dump_reset();
}

PsxFreezeDumpPolicy *freeze_dump_policy(void)
{
    return &s_watchdog.policy;
}

// ---- Interfaces ----

extern "C" {

void freeze_heartbeat_start(const char *label)
{
    // Later calls do nothing, and their label is ignored. When the thread could not be created,
    // started stays false and another call may try again.
    if (s_watchdog.started)
        return;
    if (label && *label) {
        // A label longer than 31 characters is cut to leave room for the terminator; null or empty
        // keeps the default. It is copied before the thread starts, which reads it without a lock.
        const size_t n = strnlen(label, kLabelChars);
        std::memcpy(s_watchdog.backend, label, n);
        s_watchdog.backend[n] = '\0';
    }
    // Must come from the thread whose stack the dumps are to show, since whichever thread calls
    // becomes the main thread.
    freeze_watchdog_adopt_main_thread();
    pthread_t thread;
    s_watchdog.started = pthread_create(&thread, nullptr, heartbeat_main, nullptr) == 0;
    if (s_watchdog.started) {
        pthread_detach(thread);
        // Constructed for the calling thread as control reaches this line, so its destructor runs
        // when that thread exits and not when the heartbeat thread does.
        static thread_local StopAtMainThreadExit s_stop_at_exit;
        (void)s_stop_at_exit;
        std::atexit(freeze_heartbeat_stop);
    }
}

// A pause empties the window and bypasses the policy, unlike guest idle, which keeps counting
// samples and reports each one to the policy as quiet.
void freeze_heartbeat_set_paused(int paused)
{
    s_watchdog.paused.store(paused != 0);
}

void freeze_heartbeat_set_guest_idle(int idle)
{
    s_watchdog.guest_idle.store(idle != 0);
}

// The tests run from the most severe kind down, and the first match wins. Only the first and last
// samples matter until the spin test, which requires the whole window to look alike.
uint32_t freeze_wedge_classify(const PsxWedgeSample *w, int n, int diversity, PsxBusyProbe busy)
{
    if (!w || n < 2)
        return PSX_WEDGE_NONE;
    const PsxWedgeSample &first = w[0], &last = w[n - 1];
    // A counter that went backwards also counts as no progress. Past this point frames is at least
    // 1, which the division below depends on.
    if (last.frame <= first.frame)
        return PSX_WEDGE_HARD_FREEZE;
    const uint64_t frames = last.frame - first.frame;
    // A re-entry counter that fell is taken as 0 rather than wrapping to a huge difference.
    // 300,000 re-entries over 12 frames are 25,000 per frame and make a storm; exactly 20,000 per
    // frame do not.
    const uint64_t reentries = last.exc_re > first.exc_re ? last.exc_re - first.exc_re : 0;
    if (reentries / frames > kReentryStormPerFrame)
        return PSX_WEDGE_REENTRY_STORM;
    if (frames < kMinFrames)
        return PSX_WEDGE_SLOW_FRAMES;
    // A guest that acknowledged an interrupt waits for one that arrives: a
    // frame-paced wait samples alike each time yet is alive.
    if (last.irq_acks != first.irq_acks)
        return PSX_WEDGE_NONE;
    // One sample that differs from the first in any of the three values is enough to show
    // movement.
    for (int i = 1; i < n; ++i)
        if (w[i].cur_fn != first.cur_fn || w[i].store_pc != first.store_pc || w[i].dirty_insns != first.dirty_insns)
            return PSX_WEDGE_NONE;
    // -1 means that the profile had nothing usable, so it neither clears nor confirms the spin. Up
    // to 8 different functions still count as one loop.
    if (diversity != -1 && diversity > 8)
        return PSX_WEDGE_NONE;
    // Capped one below the largest value so that span + 1 cannot wrap to 0.
    const uint32_t span = frames < 0xFFFFFFFEull ? static_cast<uint32_t>(frames) : 0xFFFFFFFEu;
    if (busy && busy(span + 1))
        return PSX_WEDGE_NONE;
    return PSX_WEDGE_SPIN_FREEZE;
}

// Counts the different functions in the profile entries from "from" up to but excluding "to". The
// result is 1 to 8, 9 for nine or more, or -1 when no entry was usable, as with an empty range or
// no sample function.
int freeze_window_fn_diversity(uint64_t from, uint64_t to, uint64_t oldest, PsxProfileSample sample)
{
    PsxDistinctSet set{};
    bool usable = false;
    // Entries older than "oldest" are no longer available, so the walk starts at whichever of the
    // two is later.
    for (uint64_t i = from > oldest ? from : oldest; sample && i < to; ++i) {
        uint32_t fn = 0;
        int in_exc = 0;
        // Entries taken inside an exception are skipped, so that interrupt handlers do not make a
        // tight loop look varied.
        if (!sample(i, &fn, &in_exc) || in_exc)
            continue;
        usable = true;
        if (freeze_distinct_add(&set, fn))
            return static_cast<int>(kDiversityCap);
    }
    return usable ? static_cast<int>(set.count) : -1;
}

int gcp_sample_fn(uint64_t seq, uint32_t *fn, int *in_exc)
{
    return g_psx_report.cycle_profile_get(seq, fn, in_exc);
}

// Returns 1 once the set holds nine values. The eighth new value still gives 0, the ninth is
// stored and gives 1, and after that nothing is written, so the array needs nine places. The set
// must start zeroed.
int freeze_distinct_add(PsxDistinctSet *set, uint32_t value)
{
    if (set->count > 8)
        return 1;
    for (uint32_t i = 0; i < set->count; ++i)
        if (set->values[i] == value)
            return 0;
    set->values[set->count++] = value;
    return set->count >= 9 ? 1 : 0;
}

// Opens an episode at the first wedge sample and asks for a dump at most once for it, plus once
// more if a milder kind turns into a hard freeze. A return of 1 sets pending_kind and must be
// followed by freeze_dump_policy_record_result.
int freeze_dump_policy_observe(PsxFreezeDumpPolicy *p, uint32_t kind, int fatal)
{
    if (fatal || !p)
        return 0;
    if (kind == PSX_WEDGE_NONE) {
        // The quiet samples must be consecutive: any of the four wedge kinds sets the count back
        // to 0, so a short recovery does not split one freeze into two episodes.
        if (p->episode_active && ++p->quiet_samples >= kQuietSamplesToEndEpisode) {
            p->quiet_samples = 0;
            p->episode_kind = 0;
            p->episode_active = 0;
        }
        return 0;
    }
    if (kind != PSX_WEDGE_HARD_FREEZE && kind != PSX_WEDGE_REENTRY_STORM && kind != PSX_WEDGE_SLOW_FRAMES &&
        kind != PSX_WEDGE_SPIN_FREEZE)
        return 0;
    p->quiet_samples = 0;
    if (p->episode_active) {
        // Inside an episode only the step from another kind to a hard freeze goes on. Slow frames
        // followed by a hard freeze can give two dumps; the reverse order gives one.
        if (kind != PSX_WEDGE_HARD_FREEZE || p->episode_kind == PSX_WEDGE_HARD_FREEZE)
            return 0;
        p->episode_kind = PSX_WEDGE_HARD_FREEZE;
    } else {
        p->episode_active = 1;
        p->episode_kind = kind;
        if (kind != PSX_WEDGE_HARD_FREEZE) {
            if (p->disabled_other) {
                // Counted once per episode, since the episode is already marked active and later
                // samples leave earlier.
                ++p->events_suppressed;
                return 0;
            }
            p->pending_kind = kind;
            return 1;
        }
    }
    // Reached both by a new hard freeze and by an episode that has just turned into one.
    if (p->disabled_hard) {
        ++p->events_suppressed;
        return 0;
    }
    p->pending_kind = PSX_WEDGE_HARD_FREEZE;
    return 1;
}

// Applies the outcome to the class of the pending request. Without one it does nothing, so a
// repeated call is not counted twice.
void freeze_dump_policy_record_result(PsxFreezeDumpPolicy *p, int written)
{
    if (!p || p->pending_kind == 0)
        return;
    const bool hard = p->pending_kind == PSX_WEDGE_HARD_FREEZE;
    uint32_t &disabled = hard ? p->disabled_hard : p->disabled_other;
    uint32_t &failures = hard ? p->failures_hard : p->failures_other;
    if (written) {
        // One written dump ends automatic dumps for its class, so a run gives at most two: one for
        // hard freezes and one for the other kinds together.
        disabled = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        if (++failures >= kFailuresToDisable)
            disabled = 1;
        // Closing the episode makes the next wedge sample open a new one, so a failed write is
        // tried again on a later tick, until the third failure disables the class.
        p->quiet_samples = 0;
        p->episode_kind = 0;
        p->episode_active = 0;
    }
    p->pending_kind = 0;
}

const char *freeze_wedge_kind_name(uint32_t kind)
{
    // Indexed by the kind's number, so the order must match the PSX_WEDGE values; 4 gives "fatal".
    // Zero and anything above 5 fall back to "unknown".
    static const char *const kNames[] = {"unknown", "hard_freeze", "reentry_storm", "slow_frames", "fatal",
                                         "spin_freeze"};
    return kind >= 1 && kind <= 5 ? kNames[kind] : "unknown";
}
}
