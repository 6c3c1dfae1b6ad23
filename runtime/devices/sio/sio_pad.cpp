// The controller's byte protocol: the address byte, the command, and the
// answer sent byte by byte while the guest's parameter bytes come in, for
// digital, analog, JogCon and NeGcon pads, with the configuration mode
// (0x43-0x4F), the rumble map and the JogCon report.
#include "sio_internal.h"

#include <cstring>

// Runs one controller exchange, a received byte at a time. pad_process_byte dispatches on
// g_pad.state: the address byte selects the pad, the command byte makes build_answer fill
// g_pad.response, and each later byte sends the next stored byte while parameter applies what the
// guest sent. Each received byte leads to one sio_device_reply call, and a reply without
// acknowledge means the exchange is over. The host side writes the same g_pad between bytes, so
// input shows up from the next command onwards.
PadState g_pad = pad_power_on_state();
PadSettings g_pad_settings;
int32_t g_pad_legacy_cfg;

namespace {

// The low digit of an ID counts the 16-bit words after the ready byte: 0x41 means one word, 4
// bytes in all, and 0x73 means three, 8 bytes in all. The lengths given to set_answer must agree
// with it.
constexpr uint8_t kIdDigital = 0x41;
constexpr uint8_t kIdAnalog = 0x73;
constexpr uint8_t kIdJogcon = 0xE3;
constexpr uint8_t kIdNegcon = 0x23;
constexpr uint8_t kIdConfig = 0xF3;
constexpr uint8_t kReady = 0x5A;
constexpr uint8_t kNone = 0xFF;

constexpr uint8_t kCmdPoll = 0x42;
constexpr uint8_t kCmdConfig = 0x43;
constexpr uint8_t kCmdSetMode = 0x44;
constexpr uint8_t kCmdStatus = 0x45;
constexpr uint8_t kCmdConst46 = 0x46;
constexpr uint8_t kCmdConst47 = 0x47;
constexpr uint8_t kCmdConst4C = 0x4C;
constexpr uint8_t kCmdRumbleMap = 0x4D;
constexpr uint8_t kCmdConst4F = 0x4F;

using Answer = uint8_t[8];

// active_logical is the port latched at the address byte, so the later bytes of an exchange test
// the same port, while the plug bit is read afresh each time.
bool port1_plugged()
{
    return g_pad.active_logical == 0 && (g_pad.connected & 1);
}

// True when exactly one side is a NeGcon; a change from NeGcon to NeGcon crosses nothing.
bool crosses_negcon(uint8_t from, uint8_t to)
{
    return (from == SIO_PAD_NEGCON) != (to == SIO_PAD_NEGCON);
}

// NeGcon is tested before configuration mode because it has no such mode here; for the other
// kinds, configuration mode hides the kind behind 0xF3.
uint8_t identity()
{
    if (g_pad.kind == SIO_PAD_NEGCON)
        return kIdNegcon;
    if (g_pad.in_config)
        return kIdConfig;
    switch (g_pad.kind) {
    case SIO_PAD_ANALOG:
        return kIdAnalog;
    case SIO_PAD_JOGCON:
        return kIdJogcon;
    default:
        return kIdDigital;
    }
}

// The answer of the exchange; `len` 0 ends the exchange after `first`
// without acknowledge.
struct Built {
    uint8_t len;
    // Goes out as the reply to the command byte itself, so answer_next starts at index 1.
    uint8_t first;
};

// Copies only len bytes (at most 8). Older bytes may remain behind them, but response_len keeps
// them from being sent.
Built set_answer(const uint8_t *bytes, uint8_t len)
{
    std::memcpy(g_pad.response, bytes, len);
    return {len, bytes[0]};
}

Built ends(uint8_t reply)
{
    return {0, reply};
}

void fill_jogcon_poll(uint8_t id)
{
    // Centres the axis as a signed 16-bit value sent low byte first: 0x90 gives 16 (0x10, 0x00),
    // 0x70 gives -16 (0xF0, 0xFF).
    const int16_t steering = static_cast<int16_t>(int(g_pad.stick[0]) - 128);
    const uint8_t low = static_cast<uint8_t>(steering);
    const int8_t now = static_cast<int8_t>(low), before = static_cast<int8_t>(g_pad.jog_last_steering);
    // Direction since the previous poll, compared as signed values: 1 up, 2 down, 0 unchanged. It
    // must be worked out before jog_last_steering is overwritten.
    const uint8_t turn = now > before ? 1 : now < before ? 2 : 0;
    g_pad.jog_last_steering = low;
    const Answer a = {id,
                      kReady,
                      uint8_t(g_pad.buttons),
                      uint8_t(g_pad.buttons >> 8),
                      low,
                      uint8_t(uint16_t(steering) >> 8),
                      uint8_t((g_pad.jog_command << 4) | turn),
                      0};
    set_answer(a, 8);
}

Built poll_answer()
{
    const uint8_t id = identity();
    if (g_pad.kind == SIO_PAD_JOGCON) {
        fill_jogcon_poll(id);
        return {8, id};
    }
    // The second stick pair goes out before the first. A digital pad outside configuration mode
    // stops after the two button bytes.
    const Answer a = {id,          kReady,       uint8_t(g_pad.buttons), uint8_t(g_pad.buttons >> 8),
                      g_pad.stick[2], g_pad.stick[3], g_pad.stick[0],       g_pad.stick[1]};
    const bool axes = g_pad.kind == SIO_PAD_ANALOG || g_pad.in_config;
    return set_answer(a, axes ? 8 : 4);
}

// A NeGcon answers only the poll; any other command gets its ID without acknowledge.
Built negcon_answer(uint8_t cmd)
{
    if (cmd != kCmdPoll)
        return ends(kIdNegcon);
    const Answer a = {kIdNegcon,       kReady,          uint8_t(g_pad.buttons), uint8_t(g_pad.buttons >> 8),
                      g_pad.stick[0], g_pad.negcon[0], g_pad.negcon[1],        g_pad.negcon[2]};
    return set_answer(a, 8);
}

Built fixed(uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    const Answer a = {kIdConfig, kReady, b2, b3, b4, b5, b6, b7};
    return set_answer(a, 8);
}

Built status_answer()
{
    return fixed(0x03, g_pad.kind != SIO_PAD_DIGITAL ? 1 : 0, 0x01, 0x02, 0x01, 0x00);
}

// These answers do not depend on configuration mode. Commands 0x44 and 0x4F are not in the list
// and are refused with 0xFF.
Built legacy_answer(uint8_t cmd)
{
    switch (cmd) {
    case kCmdStatus:
        return status_answer();
    case kCmdConst46:
        return fixed(0, 0, 0x01, 0x02, 0x00, 0x0A);
    case kCmdConst47:
        return fixed(0, 0, 0x02, 0x00, 0x01, 0x00);
    case kCmdConst4C:
        return fixed(0, 0, 0x00, 0x04, 0x00, 0x00);
    case kCmdRumbleMap:
        return fixed(0, 0, 0, 0, 0, 0);
    default:
        return ends(kNone);
    }
}

// Built before any parameter arrives. The zeros a JogCon gives for 0x46 and 0x4C are filled in by
// jogcon_parameter, and 0x4D returns the map as it was before this command changes it.
Built config_answer(uint8_t cmd)
{
    const bool jog = g_pad.kind == SIO_PAD_JOGCON;
    const uint8_t *m = g_pad.rumble_map;
    switch (cmd) {
    case kCmdSetMode:
    case kCmdConst4F:
        return fixed(0, 0, 0, 0, 0, 0);
    case kCmdStatus:
        return jog ? fixed(0x01, 0x02, 0x01, 0x01, 0x01, 0x00) : status_answer();
    case kCmdConst46:
        return jog ? fixed(0, 0, 0, 0, 0, 0) : fixed(0, 0, 0x01, 0x02, 0x00, 0x0A);
    case kCmdConst47:
        return fixed(0, 0, 0x02, 0x00, 0x01, 0x00);
    case kCmdConst4C:
        return jog ? fixed(0, 0, 0, 0, 0, 0) : fixed(0, 0, 0x00, 0x04, 0x00, 0x00);
    case kCmdRumbleMap:
        return fixed(m[0], m[1], m[2], m[3], m[4], m[5]);
    default:
        return ends(kNone);
    }
}

// The order of the tests matters: NeGcon and the poll come before the capability check, so a pad
// without configuration support can still be polled.
Built build_answer(uint8_t cmd)
{
    if (g_pad.kind == SIO_PAD_NEGCON)
        return negcon_answer(cmd);
    if (cmd == kCmdPoll)
        return poll_answer();
    if (!g_pad.supports_config)
        return ends(g_pad.kind == SIO_PAD_DIGITAL ? kIdDigital : kNone);
    // Outside configuration mode 0x43 is answered like a poll, because the mode changes only when
    // the parameter arrives, after this answer is built.
    if (cmd == kCmdConfig)
        return g_pad_legacy_cfg || g_pad.in_config ? fixed(0, 0, 0, 0, 0, 0) : poll_answer();
    if (g_pad_legacy_cfg)
        return legacy_answer(cmd);
    if (!g_pad.in_config)
        return ends(kNone);
    return config_answer(cmd);
}

void end_without_ack(uint8_t reply)
{
    g_pad.state = 0;
    sio_device_reply(reply, false);
}

// A request waits while configuration mode is on, and while the mode is
// locked unless it goes into or out of NeGcon.
void apply_pending_request()
{
    const uint8_t req = g_pad.type_req;
    if (req == kPadNoRequest || g_pad.in_config)
        return;
    // A locked analog pad keeps a request for digital waiting, but lets one for NeGcon through.
    if (g_pad.locked && !crosses_negcon(g_pad.kind, req))
        return;
    pad_change_kind(req);
    // Remembered so that the guest's command 0x44 with parameter 1 returns to this kind after a
    // spell in digital.
    if (req == SIO_PAD_ANALOG || req == SIO_PAD_JOGCON)
        g_pad.analog_device = req;
    g_pad.type_req = kPadNoRequest;
}

void receive_address(uint8_t byte)
{
    apply_pending_request();
    g_pad.active_logical = static_cast<int32_t>(g_sio.selected_slot);
    if (byte == kPadAddress && port1_plugged()) {
        g_pad.state = 1;
        sio_device_reply(kNone, true);
    } else {
        // The state stays 0, so the next byte is again taken as an address.
        sio_device_reply(kNone, false);
    }
}

void receive_command(uint8_t byte)
{
    g_pad.cmd = byte;
    g_pad.response_idx = 1;
    // Catches a pad unplugged between the address and the command.
    if (!port1_plugged()) {
        end_without_ack(kNone);
        return;
    }
    const Built b = build_answer(byte);
    if (b.len == 0) {
        end_without_ack(b.first);
        return;
    }
    g_pad.response_len = b.len;
    g_pad.state = 2;
    sio_device_reply(b.first, true);
}

// The entry comes from the rumble map, and values other than 0 and 1 drive nothing. On a JogCon,
// entry 0 splits the byte: 0x3A is command 3 at strength 10.
void set_motor(uint8_t entry, uint8_t value)
{
    if (g_pad.kind == SIO_PAD_JOGCON && entry == 0) {
        g_pad.jog_command = value >> 4;
        g_pad.jog_strength = value & 0x0F;
    } else if (entry == 0) {
        g_pad.rumble_small = value;
    } else if (entry == 1) {
        g_pad.rumble_large = value;
    }
}

// Writes the kind directly instead of through pad_change_kind, so motors and JogCon values
// survive. A host request still waiting is dropped in favour of the guest's choice.
void set_mode_from_guest(uint8_t param)
{
    const uint8_t kind = param == 1 ? g_pad.analog_device : uint8_t(SIO_PAD_DIGITAL);
    if (kind != g_pad.kind)
        pad_history_reset();
    g_pad.kind = kind;
    g_pad.type_req = kPadNoRequest;
}

// Patches answer bytes 4 to 7 in place, which works because the parameter arrives when only byte 2
// is due. Other parameter values leave the prepared answer as it is.
void jogcon_parameter(uint8_t cmd, uint8_t param)
{
    uint8_t *r = g_pad.response;
    if (cmd == kCmdConst46) {
        const uint8_t on[4] = {0x01, 0x01, 0x01, 0x14}, off[4] = {0x01, 0x02, 0x00, 0x0A};
        if (param <= 1)
            std::memcpy(r + 4, param ? on : off, 4);
    } else if (cmd == kCmdConst47 && param) {
        std::memset(r + 4, 0, 4);
    } else if (cmd == kCmdConst4C) {
        if (param == 1)
            r[4] = 3;
        else if (param == 0)
            r[5] = 4;
    }
}

// The guest's parameter byte that arrives while answer byte n goes out (the
// first parameter comes with n = 2).
void parameter(uint32_t n, uint8_t byte)
{
    // Unplugging in mid-answer does not cut the answer short, but its parameters no longer have
    // any effect.
    if (!port1_plugged())
        return;
    const uint8_t cmd = g_pad.cmd;
    const bool in_map = n >= 2 && n <= 7;
    // With a map starting 0, 1, the parameters 0x01, 0x80 set the small motor to 1 and the large
    // one to 0x80. A 4-byte digital answer reaches only the first two map entries.
    if (cmd == kCmdPoll && in_map && g_pad.kind != SIO_PAD_NEGCON)
        set_motor(g_pad.rumble_map[n - 2], byte);
    if (cmd == kCmdRumbleMap && in_map)
        g_pad.rumble_map[n - 2] = byte;
    if (g_pad.kind == SIO_PAD_JOGCON && n == 2 && g_pad.in_config && !g_pad_legacy_cfg)
        jogcon_parameter(cmd, byte);
    // With legacy behaviour on, motor values and the rumble map above still follow the parameters;
    // mode and lock below do not.
    if (g_pad_legacy_cfg)
        return;
    // 1 enters configuration mode and any other value leaves it. For 0x44 the parameters 1, 3
    // select the analog-capable kind and lock it; a second parameter other than 2 or 3 keeps the
    // lock as it was.
    if (cmd == kCmdConfig && n == 2)
        g_pad.in_config = byte == 1;
    else if (cmd == kCmdSetMode && n == 2 && g_pad.in_config)
        set_mode_from_guest(byte);
    else if (cmd == kCmdSetMode && n == 3 && g_pad.in_config && (byte == 2 || byte == 3))
        g_pad.locked = byte == 3;
}

void answer_next(uint8_t byte)
{
    const uint32_t n = g_pad.response_idx;
    parameter(n, byte);
    if (n >= g_pad.response_len) {
        end_without_ack(kNone);
        return;
    }
    const uint8_t reply = g_pad.response[n];
    g_pad.response_idx = static_cast<uint8_t>(n + 1);
    // The last byte carries no acknowledge: of a 4-byte answer, bytes 0 to 2 are acknowledged and
    // byte 3 is not. The state is already idle then, so the next byte is an address.
    const bool last = g_pad.response_idx >= g_pad.response_len;
    if (last)
        g_pad.state = 0;
    sio_device_reply(reply, !last);
}

} // namespace

