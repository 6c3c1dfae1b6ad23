// The function-entry trace (which functions it records, and windows of
// what it recorded), the cycle watch and the PC probes. The trace is
// filled by the dispatcher's per-dispatch hook; the cycle watch by the
// dirty-RAM dispatcher's check; nothing samples the PC probes, so their
// dump shows the armed PCs with zero counters.
#include "debug_probes.h"
#include "device_dump.h"
#include "trace_handlers_internal.h"

#include "savestate/fntrace.h"

#include <cstdlib>

namespace {

using u64 = unsigned long long;

constexpr int32_t kFntraceCountMax = static_cast<int32_t>(FNTRACE_RING_RECORDS);
constexpr size_t kFntraceReplyBytes = 4u << 20;
// The dump stops adding entries once its text passes this mark, 256 bytes short of the 4 MiB
// buffer. An entry takes at most 196 characters, counting a 20-digit sequence number and its
// comma, and the closing text about two dozen more, so the last entry and the tail still fit. A
// longer entry format needs a wider gap.
constexpr size_t kFntraceReplyLimit = 0x3FFF00;
constexpr int32_t kCycHitsMax = 1024;
constexpr int32_t kPcProbeSamplesMax = 64;
constexpr size_t kPcListBytes = 512;

// The part of the function-entry ring a dump walks: lo .. hi - 1, oldest
// first in window mode, else the whole retained ring newest first.
struct FntraceWindow {
    bool window = false;
    uint64_t lo = 0, hi = 0;
};

// Reads a 64-bit number sent as text. Base 0 accepts decimal, 0x hex and leading-zero octal; text
// without digits yields 0 and still counts as present. A missing key leaves *out untouched, so the
// caller sets the default first.
bool seq_param(const char *line, const char *key, uint64_t *out)
{
    char text[32];
    if (!json_get_str(line, key, text, sizeof text))
        return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

// seq_hi of 0 or above the total reaches the newest entry; seq_lo is
// raised to the oldest entry held and kept at most hi.
FntraceWindow fntrace_window(const char *line, uint64_t total, uint64_t oldest)
{
    FntraceWindow w;
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = seq_param(line, "seq_lo", &seq_lo);
    const bool has_hi = seq_param(line, "seq_hi", &seq_hi);
    w.window = has_lo || has_hi;
    // Subtracting 1 from an unsigned 0 wraps to the largest value, so one comparison sends both 0
    // and anything above total to total. With total 100, a seq_hi of 0 or 150 gives 100, while 50
    // stays 50.
    w.hi = seq_hi - 1 >= total ? total : seq_hi;
    w.lo = seq_lo > oldest ? seq_lo : oldest;
    // An interval wholly before the oldest entry would otherwise have lo above hi, and the
    // unsigned hi - lo in the dump loop would wrap to a huge count. With oldest 40, a request for
    // 10 to 20 becomes the empty 20 to 20.
    if (w.lo > w.hi)
        w.lo = w.hi;
    if (!w.window) {
        w.lo = oldest;
        w.hi = total;
    }
    return w;
}

// The ring words are read by position: w[0] is the frame, w[1] the target and w[2] to w[8] the
// registers. The caller passes a comma as sep for entries after the first.
void fntrace_entry(DumpText *t, uint64_t seq, const PsxFntraceEntry &e, const char *sep)
{
    const uint32_t *w = e.w;
    dump_put(t,
             "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
             "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
             sep, u64(seq), w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[0]);
}

} // namespace

// ---- The function-entry trace ----

void handle_fntrace_arm(int id, const char *line)
{
    uint32_t target = 0;
    if (!json_hex_param(line, "target", &target)) {
        send_error(id, "missing target");
        return;
    }
    // A target of 0 asks to disarm everything, while a missing target is an error. This reply
    // carries no target or armed count.
    if (target == 0) {
        fntrace_arm_clear();
        send_ok(id);
        return;
    }
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char *)
{
    fntrace_arm_clear();
    send_ok(id);
}

void handle_fntrace_armed(int id, const char *)
{
    const uint32_t n = fntrace_arm_count();
    DumpText t;
    // A listed target takes 13 characters with its quotes and comma, so 16 for each and 128 for
    // the text around the list are enough.
    if (!dump_text_reserve(id, &t, n * 16 + 128))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
    for (uint32_t i = 0; i < n; ++i)
        dump_put(&t, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_fntrace_clear(int id, const char *)
{
    fntrace_clear();
    send_ok(id);
}

void handle_fntrace_dump(int id, const char *line)
{
    // The target range is half-open: target_lo is included and target_hi is not. To pick out one
    // function at 0x80010000, pass 0x80010000 and 0x80010001.
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    json_get_hex(line, "target_lo", &target_lo);
    json_get_hex(line, "target_hi", &target_hi);
    const int32_t count = clamped_count(line, "count", 256, 1, kFntraceCountMax);
    // A ring that does not exist counts as a total of 0, which leaves the loop nothing to walk, so
    // the null pointer is not indexed.
    const uint64_t total = g_fntrace_ring ? g_fntrace_seq : 0;
    const uint64_t oldest = ring_oldest(total, FNTRACE_RING_RECORDS);
    const FntraceWindow w = fntrace_window(line, total, oldest);
    DumpText t;
    if (!dump_text_reserve(id, &t, kFntraceReplyBytes))
        return;
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
             "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
             id, u64(total), u64(total - oldest), u64(w.window ? w.lo : 0), u64(w.window ? w.hi : 0), target_lo,
             target_hi, fntrace_arm_count());
    int emitted = 0;
    for (uint64_t k = 0; k < w.hi - w.lo && emitted < count; ++k) {
        // Sequence numbers run on past the ring size and the modulo finds the slot. With oldest 40
        // and total 100, a request for 10 to 50 visits 40 up to 49, and one without a window
        // visits 99 down to 40. Entries outside the target range do not use up count.
        const uint64_t seq = w.window ? w.lo + k : w.hi - 1 - k;
        const PsxFntraceEntry &e = g_fntrace_ring[seq % FNTRACE_RING_RECORDS];
        if (e.w[1] < target_lo || e.w[1] >= target_hi)
            continue;
        if (t.pos > kFntraceReplyLimit)
            break;
        fntrace_entry(&t, seq, e, emitted ? "," : "");
        ++emitted;
    }
    dump_put(&t, "],\"emitted\":%d}", emitted);
    dump_text_send(&t);
}

// ---- The cycle watch ----

void handle_cyc_watch(int id, const char *line)
{
    uint32_t pc = 0, end = 0;
    if (!json_hex_param(line, "pc", &pc)) {
        send_error(id, "cyc_watch requires pc");
        return;
    }
    json_get_hex(line, "end", &end);
    // An omitted end stays 0. The reply is read back from the probe state after arming, so it
    // shows the stored addresses and hit limit, with region 1 only if the physical end is not 0.
    debug_cyc_watch_arm(pc, end, clamped_count(line, "n", 16, 1, kCycHitsMax));
    const DebugProbes &p = debug_probes();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, p.cyc_anchor_raw, p.cyc_anchor_phys, p.cyc_end_raw, p.cyc_end_phys,
                          p.cyc_end_phys ? 1 : 0, static_cast<unsigned>(p.cyc_max_hits));
}

void handle_cyc_watch_dump(int id, const char *)
{
    const DebugProbes &p = debug_probes();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, p.cyc_anchor_raw, p.cyc_anchor_phys, p.cyc_end_raw, p.cyc_end_phys,
                          p.cyc_end_phys ? 1 : 0, p.cyc_armed ? 1 : 0, static_cast<unsigned>(p.cyc_max_hits),
                          p.cyc_hits);
    // The list is cut to the slots the ring has, while hits in the reply still gives the full
    // number.
    const uint32_t n = p.cyc_hits < static_cast<uint32_t>(kCycWatchRing) ? p.cyc_hits : kCycWatchRing;
    for (uint32_t i = 0; i < n; ++i) {
        const CycWatchHit &h = p.cyc_ring[i];
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h.hit, h.pc,
                              u64(h.cycles));
    }
    debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char *)
{
    debug_cyc_watch_clear();
    send_ok(id);
}

