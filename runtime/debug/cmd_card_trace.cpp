// Memory-card and serial-interrupt trace commands: card transactions with
// their bytes, sector-read summaries, guest stores of card data, the SIO
// interrupts, the interrupt-mask changes and the card hand-off events.
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "core/bus/mmio.h"
#include "devices/sio/sio_diag.h"

#include <cstdlib>

namespace {

using u64 = unsigned long long;

constexpr size_t kCardTraceBytes = 2u << 20;
constexpr size_t kSummaryBytes = 16384;
// An entry is started only while the position is at most this, so at least 513 of the 16384 bytes
// are left for it and the closing brackets.
constexpr size_t kSummaryLimit = 15871;
constexpr size_t kWritesBytes = 65536;
// Same reserve as for the summaries, but tested with "<": the last position that may start an
// entry is 65023, again 513 bytes before the end.
constexpr size_t kWritesLimit = 65024;
constexpr int32_t kTxnCountMax = 65536;

// The src filter of the interrupt commands compares the number, not this name: src 1 selects the
// entries printed as "card", src 2 those printed as "pad".
const char *irq_source_name(uint8_t source)
{
    return source == 1 ? "card" : source == 2 ? "pad" : "unknown";
}

const char *handoff_kind_name(uint8_t kind)
{
    static const char *const kNames[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    // Six names cover kinds 0 to 5. Kind 6 and above print "?" just like kind 0, so the table is
    // never read past its end.
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Sends one bare JSON object. The separating comma comes from send_joined, so callers go through
// it. Register values and addresses are sent as hex strings because JSON has no hex numbers.
void send_irq_entry(const SioIrqRecord &r)
{
    debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                          "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                          r.seq, irq_source_name(r.source), r.port, r.delay, r.byte_seq, r.card_state, r.active_device,
                          r.ctrl, r.func, r.ram_7514, r.istat_before, r.istat_after);
}

// Sends the entry after a "," line from the second one on.
template <typename Send>
void send_joined(int *emitted, Send send)
{
    // The counter rises only for entries really sent, not for those a filter skipped, so a skipped
    // first entry leaves no leading comma. Its final value is what some commands report as
    // "emitted".
    if ((*emitted)++ > 0)
        debug_server_send_line(",");
    send();
}

} // namespace

void handle_card_trace_dump(int id, const char *line)
{
    const int32_t asked = json_get_int(line, "count", 200);
    // Only the upper end is limited here: a count of 100000 is answered as 65536.
    const int32_t count = asked > kTxnCountMax ? kTxnCountMax : asked;
    char bound[32];
    const bool filtered = json_get_str(line, "addr_lo", bound, sizeof bound) ||
                          json_get_str(line, "addr_hi", bound, sizeof bound);
    DumpText t;
    if (!dump_text_init(&t, kCardTraceBytes)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, 0ull,
             count, filtered ? 1 : 0);
    dump_text_send(&t);
}

// Sends closed transactions oldest first, then the open one if there is any. The slot filter works
// on the newest `count` transactions and does not look further back for more matches: if 6 of the
// newest 16 belong to slot 1, asking for slot 1 gives those 6.
void handle_card_txn_dump(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 16, 1, kTxnCountMax);
    // Any negative slot, the default included, turns the filter off.
    const int32_t slot = json_get_int(line, "slot", -1);
    const SioCardTxn *ring = nullptr;
    uint32_t next = 0;
    int open = 0;
    const uint64_t total = sio_get_card_txns(&ring, &next, &open);
    // The comparison is made in 64 bits before narrowing. Cast first, a total of 4294967297 would
    // become 1 and hide nearly the whole ring.
    const uint32_t n = total < static_cast<uint64_t>(count) ? static_cast<uint32_t>(total) : static_cast<uint32_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                          "\"entries\":[",
                          id, static_cast<uint32_t>(total), open ? "true" : "false", slot, int(n));
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const SioCardTxn &txn = ring[(next + SIO_TXN_CAPACITY - n + i) % SIO_TXN_CAPACITY];
        if (slot < 0 || txn.port == slot)
            send_joined(&emitted, [&txn] { emit_card_txn_json(&txn, 0); });
    }
    // The open transaction comes on top of `count`, so "emitted" may be one higher than the count
    // in the header. It still has to pass the slot filter.
    const SioCardTxn *live = sio_get_card_txn_live();
    if (live && (slot < 0 || live->port == slot))
        send_joined(&emitted, [live] { emit_card_txn_json(live, 1); });
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Builds the whole reply in a stack buffer, so unlike the larger dumps it has no out-of-memory
// answer.
void handle_card_read_summary(int id, const char *)
{
    const SioCardReadSummary *ring = nullptr;
    const uint32_t count = card_read_summary_get(&ring);
    char text[kSummaryBytes];
    DumpText t;
    t.buf = text;
    t.size = sizeof text;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count,
             int(SIO_READ_SUMMARY_CAPACITY));
    // Three bounds apply: the reported count, the array's capacity, and the room left in the text.
    // The header's count is written beforehand, so it does not shrink when the text limit ends the
    // list early.
    for (uint32_t i = 0; ring && i < count && i < SIO_READ_SUMMARY_CAPACITY && t.pos <= kSummaryLimit; ++i) {
        const SioCardReadSummary &r = ring[i];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
                 "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
                 "\"data_peek\":\"",
                 i ? "," : "", u64(r.seq), u64(r.cycle), r.port, r.command, r.sector, r.checksum, r.data_index, r.func,
                 r.store_pc, r.dest);
        // The opening and closing quotes of data_peek are written by the calls before and after
        // this one.
        dump_put_hex(&t, r.first, sizeof r.first, true);
        dump_put(&t, "\"}");
    }
    dump_put(&t, "]}");
    debug_server_send_line(text);
}

