// Movie decoder and movie playback commands: the decoder's registers and
// counters, its event trace (the decoder keeps no event ring, so the trace
// is always empty), and the movie-skip settings with the drive and pad
// counters a tool follows a movie by.
#include "debug_host_hooks.h"
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "core/exec/exception.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio_pad.h"

#include <cstdlib>

namespace {

using u64 = unsigned long long;

constexpr uint64_t kTraceWindow = 256;
constexpr uint64_t kTraceCapacity = 4096;
constexpr size_t kPathChars = 1023;

const char *event_kind_name(uint32_t kind)
{
    static const char *const kNames[] = {"unknown",       "reset",        "ctrl_write",    "cmd_begin",
                                         "cmd_done",      "decode_done",  "dma_in_start",  "dma_in_end",
                                         "dma_out_start", "dma_out_end",  "output_drained", "read_underflow"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "unknown";
}

// A 64-bit parameter in any base; false when absent.
bool u64_param(const char *line, const char *key, uint64_t *value)
{
    char text[32];
    if (!json_get_str(line, key, text, sizeof text))
        return false;
    *value = std::strtoull(text, nullptr, 0);
    return true;
}

} // namespace

void handle_mdec_state(int id, const char *)
{
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
        s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
        s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
        s.dma_in_words, s.dma_out_words, s.dma_read_underflows, u64(mdec_debug_get_event_total()));
}

void handle_mdec_trace(int id, const char *line)
{
    const uint64_t total = mdec_debug_get_event_total();
    uint64_t seq_lo = total > kTraceWindow ? total - kTraceWindow : 0;
    uint64_t seq_hi = total;
    u64_param(line, "seq_lo", &seq_lo);
    if (u64_param(line, "seq_hi", &seq_hi) && seq_hi > total)
        seq_hi = total;
    const uint64_t oldest = ring_oldest(total, kTraceCapacity);
    seq_lo = seq_lo > oldest ? seq_lo : oldest;
    const uint32_t count = static_cast<uint32_t>(clamped_count(line, "count", 256, 1, 4096));
    MdecDebugEvent *events = static_cast<MdecDebugEvent *>(std::malloc(count * sizeof(MdecDebugEvent)));
    const uint32_t n = events ? mdec_debug_copy_events(events, count) : 0;
    DumpText t;
    if (!events || !dump_text_init(&t, static_cast<size_t>(n) * 384 + 256)) {
        std::free(events);
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
             u64(total), u64(oldest), u64(seq_lo), u64(seq_hi));
    for (uint32_t i = 0; i < n && t.pos + 128 < static_cast<size_t>(n) * 384; ++i) {
        const MdecDebugEvent &e = events[i];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
                 "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,"
                 "\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
                 i ? "," : "", u64(e.seq), e.frame, event_kind_name(e.kind), e.value, e.command, e.input_count,
                 e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason,
                 e.underruns);
    }
    dump_put(&t, "],\"emitted\":%u}", n);
    std::free(events);
    dump_text_send(&t);
}

void handle_fmv_state(int id, const char *)
{
    int auto_skip = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
    const char *config = nullptr;
    g_debug_host.fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &config);
    char path[kPathChars + 1];
    json_escape_string(config ? config : "(null)", path, kPathChars);
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
        "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, path, auto_skip, no_xa_hold, static_cast<uint32_t>(total_table), static_cast<uint32_t>(movie_id),
        mdec_get_decode_count(), s.decode_macroblocks, s.dma_out_words, cdrom_xa_stream_active(),
        u64(cdrom_get_dataready_fires()), u64(g_cdrom_deliver_count), sio_get_pad_buttons() & 0xFFFFu);
}

void handle_mdec_trace_clear(int id, const char *)
{
    mdec_debug_clear();
    send_ok(id);
}
