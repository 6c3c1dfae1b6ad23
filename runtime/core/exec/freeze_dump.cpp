// Freeze dump files. The writer streams the dump through a 64 KiB buffer
// into a temporary file and renames it into place; an atomic guard turns a
// second writer away instead of letting it wait. The main thread's host
// stack is captured from the watchdog thread: a real-time signal makes the
// main thread record its own frames in its handler while the watchdog
// waits, and names are looked up after the main thread has gone on.
#include "freeze_dump.h"

#include "dispatch.h"
#include "exception.h"
#include "exec_state.h"
#include "freeze_internal.h"
#include "report_file.h"
#include "report_guest.h"
#include "report_hooks.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "platform/native_stack.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Holds the longest name the dumps can form: 16 characters of prefix, a label of at most 31, a
// wall clock of up to 20, a sequence of up to 10, two underscores and ".json" make 84.
constexpr size_t kNameBytes = 128;
constexpr size_t kCpuBlockBytes = 6144;
constexpr size_t kHeaderBytes = 8192;
constexpr int kStackFrames = 128;
constexpr int kStackSamples = 8;
constexpr long kSampleGapNs = 2 * 1000 * 1000;
constexpr long kCaptureWaitNs = 250 * 1000 * 1000;
constexpr size_t kSymbolLimit = 510, kModuleLimit = 519;

struct Section {
    int id;
    const char *key;
    uint32_t limit;
};
// The order here is the order of the keys in the file. The limits are repeated as literal text in
// the "caps" object of write_header, so a changed limit has to be changed there too.
constexpr Section kSections[] = {
    {PSX_FREEZE_WTRACE_ALL, "wtrace_all", 262144},   {PSX_FREEZE_WTRACE, "wtrace", 65536},
    {PSX_FREEZE_FRAME_HISTORY, "frame_history", 3600}, {PSX_FREEZE_SIO_PC, "sio_pc_trace", 65536},
    {PSX_FREEZE_THREAD_TRACE, "thread_trace", 65536}, {PSX_FREEZE_RESTORE_TRACE, "restore_trace", 65536},
    {PSX_FREEZE_FN_ENTRY, "fn_entry", 65536},         {PSX_FREEZE_DIRTY_BLOCK, "dirty_block", 262144},
};

// The handshake of one stack capture: the watchdog asks, the main thread's
// signal handler answers.
enum CaptureState { kIdle = 0, kRequested = 1, kCapturing = 2, kCaptured = 3 };

// Shared between the asking thread and the handler on the main thread. count and frames are plain
// fields: the handler writes them only in kCapturing, and the asker reads them only after taking
// the semaphore's post.
struct StackCapture {
    // kIdle to kRequested is the asker's step, kRequested to kCapturing and then kCaptured the
    // handler's. The asker returns it to kIdle after copying the frames, or straight from
    // kRequested when it gives up.
    std::atomic<int> state{kIdle};
    sem_t done;
    bool ready = false; // semaphore made and handler installed
    int count = 0;
    uintptr_t frames[kStackFrames] = {};
};

// Kept in static storage, so a dump needs neither these buffers on the stack nor on the heap.
// freeze_dump_write lets one writer in at a time, which is what allows stream, header, cpu_block
// and ring to be shared.
struct FreezeDumps {
    std::atomic<int> in_progress{0}; // s_dump_in_progress
    // Keeps the names of two dumps written within the same wall-clock second apart. A number is
    // used up even when its dump fails.
    std::atomic<uint32_t> sequence{0};
    std::atomic<int> fatal_dumped{0};
    ReportStream stream;
    char header[kHeaderBytes];
    char cpu_block[kCpuBlockBytes];
    PsxHeartbeatSample ring[kHeartbeatRing];
    StackCapture capture;
};

FreezeDumps s_dumps;

// uint64_t may be unsigned long, while %llu takes unsigned long long; the cast makes the arguments
// match the format on either kind of platform.
unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// Emptying the text after each write lets one small buffer serve output of any length, as long as
// each piece between two calls fits.
void put(ReportText &t)
{
    report_stream_write(s_dumps.stream, t.buf, t.pos);
    t.pos = 0;
}

