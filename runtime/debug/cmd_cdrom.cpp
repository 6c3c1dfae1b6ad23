// CD-ROM commands: the drive's registers and read stream, the bytes of the
// last sector, and dumps of its sector history, command history and event
// trace (each ring emptied by its own clear command).
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "devices/cdrom/cdrom_diag.h"

#include <cstdlib>

namespace {

using u64 = unsigned long long;

// The three budgets go to ring_dump together with the emitter they belong to: sector, command and
// trace. A field added to an emitter makes its text longer, so check the matching budget with it.
constexpr size_t kSectorBudget = 760;
constexpr size_t kCommandBudget = 800;
constexpr size_t kTraceBudget = 640;
// Upper bound for "len" in the sector dump. It also bounds the memory used: at most 2340 raw bytes
// and 2 * 2340 + 512 = 5192 bytes of text.
constexpr int32_t kSectorDumpMax = 2340;

// The codes are case-sensitive: 'D' is "dma" but 'd' is "cdda_sector", and 'S' is "sector" but 's'
// is "sector_skip". An unlisted code gives "unknown", so the result is never null and emit_trace
// can print it with %s.
const char *trace_kind_name(uint8_t kind)
{
    switch (kind) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

// Like trace_kind_name, this never returns null; a code other than 'C' or 'Q' prints as "unknown".
const char *command_kind_name(uint8_t kind)
{
    return kind == 'C' ? "exec" : kind == 'Q' ? "queued" : "unknown";
}

// Up to 16 bytes of a list as quoted "0xNN" items while the text stays
// below its size less margin.
void put_byte_list(DumpText *t, const uint8_t *bytes, unsigned n, size_t margin)
{
    // Caps the items, not the reported count: a record with param_count 20 still prints 20 beside
    // a list of 16.
    n = n < 16 ? n : 16;
    // The room is tested before each item, so a list cut short ends between items and stays valid
    // JSON. The margin must not exceed t->size, because the subtraction is unsigned and would wrap
    // to a huge limit.
    for (unsigned i = 0; i < n && t->pos < t->size - margin; ++i)
        dump_put(t, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
}

// Writes one history record as one JSON object. The separator comes from the caller and goes in
// front, so the emitter needs no knowledge of its place in the list. The first dump_put ends
// inside the open "hex" string, which the last one closes; nothing else may be written between
// them except hex digits.
void emit_sector(DumpText *t, const CdromSectorRecord &r, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
             "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\","
             "\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
             sep, u64(r.seq), int(r.lba), int(r.size), r.frame, r.mode_reg, r.have_raw, r.raw_mode, r.file, r.channel,
             r.submode, r.coding, r.delivered, r.played, r.withheld, r.captured);
    // Bounds the read by the array kept in the record. "bytes_len" reports r.captured itself, so
    // the hex text can be shorter than twice that number.
    dump_put_hex(t, r.data, r.captured < sizeof r.data ? r.captured : sizeof r.data, false);
    dump_put(t, "\"}");
}

// Written in pieces because two lists of variable length, params and response, sit between the
// fixed fields. Each piece ends with an open bracket that the next one closes, so their order is
// the order of the JSON.
void emit_command(DumpText *t, const CdromCommandRecord &r, const char *sep)
{
    dump_put(t, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":[",
             sep, u64(r.seq), u64(r.cycle), r.frame, command_kind_name(r.kind), r.command, r.param_count);
    // The margin is larger than for the response list because a long run of fixed fields still
    // follows, while only "]}" comes after the response.
    put_byte_list(t, r.params, r.param_count, 96);
    dump_put(t,
             "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
             "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
             "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\","
             "\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
             r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek_min, r.seek_sec, r.seek_sect,
             r.read_min, r.read_sec, r.read_sect, r.read_cmd, r.reading, r.scheduled_code, r.scheduled_active,
             r.queued_code, r.queued_valid, r.func, r.store_pc, r.istat);
    // The record has no field for the response count, so a response of more than 16 bytes shows
    // its first 16 with no sign of the rest.
    put_byte_list(t, r.response, r.response_count, 16);
    dump_put(t, "]}");
}

// The record has no lists, so a single format covers it. The keys "addr", "val" and "w" are filled
// from value, detail and flag; search by those field names when tracing a key back to its source.
void emit_trace(DumpText *t, const CdromTraceRecord &r, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
             "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
             "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
             "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\","
             "\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
             sep, u64(r.seq), trace_kind_name(r.kind), r.value, r.detail, r.flag, r.func, r.store_pc, r.frame, r.istat,
             r.index_reg, r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.param_count,
             r.response_read, r.response_count, r.fifo_unread, int(r.fifo_pos), int(r.fifo_size), r.scheduled_code,
             r.scheduled_active, int(r.scheduled_cycles), r.reading, r.read_cmd, int(r.read_delay));
}

} // namespace

