// "psx_last_run_report.json": one JSON object in a fixed layout, formatted
// into a static 8 MiB buffer (a text that does not fit is dropped, never
// overflows) and written whole twice: once ending with a null native stack,
// before the walk of the host stack that might fault, then complete.
//
// Layout: each top-level member on its own line, indented by two spaces,
// "key": value and a comma; section objects one member per line indented by
// four, closed by a brace indented by two; lists and small objects on one
// line.
#include "crash_report_internal.h"

#include "dispatch.h"
#include "exec_state.h"
#include "host_hooks.h"
#include "report_guest.h"
#include "report_hooks.h"
#include "report_text.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "platform/native_stack.h"

#include <ctime>

namespace {

constexpr const char *kReportFile = "psx_last_run_report.json";
constexpr size_t kReportBytes = 8 * 1024 * 1024;
// Each limit goes to report_append_escaped along with its text, so one overlong reason, path or
// name cannot use up the report buffer.
constexpr size_t kReasonLimit = 383, kDegradedLimit = 639, kModuleLimit = 519;
// The scan looks at up to 512 slots of 8 bytes, that is 4096 bytes above the stack pointer, and
// stops early once 24 entries are listed.
constexpr uint32_t kScanSlots = 512, kScanEntries = 24;
// kWalkCandidates bounds the accepted return addresses, not the slots read; the slots are bounded
// by the end of the stack region.
constexpr uint32_t kWalkCandidates = 300000, kWalkRuns = 256, kHistogramRvas = 24;
constexpr uint64_t kDispatchRing = 65536, kDispatchTail = 256, kUnknownTail = 50;
constexpr uint32_t kSegmentTop = 50;
// Smaller values cannot be code addresses worth a lookup; the scan drops them before it searches
// the memory map.
constexpr uintptr_t kLowestCodeValue = 0x10000;
constexpr const char kBuildLabel[] = "Velmorant (built " __DATE__ " " __TIME__ ")";

// A piece of report text that another layer formats itself, fetched by its number through
// g_psx_report.report_fragment.
struct Fragment {
    int which;
    const char *key; // null: the producer writes its own members
    // Must not exceed the size of ReportWriter::fragment, since the producer is given this number
    // as the room it has; the largest entry, 1 MiB, fills that buffer exactly.
    size_t limit;
};
// The table order is the order of the members in the report.
constexpr Fragment kFragments[] = {
    {PSX_REPORT_INTERP_SITES, nullptr, 8 * 1024},
    {PSX_REPORT_STACK_PROFILE, "stack_profile", 24 * 1024},
    {PSX_REPORT_XPROBE, "xprobe", 1024 * 1024},
    {PSX_REPORT_CE_PROFILE, "ce_profile", 48 * 1024},
};

// All the working storage of a report. It is static because megabytes would not fit on a signal
// stack and a crash handler must not allocate. There is one instance, so a new report overwrites
// the text, map and histogram of the one before.
struct ReportWriter {
    char text[kReportBytes];
    char fragment[1024 * 1024];
    psx::MemoryMap map;
    // Set anew by each report; while it is false the map must not be searched, and the sections
    // fall back to "?", zeros or empty lists.
    bool map_read;
    // Says that the query has run, not that it found the code; image.text_found tells that.
    bool image_known;
    psx::ExecutableImage image;
    // The native walk's histogram: first distinct rvas and their counts.
    uint32_t histogram_rva[kHistogramRvas];
    // histogram_n[i] counts histogram_rva[i]; only the first histogram_used pairs are meaningful.
    uint64_t histogram_n[kHistogramRvas];
    uint32_t histogram_used;
};

ReportWriter s_report;

// uint64_t may be unsigned long, which does not match %llu, so 64-bit values pass through here on
// their way into a format.
unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// Writes the comma itself, so it cannot write the last member of an object; sections end with a
// member formatted by hand instead.
void string_member(ReportText &t, const char *indent, const char *key, const char *value, ReportEscape rule,
                   size_t limit)
{
    append_fmt(t, "%s\"%s\": \"", indent, key);
    report_append_escaped(t, value, rule, limit);
    append_fmt(t, "\",\n");
}

// A section object's closing brace; the last member of the report has no
// comma after it.
void close_section(ReportText &t, bool last = false)
{
    append_fmt(t, last ? "  }\n" : "  },\n");
}

void append_timestamp(ReportText &t)
{
    timespec now = {};
    char stamp[21] = "";
    // When the clock or the conversion fails the member stays in the report with an empty string,
    // so the layout does not change.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !report_utc_timestamp(now.tv_sec, stamp))
        stamp[0] = '\0';
    append_fmt(t, "  \"timestamp\": \"%s\",\n", stamp);
}

// ---- 1. Header and the interpreter's declined instruction ----

void append_header(ReportText &t, const char *reason)
{
    append_fmt(t, "{\n");
    // A null or an empty reason both come out as "(unknown)".
    string_member(t, "  ", "reason", reason && *reason ? reason : "(unknown)", ReportEscape::Drop, kReasonLimit);
    string_member(t, "  ", "exit_origin", psx_crash_trace_exit_origin(), ReportEscape::Drop, kReasonLimit);
    const char *degraded = g_psx_report.autocompile_degraded_reason();
    // A null and an empty reason both mean not degraded: the flag is then 0 and the reason member
    // an empty string.
    const bool is_degraded = degraded && *degraded;
    append_fmt(t, "  \"autocompile_degraded\": %d,\n", is_degraded ? 1 : 0);
    string_member(t, "  ", "autocompile_degraded_reason", is_degraded ? degraded : "", ReportEscape::Space,
                  kDegradedLimit);
    string_member(t, "  ", "build", kBuildLabel, ReportEscape::Drop, kReasonLimit);
    append_timestamp(t);
    append_fmt(t, "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n", ull(s_frame_count), g_psx_dispatch_depth);
    append_fmt(t, "  \"last_func_addr\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n", g_debug_current_func_addr,
               g_debug_last_store_pc);
}

void append_interp_unsupported(ReportText &t)
{
    // Zeroed first, so fields the hook leaves alone print as 0 and a null reason as "(none)".
    PsxInterpDiag d{};
    g_psx_report.interp_diag(&d);
    append_fmt(t, "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n", ull(d.unsupported_midblock));
    append_fmt(t, "    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n", d.unsupported_pc, d.unsupported_insn);
    string_member(t, "    ", "reason", d.unsupported_reason ? d.unsupported_reason : "(none)", ReportEscape::Drop,
                  kReasonLimit);
    append_fmt(t, "    \"block_entry\": \"0x%08X\",\n    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n",
               d.unsupported_entry, d.unsupported_entry_ra, d.unsupported_entry_sp);
    append_fmt(t, "    \"insns_into_block\": %u\n", d.unsupported_insns);
    close_section(t);
}

// ---- 2. The host fault ----

const char *access_kind(const PsxHostFault &fault, const psx::FaultRegisters &regs)
{
    // The error code describes a memory access only for these two signals; for others the kind is
    // unknown.
    if (fault.signal != SIGSEGV && fault.signal != SIGBUS)
        return "?";
    // These are bits of the x86 page fault error code: 0x10 marks an instruction fetch, 2 a write.
    // So 0x14 gives "execute", 0x6 "write" and 0x4 "read". The fetch bit is tested first because a
    // fetch would otherwise be reported as a read.
    if (regs.fault_error & 0x10)
        return "execute";
    return (regs.fault_error & 2) ? "write" : "read";
}

// Returns a pointer into path behind its last slash, so nothing is copied: "/usr/lib/libfoo.so"
// gives "libfoo.so", and a path without a slash comes back whole.
const char *file_name(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

// Module images: file-backed regions (a path beginning with '/').
const psx::MemRegion *module_region(uintptr_t address)
{
    // An unread map gives null just like an unmapped address, so callers need only the one test.
    // Anonymous memory and names such as "[stack]" fail the slash test below.
    const psx::MemRegion *r = s_report.map_read ? psx::memory_map_find(s_report.map, address) : nullptr;
    return r && psx::memory_map_path(s_report.map, *r)[0] == '/' ? r : nullptr;
}

void append_fault_module(ReportText &t, uintptr_t ip)
{
    const psx::MemRegion *r = module_region(ip);
    const uintptr_t base = r ? psx::memory_map_module_base(s_report.map, *r) : 0;
    string_member(t, "    ", "module", r ? psx::memory_map_path(s_report.map, *r) : "?", ReportEscape::Drop, kModuleLimit);
    // Without a base the offset is 0 rather than the raw address. With base 0x7F0000400000 and ip
    // 0x7F0000401234 it is 0x1234, which stays comparable between runs that load the module
    // elsewhere.
    append_fmt(t, "    \"module_base\": \"%016llX\",\n    \"module_offset\": \"0x%llX\",\n", ull(base),
               ull(base ? ip - base : 0));
}

// One word of a host stack. The scans read every slot between a stack
// pointer and the end of its region, through the guard bytes the address
// sanitizer keeps between locals, so this one read is left uninstrumented.
[[gnu::no_sanitize_address, gnu::noinline]] uintptr_t read_stack_slot(uintptr_t slot)
{
    // The caller must have checked against the memory map that all 8 bytes at slot are readable.
    return *reinterpret_cast<const uintptr_t *>(slot);
}

// Slots above the faulting stack pointer that hold addresses of executable
// module code.
void append_stack_scan(ReportText &t, uintptr_t sp)
{
    append_fmt(t, "    \"stack_scan\": [");
    uint32_t entries = 0;
    for (uint32_t i = 0; i < kScanSlots && entries < kScanEntries; ++i) {
        const uintptr_t slot = sp + 8 * i;
        // Checked for every slot, because the region may end at any of them. It breaks instead of
        // skipping: beyond the first unreadable slot the stack is over. With no map the list stays
        // empty.
        if (!s_report.map_read || !psx::memory_map_readable(s_report.map, slot, 8))
            break;
        const uintptr_t v = read_stack_slot(slot);
        const psx::MemRegion *r = v >= kLowestCodeValue ? module_region(v) : nullptr;
        if (!r || !r->executable)
            continue;
        // The separator depends on the entries written, not on i, since most slots may be skipped
        // before the first entry.
        append_fmt(t, "%s\n      {\"module\": \"", entries ? "," : "");
        report_append_escaped(t, file_name(psx::memory_map_path(s_report.map, *r)), ReportEscape::Drop, kModuleLimit);
        append_fmt(t, "\", \"offset\": \"0x%llX\"}", ull(v - psx::memory_map_module_base(s_report.map, *r)));
        ++entries;
    }
    append_fmt(t, "\n    ]\n");
}

// Must run after the memory map was read, as the stack bounds, the module and the stack scan all
// come from it.
void append_seh(ReportText &t, const PsxHostFault &fault)
{
    const psx::FaultRegisters regs = psx::fault_registers(fault.ucontext);
    const bool memory_fault = fault.signal == SIGSEGV || fault.signal == SIGBUS;
    // si_addr is an address only for some signals; for one sent by a process the same storage
    // holds other data, so 0 is reported outside the two memory faults.
    const uintptr_t fault_addr = memory_fault && fault.info ? reinterpret_cast<uintptr_t>(fault.info->si_addr) : 0;
    const psx::MemRegion *stack = s_report.map_read ? psx::memory_map_find(s_report.map, regs.sp) : nullptr;
    // The "code" is the signal number in hex, so SIGSEGV, 11, appears as 0x0000000B; "address"
    // repeats the instruction pointer.
    append_fmt(t, "  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"address\": \"%016llX\",\n",
               static_cast<unsigned>(fault.signal), ull(regs.ip));
    append_fmt(t, "    \"access\": \"%s\",\n    \"fault_addr\": \"0x%016llX\",\n", access_kind(fault, regs),
               ull(fault_addr));
    append_fmt(t, "    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n", ull(regs.ip), ull(regs.sp));
    // The stack grows downwards, so its base is the high end of the region and its limit the low
    // start. Both are 0 when the stack pointer lies in no known region.
    append_fmt(t, "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n", ull(stack ? stack->end : 0),
               ull(stack ? stack->start : 0));
    append_fmt(t, "    \"thread_id\": %ld,\n", psx::current_thread_id());
    append_fmt(t,
               "    \"registers\": {\"rax\": \"0x%llX\", \"rcx\": \"0x%llX\", \"rdx\": \"0x%llX\", \"r8\": \"0x%llX\", "
               "\"r9\": \"0x%llX\"},\n",
               ull(regs.rax), ull(regs.rcx), ull(regs.rdx), ull(regs.r8), ull(regs.r9));
    append_fault_module(t, regs.ip);
    // Stays last in the section, because the list it writes ends without a comma.
    append_stack_scan(t, regs.sp);
    close_section(t);
}

// ---- 3.-4. Guest CPU and memory ----

void append_cpu(ReportText &t)
{
    // A report can be written before any guest CPU is known; the member is then null, and
    // append_ram_peeks tests the same pointer for itself.
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) {
        append_fmt(t, "  \"cpu\": null,\n");
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    append_fmt(t, "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n", cpu->pc,
               cpu->hi, cpu->lo);
    append_fmt(t, "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n", sr,
               cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC]);
    // "iec" is bit 0 of the status register and "im2" bit 10: 0x00000401 gives 1 for both,
    // 0x00000400 gives 0 and 1.
    append_fmt(t, "    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [", sr & 1, (sr >> 10) & 1);
    for (int i = 0; i < 32; ++i)
        append_fmt(t, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    append_fmt(t, "]\n");
    close_section(t);
}

// One peek object on one line: a comma first when asked, then "name": {addr,
// len, hex}; at most 64 bytes.
void append_ram_peek(ReportText &t, const char *name, uint32_t addr, uint32_t len, bool comma)
{
    uint8_t bytes[64];
    // The length is cut to the size of the buffer, and "len" reports the bytes actually obtained,
    // which may be fewer than asked for.
    const size_t n = report_guest_peek(addr, len < 64 ? len : 64, bytes);
    append_fmt(t, "%s\"%s\": {\"addr\": \"0x%08X\", \"len\": %zu, \"hex\": \"", comma ? ", " : "", name, addr, n);
    report_append_hex(t, bytes, n);
    append_fmt(t, "\"}");
}

void append_ram_peeks(ReportText &t)
{
    const CPUState *cpu = debug_cpu_ptr;
    // With no CPU both registers count as 0, and the windows are computed from that.
    const uint32_t ra = cpu ? cpu->gpr[31] : 0, s0 = cpu ? cpu->gpr[16] : 0;
    append_fmt(t, "  \"ram_peeks\": {");
    append_ram_peek(t, "ra", report_ra_window(ra), 64, false);
    append_ram_peek(t, "s0", report_s0_window(s0), 48, true);
    uint32_t target = 0;
    // The target depends on what report_jump_target finds for the return address. When there is
    // none, an empty object keeps the key present for readers of the report.
    if (cpu && report_jump_target(ra, &target))
        append_ram_peek(t, "jal_target", target, 64, true);
    else
        append_fmt(t, ", \"jal_target\": {\"addr\": \"0x00000000\", \"len\": 0, \"hex\": \"\"}");
    append_ram_peek(t, "overlay_80165000", kReportOverlayPeek, 64, true);
    uint8_t scratchpad[kReportScratchpadBytes];
    const size_t n = report_guest_peek(kReportScratchpad, sizeof scratchpad, scratchpad);
    append_fmt(t, ", \"scratchpad\": {\"addr\": \"0x%08X\", \"len\": %zu, \"hex\": \"", kReportScratchpad, n);
    report_append_hex(t, scratchpad, n);
    // Closes the hex string, the scratchpad object and then "ram_peeks" itself.
    append_fmt(t, "\"}},\n");
}

// ---- 5.-7. The overlay loader, recursion markers, other layers ----

void append_overlay_loader(ReportText &t)
{
    PsxOverlayLoaderDiag d{};
    g_psx_report.overlay_loader_diag(&d);
    const int resimulating = g_psx_host.netplay_resimulating() ? 1 : 0;
    append_fmt(t, "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n", d.inprogress,
               d.load_freeze);
    // "loads_allowed" is derived here, not supplied by the loader: 1 only when neither the freeze
    // nor a resimulation is on.
    append_fmt(t, "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n", resimulating,
               !d.load_freeze && !resimulating ? 1 : 0);
    append_fmt(t, "    \"active\": %d,\n    \"valid_count\": %d,\n    \"registered\": %d,\n", d.active, d.valid_count,
               d.registered);
    append_fmt(t, "    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n    \"last_file_found\": %d,\n",
               d.regions_checked, d.last_crc, d.last_file_found);
    append_fmt(t, "    \"loads\": %llu,\n    \"invalidations\": %llu,\n    \"revalidations\": %llu,\n", ull(d.loads),
               ull(d.invalidations), ull(d.revalidations));
    append_fmt(t, "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n",
               ull(d.stale_blocked), ull(d.disp_native), ull(d.disp_interp));
    close_section(t);
}

// Nothing records recent functions or a recursion marker in this system.
void append_recursion(ReportText &t)
{
    append_fmt(t, "  \"recursion_func\": \"0x00000000\",\n");
    append_fmt(t, "  \"recent_fn\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []\n");
    close_section(t);
}

// The producer's text as one piece: with its key as a member, or unchanged.
void append_fragment(ReportText &t, const Fragment &f)
{
    const size_t n = g_psx_report.report_fragment(f.which, s_report.fragment, f.limit);
    // A fragment is taken whole or left out. Zero means the producer has nothing; a length above
    // the limit cannot describe text that lies in the buffer.
    if (n == 0 || n > f.limit)
        return;
    // Such a producer must supply complete member lines with their trailing commas, as nothing is
    // added around them.
    if (!f.key) {
        report_append(t, s_report.fragment, n);
        return;
    }
    // The key, the text and the comma are three appends, and a nearly full buffer may refuse a
    // later one. Going back to the old position removes the part already written, which would
    // break the JSON.
    const size_t at = t.pos;
    if (!append_fmt(t, "  \"%s\": ", f.key) || !report_append(t, s_report.fragment, n) || !append_fmt(t, ",\n"))
        t.pos = at;
}

// ---- 8. The first write ----

void write_file(const ReportText &t, size_t length)
{
    crash_write_file(kReportFile, t.buf, length);
}

void write_before_walk(ReportText &t)
{
    // The copy shares the buffer but has its own position, so t does not move. If t stands at
    // 1000, the ending takes 25 bytes, 1025 are written to the file, and the next section
    // overwrites the ending from 1000 on.
    ReportText tail = t;
    append_fmt(tail, "  \"native_stack\": null\n}\n");
    write_file(t, tail.pos);
}

// ---- 9. The native stack walk ----

// x86-64 call encodings ending just before a return address v.
bool follows_call(uintptr_t v)
{
    // Reads up to 6 bytes before v, so the caller must first have checked that v lies far enough
    // inside the program's code.
    const auto *p = reinterpret_cast<const uint8_t *>(v);
    // A relative call is E8 and four offset bytes, so its opcode is 5 bytes before the return
    // address; the form through rip is FF 15 and four bytes, 6 in all. A match is a hint only:
    // stale slots and chance values pass too.
    return p[-5] == 0xE8 ||                                                    // call rel32
           (p[-3] == 0xFF && ((p[-2] & 0xF8) == 0x10 || (p[-2] & 0xF8) == 0xD0)) || // call [reg] / reg
           (p[-6] == 0xFF && p[-5] == 0x15) ||                                 // call [rip+disp32]
           (p[-4] == 0xFF && (p[-3] & 0xF8) == 0x50);                          // call [reg+disp8]
}

void count_rva(uint32_t rva)
{
    for (uint32_t i = 0; i < s_report.histogram_used; ++i)
        if (s_report.histogram_rva[i] == rva) {
            ++s_report.histogram_n[i];
            return;
        }
    // Once 24 distinct values are held, new ones are ignored while the known ones keep counting.
    // The histogram thus shows the first values met, not necessarily the most frequent.
    if (s_report.histogram_used < kHistogramRvas) {
        s_report.histogram_rva[s_report.histogram_used] = rva;
        s_report.histogram_n[s_report.histogram_used++] = 1;
    }
}

// Consecutive equal return addresses, folded into one entry so that deep recursion stays short.
// emitted counts the entries printed so far and is not reset between runs.
struct Run {
    uint32_t rva;
    uint64_t n;
    uint32_t emitted;
};

void emit_run(ReportText &t, Run &run)
{
    // The zero test covers a walk that found nothing. Runs past the 256th are not printed but
    // still count in the total and the histogram.
    if (run.n == 0 || run.emitted >= kWalkRuns)
        return;
    append_fmt(t, "%s{\"rva\": \"0x%X\", \"n\": %llu}", run.emitted ? "," : "", run.rva, ull(run.n));
    ++run.emitted;
}

// Reads the stack upwards from start to the end of its region, keeping
// the slots that look like return addresses into the program's code.
void walk_stack(ReportText &t, uintptr_t start)
{
    const psx::ExecutableImage &image = s_report.image;
    const psx::MemRegion *stack = psx::memory_map_find(s_report.map, start);
    Run run{0, 0, 0};
    uint64_t total = 0;
    // The histogram is static, so an earlier report's counts would otherwise be carried on.
    s_report.histogram_used = 0;
    append_fmt(t, "    \"frames\": [");
    // A start outside every known region gives a null stack and no frames. slot + 8 <= end keeps
    // the last read from crossing the end of the region.
    for (uintptr_t slot = start; stack && stack->readable && slot + 8 <= stack->end && total < kWalkCandidates;
         slot += 8) {
        const uintptr_t v = read_stack_slot(slot);
        // The bounds come first because follows_call reads the bytes before v; the 7 spare bytes
        // at the low end keep those reads inside the code. Testing in the other order could fault
        // on any stray stack value.
        if (v < image.text_lo + 7 || v >= image.text_hi || !follows_call(v))
            continue;
        const uint32_t rva = static_cast<uint32_t>(v - image.base);
        ++total;
        count_rva(rva);
        // Slots that were rejected in between do not end a run. Return addresses A, A, B, A print
        // as A 2, B 1, A 1, while the histogram holds A 3, B 1 and the total is 4.
        if (run.n && run.rva != rva) {
            emit_run(t, run);
            run.n = 0;
        }
        run.rva = rva;
        ++run.n;
    }
    // The loop prints a run only when the next one begins, so the last is still pending here.
    emit_run(t, run);
    append_fmt(t, "],\n    \"total_frames\": %llu,\n    \"runs_emitted\": %u,\n    \"histogram\": [", ull(total),
               run.emitted);
    for (uint32_t i = 0; i < s_report.histogram_used; ++i)
        append_fmt(t, "%s{\"rva\": \"0x%X\", \"n\": %llu}", i ? "," : "", s_report.histogram_rva[i],
                   ull(s_report.histogram_n[i]));
    append_fmt(t, "]\n");
}

void append_native_stack(ReportText &t, const PsxHostFault *fault)
{
    const psx::ExecutableImage &image = s_report.image;
    append_fmt(t, "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n", ull(image.base));
    append_fmt(t, "    \"text_lo_rva\": \"0x%llX\",\n    \"text_hi_rva\": \"0x%llX\",\n",
               ull(image.text_found ? image.text_lo - image.base : 0),
               ull(image.text_found ? image.text_hi - image.base : 0));
    // Without the code range or the map nothing can be walked; the same keys are written with
    // empty values.
    if (!image.text_found || !s_report.map_read) {
        append_fmt(t, "    \"frames\": [],\n    \"total_frames\": 0,\n    \"runs_emitted\": 0,\n    \"histogram\": []\n");
    } else {
        const psx::FaultRegisters regs = psx::fault_registers(fault ? fault->ucontext : nullptr);
        volatile uintptr_t here = 0;
        // Without valid fault registers the walk starts at this function's own local, rounded down
        // to a multiple of 8, and so covers this frame and its callers.
        const uintptr_t start = regs.valid ? regs.sp : reinterpret_cast<uintptr_t>(&here) & ~uintptr_t{7};
        walk_stack(t, start);
    }
    close_section(t);
}

// ---- 10.-13. Rings of the layers above ----

void append_dispatch_tail(ReportText &t)
{
    const uint64_t total = g_psx_host.crash_dispatch_seq();
    const uint64_t count = total < kDispatchTail ? total : kDispatchTail; // the ring holds 65,536 > 256
    static_assert(kDispatchTail <= kDispatchRing);
    append_fmt(t, "  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"addrs\": [", ull(total),
               ull(count));
    // Oldest first. The mask turns a running number into a ring index: with a total of 70000 the
    // first is 70000 - 256 = 69744, which is index 4208.
    for (uint64_t k = 0; k < count; ++k)
        append_fmt(t, "%s\"0x%08X\"", k ? "," : "",
                   g_psx_host.crash_dispatch_ring_get(static_cast<uint16_t>((total - count + k) & 0xFFFF)));
    append_fmt(t, "]\n");
    close_section(t);
}

void append_unknown_dispatch_tail(ReportText &t)
{
    const uint64_t total = g_psx_report.unknown_dispatch_total();
    const uint64_t count = total < kUnknownTail ? total : kUnknownTail;
    append_fmt(t, "  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"entries\": [",
               ull(total), ull(count));
    // Entries are asked for by running number, oldest first: with a total of 120 these are 70 to
    // 119, and with 0 the loop does not run.
    for (uint64_t k = 0; k < count; ++k) {
        PsxUnknownDispatchDiag r{};
        g_psx_report.unknown_dispatch_get(total - count + k, &r);
        append_fmt(t,
                   "%s{\"seq\": %llu, \"addr\": \"0x%08X\", \"phys\": \"0x%08X\", \"ra\": \"0x%08X\", \"a0\": "
                   "\"0x%08X\", \"a1\": \"0x%08X\", \"frame\": %u}",
                   k ? "," : "", ull(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    append_fmt(t, "]\n");
    close_section(t);
}

void append_segment_misses(ReportText &t)
{
    uint32_t pcs[kSegmentTop], homes[kSegmentTop], kinds[kSegmentTop];
    uint64_t counts[kSegmentTop];
    uint32_t n = g_psx_report.segment_miss_summary(pcs, homes, counts, kinds, kSegmentTop);
    // The arrays hold 50 entries, so a larger returned count must not drive the loop below.
    n = n < kSegmentTop ? n : kSegmentTop;
    append_fmt(t, "  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
               ull(g_psx_report.segment_miss_total()), g_psx_report.segment_miss_unique());
    for (uint32_t i = 0; i < n; ++i) {
        append_fmt(t, "%s{\"pc\": \"0x%08X\", \"home\": \"0x%08X\", \"count\": %llu, \"kind\": \"", i ? "," : "",
                   pcs[i], homes[i], ull(counts[i]));
        report_append_escaped(t, g_psx_report.segment_miss_kind_name(static_cast<int>(kinds[i])), ReportEscape::Drop,
                              kReasonLimit);
        append_fmt(t, "\"}");
    }
    append_fmt(t, "]\n");
    close_section(t);
}

void append_dirty_block_tail(ReportText &t)
{
    PsxDirtyBlockDiag last{};
    // The hook gives only the most recent block, so "count" is 1 or 0; last is printed only when
    // the total says there was one.
    const uint64_t total = g_psx_report.dirty_block_last(&last);
    append_fmt(t, "  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [", ull(total),
               total ? 1 : 0);
    if (total)
        append_fmt(t,
                   "{\"seq\": %llu, \"target\": \"0x%08X\", \"ra\": \"0x%08X\", \"a0\": \"0x%08X\", \"a1\": "
                   "\"0x%08X\", \"frame\": %u}",
                   ull(last.seq), last.target, last.ra, last.a0, last.a1, last.frame);
    append_fmt(t, "]\n");
    // This section ends the report: it omits its comma and closes the outer object, so nothing may
    // be appended after it.
    close_section(t, true);
    append_fmt(t, "}\n");
}

} // namespace

void crash_report_prepare(void)
{
    s_report.image = psx::executable_image_query();
    s_report.image_known = true;
}

void crash_report_write(const char *reason, const PsxHostFault *fault)
{
    // The query is not made inside a handler. If nothing prepared it earlier, the image stays
    // zeroed and the native stack section comes out empty.
    if (!s_report.image_known && !crash_in_signal_handler())
        crash_report_prepare();
    ReportText t{s_report.text, sizeof s_report.text, 0};
    // Read anew for each report, since mappings change while the program runs, and before the
    // sections that look addresses up in it.
    s_report.map_read = psx::memory_map_read(s_report.map);
    append_header(t, reason);
    append_interp_unsupported(t);
    // Without a host fault the "seh" key is absent altogether, not null.
    if (fault)
        append_seh(t, *fault);
    append_cpu(t);
    append_ram_peeks(t);
    append_overlay_loader(t);
    append_recursion(t);
    for (const Fragment &f : kFragments)
        append_fragment(t, f);
    // Every section before this one ends with a comma, which the null member then follows. The
    // file written here lacks the dispatch, segment and dirty block sections, as they come after
    // the walk.
    write_before_walk(t);
    append_native_stack(t, fault);
    append_dispatch_tail(t);
    append_unknown_dispatch_tail(t);
    append_segment_misses(t);
    append_dirty_block_tail(t);
    // Replaces the shorter file from before the walk.
    write_file(t, t.pos);
}
