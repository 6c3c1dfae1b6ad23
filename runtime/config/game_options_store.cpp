// The game options store: the fields start-up arms it with, the values the
// options file supplied for them, the exit write and the debug report.
// Guest memory is read through the byte reader start-up installs, so the
// configuration unit stays below the memory bus.
#include "game_options.h"
#include "core/base/json_escape.h"

#include "platform/atomic_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kMaxFields = 32;
constexpr size_t kPathBytes = 1024;  // with the NUL
constexpr size_t kNameBytes = 32;    // with the NUL
constexpr size_t kLineBytes = 256;   // a longer line is read as several
constexpr int32_t kFormatVersion = 1;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct GameOptionsStore {
    int32_t g_count;                    // 0 = off
    char g_path[kPathBytes];            // the options file
    uint32_t g_addr[kMaxFields];
    uint8_t g_size[kMaxFields];         // 1 or 2
    char g_name[kMaxFields][kNameBytes];
    int32_t g_vmin[kMaxFields];
    int32_t g_vmax[kMaxFields];
    uint8_t g_have_file;                // the file supplied at least one value
    uint8_t g_loaded_valid[kMaxFields];
    int32_t g_loaded[kMaxFields];
    uint8_t g_dbg_fopen;                // the file could be opened
    int32_t g_dbg_matched;              // values taken from the file
    int32_t g_dbg_rejected;             // values outside their field's range
    uint8_t g_dbg_ver_bad;              // the file was refused for its format version
    uint8_t (*read_byte)(uint32_t address); // null: guest memory reads as 0
};

GameOptionsStore store; // zero at load: off

// Copies text into dest, cut to capacity - 1 bytes.
void copy_cut(char *dest, size_t capacity, const char *text)
{
    const size_t n = strnlen(text, capacity - 1);
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

// The field's current value: its bytes in guest memory, little-endian.
uint32_t field_value(int32_t i)
{
    uint32_t value = 0;
    for (uint32_t b = 0; b < store.g_size[i]; ++b)
        value |= static_cast<uint32_t>(store.read_byte ? store.read_byte(store.g_addr[i] + b) : 0) << (8 * b);
    return value;
}

void arm_field(int32_t i, uint32_t address, uint8_t size, const char *name, const int32_t *minimums,
               const int32_t *maximums)
{
    store.g_addr[i] = address;
    store.g_size[i] = size == 2 ? 2 : 1;
    copy_cut(store.g_name[i], kNameBytes, name ? name : "f");
    store.g_vmin[i] = minimums ? minimums[i] : INT32_MIN;
    store.g_vmax[i] = maximums ? maximums[i] : INT32_MAX;
}

// A value as strtol reads it with base 0, clamped to 32 bits.
int32_t parse_value(const char *text)
{
    return static_cast<int32_t>(std::clamp<long long>(std::strtoll(text, nullptr, 0), INT32_MIN, INT32_MAX));
}

int32_t field_named(const char *key)
{
    for (int32_t i = 0; i < store.g_count; ++i)
        if (std::strcmp(store.g_name[i], key) == 0)
            return i;
    return -1;
}

// A file of a newer format counts for nothing: what was read before its
// version line is dropped.
void refuse_file()
{
    store.g_dbg_ver_bad = 1;
    store.g_dbg_rejected = 0;
    std::fill_n(store.g_loaded_valid, store.g_count, 0);
}

// Reads the options file's lines until its end; false when it was refused.
bool read_lines(std::FILE *file, int32_t &matched)
{
    char line[kLineBytes];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n')
            continue;
        char *equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = '\0';
        const int32_t value = parse_value(equals + 1);
        if (std::strcmp(line, "format_version") == 0) {
            if (value >= 2)
                return false;
            continue;
        }
        const int32_t i = field_named(line);
        if (i < 0)
            continue;
        if (value < store.g_vmin[i] || value > store.g_vmax[i]) {
            ++store.g_dbg_rejected;
            continue;
        }
        store.g_loaded[i] = value;
        store.g_loaded_valid[i] = 1;
        ++matched;
    }
    return true;
}

void load_options_file()
{
    std::FILE *file = std::fopen(store.g_path, "r");
    if (!file)
        return;
    store.g_dbg_fopen = 1;
    int32_t matched = 0;
    const bool accepted = read_lines(file, matched);
    std::fclose(file);
    if (!accepted) {
        refuse_file();
        return;
    }
    store.g_dbg_matched = matched;
    store.g_have_file = matched >= 1;
}

