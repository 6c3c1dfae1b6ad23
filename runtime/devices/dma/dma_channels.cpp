// DMA channel transfers. Channels 2 (block modes), 4, 5 and 6 move all their
// words inside the CHCR write and only their completion may come later; the
// MDEC channels (0, 1) and the CD-ROM channel (3) move words over guest time
// as device service advances them.
#include "dma_internal.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/exec/overlay_hooks.h"
#include "devices/mdec/mdec.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"

#include <algorithm>

namespace {

// The tail of a transfer may be shorter: with 20 words left, the wait is for 20 words' worth of
// cycles, not 32.
constexpr uint32_t kMdecBurst = 32;    // words the MDEC channels move at least at a time
constexpr uint32_t kMdecOutCost = 14;  // cycles per MDEC output word
constexpr uint32_t kSpuWordCost = 48;  // cycles per SPU word

// Audio trace events of SPU transfers.
constexpr int kAudioDmaWrite = 8;
constexpr int kAudioDmaRead = 11;

uint32_t mdec_cost(uint32_t ch)
{
    return ch == 0 ? 1u : kMdecOutCost;
}

bool from_ram(uint32_t ch)
{
    return (g_dma.channels[ch].chcr & kChcrFromRam) != 0;
}

void note_word(uint32_t offset)
{
    g_dma_cur_madr = offset;
}

// The completion of a synchronous transfer: at once during a mod render pass
// or when it costs nothing, else after `cycles`.
void finish_later(uint32_t ch, uint32_t words, uint32_t cycles)
{
    // The words have already moved by now, so the completion alone is put off: 64 GPU words
    // complete 64 cycles later.
    if (g_psx_render_pass_active || cycles == 0) {
        // Cleared before completing, so no older countdown is left to complete the channel a
        // second time.
        g_dma.delayed[ch] = DmaDelayed{};
        dma_complete_transfer(ch);
        return;
    }
    g_dma.delayed[ch] = DmaDelayed{1, words, cycles};
}

// ---- Channel 2: block transfers ----
uint32_t gpu_block_words(uint32_t sync)
{
    const uint32_t bcr = g_dma.channels[2].bcr;
    // Sync mode 1 multiplies block size by block count: BCR 0x00040010 gives 16 * 4 = 64 words.
    // Even 0xFFFF * 0xFFFF fits 32 bits, and run_gpu caps the result afterwards.
    if (sync == 1)
        return (bcr & 0xFFFFu) * (bcr >> 16);
    return (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u;
}

void gpu_from_ram(uint32_t words)
{
    // MADR is written back once, after the loop; until then g_dma_cur_madr carries the position.
    uint32_t a = dma_ram_offset(g_dma.channels[2].madr);
    for (uint32_t i = 0; i < words; ++i) {
        note_word(a);
        const uint32_t w = psx_read_word(a);
        gpu_set_gp0_source(a);
        gpu_write_gp0(w);
        a = dma_step(2, a);
    }
    g_dma.channels[2].madr = a;
}

void gpu_to_ram(uint32_t words)
{
    uint32_t a = dma_ram_offset(g_dma.channels[2].madr);
    for (uint32_t i = 0; i < words; ++i) {
        note_word(a);
        psx_write_word(a, gpu_read_gpuread());
        a = dma_step(2, a);
    }
    g_dma.channels[2].madr = a;
}

void run_gpu(void)
{
    const uint32_t sync = (g_dma.channels[2].chcr >> 9) & 3u;
    const bool out = from_ram(2);
    // Towards RAM, sync mode 1 is the one handled. Any other mode completes at once with no word
    // moved and MADR unchanged.
    if (!out && sync != 1) {
        dma_complete_transfer(2);
        return;
    }
    const uint32_t words = dma_block_words_capped(2, gpu_block_words(sync));
    if (out)
        gpu_from_ram(words);
    else
        gpu_to_ram(words);
    finish_later(2, words, words);
}

// ---- Channel 4: SPU ----
void run_spu(uint32_t words)
{
    // The start is kept apart from the moving address because the audio trace names the block by
    // its first word.
    const uint32_t start = dma_ram_offset(g_dma.channels[4].madr);
    uint32_t a = start;
    if (from_ram(4)) {
        for (uint32_t i = 0; i < words; ++i, a = dma_step(4, a)) {
            note_word(a);
            dma_ports->spu_write(psx_read_word(a));
        }
        audio_trace_event(kAudioDmaWrite, words, start);
    } else {
        for (uint32_t i = 0; i < words; ++i, a = dma_step(4, a)) {
            note_word(a);
            psx_write_word(a, dma_ports->spu_read());
        }
        audio_trace_event(kAudioDmaRead, words, start);
        g_dma.channels[4].madr = a;
    }
    // The product is taken in 64 bits so that a huge word count clamps instead of wrapping. 512
    // words cost 24,576 cycles.
    const uint64_t cost = static_cast<uint64_t>(words) * kSpuWordCost;
    finish_later(4, words, static_cast<uint32_t>(std::min<uint64_t>(cost, 0xFFFFFFFFu)));
}

// ---- Channel 5: PIO ----
void run_pio(uint32_t words)
{
    uint32_t a = dma_ram_offset(g_dma.channels[5].madr);
    const bool out = from_ram(5);
    // No device takes part: words going out are read and dropped, words coming in are stored as
    // zeros, and completion follows at once without a cycle cost.
    for (uint32_t i = 0; i < words; ++i, a = dma_step(5, a)) {
        note_word(a);
        if (out)
            psx_read_word(a);
        else
            psx_write_word(a, 0);
    }
    if (!out)
        g_dma.channels[5].madr = a;
    dma_complete_transfer(5);
}

// ---- Channel 6: ordering-table clear ----
void run_otc(void)
{
    // A count of zero means 0x10000 entries. The direction bit is not consulted, the table is
    // filled downward, and MADR is not written back.
    const uint32_t n = (g_dma.channels[6].bcr & 0xFFFFu) ? (g_dma.channels[6].bcr & 0xFFFFu) : 0x10000u;
    uint32_t a = g_dma.channels[6].madr & g_psx_ram_mask & 0x7FFFFFu;
    // Runs n - 1 times, leaving the last entry for the end marker. With MADR 0x1000 and a count of
    // 3, 0x1000 gets 0xFFC, 0xFFC gets 0xFF8, and 0xFF8 gets the marker.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        note_word(a & ~3u);
        psx_write_word(a & ~3u, (a - 4u) & 0xFFFFFCu);
        a = (a - 4u) & g_psx_ram_mask & 0x7FFFFFu;
    }
    note_word(a & ~3u);
    psx_write_word(a & ~3u, GPU_LL_END_MARKER);
    dma_complete_transfer(6);
}

// ---- Channels 0 and 1: MDEC ----
void start_mdec(uint32_t ch, uint32_t words)
{
    DmaMdecTransfer &m = g_dma.mdec[ch];
    // A start during a running transfer leaves that one untouched. No word moves in this function;
    // dma_advance_mdec moves them as cycles pass.
    if (m.active)
        return;
    m = DmaMdecTransfer{1, 0, words, words, 0, 0};
    const uint32_t address = dma_ram_offset(g_dma.channels[ch].madr);
    if (ch == 0)
        mdec_debug_dma_in_start(address);
    else
        mdec_debug_dma_out_start(address);
    m.started = 1;
}

bool mdec_side_ready(uint32_t ch)
{
    return ch == 0 ? mdec_dma_write_ready() != 0 : mdec_dma_read_ready() != 0;
}

// Channel 0 can only feed the MDEC from RAM and channel 1 can only fill RAM. A transfer set the
// other way is ended without moving words.
bool mdec_direction_wrong(uint32_t ch)
{
    return ch == 0 ? !from_ram(0) : from_ram(1);
}

// A clear busy or DPCR enable bit stops progress but leaves the counts and credit in place. The
// enable is bit 4 * ch + 3: bit 3 for channel 0, bit 7 for channel 1.
bool mdec_running(uint32_t ch)
{
    const uint32_t enable = 1u << (4 * ch + 3);
    return g_dma.mdec[ch].active && dma_channel_busy(ch) && (g_dma.dpcr & enable);
}

// Channel 0 stepping forward: runs of RAM words straight to the MDEC.
uint32_t mdec_in_run(uint32_t limit)
{
    DmaMdecTransfer &m = g_dma.mdec[0];
    const uint32_t a = dma_ram_offset(g_dma.channels[0].madr);
    // The run is read through a host pointer, so it must stop at the end of RAM. Eight bytes
    // before the end, at most 2 words are offered, and the next run starts from the wrapped
    // address.
    const uint32_t to_end = (g_psx_ram_size - a) / 4u;
    const uint32_t n = std::min({limit, m.remaining, to_end});
    note_word(a);
    const uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t *>(g_psx_ram + a), n);
    // The MDEC may take fewer words than offered, so MADR and the remaining count move by what it
    // took.
    g_dma.channels[0].madr = dma_ram_offset(a + 4u * took);
    m.remaining -= took;
    return took;
}

