// How the guest reached code and the BIOS: dispatches to addresses without
// compiled code, BIOS calls, the calls the high-level BIOS saw, the text
// the guest printed on its TTY, and the identity of the active BIOS image.
#include "core_handlers_internal.h"
#include "debug_rings.h"
#include "device_dump.h"

#include "core/bios/bios_hle.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "psx_bios.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace {

using u64 = unsigned long long;

// 2 MiB, that is 0x200000. The limits below are set against this number and must move with it.
constexpr size_t kLogBytes = 2u << 20;
// Each limit is tested before a row is written, so the space above it must hold one more whole row
// and the closing brackets: 0x80 bytes here, 0x100 for the unknown tail and the BIOS counts, 0x200
// for the longer BIOS call rows.
constexpr size_t kUnknownSummaryLimit = 0x1FFF80;
constexpr size_t kUnknownTailLimit = 0x1FFF00;
constexpr size_t kBiosCountsLimit = 0x1FFF00;
constexpr size_t kBiosEntriesLimit = 0x1FFE00;
constexpr int kSummaryRows = 200;
constexpr size_t kHleBytes = 8u << 20;
// Leaves 0x200 bytes of the 8 MiB buffer for the last row and the "truncated" field.
constexpr size_t kHleLimit = 0x7FFE00;
constexpr uint64_t kHleRing = 16384;
constexpr int32_t kTtyMax = 65536;

// The smallest of the three numbers: a request for 100 with 40 recorded gives 40. As the result
// never exceeds total, callers can subtract it from total without wrapping. They pass a positive
// request; a negative one would turn into a huge unsigned number and be cut to the capacity.
uint64_t newest_count(int32_t requested, uint64_t capacity, uint64_t total)
{
    uint64_t n = static_cast<uint64_t>(requested);
    if (n > capacity)
        n = capacity;
    return n < total ? n : total;
}

// Handing a null pointer to %s is undefined, so the optional strings of the BIOS replies pass
// through here.
const char *text_or_null(const char *s)
{
    return s ? s : "(null)";
}

void unknown_summary(int id, DumpText *t)
{
    dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id,
             u64(debug_unknown_dispatch_total()), debug_unknown_dispatch_unique());
    uint32_t phys = 0;
    uint64_t count = 0;
    // Each pass takes the largest count left, so rows come in descending order. The loop ends at
    // 200 rows, at the size limit, or when nothing is left to take.
    for (int k = 0; k < kSummaryRows && t->pos <= kUnknownSummaryLimit; ++k) {
        if (!debug_unknown_dispatch_take_largest(&phys, &count))
            break;
        dump_put(t, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", k ? "," : "", phys, u64(count));
    }
    // Must run however the loop ended: taking the largest uses up the counts, and the next summary
    // needs them rebuilt.
    debug_unknown_dispatch_recount();
    dump_put(t, "]}");
}