// Text put into a caller's buffer piece by piece, snprintf-style: each piece
// is cut to the room left, and needed counts every piece in full.
struct JsonSink {
    char *buffer;
    size_t size;
    size_t needed;
};

void put(JsonSink &out, const std::string &piece)
{
    if (out.needed < out.size) {
        const size_t n = std::min(piece.size(), out.size - out.needed - 1);
        std::memcpy(out.buffer + out.needed, piece.data(), n);
        out.buffer[out.needed + n] = '\0';
    }
    out.needed += piece.size();
}

std::string json_head()
{
    std::string path = store.g_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    return fmt::format("{{\"count\":{},\"have_file\":{},\"fopen\":{},\"matched\":{},\"rejected\":{},"
                       "\"version_rejected\":{},\"format_version\":{},\"path\":\"{}\",\"fields\":[",
                       store.g_count, store.g_have_file, store.g_dbg_fopen, store.g_dbg_matched,
                       store.g_dbg_rejected, store.g_dbg_ver_bad, kFormatVersion, json_escaped(path));
}

std::string json_field(int32_t i)
{
    return fmt::format("{}{{\"name\":\"{}\",\"addr\":\"0x{:08X}\",\"size\":{},\"min\":{},\"max\":{},\"loaded\":{},"
                       "\"valid\":{},\"cur\":{}}}",
                       i == 0 ? "" : ",", json_escaped(store.g_name[i]), store.g_addr[i], store.g_size[i],
                       store.g_vmin[i], store.g_vmax[i], static_cast<uint32_t>(store.g_loaded[i]),
                       store.g_loaded_valid[i], field_value(i));
}

} // namespace

extern "C" {

void game_options_set_memory_reader(uint8_t (*read_byte)(uint32_t address))
{
    store.read_byte = read_byte;
}

void game_options_configure(const char *path, const uint32_t *addresses, const uint8_t *sizes,
                            const char *const *names, const int32_t *minimums, const int32_t *maximums,
                            int32_t count)
{
    store.g_count = 0;
    if (!path || !addresses || count <= 0)
        return;
    copy_cut(store.g_path, kPathBytes, path);
    const int32_t n = std::min(count, kMaxFields);
    for (int32_t i = 0; i < n; ++i)
        arm_field(i, addresses[i], sizes ? sizes[i] : 1, names ? names[i] : nullptr, minimums, maximums);
    store.g_count = n;
    store.g_have_file = 0;
    store.g_dbg_fopen = 0;
    store.g_dbg_matched = 0;
    store.g_dbg_rejected = 0;
    store.g_dbg_ver_bad = 0;
    std::fill_n(store.g_loaded_valid, n, 0);
    load_options_file();
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value)
{
    if (store.g_have_file != 1)
        return value;
    for (int32_t i = 0; i < store.g_count; ++i)
        if (((store.g_addr[i] ^ address) & kPhysicalMask) == 0)
            return store.g_loaded_valid[i] ? static_cast<uint32_t>(store.g_loaded[i]) : value;
    return value;
}

void game_options_save_now(void)
{
    // A file of a newer format belongs to a newer build: leave it alone.
    if (store.g_count <= 0 || store.g_dbg_ver_bad)
        return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += fmt::format("format_version={}\n", kFormatVersion);
    bool any_set = false;
    for (int32_t i = 0; i < store.g_count; ++i) {
        const uint32_t value = field_value(i);
        any_set |= value != 0;
        text += fmt::format("{}={}\n", store.g_name[i], value);
    }
    // A title that never touched its fields leaves no file behind.
    if (!any_set && !store.g_have_file)
        return;
    psx::atomic_write_file(store.g_path, text.data(), text.size(), nullptr);
}

int32_t game_options_debug_json(char *buffer, size_t size)
{
    JsonSink out{buffer, buffer ? size : 0, 0};
    put(out, json_head());
    for (int32_t i = 0; i < store.g_count && out.needed < out.size; ++i)
        put(out, json_field(i));
    put(out, "]}");
    return static_cast<int32_t>(std::min<size_t>(out.needed, INT32_MAX));
}

} // extern "C"
