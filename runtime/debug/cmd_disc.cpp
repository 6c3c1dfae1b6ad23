// Disc commands: the log of sectors delivered by DMA, the disc tray and its
// log, the in-game disc menu, read bursts and sector timing with the
// instant read rate, and the switches that run loading screens at full
// speed and discard their audio, with the log of load transitions.
#include "debug_host_hooks.h"
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"
#include "devices/dma/dma.h"
#include "menu/disc_tray.h"
#include "present/fast_forward.h"
#include "savestate/fntrace.h"

#include <cstring>

namespace {

using u64 = unsigned long long;

// Upper bound on records visited by one read-log request, applied on top of the caller's "tail".
constexpr uint64_t kReadLogMax = 65536;
constexpr size_t kTrayLogBytes = 12288;
constexpr size_t kSelectBytes = 32768;
// The 64 bytes kept back hold the closing keys at their longest: with "false", a ten-digit sector
// count and an eleven-character track count they take 61 characters plus the terminator.
constexpr size_t kSelectClosing = 32704; // the closing keys start no later
constexpr size_t kRosterPathChars = 2047;

const char *truth(bool v)
{
    return v ? "true" : "false";
}

// A switch parameter: 0 or 1, else -1 (leave the switch alone).
int switch_value(const char *line)
{
    // A missing "n" takes the default -1, and a value such as 2 is folded into it, so callers need
    // just one test, on >= 0.
    const int v = json_get_int(line, "n", -1);
    return v == 0 || v == 1 ? v : -1;
}

// The caller passes the separator because only it knows whether this event is the first in the
// list.
void put_tray_event(DumpText *t, const PsxDiscTrayEvent &e, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,\"result\":\"%s\","
             "\"rewind_dropped\":%d}",
             sep, u64(e.seq), u64(e.cycle), psx_disc_tray_origin_name(e.origin), e.requested, e.from, e.to,
             psx_disc_tray_result_name(e.result), e.rewind_dropped);
}

} // namespace

void handle_cd_read_log(int id, const char *line)
{
    // A negative "tail" turns into a huge unsigned number, so the request gets the largest window
    // instead of an error. The default "lba_hi" of -1 becomes 0xFFFFFFFF in the same way, which
    // sets no upper bound.
    const uint32_t tail = static_cast<uint32_t>(json_get_int(line, "tail", 256));
    const int32_t lba_lo = json_get_int(line, "lba_lo", -1);
    const uint32_t lba_hi = static_cast<uint32_t>(json_get_int(line, "lba_hi", -1));
    const int32_t max_entries = json_get_int(line, "max_entries", 65536);
    const uint64_t total = cd_dma_log_get_total();
    // The window is the newest part of the log: with a total of 1000 and a tail of 256, indexes
    // 744 to 999 are walked. An empty log gives 0 and the loop does not run.
    uint64_t count = total < tail ? total : tail;
    count = count < kReadLogMax ? count : kReadLogMax;
    // "count" is the size of the window walked, not the number of entries listed, because the
    // filters below run after this header has gone out. Sending the reply in pieces spares a
    // buffer for the whole list.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id,
                          static_cast<uint32_t>(total), int(count));
    int32_t listed = 0;
    for (uint64_t index = total - count; index < total; ++index) {
        // Starting from -1 means a record that the log call leaves unfilled is dropped by the test
        // for a negative sector.
        int32_t lba = -1;
        uint32_t dest = 0;
        uint32_t size = 0;
        cd_dma_log_get_entry(index, &lba, &dest, &size);
        if (lba < 0)
            continue;
        // Records come oldest first, so "max_entries" keeps the oldest matches of the window. Zero
        // or a negative value lists nothing.
        if (listed >= max_entries)
            break;
        // The sector number is known to be non-negative here, so the cast keeps its value and the
        // comparison with the unsigned upper bound holds.
        if (lba < lba_lo || static_cast<uint32_t>(lba) > lba_hi)
            continue;
        // The separator follows the number of entries listed, not the index, since skipped records
        // must not leave a stray comma.
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", listed ? "," : "", lba, dest, size);
        ++listed;
    }
    debug_server_send_line("]}");
}

