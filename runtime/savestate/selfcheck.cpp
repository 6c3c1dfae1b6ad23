// The rollback self-check's state machine: phase 1 waits for the next
// window, 2 waits for a safe point to snapshot at, 3 records the window's
// pads and digests, 4 waits to load the snapshot and 5 replays the window;
// 4 and 5 run once per warm-up replay and once for each of the three
// counted replays. All its lines go to standard error, flushed.
#include "selfcheck.h"

#include "boot_state.h"
#include "fntrace.h"
#include "rewind.h"
#include "savestate.h"
#include "savestate_hooks.h"
#include "savestate_internal.h"
#include "state_digests.h"
#include "core/base/psx_env.h"
#include "core/bios/idle_skip.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/video_timing.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sizes rec and r1 and is also the upper clamp of the span setting, which keeps the frame indexes
// inside both arrays.
constexpr uint32_t kMaxSpan = 120;
constexpr uint32_t kPlayers = 8;
// Counted in finished frames since psx_selfcheck_init.
constexpr uint32_t kFirstWindow = 900;
// How many frames an armed window or a waiting load may last before it is aborted.
constexpr uint32_t kDeadlineFrames = 10;
// All fourteen names of sc_diff_parts with their commas take 60 characters, so the list fits.
constexpr size_t kPartsText = 128;
// One register takes at most 22 characters, as in " r31=00000000/00000000", so twelve need 264.
constexpr size_t kGprText = 512;
constexpr int kGprListed = 12;

// The order carries meaning: the query functions compare with >=, so a new phase has to be put
// where those ranges stay right.
enum Phase : uint32_t { kOff, kIdle, kArmed, kRecording, kLoading, kReplaying };

// Held as the pad_apply hook takes it, so a replay can feed it back unchanged.
struct PadEntry {
    uint16_t buttons; // active low
    uint8_t axes[4];
    uint8_t type; // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t valid; // the player's pad was noted this frame
};

// One recorded or replayed frame: its pads and every digest.
struct DigestRow {
    PadEntry pads[kPlayers];
    // The program counter is left out because a snapshot may start from a picked pc; Reference
    // keeps the real one for the log.
    PsxCoreDigestParts core; // on a context copy whose pc is 0
    uint32_t av, aux, cd, spad, dma;
    PsxSioDigestParts sio;
};

// What a counted replay compares the next one with, per frame.
struct Reference {
    DigestRow row;
    uint32_t gpr[32];
    uint64_t cycle;
    uint32_t csv; // cycles since vblank
    uint32_t pc;
};

struct Settings {
    uint32_t interval, span;
    // When set, one bit of a reference digest is flipped after counted replay 1, to see the
    // comparison react.
    int fault;
    uint32_t prime;
    int mash;
    uint32_t mash_rate, mash_seed;
};

// Belongs to one window; cleared as its first counted replay is loaded.
struct Results {
    uint32_t drift, drift_first_idx;
    char drift_parts[kPartsText];
    uint32_t cold_mismatches, cold_first_idx;
    uint32_t mismatches, first_bad_idx;
    // Guards post_load: the later replays compare with it only once replay 1 has filled it.
    bool post_load_valid; // the first counted replay's loaded state
    Reference post_load;
    uint64_t post_load_host_frame;
};

struct Mash {
    uint16_t word;
    // latched_boundary is the frame the word was last looked up for, hold_left the further frames
    // it stays pressed or released.
    uint32_t latched_boundary, hold_left, edges, rng;
};

// Control runs in a circle through it: psx_selfcheck_finish_frame opens the window,
// psx_selfcheck_poll takes the snapshot, the frame steps record and ask for a reload, and
// psx_selfcheck_flush_load restores it for the next replay. The console context is borrowed; the
// snapshot blob is owned.
struct SelfCheck {
    Settings set;
    uint32_t phase;
    // boundary counts finished frames and keeps rising during replays, unlike the console's own
    // state, which is rewound.
    uint32_t boundary, next_window, arm_deadline, window_no;
    CPUState *cpu;
    uint32_t bios_checksum, entry_pc;
    // Taken next to the blob because resync_after_load sets the vblank and frame counters from
    // these copies.
    uint32_t snap_boundary, snap_csv;
    uint64_t snap_host_frame;
    uint32_t snap_requests; // the save states' result count at the snapshot
    uint8_t *blob;
    size_t blob_len;
    // Leaves the load to psx_selfcheck_flush_load; while it is set psx_selfcheck_poll does not
    // load.
    bool load_after_present;
    // Pads noted for the frame in progress; record_step moves them into that frame's row.
    PadEntry staged[kPlayers];
    DigestRow rec[kMaxSpan];
    // Holds replay 1 until replay 2 has been compared with it frame by frame, then replay 2.
    Reference r1[kMaxSpan];
    // pass is 0 before the first counted replay and then 1 to 3; replay_idx is the frame within
    // the current replay.
    uint32_t pass, prime_left, replay_idx;
    bool warming;
    Results res;
    uint32_t windows_pass, windows_fail;
    Mash mash;
};

