// The controller's host side: connection, input, kind and settings from
// the input layer, start-up and netplay, and the values they read back.
#include "sio_internal.h"

#include <cstring>

namespace {

// Applies host input, connection and kind changes to g_pad and reads its values back. The setters
// write at once, except that sio_request_pad_type leaves the kind in type_req for the protocol
// side to pick up at an address byte. Button words also feed the press history, which
// pad_history_reset restarts when the plug state or the kind changes. The netplay call at the end
// brings pad and port selection to a common starting point.
constexpr uint8_t kNeutralAxis = 0x80;

bool port1(int slot)
{
    return slot == 0;
}

// Negative values become digital as well.
uint8_t kind_of(int kind)
{
    return kind >= SIO_PAD_DIGITAL && kind <= SIO_PAD_NEGCON ? static_cast<uint8_t>(kind) : uint8_t(SIO_PAD_DIGITAL);
}

bool plugged()
{
    return (g_pad.connected & 1) != 0;
}

void store_axes(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3)
{
    g_pad.stick[0] = a0;
    g_pad.stick[1] = a1;
    g_pad.stick[2] = a2;
    g_pad.stick[3] = a3;
}

void clear_jogcon()
{
    g_pad.jog_last_steering = 0;
    g_pad.jog_command = 0;
    g_pad.jog_strength = 0;
}

} // namespace