void handle_card_read_summary_reset(int id, const char *)
{
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Builds the reply in an allocated buffer and sends it in one go. The header's count is the number
// of entries chosen, fixed before the text limit is applied.
void handle_card_data_writes(int id, const char *line)
{
    const int32_t asked = clamped_count(line, "count", 256, 1, SIO_DATA_WRITES_CAPACITY);
    const SioCardDataWrite *ring = nullptr;
    uint64_t total = 0;
    uint32_t next = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &next);
    const uint32_t count = static_cast<uint32_t>(asked) < avail ? static_cast<uint32_t>(asked) : avail;
    DumpText t;
    if (!dump_text_init(&t, kWritesBytes)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id, u64(total),
             avail, int(count));
    // Entries run from oldest to newest, so when the text fills up it is the newest ones that are
    // left out.
    for (uint32_t i = 0; ring && i < count && t.pos < kWritesLimit; ++i) {
        const SioCardDataWrite &r = ring[(next + SIO_DATA_WRITES_CAPACITY - count + i) % SIO_DATA_WRITES_CAPACITY];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
                 "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                 i ? "," : "", u64(r.seq), u64(r.cycle), r.address, r.value, r.size, r.card_state, r.data_index,
                 r.port, r.store_pc, r.func);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_card_data_writes_reset(int id, const char *)
{
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_sio_irq_dump(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 64, 1, SIO_IRQ_RING_CAPACITY);
    const int32_t src = json_get_int(line, "src", -1);
    const SioIrqRecord *ring = nullptr;
    uint32_t next = 0;
    const uint64_t total = sio_get_irq_ring(&ring, &next);
    // This many of the newest records are looked at. The src filter then thins them out, so
    // "emitted" can be lower than "shown".
    const uint32_t shown = total < static_cast<uint64_t>(count) ? static_cast<uint32_t>(total) : static_cast<uint32_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id,
                          static_cast<uint32_t>(total), int(shown), src);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < shown; ++i) {
        // `next` is the slot after the newest record. With next 2 and shown 3 the slots read are
        // capacity - 1, 0 and 1. Adding the capacity before subtracting keeps the unsigned index
        // from dropping below zero.
        const SioIrqRecord &r = ring[(next + SIO_IRQ_RING_CAPACITY - shown + i) % SIO_IRQ_RING_CAPACITY];
        if (src < 0 || r.source == src)
            send_joined(&emitted, [&r] { send_irq_entry(r); });
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Every entry held, oldest first, whose byte sequence lies within before
// and after of byte_seq (the lower bound only when byte_seq > before).
void handle_sio_irq_window(int id, const char *line)
{
    const int32_t byte_seq = json_get_int(line, "byte_seq", -1);
    // A missing byte_seq reads as -1, so it gets the same error as a negative one.
    if (byte_seq < 0) {
        send_error(id, "missing byte_seq");
        return;
    }
    const int32_t before_asked = json_get_int(line, "before", 8);
    const int32_t after_asked = json_get_int(line, "after", 16);
    // Negative distances count as 0, which narrows that side of the window to byte_seq itself.
    const uint32_t before = before_asked < 0 ? 0 : static_cast<uint32_t>(before_asked);
    const uint32_t after = after_asked < 0 ? 0 : static_cast<uint32_t>(after_asked);
    const int32_t src = json_get_int(line, "src", -1);
    const SioIrqRecord *ring = nullptr;
    uint32_t next = 0;
    const uint64_t total = sio_get_irq_ring(&ring, &next);
    const uint32_t available = static_cast<uint32_t>(total < SIO_IRQ_RING_CAPACITY ? total : SIO_IRQ_RING_CAPACITY);
    const uint32_t wanted = static_cast<uint32_t>(byte_seq);
    const uint32_t lo = wanted > before ? wanted - before : 0;
    // Both ends are inclusive: byte_seq 100 with the default distances selects 92 to 116, and
    // byte_seq 5 selects 0 to 21.
    const uint32_t hi = after > UINT32_MAX - wanted ? UINT32_MAX : wanted + after;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
                          "\"entries\":[",
                          id, static_cast<uint32_t>(total), available, byte_seq, src);
    int emitted = 0;
    // Every held record is tested, since no count limits this command; the window and src alone
    // decide what is sent.
    for (uint32_t i = 0; ring && i < available; ++i) {
        const SioIrqRecord &r = ring[(next + SIO_IRQ_RING_CAPACITY - available + i) % SIO_IRQ_RING_CAPACITY];
        if (r.byte_seq >= lo && r.byte_seq <= hi && (src < 0 || r.source == src))
            send_joined(&emitted, [&r] { send_irq_entry(r); });
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_imask_trace(int id, const char *line)
{
    const int32_t asked = json_get_int(line, "count", 64);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    uint32_t next = 0;
    uint32_t total = 0;
    const PsxImaskTraceRecord *ring = memory_get_imask_trace(&next, &total);
    // Done in signed 64 bits so that a negative request and a large total compare correctly. The
    // next two lines raise the result to at least 1, cap it at the ring size, then cut it back to
    // the total: a request of -5 gives one entry, or none while the trace is empty.
    int64_t n = asked < static_cast<int64_t>(total) ? asked : static_cast<int64_t>(total);
    n = n < 1 ? 1 : n > PSX_IMASK_TRACE_SIZE ? PSX_IMASK_TRACE_SIZE : n;
    n = n > static_cast<int64_t>(total) ? static_cast<int64_t>(total) : n;
    // The two bit 7 numbers come from their own counters, not from the entries listed below.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
                          "\"entries\":[",
                          id, int(memory_get_imask_bit7_set_count()), int(memory_get_imask_bit7_clear_count()),
                          int(total), int(n));
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const PsxImaskTraceRecord &r =
            ring[(next + PSX_IMASK_TRACE_SIZE - static_cast<uint32_t>(n) + i) % PSX_IMASK_TRACE_SIZE];
        // Filtering happens after `n` was chosen, so with only_b7c the list may be shorter than
        // the header's count.
        if (only_b7c && !r.bit7_cleared)
            continue;
        // send_joined calls the lambda before it returns, so capturing the record by reference is
        // enough.
        send_joined(&emitted, [&r] {
            debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
                                  "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                                  r.old_mask, r.new_mask, r.func, r.store_pc, r.width, r.bit7_set, r.bit7_cleared,
                                  r.in_exception);
        });
    }
    debug_server_send_fmt("]}\n");
}