// One word in either channel's single-word form.
void mdec_single_word(uint32_t ch)
{
    const uint32_t a = dma_ram_offset(g_dma.channels[ch].madr);
    note_word(a);
    if (ch == 0)
        mdec_dma_write_word(psx_read_word(a));
    else
        psx_write_word(a, mdec_dma_read_word());
    g_dma.channels[ch].madr = dma_step(ch, a);
    --g_dma.mdec[ch].remaining;
}

uint32_t mdec_move(uint32_t ch, uint32_t n)
{
    // A bulk run needs ascending addresses, so a backward channel 0 transfer goes word by word, as
    // channel 1 does.
    const bool runs = ch == 0 && !(g_dma.channels[0].chcr & kChcrBackward);
    uint32_t moved = 0;
    while (moved < n && g_dma.mdec[ch].remaining && mdec_side_ready(ch)) {
        if (runs) {
            const uint32_t took = mdec_in_run(n - moved);
            // Without this exit the loop would spin if the MDEC reported ready but took nothing.
            if (!took)
                break;
            moved += took;
        } else {
            mdec_single_word(ch);
            ++moved;
        }
    }
    return moved;
}

void mdec_finish(uint32_t ch, bool tell)
{
    // Copied because the state is cleared before completion, while the end note still needs the
    // total.
    const DmaMdecTransfer m = g_dma.mdec[ch];
    g_dma.mdec[ch] = DmaMdecTransfer{};
    if (tell) {
        const uint32_t address = dma_ram_offset(g_dma.channels[ch].madr);
        if (ch == 0)
            mdec_debug_dma_in_end(address, m.total);
        else
            mdec_debug_dma_out_end(address, m.total);
    }
    dma_complete_transfer(ch);
}

