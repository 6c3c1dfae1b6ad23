// The RAM interpreter's diagnostics: its counters, per-address table and
// last unsupported instruction, the rewritten and diverged page bitmaps,
// its one-record block, flow and instruction logs, and files of the logs.
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "core/bus/code_tracking.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace {

using u64 = unsigned long long;

// Drops the top three address bits, so the cached and uncached views of one RAM location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr size_t kStatsBytes = 65536;
// No entry of the per-address table is started above this length. That keeps 2049 of the 65536
// bytes for the last entry and for the totals and bitmaps that follow the table.
constexpr size_t kStatsPcLimit = 63487;
// Leaves 65 bytes past the limit, enough for one more word of at most 13 characters and its
// closing bracket.
constexpr size_t kStatsBitmapLimit = 65471;
constexpr size_t kBlockLogBytes = 4u << 20;
constexpr size_t kFlowLogBytes = 2u << 20;
constexpr size_t kInsnLogBytes = 16u << 20;
constexpr size_t kEntryBytes = 1024;
constexpr size_t kPathBytes = 512;

// A bounded reply text built piece by piece.
struct Text {
    // Borrowed, not owned: the function that creates the Text holds the buffer and must keep it
    // until the reply is sent.
    char *data;
    size_t cap;
    // Counts characters without the terminator and stays at cap - 1 or below, so data + len is a
    // valid place to write.
    size_t len = 0;

    // The format string is argument 2 in the attribute because the hidden this pointer counts as
    // argument 1; with it the compiler checks each call's values against its format.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // A full text ignores further pieces, so callers that must close their JSON stop adding
        // entries early enough to leave room for the end.
        if (len + 1 >= cap)
            return;
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(data + len, cap - len, fmt, args);
        va_end(args);
        // vsnprintf returns the length the piece would have had uncut, hence the clamp. With cap
        // 100, len 90 and n 30, nine characters are stored and len becomes 99, not 120. A negative
        // result, an error, leaves len alone.
        if (n > 0)
            len = std::min(cap - 1, len + static_cast<size_t>(n));
    }
};

uint32_t hex_param(const char *line, const char *key, uint32_t def)
{
    // Starting from def means that a key which yields no value leaves the default in place.
    uint32_t v = def;
    json_get_hex(line, key, &v);
    return v;
}

void add_per_pc(Text &t, uint32_t lo, uint32_t hi, int32_t skip)
{
    int32_t matching = 0, emitted = 0;
    // The whole table is walked even after the text is full, so per_pc_matching counts each match
    // and not just the listed ones.
    for (uint32_t i = 0; i < DIRTY_RAM_PC_SLOTS; i++) {
        const DirtyRamPcSlot &s = g_dirty_ram_pc_table[i];
        const uint32_t pc = s.address & kPhysMask;
        // The range test uses the masked address and includes lo but not hi. The empty-slot test
        // looks at the stored address, before masking.
        if (s.address == 0 || s.dispatches == 0 || pc < lo || pc >= hi)
            continue;
        // The increment comes first in the condition so that it happens even for entries not
        // listed. With skip 2 and five matches, the reply has matching 5, skipped 2 and emitted 3;
        // a client gets the next page by raising skip by the emitted number.
        if (matching++ < skip || t.len > kStatsPcLimit)
            continue;
        t.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
              "\"ext_ra\":\"0x%08X\"}",
              emitted ? "," : "", s.address, static_cast<u64>(s.dispatches), static_cast<u64>(s.insns),
              static_cast<u64>(s.crc_samples), s.last_crc, static_cast<unsigned>(s.crc_valid), s.ra_at_sample);
        emitted++;
    }
    // Closes the array that handle_dirty_ram_stats opened. A skip beyond the end is reported as
    // the number of matches really passed over.
    t.add("],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d", matching,
          matching < skip ? matching : skip, emitted);
}

// The reader function is a parameter, so one routine prints the dirty, modified and diverged
// bitmaps; all three are given the same word count.
void add_bitmap(Text &t, const char *key, uint32_t (*word)(uint32_t))
{
    t.add("%s[", key);
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < n && t.len <= kStatsBitmapLimit; i++)
        t.add("%s\"0x%08X\"", i ? "," : "", word(i));
    t.add("]");
}

