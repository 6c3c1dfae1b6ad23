// CD-ROM read stream: ReadN/ReadS start it, and from then on one sector per
// sector period is taken from the disc at the read position, classified
// (data, real-time XA audio, filtered out), placed in the eight-slot ring
// and announced with INT1. The guest drains the data FIFO by byte reads of
// 0x1F801802 or through DMA channel 3.
#include "cdrom.h"
#include "cdrom_internal.h"

#include "core/base/event_kinds.h"
#include "core/base/host_profiler.h"
#include "core/bus/code_tracking.h"
#include "core/bus/console_devices.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"
#include "devices/disc/cd_sector.h"

#include <cstdio>
#include <cstring>

namespace {

// Sectors flow from the disc image, or from a raw buffer the caller supplies, into SectorSource.
// cdrom_read_sector_at then plays them as XA, copies them to the ring or withholds them.
// cdrom_deliver_read_sector wraps that with the position advance, the FIFO load and the interrupt.
// When an interrupt is still unacknowledged, the timing code calls cdrom_read_sector_at itself and
// pends the INT1. The DMA functions drain the FIFO that was loaded from the ring. All of it shares
// g_cdrom, so a sector must be in its slot before ring_read moves there and the FIFO is loaded.
constexpr uint32_t kLoadBurstFrames = 30;

// One sector as the disc supplied it.
struct SectorSource {
    uint8_t raw[kCdRawBytes];
    uint8_t user[kCdUserBytes];
    bool have_raw;
};

// The two seconds before LBA 0 are track 1's pregap, which images do not
// hold: empty Mode 2 sectors with their own disc time.
bool in_first_pregap(int32_t lba)
{
    return lba >= -kCdFramesBeforeLba0 && lba < 0;
}

// Fills src from the supplied raw sector, the synthetic pregap or the image, in that order. A
// supplied buffer must hold kCdRawBytes. After a user-data-only read src.raw is not filled, so
// callers must check have_raw before using it; after false nothing in src is usable.
bool acquire_sector(int32_t lba, const uint8_t *supplied, SectorSource &src)
{
    src.have_raw = false;
    if (supplied) {
        std::memcpy(src.raw, supplied, sizeof src.raw);
    } else if (!cdrom_has_disc()) {
        return false;
    } else if (in_first_pregap(lba)) {
        static const uint8_t empty[kCdUserBytes] = {};
        PS1::cd_write_mode2_form1(src.raw, uint32_t(lba), empty, 0);
    } else {
        const uint64_t start = host_span_begin();
        const bool raw = iso_read_raw_sector(g_cdrom.disc, lba, src.raw, sizeof src.raw) != 0;
        // The user-data read is tried just when the raw read fails, as for an image without raw
        // sectors. That path returns below with have_raw still false.
        const bool read = raw || iso_read_sector(g_cdrom.disc, lba, src.user, sizeof src.user) != 0;
        host_span_end(HOST_SPAN_DISC_READ, start, static_cast<uint32_t>(lba));
        if (!raw)
            return read;
    }
    src.have_raw = true;
    std::memcpy(src.user, src.raw + kCdRawUserOffset, sizeof src.user);
    return true;
}

// Subheader facts of the acquired sector (zero without a Mode 2 header).
struct SubHeader {
    uint8_t raw_mode, file, channel, submode, coding;
};

SubHeader subheader_of(const SectorSource &src)
{
    SubHeader h{};
    if (!src.have_raw)
        return h;
    // Byte 15 is the mode byte, after 12 sync bytes and a 3-byte address. Bytes 16 to 19 are a
    // subheader in Mode 2 alone, so other modes leave those fields zero.
    h.raw_mode = src.raw[15];
    if (h.raw_mode == 2) {
        h.file = src.raw[16];
        h.channel = src.raw[17];
        h.submode = src.raw[18];
        h.coding = src.raw[19];
    }
    return h;
}

bool realtime_audio(const SubHeader &h)
{
    return h.raw_mode == 2 && (h.submode & (kCdSubAudio | kCdSubRealTime)) == (kCdSubAudio | kCdSubRealTime);
}

bool filter_on()
{
    return (g_cdrom.regs.mode_reg & kCdModeXaFilter) != 0;
}

bool filter_matches(const SubHeader &h)
{
    return h.file == g_cdrom.cmd.filter_file && h.channel == g_cdrom.cmd.filter_channel;
}

// Packs file, channel and coding into one trace word: file 1, channel 2, coding 5 gives 0x010205.
uint32_t pack_identity(const SubHeader &h)
{
    return uint32_t(h.coding) | uint32_t(h.file) << 16 | uint32_t(h.channel) << 8;
}

// Plays a real-time XA audio sector when the mode and the filter let it
// through and the decoder handles its format; true when it was played.
bool try_play_xa(const SectorSource &src, const SubHeader &h, int32_t lba)
{
    // False does not mean the sector is data. cdrom_read_sector_at still decides between ring and
    // withholding, based on the filter.
    if (!realtime_audio(h) || !(g_cdrom.regs.mode_reg & kCdModeXaAdpcm) || g_cdrom.cmd.muted)
        return false;
    if (filter_on() && !filter_matches(h)) {
        cdrom_trace(kCdTraceFiltered, 0, pack_identity(h));
        return false;
    }
    // Bits 2-3 of the coding byte give the sample rate and bits 4-5 the sample width. Coding 0x05
    // has rate 1 and width 0 and is played; 0x10 or 0x08 is refused.
    const uint8_t rate = (h.coding >> 2) & 3;
    if ((h.coding & 0x30) || rate >= 2) {
        cdrom_trace(kCdTraceCancelled, 0, pack_identity(h));
        return false;
    }
    cdrom_xa_play_sector(src.raw, lba);
    return true;
}

// Looks at the end-of-file and audio bits, not at whether the sector was played, so a muted stream
// still reports its end. The pending flag becomes an INT4 in cdrom_deliver_read_sector, or later
// from the device hook once no interrupt is outstanding.
void note_xa_end_of_file(const SubHeader &h)
{
    if ((h.submode & (kCdSubEndOfFile | kCdSubAudio)) != (kCdSubEndOfFile | kCdSubAudio))
        return;
    if (filter_on() && !filter_matches(h))
        return;
    g_cdrom.stream.xa_data_end_pending = 1;
    if (g_cdrom.regs.mode_reg & kCdModeAutoPause)
        cdrom_stop_stream();
}

// Fills a ring slot with what the mode asks for; returns its size.
int32_t fill_slot(const SectorSource &src, uint8_t *data, int32_t min, int32_t sec, int32_t sect)
{
    // Clears what the slot's previous sector left, since two of the three layouts below are
    // shorter than the slot.
    std::memset(data, 0, kCdSlotBytes);
    if (!(g_cdrom.regs.mode_reg & kCdModeWholeSector)) {
        std::memcpy(data, src.user, kCdUserBytes);
        return kCdUserBytes;
    }
    if (src.have_raw) {
        // Skips the 12 sync bytes, so the slot begins at the sector header.
        std::memcpy(data, src.raw + 12, kCdSlotBytes);
        return kCdSlotBytes;
    }
    // Without raw bytes the header is rebuilt from the read position in BCD, minute 12 becoming
    // 0x12, with mode 2. Bytes 4 to 11, the subheader, stay zero from the memset, and user data
    // starts at 12 as in a real sector.
    data[0] = cdrom_bcd(uint32_t(min));
    data[1] = cdrom_bcd(uint32_t(sec));
    data[2] = cdrom_bcd(uint32_t(sect));
    data[3] = 2;
    std::memcpy(data + 12, src.user, kCdUserBytes);
    return kCdBuiltSectorBytes;
}

void deliver_to_ring(const SectorSource &src, int32_t min, int32_t sec, int32_t sect)
{
    // ring_write names the newest filled slot, so it is advanced before the write: from slot 7 it
    // wraps to 0, and after a clear the first sector goes to slot 1.
    const int32_t slot_index = (g_cdrom.ring_write + 1) % kCdRingSlots;
    CdRingSlot &slot = g_cdrom.ring[slot_index];
    // An untaken sector in this slot is counted and then overwritten; the stream does not wait for
    // room here.
    if (slot.size > 0 && slot.loaded < slot.size)
        ++g_cdrom_stats.ring_dropped;
    slot.size = fill_slot(src, slot.data, min, sec, sect);
    slot.loaded = 0;
    g_cdrom.ring_write = slot_index;
    std::memcpy(g_cdrom.last.buffer, slot.data, sizeof g_cdrom.last.buffer);
    g_cdrom.last.size = slot.size;
    cdrom_note_burst();
    cdrom_warm_route_note_sector();
}

// Leaves the ring alone but still updates the last-sector buffer and size, which the history
// record reads right afterwards.
void keep_withheld(const SectorSource &src)
{
    std::memset(g_cdrom.last.buffer, 0, sizeof g_cdrom.last.buffer);
    std::memcpy(g_cdrom.last.buffer, src.user, kCdUserBytes);
    g_cdrom.last.size = kCdUserBytes;
}

// Does not touch last.buffer or last.size; deliver_to_ring or keep_withheld sets those.
void record_last_sector(const SectorSource &src, int32_t lba, const SubHeader &h)
{
    g_cdrom.last.lba = lba;
    g_cdrom.last.header_stale = 0;
    g_cdrom.last.frame = int32_t(s_frame_count);
    g_cdrom.last.mode = g_cdrom.regs.mode_reg;
    g_cdrom.last.have_raw = src.have_raw;
    g_cdrom.last.raw_mode = h.raw_mode;
    g_cdrom.last.xa_file = h.file;
    g_cdrom.last.xa_channel = h.channel;
    g_cdrom.last.xa_submode = h.submode;
    g_cdrom.last.xa_coding = h.coding;
}

bool bfrd()
{
    return (g_cdrom.regs.request_reg & kCdRequestBfrd) != 0;
}

int32_t fifo_unread_bytes()
{
    return cdrom_data_fifo_unread() ? g_cdrom.fifo.size - g_cdrom.fifo.pos : 0;
}

} // namespace

