// DMA commands: the controller's registers and channels with the GPU
// linked-list walker's statistics, and dumps of the channel trace and of
// the CD-ROM transfers on channel 3.
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "devices/dma/dma.h"

#include <cstdio>

namespace {

using u64 = unsigned long long;

constexpr size_t kStateBytes = 4096;
// The 192 bytes above this mark are left for the piece in progress and the text that closes the
// reply.
constexpr size_t kStateLimit = 3904; // pieces are written while the text stays below
constexpr size_t kTraceBudget = 512;
// Larger than the trace's budget because a history record also carries two word lists of up to 16
// words each.
constexpr size_t kHistoryBudget = 1152;
// Slots in the ring of cancels; the running cancel count is reduced modulo this to find a slot.
constexpr uint32_t kCancelSlots = 8;

const char *trace_kind_name(uint32_t kind)
{
    switch (kind) {
    case DMA_TRACE_DICR_WRITE: return "write";
    case DMA_TRACE_START: return "start";
    case DMA_TRACE_COMPLETE: return "complete";
    // A kind outside the three known ones still yields a string, so the "%s" in emit_trace is
    // never handed a null pointer.
    default: return "unknown";
    }
}

void put_channels(DumpText *t, const DmaDebugState &s)
{
    dump_put(t, "\"channels\":[");
    for (int ch = 0; ch < 7; ++ch) {
        // For whole numbers both halves are the same test: no channel is started once the text has
        // reached 3904.
        if (ch == 0 ? t->pos > kStateLimit - 1 : t->pos >= kStateLimit)
            break;
        const DmaDebugChannel &c = s.ch[ch];
        dump_put(t,
                 "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                 "\"remaining_words\":%u,\"cycles_accum\":%u}",
                 ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.busy, c.remaining, c.cycles);
    }
    // Written even after an early stop, so the array is always closed and the keys that follow
    // stay in place.
    dump_put(t, "]");
}

// The last min(n, 8) cancels, oldest first.
void put_cancels(DumpText *t, const DmaGpuOtStats &g)
{
    // This is a running count, not a slot number, so it can exceed 8 and gives both how many
    // records exist and where the oldest one lies.
    const uint32_t n = g.cancel_index;
    if (n == 0 || t->pos > kStateLimit - 1)
        return;
    const uint32_t shown = n < kCancelSlots ? n : kCancelSlots;
    // Once the ring has wrapped, the oldest record sits in the slot to be written next. After 11
    // cancels that is (11 - 8) % 8 = 3, so slots 3 to 7 come first and then 0 to 2. Before 8
    // cancels the walk simply starts at slot 0.
    const uint32_t first = n >= kCancelSlots ? (n - kCancelSlots) % kCancelSlots : 0;
    for (uint32_t i = 0; i < shown && t->pos < kStateLimit; ++i) {
        const DmaCancelRecord &c = g.cancels[(first + i) % kCancelSlots];
        dump_put(t, "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                 i ? "," : "", c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.chcr_reads);
    }
}

// Serves ring_dump as its row writer, so its parameters must stay the same as those of
// emit_history. The walk supplies the separator.
void emit_trace(DumpText *t, const DmaTraceRecord &r, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
             "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
             "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
             sep, u64(r.seq), static_cast<uint32_t>(r.frame), trace_kind_name(r.kind), static_cast<uint32_t>(r.channel),
             r.words, r.madr, r.bcr, r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.istat_before, r.istat_after, r.func,
             r.store_pc);
}

void put_words(DumpText *t, const uint32_t *words, uint8_t count)
{
    // The stored count is capped at 16, so a larger one cannot lead the read past the sixteenth
    // word. The position is passed by address and moves on, which lets the next dump_put continue
    // right after the array.
    append_word_array(t->buf, t->size, &t->pos, words, count < 16 ? count : 16);
}

void emit_history(DumpText *t, const DmaCdromHistoryRecord &r, const char *sep)
{
    // The format stops right after the "first_words" key, so put_words must follow at once to
    // supply its value. The mode comes from the third byte of the drive state taken at the start.
    dump_put(t,
             "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
             "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
             "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
             "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
             "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
             "\"completed\":%u,\"first_words\":",
             sep, u64(r.seq), static_cast<uint32_t>(r.frame_start), static_cast<uint32_t>(r.frame_end), r.start_addr,
             r.end_addr, r.words, r.moved, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.istat_start, r.istat_end,
             r.func, r.store_pc, r.lba, r.sector_size, r.read_pos_start, r.read_pos_end, r.drive_start[2],
             r.drive_flags[1], r.drive_flags[2], r.completed);
    put_words(t, r.first_words, r.first_count);
    dump_put(t, ",\"last_words\":");
    put_words(t, r.last_words, r.last_count);
    dump_put(t, "}");
}

} // namespace

