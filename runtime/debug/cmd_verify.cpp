// The execution checks: the block and function lockstep verifiers' windows
// and reports, the parity and device trace rings, and the interpreter
// boundary probe's trips, watch list and report.
#include "debug_handlers_internal.h"
#include "device_dump.h"
#include "debug_reply.h"

#include "overlay/boundary_probe.h"
#include "overlay/lockstep.h"
#include "savestate/event_ring.h"
#include "savestate/parity_trace.h"
#include "savestate/parity_trace_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

using u64 = unsigned long long;

constexpr int32_t kLockstepBytes = 4096;
constexpr int32_t kLockstepFuncBytes = 8192;
constexpr int32_t kXprobeBytes = 56000;
// 12 MiB, or 12,582,912 bytes, allocated anew for each parity or device dump.
constexpr size_t kDumpTextBytes = 12u << 20;
// The dump buffer less 2048 bytes, one kRecordBytes. It must be adjusted whenever either of those
// sizes changes.
constexpr size_t kParityTextLimit = 12580864;
// The dump buffer less 256 bytes, enough for one short device event and the closing tail.
constexpr size_t kDeviceTextLimit = 12582656;
constexpr size_t kRecordBytes = 2048;
constexpr size_t kTargetsBytes = 512;
constexpr size_t kWatchBytes = 768;
// 24 bytes below kWatchBytes. An address takes at most 13 characters with its comma, so one begun
// just under the limit still fits with its terminator.
constexpr size_t kWatchTextLimit = 744;
// Holds any 64-bit number as text: 20 decimal digits at most, or 18 characters in hex with the
// prefix.
constexpr size_t kCycleBytes = 32;

// "record_only" first, then the window when both ends are given.
void apply_lockstep(const char *line, void (*set_record_only)(int32_t), void (*set_window)(uint64_t, uint64_t))
{
    // -1 marks an absent parameter, which leaves 0 usable as a real value for all three.
    const int32_t lo = json_get_int(line, "lo", -1);
    const int32_t hi = json_get_int(line, "hi", -1);
    const int32_t record_only = json_get_int(line, "record_only", -1);
    if (record_only >= 0)
        set_record_only(record_only);
    // One end without the other is ignored and the former window stays.
    if (lo >= 0 && hi >= 0)
        set_window(static_cast<uint64_t>(lo), static_cast<uint64_t>(hi));
}

void send_report(int id, const char *key, int32_t size, int32_t (*report)(char *, int32_t))
{
    // The nothrow form returns null where plain new would throw, so running out of memory becomes
    // an ordinary error reply.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    // Ends the string up front, so the %s below has a terminator to stop at even if the report
    // writes nothing.
    buf[0] = '\0';
    report(buf.get(), size);
    // The report is inserted without quotes, so it has to be a complete JSON value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, buf.get());
}

// reset first, then arm when "arm" is 0 or 1.
void apply_ctl(const char *line, void (*reset)(void), void (*arm)(int))
{
    // Because the reset comes first, a single command with reset 1 and arm 1 starts from an empty
    // trace. Without parameters neither call is made and the command is a query.
    if (json_get_int(line, "reset", 0) != 0)
        reset();
    const int32_t on = json_get_int(line, "arm", -1);
    if (on == 0 || on == 1)
        arm(on);
}

uint64_t cycle_param(const char *line, const char *key, uint64_t def)
{
    // Cycle counts travel as strings because json_get_int yields only 32 bits. Base 0 accepts
    // decimal, hex with 0x, and octal after a leading 0, so "010" is 8; text without a number
    // gives 0.
    char text[kCycleBytes];
    if (!json_get_str(line, key, text, sizeof text))
        return def;
    return std::strtoull(text, nullptr, 0);
}

// Decides what a parity dump may fold. Sequence, cycle, frame, pc, ra, sp and the ww fields are
// not compared, so records that count as the same may still differ in them.
bool same_event(const ParityRecord &a, const ParityRecord &b)
{
    if (a.kind != b.kind || a.epc != b.epc || a.state != b.state)
        return false;
    for (uint32_t i = 0; i < PARITY_TRACE_WATCHES; i++)
        if (a.w[i] != b.w[i])
            return false;
    return true;
}