// Slots are emptied by size alone and their bytes stay. Dropping BFRD makes DMA reads return
// nothing until the request bit is set again.
void cdrom_clear_sector_ring(void)
{
    std::memset(&g_cdrom.fifo, 0, sizeof g_cdrom.fifo);
    for (CdRingSlot &slot : g_cdrom.ring) {
        slot.size = 0;
        slot.loaded = 0;
    }
    g_cdrom.regs.request_reg &= uint8_t(~kCdRequestBfrd);
    g_cdrom.ring_read = g_cdrom.ring_write = 0;
}

void cdrom_start_read_stream(uint8_t cmd)
{
    cdrom_stop_audio();
    // Bit 7 is the CD-DA play status, which no longer holds once the audio is stopped.
    g_cdrom.regs.stat_reg &= 0x7F;
    cdrom_clear_sector_ring();
    // A pended INT1 refers to a slot of the ring just cleared, so it must not survive into the new
    // stream.
    g_cdrom.irq.pending_dataready = 0;
    g_cdrom.irq.pending_dataready_stat = 0;
    g_cdrom.irq.pending_present_due = 0;
    g_cdrom.stream.read_error_pending = 0;
    if (g_cdrom.regs.mode_reg & kCdModeXaAdpcm)
        cdrom_reset_xa();
    // Without a new Setloc the stream carries on from the current read position.
    if (g_cdrom.cmd.setloc_pending) {
        g_cdrom.stream.read_min = g_cdrom.cmd.seek_min;
        g_cdrom.stream.read_sec = g_cdrom.cmd.seek_sec;
        g_cdrom.stream.read_sect = g_cdrom.cmd.seek_sect;
        g_cdrom.last.header_stale = 1;
    }
    g_cdrom.cmd.setloc_pending = 0;
    g_cdrom.stream.read_cmd = cmd;
    const uint32_t delay = cdrom_read_start_delay();
    // read_delay is counted down by the device hook while next_due is the same moment as an
    // absolute time; set them together.
    g_cdrom.stream.read_delay = int32_t(delay);
    g_cdrom.stream.next_due = cdrom_now() + delay;
    g_cdrom.stream.accel_block_accum = 0;
    cd_timing_probe(kCdProbeReadStart, delay);
    cd_timing_note_stream_start();
    g_cdrom.stream.reading = 1;
    // Seeking until the first sector arrives, reading from then on.
    g_cdrom.regs.stat_reg = uint8_t((cdrom_status_found() & ~kCdStatRead) | kCdStatSeek);
    g_psx_host.trace_event(PSX_EVENT_ENQ, PSX_EVENT_SOURCE_CDROM_READ, int32_t(delay));
    cdrom_bisect_read_start(delay);
}

