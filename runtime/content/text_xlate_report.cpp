// Text translation for translators: the Japanese texts the game passes to
// functions, captured with their hash, place and callers, and the debug
// report of the statistics, labels, patches and captured texts.
#include "text_xlate.h"
#include "text_xlate_internal.h"

#include "core/base/json_escape.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace text_xlate {

namespace {

// Whether the text at a starts a string: the byte before it is a NUL, the
// end of a 0xFF 0xFF pair, or outside the RAM window.
bool starts_string(const uint8_t *ram, uint32_t a)
{
    // A game may pass a pointer into the middle of a string; this test keeps such tails from being
    // captured as texts of their own. For 0x80000000 the byte before is 0x7FFFFFFF, outside the
    // window, so it counts as a start.
    const uint32_t before = a - 1;
    if (!in_ram_window(before))
        return true;
    const uint8_t b = guest_byte(ram, before);
    // A single 0xFF does not end a string, so the byte before it must be 0xFF as well.
    return b == 0x00 || (b == 0xFF && in_ram_window(before - 1) && guest_byte(ram, before - 1) == 0xFF);
}

// Mostly common JIS rows, with at least two kana or full-width letters.
bool looks_japanese(const uint8_t *bytes, size_t length)
{
    size_t pairs = 0, common = 0, kana = 0;
    for (size_t p = 0; p + 1 < length;) {
        const uint8_t lead = bytes[p], trail = bytes[p + 1];
        if (!is_sjis_lead(lead) || !is_sjis_trail(trail)) {
            // Advancing by one byte finds the pairs again after a single-byte character or control
            // code.
            ++p;
            continue;
        }
        ++pairs;
        common += (lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
        // Under lead 0x82, trails from 0x4F hold full-width digits, letters and hiragana; lead
        // 0x83 holds katakana.
        kana += (lead == 0x82 && trail >= 0x4F) || lead == 0x83;
        p += 2;
    }
    // Integer forms of two ratios: at least four fifths of the pairs are common, and there is at
    // least one common pair per four bytes. Ten pairs in 20 bytes with 8 common pass, as 40 >= 40
    // and 32 >= 20; with 7 common they fail, as 35 < 40.
    return kana >= 2 && pairs >= 1 && 5 * common >= 4 * pairs && 4 * common >= length;
}

// A report's text in a caller's buffer: never past it, always terminated.
class Report {
public:
    // Writing the first terminator needs a buffer of at least one byte, which
    // text_xlate_debug_json checks before it builds a Report.
    Report(char *buffer, int size) : buf_(buffer), size_(size) { buf_[0] = 0; }

    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        // len_ stays at or below size_ - 1, so this subtraction cannot wrap.
        const size_t room = static_cast<size_t>(size_) - len_;
        if (room <= 1)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf_ + len_, room, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, not what it stored. With room 10 and a text of
        // 25, 9 characters are stored and len_ grows by 9; later calls then find a room of 1 and
        // add nothing.
        if (n > 0)
            len_ += std::min(static_cast<size_t>(n), room - 1);
    }
    // Characters written so far, to compare with the size less a margin.
    long written() const { return static_cast<long>(len_); }
    long size() const { return size_; }
    // Room for characters, the terminator left out.
    size_t room() const { return static_cast<size_t>(size_) - len_ - 1; }
    int length() const { return static_cast<int>(len_); }

private:
    char *buf_;
    int size_;
    size_t len_ = 0;
};

const char *yes(bool on)
{
    return on ? "true" : "false";
}

void stats(Report &r)
{
    size_t labels_done = 0, msgs_done = 0;
    unsigned long long vram_applied = 0;
    for (const GlyphLabel &l : g_state.glyph_labels)
        labels_done += l.done;
    // message_settled also sets done when a message is given up with nothing to write, so this
    // counts settled messages.
    for (const MsgInplace &m : g_state.msg_inplace)
        msgs_done += m.done;
    for (const VramPatch &p : g_state.vram_patches)
        vram_applied += p.applied;
    char lang[128];
    json_escape_string(g_state.lang.c_str(), lang, sizeof lang - 1);
    r.add("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
          "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
          "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
          "\"msg_inplace_pending\":%d}",
          lang, yes(g_state.apply_armed.load()), yes(g_state.capture_on.load()), g_state.table.size(),
          g_state.inv.size(), static_cast<unsigned long long>(g_state.calls.load()),
          static_cast<unsigned long long>(g_state.hits.load()), g_state.glyph_labels.size(), labels_done,
          g_state.glyph_pending, g_state.vram_patches.size(), vram_applied, g_state.msg_inplace.size(), msgs_done,
          g_state.msg_inplace_pending);
}

// The labels; each record is closed, its text cut to the room left, so the
// listing stays JSON in any buffer.
void glyph_listing(Report &r)
{
    r.add("[");
    bool first = true;
    for (const GlyphLabel &l : g_state.glyph_labels) {
        // Both sides are signed, so a small buffer makes the limit negative: with size 100 the
        // test is 0 > -156, and the listing is just "[]".
        if (r.written() > r.size() - 256)
            break;
        r.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",", l.addr, l.width,
              yes(l.done));
        // An escape takes at most six characters per byte.
        std::string text(std::min(r.room() > 4 ? r.room() - 4 : 0, 6 * l.text.size() + 1), '\0');
        // The string was sized for the worst case and filled with NULs; the returned length cuts
        // it to the escaped text. The four characters held back from the room cover the quote and
        // brace that close the record and the bracket that closes the list.
        text.resize(json_escape_string(l.text.c_str(), text.data(), text.size() ? text.size() - 1 : 0));
        r.add("%s\"}", text.c_str());
        first = false;
    }
    r.add("]");
}

