// DMA controller: the register block, channel start and completion with the
// DICR interrupt rule, and the device-service hooks. The channel registers
// are kept exactly as written, but for channel 6's CHCR, which has only
// three writable bits; addresses are masked into RAM only when used.
#include "dma_internal.h"

#include "psx_cpu.h"
#include "core/base/event_kinds.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/host_hooks.h"
#include "core/time/psx_irq.h"
#include "devices/cdrom/cdrom.h"
#include "devices/spu/spu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
// Counts of misaligned accesses and accesses to addresses no register decodes to; such reads
// return 0 and such writes are dropped.
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
}

DmaState g_dma = dma_power_on_state();
DmaStats g_dma_stats;

namespace {

constexpr uint32_t kMadrMask = 0x00FFFFFFu;


// The default device callbacks, in force until dma_install_device_ports replaces them and again
// when it is passed null.
const DmaDevicePorts kConsolePorts = {cdrom_dma_ready,      cdrom_dma_read,         cdrom_dma_sector_word_count,
                                      cdrom_get_setloc_lba, cdrom_dma_drive_values, spu_dma_write,
                                      spu_dma_read};

uint32_t sync_mode(uint32_t chcr)
{
    return (chcr >> 9) & 3u;
}

// ---- Register decode ----
// Channel register r (0 MADR, 1 BCR, 2 CHCR, 3 none) of the word address,
// or false outside the channel block.
bool decode_channel(uint32_t phys, uint32_t &ch, uint32_t &r)
{
    if (phys < kDmaRegBase || phys >= kDmaDpcrAddr)
        return false;
    // Each channel occupies 16 bytes: offset 0x28 from the base gives channel 2, register 2, its
    // CHCR.
    ch = (phys - kDmaRegBase) >> 4;
    r = (phys >> 2) & 3u;
    return true;
}

uint32_t masked_store(uint32_t old, uint32_t value, uint32_t mask)
{
    // Bits outside the mask keep their old value: old 0x11223344, value 0xAABBCCDD and mask
    // 0x0000FF00 give 0x1122CC44.
    return (old & ~mask) | (value & mask);
}

// ---- Start ----
uint32_t word_count(uint32_t ch)
{
    const uint32_t bcr = g_dma.channels[ch].bcr;
    // With no count programmed, channel 3 takes its length from the drive's sector size, whatever
    // its sync mode, instead of the 0x10000 words used below.
    if (ch == 3 && (bcr & 0xFFFFu) == 0)
        return dma_ports->cdrom_sector_words();
    const uint32_t lo = (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u;
    if (sync_mode(g_dma.channels[ch].chcr) != 1)
        return lo;
    // In sync mode 1 the length is block size times block count: BCR 0x00040010 gives 0x10 * 4 =
    // 64 words. A zero count is one block, and the largest product, 0x10000 * 0xFFFF, still fits
    // 32 bits.
    const uint32_t hi = (bcr >> 16) ? (bcr >> 16) : 1u;
    return lo * hi;
}

// Channel 6 runs in sync mode 0 only, where a start needs the trigger
// bit together with bit 24.
bool start_requested(uint32_t ch, uint32_t chcr)
{
    if (!(chcr & kChcrBusy))
        return false;
    return ch != kOtcChannel || (chcr & kChcrTrigger);
}

// The trigger clears as the transfer begins; on channel 6 the console
// leaves it standing while bit 30 is set (all ones read back 0x50000002).
uint32_t trigger_taken(uint32_t ch, uint32_t chcr)
{
    if (ch == kOtcChannel && (chcr & kOtcKeepTrigger))
        return chcr;
    return chcr & ~kChcrTrigger;
}

void start_channel(uint32_t ch)
{
    DmaChannel &c = g_dma.channels[ch];
    // Reached only from a CHCR write. Enabling a channel in DPCR afterwards does not start one
    // whose busy bit is already set; CHCR has to be written again.
    if (!start_requested(ch, c.chcr) || !dma_channel_enabled(ch))
        return;
    c.chcr = trigger_taken(ch, c.chcr);
    const uint32_t words = word_count(ch);
    dma_trace_channel(DMA_TRACE_START, ch, words, dma_dicr_read(), i_stat);
    g_psx_host.trace_event(PSX_EVENT_DMA_KICK, static_cast<int>(ch), static_cast<int>(c.chcr));
    g_psx_host.trace_event(PSX_EVENT_ENQ, static_cast<int>(PSX_EVENT_SOURCE_DMA_CHANNEL + ch), static_cast<int>(words));
    const bool linked_list = ch == 2 && sync_mode(c.chcr) == 2;
    // Must be stored before dma_work_begin, which copies it into g_dma_initiator_pc.
    g_dma_stats.initiator_pc[ch] = g_debug_last_store_pc;
    const DmaWorkScope saved = dma_work_begin(ch);
    // Channel 2 blocks run at full length, while other channels are cut to the block limit. In
    // linked-list mode only the from-RAM direction has a list to walk; the other direction
    // completes at once without moving data.
    if (!linked_list)
        dma_run_channel(ch, ch == 2 ? words : dma_block_words_capped(ch, words));
    else if (c.chcr & kChcrFromRam)
        dma_gpu_list_start();
    else
        dma_complete_transfer(2);
    dma_work_end(saved);
}

void write_chcr(uint32_t ch, uint32_t value, uint32_t mask)
{
    DmaChannel &c = g_dma.channels[ch];
    c.chcr = masked_store(c.chcr, value, mask);
    // Channel 6 keeps only its writable bits, and the backward bit is forced on so that dma_step
    // always counts its address down.
    if (ch == kOtcChannel)
        c.chcr = (c.chcr & kOtcWritable) | kChcrBackward;
    // A byte or halfword write that does not cover the busy bit changes the stored register but
    // neither starts nor cancels a transfer.
    if (!(mask & kChcrBusy))
        return;
    if (!(value & kChcrBusy)) {
        dma_cancel_channel(ch);
        return;
    }
    start_channel(ch);
}

void write_dicr(uint32_t value, uint32_t mask)
{
    const uint32_t before = g_dma.dicr;
    const uint32_t istat_before = i_stat;
    const uint32_t w = mask & kDicrWritable;
    uint32_t next = masked_store(before, value, w);
    // Flags are cleared by writing 1 to them: a 1 in bit 24 clears channel 0's flag. Including the
    // mask keeps a narrow write to other bytes from acknowledging anything.
    next &= ~(value & mask & kDicrFlags); // acknowledge
    g_dma.dicr = next;
    // The interrupt fires only when the master flag goes from 0 to 1, for example when the force
    // bit is set or the master enable is turned on over a pending flag. While the flag stays up,
    // further writes raise nothing.
    if (!dma_master_flag(before) && dma_master_flag(next))
        psx_irq_raise(PSX_IRQ_DMA, static_cast<int>((next & kDicrFlags) >> 24));
    dma_trace_dicr_write(value, mask, before, istat_before);
}

void write_channel_register(uint32_t ch, uint32_t r, uint32_t value, uint32_t mask)
{
    DmaChannel &c = g_dma.channels[ch];
    if (r == 0)
        c.madr = masked_store(c.madr, value, mask) & kMadrMask; // a 24-bit register
    else if (r == 1)
        c.bcr = masked_store(c.bcr, value, mask);
    else if (r == 2)
        write_chcr(ch, value, mask);
    else
        ++g_io_openbus_writes;
}

uint32_t read_channel_register(uint32_t ch, uint32_t r)
{
    const DmaChannel &c = g_dma.channels[ch];
    if (r == 0)
        return c.madr;
    if (r == 1)
        return c.bcr;
    if (r == 2) {
        // Runs before CHCR is fetched through the reference, so the value returned includes any
        // change made by this call.
        if (ch == 2)
            dma_gpu_list_note_chcr_read();
        return ch == kOtcChannel ? c.chcr | kChcrBackward : c.chcr;
    }
    return 0;
}

// ---- Delayed completions ----
void advance_delayed(uint32_t elapsed)
{
    for (uint32_t ch = 0; ch < kDmaChannels; ++ch) {
        DmaDelayed &d = g_dma.delayed[ch];
        if (!d.active)
            continue;
        if (d.cycles_left <= elapsed) {
            // The record is cleared before completion runs, so a delay armed during completion
            // would not be wiped. With 100 cycles left, an elapsed 100 completes the channel and
            // an elapsed 60 leaves 40.
            d = DmaDelayed{};
            dma_complete_transfer(ch);
        } else {
            d.cycles_left -= elapsed;
        }
    }
}

uint32_t floored_difference(uint32_t a, uint32_t b)
{
    // Stops at 0 when credit already covers the remainder; a wrapped subtraction would look like
    // an event billions of cycles away.
    return a > b ? a - b : 0;
}

// Completion look-ahead; `deliverable` keeps only channels whose interrupt
// would reach the controller.
uint32_t cycles_to_completion(uint32_t i_mask, bool deliverable)
{
    // With the DMA bit masked in I_MASK no completion can interrupt the CPU, so both look-aheads
    // report no event.
    if (!(i_mask & (1u << PSX_IRQ_DMA)))
        return kDmaNoEvent;
    const auto counts = [deliverable](uint32_t ch) {
        // The same enable test that dma_complete_transfer applies before it latches a flag; the
        // two must agree for the prediction to hold.
        return !deliverable || (((g_dma.dicr >> (16 + ch)) & 1u) && (g_dma.dicr & kDicrMasterEnable));
    };
    uint32_t next = kDmaNoEvent;
    for (uint32_t ch = 0; ch < 2; ++ch) {
        const DmaMdecTransfer &m = g_dma.mdec[ch];
        if (m.active && m.remaining && counts(ch))
            next = std::min(next, floored_difference(m.remaining, m.credit));
    }
    const DmaCdromTransfer &cd = g_dma.cdrom;
    if (cd.active && cd.remaining && counts(3))
        next = std::min(next, floored_difference(cd.remaining, cd.credit));
    if (g_dma.walker.active && counts(2))
        next = std::min(next, dma_gpu_ll_cycles_to_event(&g_dma.walker));
    for (uint32_t ch = 0; ch < kDmaChannels; ++ch)
        if (g_dma.delayed[ch].active && counts(ch))
            next = std::min(next, g_dma.delayed[ch].cycles_left);
    return next;
}

} // namespace

const DmaDevicePorts *dma_ports = &kConsolePorts;

// ---- Shared steps ----
uint32_t dma_master_flag(uint32_t dicr)
{
    // The force bit raises the flag alone; otherwise it takes the master enable and at least one
    // channel flag.
    return (dicr & kDicrForce) || ((dicr & kDicrMasterEnable) && (dicr & kDicrFlags)) ? 1u : 0u;
}

uint32_t dma_dicr_read(void)
{
    // Bit 31 is computed on each read, so whatever the stored word holds there is ignored.
    return (g_dma.dicr & ~kDicrMasterFlag) | (dma_master_flag(g_dma.dicr) << 31);
}

bool dma_channel_enabled(uint32_t ch)
{
    // Each channel has a four-bit group in DPCR with its enable on top: channel 2 uses bit 11.
    return (g_dma.dpcr >> (4 * ch + 3)) & 1u;
}

bool dma_channel_busy(uint32_t ch)
{
    return (g_dma.channels[ch].chcr & kChcrBusy) != 0;
}

uint32_t dma_ram_offset(uint32_t address)
{
    // Drops the segment and byte bits, so 0x80001237 becomes 0x1234 before the installed RAM size
    // narrows it further.
    return address & g_psx_ram_mask & 0x7FFFFCu;
}

uint32_t dma_step(uint32_t ch, uint32_t offset)
{
    // Stepping back from offset 0 wraps to 0xFFFFFFFC, which the mask turns into the last word of
    // RAM.
    const uint32_t next = (g_dma.channels[ch].chcr & kChcrBackward) ? offset - 4u : offset + 4u;
    return dma_ram_offset(next);
}

uint32_t dma_saturating_add(uint32_t a, uint32_t b)
{
    // An unsigned sum smaller than an operand has overflowed: 0xFFFFFFF0 + 0x20 wraps to 0x10, so
    // the maximum is returned.
    return a + b < a ? 0xFFFFFFFFu : a + b;
}

uint32_t dma_block_words_capped(uint32_t ch, uint32_t words)
{
    if (words <= kDmaBlockWordLimit)
        return words;
    ++g_dma_stats.overlong_blocks;
    if (!g_dma_stats.overlong_reported) {
        g_dma_stats.overlong_reported = true;
        const DmaChannel &c = g_dma.channels[ch];
        std::fprintf(stderr,
                     "dma: ch%u block of 0x%X words cut to 0x%X (MADR=0x%08X BCR=0x%08X CHCR=0x%08X); "
                     "later ones are only counted\n",
                     ch, words, kDmaBlockWordLimit, c.madr, c.bcr, c.chcr);
    }
    return kDmaBlockWordLimit;
}

void dma_complete_transfer(uint32_t ch)
{
    DmaChannel &c = g_dma.channels[ch];
    // Both registers are sampled before anything changes, so the trace shows the state the
    // completion found.
    const uint32_t dicr_before = dma_dicr_read();
    const uint32_t istat_before = i_stat;
    const uint32_t trigger = ch == kOtcChannel && (c.chcr & kOtcKeepTrigger) ? (c.chcr & kChcrTrigger) : 0u;
    c.chcr = (c.chcr & kChcrDoneMask) | trigger;
    const uint32_t was = dma_master_flag(g_dma.dicr);
    // A flag is latched only if enabled at this moment: channel 2 needs bit 18 and the master
    // enable to set bit 26. Enabling the channel later does not bring back a completion that
    // passed without it.
    if (((g_dma.dicr >> (16 + ch)) & 1u) && (g_dma.dicr & kDicrMasterEnable)) {
        g_dma.dicr |= 1u << (24 + ch);
        if (!was && dma_master_flag(g_dma.dicr))
            psx_irq_raise(PSX_IRQ_DMA, static_cast<int>((g_dma.dicr & kDicrFlags) >> 24));
    }
    dma_trace_channel(DMA_TRACE_COMPLETE, ch, 0, dicr_before, istat_before);
    g_psx_host.trace_event(PSX_EVENT_DMA_DONE, static_cast<int>(ch), static_cast<int>(c.chcr));
}

DmaWorkScope dma_work_begin(uint32_t ch)
{
    // The previous values are returned to the caller, so work begun inside other work can be
    // undone in reverse order. Each begin needs a matching dma_work_end with its own saved scope,
    // or the depth and current-channel globals stay wrong.
    const DmaWorkScope saved = {g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc};
    ++g_dma_exec_depth;
    g_dma_cur_ch = ch;
    g_dma_cur_madr = dma_ram_offset(g_dma.channels[ch].madr);
    g_dma_cur_bcr = g_dma.channels[ch].bcr;
    g_dma_initiator_pc = g_dma_stats.initiator_pc[ch];
    return saved;
}

void dma_work_end(const DmaWorkScope &saved)
{
    --g_dma_exec_depth;
    g_dma_cur_ch = saved.ch;
    g_dma_cur_madr = saved.madr;
    g_dma_cur_bcr = saved.bcr;
    g_dma_initiator_pc = saved.initiator;
}

extern "C" {

void dma_init(void)
{
    dma_gpu_list_reset();
    g_dma = dma_power_on_state();
    g_dma_cur_ch = kDmaNoChannel;
    g_dma_cur_madr = g_dma_cur_bcr = g_dma_initiator_pc = 0;
    dma_diag_reset();
}

void dma_install_device_ports(const DmaDevicePorts *ports)
{
    // Only the pointer is kept, so the caller's table must outlive its use.
    dma_ports = ports ? ports : &kConsolePorts;
}

uint32_t dma_read(uint32_t phys)
{
    uint32_t ch = 0, r = 0;
    if (!(phys & 3u)) {
        if (phys == kDmaDpcrAddr)
            return g_dma.dpcr;
        if (phys == kDmaDicrAddr)
            return dma_dicr_read();
        if (decode_channel(phys, ch, r))
            return read_channel_register(ch, r);
    }
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(uint32_t phys, uint32_t value)
{
    dma_write_masked(phys, value, 0xFFFFFFFFu);
}

void dma_write_masked(uint32_t phys, uint32_t value, uint32_t byte_mask)
{
    uint32_t ch = 0, r = 0;
    if (phys & 3u)
        ++g_io_openbus_writes;
    else if (phys == kDmaDicrAddr)
        write_dicr(value, byte_mask);
    else if (phys == kDmaDpcrAddr)
        g_dma.dpcr = masked_store(g_dma.dpcr, value, byte_mask);
    else if (decode_channel(phys, ch, r))
        write_channel_register(ch, r, value, byte_mask);
    else
        ++g_io_openbus_writes;
}

uint32_t dma_get_dicr(void)
{
    return dma_dicr_read();
}

uint32_t dma_get_dpcr(void)
{
    return g_dma.dpcr;
}

uint64_t dma_debug_overlong_blocks(void)
{
    return g_dma_stats.overlong_blocks;
}

// A paced transfer (MDEC, CD-ROM, the GPU list walker) moves and has a
// deadline only while its record is active; an idle one is passed over
// without the call that would find it so.
void dma_advance(uint32_t cycles)
{
    if (cycles == 0)
        return;
    for (uint32_t ch = 0; ch < 2; ++ch)
        if (g_dma.mdec[ch].active)
            dma_advance_mdec(ch, cycles);
    if (g_dma.walker.active)
        dma_gpu_list_advance(cycles);
    if (g_dma.cdrom.active)
        dma_advance_cdrom(cycles);
    // Runs last, so a delay armed by the steps above is charged these cycles as well.
    advance_delayed(cycles);
}

uint32_t dma_cycles_to_internal_event(void)
{
    uint32_t next = kDmaNoEvent;
    for (uint32_t ch = 0; ch < 2; ++ch)
        if (g_dma.mdec[ch].active)
            next = std::min(next, dma_mdec_deadline(ch));
    if (g_dma.cdrom.active)
        next = std::min(next, dma_cdrom_deadline());
    // A walker that is active but not running sets no deadline here. Interrupt masks play no part
    // in this function, since transfers must advance even when nobody is interrupted.
    if (g_dma.walker.active && dma_gpu_list_running())
        next = std::min(next, dma_gpu_ll_cycles_to_event(&g_dma.walker));
    for (uint32_t ch = 0; ch < kDmaChannels; ++ch)
        if (g_dma.delayed[ch].active)
            next = std::min(next, g_dma.delayed[ch].cycles_left);
    return next;
}

uint32_t dma_cycles_to_irq(uint32_t i_mask)
{
    return cycles_to_completion(i_mask, false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask)
{
    return cycles_to_completion(i_mask, true);
}

int dma_paced_transfer_active(void)
{
    // Channels merely waiting out a delayed completion are not counted.
    return g_dma.mdec[0].active || g_dma.mdec[1].active || g_dma.cdrom.active || g_dma.walker.active;
}

int dma_cdrom_transfer_active(void)
{
    // The live registers are checked along with the record, so clearing channel 3's enable, DPCR
    // bit 15, makes this 0 even while the record is still active.
    const uint32_t chcr = g_dma.channels[3].chcr;
    return g_dma.cdrom.active && (chcr & kChcrBusy) && !(chcr & kChcrFromRam) && dma_channel_enabled(3);
}
}
