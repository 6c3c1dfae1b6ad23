// The native overlay shard loader's status: whether it runs, the cache it
// reads, its last message, how many dispatches ran natively and how many
// fell back to the interpreter, its reload counters and its interrupt-check
// counters; its candidates; the dump of the RAM pages written since load,
// one file per run of pages.
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/time/cycles.h"
#include "psx_cpu.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/autocompile/autocompile.h"
#include "overlay/capture/code_provider.h"
#include "overlay/capture/overlay_capture.h"
#include "overlay/shard/shard_loader.h"
#include "platform/output_file.h"

#include <algorithm>
#include <cstdarg>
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
constexpr size_t kCandidatesBytes = 65536;
constexpr size_t kCompileBytes = 4096;
constexpr uint64_t kWedgedMs = 30000;

bool page_written(uint32_t page)
{
    return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u;
}

// Writes the region's bytes as "%08X.bin" after their CRC-32 in folder (the
// file already there when it holds them; a fresh name when another file
// holds that name; a file that cannot be written is left out) and appends
// its entry, which names the file taken.
void dump_region(std::string &regions, const char *folder, uint32_t first, uint32_t pages)
{
    const uint32_t offset = first * kPageBytes, size = pages * kPageBytes;
    const uint8_t *bytes = memory_get_ram_ptr() + offset;
    const uint32_t crc = crc32_compute(bytes, size);
    char name[16];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    std::string path;
    debug_file_write(folder, name, [&](FILE *f) { return std::fwrite(bytes, 1, size, f) == size; }, &path);
    const std::string taken = path.empty() ? std::string(name) : path.substr(path.rfind('/') + 1);
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                  regions.empty() ? "" : ",", offset, size, crc, taken.c_str());
    if (regions.size() + std::strlen(entry) + 64 < kDumpReplyBytes)
        regions += entry;
}

// The status text, at most kStatusBytes long: pieces that would not fit are
// left out.
struct StatusText {
    char text[kStatusBytes] = "";
    size_t len = 0;

    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(text + len, sizeof text - len, fmt, ap);
        va_end(ap);
        if (n > 0 && len + static_cast<size_t>(n) < sizeof text)
            len += static_cast<size_t>(n);
        else
            text[len] = '\0';
    }
};

// Active flag, cache, game, last message and the regions checked last.
void add_loader_identity(StatusText &out)
{
    int active = 0, registered = 0, checked_count = 0, count = 0, file_found = 0;
    char cache_dir[512], game_id[64];
    uint32_t checked[8], last_crc = 0;
    overlay_loader_get_status(&active, &registered, &checked_count, cache_dir, sizeof cache_dir, game_id,
                              sizeof game_id, checked, 8, &count, &last_crc, &file_found);
    char dir[770], game[130], msg[512];
    json_escape_string(cache_dir, dir, sizeof dir - 1);
    json_escape_string(game_id, game, sizeof game - 1);
    json_escape_string(overlay_loader_last_msg(), msg, sizeof msg - 1);
    out.add("\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\",\"file_found\":%d,"
            "\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
            active, registered, checked_count, last_crc, file_found, dir, game, msg);
    if (checked_count <= 0)
        return;
    out.add(",\"checked\":[");
    for (int i = 0; i < count; i++)
        out.add("%s\"0x%08X\"", i ? "," : "", checked[i]);
    out.add("]");
}

void add_loader_counters(StatusText &out)
{
    int loads = 0, loads_again = 0;
    uint32_t invalidations = 0, no_manifest = 0, write_pc = 0, write_addr = 0, write_size = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &write_pc,
                                &write_addr, &write_size, &loads_again, &revalidations);
    out.add(",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
            "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
            "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
            loads, static_cast<unsigned>(loads_again), invalidations, revalidations, no_manifest,
            static_cast<u64>(native), static_cast<u64>(interp), static_cast<u64>(stale), write_pc, write_addr,
            write_size);
}

void add_loader_reload(StatusText &out)
{
    int valid = 0;
    uint32_t selfmod = 0, candidates = 0, shards = 0, crc = 0, rehashes = 0, misses = 0, crc2 = 0;
    overlay_loader_get_reload_debug(&valid, &selfmod, &candidates, &shards, &crc, &rehashes, &misses, &crc2);
    out.add(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
            "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\"",
            valid, selfmod, candidates, shards, crc, rehashes, misses, crc2);
    out.add(",\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
            "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
            "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
            static_cast<u64>(overlay_loader_gen_fastpath()), overlay_loader_range_link_count(),
            overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
            overlay_loader_lazy_manifest_overflow(), static_cast<u64>(overlay_loader_candidate_overflow()),
            static_cast<u64>(overlay_loader_pair_aliases()), static_cast<u64>(overlay_loader_segment_alias_interp()),
            static_cast<u64>(overlay_loader_segment_native()));
}

