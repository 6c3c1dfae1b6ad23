// CD-ROM save-state section (id 11): a packed little-endian record in three
// layouts, the base record (4,935 bytes), the base with the "CDF2" ring
// extension (23,739) and that with the "CDF4" flags (23,745, the one
// written). Deadlines travel as cycles remaining from the guest clock, so a
// state loads at any clock value. The section is read whole and checked
// before anything of the drive changes. The mounted image, the roster, the
// volumes, the warm routes, the stream generation and the diagnostics are
// not part of it.
#include "cdrom_internal.h"

#include "core/base/state_visit.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns the drive's global state into a packed byte record and back. Saving copies the live state
// into one flat image, which a visitor then walks field by field to count or write bytes. Loading
// runs the same walk with a reader, checks the image, and only then copies it into the live state.
// Because sizing, writing and reading share one field sequence, that sequence is the format
// itself. On load the registers go first, since rebuilding the ring and the lid reads values they
// have just restored.
constexpr uint8_t kRingMagic[4] = {'C', 'D', 'F', '2'};
constexpr uint8_t kFlagsMagic[4] = {'C', 'D', 'F', '4'};
// The wire value is one more than the cycles left, so the longest wait that can be loaded is the
// full delay plus 1. ring_sane refuses more.
constexpr uint32_t kMaxRedelivery = 1 + kCdRedeliverDelay;

// One ring sector on the wire. ring_sane holds loaded within 0 to size, and size within the data
// array, before restore_ring copies either.
struct SnapSlot {
    uint8_t data[kCdSlotBytes];
    int32_t loaded;
    uint32_t size;
};

// The section's fields at their wire widths, deadlines already turned into
// remaining cycles.
struct SnapImage {
    // The order and padding of this struct do not reach the wire; the visit functions below set
    // the byte order and widths. A new field must be added there, in the capture and in the
    // restore.
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    int32_t latched, generation, latched_generation;
    // Zero is loaded as no deadline; a positive value is added to the clock at load.
    uint32_t present_rem;
    uint8_t param_fifo[kCdFifoBytes];
    int32_t param_count;
    uint8_t response_fifo[kCdFifoBytes];
    int32_t response_read, response_count;
    uint8_t fifo_data[kCdSlotBytes];
    int32_t fifo_pos;
    // Written from the live unread count, while loading rebuilds the FIFO from fifo_pos and
    // fifo_size.
    uint32_t fifo_unread;
    int32_t fifo_size;
    uint8_t last_buffer[kCdSlotBytes];
    int32_t last_lba, last_size;
    // These hold no drive state: capture leaves them at zero and loading does not use them, but
    // they keep the fields after them at their offsets.
    uint8_t reserved12[12];
    uint32_t reserved4;
    int32_t frame_stamp;
    uint8_t last_mode, last_have_raw, last_raw_mode;
    uint8_t xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    uint32_t setloc_seek_far;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t mode_reg, read_cmd;
    int32_t read_delay;
    uint8_t filter_file, filter_channel, muted;
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end;
    int32_t xa_data_end;
    uint64_t cdda_sectors;
    int32_t hist_l[2], hist_r[2]; // latest first
    uint8_t stream_file, stream_channel, stream_coding;
    int32_t stream_active;
    int32_t divisor, game_divisor, instant_rate;
    uint8_t sched_code;
    int32_t sched_active;
    // Signed on the wire, so a loaded value can be negative; restore_commands treats that as due
    // at once.
    int32_t sched_rem;
    int32_t sched_latch;
    uint8_t queued_command;
    uint8_t queued_params[kCdFifoBytes];
    int32_t queued_count, queued_valid;
    uint8_t pending_dataready, pending_dataready_stat;
    // "CDF2"
    uint8_t ring_magic[4];
    uint32_t ring_read, ring_write, pending_slot;
    // Offset by one so that a delivery due now (1) stays distinct from none pending (0).
    uint32_t redelivery;
    SnapSlot slots[kCdRingSlots];
    // "CDF4"
    uint8_t flags_magic[4];
    uint8_t setloc_pending, header_stale;
};