// The header of a log reply, its entry when the log holds one that passes
// the filter, and the closing; "oom" when the text cannot be had.
void send_log(int id, size_t bytes, size_t slack, const std::string &header, bool has_entry,
              const std::function<void(Text &)> &entry)
{
    // The nothrow form returns null instead of throwing, which is what makes the "oom" reply below
    // possible.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[bytes]);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    Text t{buf.get(), bytes};
    // Passed as an argument and not as the format, so a percent sign in the header would be
    // printed as it stands.
    t.add("%s", header.c_str());
    // Slack is the room the caller wants free for the entry and the closing. "emitted" below
    // follows this value, so it agrees with the list even when the entry is left out.
    const bool emit = has_entry && t.len <= bytes - slack;
    if (emit)
        entry(t);
    // Ends the "entries" array that each caller opens at the end of its header string.
    t.add("],\"emitted\":%d}", emit ? 1 : 0);
    debug_server_send_line(t.data);
}

std::string log_header(int id, uint64_t total, const char *lo_key, uint32_t lo, const char *hi_key, uint32_t hi)
{
    char text[256];
    // "available" is 0 or 1 because the logs hold a single record, however high total climbs. The
    // object is left open so that callers can append keys, as handle_dirty_insn_log does with
    // changed_only.
    std::snprintf(text, sizeof text,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"%s\":\"0x%08X\",\"%s\":\"0x%08X\"", id,
                  static_cast<u64>(total), total ? 1 : 0, lo_key, lo, hi_key, hi);
    return text;
}

void write_insn_file_entry(FILE *f, const DirtyRamInsnLog &e)
{
    // A shorter set of fields than handle_dirty_insn_log sends: at, k0, k1 and the task fields are
    // not written. The two formats are separate, so a new field has to be added to each.
    std::fprintf(f,
                 "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                 "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                 "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                 "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
                 static_cast<u64>(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra, e.v0,
                 e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.frame, static_cast<unsigned>(e.transferred));
}

void write_block_file_entry(FILE *f, const DirtyRamBlockLog &e)
{
    std::fprintf(f,
                 "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                 "\"sp\":\"0x%08X\",\"frame\":%u}",
                 static_cast<u64>(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.sp, e.frame);
}

// Writes "[", the log's entry when it holds one, "]" and a newline as the
// bare file name given (default_name when none).
void send_log_file(int id, const char *line, const char *default_name, bool has_entry,
                   const std::function<void(FILE *)> &entry)
{
    char name[kPathBytes];
    if (!json_get_str(line, "path", name, sizeof name))
        std::snprintf(name, sizeof name, "%s", default_name);
    std::string path;
    const DebugFileWrite written = debug_file_write(
        kDebugDumpsFolder, name,
        [&](FILE *f) {
            std::fputc('[', f);
            if (has_entry)
                entry(f);
            return std::fputs("]\n", f) >= 0;
        },
        &path);
    // Every failure except a file that could not be opened is answered as "oom".
    if (written != DebugFileWrite::ok) {
        send_error(id, written == DebugFileWrite::cannot_open ? "open failed" : "oom");
        return;
    }
    // Reports the path the writer handed back, not the name requested, and passes it through
    // debug_file_json_path so that it can stand inside a JSON string.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id,
                          debug_file_json_path(path).c_str(), has_entry ? 1 : 0);
}

} // namespace

void handle_dirty_ram_stats(int id, const char *line)
{
    // Both bounds are masked like the table's addresses, so a client may give them in any of the
    // mirrored views. The default upper bound becomes 0x1FFFFFFF.
    const uint32_t lo = hex_param(line, "lo", 0) & kPhysMask;
    const uint32_t hi = hex_param(line, "hi", 0xFFFFFFFFu) & kPhysMask;
    const int32_t skip = json_get_int(line, "skip", 0);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kStatsBytes]);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    Text t{buf.get(), kStatsBytes};
    // Leaves the per_pc array open for add_per_pc to close, so that call must come next.
    // "dirty_bitmap" is the first word alone; the full set follows in dirty_bitmap_words.
    t.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
          "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
          id, static_cast<u64>(g_dirty_ram_blocks_run), static_cast<u64>(g_dirty_ram_insns_run),
          static_cast<u64>(g_dirty_ram_aborts), static_cast<u64>(g_dirty_ram_guard_yields),
          static_cast<u64>(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap_word(0));
    add_per_pc(t, lo, hi, skip);
    add_bitmap(t, ",\"dirty_bitmap_words\":", dirty_ram_get_bitmap_word);
    uint64_t mismatches = 0;
    uint32_t last[5] = {};
    // The five values are told apart by position: range, length, mismatch address, live value and
    // reference value, in the order they are printed below.
    dirty_ram_text_exact_mismatch_stats(&mismatches, last);
    t.add(",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
          "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
          "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
          static_cast<u64>(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(),
          static_cast<u64>(mismatches), last[0], last[1], last[2], last[3], last[4]);
    add_bitmap(t, ",\"text_modified_bitmap_words\":", dirty_ram_text_modified_bitmap_word);
    add_bitmap(t, ",\"text_diverged_bitmap_words\":", dirty_ram_text_diverged_bitmap_word);
    t.add("}");
    debug_server_send_line(t.data);
}