extern "C" {

// Unlike sio_set_pad_connected, this leaves the input history alone.
void sio_connect_pad(int slot)
{
    if (port1(slot))
        g_pad.connected |= 1;
}

void sio_set_pad_connected(int slot, int connected)
{
    // A repeated call with the same state returns here, so it does not restart the history.
    if (!port1(slot) || plugged() == (connected != 0))
        return;
    if (connected) {
        g_pad.connected |= 1;
    } else {
        g_pad.connected &= uint8_t(~1u);
        g_pad.rumble_small = 0;
        g_pad.rumble_large = 0;
        clear_jogcon();
    }
    // The button word itself is kept, and the new history starts from it.
    pad_history_reset();
}

void sio_set_pad_state_slot(int slot, uint16_t buttons)
{
    if (!port1(slot))
        return;
    // The cast drops the upper bits that the inversion sets after promotion to int: 0xFFFE becomes
    // 0x0001.
    const uint32_t pressed = static_cast<uint16_t>(~buttons);
    // Only buttons that were up before count: with 0x0001 held, the word 0xFFFC gives pressed
    // 0x0003 and fresh 0x0002, so only bit 1 is counted.
    const uint32_t fresh = pressed & ~g_pad.history.pressed;
    for (int bit = 0; bit < 16; ++bit)
        if (fresh & (1u << bit))
            ++g_pad.history.presses[bit];
    g_pad.history.pressed = pressed;
    g_pad.buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons)
{
    sio_set_pad_state_slot(0, buttons);
}

void sio_set_pad_sticks(int slot, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3)
{
    if (port1(slot))
        store_axes(a0, a1, a2, a3);
}

void sio_set_pad_negcon(int slot, uint8_t i, uint8_t ii, uint8_t l)
{
    if (!port1(slot))
        return;
    g_pad.negcon[0] = i;
    g_pad.negcon[1] = ii;
    g_pad.negcon[2] = l;
}

void sio_set_pad_analog(int slot, int analog, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3)
{
    if (!port1(slot))
        return;
    // Takes effect even in configuration mode or while locked, unlike a request.
    pad_change_kind(analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL);
    // Going digital keeps the remembered kind, so the guest can still switch back to it.
    if (analog)
        g_pad.analog_device = SIO_PAD_ANALOG;
    g_pad.type_req = kPadNoRequest;
    store_axes(a0, a1, a2, a3);
}

void sio_set_pad_type(int slot, int kind, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3)
{
    if (!port1(slot))
        return;
    const uint8_t k = kind_of(kind);
    // Without configuration support build_answer would refuse a JogCon everything but the poll.
    if (k == SIO_PAD_JOGCON)
        g_pad.supports_config = 1;
    pad_change_kind(k);
    if (k == SIO_PAD_ANALOG || k == SIO_PAD_JOGCON)
        g_pad.analog_device = k;
    // The direct choice replaces a request still waiting, which would otherwise undo it at a later
    // address byte.
    g_pad.type_req = kPadNoRequest;
    store_axes(a0, a1, a2, a3);
}

void sio_request_pad_type(int slot, int kind)
{
    if (!port1(slot))
        return;
    const uint8_t k = kind_of(kind);
    // Set at once, although the kind itself still waits.
    if (k == SIO_PAD_JOGCON)
        g_pad.supports_config = 1;
    // Asking for the current kind cancels a waiting request: on an analog pad, digital followed by
    // analog leaves nothing pending.
    g_pad.type_req = k == g_pad.kind ? kPadNoRequest : k;
}

void sio_set_pad_config_capable(int slot, int capable)
{
    if (!port1(slot))
        return;
    // The lock, the rumble map and the JogCon values stay as they are.
    g_pad.supports_config = capable ? 1 : 0;
    if (!capable) {
        g_pad.in_config = 0;
        g_pad.rumble_small = 0;
        g_pad.rumble_large = 0;
    }
}

void sio_set_multitap(int) {}

void sio_set_multitap_port(int) {}

int sio_get_multitap(void)
{
    return 0;
}

int sio_get_multitap_port(void)
{
    return 0;
}

int sio_pad_on_multitap(int)
{
    return 0;
}

int sio_set_multitap_analog(int analog)
{
    return g_pad_settings.multitap_analog = analog != 0;
}

int sio_get_multitap_analog(void)
{
    return g_pad_settings.multitap_analog;
}

void sio_set_legacy_cfg(int on)
{
    g_pad_legacy_cfg = on != 0;
    // With legacy behaviour on, the parameter of 0x43 is ignored, so a mode left on could not be
    // ended by the guest.
    g_pad.in_config = 0;
}

int sio_get_legacy_cfg(void)
{
    return g_pad_legacy_cfg;
}

// Either pointer may be null; the small motor's value is returned regardless.
int sio_get_pad_rumble(int slot, uint8_t *small, uint8_t *large)
{
    const bool on = port1(slot) && plugged();
    const uint8_t s = on ? g_pad.rumble_small : 0, l = on ? g_pad.rumble_large : 0;
    if (small)
        *small = s;
    if (large)
        *large = l;
    return s;
}

int sio_get_pad_jogcon_motor(int slot, uint8_t *command, uint8_t *strength)
{
    // The kind is checked because the guest can switch a JogCon to digital without clearing these
    // values.
    const bool on = port1(slot) && plugged() && g_pad.kind == SIO_PAD_JOGCON;
    const uint8_t c = on ? g_pad.jog_command : 0, s = on ? g_pad.jog_strength : 0;
    if (command)
        *command = c;
    if (strength)
        *strength = s;
    return c;
}

uint16_t sio_get_pad_buttons(void)
{
    return g_pad.buttons;
}

// Gives the stored word even while the pad is unplugged.
uint16_t sio_get_pad_buttons_slot(int slot)
{
    return port1(slot) ? g_pad.buttons : uint16_t(0xFFFF);
}

int sio_get_pad_connected(int slot)
{
    return port1(slot) && plugged() ? 1 : 0;
}

// A kind that is only requested does not show here until it is applied.
int sio_get_pad_analog(int slot)
{
    return port1(slot) ? g_pad.kind : 0;
}

int sio_get_pad_mode_locked(int slot)
{
    return port1(slot) ? g_pad.locked : 0;
}

void sio_get_pad_sticks(int slot, uint8_t out[4])
{
    if (!out)
        return;
    if (port1(slot))
        std::memcpy(out, g_pad.stick, 4);
    else
        std::memset(out, kNeutralAxis, 4);
}

void sio_get_pad_negcon(int slot, SioPadNegcon *out)
{
    if (!out)
        return;
    *out = SioPadNegcon{};
    if (!port1(slot))
        return;
    // I = 0x12 and II = 0x34 give 0x3412. For other slots the cleared structure stands.
    out->i_ii = static_cast<uint16_t>(g_pad.negcon[0] | g_pad.negcon[1] << 8);
    out->l = g_pad.negcon[2];
}

int sio_pad_in_config(void)
{
    return g_pad.in_config;
}

int sio_get_resolved_digital_pad(int slot, SioPadHistory *out)
{
    if (!port1(slot) || !plugged() || g_pad.kind != SIO_PAD_DIGITAL)
        return 0;
    // A null pointer turns the call into a plain test for a plugged-in digital pad.
    if (out)
        *out = g_pad.history;
    return 1;
}

void sio_netplay_canonicalize_session_pads(void)
{
    g_pad.state = 0;
    g_pad.cmd = 0;
    std::memset(g_pad.response, 0, sizeof g_pad.response);
    g_pad.response_len = 0;
    g_pad.response_idx = 0;
    g_pad.active_logical = 0;
    g_sio.selected_slot = 0;
    // Only a pad selection is released; an active card stays the active device.
    if (g_sio.active_device == kSioPad)
        g_sio.active_device = kSioNoDevice;
    if (g_pad.kind != SIO_PAD_DIGITAL) {
        pad_history_reset();
        clear_jogcon();
    }
    // Matches the neutral button word set below, since the reset above takes over buttons still
    // held. A button held across the start therefore counts as a new press at the next input.
    g_pad.history.pressed = 0;
    std::memset(g_pad.rumble_map, 0xFF, sizeof g_pad.rumble_map);
    g_pad.rumble_small = 0;
    g_pad.rumble_large = 0;
    g_pad.connected |= 1;
    g_pad.in_config = 0;
    g_pad.locked = 0;
    g_pad.kind = SIO_PAD_DIGITAL;
    g_pad.type_req = kPadNoRequest;
    std::memset(g_pad.stick, kNeutralAxis, sizeof g_pad.stick);
    g_pad.buttons = 0xFFFF;
    g_pad.supports_config = 1;
    g_pad.analog_device = SIO_PAD_ANALOG;
}
}
