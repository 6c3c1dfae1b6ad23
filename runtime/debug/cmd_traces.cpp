// Write-trace and read-trace ranges, byte watchpoints, the capture freeze
// frame, and the write, call-focus, MMIO, read and GP1 trace rings. The
// tables are kept exactly as tools set them, but nothing else consults
// them and nothing records into the rings: their dumps read their
// parameters and answer empty results of a fixed shape, their statistics
// report zero counts with the rings' capacities, and their resets have
// nothing to forget. The rings count as present once the server has
// started its rings; before that the dumps answer "not initialized".
#include "device_dump.h"
#include "debug_probes.h"
#include "debug_rings.h"
#include "trace_handlers_internal.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"

#include <cstdio>

namespace {

// Clears the top three address bits, so the MIPS segment views of one location become equal:
// 0x80010000 and 0xA0010000 both turn into 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// The capacities are reported by the statistics, and two of them also limit a count parameter. No
// ring storage is declared from them here.
constexpr int kWtraceCapacity = 262144;
constexpr int kWtraceAllCapacity = 4194304;
constexpr int kWtraceTransCapacity = 1048576;
constexpr int kCallFocusCapacity = 1048576;
constexpr int kMmioCapacity = 262144;
constexpr int kGp1Capacity = 524288;
// 128 MiB, the most a dump may reserve whatever count is asked for.
constexpr size_t kReplyLimit = 128u << 20;

// An empty ring's dump: its "not initialized" text, its count parameter's
// default and limit, the reply room an entry would take, and the members
// of its reply after the id.
struct EmptyRing {
    const char *missing;
    int32_t count_default;
    int32_t count_max;
    // Used only to size the reservation; no entry is ever formatted.
    size_t entry_bytes;
    // Pasted as it stands between the id and the closing brace, so it has no leading comma and no
    // braces. A ring whose handler formats its own reply has null here and must not be passed to
    // empty_dump.
    const char *members;
};

constexpr const char *kAvailableMembers = "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0";
// No fixed members, because handle_wtrace_dump echoes the pc bounds of the request and builds its
// reply itself.
constexpr EmptyRing kWtraceRing{"trace not initialized", 256, 2048, 512, nullptr};
// The boot ring's reply says "stored" where the shared members say "available", so it needs its
// own text.
constexpr EmptyRing kBootRing{"boot trace not initialized", 256, 1024, 512,
                              "\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0"};
constexpr EmptyRing kAllRing{"wtrace_all not initialized", 256, 2048, 200, kAvailableMembers};
constexpr EmptyRing kTransRing{"wtrace_trans not initialized", 256, 2048, 448, kAvailableMembers};
constexpr EmptyRing kCallFocusRing{"call_focus not initialized", 256, 512, 1280,
                                   "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,"
                                   "\"entries\":[],\"emitted\":0"};
// With the default count this reserves 65536 * 512 + 256 = 33,554,688 bytes for a reply that is a
// few dozen characters long.
constexpr EmptyRing kMmioRing{"mmio trace not initialized", 65536, kMmioCapacity, 512, kAvailableMembers};
constexpr EmptyRing kRtraceRing{"rtrace not initialized", 65536, kMmioCapacity, 512, kAvailableMembers};
constexpr EmptyRing kGp1Ring{"gp1 trace not initialized", 4096, kGp1Capacity, 512, kAvailableMembers};

// Reads the count and reserves the reply text; false (having answered)
// when the ring is missing or the text cannot be had.
bool empty_dump_begin(int id, const char *line, const EmptyRing &ring, DumpText *t)
{
    // The count has no effect on the entries, which are always empty, but it still sets how much
    // is reserved below. The clamp keeps it between 1 and the ring's limit.
    const int32_t count = clamped_count(line, "count", ring.count_default, 1, ring.count_max);
    if (!debug_rings_started()) {
        send_error(id, ring.missing);
        return false;
    }
    // A write-trace dump with the default count asks for 256 * 512 + 256 = 131,328 bytes. An MMIO
    // dump at its full count would pass the limit by 256 bytes and is cut to it.
    const size_t bytes = static_cast<size_t>(count) * ring.entry_bytes + 256;
    return dump_text_reserve(id, t, bytes < kReplyLimit ? bytes : kReplyLimit);
}

void empty_dump(int id, const char *line, const EmptyRing &ring)
{
    DumpText t;
    // On false the error has already been sent, so answering again here would give one request two
    // replies.
    if (!empty_dump_begin(id, line, ring, &t))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,%s}", id, ring.members);
    dump_text_send(&t);
}