// The interrupt delivery and check counters, the call unit depth and the
// image warm-up counts.
void add_loader_interrupts(StatusText &out)
{
    uint64_t d[6] = {}, ci[6] = {};
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    out.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
            "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
            static_cast<u64>(d[0]), static_cast<u64>(d[1]), static_cast<u64>(d[2]), static_cast<u64>(d[3]),
            static_cast<u64>(d[4]), static_cast<u64>(d[5]));
    out.add(",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
            "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
            static_cast<u64>(ci[0]), static_cast<u64>(ci[1]), static_cast<u64>(ci[2]), static_cast<u64>(ci[3]),
            static_cast<u64>(ci[4]), static_cast<u64>(ci[5]), overlay_loader_call_unit_depth());
    int32_t warm_pending = 0;
    uint64_t warm_loaded = 0;
    overlay_loader_image_warm(&warm_pending, &warm_loaded);
    out.add(",\"image_warm_loaded\":%llu,\"image_warm_pending\":%d", static_cast<u64>(warm_loaded), warm_pending);
}

} // namespace

void handle_overlay_loader_status(int id, const char *)
{
    StatusText out;
    out.add("{\"id\":%d,\"ok\":true,", id);
    add_loader_identity(out);
    add_loader_counters(out);
    add_loader_reload(out);
    add_loader_interrupts(out);
    out.add("}");
    debug_server_send_line(out.text);
}

// The candidates of the whole table, or those registered at "pc", or with
// "lazy" the lazy manifest rows for "pc".
void handle_overlay_candidates(int id, const char *line)
{
    static char text[kCandidatesBytes];
    uint32_t pc = 0;
    if (!json_hex_param(line, "pc", &pc))
        overlay_loader_dump_candidates(text, sizeof text);
    else if (json_get_int(line, "lazy", 0) == 0)
        overlay_loader_dump_candidates_at(pc, text, sizeof text);
    else
        overlay_loader_dump_lazy_at(pc, text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}", id, text);
}

// The runs of written pages from "lo" (default page 0x98) into the folder
// "dir" (a bare name, default "overlays") inside the dumps folder; the reply
// names that folder and each run's file.
void handle_overlay_dump(int id, const char *line)
{
    char lo[kLoBytes], dir[kDirBytes];
    const uint32_t start = json_get_str(line, "lo", lo, sizeof lo) && lo[0]
                               ? static_cast<uint32_t>(std::strtoul(lo, nullptr, 0) / kPageBytes)
                               : kDefaultDumpPage;
    if (!json_get_str(line, "dir", dir, sizeof dir))
        std::snprintf(dir, sizeof dir, "%s", "overlays");
    const std::string folder = debug_dumps_subfolder(dir);
    if (folder.empty()) {
        send_error(id, "dir must be a bare folder name inside dumps");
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
        dump_region(regions, folder.c_str(), page, end - page);
        page = end;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"dir\":\"%s\",\"regions\":[%s]}", id,
                          debug_file_json_path(psx::output_folder(folder.c_str())).c_str(), regions.c_str());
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
    // Plain charges skip the stepping mode's own path: say again whether
    // they may run, so the next charge already steps as asked.
    psx_cycles_charge_refresh();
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

// The auto-capture state and the compiler's status; capture counts as
// wedged when it is enabled and its last sample is over 30 s old.
void handle_autocompile_status(int id, const char *)
{
    int enabled = 0, capture_active = 0, write_state = 0, write_job_pending = 0, provider_pending = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, write_attempts = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&capture_active, &write_state, &write_job_pending, &write_attempts,
                                  &provider_pending, &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    static char compile[kCompileBytes];
    autocompile_status_json(compile, sizeof compile);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"last_pressure\":%llu,"
        "\"futile_skips\":%u,\"backoff_mult\":%u,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,"
        "\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,"
        "\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},"
        "\"compile\":%s}\n",
        id, enabled, triggers, static_cast<u64>(pressure), futile, backoff,
        static_cast<u64>(overlay_autocapture_last_insns_delta()), enabled && since > kWedgedMs ? 1 : 0,
        overlay_autocapture_gate_name(), static_cast<u64>(since), capture_active, write_state, write_job_pending,
        write_attempts, provider_pending, provider_attempts, compile);
}

// Asks the active provider for a compile job.
void handle_autocompile_run(int id, const char *)
{
    const PsxCodeProvider *provider = code_provider_active();
    const int started = provider->request ? provider->request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started,
                          provider->name);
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

// The call fingerprint ring as a JSON file in the dumps folder under a bare
// name; a file already there is never replaced (the ring takes a fresh name,
// which "file" gives). A refused name or a file that cannot be written
// gives -1 entries.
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