// The drive keeps no read-hold events: "read_hold_cycles" shows the cycles
// until the pending interrupt reaches the controller, "read_hold_events" 0;
// "phase" is the pending command's response phase.
void handle_cdrom_state(int id, const char *)
{
    // Zeroed first, so a field the snapshot call leaves alone prints as 0 and not as stack
    // garbage.
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    // Format and arguments are matched by position only, so a new key needs its argument at the
    // same place in the list. The casts make the argument widths fit %llu and %d. Some keys differ
    // from their fields: "seq" is trace_seq, "int1_pending_now" is pending_dataready and "phase"
    // is scheduled_latch.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%u,\"response_read\":%u,"
        "\"response_count\":%u,\"sector_available\":%u,\"sector_read_pos\":%u,\"sector_size\":%u,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%u,"
        "\"read_hold_events\":%u,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
        "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, u64(s.trace_seq), int(s.disc_present), s.index_reg, s.stat_reg, s.request_reg, s.irq_enable, s.irq_flag,
        s.mode_reg, s.param_count, s.response_read, s.response_count, s.fifo_unread, s.fifo_pos, s.fifo_size,
        int(s.reading), int(s.read_min), int(s.read_sec), int(s.read_sect), s.read_cmd, int(s.read_delay),
        s.present_cycles, 0u, u64(s.int1_pended), u64(s.int1_lost), s.pending_dataready,
        u64(s.accel_consumer_waits), u64(s.accel_consumer_wait_cycles), u64(s.ring_starved), u64(s.ring_dropped),
        s.filter_file, s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.scheduled_code,
        int(s.scheduled_active), int(s.scheduled_cycles), int(s.scheduled_latch), int(s.last_sector_lba),
        int(s.last_sector_size), s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw, s.istat);
}

void handle_cdrom_sector_dump(int id, const char *line)
{
    const int32_t asked_offset = json_get_int(line, "offset", 0);
    // A negative offset becomes 0. An offset past the end of the sector is not checked here; the
    // number of bytes copied tells how much there was.
    const uint32_t offset = asked_offset < 0 ? 0 : static_cast<uint32_t>(asked_offset);
    // The lower bound of 1 matters for malloc: a request for zero bytes may return null, which
    // would be answered as "oom".
    const uint32_t len = static_cast<uint32_t>(clamped_count(line, "len", 128, 1, kSectorDumpMax));
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(len));
    if (!bytes) {
        send_error(id, "oom");
        return;
    }
    CdromLastSectorFacts f{};
    // From here on the copied count is used and not len, because bytes past it in the buffer were
    // never written.
    const uint32_t copied = cdrom_debug_copy_last_sector(offset, len, bytes, &f);
    DumpText t;
    // Two hex digits for each byte plus 512 for the fields around them: 128 copied bytes ask for
    // 768.
    if (!dump_text_init(&t, 2 * static_cast<size_t>(copied) + 512)) {
        std::free(bytes);
        send_error(id, "oom");
        return;
    }
    // The reply gives the offset after clamping and the length really copied, so a client that
    // asked for offset -5 sees 0 and can tell a short answer from a full one.
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
             "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
             id, int(f.fifo_unread), int(f.fifo_pos), int(f.fifo_size), int(f.lba), int(f.size), f.frame, f.mode,
             f.have_raw, int(offset), copied);
    dump_put_hex(&t, bytes, copied, false);
    dump_put(&t, "\"}");
    std::free(bytes);
    dump_text_send(&t);
}

void handle_cdrom_sector_history(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 64, 1, CDROM_SECTOR_HISTORY_CAPACITY);
    // The default turns into -1 as a signed number, which the filter below takes as any sector. A
    // given value with its top bit set does the same; 0x96 selects sector 150.
    uint32_t lba = 0xFFFFFFFFu;
    json_get_hex(line, "lba", &lba);
    const int32_t want = static_cast<int32_t>(lba);
    const CdromSectorRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    RingWalk walk;
    walk.newest_first = true;
    ring_dump(id, ring, total, CDROM_SECTOR_HISTORY_CAPACITY, walk, count, kSectorBudget,
              [want](const CdromSectorRecord &r) { return want < 0 || static_cast<int32_t>(r.lba) == want; },
              emit_sector);
}

void handle_cdrom_sector_history_clear(int id, const char *)
{
    cdrom_debug_clear_sector_history();
    send_ok(id);
}

void handle_cdrom_command_history(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 128, 1, CDROM_COMMAND_HISTORY_CAPACITY);
    const FrameWindow window = frame_window(line);
    const CdromCommandRecord *ring = nullptr;
    // The total counts the records made so far, not those still held, so it is passed to ring_dump
    // along with the ring's capacity.
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    RingWalk walk;
    walk.newest_first = true;
    ring_dump(id, ring, total, CDROM_COMMAND_HISTORY_CAPACITY, walk, count, kCommandBudget,
              [window](const CdromCommandRecord &r) { return window.holds(r.frame); }, emit_command);
}

void handle_cdrom_command_history_clear(int id, const char *)
{
    cdrom_debug_clear_command_history();
    send_ok(id);
}

void handle_cdrom_trace_dump(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 256, 1, CDROM_TRACE_CAPACITY);
    const FrameWindow window = frame_window(line);
    const CdromTraceRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    RingWalk walk;
    // Starts at the last count records: with 1000 recorded and a count of 256 the walk begins at
    // 744. With only 100 recorded it begins at 0, since the unsigned subtraction would wrap. The
    // tail is cut before the frame window is applied, so a window can leave fewer than count
    // records, or none.
    walk.first = total > static_cast<uint64_t>(count) ? total - static_cast<uint64_t>(count) : 0;
    ring_dump(id, ring, total, CDROM_TRACE_CAPACITY, walk, count, kTraceBudget,
              [window](const CdromTraceRecord &r) { return window.holds(r.frame); }, emit_trace);
}

void handle_cdrom_trace_clear(int id, const char *)
{
    cdrom_debug_clear_trace();
    send_ok(id);
}