// ---- Channel 3: CD-ROM ----
bool capture_window(uint32_t start)
{
    // The start address alone decides; a block that begins below the skipped range and runs into
    // it still counts as inside the window.
    return start < kCaptureSkipLo || start >= kCaptureSkipHi;
}

uint32_t block_length(uint32_t start, uint32_t total)
{
    // Clipped at the end of RAM, because the capture hook gets one linear pointer. With 2 MB of
    // RAM, 0x2000 bytes from 0x1FF000 are reported as 0x1000.
    const uint64_t bytes = static_cast<uint64_t>(total) * 4u;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, g_psx_ram_size - start));
}

void start_cdrom(uint32_t words)
{
    DmaCdromTransfer &r = g_dma.cdrom;
    // Channel 3 cannot write to the drive: the start bits are dropped again, with no completion
    // and no history record.
    if (from_ram(3)) {
        g_dma.channels[3].chcr &= ~(kChcrBusy | kChcrTrigger);
        return;
    }
    if (r.active)
        return;
    // Filled before the history opens, since dma_cdrom_history_open takes the start address and
    // word count from here.
    r = DmaCdromTransfer{1, 0, words, words, 0, dma_ram_offset(g_dma.channels[3].madr)};
    dma_cdrom_history_open();
    if (words == 0) {
        dma_cdrom_history_close(true);
        r = DmaCdromTransfer{};
        dma_complete_transfer(3);
    }
}