// The order of these calls is the format. The size assertions below catch a field added or
// dropped, but not two fields of equal width changing places, which would silently misread
// existing states.
template <class V> constexpr void visit_base(V &v, SnapImage &s)
{
    v.u8(s.index_reg);
    v.u8(s.stat_reg);
    v.u8(s.request_reg);
    v.u8(s.irq_enable);
    v.u8(s.irq_flag);
    // Signed fields also pass through the 32-bit visit and keep their bit pattern: -1 becomes four
    // FF bytes and reads back as -1.
    v.u32(s.latched);
    v.u32(s.generation);
    v.u32(s.latched_generation);
    v.u32(s.present_rem);
    v.bytes(s.param_fifo);
    v.u32(s.param_count);
    v.bytes(s.response_fifo);
    v.u32(s.response_read);
    v.u32(s.response_count);
    v.bytes(s.fifo_data);
    v.u32(s.fifo_pos);
    v.u32(s.fifo_unread);
    v.u32(s.fifo_size);
    v.bytes(s.last_buffer);
    v.u32(s.last_lba);
    v.u32(s.last_size);
    v.bytes(s.reserved12);
    v.u32(s.reserved4);
    v.u32(s.frame_stamp);
    v.u8(s.last_mode);
    v.u8(s.last_have_raw);
    v.u8(s.last_raw_mode);
    v.u8(s.xa_file);
    v.u8(s.xa_channel);
    v.u8(s.xa_submode);
    v.u8(s.xa_coding);
    v.u8(s.seek_min);
    v.u8(s.seek_sec);
    v.u8(s.seek_sect);
    v.u32(s.setloc_lba);
    v.u32(s.setloc_seek_far);
    v.u32(s.reading);
    v.u32(s.read_min);
    v.u32(s.read_sec);
    v.u32(s.read_sect);
    v.u8(s.mode_reg);
    v.u8(s.read_cmd);
    v.u32(s.read_delay);
    v.u8(s.filter_file);
    v.u8(s.filter_channel);
    v.u8(s.muted);
    v.u32(s.cdda_playing);
    v.u32(s.cdda_track);
    v.u32(s.cdda_lba);
    v.u32(s.cdda_delay);
    v.u32(s.cdda_data_end);
    v.u32(s.xa_data_end);
    v.u64(s.cdda_sectors);
    v.u32(s.hist_l[0]);
    v.u32(s.hist_l[1]);
    v.u32(s.hist_r[0]);
    v.u32(s.hist_r[1]);
    v.u8(s.stream_file);
    v.u8(s.stream_channel);
    v.u8(s.stream_coding);
    v.u32(s.stream_active);
    v.u32(s.divisor);
    v.u32(s.game_divisor);
    v.u32(s.instant_rate);
    v.u8(s.sched_code);
    v.u32(s.sched_active);
    v.u32(s.sched_rem);
    v.u32(s.sched_latch);
    v.u8(s.queued_command);
    v.bytes(s.queued_params);
    v.u32(s.queued_count);
    v.u32(s.queued_valid);
    v.u8(s.pending_dataready);
    v.u8(s.pending_dataready_stat);
}

// The magic comes first, then four words, then the slots in index order. The length depends on
// kCdSlotBytes and kCdRingSlots, so changing either trips the size assertions and breaks existing
// states.
template <class V> constexpr void visit_ring(V &v, SnapImage &s)
{
    v.bytes(s.ring_magic);
    v.u32(s.ring_read);
    v.u32(s.ring_write);
    v.u32(s.pending_slot);
    v.u32(s.redelivery);
    for (SnapSlot &slot : s.slots) {
        v.bytes(slot.data);
        v.u32(slot.loaded);
        v.u32(slot.size);
    }
}