// ---- PC probes ----

void handle_pc_probe_arm(int id, const char *line)
{
    // The order matters: the reset starts an empty set, the preset and the list add to it, and the
    // commit returns how many PCs it holds. The reset has already run when a request ends in the
    // error below.
    debug_pc_probe_reset(clamped_count(line, "n", 32, 1, kPcProbeSamplesMax));
    const int32_t intro = json_get_int(line, "kx_intro", 0);
    if (intro != 0)
        debug_pc_probe_add_preset(intro);
    char pcs[kPcListBytes];
    if (json_get_str(line, "pcs", pcs, sizeof pcs))
        pc_probe_parse_list(pcs);
    const int n = debug_pc_probe_commit();
    if (n == 0) {
        send_error(id, "pc_probe_arm needs pcs=... and/or kx_intro=1..5");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"kx_intro\":%d}", id, n,
                          static_cast<unsigned>(debug_probes().pc_probe_sample_max), intro);
}

void handle_pc_probe_dump(int id, const char *)
{
    const DebugProbes &p = debug_probes();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,"
                          "\"slots\":[",
                          id, p.pc_probe_armed, p.pc_probe_n, static_cast<unsigned>(p.pc_probe_sample_max), 0u);
    for (int i = 0; i < p.pc_probe_n; ++i) {
        const PcProbe &s = p.pc_probe[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,"
                              "\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\","
                              "\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
                              "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", s.pc, u64(s.count), s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp,
                              s.last_v0, s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
    }
    // Closes the slots and opens a samples list that stays empty, in keeping with the constant
    // samples_n of 0.
    debug_server_send_line("],\"samples\":[");
    debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char *)
{
    // Passing the current sample limit back in keeps it across the clear.
    debug_pc_probe_reset(debug_probes().pc_probe_sample_max);
    send_ok(id);
}