bool cdrom_running(void)
{
    return g_dma.cdrom.active && dma_channel_busy(3) && dma_channel_enabled(3);
}

void cdrom_finish(void)
{
    const DmaCdromTransfer r = g_dma.cdrom;
    dma_cdrom_history_close(true);
    // A backward block lies below its start address, so it is neither logged nor handed to the
    // capture hook, both of which describe bytes from the start upward.
    const bool forward = !(g_dma.channels[3].chcr & kChcrBackward);
    if (r.total && forward && capture_window(r.start)) {
        const uint32_t length = block_length(r.start, r.total);
        const int32_t lba = dma_ports->cdrom_setloc_lba();
        if (lba >= 0)
            dma_cd_log_append(lba, r.start, length);
        g_psx_overlay.capture_on_dma(r.start, length, g_psx_ram + r.start);
    }
    g_dma.cdrom = DmaCdromTransfer{};
    g_dma.delayed[3] = DmaDelayed{};
    dma_complete_transfer(3);
}

uint32_t cdrom_move(uint32_t limit)
{
    DmaCdromTransfer &r = g_dma.cdrom;
    uint32_t moved = 0;
    // Readiness is asked again before each word because the preceding read may have emptied the
    // drive's data.
    while (r.remaining && moved < limit && dma_ports->cdrom_ready()) {
        const uint32_t a = dma_ram_offset(g_dma.channels[3].madr);
        note_word(a);
        const uint32_t w = dma_ports->cdrom_read();
        psx_write_word(a, w);
        dma_cdrom_history_word(w);
        dirty_ram_mark_executable_range(a, 4);
        g_dma.channels[3].madr = dma_step(3, a);
        --r.remaining;
        ++moved;
    }
    return moved;
}

} // namespace

// Channels 2 and 6 ignore `words` and work out their length from BCR themselves. The default case
// stands for channel 6, so `ch` must be below 7.
void dma_run_channel(uint32_t ch, uint32_t words)
{
    switch (ch) {
    case 0:
    case 1:
        start_mdec(ch, words);
        break;
    case 2:
        run_gpu();
        break;
    case 3:
        start_cdrom(words);
        break;
    case 4:
        run_spu(words);
        break;
    case 5:
        run_pio(words);
        break;
    default:
        run_otc();
        break;
    }
}

// Drops a channel's work without completing it. Words already moved stay where they are; for a
// synchronous transfer just the pending completion is lost.
void dma_cancel_channel(uint32_t ch)
{
    if (ch < 2) {
        g_dma.mdec[ch] = DmaMdecTransfer{};
    } else if (ch == 3) {
        // The record must be closed as cancelled while the transfer still counts as active, and it
        // gets the words moved so far.
        if (g_dma.cdrom.active)
            dma_cdrom_history_close(false);
        g_dma.cdrom = DmaCdromTransfer{};
    } else if (ch == 2) {
        dma_gpu_list_cancel();
    }
    g_dma.delayed[ch] = DmaDelayed{};
}

void dma_advance_mdec(uint32_t ch, uint32_t elapsed)
{
    if (!mdec_running(ch))
        return;
    if (mdec_direction_wrong(ch)) {
        mdec_finish(ch, false);
        return;
    }
    // This return comes before the credit is added, so time spent waiting for the MDEC buys no
    // words later.
    if (!mdec_side_ready(ch))
        return;
    DmaMdecTransfer &m = g_dma.mdec[ch];
    m.credit = dma_saturating_add(m.credit, elapsed);
    const uint32_t n = m.credit / mdec_cost(ch);
    // Words move in bursts: with 100 words left, channel 1 waits for 32 * 14 = 448 cycles of
    // credit. Credit built up so far is kept for the next call.
    if (n < std::min(m.remaining, kMdecBurst))
        return;
    const DmaWorkScope saved = dma_work_begin(ch);
    const uint32_t moved = mdec_move(ch, n);
    dma_work_end(saved);
    // Charged for words actually moved, so cycles the MDEC could not use yet stay as credit.
    m.credit -= moved * mdec_cost(ch);
    if (m.remaining == 0)
        mdec_finish(ch, true);
}

