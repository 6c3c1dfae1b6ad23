// Commands that switch small runtime features and report their counters,
// the frame count and the dispatch misses. A switch takes only 0 or 1: any
// other value, or none, leaves the feature as it is.
#include "debug_handlers_internal.h"
#include "debug_reply.h"
#include "debug_rings.h"

#include "config/game_options.h"
#include "content/text_xlate.h"
#include "core/bios/idle_skip.h"
#include "core/bios/vsync_query.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"
#include "overlay/data_shard.h"
#include "overlay/segment_miss.h"

#include <cstdio>
#include <string>

namespace {

using u64 = unsigned long long;

// Upper bound on a fragment's buffer. The growth loop stops here, so a text of this length or more
// is cut to 1,048,575 characters, which leaves one byte for the terminator.
constexpr size_t kFragmentLimit = 1u << 20;

// A switch parameter: 0 or 1, else -1 (leave the feature alone).
int switch_value(const char *line, const char *key)
{
    // The fallback -1 makes a missing key look like an out-of-range value such as 2, so callers
    // need only test for >= 0.
    const int v = json_get_int(line, key, -1);
    return v == 0 || v == 1 ? v : -1;
}

// The text another module writes into a caller's buffer: first into size
// bytes, then, while it did not fit, into a larger buffer (up to 1 MiB, so
// the fragment is never cut in the middle for want of room).
template <typename Writer>
std::string fragment(size_t size, Writer write)
{
    std::string text(size, '\0');
    // The writer must return the length it wanted, as snprintf does, because the loop learns only
    // from this number that the text did not fit. It may be called several times, so it must be
    // able to start over.
    long n = write(text.data(), text.size());
    // A result equal to the size also means too small, because the terminator needs a byte.
    while (n >= static_cast<long>(text.size()) && text.size() < kFragmentLimit) {
        // Takes the larger of the exact need and double the size: from 512 bytes, a result of 700
        // gives 1024 and a result of 3000 gives 3001.
        const size_t wanted = static_cast<size_t>(n) + 1 > text.size() * 2 ? static_cast<size_t>(n) + 1 : text.size() * 2;
        text.assign(wanted < kFragmentLimit ? wanted : kFragmentLimit, '\0');
        n = write(text.data(), text.size());
    }
    // A negative result becomes an empty text. A result that still does not fit keeps size - 1
    // characters, dropping the terminator's place.
    text.resize(n < 0 ? 0 : static_cast<size_t>(n) < text.size() ? static_cast<size_t>(n) : text.size() - 1);
    return text;
}

} // namespace

void handle_data_shards(int id, const char *line)
{
    // Switches first and collects the statistics afterwards, so the reply already reflects the
    // change.
    if (const int on = switch_value(line, "enable"); on >= 0)
        ds_set_enabled(on);
    // The text lands directly after a comma inside the reply object, so the writer has to supply
    // bare members without outer braces.
    const std::string stats = fragment(1024, [](char *b, size_t n) { return ds_stats_json(b, n); });
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats.c_str());
}

void handle_vsync_query_hle(int id, const char *line)
{
    // The three switches are independent: one request may carry any mix of them, and those left
    // out keep their state.
    if (const int on = switch_value(line, "enable"); on >= 0)
        psx_vsync_query_hle_set_enabled(on);
    if (const int on = switch_value(line, "horizon"); on >= 0)
        psx_vsync_query_hle_set_horizon_enabled(on);
    if (const int on = switch_value(line, "extra"); on >= 0)
        psx_vsync_query_hle_set_extra_horizon_enabled(on);
    const std::string stats = fragment(512, [](char *b, size_t n) { return psx_vsync_query_hle_stats_json(b, n); });
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats.c_str());
}

void handle_warm_cd_route(int id, const char *line)
{
    if (const int on = switch_value(line, "enable"); on >= 0)
        cdrom_warm_route_set_enabled(on);
    // This writer takes an int size; the cast loses nothing because a fragment buffer is at most 1
    // MiB.
    const std::string stats =
        fragment(512, [](char *b, size_t n) { return cdrom_warm_route_stats_json(b, static_cast<int>(n)); });
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats.c_str());
}

void handle_idle_skip(int id, const char *line)
{
    if (const int on = switch_value(line, "enable"); on >= 0)
        g_idle_skip_enabled = on;
    // The counters are cast to u64 so that their type matches %llu, whatever width they are
    // declared with.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, u64(g_idle_skip_count), u64(g_idle_skip_cycles),
                          g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_ping(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, u64(s_frame_count), u64(debug_unknown_dispatch_total()),
                          debug_unknown_dispatch_unique(), u64(psx_segment_miss_total()));
}

void handle_xlate(int id, const char *line)
{
    char sub[32];
    // A request without a sub-command is treated as "stats".
    if (!json_get_str(line, "sub", sub, sizeof sub))
        std::snprintf(sub, sizeof sub, "stats");
    // Starts at the limit, so the writer runs exactly once and the growth loop is never entered.
    // Unlike the statistics fragments, this text follows a key and must therefore be a complete
    // JSON value.
    const std::string text = fragment(kFragmentLimit, [&sub](char *b, size_t n) {
        return text_xlate_debug_json(sub, b, static_cast<int>(n));
    });
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, text.c_str());
}

void handle_game_options(int id, const char *)
{
    // As with the xlate reply, the writer supplies the whole value of one key, not a list of
    // members.
    const std::string go = fragment(3072, [](char *b, size_t n) { return game_options_debug_json(b, n); });
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, go.c_str());
}

void handle_frame(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, u64(s_frame_count));
}