// The zeroed rest means digital, unplugged and idle; a pad appears only once the host connects
// one.
PadState pad_power_on_state()
{
    PadState p{};
    p.active_logical = 0;
    p.analog_device = SIO_PAD_ANALOG;
    p.type_req = kPadNoRequest;
    p.supports_config = 1;
    p.buttons = 0xFFFF;
    std::memset(p.stick, 0x80, sizeof p.stick);
    std::memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    p.history.generation = 1;
    return p;
}

void pad_history_reset()
{
    // The generation wraps from 0xFFFFFFFF to 1, skipping 0.
    const uint32_t generation = g_pad.history.generation == 0xFFFFFFFFu ? 1 : g_pad.history.generation + 1;
    g_pad.history = SioPadHistory{};
    // Buttons held during the reset count as already pressed, so the next input does not record
    // them as new presses.
    g_pad.history.pressed = static_cast<uint16_t>(~g_pad.buttons);
    g_pad.history.generation = generation;
}

// Leaves type_req and analog_device to the callers. Passing the current kind changes nothing.
void pad_change_kind(uint8_t kind)
{
    const uint8_t old = g_pad.kind;
    if (kind != old) {
        pad_history_reset();
        g_pad.jog_last_steering = 0;
        g_pad.jog_command = 0;
        g_pad.jog_strength = 0;
    }
    if (crosses_negcon(old, kind)) {
        g_pad.in_config = 0;
        g_pad.locked = 0;
        std::memset(g_pad.rumble_map, 0xFF, sizeof g_pad.rumble_map);
        g_pad.rumble_small = 0;
        g_pad.rumble_large = 0;
    }
    g_pad.kind = kind;
}

// The stored answer stays in the buffer, but the next command replaces it before anything is sent.
void pad_end_exchange()
{
    g_pad.state = 0;
}

void pad_process_byte(uint8_t byte)
{
    switch (g_pad.state) {
    case 0:
        receive_address(byte);
        break;
    case 1:
        receive_command(byte);
        break;
    default:
        answer_next(byte);
        break;
    }
}