int format_parity(char *out, const ParityRecord &r, uint32_t reps, bool first)
{
    // The six watch columns are written out one by one, so a change to PARITY_TRACE_WATCHES must
    // be carried through the format and its arguments. The return value is the length that
    // append_piece expects.
    return std::snprintf(
        out, kRecordBytes,
        "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
        "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
        "\"target\":\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
        "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
        "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
        "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
        first ? "" : ",", static_cast<u64>(r.seq), r.frame, static_cast<u64>(r.cycle), reps, parity_kind_str(r.kind),
        r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target, r.w[0], r.w[1], r.w[2], r.w[3], r.w[4], r.w[5],
        r.wwpc[0], r.wwpc[1], r.wwpc[2], r.wwpc[3], r.wwpc[4], r.wwpc[5], static_cast<u64>(r.wwcy[0]),
        static_cast<u64>(r.wwcy[1]), static_cast<u64>(r.wwcy[2]), static_cast<u64>(r.wwcy[3]),
        static_cast<u64>(r.wwcy[4]), static_cast<u64>(r.wwcy[5]), r.wwf[0], r.wwf[1], r.wwf[2], r.wwf[3], r.wwf[4],
        r.wwf[5], r.wwt[0], r.wwt[1], r.wwt[2], r.wwt[3], r.wwt[4], r.wwt[5]);
}

// Appends piece to text at *len when it fits below cap.
void append_piece(char *text, size_t cap, size_t *len, const char *piece, int n)
{
    // A piece goes in whole or not at all, so the text never ends in the middle of an object. The
    // extra 1 keeps room for the terminator; a formatting error, given as a negative n, adds
    // nothing.
    if (n <= 0 || *len + static_cast<size_t>(n) + 1 >= cap)
        return;
    std::memcpy(text + *len, piece, static_cast<size_t>(n));
    *len += static_cast<size_t>(n);
    text[*len] = '\0';
}

} // namespace

void handle_lockstep(int id, const char *line)
{
    // Settings are applied before the report is taken, so without parameters this only reads the
    // current state.
    apply_lockstep(line, ls_set_record_only, ls_set_window);
    send_report(id, "lockstep", kLockstepBytes, ls_get_diverge_json);
}

void handle_lockstep_func(int id, const char *line)
{
    apply_lockstep(line, ls_func_set_record_only, ls_func_set_window);
    send_report(id, "lockstep_func", kLockstepFuncBytes, ls_get_func_json);
}

void handle_parity_dump(int id, const char *line)
{
    const uint32_t count =
        static_cast<uint32_t>(clamped_count(line, "count", PARITY_TRACE_CAPACITY, 1, PARITY_TRACE_CAPACITY));
    const bool fold = json_get_int(line, "transitions", 0) != 0;
    std::unique_ptr<ParityRecord[]> records(new (std::nothrow) ParityRecord[count]);
    std::unique_ptr<char[]> text(new (std::nothrow) char[kDumpTextBytes]);
    if (!records || !text) {
        send_error(id, "oom");
        return;
    }
    const uint32_t n = parity_trace_get(records.get(), count);
    // "count" is the number of records fetched, while "emitted" at the end is the number of
    // objects written; folding or the text limit makes them differ.
    size_t len = static_cast<size_t>(std::snprintf(
        text.get(), kDumpTextBytes, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
        id, static_cast<u64>(parity_trace_total()), parity_trace_is_armed(), parity_trace_is_frozen(), n));
    uint32_t emitted = 0, reps = 1;
    char piece[kRecordBytes];
    // Stops once less than one record's room remains, which leaves space for the closing tail and
    // keeps the JSON complete.
    for (uint32_t i = 0; i < n && len <= kParityTextLimit; i++) {
        const ParityRecord &r = records[i];
        // Only records of kind 0 are folded, and the last of a run is the one written. Of three
        // equal records the first two raise reps to 3, then the third is printed with its own seq
        // and cycle. The i + 1 < n test keeps the comparison inside the fetched records.
        if (fold && r.kind == 0 && i + 1 < n && same_event(r, records[i + 1])) {
            reps++;
            continue;
        }
        append_piece(text.get(), kDumpTextBytes, &len, piece, format_parity(piece, r, reps, emitted == 0));
        emitted++;
        // The next record starts a run of its own.
        reps = 1;
    }
    const int tail = std::snprintf(piece, sizeof piece, "],\"emitted\":%u}\n", emitted);
    append_piece(text.get(), kDumpTextBytes, &len, piece, tail);
    debug_server_send_line(text.get());
}

