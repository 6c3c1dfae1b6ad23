// The native overlay shard loader's status: whether it runs, the cache it
// reads, its last message, how many dispatches ran natively and how many
// fell back to the interpreter, and its interrupt-check counters; the dump
// of the RAM pages written since load, one file per run of pages.
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "psx_cpu.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/overlay_capture.h"
#include "overlay/shard/shard_loader.h"
#include "platform/output_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using u64 = unsigned long long;

constexpr size_t kStatusBytes = 4096;
constexpr size_t kDumpReplyBytes = 65536;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kDefaultDumpPage = 0x98;
constexpr size_t kLoBytes = 32;
constexpr size_t kDirBytes = 512;
constexpr size_t kModeBytes = 32;
constexpr int kBlockListCap = 64;
constexpr size_t kNativeRingBytes = 2097152;
constexpr size_t kShadowBytes = 262144;
constexpr size_t kShadowDetailBytes = 8192;

bool page_written(uint32_t page)
{
    return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u;
}

// Writes the region's bytes as "%08X.bin" after their CRC-32 in folder (a
// file that cannot be written is left out) and appends its entry.
void dump_region(std::string &regions, const char *folder, uint32_t first, uint32_t pages)
{
    const uint32_t offset = first * kPageBytes, size = pages * kPageBytes;
    const uint8_t *bytes = memory_get_ram_ptr() + offset;
    const uint32_t crc = crc32_compute(bytes, size);
    char name[16];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    debug_file_write(folder, name, [&](FILE *f) { return std::fwrite(bytes, 1, size, f) == size; });
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                  regions.empty() ? "" : ",", offset, size, crc, name);
    if (regions.size() + std::strlen(entry) + 64 < kDumpReplyBytes)
        regions += entry;
}

} // namespace

void handle_overlay_loader_status(int id, const char *)
{
    int active = 0, registered = 0, loads = 0;
    char cache_dir[512], game_id[64];
    uint32_t last_crc = 0, invalidations = 0, no_manifest = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_status(&active, &registered, cache_dir, sizeof cache_dir, game_id, sizeof game_id, &last_crc);
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, nullptr, nullptr, nullptr, nullptr,
                                &revalidations);
    uint64_t ci[6] = {};
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    char dir[1100], msg[600];
    char game[140];
    json_escape_string(cache_dir, dir, sizeof dir - 1);
    json_escape_string(game_id, game, sizeof game - 1);
    json_escape_string(overlay_loader_last_msg(), msg, sizeof msg - 1);
    char text[kStatusBytes];
    std::snprintf(text, sizeof text,
                  "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"last_crc\":\"0x%08X\",\"cache_dir\":\"%s\","
                  "\"game_id\":\"%s\",\"last_msg\":\"%s\",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,"
                  "\"revalidations\":%u,\"unregistered_funcs\":%u,\"dispatch_native\":%llu,"
                  "\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"ci_skip_unit\":%llu,"
                  "\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,"
                  "\"ci_enter\":%llu,\"call_unit_depth\":%d}",
                  id, active, registered, last_crc, dir, game, msg, loads, static_cast<unsigned>(loads),
                  invalidations, revalidations, no_manifest, static_cast<u64>(native), static_cast<u64>(interp),
                  static_cast<u64>(stale), static_cast<u64>(ci[0]), static_cast<u64>(ci[1]), static_cast<u64>(ci[2]),
                  static_cast<u64>(ci[3]), static_cast<u64>(ci[4]), static_cast<u64>(ci[5]),
                  overlay_loader_call_unit_depth());
    debug_server_send_line(text);
}

void handle_overlay_dump(int id, const char *line)
{
    char lo[kLoBytes], dir[kDirBytes];
    const uint32_t start = json_get_str(line, "lo", lo, sizeof lo) && lo[0]
                               ? static_cast<uint32_t>(std::strtoul(lo, nullptr, 0) / kPageBytes)
                               : kDefaultDumpPage;
    if (!json_get_str(line, "dir", dir, sizeof dir))
        std::snprintf(dir, sizeof dir, "%s", "overlays");
    if (!psx::output_name_is_bare(dir)) {
        send_error(id, "open failed");
        return;
    }
    std::string regions;
    const uint32_t pages = 32 * dirty_ram_get_bitmap_word_count();
    for (uint32_t page = start; page < pages;) {
        if (!page_written(page)) {
            page++;
            continue;
        }
        uint32_t end = page;
        while (end < pages && page_written(end))
            end++;
        dump_region(regions, dir, page, end - page);
        page = end;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"regions\":[%s]}", id, regions.c_str());
}