SelfCheck s;

// The console's pad bits of up, down, left, right, triangle, circle, cross,
// square, L1, R1, L2 and R2.
constexpr uint16_t sc_mash_bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                       0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kStartBit = 0x0008;

// The attribute has the compiler check the arguments against the format.
[[gnu::format(printf, 1, 2)]] void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

// ---- Settings ----

// A decimal number when the variable is set and not empty, clamped to its
// range; the default otherwise.
uint32_t setting(const char *name, int64_t fallback, int64_t lo, int64_t hi)
{
    int64_t v = fallback;
    // v keeps the default unless a number is parsed, and the clamp below applies to either; a span
    // of 500 becomes 120.
    psx_env_parse_int(psx_env_text(name), &v);
    return static_cast<uint32_t>(v < lo ? lo : v > hi ? hi : v);
}

Settings read_settings()
{
    Settings t;
    t.interval = setting("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
    t.span = setting("PSX_RB_SELFCHECK_SPAN", 32, 4, kMaxSpan);
    // Any positive number switches it on; a negative one is clamped to 0 and means off.
    t.fault = setting("PSX_RB_SELFCHECK_FAULT", 0, 0, INT32_MAX) != 0;
    // Zero goes straight to the counted replays.
    t.prime = setting("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
    t.mash = setting("PSX_RB_SELFCHECK_MASH", 0, 0, INT32_MAX) != 0;
    t.mash_rate = setting("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100);
    // Zero is kept out because a xorshift generator cannot leave it.
    t.mash_seed = setting("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 1, UINT32_MAX);
    return t;
}

// ---- Snapshot and shard freeze ----

void release_snapshot()
{
    // Freeing null is allowed, so this may be called with no snapshot held.
    std::free(s.blob);
    s.blob = nullptr;
    s.blob_len = 0;
}

void next_window_later()
{
    s.phase = kIdle;
    // The interval runs from the end of this window, not from its start.
    s.next_window = s.boundary + s.set.interval;
}

// Usable from any phase of an open window. It lifts the shard freeze of open_window and drops the
// snapshot, but does not put the machine back: the game goes on from where the window stopped.
void abort_window(const char *reason)
{
    say("velmorant: selfcheck win#%u aborted (%s)\n", s.window_no, reason);
    release_snapshot();
    g_savestate_host.shard_load_freeze(0);
    s.load_after_present = false;
    s.warming = false;
    next_window_later();
}

bool netplay_active()
{
    return g_psx_host.netplay_active() != 0;
}

uint32_t request_results()
{
    savestate_status status{};
    savestate_get_status(&status);
    return status.generation;
}

// A player's save or load is queued, or one was made since the snapshot (a
// request the debug server files during a frame is served at that frame's
// safe points, before the frame step could see it queued), or the rewind
// browser is open: the window gives way to it.
bool player_state_request()
{
    // request_results catches requests that were filed and served between two frame steps, which
    // savestate_pending alone would miss; the baseline is taken in take_snapshot.
    return savestate_pending() || request_results() != s.snap_requests || psx_rewind_is_open();
}

// ---- Digests and their comparison ----

// Without a context the core parts stay zero: nothing is dereferenced.
DigestRow capture_row()
{
    DigestRow r{};
    if (s.cpu) {
        // A copy, so that zeroing pc does not touch the running context. The row's pads stay zero;
        // record_step and counted_1 fill them.
        CPUState copy = *s.cpu;
        copy.pc = 0;
        netplay_core_digest_parts(&copy, &r.core);
    }
    r.av = netplay_av_digest();
    r.aux = netplay_aux_digest();
    r.cd = netplay_cdrom_digest();
    r.spad = netplay_spad_digest();
    r.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&r.sio);
    return r;
}

Reference capture_reference()
{
    Reference r{};
    r.row = capture_row();
    if (s.cpu) {
        std::memcpy(r.gpr, s.cpu->gpr, sizeof r.gpr);
        // The real pc, which the digests in row leave out.
        r.pc = s.cpu->pc;
    }
    r.cycle = psx_cycle_count;
    r.csv = interrupts_get_cycles_since_vblank();
    return r;
}

// The names of the differing digests, comma-separated, into text (at most
// kPartsText bytes); the number that differ. The mod part, the total, the
// SIO tail and the pads are not compared.
int sc_diff_parts(const DigestRow &a, const DigestRow &b, char *text)
{
    // Fixed order, so the same difference gives the same text in each log line.
    const struct {
        const char *name;
        uint32_t x, y;
    } parts[] = {
        {"cpu", a.core.cpu, b.core.cpu},       {"clk", a.core.clk, b.core.clk},
        {"tim", a.core.tim, b.core.tim},       {"ram", a.core.ram, b.core.ram},
        {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
        {"aux", a.aux, b.aux},                 {"cd", a.cd, b.cd},
        {"spad", a.spad, b.spad},              {"dma", a.dma, b.dma},
        {"sioR", a.sio.header, b.sio.header},  {"sioP", a.sio.pads, b.sio.pads},
        {"sioM", a.sio.cards, b.sio.cards},    {"sioT", a.sio.transfer, b.sio.transfer},
    };
    text[0] = '\0';
    int n = 0;
    size_t used = 0;
    for (const auto &p : parts) {
        if (p.x == p.y)
            continue;
        const int w = std::snprintf(text + used, kPartsText - used, "%s%s", n ? "," : "", p.name);
        // snprintf returns the length it wanted, not the length written. Capping at kPartsText - 1
        // keeps the remaining size at least 1; the count n stays right even if the text is cut.
        used = w > 0 ? std::min(kPartsText - 1, used + static_cast<size_t>(w)) : used;
        ++n;
    }
    return n;
}

// Up to twelve differing general registers, reference / current.
void sc_dump_gpr_diff(const uint32_t *ref, const CPUState *cpu, const char *label)
{
    char text[kGprText] = "";
    size_t used = 0;
    int listed = 0;
    // Stops at twelve, so the printed n is the number listed and " ..." marks a full list.
    for (int r = 0; r < 32 && listed < kGprListed; ++r) {
        if (ref[r] == cpu->gpr[r])
            continue;
        const int w = std::snprintf(text + used, sizeof text - used, "%sr%d=%08x/%08x", listed ? " " : "", r, ref[r],
                                    cpu->gpr[r]);
        used = w > 0 ? std::min(sizeof text - 1, used + static_cast<size_t>(w)) : used;
        ++listed;
    }
    say("velmorant: selfcheck %s gpr_diff n=%d %s%s\n", label, listed, listed ? text : "(none)",
        listed == kGprListed ? " ..." : "");
}

// ---- Loading the snapshot ----

void print_load_ambient(const char *via)
{
    // Logged before the load, to show what surrounds the snapshot as it is restored. During a
    // warm-up pass prints as 0, otherwise as pass + 1, because sc_do_load raises the counter only
    // after loading.
    uint64_t bless[8];
    psx_kernel_bless_stats(bless);
    say("velmorant: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
        "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
        "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
        s.window_no, s.warming ? 0 : static_cast<int>(s.pass + 1), via ? via : "?", g_dirty_safe_resume_pc,
        psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
        static_cast<unsigned long long>(psx_last_irq_check_cycle()),
        static_cast<unsigned long long>(psx_interrupt_total_checks()), psx_interrupt_fast_maintenance(),
        g_dirty_ram_code_gen, static_cast<unsigned long long>(g_guest_store_count),
        static_cast<unsigned long long>(g_irqctx_seq), g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled,
        g_savestate_host.shard_registered_count(), dirty_ram_text_diverged_pages(),
        static_cast<unsigned long long>(bless[1]), static_cast<unsigned long long>(bless[2]));
}

// The host's bookkeeping after the machine came back from the snapshot.
void resync_after_load(CPUState *cpu)
{
    // Runs after boot_state_load_buffer has replaced the machine and before any digest is taken,
    // so post_load_check sees counters that already agree with the snapshot.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // Written after the interrupt resync, so the snapshot's own count is the one that stands.
    interrupts_set_cycles_since_vblank(s.snap_csv);
    // Rewinds the host's frame number too, so each replay starts from the one the recording
    // started from.
    s_frame_count = s.snap_host_frame;
    g_savestate_host.shard_clear_lazy_miss();
    spu_cd_audio_reset();
    g_savestate_host.on_rb_snap_loaded();
    // The load is made around the present, so its guard and any deferred present are dropped
    // before the guest goes on.
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s.replay_idx = 0;
    s.cpu = cpu;
}

void reset_results()
{
    s.res = Results{};
}

// The first counted replay keeps the loaded state; the later ones compare
// theirs with it.
void post_load_check()
{
    // Taken before the guest runs on, so a difference here comes from the restore or its
    // surroundings, not from replayed frames. It is only logged and does not change the window's
    // verdict.
    const Reference now = capture_reference();
    const uint64_t host_f = s_frame_count;
    const int ovl = g_savestate_host.shard_registered_count(), freeze = g_savestate_host.shard_load_frozen();
    Results &r = s.res;
    if (s.pass == 1) {
        r.post_load_valid = true;
        r.post_load = now;
        r.post_load_host_frame = host_f;
        say("velmorant: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
            "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
            s.window_no, now.pc, s.set.span, now.row.core.total, now.row.core.ram, now.row.core.cpu,
            now.row.core.clk, static_cast<unsigned long long>(now.cycle), static_cast<unsigned long long>(host_f),
            ovl, freeze);
        return;
    }
    if (!r.post_load_valid)
        return;
    const Reference &ref = r.post_load;
    char parts[kPartsText];
    const bool mismatch = sc_diff_parts(ref.row, now.row, parts) != 0;
    say("velmorant: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
        "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
        s.window_no, static_cast<int>(s.pass), now.pc, s.set.span, mismatch ? "MISMATCH" : "MATCH",
        mismatch ? parts : "-", ref.row.core.total, now.row.core.total, ref.row.core.ram, now.row.core.ram,
        ref.row.core.cpu, now.row.core.cpu, ref.row.core.clk, now.row.core.clk,
        static_cast<unsigned long long>(ref.cycle), static_cast<unsigned long long>(now.cycle),
        static_cast<unsigned long long>(r.post_load_host_frame), static_cast<unsigned long long>(host_f), ovl,
        freeze);
    char label[64];
    // Raw registers are compared as well, so they are listed even when the digests agree.
    const bool gpr_differ = std::memcmp(ref.gpr, s.cpu->gpr, sizeof ref.gpr) != 0;
    if (mismatch || gpr_differ) {
        std::snprintf(label, sizeof label, mismatch ? "win#%u post_load" : "win#%u post_load_gpr", s.window_no);
        sc_dump_gpr_diff(ref.gpr, s.cpu, label);
    }
    // Needs its own test because the digests are taken with pc set to 0.
    if (ref.pc != now.pc)
        say("velmorant: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s.window_no, ref.pc, now.pc);
}

void sc_do_load(CPUState *cpu, const char *via)
{
    if (!cpu) {
        abort_window("load with null cpu");
        return;
    }
    if (!s.blob) {
        abort_window("no snap blob");
        return;
    }
    s.load_after_present = false;
    print_load_ambient(via);
    // The checksum and entry point are the ones the snapshot was saved with in take_snapshot.
    if (!boot_state_load_buffer(s.blob, s.blob_len, s.bios_checksum, s.entry_pc, cpu)) {
        abort_window("snap load failed");
        return;
    }
    resync_after_load(cpu);
    s.phase = kReplaying;
    if (s.warming) {
        say("velmorant: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s.window_no, cpu->pc,
            s.set.span, via ? via : "?");
    } else {
        // pass is still 0 only for the first counted replay, so warm-ups and later replays do not
        // clear the results.
        if (s.pass == 0)
            reset_results();
        // Raised before post_load_check, which tells the first replay from the others by it.
        ++s.pass;
        post_load_check();
    }
    std::fflush(stderr);
    // Comes last: phase, pass and log have to be settled because the guest goes on from the
    // restored pc here.
    savestate_files::resume_guest(cpu->pc);
}

// Only requests the load; psx_selfcheck_flush_load performs it, and the deadline ends the window
// if it never comes.
void reload()
{
    s.phase = kLoading;
    s.load_after_present = true;
    s.arm_deadline = s.boundary + kDeadlineFrames;
}

// ---- The frame steps ----

void open_window()
{
    ++s.window_no;
    std::memset(s.staged, 0, sizeof s.staged);
    // Held over recording and replays, so the set of loaded shards does not grow between runs that
    // are compared. report and abort_window lift it.
    g_savestate_host.shard_load_freeze(1);
    s.phase = kArmed;
    s.arm_deadline = s.boundary + kDeadlineFrames;
}

void record_step()
{
    // The frame counter was raised before this step, so the first recorded frame has k = 1. With a
    // span of 32, k from 1 to 32 fills rec[0] to rec[31], and k = 32 ends the recording.
    const uint32_t k = s.boundary - s.snap_boundary;
    if (player_state_request()) {
        abort_window("user savestate during record");
        return;
    }
    // Unsigned, so a k of 0 would wrap to a huge value and fail the test instead of writing before
    // the array.
    if (k - 1 < s.set.span) {
        DigestRow &row = s.rec[k - 1];
        row = capture_row();
        std::memcpy(row.pads, s.staged, sizeof row.pads);
    }
    // A pad not noted in the next frame must stay invalid there, not repeat this one.
    std::memset(s.staged, 0, sizeof s.staged);
    if (k < s.set.span)
        return;
    s.pass = 0;
    s.prime_left = s.set.prime;
    // With warm-ups configured the first replays are not compared, and pass stays 0 until they are
    // over.
    s.warming = s.set.prime != 0;
    reload();
}

void apply_recorded_pads(const DigestRow &row)
{
    for (uint32_t player = 0; player < kPlayers; ++player) {
        const PadEntry &p = row.pads[player];
        // A pad that was not noted is left alone; a type above 3 is applied as digital.
        if (p.valid)
            g_savestate_host.pad_apply(static_cast<int>(player), p.buttons, p.axes, p.type > 3 ? 0 : p.type);
    }
}

// The warm-up's frame: only counted to the span's end.
void warm_up_step()
{
    // With a span of 32, the first 31 calls return here and the 32nd ends the replay.
    if (++s.replay_idx < s.set.span)
        return;
    if (s.prime_left)
        --s.prime_left;
    // With two warm-ups the first ends with one left and reloads as a warm-up; the second reaches
    // zero and the next load is counted replay 1. Both ways reload the same snapshot.
    if (s.prime_left == 0) {
        say("velmorant: selfcheck win#%u ambient-prime done \u2014 starting counted resims\n", s.window_no);
        s.warming = false;
        s.pass = 0;
    } else {
        say("velmorant: selfcheck win#%u ambient-prime pass done (%u left)\n", s.window_no, s.prime_left);
    }
    reload();
}

void dump_and_log(const uint32_t *ref_gpr, const char *label)
{
    sc_dump_gpr_diff(ref_gpr, s.cpu, label);
    interrupts_log_last_vblank_irqctx(label);
}

// Replay 1: the recorded digests against the fresh ones (restore drift);
// the fresh ones become the reference.
void counted_1(const DigestRow &fresh)
{
    const uint32_t i = s.replay_idx;
    Reference &ref = s.r1[i];
    // Captured for the registers, cycle and pc; its digests are then replaced by fresh, the row
    // already taken for this frame.
    ref = capture_reference();
    ref.row = fresh;
    std::memcpy(ref.row.pads, s.rec[i].pads, sizeof ref.row.pads);
    char parts[kPartsText];
    // The counter is raised only when something differs, and its old value of 0 singles out the
    // first such frame. Drift is reported but does not fail the window.
    if (sc_diff_parts(s.rec[i], fresh, parts) && s.res.drift++ == 0) {
        s.res.drift_first_idx = i;
        std::memcpy(s.res.drift_parts, parts, sizeof parts);
    }
}

// Replay 2 against replay 1 (cold); replay 2 becomes the reference.
void counted_2(const DigestRow &fresh)
{
    const uint32_t i = s.replay_idx;
    char parts[kPartsText];
    // Counts each differing frame but logs only the first, to keep the output readable.
    if (sc_diff_parts(s.r1[i].row, fresh, parts) && s.res.cold_mismatches++ == 0) {
        s.res.cold_first_idx = i;
        say("velmorant: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s.window_no, i, parts,
            s.r1[i].pc, s.cpu->pc);
        char label[64];
        std::snprintf(label, sizeof label, "win#%u cold idx=%u", s.window_no, i);
        dump_and_log(s.r1[i].gpr, label);
    }
    // Only after the comparison: replay 3 is measured against replay 2, so the reference for this
    // frame is replaced now.
    s.r1[i] = capture_reference();
    s.r1[i].row = fresh;
}

// Replay 3 against replay 2 (warm): every difference is a divergence.
void counted_3(const DigestRow &fresh)
{
    const uint32_t i = s.replay_idx;
    const Reference &ref = s.r1[i];
    char parts[kPartsText];
    if (!sc_diff_parts(ref.row, fresh, parts))
        return;
    // Every divergent frame gets its line; registers and interrupt context are dumped just for the
    // first.
    const bool first = s.res.mismatches++ == 0;
    if (first)
        s.res.first_bad_idx = i;
    const uint64_t cyc = psx_cycle_count;
    // d_cyc is the unsigned difference read as signed, so a replay at cycle 990 against 1000
    // prints -10.
    say("velmorant: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
        "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
        "raw_pc=%08x/%08x\n",
        s.window_no, i, parts, ref.row.core.total, fresh.core.total, ref.row.core.ram, fresh.core.ram,
        ref.row.core.cpu, fresh.core.cpu, ref.row.core.clk, fresh.core.clk, ref.row.av, fresh.av, ref.row.cd,
        fresh.cd, ref.row.sio.transfer, fresh.sio.transfer, static_cast<unsigned long long>(ref.cycle),
        static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - ref.cycle), ref.csv,
        interrupts_get_cycles_since_vblank(), static_cast<unsigned long long>(s_frame_count), ref.pc, s.cpu->pc);
    if (first) {
        char label[64];
        std::snprintf(label, sizeof label, "win#%u idx=%u", s.window_no, i);
        dump_and_log(ref.gpr, label);
    }
}

void report()
{
    char drift[192];
    const Results &r = s.res;
    if (r.drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", r.drift, s.set.span,
                      r.drift_first_idx, r.drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s.set.span);
    char line[640];
    int n;
    // Only differences between replays 2 and 3 decide the verdict; cold mismatches and restore
    // drift are printed beside it.
    if (r.mismatches == 0) {
        // Raised before formatting, so the totals in the line include this window.
        ++s.windows_pass;
        n = std::snprintf(line, sizeof line,
                          "velmorant: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; "
                          "%s (pass=%u fail=%u)",
                          s.window_no, s.set.span, s.set.span, r.cold_mismatches, s.set.span, drift, s.windows_pass,
                          s.windows_fail);
    } else {
        ++s.windows_fail;
        n = std::snprintf(line, sizeof line,
                          "velmorant: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                          "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                          s.window_no, r.mismatches, s.set.span, r.first_bad_idx, r.cold_mismatches, s.set.span,
                          r.cold_first_idx, drift, s.windows_pass, s.windows_fail);
    }
    // Appends only when the line was not cut; n would otherwise exceed the buffer and the
    // remaining size would wrap.
    if (s.set.mash && n > 0 && static_cast<size_t>(n) < sizeof line)
        std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " mash_edges=%u", s.mash.edges);
    say("%s\n", line);
    g_savestate_host.shard_load_freeze(0);
}

void end_of_replay()
{
    // Flips the lowest bit of the RAM digest in the middle frame of replay 1, index 16 for a span
    // of 32, so that replay 2 finds a mismatch there in its cold comparison.
    if (s.pass == 1 && s.set.fault) {
        const uint32_t i = s.set.span / 2;
        s.r1[i].row.core.ram ^= 1;
        say("velmorant: selfcheck win#%u fault injected idx=%u\n", s.window_no, i);
    }
    if (s.pass < 3) {
        reload();
        return;
    }
    // Lifts the shard freeze as well; the snapshot can go now because no further replay needs it.
    report();
    release_snapshot();
    s.load_after_present = false;
    next_window_later();
}

void replay_step()
{
    if (player_state_request()) {
        abort_window("user savestate during replay");
        return;
    }
    // Keeps the index inside rec and r1 before the reads below.
    if (s.replay_idx >= s.set.span) {
        next_window_later();
        return;
    }
    // Applied before the digests are taken, so the row is captured with this frame's recorded pads
    // in place. Warm-ups get the same input as the counted replays.
    apply_recorded_pads(s.rec[s.replay_idx]);
    const DigestRow fresh = capture_row();
    if (s.warming) {
        warm_up_step();
        return;
    }
    if (s.pass == 1)
        counted_1(fresh);
    else if (s.pass == 2)
        counted_2(fresh);
    else
        counted_3(fresh);
    // The index moves on after the comparison, which uses it; the last frame either reloads or
    // reports.
    if (++s.replay_idx >= s.set.span)
        end_of_replay();
}

// ---- Taking the snapshot ----

bool snapshot_pc_ok(uint32_t c)
{
    // A pc must be word-aligned and dispatchable; the three fixed addresses are exception vectors,
    // which are no place to resume ordinary code.
    if ((c & 3) != 0 || !psx_is_dispatchable(c) || c == 0xBFC00180u || c == 0x80000000u || c == 0x80000080u)
        return false;
    // Code in the BIOS ROM is accepted without the RAM range test.
    if ((c & 0xFFF00000u) == 0xBFC00000u)
        return true;
    // Strips the segment bits: 0x80010000 becomes 0x10000, which passes, while an address in the
    // first 4 KiB of RAM is refused.
    const uint32_t phys = c & 0x1FFFFFFCu;
    return phys >= 0x1000 && phys < g_psx_ram_size;
}

void take_snapshot(CPUState *cpu, uint32_t pc)
{
    // Tried in this order, the caller's pc first; gpr[31] is the return address register.
    const uint32_t candidates[] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
    const uint32_t *chosen = nullptr;
    for (const uint32_t &c : candidates)
        if (snapshot_pc_ok(c)) {
            chosen = &c;
            break;
        }
    // Not an abort: the window stays armed and the next poll tries again until the deadline.
    if (!chosen)
        return;
    // The chosen pc goes into a copy, so the running guest is not redirected by being saved.
    CPUState copy = *cpu;
    copy.pc = *chosen;
    release_snapshot();
    uint8_t *blob = nullptr;
    size_t length = 0;
    if (!boot_state_save_buffer_raw(&copy, s.bios_checksum, s.entry_pc, &blob, &length)) {
        // The blob is not yet owned by s, so abort_window would not free it.
        std::free(blob);
        abort_window("snap save failed");
        return;
    }
    s.blob = blob;
    s.blob_len = length;
    s.snap_boundary = s.boundary;
    s.snap_csv = interrupts_get_cycles_since_vblank();
    s.snap_host_frame = s_frame_count;
    // The baseline for player_state_request: any later change means a save or load was served
    // inside the window.
    s.snap_requests = request_results();
    s.phase = kRecording;
    say("velmorant: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
        s.window_no, s.boundary, *chosen, length, s.set.span, s.snap_csv,
        static_cast<unsigned long long>(s.snap_host_frame), *chosen != pc ? " (picked)" : "");
}

// ---- Mash ----

uint32_t mash_step(uint32_t x)
{
    // Xorshift with the shifts 13, 17 and 5, so a seed gives the same button sequence in each run:
    // 1 steps to 0x42021. A zero result is replaced because it would repeat for ever.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

uint16_t next_mash_word()
{
    Mash &m = s.mash;
    uint32_t r = mash_step(m.rng);
    // With a rate of 75, remainders 0 to 74 press buttons and 75 to 99 release them all. A release
    // lasts this frame and up to two more.
    if (r % 100 >= s.set.mash_rate) {
        r = mash_step(r);
        m.rng = r;
        m.hold_left = r % 3;
        return 0xFFFF;
    }
    r = mash_step(r);
    // One button plus up to two more draws; drawing the same one twice just sets its bit again.
    const uint32_t extra = r % 3;
    r = mash_step(r);
    uint16_t bits = sc_mash_bits[r % 12];
    for (uint32_t i = 0; i < extra; ++i) {
        r = mash_step(r);
        bits |= sc_mash_bits[r % 12];
    }
    r = mash_step(r);
    // Start joins the other buttons in about 8 of 100 presses.
    if (r % 100 < 8)
        bits |= kStartBit;
    r = mash_step(r);
    m.rng = r;
    // Held for 1 to 3 further frames, so a press lasts 2 to 4 in all.
    m.hold_left = r % 3 + 1;
    // Pad words are active low, so cross alone, 0x4000, becomes 0xBFFF.
    return static_cast<uint16_t>(~bits);
}

uint16_t mash_word()
{
    Mash &m = s.mash;
    // Several reads within one frame get the same word and advance the generator once.
    if (s.boundary == m.latched_boundary)
        return m.word;
    m.latched_boundary = s.boundary;
    if (m.hold_left) {
        --m.hold_left;
        return m.word;
    }
    const uint16_t word = next_mash_word();
    // Counts changes of the word; two equal draws in a row are not an edge.
    if (word != m.word)
        ++m.edges;
    m.word = word;
    return word;
}

} // namespace

extern "C" {

void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc)
{
    if (!psx_env_flag("PSX_RB_SELFCHECK", PSX_ENV_SET_NOT_ZERO))
        return;
    if (!psx_hle_scheduler_enabled()) {
        say("velmorant: selfcheck disabled \u2014 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    // Clears any earlier run, so the settings below must be stored after it.
    psx_selfcheck_reset();
    s.cpu = cpu;
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    s.set = read_settings();
    // No button pressed, no hold, and a latched frame that differs from frame 0, so the first
    // lookup draws a word.
    s.mash = {0xFFFF, 0xFFFFFFFFu, 0, 0, s.set.mash_seed};
    s.phase = kIdle;
    s.next_window = kFirstWindow;
    if (g_idle_skip_enabled) {
        // psx_selfcheck_reset does not turn it back on.
        g_idle_skip_enabled = 0;
        say("velmorant: selfcheck \u2014 idle_skip forced off\n");
    }
    say("velmorant: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
        s.set.interval, s.set.span, s.set.fault, s.set.prime, s.set.mash, s.set.mash_rate, s.set.mash_seed);
}

void psx_selfcheck_reset(void)
{
    // Freed first, because the assignment below would lose the pointer. The cleared phase is kOff.
    release_snapshot();
    s = SelfCheck{};
}

int psx_selfcheck_enabled(void)
{
    return s.phase != kOff;
}

int psx_selfcheck_defer_present(void)
{
    // Includes the armed phase, before a snapshot exists, unlike the next two queries.
    return s.phase >= kArmed;
}

int psx_selfcheck_resim_active(void)
{
    return s.phase >= kRecording;
}

int psx_selfcheck_input_locked(void)
{
    return s.phase >= kRecording;
}

int psx_selfcheck_replay_input(void)
{
    // True while a load is awaited too, since the coming frames take their pads from the
    // recording.
    return s.phase >= kLoading;
}

void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2, uint8_t axis3,
                            int type)
{
    // Notes from other phases are ignored, so replayed pads do not overwrite the recording. Armed
    // counts too: a pad noted just before the snapshot in the same frame belongs to the first
    // recorded row.
    if ((s.phase != kArmed && s.phase != kRecording) || player < 0 || player >= static_cast<int>(kPlayers))
        return;
    // A second note for a player in the same frame replaces the first.
    s.staged[player] = {buttons, {axis0, axis1, axis2, axis3}, static_cast<uint8_t>(type), 1};
}

int psx_selfcheck_mash_override(int *word)
{
    // Random input feeds play and recording only; replays must repeat the recorded pads, so
    // loading and replaying are excluded.
    if (!s.set.mash || !word || s.phase < kIdle || s.phase > kRecording)
        return 0;
    *word = mash_word();
    return 1;
}

void psx_selfcheck_finish_frame(int hold)
{
    if (s.phase == kOff)
        return;
    // Ends the self-check until the next psx_selfcheck_init, releasing the snapshot and the shard
    // freeze that a window may hold.
    if (netplay_active()) {
        say("velmorant: selfcheck off (netplay active)\n");
        release_snapshot();
        g_savestate_host.shard_load_freeze(0);
        s.phase = kOff;
        return;
    }
    if (s.phase == kReplaying)
        psx_scheduler_top_level_resume_clear();
    // Raised before the phase's step, which reads it as the number of the frame just finished.
    ++s.boundary;
    switch (s.phase) {
    case kIdle:
        // A window that is due waits until no hold is asked for, the game has started, the display
        // is not in 24-bit depth and no save-state request is queued; the test repeats each frame.
        if (!hold && s.boundary >= s.next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending())
            open_window();
        break;
    case kArmed:
        // The snapshot was not taken in this frame, so its pads are not part of the window.
        std::memset(s.staged, 0, sizeof s.staged);
        // Armed at frame 900, the window has its deadline at 910 and is aborted at 911.
        if (s.boundary > s.arm_deadline)
            abort_window("no BB-edge save opportunity");
        break;
    case kRecording:
        record_step();
        break;
    case kLoading:
        if (player_state_request())
            abort_window("user savestate during replay");
        else if (s.boundary > s.arm_deadline)
            abort_window("no BB-edge load opportunity");
        break;
    default:
        replay_step();
        break;
    }
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t pc)
{
    if (!cpu || (s.phase != kArmed && s.phase != kLoading) || netplay_active())
        return;
    if (s.phase == kLoading) {
        // A load asked for by reload waits for the present instead of being made here.
        if (!s.load_after_present)
            sc_do_load(cpu, "poll");
        return;
    }
    take_snapshot(cpu, pc);
}

void psx_selfcheck_flush_load(void)
{
    if (s.phase == kLoading && s.load_after_present && !netplay_active())
        sc_do_load(s.cpu, "present");
}
}