void handle_parity_ctl(int id, const char *line)
{
    apply_ctl(line, parity_trace_reset, parity_trace_arm);
    // Read after the changes above, so the reply shows the state the command left behind.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(), static_cast<u64>(parity_trace_total()));
}

void handle_devtrace_dump(int id, const char *line)
{
    const uint32_t count =
        static_cast<uint32_t>(clamped_count(line, "count", 65536, 1, static_cast<int32_t>(DEVICE_TRACE_CAPACITY)));
    const uint64_t cyc_lo = cycle_param(line, "cyc_lo", 0);
    const uint64_t cyc_hi = cycle_param(line, "cyc_hi", UINT64_MAX);
    const int32_t src = json_get_int(line, "src", -1);
    std::unique_ptr<DeviceTraceRecord[]> records(new (std::nothrow) DeviceTraceRecord[count]);
    std::unique_ptr<char[]> text(new (std::nothrow) char[kDumpTextBytes]);
    if (!records || !text) {
        send_error(id, "oom");
        return;
    }
    const uint32_t n = device_trace_get(records.get(), count);
    size_t len = static_cast<size_t>(
        std::snprintf(text.get(), kDumpTextBytes, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[",
                      id, static_cast<u64>(device_trace_total()), device_trace_is_armed(), n));
    uint32_t emitted = 0;
    char piece[kRecordBytes];
    for (uint32_t i = 0; i < n && len <= kDeviceTextLimit; i++) {
        const DeviceTraceRecord &r = records[i];
        // The cycle window includes cyc_lo and excludes cyc_hi: 100 to 200 keeps cycle 100 and
        // drops 200. A negative src accepts every source. The filters see only the records already
        // fetched, so count limits what is searched, not what is written.
        if (r.cycle < cyc_lo || r.cycle >= cyc_hi || (src >= 0 && r.source != static_cast<uint32_t>(src)))
            continue;
        // The comma depends on emitted and not on i, since filtered records may come before the
        // first one written.
        const int t = std::snprintf(piece, sizeof piece,
                                    "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                                    emitted ? "," : "", static_cast<u64>(r.seq), static_cast<u64>(r.cycle), r.frame,
                                    r.source, device_source_str(r.source), r.value);
        append_piece(text.get(), kDumpTextBytes, &len, piece, t);
        emitted++;
    }
    const int tail = std::snprintf(piece, sizeof piece, "],\"emitted\":%u}\n", emitted);
    append_piece(text.get(), kDumpTextBytes, &len, piece, tail);
    debug_server_send_line(text.get());
}

void handle_devtrace_ctl(int id, const char *line)
{
    apply_ctl(line, device_trace_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          static_cast<u64>(device_trace_total()));
}

void handle_xprobe(int id, const char *)
{
    send_report(id, "xprobe", kXprobeBytes, dirty_ram_xprobe_json);
}

void handle_xprobe_arm(int id, const char *line)
{
    // All three values are passed on every time, so a command that names only one of them sets the
    // other two to 0.
    const int32_t frame_trip = json_get_int(line, "frame_trip", 0);
    const int32_t stk_kb = json_get_int(line, "stk_kb", 0);
    const int32_t warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                          stk_kb, warmup);
}

void handle_xprobe_watch(int id, const char *line)
{
    char targets[kTargetsBytes];
    // Without targets the watch list stays as it is and the command only lists it.
    if (json_get_str(line, "targets", targets, sizeof targets))
        dirty_ram_xprobe_watch_set(targets);
    const int32_t n = dirty_ram_xprobe_watch_count();
    char list[kWatchBytes] = "";
    size_t len = 0;
    // The list ends when its text reaches the limit, after at most 58 addresses, while "count"
    // still gives the full n.
    for (int32_t i = 0; i < n && len < kWatchTextLimit; i++) {
        uint32_t address = 0;
        if (!dirty_ram_xprobe_watch_get(i, &address))
            continue;
        len += static_cast<size_t>(
            std::snprintf(list + len, sizeof list - len, "%s\"0x%08X\"", len ? "," : "", address));
    }
    // Begins with its own comma because it follows the closing bracket of the array directly; with
    // targets present it is empty and the reply has no note.
    const char *note = n ? ""
                         : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what "
                           "the game calls; pass targets=0x... to watch\"";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, n, list, note);
}