// ---- Stack capture ----

int capture_signal()
{
    // SIGRTMIN can be a value the C library supplies at run time, so this is a function and not a
    // constant.
    return SIGRTMIN + 3;
}

// Runs on the main thread in signal context, so it only touches the preallocated capture, with no
// allocation or symbol lookup here. The exchange from kRequested claims the request; a signal that
// arrives after the asker gave up finds another state and changes nothing.
void capture_handler(int, siginfo_t *, void *ucontext)
{
    StackCapture &c = s_dumps.capture;
    int expected = kRequested;
    if (!c.state.compare_exchange_strong(expected, kCapturing))
        return; // the watchdog stopped waiting
    c.count = psx::capture_interrupted_stack(ucontext, c.frames, kStackFrames);
    // The frames and count are complete before the state changes and the post wakes the asker;
    // posting earlier would let it copy a half-filled array.
    c.state.store(kCaptured);
    sem_post(&c.done);
}

// Once ready, a second call does nothing, so the semaphore is not initialised again under a
// capture. If either step fails, ready stays false and capture_main_stack answers -1.
void prepare_capture()
{
    StackCapture &c = s_dumps.capture;
    if (c.ready || sem_init(&c.done, 0, 0) != 0)
        return;
    struct sigaction action = {};
    action.sa_sigaction = capture_handler;
    // SA_SIGINFO selects the three-argument handler, whose context is the interrupted stack's
    // starting point. SA_RESTART lets restartable system calls of the main thread resume after the
    // capture instead of failing with EINTR.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    c.ready = sigaction(capture_signal(), &action, nullptr) == 0;
}

