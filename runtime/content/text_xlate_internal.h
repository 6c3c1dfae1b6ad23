// Text translation's shared state and the helpers its files share: the
// tables, the captured texts and the counters in one struct behind one
// mutex; guest RAM as the layer reads and writes it; the text hash and the
// encoders.
#pragma once

#include "psx_cpu.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace text_xlate {

// Terminator modes of a translation: none, as found, the pair 0xFF 0xFF.
enum Term : int32_t { kTermNone = 0, kTermAsFound = 1, kTermFfff = 2 };
// How a scanned game string ended.
enum Kind : uint32_t { kKindNul = 1, kKindFfff = 2 };

struct TableEntry {
    std::string text;
    int32_t term = kTermAsFound;
};

struct GlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> expect;
    std::string text;
    bool done = false;
};

struct MsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> expect;
    std::string text;
    int32_t term = kTermAsFound;
    bool done = false;
};

struct NulSep {
    uint32_t addr = 0;
    bool done = false;
};

struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> expect, data;
    uint64_t applied = 0;
};

constexpr size_t kCapturedBytes = 96;
constexpr size_t kInventoryCap = 60000;

struct CapturedText {
    uint8_t bytes[kCapturedBytes];
    uint8_t stored;
    uint16_t len;
    uint32_t addr, pc, ra;
    uint64_t count;
    uint32_t term;
    bool translated;
};

constexpr uint32_t kScratchRing = 32;

struct State {
    std::mutex mtx; // guards every list and map below
    std::unordered_map<uint64_t, TableEntry> table;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<MsgInplace> msg_inplace;
    std::vector<NulSep> msg_seps;
    std::vector<VramPatch> vram_patches;
    std::unordered_map<uint64_t, CapturedText> inv;
    std::string lang = "en";
    std::string dir;
    // The two flags the hook tests first, side by side.
    std::atomic<bool> capture_on{false};
    std::atomic<bool> apply_armed{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> hits{0};
    int32_t glyph_pending = 0;
    int32_t msg_inplace_pending = 0;
    int32_t msg_sep_pending = 0;
    std::atomic<int32_t> vram_patch_n{0};
    std::atomic<uint32_t> scratch_ring[kScratchRing] = {};
    std::atomic<uint32_t> scratch_pos{0};
};

extern State g_state;

// ---- Guest RAM as the layer sees it ----
// Main RAM and its mirrors in every segment: physical address below 8 MiB.
inline bool in_ram_window(uint32_t a)
{
    return (a & 0x1F800000u) == 0;
}
// A byte of guest RAM: 0 beyond the first 8 MiB of the segment. Inline:
// the hook reads one for every argument register of every call.
inline uint8_t guest_byte(const uint8_t *ram, uint32_t a)
{
    return (a & 0x1FFFFFFFu) > 0x7FFFFFu ? 0 : ram[(a & 0x7FFFFFu) & g_psx_ram_mask];
}
// Stores a byte straight into the host copy, unseen by code tracking (the
// pointer swap's copy on the stack), none beyond the first 8 MiB of the
// segment.
void guest_put(uint8_t *ram, uint32_t a, uint8_t value);
// Writes bytes from a, byte by byte as guest_put does.
void guest_write(uint8_t *ram, uint32_t a, const std::vector<uint8_t> &bytes);
// Stores a byte through the bus as a host store, at the physical address
// of a (none beyond the first 8 MiB of the segment): code tracking, the
// interpreter's decoded pages and the overlay watch see it as they see a
// guest store.
void guest_host_put(uint32_t a, uint8_t value);
// Writes bytes from a, byte by byte as guest_host_put does.
void guest_host_write(uint32_t a, const std::vector<uint8_t> &bytes);
// Whether the bytes at a equal expect (bytes beyond the window read 0).
bool guest_equals(const uint8_t *ram, uint32_t a, const std::vector<uint8_t> &expect);
// Tells code tracking that the len bytes now at a are the baseline.
void bless(uint8_t *ram, uint32_t a, uint32_t len);

// ---- Text ----
// 64-bit FNV-1a from the layer's own starting value.
uint64_t text_hash(const uint8_t *bytes, size_t length);
inline bool is_sjis_lead(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool is_sjis_trail(uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// Reads one code point leniently from text at *at and advances past it.
uint32_t next_code_point(const std::string &text, size_t *at);
// A code point folded to ASCII: full-width forms to their ASCII letter,
// the ideographic space and everything from 0x7F up to a space.
uint32_t fold(uint32_t cp);
// A label's 16-bit codes, low byte first, in at most width AND NOT 1
// bytes, padded with full-width spaces.
std::vector<uint8_t> encode_label(const std::string &text, uint32_t width);
// A message's codes, low byte first, with its line, page and paragraph
// codes (before fitting it into its room).
std::vector<uint8_t> encode_message(const std::string &text);

// ---- Table files ----
std::vector<uint8_t> hex_to_bytes(const std::string &text);
std::vector<uint16_t> hex_to_halfwords(const std::string &text);
// Empties and refills the tables from the folder; the caller holds mtx.
void load_tables_locked();
// Has every call go through the dispatcher while the hook captures or
// applies, so that it sees each one.
void watch_entries_while_active();

// ---- In-place passes (the caller holds mtx) ----
void glyph_labels_patch_locked(uint8_t *ram);
void msg_inplace_patch_locked(uint8_t *ram);
void msg_seps_patch_locked(uint8_t *ram);
int vram_patches_apply_locked(int x, int y, int width, int height, bool all);

// ---- Capture ----
// Records a qualifying text the hook scanned, when it starts a string and
// looks Japanese.
void capture_text(const uint8_t *ram, const uint8_t *bytes, size_t length, Kind kind, uint64_t hash,
                  uint32_t addr, uint32_t pc, uint32_t ra);

} // namespace text_xlate

// The pointer-swap encoder: each code point of the UTF-8 text as a
// full-width Shift-JIS code, lead byte first (low byte first under
// PSX_XLATE_LE), with carriage return, form feed and line feed kept as
// single bytes.
void sj_transcode(const std::string &utf8, std::vector<uint8_t> &out);
// The full-width Shift-JIS code of an ASCII character.
uint16_t fw_sjis_for_ascii(uint32_t code);
