// Translation tables as translators hand them in, loaded as start-up loads
// them and then applied to a console. A table file loads, or ends the load
// with the TOML library's type error naming the file; what loads keeps
// every VRAM patch inside VRAM. Applied through the dispatch hook (the
// pointer swap on strings that match entries, the in-place passes on
// labels and messages whose bytes stand in RAM) and the forced VRAM
// patches, no byte of RAM changes outside the stack scratch area and the
// rooms of the labels, messages and separators loaded; and every report
// stays inside its buffer, the listings valid JSON in a large one.
#include "fuzz_support.h"

#include "content/text_xlate.h"
#include "content/text_xlate_internal.h"
#include "core/bus/psx_memory.h"
#include "psx_cpu.h"

#include <nlohmann/json.hpp>
#include <toml.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using text_xlate::g_state;

constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kScratch = (kSp & ~7u) - 0x900u;
// Where the harness copies the untranslated bytes of entries for the swap.
constexpr uint32_t kCopies = 0x80180000u;
constexpr uint32_t kCopyStride = 0x400u;
constexpr int kCopiesMax = 4;

uint32_t host_offset(uint32_t a)
{
    return (a & 0x7FFFFFu) & g_psx_ram_mask;
}

// Loads the one table file; false when the load ended with the type error.
bool load(const uint8_t *data, size_t size)
{
    const fs::path dir = fuzz::scratch() / "translations";
    fs::create_directories(dir);
    fuzz::write_input(data, size, "translations/tables.toml");
    text_xlate_reset();
    try {
        text_xlate_init(fuzz::scratch().string().c_str(), "en");
        return true;
    } catch (const toml::type_error &e) {
        const std::string what = e.what();
        FUZZ_CHECK(what.find("toml::value::contains(key): ") != std::string::npos);
        FUZZ_CHECK(what.find("tables.toml") != std::string::npos);
        return false;
    }
}

void put(uint32_t a, const std::vector<uint8_t> &bytes)
{
    uint8_t *ram = memory_get_ram_ptr();
    for (size_t i = 0; i < bytes.size(); ++i)
        if (((a + i) & 0x1FFFFFFFu) <= 0x7FFFFFu)
            ram[host_offset(a + static_cast<uint32_t>(i))] = bytes[i];
}

// The expected bytes of labels and messages where they belong, and copies
// of the first messages' bytes (whose hashes are table keys) for the swap.
void stage_ram()
{
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_mask + 1);
    for (const text_xlate::GlyphLabel &l : g_state.glyph_labels)
        if (l.expect.size() < 0x10000)
            put(l.addr, l.expect);
    int copies = 0;
    for (const text_xlate::MsgInplace &m : g_state.msg_inplace) {
        put(m.addr, m.expect);
        if (copies < kCopiesMax && m.expect.size() < kCopyStride - 2)
            put(kCopies + kCopyStride * copies++, m.expect);
    }
    for (const text_xlate::NulSep &s : g_state.msg_seps)
        put(s.addr, {0x40, 0x81});
}

// A room of n bytes from a, as host offsets: written rooms lie in one
// segment's first 8 MiB, which the 2 MiB of RAM mirror.
struct Room {
    uint32_t base;
    uint64_t n;

    bool covers(uint32_t offset) const { return n > g_psx_ram_mask || ((offset - base) & g_psx_ram_mask) < n; }
};

// The bytes the layer may change: the scratch area and the loaded rooms.
std::vector<Room> rooms()
{
    std::vector<Room> out = {{host_offset(kScratch), 512 + 2}};
    for (const text_xlate::GlyphLabel &l : g_state.glyph_labels)
        out.push_back({host_offset(l.addr), l.width});
    for (const text_xlate::MsgInplace &m : g_state.msg_inplace)
        out.push_back({host_offset(m.addr), m.expect.size() + 2});
    for (const text_xlate::NulSep &sep : g_state.msg_seps)
        out.push_back({host_offset(sep.addr), 2});
    return out;
}

bool in_some_room(const std::vector<Room> &all, uint32_t offset)
{
    for (const Room &r : all)
        if (r.covers(offset))
            return true;
    return false;
}

void apply()
{
    stage_ram();
    const std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_mask + 1);
    CPUState cpu{};
    for (int call = 0; call < 1025; ++call) {
        for (int r = 0; r < 4; ++r)
            cpu.gpr[4 + r] = kCopies + kCopyStride * static_cast<uint32_t>(r);
        cpu.gpr[29] = kSp;
        text_xlate_on_dispatch(&cpu, 0x80012000u);
    }
    char sink[64];
    text_xlate_debug_json("vpatch", sink, sizeof sink);
    const std::vector<Room> allowed = rooms();
    const uint8_t *after = memory_get_ram_ptr();
    for (size_t i = 0; i < before.size(); ++i)
        FUZZ_CHECK(after[i] == before[i] || in_some_room(allowed, static_cast<uint32_t>(i)));
}

void check_reports()
{
    for (const char *sub : {"stats", "glyph", "vpatch", "todo", "all"}) {
        for (int size : {1, 7, 300, 1 << 16}) {
            std::vector<char> buffer(static_cast<size_t>(size) + 16, '#');
            const int n = text_xlate_debug_json(sub, buffer.data(), size);
            FUZZ_CHECK(n >= 0 && n < size && buffer[static_cast<size_t>(n)] == '\0');
            for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
                FUZZ_CHECK(buffer[i] == '#');
            if (size == (1 << 16))
                FUZZ_CHECK(nlohmann::json::accept(std::string(buffer.data(), static_cast<size_t>(n))));
        }
    }
}

void check_patches()
{
    for (const text_xlate::VramPatch &p : g_state.vram_patches) {
        FUZZ_CHECK(p.x >= 0 && p.y >= 0 && p.w > 0 && p.h > 0 && p.x + p.w <= 1024 && p.y + p.h <= 512);
        FUZZ_CHECK(p.expect.size() == static_cast<size_t>(p.w) * p.h && p.data.size() == p.expect.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool powered = (fuzz::console_power_on(), true);
    (void)powered;
    fuzz::Quiet quiet;
    if (!load(data, size))
        return 0;
    check_patches();
    apply();
    check_reports();
    return 0;
}