void handle_overlay_static_entries(int id, const char *)
{
    send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void handle_overlay_irq_suppress_on(int id, const char *)
{
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

// Answers with the deliveries held back since suppression was last set.
void handle_overlay_irq_suppress_off(int id, const char *)
{
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          static_cast<u64>(suppressed));
}

void handle_overlay_irq_ratelimit(int id, const char *line)
{
    const int32_t n = std::max<int32_t>(json_get_int(line, "n", 1), 1);
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

// Conservative stepping only for exactly "conservative"; any other mode
// steps normally.
void handle_overlay_native_event_granularity(int id, const char *line)
{
    char mode[kModeBytes];
    if (!json_get_str(line, "mode", mode, sizeof mode)) {
        send_error(id, "missing mode (conservative|normal)");
        return;
    }
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_diff_on(int id, const char *)
{
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char *)
{
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_native_on(int id, const char *)
{
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char *)
{
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

// "clear" empties the list first; then "addr" is added (already listed or
// a full list: unchanged). Answers with the list as it stands.
void handle_overlay_native_block(int id, const char *line)
{
    if (json_get_int(line, "clear", 0) != 0)
        overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (json_hex_param(line, "addr", &addr))
        overlay_loader_native_block_add(addr);
    uint32_t listed[kBlockListCap];
    const int count = std::min(overlay_loader_native_block_list(listed, kBlockListCap), kBlockListCap);
    char words[kBlockListCap * 13 + 8];
    size_t pos = 0;
    append_word_array(words, sizeof words, &pos, listed, static_cast<size_t>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":%s}\n", id, count,
                          static_cast<u64>(overlay_loader_native_block_hits()), words);
}

// Background capture and compilation are not built in: auto-capture is
// disabled with no sample taken, and the compiler is unconfigured and idle.
void handle_autocompile_status(int id, const char *)
{
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":0,\"triggers\":0,\"last_pressure\":0,\"futile_skips\":0,"
        "\"backoff_mult\":1,\"last_insns_pressure\":0,\"autocapture\":{\"wedged\":0,\"gate\":\"none\","
        "\"ms_since_sample\":0,\"capture_active\":0,\"write_state\":0,\"write_job_pending\":0,"
        "\"write_job_attempts\":0,\"provider_pending\":0,\"provider_attempts\":0},\"compile\":{\"degraded\":0,"
        "\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,\"fails\":0,\"rescans\":0,"
        "\"last_exit\":0,\"consecutive_fails\":0,\"retry_ms\":0,\"shard_ok\":0,\"shard_fail\":0,"
        "\"shard_skipped\":0,\"shard_fail_total\":0,\"shard_result_seen\":0,\"publish_ready\":0,"
        "\"publish_ready_highwater\":0,\"publish_preparing\":0,\"publish_prepare_count\":0,"
        "\"publish_prepare_fail\":0,\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,"
        "\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,\"publish_prepare_last_us\":0,"
        "\"output_tail\":\"\"}}\n",
        id);
}

// The system compiler's provider starts no job while no compiler is built in.
void handle_autocompile_run(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n", id);
}

void handle_overlay_rescan(int id, const char *)
{
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// The ring's reply gets room for the JSON the loader wrote; "oom" when that
// room cannot be had.
void handle_overlay_native_ring(int id, const char *)
{
    static char ring[kNativeRingBytes];
    const int n = overlay_loader_dump_native_ring(ring, sizeof ring);
    char *text = static_cast<char *>(std::malloc(n > 0 ? static_cast<size_t>(n) + 128 : 128));
    if (!text) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}", id);
        return;
    }
    std::snprintf(text, n > 0 ? static_cast<size_t>(n) + 128 : 128, "{\"id\":%d,\"ok\":true,\"ring\":%s}", id, ring);
    debug_server_send_line(text);
    std::free(text);
}

void handle_overlay_shadow_dump(int id, const char *)
{
    static char text[kShadowBytes];
    overlay_loader_dump_shadow(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}", id, text);
}

void handle_overlay_shadow_detail(int id, const char *)
{
    static char text[kShadowDetailBytes];
    overlay_loader_dump_shadow_detail(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}", id, text);
}

// "addr" restarts the probe on that call site; the reply is the probe's
// state either way.
void handle_overlay_cps_probe(int id, const char *line)
{
    uint32_t addr = 0;
    if (json_hex_param(line, "addr", &addr))
        overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, found = 0;
    uint64_t count = 0;
    int index = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &index, &nranges, &matched, &outcome, &in_range);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
                          id, pc, static_cast<u64>(count), found, index, nranges, in_range, matched, outcome);
}

// The call fingerprint ring as a JSON file in the dumps folder: a bare
// name, an existing file never replaced; a refused name or a file that
// cannot be written gives -1.
void handle_overlay_fp_dump(int id, const char *line)
{
    char name[kDirBytes];
    if (!json_get_str(line, "path", name, sizeof name))
        std::snprintf(name, sizeof name, "%s", "overlay_fp.json");
    std::string path;
    int records = 0;
    const DebugFileWrite written = debug_file_write(
        kDebugDumpsFolder, name,
        [&](FILE *f) {
            records = overlay_loader_write_fp(f);
            return !std::ferror(f);
        },
        &path);
    const bool ok = written == DebugFileWrite::ok;
    char shown[2 * kDirBytes + 8];
    json_escape_string(name, shown, sizeof shown - 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id,
                          ok ? debug_file_json_path(path).c_str() : shown, ok ? records : -1);
}

void handle_overlay_capture_dump(int id, const char *)
{
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}", id, overlay_capture_count());
}