// The statistics of an empty ring, with the live ranges of its table when
// it has one (ranges < 0: none).
void empty_stats(int id, int capacity, int ranges)
{
    char tail[32] = "";
    // A table with no live ranges still prints "ranges":0; only a negative value drops the member.
    // The longest text is 21 characters and fits the 32 bytes.
    if (ranges >= 0)
        std::snprintf(tail, sizeof tail, ",\"ranges\":%d", ranges);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0%s}", id, capacity,
        tail);
}

// Appends {lo, hi} (masked) to a range table: "max ranges reached" when it
// is full, whatever the parameters; then lo and hi are required.
void range_arm(int id, const char *line, AddressRange *ranges, int *count, int capacity)
{
    if (*count >= capacity) {
        send_error(id, "max ranges reached");
        return;
    }
    uint32_t lo = 0, hi = 0;
    if (!json_hex_param(line, "lo", &lo)) {
        send_error(id, "missing lo");
        return;
    }
    if (!json_hex_param(line, "hi", &hi)) {
        send_error(id, "missing hi");
        return;
    }
    // The slot is taken only after both ends have parsed, so a refused command leaves the table as
    // it was. The new slot is the old count, which keeps live ranges packed from 0 to count - 1,
    // as the disarm and listing code expects.
    const int slot = (*count)++;
    // The reply below prints the stored values, so a tool that sends 0x80010000 reads back
    // 0x00010000.
    ranges[slot] = AddressRange{lo & kPhysMask, hi & kPhysMask};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          ranges[slot].lo, ranges[slot].hi);
}

} // namespace

// ---- Watchpoints ----

