// One-shot watches over the guest and what they caught: the dirty-code
// break (the dirty-RAM dispatcher checks every address it is handed), the
// instruction log's gate and freeze (counted by that dispatcher), the
// call/return watch (recorded by the interpreter's call bridge), and the
// freeze-target, s3-smear and return-address-load snapshots, which nothing
// fills in this build: those commands store their parameters and report
// zeros. A parameter whose value is not a number counts as absent.
#include "debug_rings.h"
#include "device_dump.h"
#include "trace_handlers_internal.h"

#include "overlay/dirty_ram.h"
#include "overlay/interp_bridge.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using u64 = unsigned long long;

// Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Enough for all 32 registers: the first member takes 19 characters and each of the others 18 with
// its comma, 577 in all. Buffers handed to regs_text must have this size.
constexpr size_t kRegsBytes = 1024;
constexpr size_t kCallretEntryBytes = 512;

// Indexed by MIPS register number, so the order is fixed: entry 29 is sp and entry 31 is ra.
const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// A hexadecimal parameter that is there and reads as a number.
bool number_param(const char *line, const char *key, uint32_t *out)
{
    // On every false return *out is left untouched. Callers rely on this when they pass a global
    // directly, so that a missing key keeps the old setting.
    char text[32];
    if (!json_get_str(line, key, text, sizeof text))
        return false;
    // Only the first digit after an optional 0x is tested. "0x" alone and "zz" are refused, while
    // "0x80010000" passes on its 8 and json_get_hex then reads the value from the line itself.
    const char *digits = text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text + 2 : text;
    if (!std::isxdigit(static_cast<unsigned char>(digits[0])))
        return false;
    json_get_hex(line, key, out);
    return true;
}

// "disarm" as a non-zero number or the word true.
bool disarm_asked(const char *line)
{
    char text[32];
    if (!json_get_str(line, "disarm", text, sizeof text))
        return false;
    if (std::strcmp(text, "true") == 0)
        return true;
    // Base 0 accepts decimal, 0x and octal forms. Text without digits, such as "false", leaves end
    // at the start and counts as not asked.
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    return end != text && v != 0;
}

// The 32 registers as "name":"0x%08X" members.
void regs_text(char *out, const uint32_t *gpr)
{
    size_t pos = 0;
    out[0] = '\0';
    // snprintf returns the length it wanted to write, so pos could pass the buffer size. The test
    // on pos ends the loop before kRegsBytes - pos could wrap around to a huge size.
    for (int r = 0; r < 32 && pos < kRegsBytes; ++r)
        pos += static_cast<size_t>(std::snprintf(out + pos, kRegsBytes - pos, "%s\"%s\":\"0x%08X\"", r ? "," : "",
                                                 kRegNames[r], gpr[r]));
}

const char *truth(bool b)
{
    return b ? "true" : "false";
}

// Clears the window and also the sequence number. As the dump takes its count from that number,
// records made earlier are no longer listed.
void callret_disarm()
{
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

// Keys ending in _b hold the registers before the call and those ending in _a the end_ values
// taken afterwards. The separator comes from the caller, which knows whether this is the first
// record.
void callret_record(DumpText *t, const PsxCallRetRecord &r, const char *sep)
{
    dump_put(t,
             "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
             "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
             "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
             "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
             sep, u64(r.cycle), r.frame, r.pc, r.target, r.outcome, r.sp, r.ra, r.s0, r.s3, r.end_pc, r.end_ra,
             r.end_sp, r.end_s0, r.end_s3, r.end_v0, r.end_bail, r.end_rfe_pending, r.end_escape_reason,
             r.end_in_exception, r.static_hits, r.blocks_run, r.exception_entries, r.end_func_addr);
}

// The newest 64 records at most, oldest first.
void callret_dump(int id)
{
    // Read once, so the number of entries, the first one and the reported total agree with each
    // other.
    const uint64_t total = g_callret_seq;
    const uint64_t n = total < PSX_CALLRET_RING ? total : PSX_CALLRET_RING;
    DumpText t;
    if (!dump_text_reserve(id, &t, n * kCallretEntryBytes + 512))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[",
             id, truth(callret_armed()), g_callret_lo, g_callret_hi, u64(total));
    // The sequence number modulo the ring size gives the slot. With a ring of 64 and a total of
    // 70, this walks 6 to 69, that is slots 6 to 63 and then 0 to 5. The limit on t.pos leaves
    // about 600 bytes of the reserved text for the last record and the closing brackets.
    for (uint64_t seq = total - n; seq < total && t.pos < n * kCallretEntryBytes - 88; ++seq)
        callret_record(&t, g_callret_ring[seq % PSX_CALLRET_RING], seq > total - n ? "," : "");
    dump_put(&t, "]}");
    dump_text_send(&t);
}

} // namespace

// ---- The dirty-code break ----

void handle_dirty_break_range(int id, const char *line)
{
    // Both bounds must be present and in order before the break is armed, so a bad request leaves
    // an earlier range as it was.
    uint32_t lo = 0, hi = 0;
    if (!number_param(line, "lo", &lo)) {
        send_error(id, "missing lo");
        return;
    }
    if (!number_param(line, "hi", &hi)) {
        send_error(id, "missing hi");
        return;
    }
    if (lo >= hi) {
        send_error(id, "invalid range");
        return;
    }
    debug_dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char *)
{
    debug_dirty_break_disarm();
    send_ok(id);
}