template <class V> constexpr void visit_flags(V &v, SnapImage &s)
{
    v.bytes(s.flags_magic);
    v.u8(s.setloc_pending);
    v.u8(s.header_stale);
}

// The one field sequence of every layout.
template <class V> constexpr void visit_section(V &v, SnapImage &s, int layout)
{
    // Extensions are only appended, so a shorter layout is an exact prefix of a longer one. The
    // comparisons rely on the layout constants rising from base to ring to flags.
    visit_base(v, s);
    if (layout >= CDROM_SNAP_RING)
        visit_ring(v, s);
    if (layout >= CDROM_SNAP_FLAGS)
        visit_flags(v, s);
}

// Runs the real visit with a visitor that adds up widths, at compile time, so the sizes cannot
// drift from the field list.
constexpr size_t layout_bytes(int layout)
{
    StateSizer sizer;
    SnapImage image{};
    visit_section(sizer, image, layout);
    return sizer.total;
}

static_assert(layout_bytes(CDROM_SNAP_BASE) == CDROM_SNAPSHOT_BASE_BYTES, "the base record is 4,935 bytes");
static_assert(layout_bytes(CDROM_SNAP_RING) == CDROM_SNAPSHOT_RING_BYTES, "with the ring extension, 23,739 bytes");
// The flags add four magic bytes and two single bytes: 23,739 + 6 = 23,745.
static_assert(layout_bytes(CDROM_SNAP_FLAGS) == CDROM_SNAPSHOT_BYTES, "the written layout is 23,745 bytes");

// Writes through a cursor: each field while it fits before the end (a null
// position only counts), every field counted.
struct CursorWriter : StateVisitor<CursorWriter> {
    // Held by reference, so the caller's cursor shows the final position and count once the visit
    // ends.
    CdromSnapCursor &c;
    explicit CursorWriter(CdromSnapCursor &cursor) : c(cursor) {}

