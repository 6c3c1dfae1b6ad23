// The native overlay shard loader's status: whether it runs, the cache it
// reads, its last message, how many dispatches ran natively and how many
// fell back to the interpreter, and its interrupt-check counters.
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "overlay/shard/shard_loader.h"

#include <cstdio>

namespace {

using u64 = unsigned long long;

constexpr size_t kStatusBytes = 4096;

} // namespace

void handle_overlay_loader_status(int id, const char *)
{
    int active = 0, registered = 0, loads = 0;
    char cache_dir[512], game_id[64];
    uint32_t last_crc = 0, invalidations = 0, no_manifest = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_status(&active, &registered, cache_dir, sizeof cache_dir, game_id, sizeof game_id, &last_crc);
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &revalidations);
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