// Takes one sector through classification and storage without raising an interrupt or moving the
// read position; both are the caller's job. On failure it returns before the drive status or the
// last-sector record changes.
CdSectorResult cdrom_read_sector_at(int32_t min, int32_t sec, int32_t sect, const uint8_t *raw)
{
    const int32_t lba = cdrom_msf_to_lba(min, sec, sect);
    SectorSource src;
    if (!acquire_sector(lba, raw, src))
        return kCdSectorFailed;
    g_cdrom.regs.stat_reg = uint8_t((g_cdrom.regs.stat_reg & ~kCdStatSeek) | kCdStatRead);
    const SubHeader h = subheader_of(src);
    const bool played = try_play_xa(src, h, lba);
    // Real-time audio that was not played is withheld if the filter is on, but goes to the ring as
    // data if it is off.
    const bool delivered = !played && !(realtime_audio(h) && filter_on());
    // With auto-pause this may stop the stream, yet the current sector is still stored and
    // recorded below.
    note_xa_end_of_file(h);
    if (delivered)
        deliver_to_ring(src, min, sec, sect);
    else
        keep_withheld(src);
    record_last_sector(src, lba, h);
    const CdSectorFacts facts{h.raw_mode, h.file, h.channel, h.submode, h.coding, delivered, played};
    cdrom_record_sector_history(lba, g_cdrom.last.size, g_cdrom.regs.mode_reg, src.have_raw, g_cdrom.last.buffer,
                                facts);
    cdrom_trace(kCdTraceSector, 0, uint32_t(lba));
    if (!delivered)
        cdrom_trace(kCdTraceWithheld, 0,
                    uint32_t(h.channel) << 16 | uint32_t(h.file) << 24 | uint32_t(h.submode) << 8 | h.coding);
    return delivered ? kCdSectorData : kCdSectorWithheld;
}