// True once the handler's answer is there, false when the request was withdrawn in time. The
// exchange on the state decides which side wins if the deadline and the signal meet.
bool wait_captured(StackCapture &c)
{
    // sem_timedwait takes an absolute CLOCK_REALTIME time with tv_nsec below one second, hence the
    // carry: 10 s and 900,000,000 ns plus 250 ms becomes 11 s and 150,000,000 ns.
    timespec deadline = {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += kCaptureWaitNs;
    deadline.tv_sec += deadline.tv_nsec / 1000000000;
    deadline.tv_nsec %= 1000000000;
    while (sem_timedwait(&c.done, &deadline) != 0) {
        // The deadline is absolute, so waiting again after an interruption does not lengthen the
        // total wait.
        if (errno == EINTR)
            continue;
        int expected = kRequested;
        if (c.state.compare_exchange_strong(expected, kIdle))
            return false; // the handler never ran: it will not run now
        // The handler has already claimed the request and is writing frames, so returning now
        // would leave it writing into a capture that a later request could reuse. This wait has no
        // deadline, and it also consumes the post.
        while (sem_wait(&c.done) != 0) // it is running: its answer comes
            ;
        break;
    }
    return true;
}

// The main thread's frames, innermost first; -1 when they cannot be taken.
int capture_main_stack(uintptr_t *out)
{
    StackCapture &c = s_dumps.capture;
    if (!c.ready || !freeze_off_main_thread())
        return -1;
    // Drains posts left from earlier captures; one left over would end the next wait before its
    // frames were written.
    while (sem_trywait(&c.done) == 0)
        ;
    // The request must be visible before the signal goes out, because the handler ignores a signal
    // that finds any state but kRequested.
    c.state.store(kRequested);
    if (!freeze_signal_main_thread(capture_signal())) {
        c.state.store(kIdle);
        return -1;
    }
    if (!wait_captured(c))
        return -1;
    const int n = c.count;
    // Copied before the state returns to kIdle, so the caller's list no longer depends on the
    // shared capture while the names are looked up.
    std::memcpy(out, c.frames, sizeof(uintptr_t) * static_cast<size_t>(n));
    c.state.store(kIdle);
    starvation_watchdog_heartbeat();
    return n;
}

// Writes symbol and module only when the lookup found them, so a frame may consist of depth and
// address alone. "rva" is the offset in the module: address 0x401234 in a module based at 0x400000
// gives "0x1234".
void write_frame(ReportText &t, int depth, uintptr_t address)
{
    append_fmt(t, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", depth ? "," : "", depth, ull(address));
    const psx::CodeSymbol sym = psx::code_symbol(address);
    if (!sym.symbol.empty()) {
        append_fmt(t, ",\"symbol\":\"");
        report_append_escaped(t, sym.symbol.c_str(), ReportEscape::Underscore, kSymbolLimit);
        append_fmt(t, "\",\"displacement\":%llu", ull(sym.displacement));
    }
    if (!sym.module.empty()) {
        append_fmt(t, ",\"module\":\"");
        report_append_escaped(t, sym.module.c_str(), ReportEscape::Drop, kModuleLimit);
        append_fmt(t, "\",\"rva\":\"0x%llX\"", ull(address - sym.module_base));
    }
    append_fmt(t, "}");
}

} // namespace

// One stack capture of the main thread as a list of frames; "[]" when it
// cannot be taken (on the main thread itself, or when it does not answer).
void freeze_dump_main_stack_json(ReportStream &out)
{
    // A failed capture returns -1, so the loop does not run and the two brackets alone give "[]".
    // Each frame is flushed before the next, so line has to hold one frame, not the whole stack.
    uintptr_t frames[kStackFrames];
    const int n = capture_main_stack(frames);
    char line[1024];
    ReportText t{line, sizeof line, 0};
    append_fmt(t, "[");
    for (int d = 0; d < n; ++d) {
        write_frame(t, d, frames[d]);
        report_stream_write(out, t.buf, t.pos);
        t.pos = 0;
    }
    append_fmt(t, "]");
    report_stream_write(out, t.buf, t.pos);
}

void freeze_dump_prepare_capture(void)
{
    prepare_capture();
}

namespace {

// ---- The dump's parts ----

struct DumpValues {
    int64_t wall;
    uint64_t frame, cycles, reentry_blocks;
    uint32_t cur_fn, store_pc, istat, imask;
    int in_exception;
    uint64_t total_checks;
    uint32_t dispatch_count;
    uint64_t exception_entries;
    uint16_t sio_stat, sio_ctrl;
    int sio_card_active, mc_max_state, tx_writes;
};

// Mixes two sources: the values in v were taken by the caller, while the interpreter, network,
// bail and present counters are read here and may be slightly newer.
void write_header(const DumpValues &v, uint32_t kind)
{
    ReportText t{s_dumps.header, sizeof s_dumps.header, 0};
    append_fmt(t, "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n", freeze_backend_label(),
               static_cast<long long>(v.wall));
    append_fmt(t, "  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n", ull(v.frame), ull(v.cycles));
    append_fmt(t, "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n", v.cur_fn, v.store_pc);
    append_fmt(t, "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n", ull(v.total_checks),
               v.dispatch_count, v.in_exception);
    append_fmt(t, "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n", ull(v.exception_entries),
               ull(v.reentry_blocks));
    append_fmt(t, "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n", v.sio_stat,
               v.sio_ctrl, v.sio_card_active);
    append_fmt(t, "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n", v.istat, v.imask);
    append_fmt(t, "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n", v.mc_max_state, v.tx_writes);
    // Starts zeroed, as do the counters below, so whatever a hook leaves unset is printed as 0.
    PsxInterpDiag interp{};
    g_psx_report.interp_diag(&interp);
    append_fmt(t, "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n", ull(interp.blocks_run),
               ull(interp.insns_run));
    append_fmt(t, "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n",
               ull(interp.pump_max_gap_insns), ull(interp.pump_count));
    uint64_t stall = 0, dropped = 0, slow = 0, vsync_off = 0;
    g_psx_report.debug_tcp_diag(&stall, &dropped);
    g_psx_report.present_counters(&slow, &vsync_off);
    append_fmt(t, "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%llu,\n", ull(stall), ull(dropped));
    append_fmt(t, "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n", ull(g_psx_bail_first),
               ull(g_psx_bail_resolved));
    append_fmt(t, "  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n", ull(g_psx_bail_flattened),
               ull(g_psx_bail_anomaly));
    append_fmt(t, "  \"present_slow_count\":%llu,\n  \"present_vsync_disabled\":%llu,\n", ull(slow), ull(vsync_off));
    append_fmt(t, "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n", kind, freeze_wedge_kind_name(kind));
    append_fmt(t, "  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,"
                  "\"thread\":65536,\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n");
    put(t);
}

// Borrows the header buffer, which write_header has already flushed, and sends one sample at a
// time. With no counted samples the list is empty but still valid.
void write_heartbeat_ring()
{
    const uint32_t n = freeze_ring_counted(s_dumps.ring);
    ReportText t{s_dumps.header, sizeof s_dumps.header, 0};
    append_fmt(t, "  \"heartbeat_ring\":[\n");
    for (uint32_t i = 0; i < n; ++i) {
        append_fmt(t, "    ");
        freeze_append_sample(t, s_dumps.ring[i]);
        append_fmt(t, i + 1 < n ? ",\n" : "\n");
        put(t);
    }
    append_fmt(t, "  ],\n");
    put(t);
}

// Each section ends with a comma, including the last, because write_main_stack puts another key
// after it.
void write_sections()
{
    ReportStream &s = s_dumps.stream;
    for (const Section &section : kSections) {
        report_stream_puts(s, "  \"");
        report_stream_puts(s, section.key);
        report_stream_puts(s, "\":");
        const int fd = report_stream_fd(s);
        // A hook writes its JSON to the descriptor itself. When it reports failure "[]" is put in
        // its place, which gives valid JSON only if the hook wrote nothing before failing.
        if (fd < 0 || !g_psx_report.freeze_section_json(section.id, fd, section.limit))
            report_stream_puts(s, "[]");
        report_stream_puts(s, ",\n");
    }
}

// Eight captures 2 ms apart.
void write_stack_samples()
{
    ReportStream &s = s_dumps.stream;
    report_stream_puts(s, "[");
    // Every round sleeps, the last one too. If the main thread does not answer, a round costs
    // about 252 ms, so the eight together take about two seconds.
    for (int i = 0; i < kStackSamples; ++i) {
        if (i)
            report_stream_puts(s, ",");
        freeze_dump_main_stack_json(s);
        const timespec gap = {0, kSampleGapNs};
        nanosleep(&gap, nullptr);
    }
    report_stream_puts(s, "]");
}

// A hard freeze gets a single stack, since the thread is expected to stay put; the kinds in which
// the guest still moves get samples instead. For any other kind, such as the fatal one, both lists
// are empty.
void write_main_stack(uint32_t kind)
{
    ReportStream &s = s_dumps.stream;
    report_stream_puts(s, "  \"main_stack\":");
    if (kind == PSX_WEDGE_HARD_FREEZE)
        freeze_dump_main_stack_json(s);
    else
        report_stream_puts(s, "[]");
    report_stream_puts(s, ",\n  \"main_stack_samples\":");
    const bool sampled = kind == PSX_WEDGE_REENTRY_STORM || kind == PSX_WEDGE_SLOW_FRAMES ||
                         kind == PSX_WEDGE_SPIN_FREEZE;
    // On the main thread every capture would come back empty, so this avoids sleeping through
    // eight gaps for nothing.
    if (sampled && freeze_off_main_thread())
        write_stack_samples();
    else
        report_stream_puts(s, "[]");
}

void write_cpu_block()
{
    ReportStream &s = s_dumps.stream;
    // write_main_stack ends without a comma, so the separator is put here. The block carries its
    // keys without outer braces, and the closing brace ends the whole document.
    report_stream_puts(s, "\n,\n");
    report_stream_write(s, s_dumps.cpu_block, hb_format_cpu_scratchpad(s_dumps.cpu_block, sizeof s_dumps.cpu_block));
    report_stream_puts(s, "\n}\n");
}

// The parts are written in the order of the document and rely on each other's commas, so they
// cannot be swapped freely. The kind is read once, so that the header and the choice of stack
// capture agree.
int write_dump(const DumpValues &v)
{
    const uint32_t kind = freeze_last_wedge_kind();
    const uint32_t seq = s_dumps.sequence.fetch_add(1);
    char name[kNameBytes];
    if (!freeze_dump_format_path(name, sizeof name, freeze_backend_label(), v.wall, seq) ||
        !report_stream_open(s_dumps.stream, name))
        return 0;
    write_header(v, kind);
    write_heartbeat_ring();
    write_sections();
    write_main_stack(kind);
    write_cpu_block();
    return report_stream_commit(s_dumps.stream) ? 1 : 0;
}

// ---- The CPU, scratchpad and RAM-peek block ----

// {"addr","len","hex"} of up to 64 bytes from addr.
void append_peek_object(ReportText &t, uint32_t addr, uint32_t len)
{
    // Holds the clamped request: a len of 100 reads at most 64 bytes. The object's "len" is the
    // number of bytes actually read, which may be less than asked for.
    uint8_t bytes[64];
    const size_t n = report_guest_peek(addr, len < 64 ? len : 64, bytes);
    append_fmt(t, "{\"addr\":\"0x%08X\",\"len\":%zu,\"hex\":\"", addr, n);
    report_append_hex(t, bytes, n);
    append_fmt(t, "\"}");
}

void append_peek(ReportText &t, const char *name, uint32_t addr, uint32_t len, bool comma)
{
    append_fmt(t, "%s\"%s\":", comma ? "," : "", name);
    append_peek_object(t, addr, len);
}

void append_cpu(ReportText &t)
{
    // Stands in while there is no CPU, so the block keeps its shape with every register shown as
    // zero.
    static const CPUState kNone = {};
    const CPUState &cpu = debug_cpu_ptr ? *debug_cpu_ptr : kNone;
    const uint32_t sr = cpu.cop0[PSX_COP0_SR];
    append_fmt(t, "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",", cpu.pc, cpu.hi,
               cpu.lo, sr);
    // "iec" is bit 0 of the status register and "im2" is bit 10: a value of 0x00000401 gives 1 for
    // both.
    append_fmt(t, "\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[", cpu.cop0[PSX_COP0_CAUSE],
               cpu.cop0[PSX_COP0_EPC], sr & 1, (sr >> 10) & 1);
    for (int i = 0; i < 32; ++i)
        append_fmt(t, "%s\"0x%08X\"", i ? "," : "", cpu.gpr[i]);
    append_fmt(t, "]}");
}

void append_scratchpad(ReportText &t)
{
    uint8_t bytes[kReportScratchpadBytes];
    // Without a scratchpad nothing is peeked and the key holds an empty string.
    const size_t n = memory_get_scratchpad_ptr() ? report_guest_peek(kReportScratchpad, sizeof bytes, bytes) : 0;
    append_fmt(t, ",\n  \"scratchpad\":\"");
    report_append_hex(t, bytes, n);
    append_fmt(t, "\"");
}

void append_peeks(ReportText &t)
{
    const CPUState *cpu = debug_cpu_ptr;
    // Registers 31 and 16 are ra and s0 in the MIPS convention; both count as 0 when there is no
    // CPU.
    const uint32_t ra = cpu ? cpu->gpr[31] : 0, s0 = cpu ? cpu->gpr[16] : 0;
    append_fmt(t, ",\n  \"ram_peeks\":{");
    append_peek(t, "ra", report_ra_window(ra), 64, false);
    append_peek(t, "s0", report_s0_window(s0), 48, true);
    uint32_t target = 0;
    // When no jump target can be derived from ra, an empty object keeps the key present for
    // readers of the file.
    if (report_jump_target(ra, &target))
        append_peek(t, "jal_target", target, 64, true);
    else
        append_fmt(t, ",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    append_peek(t, "overlay_80165000", kReportOverlayPeek, 64, true);
    append_fmt(t, "}");
}

} // namespace

// Leaves the writer guard and the stack capture as they are; the semaphore and the signal handler
// remain usable.
void freeze_dump_reset(void)
{
    s_dumps.sequence.store(0);
    s_dumps.fatal_dumped.store(0);
}

extern "C" {

// The exchange from 0 to 1 admits one writer and turns others away at once with 0, the same result
// as a failed write. dump_now therefore reports a refused dump to the policy as a failure.
int freeze_dump_write(int64_t wall, uint64_t frame, uint64_t cycles, uint64_t reentry_blocks, uint32_t cur_fn,
                      uint32_t store_pc, uint32_t istat, uint32_t imask, int in_exception, uint64_t total_checks,
                      uint32_t dispatch_count, uint64_t exception_entries, uint16_t sio_stat, uint16_t sio_ctrl,
                      int sio_card_active, int mc_max_state, int tx_writes)
{
    int expected = 0;
    if (!s_dumps.in_progress.compare_exchange_strong(expected, 1))
        return 0;
    // Filled by position, so the order here must follow the order of the fields in DumpValues.
    // Many neighbours share a type, and a swap would compile without complaint.
    const DumpValues v = {wall,         frame,          cycles,
                          reentry_blocks, cur_fn,        store_pc,
                          istat,        imask,          in_exception,
                          total_checks, dispatch_count, exception_entries,
                          sio_stat,     sio_ctrl,       sio_card_active,
                          mc_max_state, tx_writes};
    const int written = write_dump(v);
    s_dumps.in_progress.exchange(0);
    return written;
}

int freeze_dump_format_path(char *buf, size_t size, const char *label, int64_t wall, uint32_t seq)
{
    if (!buf || !size || !label || std::strchr(label, '/'))
        return 0;
    // With label "psx-runtime", wall 5 and seq 0 this gives
    // "psx_freeze_dump_psx-runtime_5_0.json". A length equal to size is refused, since the
    // terminator would have no room.
    const size_t n = report_format(buf, size, "psx_freeze_dump_%s_%lld_%u.json", label, static_cast<long long>(wall),
                                   seq);
    return n > 0 && n < size ? 1 : 0;
}

void freeze_heartbeat_fatal_dump(const char *)
{
    // The exchange lets one caller through, even when two threads stop fatally at the same moment.
    if (s_dumps.fatal_dumped.exchange(1))
        return;
    // Set before the write, because write_dump takes the kind from the watchdog and not from an
    // argument.
    freeze_set_last_wedge_kind(PSX_WEDGE_FATAL);
    uint64_t checks = 0, entries = 0, reentries = 0;
    int32_t dispatches = 0, in_exc = 0, cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentries);
    PsxSioFreezeDiag sio{};
    g_psx_report.sio_freeze_diag(&sio);
    freeze_dump_write(static_cast<int64_t>(time(nullptr)), s_frame_count, psx_get_cycle_count(), reentries,
                      g_debug_current_func_addr, g_debug_last_store_pc, i_stat, i_mask, in_exc, checks,
                      static_cast<uint32_t>(dispatches), entries, sio.stat, sio.ctrl, sio.card_active,
                      sio.mc_max_state, sio.tx_writes);
}

size_t hb_format_cpu_scratchpad(char *buf, size_t size)
{
    if (!buf || size < 64)
        return 0;
    // The text is given one byte less than the buffer, which keeps room for the terminator even
    // when the text is cut off.
    ReportText t{buf, size - 1, 0};
    append_cpu(t);
    append_scratchpad(t);
    append_peeks(t);
    buf[t.pos] = '\0';
    return t.pos;
}

size_t hb_append_ram_peek(char *buf, size_t pos, size_t size, uint32_t addr, uint32_t len)
{
    // A position at or past the end writes nothing and comes back unchanged, so a caller can chain
    // calls without checking each one.
    if (!buf || pos >= size)
        return pos;
    ReportText t{buf, size - 1, pos};
    append_peek_object(t, addr, len);
    buf[t.pos] = '\0';
    return t.pos;
}
}