void unknown_tail(int id, DumpText *t, int32_t tail)
{
    const uint64_t total = debug_unknown_dispatch_total();
    const uint64_t n = newest_count(tail, kUnknownRing, total);
    dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id, u64(total),
             debug_unknown_dispatch_unique(), static_cast<int>(n));
    // Runs from oldest to newest, so if the size limit stops it the newest records are the ones
    // left out. "tail" was already written as n and can then be larger than the number of entries.
    for (uint64_t seq = total - n; seq < total && t->pos <= kUnknownTailLimit; ++seq) {
        PsxUnknownDispatchDiag r;
        debug_unknown_dispatch_get(seq, &r);
        dump_put(t,
                 "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"frame\":%u}",
                 seq > total - n ? "," : "", u64(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    dump_put(t, "]}");
}

// The BIOS-call filter: a function index (negative: any) and a table when
// the request names one.
struct CallFilter {
    // Signed so that -1 can stand for any function; keeps() tests the sign before it casts the
    // index to unsigned.
    int32_t index = -1;
    // A separate flag, because 0 is a legal value to ask for and cannot also mean that no table
    // was given.
    bool has_table = false;
    uint32_t table = 0;
    bool keeps(uint32_t t, uint32_t i) const
    {
        return (index < 0 || i == static_cast<uint32_t>(index)) && (!has_table || t == table);
    }
};

// Lists the counted functions in slot order, not by count. "total" and "unique" cover all calls,
// whatever the filter keeps.
void bios_counts(int id, DumpText *t, const CallFilter &f)
{
    dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id,
             u64(debug_bios_calls().total), debug_bios_call_unique());
    // Tracks the first row written, since the filter or an empty slot may skip slot 0 and a comma
    // chosen by slot number would then lead the list.
    bool first = true;
    for (uint32_t slot = 0; slot < kBiosCallUnique; ++slot) {
        uint32_t table = 0, index = 0;
        const uint64_t count = debug_bios_call_unique_slot(slot, &table, &index);
        if (!count || !f.keeps(table, index))
            continue;
        // Tested after the filter, so only a row that would really be written can end the list.
        if (t->pos > kBiosCountsLimit)
            break;
        dump_put(t, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",", table, index,
                 u64(count));
        first = false;
    }
    dump_put(t, "]}");
}

void bios_entries(int id, DumpText *t, int32_t tail, const CallFilter &f)
{
    const BiosCallRing &ring = debug_bios_calls();
    // The tail is cut before the filter: a tail of 100 with an index looks at the last 100 calls
    // and may print only a few of them. "tail" in the reply is the number looked at.
    const uint64_t n = newest_count(tail, kBiosCallRing, ring.total);
    dump_put(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, u64(ring.total),
             static_cast<int>(n));
    bool first = true;
    for (uint64_t seq = ring.total - n; seq < ring.total; ++seq) {
        // Dereferenced without a test, which relies on n being capped at kBiosCallRing so that
        // each seq is still in the ring.
        const BiosCallRecord &r = *ring.at(seq);
        if (!f.keeps(r.table, r.index))
            continue;
        if (t->pos > kBiosEntriesLimit)
            break;
        dump_put(t,
                 "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\","
                 "\"in_exc\":%u,\"frame\":%u}",
                 first ? "" : ",", u64(r.seq), r.table, r.index, r.function, r.a0, r.a1, r.a2, r.a3, r.ra,
                 r.current_function, static_cast<uint32_t>(r.in_exception), r.frame);
        first = false;
    }
    dump_put(t, "]}");
}

void hle_entries(int id, const char *line, int32_t tail)
{
    const int32_t fn = json_get_int(line, "fn", -1);
    const int32_t route = json_get_int(line, "route", -1);
    const int32_t since = json_get_int(line, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    const uint64_t n = newest_count(tail, kHleRing, total);
    uint64_t start = total - n;
    // A given "since" replaces the start worked out from tail, but reaches back at most one ring:
    // with a total of 20000, since 1000 starts at 3616, while 19990 starts at 19990. The reply
    // carries "start", so a client can see that records were passed over. A value at or past the
    // total gives an empty list.
    if (since >= 0)
        start = static_cast<uint64_t>(since) + kHleRing < total ? total - kHleRing : static_cast<uint64_t>(since);
    DumpText t;
    if (!dump_text_init(&t, kHleBytes)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, u64(total), u64(start));
    int truncated = 0;
    bool first = true;
    for (uint64_t seq = start; seq < total; ++seq) {
        const PsxHleRecord *r = psx_hle_ring_entry(seq);
        // An empty entry is skipped like one the filters reject; -1 for fn or route means any.
        if (!r || (fn >= 0 && r->fn != static_cast<uint32_t>(fn)) ||
            (route >= 0 && r->route != static_cast<uint32_t>(route)))
            continue;
        // Set only when a matching record is left over, so "truncated":1 tells the client that
        // there is more to fetch.
        if (t.pos > kHleLimit) {
            truncated = 1;
            break;
        }
        dump_put(&t,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                 "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                 first ? "" : ",", u64(r->seq), u64(r->cycle), u64(r->cycle_last), r->vec, r->fn, r->a0, r->a1,
                 r->a2, r->a3, r->ra, r->v0, r->repeat, r->tcb, static_cast<uint32_t>(r->exc),
                 static_cast<uint32_t>(r->route));
        first = false;
    }
    dump_put(&t, "],\"truncated\":%d}", truncated);
    dump_text_send(&t);
}

} // namespace

void handle_unknown_dispatch_log(int id, const char *line)
{
    const int32_t tail = json_get_int(line, "tail", 0);
    DumpText t;
    if (!dump_text_init(&t, kLogBytes)) {
        send_error(id, "oom");
        return;
    }
    // A positive tail lists single dispatches in order; zero, a negative number or no tail gives
    // the totals by address.
    if (tail > 0)
        unknown_tail(id, &t, tail);
    else
        unknown_summary(id, &t);
    dump_text_send(&t);
}

void handle_bioscall_dump(int id, const char *line)
{
    const int32_t tail = json_get_int(line, "tail", 0);
    CallFilter f;
    f.index = json_get_int(line, "index", -1);
    char text[32];
    // Base 0 accepts "0xA0" and "160" alike. Text that is not a number reads as 0 and still sets
    // the flag, so it selects table 0 and not every table.
    if (json_get_str(line, "table", text, sizeof text)) {
        f.has_table = true;
        f.table = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    }
    DumpText t;
    if (!dump_text_init(&t, kLogBytes)) {
        send_error(id, "oom");
        return;
    }
    if (tail > 0)
        bios_entries(id, &t, tail, f);
    else
        bios_counts(id, &t, f);
    dump_text_send(&t);
}

void handle_guest_tty_dump(int id, const char *line)
{
    const int32_t tail = clamped_count(line, "tail", 4096, 0, kTtyMax);
    // A tail of 0 is allowed: no buffer is made, zero bytes are asked for, and the reply gives
    // just the total. The nothrow form turns a failed allocation into null, which is answered as
    // "oom" instead of an exception.
    std::unique_ptr<char[]> bytes(tail ? new (std::nothrow) char[static_cast<size_t>(tail)] : nullptr);
    if (tail && !bytes) {
        send_error(id, "oom");
        return;
    }
    uint64_t total = 0;
    const uint32_t copied = psx_guest_tty_snapshot(bytes.get(), static_cast<uint32_t>(tail), &total);
    DumpText t;
    // Two hex digits for each copied byte and 160 for the fields around them: 4096 bytes ask for
    // 8352.
    if (!dump_text_init(&t, 2u * copied + 160)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, u64(total), u64(copied));
    // Sent as hex because guest text can hold quotes, control codes or any other byte, which would
    // need escaping inside a JSON string.
    dump_put_hex(&t, reinterpret_cast<const uint8_t *>(bytes.get()), copied, false);
    dump_put(&t, "\"}");
    dump_text_send(&t);
}

void handle_bios_info(int id, const char *)
{
    const PsxBiosImage &b = psx_bios_image;
    // The sum of the BIOS now in memory. "match" compares it only with the image's own word sum;
    // sha256 and crc32 are printed as stored and not worked out again.
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
                          "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
                          "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
                          "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}",
                          id, text_or_null(b.image_id), text_or_null(b.sha256), b.crc32, b.size,
                          static_cast<int>(b.bundled), b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off,
                          b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
                          b.image_wordsum == loaded ? 1 : 0);
}

void handle_hle_dump(int id, const char *line)
{
    const int32_t tail = json_get_int(line, "tail", 0);
    // The fn, route and since filters are read only on this path, so a request with "since" needs
    // a positive tail too, or it gets the status reply below.
    if (tail > 0) {
        hle_entries(id, line, tail);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                          "\"total\":%llu}",
                          id, text_or_null(psx_bios_hle_backend_name()), psx_bios_hle_boot_skip_enabled(),
                          psx_bios_hle_boot_turbo_active(), u64(psx_hle_ring_seq()));
}
