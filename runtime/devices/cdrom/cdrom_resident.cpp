// Resident sectors: disc data the mod runtime holds in memory reaches the
// guest without waiting for the disc. A single sector is delivered at once
// as the stream would deliver it; a whole pending read is completed by the
// caller writing it into RAM, after which the drive stands where it would
// after the guest had read the range. Both are accepted only when the bytes
// equal the disc's and the drive is exactly at the point of reading them,
// so the guest cannot tell them from a timed read; otherwise nothing
// changes and the normal read goes on.
#include "cdrom_internal.h"

#include "core/bus/console_devices.h"
#include "core/time/video_timing.h"

#include <cstring>

namespace {

constexpr int32_t kMaxLba = 0x7FFFFF00;
constexpr uint8_t kPlainDataMask = kCdSubVideo | kCdSubAudio | kCdSubData | kCdSubForm2 | kCdSubRealTime;
constexpr uint8_t kModeDouble = kCdModeDoubleSpeed;
constexpr uint8_t kModeDoubleWhole = kCdModeDoubleSpeed | kCdModeWholeSector;
constexpr int32_t kEccStart = 2060; // header, subheader and user data of a whole sector

struct RawSector {
    uint8_t bytes[kCdRawBytes];
};

bool plain_read_mode(uint8_t mode)
{
    return mode == kModeDouble || mode == kModeDoubleWhole;
}

bool readn_streaming()
{
    return g_cdrom.stream.reading && g_cdrom.stream.read_cmd == 0x06 && plain_read_mode(g_cdrom.regs.mode_reg) &&
           !g_cdrom.xa.active && !g_cdrom.audio.playing;
}

// No interrupt, response, command or transfer in flight: the guest is
// waiting for the next sector and nothing else.
bool drive_quiet()
{
    const CdromState &d = g_cdrom;
    return d.regs.irq_flag == 0 && !d.cmd.pending.active && !d.queue.valid && !d.irq.pending_dataready &&
           d.irq.pending_present_due == 0 && d.regs.param_count == 0 &&
           d.regs.response_read >= d.regs.response_count && !g_psx_devices.dma_cdrom_transfer_active();
}

bool lba_on_disc(int32_t lba)
{
    return lba >= 0 && lba <= kMaxLba && uint32_t(lba) < iso_sector_count(g_cdrom.disc);
}

// The disc's raw sector at lba holds exactly `user` as plain Mode 2 data.
bool disc_sector_matches(int32_t lba, const uint8_t *user, RawSector &raw)
{
    const uint8_t *b = raw.bytes;
    if (!iso_read_raw_sector(g_cdrom.disc, lba, raw.bytes, sizeof raw.bytes) || b[15] != 2)
        return false;
    if (std::memcmp(b + 16, b + 20, 4) != 0 || (b[18] & kPlainDataMask) != kCdSubData)
        return false;
    return std::memcmp(b + kCdRawUserOffset, user, kCdUserBytes) == 0;
}

bool header_at_position(int32_t lba, const RawSector &raw)
{
    uint8_t msf[3];
    cdrom_lba_to_bcd_msf(lba, msf);
    return std::memcmp(raw.bytes + 12, msf, 3) == 0;
}

// The data FIFO is empty, or holds the previous whole sector with only its
// error-correction bytes left unread.
bool fifo_ready_for(int32_t lba)
{
    if (!cdrom_data_fifo_unread())
        return true;
    const CdLastSector &last = g_cdrom.last;
    return g_cdrom.regs.mode_reg == kModeDoubleWhole && g_cdrom.fifo.size == kCdSlotBytes &&
           g_cdrom.fifo.pos >= kEccStart && last.lba == lba - 1 && last.have_raw && last.mode == kModeDoubleWhole;
}

bool feed_acceptable(int32_t lba, const uint8_t *data)
{
    if (!data || !cdrom_has_disc() || !lba_on_disc(lba) || !readn_streaming())
        return false;
    if (g_cdrom.stream.xa_data_end_pending || g_cdrom.audio.data_end_pending || g_cdrom.cmd.setloc_pending)
        return false;
    return cdrom_read_position_lba() == lba && drive_quiet() && fifo_ready_for(lba);
}

bool complete_acceptable(int32_t lba, int32_t count, const uint8_t *last_data)
{
    if (count < 1 || !last_data || !cdrom_has_disc() || lba < 0 || lba > kMaxLba || count > kMaxLba - lba)
        return false;
    const uint32_t sectors = iso_sector_count(g_cdrom.disc);
    if (uint32_t(lba) >= sectors || uint32_t(count) > sectors - uint32_t(lba))
        return false;
    if (!readn_streaming() || lba != g_cdrom.cmd.setloc_lba || g_cdrom.cmd.setloc_pending)
        return false;
    return cdrom_read_position_lba() == lba && drive_quiet() && !cdrom_data_fifo_unread();
}

// The last sector of a completed read, as the guest would have it: current
// in the ring and in the data FIFO, read up to its error-correction bytes.
void place_last_sector(int32_t lba, int32_t count, const RawSector &raw)
{
    const bool whole = (g_cdrom.regs.mode_reg & kCdModeWholeSector) != 0;
    const int32_t slot_index = count % kCdRingSlots;
    CdRingSlot &slot = g_cdrom.ring[slot_index];
    std::memset(slot.data, 0, sizeof slot.data);
    if (whole)
        std::memcpy(slot.data, raw.bytes + 12, kCdSlotBytes);
    else
        std::memcpy(slot.data, raw.bytes + kCdRawUserOffset, kCdUserBytes);
    slot.size = whole ? kCdSlotBytes : kCdUserBytes;
    slot.loaded = slot.size;
    g_cdrom.ring_read = g_cdrom.ring_write = slot_index;
    std::memcpy(g_cdrom.fifo.data, slot.data, sizeof g_cdrom.fifo.data);
    g_cdrom.fifo.size = slot.size;
    g_cdrom.fifo.pos = whole ? kEccStart : kCdUserBytes;
    g_cdrom.regs.request_reg |= kCdRequestBfrd;

    CdLastSector &last = g_cdrom.last;
    const uint8_t *b = raw.bytes;
    last.lba = lba + count - 1;
    last.header_stale = 0;
    last.size = slot.size;
    last.frame = int32_t(s_frame_count);
    last.mode = g_cdrom.regs.mode_reg;
    last.have_raw = 1;
    last.raw_mode = b[15];
    last.xa_file = b[16];
    last.xa_channel = b[17];
    last.xa_submode = b[18];
    last.xa_coding = b[19];
    std::memcpy(last.buffer, slot.data, sizeof last.buffer);
    const CdSectorFacts facts{b[15], b[16], b[17], b[18], b[19], 1, 0};
    cdrom_record_sector_history(last.lba, last.size, last.mode, 1, last.buffer, facts);
}

void set_read_position(int32_t lba)
{
    const int32_t sectors = lba + kCdFramesBeforeLba0;
    g_cdrom.stream.read_min = sectors / 4500;
    g_cdrom.stream.read_sec = (sectors % 4500) / 75;
    g_cdrom.stream.read_sect = sectors % 75;
}

} // namespace