    // Emits the low Wire bytes, least significant first, whatever the host's byte order: 0x1234 at
    // width 4 becomes 34 12 00 00. Widening a negative value extends its sign, but the extra high
    // bytes are not emitted.
    template <size_t Wire, class T> void put(const T &field)
    {
        uint8_t bytes[8];
        const uint64_t value = static_cast<uint64_t>(field);
        for (size_t i = 0; i < Wire; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        raw(bytes, Wire);
    }
    void raw(const uint8_t *field, size_t n)
    {
        // A field is written whole or not at all. Once one does not fit, the position stays null,
        // so a smaller later field cannot slip in after the gap. A null end counts as no room.
        if (c.pos && (!c.end || size_t(c.end - c.pos) < n))
            c.pos = nullptr; // the rest does not fit
        if (c.pos) {
            std::memcpy(c.pos, field, n);
            c.pos += n;
        }
        // Counted even when nothing is written, so a cursor that ran out still reports the full
        // size needed.
        c.bytes += uint32_t(n);
    }
};

// The length alone picks the layout and must match exactly; the magics are checked after reading.
// Callers test for a negative result, not for zero.
int layout_of(uint32_t length)
{
    switch (length) {
    case CDROM_SNAPSHOT_BASE_BYTES: return CDROM_SNAP_BASE;
    case CDROM_SNAPSHOT_RING_BYTES: return CDROM_SNAP_RING;
    case CDROM_SNAPSHOT_BYTES: return CDROM_SNAP_FLAGS;
    default: return -1;
    }
}

// Cycles until the pended INT1's re-delivery: 0 none, 1 due now or past,
// else 1 + the cycles left.
uint32_t redelivery_rem()
{
    const uint64_t due = g_cdrom.irq.pending_present_due;
    return due ? 1 + cdrom_cycles_until(due) : 0;
}

// Reads the live drive without changing it. Absolute deadlines become remaining cycles here,
// because the clock may stand elsewhere when the state is loaded.
void capture_base(SnapImage &s)
{
    const CdromState &d = g_cdrom;
    s.index_reg = d.regs.index_reg;
    s.stat_reg = d.regs.stat_reg;
    s.request_reg = d.regs.request_reg;
    s.irq_enable = d.regs.irq_enable;
    s.irq_flag = d.regs.irq_flag;
    s.latched = d.irq.latched;
    s.generation = d.irq.generation;
    s.latched_generation = d.irq.latched_generation;
    s.present_rem = cdrom_cycles_until(d.irq.present_due);
    std::memcpy(s.param_fifo, d.regs.param_fifo, sizeof s.param_fifo);
    s.param_count = d.regs.param_count;
    std::memcpy(s.response_fifo, d.regs.response_fifo, sizeof s.response_fifo);
    s.response_read = d.regs.response_read;
    s.response_count = d.regs.response_count;
    std::memcpy(s.fifo_data, d.fifo.data, sizeof s.fifo_data);
    s.fifo_pos = d.fifo.pos;
    s.fifo_unread = uint32_t(cdrom_data_fifo_unread());
    s.fifo_size = d.fifo.size;
    std::memcpy(s.last_buffer, d.last.buffer, sizeof s.last_buffer);
    s.last_lba = d.last.lba;
    s.last_size = d.last.size;
    s.last_mode = d.last.mode;
    s.last_have_raw = d.last.have_raw;
    s.last_raw_mode = d.last.raw_mode;
    s.xa_file = d.last.xa_file;
    s.xa_channel = d.last.xa_channel;
    s.xa_submode = d.last.xa_submode;
    s.xa_coding = d.last.xa_coding;
    s.seek_min = d.cmd.seek_min;
    s.seek_sec = d.cmd.seek_sec;
    s.seek_sect = d.cmd.seek_sect;
    s.setloc_lba = d.cmd.setloc_lba;
    s.setloc_seek_far = d.cmd.setloc_seek_far;
    s.reading = d.stream.reading;
    s.read_min = d.stream.read_min;
    s.read_sec = d.stream.read_sec;
    s.read_sect = d.stream.read_sect;
    s.mode_reg = d.regs.mode_reg;
    s.read_cmd = d.stream.read_cmd;
    s.read_delay = d.stream.read_delay;
    s.filter_file = d.cmd.filter_file;
    s.filter_channel = d.cmd.filter_channel;
    s.muted = d.cmd.muted;
    s.cdda_playing = d.audio.playing;
    s.cdda_track = d.audio.track;
    s.cdda_lba = d.audio.lba;
    s.cdda_delay = d.audio.delay;
    s.cdda_data_end = d.audio.data_end_pending;
    s.xa_data_end = d.stream.xa_data_end_pending;
    s.cdda_sectors = d.audio.sectors_played;
    std::memcpy(s.hist_l, d.xa.hist_l, sizeof s.hist_l);
    std::memcpy(s.hist_r, d.xa.hist_r, sizeof s.hist_r);
    s.stream_file = d.xa.file;
    s.stream_channel = d.xa.channel;
    s.stream_coding = d.xa.coding;
    s.stream_active = d.xa.active;
    s.divisor = d.speed.divisor;
    s.game_divisor = d.speed.game_divisor;
    s.instant_rate = d.speed.instant_max_per_frame;
    s.sched_code = d.cmd.pending.code;
    s.sched_active = d.cmd.pending.active;
    // The due time counts only while a command is pending; otherwise zero is written, so a
    // leftover deadline does not reach the state.
    s.sched_rem = d.cmd.pending.active ? int32_t(cdrom_cycles_until(d.cmd.pending.due)) : 0;
    s.sched_latch = d.cmd.pending.latch;
    s.queued_command = d.queue.command;
    std::memcpy(s.queued_params, d.queue.params, sizeof s.queued_params);
    s.queued_count = d.queue.count;
    s.queued_valid = d.queue.valid;
    s.pending_dataready = d.irq.pending_dataready;
    s.pending_dataready_stat = d.irq.pending_dataready_stat;
}

// Fills the parts of all three layouts whichever is wanted; visit_section later decides how much
// of the image is emitted.
void capture(SnapImage &s)
{
    capture_base(s);
    std::memcpy(s.ring_magic, kRingMagic, 4);
    s.ring_read = uint32_t(g_cdrom.ring_read);
    s.ring_write = uint32_t(g_cdrom.ring_write);
    s.pending_slot = uint32_t(g_cdrom.irq.pending_dataready_slot);
    s.redelivery = redelivery_rem();
    for (int i = 0; i < kCdRingSlots; ++i) {
        std::memcpy(s.slots[i].data, g_cdrom.ring[i].data, kCdSlotBytes);
        s.slots[i].loaded = g_cdrom.ring[i].loaded;
        s.slots[i].size = uint32_t(g_cdrom.ring[i].size);
    }
    std::memcpy(s.flags_magic, kFlagsMagic, 4);
    s.setloc_pending = g_cdrom.cmd.setloc_pending;
    s.header_stale = g_cdrom.last.header_stale;
}

bool count_ok(int32_t n)
{
    // A count equal to the capacity is a full buffer and is valid.
    return n >= 0 && n <= kCdFifoBytes;
}

// A part of the read position: what a Setloc and the reads after it can
// make of it (a BCD byte read as binary, counted on), far below what would
// overflow the sector arithmetic.
bool position_ok(int32_t part)
{
    // With all three parts at 65,535, the position is 65,535 * 4,500 + 65,535 * 75 + 65,535 =
    // 299,888,160 sectors, well inside a signed 32-bit value.
    return part >= 0 && part <= 0xFFFF;
}

// Counts that index the drive's buffers, which the layouts themselves do
// not bound, and the read position: refused rather than trusted.
bool base_sane(const SnapImage &s)
{
    // The response read index may equal the count, meaning all of it was read. The data FIFO's
    // size and position are not judged here: restore_registers resets bad ones to zero instead of
    // refusing the state.
    return count_ok(s.param_count) && count_ok(s.response_count) && s.response_read >= 0 &&
           s.response_read <= s.response_count && count_ok(s.queued_count) && s.last_size >= 0 &&
           s.last_size <= kCdSlotBytes && position_ok(s.read_min) && position_ok(s.read_sec) &&
           position_ok(s.read_sect);
}

bool ring_sane(const SnapImage &s)
{
    if (std::memcmp(s.ring_magic, kRingMagic, 4) != 0)
        return false;
    const uint32_t slots = kCdRingSlots;
    // These are unsigned, so a negative index on the wire shows up as a huge value and fails the
    // same upper bound.
    if (s.ring_read >= slots || s.ring_write >= slots || s.pending_slot >= slots || s.redelivery > kMaxRedelivery)
        return false;
    for (const SnapSlot &slot : s.slots)
        if (slot.size > uint32_t(kCdSlotBytes) || slot.loaded < 0 || uint32_t(slot.loaded) > slot.size)
            return false;
    return true;
}

bool flags_sane(const SnapImage &s)
{
    // Both flags must be exactly 0 or 1, as they are copied or merged into the drive without being
    // normalised.
    return std::memcmp(s.flags_magic, kFlagsMagic, 4) == 0 && s.setloc_pending < 2 && s.header_stale < 2;
}

// Parses and checks a section; false for anything but a valid layout.
bool parse(const uint8_t *data, uint32_t length, SnapImage &s, int &layout)
{
    // A null pointer or unknown length stops here, before the reader touches any data.
    layout = data ? layout_of(length) : -1;
    if (layout < 0)
        return false;
    StateReader reader(data, length);
    // Fills only the fields of this layout. The callers' images are static and not cleared, so
    // ring and flag fields may still hold an earlier section's values; test the layout before
    // using them.
    visit_section(reader, s, layout);
    if (!reader.finished() || !base_sane(s))
        return false;
    if (layout >= CDROM_SNAP_RING && !ring_sane(s))
        return false;
    return layout < CDROM_SNAP_FLAGS || flags_sane(s);
}

void restore_registers(const SnapImage &s, uint64_t now)
{
    CdromState &d = g_cdrom;
    d.regs.index_reg = s.index_reg;
    d.regs.stat_reg = s.stat_reg;
    d.regs.request_reg = s.request_reg;
    d.regs.irq_enable = s.irq_enable;
    d.regs.irq_flag = s.irq_flag;
    d.irq.latched = s.latched;
    d.irq.generation = s.generation;
    d.irq.latched_generation = s.latched_generation;
    // Zero means no deadline in the drive too, so it must not become now + 0.
    d.irq.present_due = s.present_rem >= 1 ? now + s.present_rem : 0;
    std::memcpy(d.regs.param_fifo, s.param_fifo, sizeof s.param_fifo);
    d.regs.param_count = s.param_count;
    std::memcpy(d.regs.response_fifo, s.response_fifo, sizeof s.response_fifo);
    d.regs.response_read = s.response_read;
    d.regs.response_count = s.response_count;
    std::memcpy(d.fifo.data, s.fifo_data, sizeof s.fifo_data);
    // The size is settled first because the position is checked against the corrected one. A size
    // of 5,000 becomes 0, and a position of 2,060 then exceeds it and becomes 0 as well.
    d.fifo.size = s.fifo_size > kCdSlotBytes || s.fifo_size < 0 ? 0 : s.fifo_size;
    d.fifo.pos = s.fifo_pos < 0 || s.fifo_pos > d.fifo.size ? 0 : s.fifo_pos;
    d.regs.mode_reg = s.mode_reg;
    d.irq.pending_dataready = s.pending_dataready;
    d.irq.pending_dataready_stat = s.pending_dataready_stat;
}

void restore_last_sector(const SnapImage &s)
{
    CdLastSector &l = g_cdrom.last;
    std::memcpy(l.buffer, s.last_buffer, sizeof l.buffer);
    l.lba = s.last_lba;
    l.size = s.last_size;
    l.header_stale = s.last_lba == -1; // the mark of no sector in every layout
    l.frame = s.frame_stamp;
    l.mode = s.last_mode;
    l.have_raw = s.last_have_raw;
    l.raw_mode = s.last_raw_mode;
    l.xa_file = s.xa_file;
    l.xa_channel = s.xa_channel;
    l.xa_submode = s.xa_submode;
    l.xa_coding = s.xa_coding;
}

void restore_commands(const SnapImage &s, uint64_t now)
{
    CdCommandState &c = g_cdrom.cmd;
    c.seek_min = s.seek_min;
    c.seek_sec = s.seek_sec;
    c.seek_sect = s.seek_sect;
    c.setloc_lba = s.setloc_lba;
    c.setloc_seek_far = s.setloc_seek_far ? 1 : 0;
    // Cleared for the layouts that do not carry it; cdrom_snapshot_read sets it afterwards when
    // the flags were read.
    c.setloc_pending = 0;
    c.filter_file = s.filter_file;
    c.filter_channel = s.filter_channel;
    c.muted = s.muted;
    c.pending.code = s.sched_code;
    c.pending.active = s.sched_active;
    // The clamp comes before the cast: -5 converted to unsigned 64 bits would be a huge wait,
    // while clamped it makes the command due at now.
    c.pending.due = s.sched_active ? now + uint64_t(std::max(s.sched_rem, 0)) : 0;
    c.pending.latch = s.sched_latch;
    CdQueuedCommand &q = g_cdrom.queue;
    q.command = s.queued_command;
    std::memcpy(q.params, s.queued_params, sizeof q.params);
    q.count = s.queued_count;
    q.valid = s.queued_valid;
}

void restore_stream_and_audio(const SnapImage &s, uint64_t now)
{
    CdStream &st = g_cdrom.stream;
    st.reading = s.reading;
    st.read_min = s.read_min;
    st.read_sec = s.read_sec;
    st.read_sect = s.read_sect;
    st.read_cmd = s.read_cmd;
    st.read_delay = s.read_delay;
    // The due time itself is not in the record, so it is rebuilt from read_delay, counted from the
    // load. A stream that is stopped or has no delay gets 0.
    st.next_due = st.reading && st.read_delay > 0 ? now + uint64_t(st.read_delay) : 0;
    st.xa_data_end_pending = s.xa_data_end;
    // Neither this nor read_error_pending is in the record; clearing them keeps values from before
    // the load out of the restored stream.
    st.accel_block_accum = 0;
    st.read_error_pending = 0;
    CdAudioState &a = g_cdrom.audio;
    a.playing = s.cdda_playing;
    a.track = s.cdda_track;
    a.lba = s.cdda_lba;
    a.delay = s.cdda_delay;
    a.data_end_pending = s.cdda_data_end;
    a.sectors_played = s.cdda_sectors;
    CdXaState &x = g_cdrom.xa;
    std::memcpy(x.hist_l, s.hist_l, sizeof x.hist_l);
    std::memcpy(x.hist_r, s.hist_r, sizeof x.hist_r);
    x.file = s.stream_file;
    x.channel = s.stream_channel;
    x.coding = s.stream_coding;
    x.active = s.stream_active;
    g_cdrom.speed.divisor = s.divisor;
    g_cdrom.speed.game_divisor = s.game_divisor;
    g_cdrom.speed.instant_max_per_frame = s.instant_rate;
}

// Without the ring extension the ring holds only the data FIFO's sector.
void ring_from_fifo()
{
    // All slots are emptied first so that no sector from before the load survives. The data FIFO
    // must already be restored, as slot 0 is copied from it.
    for (CdRingSlot &slot : g_cdrom.ring)
        slot = CdRingSlot{};
    CdRingSlot &first = g_cdrom.ring[0];
    std::memcpy(first.data, g_cdrom.fifo.data, sizeof first.data);
    first.size = g_cdrom.fifo.size;
    first.loaded = g_cdrom.fifo.pos;
    g_cdrom.ring_read = g_cdrom.ring_write = 0;
    g_cdrom.irq.pending_dataready_slot = 0;
    // The base record carries no re-delivery time, so one left from before the load is dropped.
    g_cdrom.irq.pending_present_due = 0;
}

void restore_ring(const SnapImage &s, uint64_t now)
{
    g_cdrom.ring_read = int32_t(s.ring_read);
    g_cdrom.ring_write = int32_t(s.ring_write);
    g_cdrom.irq.pending_dataready_slot = int32_t(s.pending_slot);
    // Undoes the offset of one: 500 cycles left were saved as 501 and give now + 500, while 1
    // gives now itself.
    g_cdrom.irq.pending_present_due = s.redelivery >= 1 ? now + s.redelivery - 1 : 0;
    for (int i = 0; i < kCdRingSlots; ++i) {
        std::memcpy(g_cdrom.ring[i].data, s.slots[i].data, kCdSlotBytes);
        g_cdrom.ring[i].size = int32_t(s.slots[i].size);
        g_cdrom.ring[i].loaded = s.slots[i].loaded;
    }
}

// A state saved with the lid open (a disc change under way) opens it again;
// one saved after it closed still owes the guest the Shell-open bit once.
void restore_lid(uint64_t now)
{
    // Starts from a closed lid and decides from the status register, which must already be
    // restored. With no disc mounted it stays that way.
    g_cdrom.lid = CdLid{};
    if (!g_cdrom.disc)
        return;
    const uint8_t stat = g_cdrom.regs.stat_reg;
    // Shell-open together with the error bit marks a lid still open. The time it had left is not
    // saved, so it stays open for a full kCdLidOpenCycles from the load.
    if ((stat & kCdStatShellOpen) && (stat & kCdStatError)) {
        g_cdrom.lid.open = 1;
        g_cdrom.lid.close_deadline = now + kCdLidOpenCycles;
        g_cdrom.lid.opened_latch = 1;
    } else if (stat & kCdStatShellOpen) {
        g_cdrom.lid.opened_latch = 1;
    }
}

} // namespace