// Refreshes the last-sector header facts without touching the ring, the drive status or the last
// buffer.
bool cdrom_note_header_at(int32_t lba)
{
    SectorSource src;
    if (!acquire_sector(lba, nullptr, src))
        return false;
    record_last_sector(src, lba, subheader_of(src));
    return true;
}

void cdrom_forget_last_sector(void)
{
    g_cdrom.last.lba = -1;
    g_cdrom.last.header_stale = 1;
    g_cdrom.last.size = 0;
}

// Steps minute, second and sector in plain binary, 75 sectors to a second: 0:59:74 becomes
// 1:00:00.
void cdrom_advance_read_position(void)
{
    if (++g_cdrom.stream.read_sect < 75)
        return;
    g_cdrom.stream.read_sect = 0;
    if (++g_cdrom.stream.read_sec < 60)
        return;
    g_cdrom.stream.read_sec = 0;
    ++g_cdrom.stream.read_min;
}

// A sector the image cannot supply ends the stream: the drive stops reading
// there and owes the guest an error interrupt instead of a data-ready one.
void cdrom_halt_stream_on_failure(int32_t lba)
{
    ++g_cdrom_stats.read_failures;
    std::fprintf(stderr, "cdrom: sector at LBA %d could not be read from the disc image; reading stops with INT5\n",
                 lba);
    // The timing step checks this flag after producing a sector and then schedules no further one.
    g_cdrom.stream.reading = 0;
    g_cdrom.stream.read_cmd = 0;
    g_cdrom.stream.read_delay = 0;
    g_cdrom.stream.next_due = 0;
    g_cdrom.regs.stat_reg &= uint8_t(~(kCdStatRead | kCdStatSeek));
    g_cdrom.stream.read_error_pending = 1;
    g_cdrom.stream.read_error_lba = lba;
}

