// Serial-port and memory-card state commands: the port's registers and
// card-protocol counters, the two card slots, a card image's bytes, the
// acknowledge-arming audit, burst statistics and the port's pacing.
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "devices/sio/sio_pad.h"

#include <cstdlib>
#include <cstring>

namespace {

using u64 = unsigned long long;

// Size of one memory card image, 128 KiB. Offsets and lengths of a buffer dump are checked against
// it.
constexpr int32_t kCardBytes = 131072;
constexpr size_t kPathChars = 1023;

// One slot of mc_status. The magic bytes go through the JSON escaping too,
// so a card whose first byte is a quote or a backslash still answers valid
// JSON.
void put_slot(DumpText *t, int slot)
{
    const char *path = nullptr;
    uint8_t magic[2] = {0, 0};
    int present = 0;
    int dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char escaped[kPathChars + 1];
    json_escape_string(path, escaped, kPathChars);
    char shown[3];
    // Bytes outside printable ASCII show as a question mark, so 0x4D 0x00 becomes M?. The exact
    // bytes are still in magic_hex.
    for (int i = 0; i < 2; ++i)
        shown[i] = magic[i] >= 32 && magic[i] <= 126 ? static_cast<char>(magic[i]) : '?';
    shown[2] = '\0';
    // Escaping can double both characters, which makes four plus the terminator; eight bytes are
    // enough.
    char magic_text[8];
    json_escape_string(shown, magic_text, sizeof magic_text - 1);
    dump_put(t,
             "\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\","
             "\"flush_result\":%d}",
             slot, present ? "true" : "false", dirty ? "true" : "false", escaped, magic_text, magic[0], magic[1],
             memcard_last_flush_result(slot));
}

void send_arm_entry(const char *name, const SioArmAuditRecord &r)
{
    // Writes one named member without a separator, so it is a piece of a reply. The caller sends
    // the commas and the enclosing braces.
    debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                          "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          name, r.count, r.ack_armed, r.no_ack, r.irq_disabled, r.ctrl, r.stat_before, r.stat_after);
}

const char *break_reason_name(uint64_t reason)
{
    // Codes other than 1 to 3, including 0, read n/a.
    return reason == 1 ? "idle" : reason == 2 ? "mode_clear" : reason == 3 ? "capped" : "n/a";
}

const char *bus_owner_name(uint64_t owner)
{
    return owner == 0 ? "none" : owner == 1 ? "card" : owner == 2 ? "pad" : "unknown";
}

} // namespace

void handle_sio_state(int id, const char *)
{
    // The receive byte is masked to eight bits so that it prints as two hex digits. The casts
    // bring the counters to the int that the format expects.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\","
        "\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\","
        "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,"
        "\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data() & 0xFFu, sio_get_pad_buttons(),
        int(sio_get_mc_probe_count()), int(sio_get_mc_ack_count()), int(sio_get_mc_cmd_count()),
        int(sio_get_mc_read_count()), int(sio_get_mc_read_done()), sio_get_mc_last_caller(),
        int(sio_get_mc_abort_count()), int(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl(),
        int(sio_get_mc_max_state()), int(sio_get_tx_writes()), int(sio_get_tx_gated()), sio_get_last_ctrl_on_tx());
}

void handle_mc_status(int id, const char *)
{
    char text[4096];
    DumpText t;
    // The text goes into a stack array that is set up by hand, without dump_text_init, and is sent
    // as a plain line. Two escaped paths of at most 1023 characters and the fixed text fit in 4096
    // bytes.
    t.buf = text;
    t.size = sizeof text;
    dump_put(&t, "{\"id\":%d,\"ok\":true,", id);
    put_slot(&t, 0);
    dump_put(&t, ",");
    put_slot(&t, 1);
    dump_put(&t, "}");
    debug_server_send_line(text);
}

void handle_card_buffer_dump(int id, const char *line)
{
    const int32_t slot = json_get_int(line, "slot", 0);
    const int32_t offset = json_get_int(line, "offset", 0);
    const int32_t len = json_get_int(line, "len", 256);
    if (slot < 0 || slot > 1) {
        send_error(id, "bad slot");
        return;
    }
    // An offset equal to the card size passes this test and leaves a size of 0 below.
    if (offset < 0 || offset > kCardBytes) {
        send_error(id, "bad offset");
        return;
    }
    if (len <= 0) {
        send_error(id, "bad len");
        return;
    }
    // Cuts the length at the end of the card: offset 131000 with len 256 gives 72 bytes.
    // Subtracting from the card size avoids the overflow that offset + len could hit with a very
    // large len.
    const int32_t size = len < kCardBytes - offset ? len : kCardBytes - offset;
    // At least one byte is requested, because malloc may return null for 0 and that would be
    // reported as a failed allocation.
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!bytes) {
        send_error(id, "alloc failed");
        return;
    }
    const uint32_t read = memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset), static_cast<uint32_t>(size), bytes);
    DumpText t;
    // The number of bytes actually read, which may be below the size asked for, sets the reply's
    // len and its buffer: two hex digits per byte plus 256 for the text around them.
    if (read < 1) {
        send_error(id, "slot empty or read failed");
    } else if (!dump_text_init(&t, 2 * static_cast<size_t>(read) + 256)) {
        send_error(id, "alloc failed");
    } else {
        dump_put(&t, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, offset,
                 int(read));
        dump_put_hex(&t, bytes, read, false);
        dump_put(&t, "\"}");
        dump_text_send(&t);
    }
    // The error and success branches above fall through to here instead of returning, so the
    // buffer is released on each of them.
    std::free(bytes);
}

void handle_sio_arm_audit(int id, const char *)
{
    SioArmAudit a{};
    sio_get_card_arm_audit(&a);
    // The reply goes out in several pieces that form one JSON object when joined. This piece opens
    // two objects, which the last one closes, so no other output may come between them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          int(sio_get_card_arm_countdown_after()));
    send_arm_entry("card", a.card);
    debug_server_send_line(",");
    send_arm_entry("pad", a.pad);
    debug_server_send_line(",");
    send_arm_entry("none", a.none);
    debug_server_send_fmt("}}\n");
}

void handle_sio_burst_stats(int id, const char *)
{
    uint8_t raw[80];
    sio_get_burst_stats(raw);
    uint64_t v[10];
    // The 80 bytes hold ten 64-bit values. Copying them avoids reading a byte array through a
    // wider pointer, which could break alignment and aliasing rules.
    std::memcpy(v, raw, sizeof v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
                          "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
                          "\"last_break_reason\":\"%s\"}\n",
                          id, u64(v[0]), u64(v[1]), u64(v[2]), u64(v[3]), u64(v[4]), u64(v[5]), u64(v[6]), u64(v[7]),
                          break_reason_name(v[8]));
}

void handle_pace_state(int id, const char *)
{
    uint64_t p[16];
    sio_get_pace_state(p);
    // The meaning of a value rests on its index in p, so this list must match the order in which
    // the port fills the array. p[0] selects the model name and p[7] the bus owner's name;
    // timing_active comes from a global, not from the array.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,\"shift_active\":%llu,"
        "\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
        id, p[0] ? "cycle_paced" : "access_legacy", u64(p[1]), int(g_sio_timing_active), u64(p[2]), u64(p[3]),
        u64(p[4]), u64(p[5]), u64(p[6]), bus_owner_name(p[7]), u64(p[8]), u64(p[9]), u64(p[10]), u64(p[11]),
        u64(p[12]), u64(p[13]), u64(p[14]), u64(p[15]));
}