// The in-game disc menu is not built yet: it never opens, so only a status
// request ("status" or no op) succeeds and every other op is refused.
void handle_runtime_menu(int id, const char *line)
{
    char op[32] = "";
    json_get_str(line, "op", op, sizeof op);
    const bool ok = op[0] == '\0' || std::strcmp(op, "status") == 0;
    const PsxDiscTrayEvent *ring = nullptr;
    const uint64_t events = psx_disc_tray_log(&ring);
    // The log returns a running total, and an event's slot is its number modulo the capacity. With
    // no events the subtraction would wrap and the slot would hold nothing, so 0 is reported
    // instead.
    const int last_result = events ? ring[(events - 1) % PSX_DISC_TRAY_LOG_CAPACITY].result : 0;
    // A refused op still receives the whole status body; only "ok" tells it apart.
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d}",
                          id, truth(ok), truth(false), 0, psx_disc_tray_mounted_disc(), u64(events), last_result);
}

void handle_disc_tray_log(int id, const char *)
{
    const PsxDiscTrayEvent *ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    const uint64_t n = total < PSX_DISC_TRAY_LOG_CAPACITY ? total : PSX_DISC_TRAY_LOG_CAPACITY;
    // The text is built on the stack, so this reply needs no out-of-memory path.
    char text[kTrayLogBytes];
    DumpText t;
    t.buf = text;
    t.size = sizeof text;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, u64(total));
    // Starts at the oldest event the ring still holds. Once the total passes the capacity, earlier
    // numbers have had their slots reused.
    for (uint64_t seq = total - n; seq < total; ++seq)
        put_tray_event(&t, ring[seq % PSX_DISC_TRAY_LOG_CAPACITY], seq > total - n ? "," : "");
    dump_put(&t, "]}");
    debug_server_send_line(text);
}

void handle_disc_select(int id, const char *line)
{
    const int32_t count = cdrom_disc_roster_count();
    if (count == 0) {
        send_error(id, "no multi-disc roster registered");
        return;
    }
    const int n = json_get_int(line, "n", 0);
    // A missing or zero "n" is a pure query: the short circuit leaves the tray alone and "ok" is
    // true. The selection and mounted disc are read after this line, so the reply shows them as
    // they stand after the request.
    const bool ok = n == 0 || psx_disc_tray_cycle(n, PSX_DISC_TRAY_DEBUG_SELECT) == PSX_DISC_TRAY_OK;
    char text[kSelectBytes];
    DumpText t;
    t.buf = text;
    t.size = sizeof text;
    dump_put(&t, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, truth(ok), int(count),
             int(cdrom_disc_selected()));
    char path[kRosterPathChars + 1];
    // Roster positions count from 1, which leaves 0 free to mean "no change" in the request.
    for (int32_t i = 1; i <= count; ++i) {
        const size_t length = json_escape_string(cdrom_disc_roster_path(i), path, kRosterPathChars);
        // The 4 covers a comma and two quotes with one byte to spare. At position 32000 a path of
        // 700 characters still goes in, as the sum is exactly 32704; one of 701 ends the list.
        // "count" keeps the full roster size, so a reader can notice a shortened list.
        if (t.pos + length + 4 > kSelectClosing)
            break;
        dump_put(&t, "%s\"%s\"", i > 1 ? "," : "", path);
    }
    dump_put(&t, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", truth(cdrom_has_disc()),
             cdrom_mounted_sector_count(), int(cdrom_mounted_track_count()));
    debug_server_send_line(text);
}

void handle_cd_reinsert(int id, const char *)
{
    // Position 0 reaches the tray only from here, because handle_disc_select treats it as a query.
    const int result = psx_disc_tray_cycle(0, PSX_DISC_TRAY_DEBUG_REINSERT);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, truth(result == PSX_DISC_TRAY_OK),
                          truth(cdrom_has_disc()));
}

