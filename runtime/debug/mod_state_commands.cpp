// Commands that read the mod runtime and the netplay session: the mods'
// counters and commands, the resident asset packs and their events, the
// netplay state and the guest function overrides.
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "debug_reply.h"
#include "mod_state_json.h"

#include "core/time/video_timing.h"
#include "mods/mod_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

using u64 = unsigned long long;

constexpr size_t kCounterBytes = 160;
constexpr size_t kCounterNameChars = 94;
constexpr size_t kModReplyBytes = 1024;
constexpr size_t kEscapedBytes = 2048;
constexpr size_t kOverrideBytes = 16384;
// This is a threshold for starting another row, not a cap on the reply. A row begun at 16,127
// bytes can still add up to 511, so the finished text may pass the 16,384 bytes reserved, and the
// string then grows.
constexpr size_t kOverrideStop = 0x3F00;

// A counter name fit for a JSON string: control characters, double quotes
// and backslashes dropped, at most 94 characters kept.
void clean_name(const char *name, char *out)
{
    size_t n = 0;
    // The limit counts characters kept, so dropped ones do not use it up. A null name gives an
    // empty string, and out needs 95 bytes for the longest result.
    for (; name && *name && n < kCounterNameChars; ++name)
        if (static_cast<unsigned char>(*name) >= 0x20 && *name != '"' && *name != '\\')
            out[n++] = *name;
    out[n] = '\0';
}

// A mod command's reply as a JSON string body: backslashes and quotes
// escaped, line feeds as \n, other control characters dropped, cut at
// 2,045 characters.
void escape_reply(const char *reply, char *out)
{
    size_t n = 0;
    // One pass adds at most two characters, so an escape pair is never split and the terminator
    // still fits. A full reply of 1,023 quotes shows the limit: the last one starts at n = 2,044,
    // leaves n at 2,046, and the terminator goes to index 2,046 of 2,048.
    for (; *reply && n < kEscapedBytes - 3; ++reply) {
        const char c = *reply;
        if (c == '\\' || c == '"') {
            out[n++] = '\\';
            out[n++] = c;
        } else if (c == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out[n++] = c;
        }
    }
    out[n] = '\0';
}

// Runs the owner's formatter into growing buffers until it reports that
// the text fit; null when the largest did not do or could not be had.
template <class Formatter>
std::unique_ptr<char[]> fitted(const size_t *sizes, size_t count, Formatter format, size_t *size)
{
    // The sizes have to be listed in ascending order, since the first one that fits wins. Each
    // attempt formats from the start in a new buffer, and the previous one is freed at the end of
    // its pass.
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<char[]> buf(new (std::nothrow) char[sizes[i]]);
        if (!buf)
            return nullptr;
        buf[0] = '\0';
        // The formatter's result is taken as a yes or no. What the caller gets in *size is the
        // capacity of the buffer, not the length of the text.
        if (format(buf.get(), static_cast<int>(sizes[i]))) {
            *size = sizes[i];
            return buf;
        }
    }
    return nullptr;
}

} // namespace

// The table is reached through two function pointers, so the reply can be built over another table
// than the mod runtime's. The count field is the source's own total and can be higher than the
// number of rows listed when the size threshold ends the list early.
std::string func_override_reply(int id, const FuncOverrideSource &source)
{
    std::string text;
    text.reserve(kOverrideBytes);
    char row[512];
    const int count = source.count();
    std::snprintf(row, sizeof row, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    text += row;
    for (int i = 0; text.size() < kOverrideStop; ++i) {
        char name[64] = {};
        uint32_t addr = 0;
        uint64_t calls = 0, misses = 0;
        int32_t guarded = 0, credit = 0;
        if (!source.get_ex(i, name, sizeof name, &addr, &calls, &misses, &guarded, &credit))
            break;
        char escaped[64 * 6 + 1];
        json_escape_string(name, escaped, sizeof escaped - 1);
        char credit_text[16];
        // A negative credit becomes the JSON string "self", while zero and above stay plain
        // numbers, so a client has to accept both types in this field. The quotes are part of the
        // text here because the row prints it with a bare %s.
        std::snprintf(credit_text, sizeof credit_text, credit < 0 ? "\"self\"" : "%d", credit);
        const int n = std::snprintf(row, sizeof row,
                                    "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,"
                                    "\"guarded\":%d,\"credit\":%s}",
                                    i ? "," : "", escaped, addr, u64(calls), u64(misses), guarded, credit_text);
        // A row that was cut is left out whole and ends the list, which keeps the array valid
        // JSON.
        if (n < 0 || static_cast<size_t>(n) >= sizeof row)
            break;
        text += row;
    }
    text += "]}";
    return text;
}

void handle_mod_counters(int id, const char *)
{
    uint64_t overflow = 0;
    const char *names[kModCounterSlots];
    uint64_t counts[kModCounterSlots], last[kModCounterSlots];
    const int total = psx_mod_counters_snapshot(names, counts, last, kModCounterSlots, &overflow);
    // The snapshot's result may be larger than the arrays, so the rows are limited to the slots
    // that exist.
    const int n = total < kModCounterSlots ? total : kModCounterSlots;
    const size_t size = 256 + kCounterBytes * static_cast<size_t>(n);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) {
        send_error(id, "alloc failed");
        return;
    }
    int len = std::snprintf(buf.get(), size, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id,
                            u64(s_frame_count));
    for (int i = 0; i < n; ++i) {
        char name[kCounterNameChars + 1];
        // Cleaning drops quotes and backslashes, so the name can go between quotes without further
        // escaping.
        clean_name(names[i], name);
        len += std::snprintf(buf.get() + len, size - static_cast<size_t>(len),
                             "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name,
                             u64(counts[i]), u64(last[i]));
    }
    std::snprintf(buf.get() + len, size - static_cast<size_t>(len), "],\"overflow\":%llu}", u64(overflow));
    debug_server_send_line(buf.get());
}