// Holds the error back while an interrupt is unacknowledged. It is tried right after a failed
// delivery and again on device hook passes, and clearing the flag first reports it once.
void cdrom_deliver_read_error(void)
{
    if (!g_cdrom.stream.read_error_pending || g_cdrom.regs.irq_flag != 0)
        return;
    g_cdrom.stream.read_error_pending = 0;
    cdrom_respond_error(kCdErrSeekFailed);
    cdrom_signal_irq(5);
}

// Returns 0 just for a withheld sector that ends no XA file. A failure returns 1 even if its INT5
// still has to wait, so callers must check result to recognise data.
int cdrom_deliver_read_sector(const uint8_t *raw, CdSectorResult *result)
{
    const int32_t lba = cdrom_read_position_lba();
    const CdSectorResult r =
        cdrom_read_sector_at(g_cdrom.stream.read_min, g_cdrom.stream.read_sec, g_cdrom.stream.read_sect, raw);
    if (result)
        *result = r;
    if (r == kCdSectorFailed) {
        cdrom_halt_stream_on_failure(lba);
        cdrom_deliver_read_error();
        return 1;
    }
    cdrom_advance_read_position();
    // The end-of-file INT4 takes the place of this sector's INT1, so ring_read and the FIFO stay
    // as they are.
    if (g_cdrom.stream.xa_data_end_pending) {
        g_cdrom.stream.xa_data_end_pending = 0;
        cdrom_respond_stat();
        cdrom_signal_irq(4);
        return 1;
    }
    if (r == kCdSectorWithheld)
        return 0;
    cdrom_respond_stat();
    // Jumps to the newest slot, passing over older ones. The response and FIFO are prepared before
    // the signal so that the guest's handler finds both.
    g_cdrom.ring_read = g_cdrom.ring_write;
    cdrom_load_data_fifo(0);
    cdrom_signal_irq(1);
    ++g_cdrom_stats.dataready_fires;
    return 1;
}