void vpatch(Report &r)
{
    // With the last argument true the rectangle is ignored, hence the zeros. A patch is still
    // written only where its expected pixels stand, and none is tried while applying is off.
    const int now = g_state.apply_armed.load() ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    r.add("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch &p : g_state.vram_patches) {
        if (r.written() > r.size() - 160)
            break;
        r.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
              static_cast<unsigned long long>(p.applied));
        first = false;
    }
    r.add("]}");
}

void capture_listing(Report &r, bool todo_only)
{
    r.add("[");
    bool first = true;
    // The map is unordered, so records come in no particular order, and a full buffer may leave
    // out any of them.
    for (const auto &[hash, t] : g_state.inv) {
        if (todo_only && t.translated)
            continue;
        // A whole record fits in this margin: 96 stored bytes make 192 hex digits, and the other
        // fields need fewer than 160 characters.
        if (r.written() > r.size() - 512)
            break;
        r.add("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
              "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
              first ? "" : ",", static_cast<unsigned long long>(hash), t.addr, t.pc, t.ra,
              static_cast<unsigned>(t.len), static_cast<unsigned long long>(t.count),
              t.term == kKindFfff ? "ffff" : "nul", yes(t.translated));
        // "len" gives the full length of the text, while "hex" stops at the stored bytes, so a
        // text of 200 bytes shows only its first 96.
        for (size_t i = 0; i < t.stored && r.written() < r.size() - 4; ++i)
            r.add("%02x", t.bytes[i]);
        r.add("\"}");
        first = false;
    }
    r.add("]");
}

} // namespace

void capture_text(const uint8_t *ram, const uint8_t *bytes, size_t length, Kind kind, uint64_t hash, uint32_t addr,
                  uint32_t pc, uint32_t ra)
{
    // These filters touch no shared state, so they run before the lock and spare rejected texts
    // its cost. The caller must not hold mtx, which is taken below and is not recursive.
    if (length < 4 || !starts_string(ram, addr) || !looks_japanese(bytes, length))
        return;
    std::lock_guard<std::mutex> lock(g_state.mtx);
    // A repeat raises the count and moves the place and callers to the latest sighting; the bytes,
    // terminator and translated flag stay as first recorded.
    if (auto it = g_state.inv.find(hash); it != g_state.inv.end()) {
        ++it->second.count;
        it->second.addr = addr;
        it->second.pc = pc;
        it->second.ra = ra;
        return;
    }
    // Checked after the lookup, so a full inventory refuses new texts but goes on counting known
    // ones.
    if (g_state.inv.size() >= kInventoryCap)
        return;
    CapturedText t{};
    // The cap of 96 fits the 8-bit field, and the hook's scan stops at 511 bytes, which fits the
    // 16-bit len.
    t.stored = static_cast<uint8_t>(std::min(length, kCapturedBytes));
    std::memcpy(t.bytes, bytes, t.stored);
    t.len = static_cast<uint16_t>(length);
    t.addr = addr;
    t.pc = pc;
    t.ra = ra;
    t.count = 1;
    t.term = kind;
    t.translated = g_state.table.count(hash) != 0;
    g_state.inv.emplace(hash, t);
}

} // namespace text_xlate

extern "C" int text_xlate_debug_json(const char *sub, char *buffer, int size)
{
    using namespace text_xlate;
    if (!buffer || size < 1)
        return 0;
    const std::string what = sub ? sub : "stats";
    // Held for every sub-command, because the helpers walk the shared lists and load_tables_locked
    // and vram_patches_apply_locked expect the caller to own it. The guard also releases it when a
    // reload throws.
    std::lock_guard<std::mutex> lock(g_state.mtx);
    // Built before any sub-command runs, so the buffer already holds an empty string if a reload
    // throws.
    Report r(buffer, size);
    if (what == "stats") {
        stats(r);
    } else if (what == "glyph") {
        glyph_listing(r);
    } else if (what == "reload") {
        load_tables_locked();
        r.add("{\"reloaded\":true,\"entries\":%zu}", g_state.table.size());
    } else if (what == "vpatch") {
        vpatch(r);
    } else {
        capture_listing(r, what == "todo");
    }
    return r.length();
}