void handle_dirty_ram_unsupported(int id, const char *)
{
    char reason[512];
    // A null reason becomes an empty string, and the text is escaped because a quote or backslash
    // in it would break the reply.
    json_escape_string(g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "", reason,
                       sizeof reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}",
                          id, static_cast<u64>(g_dirty_ram_aborts), static_cast<u64>(g_dirty_ram_unsupported_midblock),
                          g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                          g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
                          g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

void handle_dirty_block_log(int id, const char *line)
{
    // These bounds are compared with the full address, without the mask handle_dirty_ram_stats
    // applies: a target recorded as 0x80010000 is not found by a range around 0x00010000.
    const uint32_t lo = hex_param(line, "target_lo", 0), hi = hex_param(line, "target_hi", 0xFFFFFFFFu);
    const DirtyRamBlockLog &e = g_dirty_ram_block_log;
    const uint64_t total = g_dirty_ram_block_log_seq;
    // A total of 0 means nothing has been recorded, so the record's contents are ignored. The
    // range excludes its upper end: 0x80010000 to 0x80010004 matches a target of 0x80010000 but
    // not 0x80010004.
    send_log(id, kBlockLogBytes, 256, log_header(id, total, "target_lo", lo, "target_hi", hi) + ",\"entries\":[",
             total && lo <= e.target && e.target < hi, [&e](Text &t) {
                 t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                       "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                       "\"t2\":\"0x%08X\",\"frame\":%u}",
                       static_cast<u64>(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.t0, e.t1, e.t2, e.frame);
             });
}

void handle_dirty_flow_log(int id, const char *line)
{
    // The filter applies to where the flow went, not to the pc it came from; the reply shows both.
    const uint32_t lo = hex_param(line, "target_lo", 0), hi = hex_param(line, "target_hi", 0xFFFFFFFFu);
    const DirtyRamFlowLog &e = g_dirty_ram_flow_log;
    const uint64_t total = g_dirty_ram_flow_log_seq;
    send_log(id, kFlowLogBytes, 256, log_header(id, total, "target_lo", lo, "target_hi", hi) + ",\"entries\":[",
             total && lo <= e.target && e.target < hi, [&e](Text &t) {
                 t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                       "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                       static_cast<u64>(e.seq), e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
             });
}

void handle_dirty_insn_log(int id, const char *line)
{
    const uint32_t lo = hex_param(line, "pc_lo", 0), hi = hex_param(line, "pc_hi", 0xFFFFFFFFu);
    const int changed_only = json_get_int(line, "changed_only", 0) != 0;
    const DirtyRamInsnLog &e = g_dirty_ram_insn_log;
    const uint64_t total = g_dirty_ram_insn_log_seq;
    // A change here means that s0 differs before and after the instruction; writes to other
    // registers do not count.
    const bool passes = total && lo <= e.pc && e.pc < hi && (!changed_only || e.before_s0 != e.after_s0);
    // The entry can reach about 560 characters, more than the 256 bytes of slack the block and
    // flow logs ask for, so this call reserves 768.
    send_log(id, kInsnLogBytes, 768,
             log_header(id, total, "pc_lo", lo, "pc_hi", hi) + ",\"changed_only\":" + std::to_string(changed_only) +
                 ",\"entries\":[",
             passes, [&e](Text &t) {
                 t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                       "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
                       "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                       "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"at\":\"0x%08X\","
                       "\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
                       "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
                       static_cast<u64>(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp,
                       e.ra, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.at, e.k0, e.k1, e.current_tcb,
                       e.task_ptr, e.task_mode, e.task_submode, e.frame, static_cast<unsigned>(e.transferred));
             });
}

void handle_dirty_insn_dump_file(int id, const char *line)
{
    // No address filter applies to the file. With nothing recorded it is still written, as an
    // empty array, and the reply gives 0 entries.
    send_log_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq > 0,
                  [](FILE *f) { write_insn_file_entry(f, g_dirty_ram_insn_log); });
}

void handle_dirty_block_dump_file(int id, const char *line)
{
    // The entry holds the same fields as the one handle_dirty_block_log sends, with sp after the t
    // registers; readers that go by key see no difference.
    send_log_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq > 0,
                  [](FILE *f) { write_block_file_entry(f, g_dirty_ram_block_log); });
}