void handle_dma_state(int id, const char *)
{
    DmaDebugState s{};
    dma_debug_get_state(&s);
    DmaGpuOtStats g{};
    dma_debug_get_gpu_ot_stats(&g);
    char text[kStateBytes];
    DumpText t;
    t.buf = text;
    t.size = sizeof text;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",", id, s.dpcr, s.dicr);
    put_channels(&t, s);
    dump_put(&t,
             ",\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
             "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
             u64(g.walks_started), u64(g.restarts_while_walking), u64(g.walks_completed), u64(g.walks_cancelled),
             g.last_nodes, g.max_nodes, g.last_steps, g.max_steps, u64(g.last_cycles), u64(g.max_cycles), g.walk_active);
    // Opens the list of cancels that put_cancels fills and the last piece closes.
    // "cancel_ring_count" is the running count, so it may be larger than the number of records
    // listed.
    dump_put(&t,
             ",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
             "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
             u64(g.chcr_reads), u64(g.chcr_reads_walking), g.cancel_index, g.initiator_pc);
    put_cancels(&t, g);
    dump_put(&t, "]}");
    debug_server_send_line(text);
}

void handle_dma_trace_dump(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 256, 1, DMA_TRACE_CAPACITY);
    const DmaTraceRecord *ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    RingWalk walk;
    // Picks the newest records: a total of 1000 and a count of 256 start the walk at 744. As the
    // count is capped at the ring's capacity, the start never falls before the oldest record held.
    walk.first = total > static_cast<uint64_t>(count) ? total - static_cast<uint64_t>(count) : 0;
    ring_dump(id, ring, total, DMA_TRACE_CAPACITY, walk, count, kTraceBudget,
              [](const DmaTraceRecord &) { return true; }, emit_trace);
}

void handle_dma_trace_clear(int id, const char *)
{
    dma_debug_clear_trace();
    send_ok(id);
}

// Without "newest" the oldest entries the ring holds; with it the newest
// count.
void handle_dma_cdrom_history(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 256, 1, DMA_CDROM_HISTORY_CAPACITY);
    const FrameWindow window = frame_window(line);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const DmaCdromHistoryRecord *ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t n = static_cast<uint64_t>(count);
    RingWalk walk;
    // The first comparison keeps the subtraction from wrapping when fewer records exist than were
    // asked for. The second moves the start only forward: if the count covers all that the ring
    // holds, the default start already lists the same records.
    if (newest && n < total && ring_oldest(total, DMA_CDROM_HISTORY_CAPACITY) < total - n)
        walk.first = total - n;
    // A transfer is matched by its starting frame alone, so one that begins before the window and
    // ends inside it is left out. With "newest" the filter sees only the last count records, and
    // the list may come out shorter than asked.
    ring_dump(id, ring, total, DMA_CDROM_HISTORY_CAPACITY, walk, count, kHistoryBudget,
              [window](const DmaCdromHistoryRecord &r) { return window.holds(static_cast<uint32_t>(r.frame_start)); },
              emit_history);
}