void handle_cdrom_instant_rate(int id, const char *line)
{
    // Zero, a negative number or no "n" only asks for the rate. The reply reads the rate back from
    // the drive instead of echoing the request.
    if (const int32_t n = json_get_int(line, "n", 0); n > 0)
        cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id, int(cdrom_get_instant_rate()));
}

// The drive keeps no count of interrupts replaced before their delivery:
// every counter reads 0.
void handle_cd_overwrite(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                          "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
                          id);
}

void handle_cdrom_bursts(int id, const char *line)
{
    // The upper limit is also the size of the array below, so the drive is not asked for more
    // bursts than fit.
    const int32_t count = clamped_count(line, "count", 32, 1, CDROM_BURST_CAPACITY);
    CdromBurst bursts[CDROM_BURST_CAPACITY];
    const int32_t n = cdrom_get_bursts(bursts, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          static_cast<uint32_t>(cdrom_get_burst_total()), int(cdrom_get_instant_rate()));
    for (int32_t i = 0; i < n; ++i) {
        const CdromBurst &b = bursts[i];
        // Both end frames count: a burst from frame 100 to 104 lasts 5 frames, and one that starts
        // and ends in frame 100 lasts 1, even if its two ticks are equal and "ms" is 0.
        debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                              "\"rate\":%u,\"divisor\":%u}",
                              i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                              u64(b.last_tick_ms - b.first_tick_ms), b.sectors, b.rate, b.divisor);
    }
    debug_server_send_line("]}");
}

void handle_cdrom_timing(int id, const char *line)
{
    // Clearing comes first, so a request with "reset" set to 1 reports the figures as they are
    // after the reset.
    if (json_get_int(line, "reset", 0) == 1)
        cdrom_timing_reset();
    char stats[2048];
    const int n = cdrom_timing_stats_json(stats, sizeof stats);
    // Puts the terminator inside the array whatever length comes back: 300 ends the text at 300,
    // 5000 at 2047, and a negative result at 0.
    stats[n < 0 ? 0 : n < static_cast<int>(sizeof stats) ? n : static_cast<int>(sizeof stats) - 1] = '\0';
    // The statistics are spliced in as bare members, so their text must carry no braces of its
    // own.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_turbo_loads(int id, const char *line)
{
    // The switch is set before the reply is formatted, so "enabled" already shows the new setting.
    if (const int on = switch_value(line); on >= 0)
        turbo_loads_set_enabled(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%llu}",
                          id, turbo_loads_enabled(), cdrom_load_in_progress(), fntrace_is_game_started(),
                          u64(g_turbo_loads_frames));
}

void handle_turbo_audio_sink(int id, const char *line)
{
    if (const int on = switch_value(line); on >= 0)
        g_debug_host.turbo_audio_sink_set(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
                          g_debug_host.turbo_audio_sink_enabled(), g_debug_host.turbo_audio_sink_active(),
                          u64(g_debug_host.turbo_audio_sink_frames()));
}

void handle_load_transitions(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 128, 1, 512);
    const uint64_t total = load_transition_total();
    const uint64_t n = total < static_cast<uint64_t>(count) ? total : static_cast<uint64_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, u64(total));
    int listed = 0;
    for (uint64_t seq = total - n; seq < total; ++seq) {
        LoadTransition e{};
        // A record that cannot be fetched is passed over, so the listed sequence numbers may have
        // gaps.
        if (!load_transition_get(seq, &e))
            continue;
        // The post-increment both picks the separator and counts the entry: the first one sees 0
        // and gets no comma.
        debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                              "\"load_run\":%u}",
                              listed++ ? "," : "", u64(seq), e.vblank, e.wall_ms, e.data_read_active, e.loading,
                              e.turbo, e.load_run);
    }
    debug_server_send_line("]}");
}
