// SIO save-state section (id 13): the port's registers, the pad protocol,
// the card protocol with both parking records, and the timing, 549 bytes,
// little-endian, no padding. Files of older versions hold 547, 545 or 537
// bytes: their missing tail takes defaults. Card images and the host's pad
// input are not part of it. A section is read whole and checked before
// anything is taken over.
#include "sio_internal.h"

#include "core/base/state_visit.h"
#include "core/bus/psx_mod_memory.h"
#include "devices/checksum/psx_checksum.h"

#include <cstring>

namespace {

constexpr uint32_t kWithoutLock = 547;    // no lock or analog-capable kind
constexpr uint32_t kWithoutJogcon = 545;  // nor the JogCon steering and command
constexpr uint32_t kWithoutRumble = 537;  // nor the rumble map and motors
constexpr uint8_t kDefaultRumbleMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};

// Everything the section holds, as one value to visit.
struct SioSection {
    SioPort port;
    PadState pad;
    CardProtocol card;
    uint32_t timing_active;
};

template <class V> constexpr void visit_exchange(V &v, CardExchange &e)
{
    v.u32(e.state);
    v.u8(e.cmd);
    v.u16(e.sector);
    v.u8(e.msb);
    v.u8(e.lsb);
    v.bytes(e.data);
    v.u32(e.data_idx);
    v.u8(e.checksum);
    v.u8(e.flag);
}

template <class V> constexpr void visit_registers(V &v, SioPort &p)
{
    v.u8(p.tx_data);
    v.u8(p.rx_data);
    v.u16(p.stat);
    v.u16(p.mode);
    v.u16(p.ctrl);
    v.u16(p.baud);
}

// The pending kind request travels as a signed 16-bit value, -1 for none.
template <class V> constexpr void visit_pad(V &v, PadState &pad, SioPort &p)
{
    v.u8(pad.kind);
    v.u8(pad.connected);
    v.u32(pad.state);
    v.u32(p.selected_slot);
    v.bytes(pad.response);
    v.u8(pad.response_len);
    v.u8(pad.response_idx);
    v.u8(pad.cmd);
    v.u8(pad.in_config);
    int16_t request = pad.type_req == kPadNoRequest ? int16_t(-1) : int16_t(pad.type_req);
    v.u16(request);
    pad.type_req = request >= SIO_PAD_DIGITAL && request <= SIO_PAD_NEGCON ? uint8_t(request) : kPadNoRequest;
}

template <class V> constexpr void visit_cards(V &v, CardProtocol &c, SioPort &p)
{
    CardExchange &w = c.work;
    v.u32(w.state);
    v.u32(c.slot);
    v.u8(w.cmd);
    v.u16(w.sector);
    v.u8(w.msb);
    v.u8(w.lsb);
    v.bytes(w.data);
    v.u32(w.data_idx);
    v.u8(w.checksum);
    v.u8(w.flag);
    for (CardExchange &parked : c.parked)
        visit_exchange(v, parked);
    v.u32(p.active_device);
}

template <class V> constexpr void visit_timing(V &v, SioPort &p, uint32_t &timing_active)
{
    v.u32(timing_active);
    v.u32(p.shift_active);
    v.u8(p.shift_byte);
    v.u32(p.shift_remaining);
    v.u32(p.tx_buffered);
    v.u8(p.tx_buffer);
    v.u32(p.shift_ack_irq_en);
    v.u32(p.tx_buffer_ack_irq_en);
    v.u32(p.pending_ack);
    v.u32(p.ack_remaining);
    v.u32(p.pending_ack_irq_en);
    v.u32(p.bus_owner);
    v.u32(p.bus_byte_index);
    v.u32(p.irq_pending);
    v.u32(p.irq_countdown);
    v.u32(p.ack_visible_reads);
}

template <class V> constexpr void visit_last_byte(V &v, SioPort &p)
{
    v.u8(p.last_source);
    v.u8(p.last_port);
    v.u8(p.last_delay);
    v.u8(p.last_card_state);
    v.u32(p.last_seq);
}

// The section in the layout of `length` bytes.
template <class V> constexpr void visit_section(V &v, SioSection &s, uint32_t length)
{
    visit_registers(v, s.port);
    visit_pad(v, s.pad, s.port);
    visit_cards(v, s.card, s.port);
    visit_timing(v, s.port, s.timing_active);
    visit_last_byte(v, s.port);
    if (length >= kWithoutJogcon) {
        v.bytes(s.pad.rumble_map);
        v.u8(s.pad.rumble_small);
        v.u8(s.pad.rumble_large);
    }
    if (length >= kWithoutLock) {
        v.u8(s.pad.jog_last_steering);
        v.u8(s.pad.jog_command);
    }
    if (length >= SIO_SNAPSHOT_BYTES) {
        v.u8(s.pad.locked);
        v.u8(s.pad.analog_device);
    }
}