void handle_watch(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_hex_param(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    Watchpoint *slots = debug_tables_edit().watchpoints;
    // Takes the first inactive slot, so slots released by handle_unwatch are used again. Addresses
    // already watched are not looked for: arming one twice fills two slots.
    for (int slot = 0; slot < kWatchpointSlots; ++slot) {
        if (slots[slot].active)
            continue;
        // Stored without the mask that ranges get. handle_unwatch compares for equality, so it
        // must be given the same form of the address: 0x80010000 does not release a watch on
        // 0x00010000.
        slots[slot].addr = addr;
        // Records the byte as it is in memory at the moment of arming.
        slots[slot].armed_value = static_cast<uint8_t>(psx_read_byte(addr));
        slots[slot].active = 1;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
        return;
    }
    // The text spells out the number of slots, so it has to change together with kWatchpointSlots.
    send_error(id, "all watchpoint slots full (max 8)");
}

void handle_unwatch(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_hex_param(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    for (Watchpoint &w : debug_tables_edit().watchpoints) {
        if (w.active && w.addr == addr) {
            w.active = 0;
            // Releases one slot for each command, so an address armed twice needs two.
            break;
        }
    }
    // Answers ok even when nothing matched, which lets a tool repeat the command without an error.
    send_ok(id);
}

// ---- Write-trace ranges ----

void handle_wtrace_arm(int id, const char *line)
{
    DebugTables &t = debug_tables_edit();
    range_arm(id, line, t.wtrace, &t.wtrace_count, kWtraceRangeSlots);
}

void handle_wtrace_disarm(int id, const char *line)
{
    DebugTables &t = debug_tables_edit();
    const int32_t slot = json_get_int(line, "slot", -1);
    // A missing slot reads as -1 and is refused here, as is any slot at or past the live count.
    if (slot < 0 || slot >= t.wtrace_count) {
        send_error(id, "invalid slot");
        return;
    }
    // Closes the gap so the live ranges stay packed. Later slots are renumbered: with slots 0, 1
    // and 2 live, disarming 1 moves the range of slot 2 into slot 1, so a tool must read the list
    // again before disarming another.
    for (int i = slot; i + 1 < t.wtrace_count; ++i)
        t.wtrace[i] = t.wtrace[i + 1];
    --t.wtrace_count;
    send_ok(id);
}

void handle_wtrace_disarm_all(int id, const char *)
{
    // Dropping the count is enough: entries at or past it are not read, and the next arm
    // overwrites slot 0.
    debug_tables_edit().wtrace_count = 0;
    send_ok(id);
}

void handle_wtrace_range(int id, const char *line)
{
    uint32_t lo = 0, hi = 0;
    if (!json_hex_param(line, "lo", &lo)) {
        send_error(id, "missing lo");
        return;
    }
    if (!json_hex_param(line, "hi", &hi)) {
        send_error(id, "missing hi");
        return;
    }
    // The table is opened only once both ends are known, so a missing parameter keeps the ranges
    // already armed.
    DebugTables &t = debug_tables_edit();
    t.wtrace[0] = AddressRange{lo & kPhysMask, hi & kPhysMask};
    // Replaces the whole table with this one range, or with none when the ends are equal. The
    // comparison follows the masking, so 0 and 0 clears the table, and so does 0x80001000 with
    // 0x00001000.
    t.wtrace_count = t.wtrace[0].lo != t.wtrace[0].hi ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, t.wtrace[0].lo,
                          t.wtrace[0].hi);
}

void handle_wtrace_ranges(int id, const char *)
{
    const DebugTables &tables = debug_tables();
    DumpText t;
    // An entry is shorter than 64 characters, even with its comma, and the 128 covers the head and
    // tail: three ranges reserve 320 bytes.
    if (!dump_text_reserve(id, &t, static_cast<size_t>(tables.wtrace_count) * 64 + 128))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, tables.wtrace_count);
    for (int i = 0; i < tables.wtrace_count; ++i)
        dump_put(&t, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, tables.wtrace[i].lo,
                 tables.wtrace[i].hi);
    dump_put(&t, "]}");
    dump_text_send(&t);
}

// ---- The write-trace rings ----

// The resets of every ring here: they hold nothing to forget.
void handle_wtrace_reset(int id, const char *)
{
    send_ok(id);
}

void handle_wtrace_dump(int id, const char *line)
{
    // The bounds are optional: these defaults span all 32-bit addresses and stand when a key is
    // absent. They are echoed without the physical mask.
    uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    json_get_hex(line, "pc_lo", &pc_lo);
    json_get_hex(line, "pc_hi", &pc_hi);
    DumpText t;
    if (!empty_dump_begin(id, line, kWtraceRing, &t))
        return;
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
             "\"entries\":[],\"emitted\":%u}",
             id, 0ull, 0u, pc_lo, pc_hi, 0u);
    dump_text_send(&t);
}

void handle_wtrace_stats(int id, const char *)
{
    empty_stats(id, kWtraceCapacity, debug_tables().wtrace_count);
}

void handle_wtrace_boot_dump(int id, const char *line)
{
    empty_dump(id, line, kBootRing);
}

void handle_wtrace_boot_summary(int id, const char *)
{
    // Checks for the rings itself because it takes no count and so does not go through
    // empty_dump_begin; the error text is shared with the boot dump.
    if (!debug_rings_started()) {
        send_error(id, kBootRing.missing);
        return;
    }
    DumpText t;
    if (!dump_text_reserve(id, &t, 512))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[]}",
             id, 0ull, 0u, 0, "false");
    dump_text_send(&t);
}