// Nothing pauses the guest at a break in this build.
void handle_dirty_break_state(int id, const char *)
{
    // Reading the state changes nothing, so it can be polled. The recorded d.pc is sent under the
    // key target.
    const DirtyBreak &d = debug_dirty_break();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":%s}",
                          id, truth(d.active), d.lo, d.hi, u64(d.hits), d.pc, d.ra, d.a0, d.a1, d.a2, d.a3, d.sp,
                          d.frame, "false");
}

// ---- The instruction log's gate and freeze ----

void handle_dirty_insn_gate(int id, const char *line)
{
    // The globals are passed straight in, so a bound that is not given keeps its value and a
    // request with neither acts as a query. The order of lo and hi is not checked here.
    number_param(line, "lo", &g_insn_gate_lo);
    number_param(line, "hi", &g_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

void handle_insn_freeze(int id, const char *line)
{
    uint32_t addr = 0;
    // The address is kept in physical form. Without addr the earlier one stays, but the steps
    // below still run.
    if (number_param(line, "addr", &addr))
        g_insn_freeze_addr = addr & kPhysMask;
    // nth falls back to 1, not to its earlier value, so a request that only gives addr waits for
    // the first hit.
    g_insn_freeze_nth = static_cast<uint32_t>(json_get_int(line, "nth", 1));
    // Count and frozen flag are cleared together, which restarts the wait. A stale count would
    // carry hits from the previous wait into this one.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char *)
{
    // Changes nothing. Comparing insn_log_seq across two calls shows whether the log is still
    // growing.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}\n",
        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, static_cast<int>(g_insn_log_frozen),
        u64(g_dirty_ram_insn_log_seq));
}

void handle_insn_freeze_target(int id, const char *line)
{
    // Stored as given, without the physical mask that handle_insn_freeze applies. The two resets
    // below run even when target is missing, so every call unfreezes the log and marks the
    // snapshot invalid.
    number_param(line, "target", &g_insn_freeze_on_target);
    g_insn_log_frozen = 0;
    g_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void handle_insn_freeze_snapshot(int id, const char *)
{
    char regs[kRegsBytes];
    // Registers are printed whether or not the snapshot is valid, so a client has to look at valid
    // before using them.
    regs_text(regs, g_freeze_snap_gpr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                          "\"target\":\"0x%08X\",\"regs\":{%s}}\n",
                          id, static_cast<int>(g_freeze_snap_valid), g_freeze_snap_pc, g_freeze_snap_insn,
                          g_freeze_snap_tcb, g_insn_freeze_on_target, regs);
}

// ---- Register watches ----

void handle_s3_smear_watch(int id, const char *line)
{
    uint32_t lo = 0;
    // lo decides whether this is a change or a query: without it hi and excl are ignored and the
    // present state is reported.
    if (number_param(line, "lo", &lo)) {
        g_s3_smear_lo = lo;
        // Cleared before the optional keys are read, so old bounds do not mix with a new lo. With
        // lo at 0x100 and no hi, the window is 0x100 to 0 and armed is false.
        g_s3_smear_hi = 0;
        g_s3_smear_excl = 0;
        number_param(line, "hi", &g_s3_smear_hi);
        number_param(line, "excl", &g_s3_smear_excl);
        g_s3_smear_valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\","
                          "\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, truth(g_s3_smear_lo < g_s3_smear_hi), g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl,
                          static_cast<int>(g_s3_smear_valid), g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old,
                          g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame);
}

void handle_ra_load_watch(int id, const char *line)
{
    // The snapshot is marked invalid only when a new value was stored, so a plain query does not
    // discard it.
    if (number_param(line, "value", &g_ra_load_watch))
        g_ra_load_snap_valid = 0;
    char regs[kRegsBytes];
    regs_text(regs, g_ra_load_snap_gpr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\","
                          "\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{%s}}\n",
                          id, g_ra_load_watch, static_cast<int>(g_ra_load_snap_valid), g_ra_load_snap_pc,
                          g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr, regs);
}

// ---- The call/return watch ----
// Its dump ends without a newline of its own; its other replies with one.

void handle_callret_watch(int id, const char *line)
{
    // Tested first, so disarm wins over lo and hi in the same request.
    if (disarm_asked(line)) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
        return;
    }
    uint32_t lo = 0, hi = 0;
    const bool has_lo = number_param(line, "lo", &lo);
    const bool has_hi = number_param(line, "hi", &hi);
    // No usable lo means a dump, even if hi was given.
    if (!has_lo) {
        callret_dump(id);
        return;
    }
    // A new window restarts the sequence, so later dumps hold only records made under it. An empty
    // window, such as lo equal to hi, is stored as well and answered with ok, but with armed false
    // and a note.
    if (has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        const bool armed = callret_armed() != 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo, hi,
                              truth(armed), armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    // Only a lone lo of 0 disarms. Together with hi, 0 is an ordinary lower bound and was handled
    // above.
    if (lo == 0) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                              "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                              id);
        return;
    }
    // Written out by hand, not through send_error, because the reply also carries the window still
    // in force.
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
                          "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; "
                          "window left unchanged\"}\n",
                          id, truth(callret_armed() != 0), g_callret_lo, g_callret_hi);
}
