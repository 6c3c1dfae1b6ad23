// Text translation: start-up, the language, and the hook before every
// dispatched guest call, which recognises text the game passes to the
// function in its argument registers, captures it for translators and
// swaps the pointer to a translated copy in the stack area below the
// caller's frame. The tables (text_xlate_tables.cpp), the in-place passes
// (text_xlate_inplace.cpp) and the report (text_xlate_report.cpp) share the
// state here.
#include "text_xlate.h"
#include "text_xlate_internal.h"

#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "psx_cpu.h"

#include <filesystem>

namespace text_xlate {

State g_state;

namespace {

constexpr size_t kScanBytes = 512;
constexpr size_t kMaxStringBytes = 511;
constexpr uint32_t kScratchBelowSp = 0x900;
constexpr uint32_t kScratchSpan = 515; // a recent scratch buffer and what follows it
constexpr uint32_t kLowestStack = 0x80001000u;
constexpr uint64_t kPassPeriod = 512;
constexpr int kSp = 29, kRa = 31;

bool non_empty(const char *text)
{
    return text && text[0];
}

// PSX_LANG when set and not empty, else the fallback.
const char *wanted_language(const char *fallback)
{
    const char *env = psx_env_text("PSX_LANG");
    return non_empty(env) ? env : fallback;
}

// A game string as the hook scanned it: its bytes without the terminator.
struct Scan {
    uint8_t bytes[kScanBytes];
    size_t length = 0;
    Kind kind = kKindNul;
    size_t pairs = 0, chars = 0;