extern "C" {

int cdrom_resident_feed_sector(int32_t lba, const uint8_t *data)
{
    RawSector raw;
    if (!feed_acceptable(lba, data) || !disc_sector_matches(lba, data, raw) || !header_at_position(lba, raw))
        return 0;
    const int64_t record = cd_timing_begin_sector(lba);
    cdrom_deliver_read_sector(raw.bytes);
    cd_timing_flag(record, CDROM_TIMING_DATA);
    cd_timing_arm_irq(record);
    g_cdrom.stream.accel_block_accum = 0;
    g_cdrom.stream.read_delay = int32_t(cdrom_sector_delay_cycles());
    g_cdrom.stream.next_due = cdrom_now() + uint64_t(g_cdrom.stream.read_delay);
    cdrom_trace(kCdTraceResident, uint32_t(lba), 1);
    return 1;
}

int cdrom_resident_complete_read(int32_t lba, int32_t count, const uint8_t *last_data, CdromResidentCopy copy,
                                 void *user)
{
    RawSector raw;
    if (!copy || !complete_acceptable(lba, count, last_data) || !disc_sector_matches(lba + count - 1, last_data, raw))
        return 0;
    if (!copy(user))
        return 0;
    cdrom_stop_stream();
    cdrom_clear_sector_ring();
    place_last_sector(lba, count, raw);
    set_read_position(lba + count);
    g_cdrom.cmd.setloc_pending = 0;
    cdrom_trace(kCdTraceResident, uint32_t(lba), uint32_t(count));
    return 1;
}

} // extern "C"