void dma_advance_cdrom(uint32_t elapsed)
{
    if (!cdrom_running())
        return;
    if (from_ram(3)) {
        // Only a later CHCR store can turn a running transfer around; it
        // ends like the unsupported direction it now names.
        dma_cdrom_history_close(false);
        g_dma.cdrom = DmaCdromTransfer{};
        dma_complete_transfer(3);
        return;
    }
    if (!dma_ports->cdrom_ready())
        return;
    DmaCdromTransfer &r = g_dma.cdrom;
    r.credit = dma_saturating_add(r.credit, elapsed);
    // The hook must run before the first word lands, while RAM still holds the old contents of the
    // block.
    if (r.remaining == r.total && capture_window(r.start))
        g_psx_overlay.capture_before_dma(r.start, block_length(r.start, r.total));
    const DmaWorkScope saved = dma_work_begin(3);
    r.credit -= cdrom_move(r.credit);
    dma_work_end(saved);
    if (r.remaining == 0)
        cdrom_finish();
}

// Repeats the tests of dma_advance_mdec, so the two must change together: a deadline later than
// the real burst would delay it.
uint32_t dma_mdec_deadline(uint32_t ch)
{
    const DmaMdecTransfer &m = g_dma.mdec[ch];
    if (!m.remaining || !mdec_running(ch))
        return kDmaNoEvent;
    if (mdec_direction_wrong(ch))
        return 1;
    if (!mdec_side_ready(ch))
        return kDmaNoEvent;
    // For example, channel 1 with 20 words left and 30 cycles of credit needs 20 * 14 - 30 = 250
    // more cycles. The result is at least 1.
    const uint64_t need = static_cast<uint64_t>(std::min(m.remaining, kMdecBurst)) * mdec_cost(ch);
    return need > m.credit ? static_cast<uint32_t>(need - m.credit) : 1u;
}

uint32_t dma_cdrom_deadline(void)
{
    if (!g_dma.cdrom.remaining || !cdrom_running())
        return kDmaNoEvent;
    if (from_ram(3))
        return 1;
    // A word costs one cycle, so a ready drive is due on the next one. A drive that is not ready
    // gives no event from this channel.
    return dma_ports->cdrom_ready() ? 1u : kDmaNoEvent;
}

extern "C" int dma_host_cdrom_write(uint32_t address, const uint8_t *bytes, uint32_t length, int32_t lba)
{
    // Null bytes are accepted together with a zero length, which succeeds below without touching
    // RAM or calling a hook.
    if ((address & 3u) || (length & 3u) || (!bytes && length))
        return 0;
    const uint32_t offset = address & g_psx_ram_mask & 0x7FFFFCu;
    // Comparing against the space left avoids the overflow that offset + length could have. A
    // block that would run past RAM is refused, not wrapped.
    if (offset >= g_psx_ram_size || length > g_psx_ram_size - offset)
        return 0;
    if (length == 0)
        return 1;
    const DmaWorkScope saved = dma_work_begin(3);
    g_dma_cur_bcr = length / 4u;
    const bool capture = capture_window(offset);
    if (capture)
        g_psx_overlay.capture_before_dma(offset, length);
    for (uint32_t i = 0; i < length; i += 4) {
        // The top byte is widened to unsigned first, because shifting a value of 0x80 or more by
        // 24 would overflow a signed int.
        const uint32_t w = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
        note_word(offset + i);
        psx_write_word(offset + i, w);
    }
    dirty_ram_mark_executable_range(offset, length);
    if (capture) {
        if (lba >= 0)
            dma_cd_log_append(lba, offset, length);
        g_psx_overlay.capture_on_dma(offset, length, g_psx_ram + offset);
    }
    dma_work_end(saved);
    return 1;
}