    bool qualifies() const { return pairs >= 2 || chars >= 3; }
};

// A first byte that may start text: printable ASCII, half-width katakana
// or a Shift-JIS lead byte.
bool may_start_text(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF) || is_sjis_lead(b);
}

bool counts_as_character(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
}

// Whether v points into one of the recent scratch buffers.
bool in_recent_scratch(uint32_t v)
{
    for (const std::atomic<uint32_t> &slot : g_state.scratch_ring) {
        const uint32_t r = slot.load(std::memory_order_relaxed);
        if (v > r - 1 && v <= r + kScratchSpan)
            return true;
    }
    return false;
}

// Scans the string at v; false when it runs past 511 bytes.
bool scan_string(const uint8_t *ram, uint32_t v, Scan &s)
{
    for (size_t i = 0;;) {
        const uint32_t a = v + static_cast<uint32_t>(i);
        if ((a & 0xFFFFFFu) > 0x7FFFFFu)
            return true;
        const uint8_t b = guest_byte(ram, a);
        if (b == 0x00)
            return true;
        const uint8_t next = guest_byte(ram, a + 1);
        if (b == 0xFF && next == 0xFF) {
            s.kind = kKindFfff;
            return true;
        }
        const bool pair = is_sjis_lead(b) && is_sjis_trail(next);
        if (i + (pair ? 1 : 0) >= kMaxStringBytes)
            return false;
        s.bytes[s.length++] = b;
        if (pair) {
            s.bytes[s.length++] = next;
            ++s.pairs;
            ++s.chars;
            i += 2;
            continue;
        }
        s.chars += counts_as_character(b);
        ++i;
    }
}

// Whether the untranslated bytes hold a control byte that a swap must not
// hide (a pair is skipped whole; line feeds and 0x10 are text).
bool holds_control_byte(const Scan &s)
{
    for (size_t i = 0; i < s.length;) {
        const uint8_t b = s.bytes[i];
        if (i + 1 < s.length && is_sjis_lead(b) && is_sjis_trail(s.bytes[i + 1])) {
            i += 2;
            continue;
        }
        if (b < 0x20 && b != 0x0A && b != 0x10)
            return true;
        ++i;
    }
    return false;
}

bool control_bytes_allowed()
{
    static PsxEnvSwitch s_allow = PSX_ENV_SWITCH("PSX_XLATE_ALLOW_NUL", PSX_ENV_BEGINS_WITH_1);
    return psx_env_switch(&s_allow) != 0;
}

// The encoded translation with the line, page and paragraph codes of the
// terminator mode in place of its control bytes.
std::vector<uint8_t> game_codes(const std::vector<uint8_t> &encoded, int32_t mode)
{
    std::vector<uint8_t> out;
    for (const uint8_t b : encoded) {
        if (b == 0x0A) {
            if (mode == kTermFfff) {
                out.push_back(0xFE);
                out.push_back(0xFF);
            }
        } else if (b == 0x0D) {
            out.push_back(0x10);
            out.push_back(0xFC);
        } else if (b == 0x0C) {
            out.push_back(0x30);
            out.push_back(0xFC);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

bool scratch_fits(uint32_t scratch, uint32_t sp, size_t length)
{
    return in_ram_window(scratch) && sp >= kLowestStack && length <= kScanBytes &&
           ((scratch + static_cast<uint32_t>(length) + 2) & 0x1800000u) == 0;
}

// Points the argument register at a translated copy of the scanned string
// in the scratch area, when the table has one and it fits.
void pointer_swap(CPUState *cpu, uint8_t *ram, int reg, const Scan &s, uint64_t hash, uint32_t scratch)
{
    TableEntry entry;
    {
        std::lock_guard<std::mutex> lock(g_state.mtx);
        const auto it = g_state.table.find(hash);
        if (it == g_state.table.end())
            return;
        entry = it->second;
    }
    if (s.kind != kKindFfff && !control_bytes_allowed() && holds_control_byte(s))
        return;
    std::vector<uint8_t> encoded;
    sj_transcode(entry.text, encoded);
    if (encoded.empty())
        return;
    const int32_t mode = entry.term != kTermAsFound ? entry.term : s.kind == kKindFfff ? kTermFfff : kTermAsFound;
    std::vector<uint8_t> out = game_codes(encoded, mode);
    if (!scratch_fits(scratch, cpu->gpr[kSp], out.size()))
        return;
    if (mode == kTermFfff) {
        out.push_back(0xFF);
        out.push_back(0xFF);
    } else {
        out.push_back(0x00);
    }
    guest_write(ram, scratch, out);
    const uint32_t slot = g_state.scratch_pos.fetch_add(1) % kScratchRing;
    g_state.scratch_ring[slot].store(scratch, std::memory_order_relaxed);
    cpu->gpr[reg] = scratch;
    g_state.hits.fetch_add(1);
}

// The in-place passes that still have something pending.
void run_inplace_passes(uint8_t *ram)
{
    std::lock_guard<std::mutex> lock(g_state.mtx);
    if (g_state.glyph_pending > 0)
        glyph_labels_patch_locked(ram);
    if (g_state.msg_inplace_pending > 0)
        msg_inplace_patch_locked(ram);
    if (g_state.msg_sep_pending > 0)
        msg_seps_patch_locked(ram);
}

void look_at_argument(CPUState *cpu, uint8_t *ram, int reg, uint32_t target, uint32_t scratch, bool capture,
                      bool apply)
{
    const uint32_t v = cpu->gpr[reg];
    if (!in_ram_window(v) || !may_start_text(guest_byte(ram, v)) || in_recent_scratch(v))
        return;
    Scan s;
    if (!scan_string(ram, v, s) || !s.qualifies())
        return;
    const uint64_t hash = text_hash(s.bytes, s.length);
    if (capture)
        capture_text(ram, s.bytes, s.length, s.kind, hash, v, target, cpu->gpr[kRa]);
    if (apply)
        pointer_swap(cpu, ram, reg, s, hash, scratch);
}

} // namespace

void watch_entries_while_active()
{
    psx_entry_watch_set(g_state.capture_on.load() || g_state.apply_armed.load());
}

} // namespace text_xlate

using text_xlate::g_state;

extern "C" {

void text_xlate_init(const char *project_root, const char *language)
{
    const char *lang = text_xlate::wanted_language(text_xlate::non_empty(language) ? language : nullptr);
    const char *capture = psx_env_text("PSX_XLATE_CAPTURE");
    std::lock_guard<std::mutex> lock(g_state.mtx);
    if (lang)
        g_state.lang = lang;
    if (text_xlate::non_empty(project_root))
        g_state.dir = (std::filesystem::path(project_root) / "translations").string();
    if (capture && (capture[0] == '0' || capture[0] == '1'))
        g_state.capture_on.exchange(capture[0] == '1');
    text_xlate::watch_entries_while_active();
    text_xlate::load_tables_locked();
}

void text_xlate_set_language(const char *code)
{
    const std::string lang = text_xlate::wanted_language(code ? code : "");
    std::lock_guard<std::mutex> lock(g_state.mtx);
    if (lang == g_state.lang)
        return;
    g_state.lang = lang;
    text_xlate::load_tables_locked();
}

void text_xlate_on_dispatch(CPUState *cpu, uint32_t target)
{
    const bool capture = g_state.capture_on.load(std::memory_order_relaxed);
    const bool apply = g_state.apply_armed.load(std::memory_order_relaxed);
    if (!capture && !apply)
        return;
    uint8_t *ram = memory_get_ram_ptr();
    if (!ram)
        return;
    const uint64_t before = g_state.calls.fetch_add(1, std::memory_order_relaxed);
    if (apply && before % text_xlate::kPassPeriod == 0)
        text_xlate::run_inplace_passes(ram);
    const uint32_t scratch = (cpu->gpr[text_xlate::kSp] & ~7u) - text_xlate::kScratchBelowSp;
    for (int reg = 4; reg <= 7; ++reg)
        text_xlate::look_at_argument(cpu, ram, reg, target, scratch, capture, apply);
}

void text_xlate_reset(void)
{
    std::lock_guard<std::mutex> lock(g_state.mtx);
    g_state.table.clear();
    g_state.glyph_labels.clear();
    g_state.msg_inplace.clear();
    g_state.msg_seps.clear();
    g_state.vram_patches.clear();
    g_state.inv.clear();
    g_state.lang = "en";
    g_state.dir.clear();
    g_state.capture_on.store(false);
    g_state.apply_armed.store(false);
    g_state.calls.store(0);
    g_state.hits.store(0);
    g_state.glyph_pending = g_state.msg_inplace_pending = g_state.msg_sep_pending = 0;
    g_state.vram_patch_n.store(0);
    for (std::atomic<uint32_t> &slot : g_state.scratch_ring)
        slot.store(0);
    g_state.scratch_pos.store(0);
    text_xlate::watch_entries_while_active();
}

const char *text_xlate_language(void)
{
    return g_state.lang.c_str();
}

const char *text_xlate_tables_dir(void)
{
    return g_state.dir.c_str();
}

int text_xlate_capture_on(void)
{
    return g_state.capture_on.load();
}
}