void handle_wtrace_boot_stats(int id, const char *)
{
    const DebugProbes &p = debug_probes();
    // The statistics commands do not ask whether the rings have started, so they answer at any
    // time. The capacity given here is that of the main write trace.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, 0ull, 0u, kWtraceCapacity, 0ull, debug_tables().wtrace_boot_range_count, "false",
                          p.wtrace_env_ranges, p.wtrace_env_error);
}

void handle_wtrace_all_dump(int id, const char *line)
{
    empty_dump(id, line, kAllRing);
}

void handle_wtrace_all_stats(int id, const char *)
{
    // No range table belongs to this ring, and -1 leaves the member out.
    empty_stats(id, kWtraceAllCapacity, -1);
}

void handle_wtrace_trans_dump(int id, const char *line)
{
    empty_dump(id, line, kTransRing);
}

void handle_wtrace_trans_stats(int id, const char *)
{
    // Built by hand and not through empty_stats, because the reply also carries the two env fields
    // of the probes.
    const DebugProbes &p = debug_probes();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, 0ull, kWtraceTransCapacity, 0ull, 0ull, debug_tables().wtrace_trans_range_count,
                          p.wtrace_env_ranges, p.wtrace_env_error);
}

void handle_call_focus_dump(int id, const char *line)
{
    empty_dump(id, line, kCallFocusRing);
}

void handle_call_focus_stats(int id, const char *)
{
    empty_stats(id, kCallFocusCapacity, -1);
}

// ---- MMIO, read and GP1 traces, the capture freeze frame ----

void handle_mmio_dump(int id, const char *line)
{
    empty_dump(id, line, kMmioRing);
}

void handle_capture_freeze(int id, const char *line)
{
    DebugTables &t = debug_tables_edit();
    const int32_t frame = json_get_int(line, "frame", -1);
    // A missing or negative frame changes nothing, so the command without parameters only reports
    // the current setting.
    if (frame >= 0)
        t.capture_freeze_frame = static_cast<uint32_t>(frame);
    const uint32_t current = static_cast<uint32_t>(s_frame_count);
    // The unsigned subtraction makes 0 mean no freeze: 0 - 1 wraps to 0xFFFFFFFF, which no current
    // frame exceeds. With a freeze frame of 100 the test is 99 < current, so frozen is 0 at frame
    // 99 and 1 from frame 100 on.
    const int frozen = t.capture_freeze_frame - 1u < current ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          t.capture_freeze_frame, current, frozen);
}

void handle_rtrace_dump(int id, const char *line)
{
    empty_dump(id, line, kRtraceRing);
}

void handle_rtrace_arm(int id, const char *line)
{
    DebugTables &t = debug_tables_edit();
    range_arm(id, line, t.rtrace, &t.rtrace_count, kRtraceRangeSlots);
}

void handle_rtrace_ranges(int id, const char *)
{
    const DebugTables &tables = debug_tables();
    // Sent in pieces, unlike handle_wtrace_ranges, so nothing is reserved and there is no failure
    // answer once the array is open.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, tables.rtrace_count);
    for (int i = 0; i < tables.rtrace_count; ++i) {
        if (i)
            debug_server_send_line(",");
        const AddressRange &r = tables.rtrace[i];
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, r.lo, r.hi);
    }
    debug_server_send_line("]}");
}

void handle_rtrace_stats(int id, const char *)
{
    // The read trace reports the MMIO ring's capacity, the same constant that limits its dump
    // count.
    empty_stats(id, kMmioCapacity, debug_tables().rtrace_count);
}

void handle_gp1_dump(int id, const char *line)
{
    // From a count of 262,144 upward the reservation stays at the reply limit, although counts up
    // to 524,288 are accepted.
    empty_dump(id, line, kGp1Ring);
}