extern "C" {

// Takes four bytes, lowest first: 01 02 03 04 reads as 0x04030201. A return of 0 can also mean no
// data, so check cdrom_dma_ready first. A tail under four bytes is not consumed.
uint32_t cdrom_dma_read(void)
{
    if (!bfrd() || fifo_unread_bytes() < 4)
        return 0;
    const uint8_t *b = g_cdrom.fifo.data + g_cdrom.fifo.pos;
    g_cdrom.fifo.pos += 4;
    const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (cdrom_dma_trace_on())
        cdrom_trace(kCdTraceDmaWord, 0, word, 4);
    return word;
}

// This check has a side effect: during an active CD DMA transfer it tries to refill an empty FIFO
// from the ring, which lets one transfer run across sectors.
int cdrom_dma_ready(void)
{
    if (!bfrd())
        return 0;
    if (g_psx_devices.dma_cdrom_transfer_active() && !cdrom_data_fifo_unread())
        cdrom_load_data_fifo(0);
    if (cdrom_data_fifo_unread())
        return fifo_unread_bytes() >= 4;
    if (g_cdrom.ring_read != g_cdrom.ring_write)
        ++g_cdrom_stats.ring_starved;
    return 0;
}

// Stops early when data runs out; the return value is the number of words stored, 0 for a null
// buffer.
uint32_t cdrom_dma_read_words(uint32_t *out, uint32_t n)
{
    uint32_t i = 0;
    for (; out && i < n && cdrom_dma_ready(); ++i)
        out[i] = cdrom_dma_read();
    return i;
}

uint32_t cdrom_dma_to_ram(uint32_t address, uint32_t n)
{
    // Aligns the address to a word and wraps it inside RAM. With a RAM mask of 0x1FFFFF, the word
    // after 0x1FFFFC goes to 0.
    const uint32_t mask = g_psx_ram_mask & 0x7FFFFCu;
    uint32_t a = address & mask;
    uint32_t i = 0;
    // The depth covers the whole loop and must be lowered again on every way out.
    ++g_dma_exec_depth;
    for (; i < n && cdrom_dma_ready(); ++i) {
        psx_write_word(a, cdrom_dma_read());
        dirty_ram_mark_executable_range(a, 4);
        a = (a + 4) & mask;
    }
    --g_dma_exec_depth;
    return i;
}

// Counts the whole loaded sector, not what is left unread, rounding up to words: 2048 bytes give
// 512. With an empty FIFO the mode decides the size.
uint32_t cdrom_dma_sector_word_count(void)
{
    int32_t bytes = g_cdrom.fifo.size;
    if (bytes <= 0)
        bytes = (g_cdrom.regs.mode_reg & kCdModeWholeSector) ? kCdSlotBytes : kCdUserBytes;
    return uint32_t(bytes + 3) / 4;
}

void cdrom_dma_drive_values(DmaDriveValues *out)
{
    if (!out)
        return;
    out->stat = g_cdrom.regs.stat_reg;
    out->irq_flag = g_cdrom.regs.irq_flag;
    out->mode = g_cdrom.regs.mode_reg;
    out->request = g_cdrom.regs.request_reg;
    out->reading = g_cdrom.stream.reading ? 1 : 0;
    out->fifo_unread = uint8_t(cdrom_data_fifo_unread());
    out->lba = g_cdrom.last.lba;
    out->sector_size = int32_t(g_cdrom.fifo.size);
    out->read_pos = int32_t(g_cdrom.fifo.pos);
}

int32_t cdrom_get_setloc_lba(void)
{
    return g_cdrom.cmd.setloc_lba;
}

int32_t cdrom_get_stream_start_lba(void)
{
    return g_cdrom.cmd.setloc_lba;
}

// Also changes for withheld sectors and header-only reads, and is -1 after
// cdrom_forget_last_sector.
int32_t cdrom_get_delivered_lba(void)
{
    return g_cdrom.last.lba;
}

int64_t cdrom_get_stream_generation(void)
{
    return g_cdrom.cmd.stream_generation;
}

int cdrom_xa_stream_active(void)
{
    return g_cdrom.xa.active ? 1 : 0;
}

// While reading, any one of the three mode bits is enough; active XA counts even without a reading
// stream.
int cdrom_fmv_stream_pending(void)
{
    const uint8_t av = kCdModeXaAdpcm | kCdModeWholeSector | kCdModeXaFilter;
    return g_cdrom.xa.active || (g_cdrom.stream.reading && (g_cdrom.regs.mode_reg & av)) ? 1 : 0;
}

int cdrom_data_read_active(void)
{
    return g_cdrom.stream.reading && !g_cdrom.xa.active ? 1 : 0;
}

int cdrom_load_in_progress(void)
{
    if (g_cdrom.xa.active)
        return 0;
    if (g_cdrom.stream.reading)
        return 1;
    CdromBurst newest;
    if (cdrom_get_bursts(&newest, 1) != 1)
        return 0;
    // Bridges short gaps between reads: a burst last seen at frame 1000 still counts at frame 1030
    // but not at 1031. The unsigned difference stays right when the frame counter wraps.
    return uint32_t(s_frame_count) - newest.last_frame <= kLoadBurstFrames ? 1 : 0;
}

} // extern "C"