void handle_mod_cmd(int id, const char *line)
{
    char name[64];
    if (!json_get_str(line, "name", name, sizeof name)) {
        send_error(id, "name required");
        return;
    }
    char args[1024];
    // Arguments are optional, and a command called without them gets an empty string.
    if (!json_get_str(line, "args", args, sizeof args))
        args[0] = '\0';
    char reply[kModReplyBytes];
    const int result = psx_mod_run_command(name, args, reply, sizeof reply);
    // Only -1 is treated as an unknown command. Other results, negative ones included, are
    // reported under "result" with ok set to true, so a client must look at both fields.
    if (result == -1) {
        send_error(id, "unknown mod command");
        return;
    }
    char escaped[kEscapedBytes];
    escape_reply(reply, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result, escaped);
}

void handle_resident_status(int id, const char *)
{
    static const size_t kSizes[] = {4u << 10, 16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20};
    size_t size = 0;
    // The attempts go from 4 KiB to 4 MiB, four times larger each time. A failed allocation also
    // ends them with null and is reported by the same error as a text that is too large.
    auto packs = fitted(kSizes, sizeof kSizes / sizeof kSizes[0], psx_resident_status_json, &size);
    if (!packs) {
        send_error(id, "resident status too large");
        return;
    }
    // The 64 extra bytes hold the wrapper, which takes at most 37 characters even with the longest
    // negative id.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size + 64]);
    if (!buf) {
        send_error(id, "alloc failed");
        return;
    }
    std::snprintf(buf.get(), size + 64, "{\"id\":%d,\"ok\":true,\"packs\":%s}", id, packs.get());
    debug_server_send_line(buf.get());
}

void handle_resident_events(int id, const char *line)
{
    const int32_t lo = json_get_int(line, "frame_lo", 0);
    const int32_t hi = json_get_int(line, "frame_hi", -1);
    const int32_t count = json_get_int(line, "count", 4096);
    if (count <= 0) {
        send_error(id, "count must be positive");
        return;
    }
    // Frame limits are inclusive filters with open ends: a lower limit of zero or less starts at
    // frame 0, and a negative upper limit, the default, means no upper bound.
    const uint64_t frame_lo = lo <= 0 ? 0 : static_cast<uint64_t>(lo);
    const uint64_t frame_hi = hi < 0 ? ~0ull : static_cast<uint64_t>(hi);
    static const size_t kSizes[] = {64u << 10, 256u << 10, 1u << 20, 4u << 20, 16u << 20};
    size_t size = 0;
    auto events = fitted(
        kSizes, sizeof kSizes / sizeof kSizes[0],
        [&](char *b, int n) { return psx_resident_events_json(b, n, frame_lo, frame_hi, static_cast<uint32_t>(count)); },
        &size);
    if (!events) {
        send_error(id, "resident events too large");
        return;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size + 64]);
    if (!buf) {
        send_error(id, "alloc failed");
        return;
    }
    // The formatter returns a complete JSON object, so its opening brace is skipped and its
    // members continue this reply's object. For id 7, a text of {"a":1} becomes
    // {"id":7,"ok":true,"a":1}.
    std::snprintf(buf.get(), size + 64, "{\"id\":%d,\"ok\":true,%s", id, events[0] ? events.get() + 1 : "}");
    debug_server_send_line(buf.get());
}

void handle_netplay_status(int id, const char *)
{
    DebugNetplayStatus s{};
    g_debug_host.netplay_status(&s);
    // The two strings are filled in by the host hook, so their last bytes are forced to zero
    // before anything reads them as C strings.
    s.architecture[sizeof s.architecture - 1] = '\0';
    s.stall[sizeof s.stall - 1] = '\0';
    char architecture[sizeof s.architecture * 6], stall[sizeof s.stall * 6];
    json_escape_string(s.architecture, architecture, sizeof architecture - 1);
    json_escape_string(s.stall, stall, sizeof stall - 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                          "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                          "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                          id, s.active, s.host, s.rollback, architecture, s.max_players, s.players, s.tick,
                          s.resolved_through, stall, s.remote_lead, s.desync, s.desync_tick, s.local_hash,
                          s.remote_hash);
}

void handle_func_override(int id, const char *)
{
    const std::string text = func_override_reply(id, {func_override_count, func_override_get_ex});
    // The text goes through "%s" because override names may contain percent signs, which must not
    // be read as format directives.
    debug_server_send_fmt("%s", text.c_str());
}