extern "C" {

// A null cursor is ignored. The image is static and shared between calls, so two calls must not
// overlap.
void cdrom_snap_emit(CdromSnapCursor *cursor, int layout)
{
    if (!cursor)
        return;
    static SnapImage image; // 23 KiB: kept off the stack
    // Cleared on each call so that fields the capture does not fill go out as zeros.
    image = SnapImage{};
    capture(image);
    CursorWriter writer(*cursor);
    // A layout outside the known range is moved to the nearest one, not refused.
    visit_section(writer, image, std::clamp(layout, int(CDROM_SNAP_BASE), int(CDROM_SNAP_FLAGS)));
}

uint32_t cdrom_snapshot_bytes(void)
{
    // A null position makes the writer count without writing.
    CdromSnapCursor counter{nullptr, nullptr, 0};
    cdrom_snap_emit(&counter, CDROM_SNAP_FLAGS);
    return counter.bytes;
}

// The buffer must hold at least cdrom_snapshot_bytes() bytes: the end is worked out from that
// size, as the caller passes none.
uint32_t cdrom_snapshot_write(uint8_t *buffer)
{
    if (!buffer)
        return 0;
    CdromSnapCursor cursor{buffer, buffer + cdrom_snapshot_bytes(), 0};
    cdrom_snap_emit(&cursor, CDROM_SNAP_FLAGS);
    // The position is null if a field did not fit, and the result is then 0 instead of a partial
    // length.
    return uint32_t(cursor.pos ? cursor.pos - buffer : 0);
}

// Looks at the length alone; the contents may still be refused by the full check.
int cdrom_snapshot_len_ok(uint32_t length)
{
    return layout_of(length) >= 0 ? 1 : 0;
}

// Runs the same parse as cdrom_snapshot_read and leaves the drive alone, so it accepts exactly
// what a load would.
int cdrom_snapshot_validate(const uint8_t *data, uint32_t length)
{
    static SnapImage image;
    int layout = -1;
    return parse(data, length, image, layout) ? 1 : 0;
}

// Returns 0 with the drive unchanged if the section is refused. After the parse no step can fail,
// so a load is not left half applied.
int cdrom_snapshot_read(const uint8_t *data, uint32_t length)
{
    static SnapImage image;
    int layout = -1;
    if (!parse(data, length, image, layout))
        return 0;
    // The clock is read once so that the restored deadlines keep their distances from one another.
    const uint64_t now = cdrom_now();
    restore_registers(image, now);
    restore_last_sector(image);
    restore_commands(image, now);
    restore_stream_and_audio(image, now);
    if (layout >= CDROM_SNAP_RING)
        restore_ring(image, now);
    else
        ring_from_fifo();
    // Must follow restore_commands and restore_last_sector, which give both fields their values
    // for the shorter layouts and would overwrite these.
    if (layout >= CDROM_SNAP_FLAGS) {
        g_cdrom.cmd.setloc_pending = image.setloc_pending;
        // Merged, not assigned, so a last sector of -1 stays stale even if the saved flag is 0.
        g_cdrom.last.header_stale |= image.header_stale;
    }
    restore_lid(now);
    cd_timing_set_pending_seq(-1);
    return 1;
}

} // extern "C"