void handle_card_handoff(int id, const char *line)
{
    const int32_t asked = json_get_int(line, "count", 64);
    uint32_t next = 0;
    uint64_t total = 0;
    const SioHandoffRecord *ring = sio_get_card_handoff(&next, &total);
    const uint32_t cap = sio_card_handoff_cap();
    const int64_t held = total < cap ? static_cast<int64_t>(total) : cap;
    // A request of zero or less stays that way: the loop does not run and the header prints 0.
    // handle_imask_trace differs, raising such a request to one entry.
    const int64_t n = asked < held ? asked : held;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                          sio_card_handoff_armed(), int(total), n > 0 ? int(n) : 0);
    int emitted = 0;
    for (int64_t i = 0; ring && i < n; ++i) {
        // `n` never exceeds `cap`, so the sum cannot go below zero. With a capacity of 0, `held`
        // is 0 as well and the modulo is never reached.
        const SioHandoffRecord &r = ring[(cap + next - static_cast<uint32_t>(n) + static_cast<uint32_t>(i)) % cap];
        send_joined(&emitted, [&r] {
            debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                                  "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,"
                                  "\"cyc\":%llu}",
                                  handoff_kind_name(r.kind), r.byte, r.imask, r.store_pc, r.func, r.ctrl, r.stat,
                                  r.card_state, u64(r.cycle));
        });
    }
    debug_server_send_fmt("]}\n");
}