constexpr uint32_t bytes_up_to(uint32_t length)
{
    StateSizer sizer;
    SioSection s{};
    visit_section(sizer, s, length);
    return static_cast<uint32_t>(sizer.total);
}

static_assert(bytes_up_to(SIO_SNAPSHOT_BYTES) == SIO_SNAPSHOT_BYTES, "the SIO section is 549 bytes");
static_assert(bytes_up_to(kWithoutLock) == kWithoutLock, "older layout without the lock");
static_assert(bytes_up_to(kWithoutJogcon) == kWithoutJogcon, "older layout without the JogCon values");
static_assert(bytes_up_to(kWithoutRumble) == kWithoutRumble, "older layout without the rumble map");

SioSection live()
{
    return SioSection{g_sio, g_pad, g_mc, g_sio_timing_active};
}

// Only states the protocols can be in, so that nothing read from a file
// indexes past the card buffers or the parking records.
bool sane(const SioSection &s)
{
    if (!card_exchange_sane(s.card.work) || s.card.slot > 1 || s.port.active_device > kSioCard)
        return false;
    for (const CardExchange &parked : s.card.parked)
        if (!card_exchange_sane(parked))
            return false;
    return s.pad.state <= 2 && s.pad.kind <= SIO_PAD_NEGCON;
}

// Decodes a whole section over the live state into `s` when it is one the
// protocols can be in.
bool decode(const uint8_t *buffer, uint32_t length, SioSection &s)
{
    if (!buffer || !sio_snapshot_len_ok(length))
        return false;
    s = live();
    StateReader reader(buffer, length);
    visit_section(reader, s, length);
    return reader.finished() && sane(s);
}

// The tail an older layout lacks.
void older_defaults(SioSection &s, uint32_t length)
{
    if (length < kWithoutJogcon) {
        std::memcpy(s.pad.rumble_map, kDefaultRumbleMap, sizeof kDefaultRumbleMap);
        s.pad.rumble_small = 0;
        s.pad.rumble_large = 0;
    }
    if (length < kWithoutLock) {
        s.pad.jog_last_steering = 0;
        s.pad.jog_command = 0;
        s.pad.jog_strength = 0;
    }
    if (length < SIO_SNAPSHOT_BYTES) {
        s.pad.locked = 0;
        s.pad.analog_device = s.pad.kind == SIO_PAD_JOGCON ? SIO_PAD_JOGCON : SIO_PAD_ANALOG;
    } else {
        s.pad.locked = s.pad.locked != 0;
        s.pad.analog_device = s.pad.analog_device == SIO_PAD_JOGCON ? SIO_PAD_JOGCON : SIO_PAD_ANALOG;
    }
}

void settle(SioSection &s)
{
    const uint32_t port = s.port.selected_slot;
    s.pad.active_logical = port <= 1 ? static_cast<int32_t>(port) : kPadNoPort;
    if (s.pad.response_len > sizeof s.pad.response) {
        s.pad.state = 0;
        s.pad.response_len = 0;
        s.pad.response_idx = 0;
    }
    s.port.device_acked = 0;
    s.timing_active = s.timing_active ? 1 : 0;
}

} // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void)
{
    return bytes_up_to(SIO_SNAPSHOT_BYTES);
}

int sio_snapshot_len_ok(uint32_t length)
{
    return length == SIO_SNAPSHOT_BYTES || length == kWithoutLock || length == kWithoutJogcon ||
           length == kWithoutRumble;
}

int sio_snapshot_validate(const uint8_t *buffer, uint32_t length)
{
    SioSection s{};
    return decode(buffer, length, s) ? 1 : 0;
}

void sio_snapshot_write(uint8_t *buffer)
{
    if (!buffer)
        return;
    SioSection s = live();
    StateWriter writer(buffer);
    visit_section(writer, s, SIO_SNAPSHOT_BYTES);
}

int sio_snapshot_read(const uint8_t *buffer, uint32_t length)
{
    SioSection s{};
    if (!decode(buffer, length, s))
        return 0;
    older_defaults(s, length);
    settle(s);
    g_sio = s.port;
    g_pad = s.pad;
    g_mc = s.card;
    g_sio_timing_active = s.timing_active;
    if (!g_psx_render_pass_active)
        pad_history_reset();
    sio_diag_set_byte_seq(g_sio.last_seq);
    return 1;
}

void sio_snapshot_section_ends(uint32_t out[5])
{
    if (!out)
        return;
    const uint32_t ends[5] = {10, 34, 471, 529, SIO_SNAPSHOT_BYTES};
    std::memcpy(out, ends, sizeof ends);
}

uint32_t sio_state_digest(void)
{
    SioSection s = live();
    Crc32Sink crc;
    StateHasher<Crc32Sink> hasher(crc);
    visit_section(hasher, s, SIO_SNAPSHOT_BYTES);
    return crc.value();
}
}
