// Routing a completed byte: to the active device, or by its value as the
// address of a new exchange, with the card command parked while the guest
// talks to the pad in between; and the presenter's hold while a card
// exchange makes progress.
#include "sio_internal.h"

namespace {

constexpr uint64_t kHoldCycles = 5644800; // ten frames without progress

struct PresentHold {
    bool armed;
    uint32_t mark_seq;
    uint64_t mark_cycle;
};

PresentHold s_hold;

uint32_t port_from_ctrl()
{
    return (g_sio.ctrl & kCtrlPort2) ? 1u : 0u;
}

// An address nobody answers: 0xFF, and the port is ready again.
void reply_nobody()
{
    g_sio.rx_data = 0xFF;
    g_sio.stat |= kStatReset;
    g_sio.device_acked = 0;
}

void to_card(uint8_t byte)
{
    g_sio.active_device = kSioCard;
    mc_process_byte(byte);
}

void to_pad(uint8_t byte)
{
    g_sio.active_device = kSioPad;
    pad_process_byte(byte);
    if (g_mc.work.state >= 10 && g_mc.work.state <= 15)
        ++g_sio_stats.pad_during_card_data;
}

// The card is the active device.
void route_card_selection(uint8_t byte)
{
    if (card_command_in_progress() || byte == kCardAddress) {
        mc_process_byte(byte);
        return;
    }
    g_sio.selected_slot = port_from_ctrl();
    if (byte == kPadAddress)
        to_pad(byte);
    else
        reply_nobody();
}

// No device is active: the byte addresses one. Returns whether a parked card
// command was aborted.
bool route_address(uint8_t byte)
{
    const uint32_t port = port_from_ctrl();
    g_sio.selected_slot = port;
    if (byte == kCardAddress) {
        const bool aborted = card_take_parked(port);
        if (aborted) {
            sio_note_abort();
            card_drop(SIO_TXN_ABORTED_BY_ADDRESS);
        }
        to_card(byte);
        return aborted;
    }
    if (byte == kPadAddress) {
        if (card_command_in_progress())
            card_park();
        to_pad(byte);
        return false;
    }
    const uint32_t last_port = g_mc.slot;
    if (card_take_parked(port)) {
        if (port == last_port) {
            to_card(byte);
            return false;
        }
        card_drop(SIO_TXN_PARKED_DROPPED);
    }
    reply_nobody();
    return false;
}

void note_last_byte()
{
    g_sio.last_source = g_sio.active_device == kSioCard ? 1 : g_sio.active_device == kSioPad ? 2 : 0;
    g_sio.last_port = static_cast<uint8_t>(g_sio.selected_slot);
    g_sio.last_delay = static_cast<uint8_t>(kSioAckDelay);
    g_sio.last_card_state = static_cast<uint8_t>(g_mc.work.state);
}

} // namespace

void sio_device_reply(uint8_t byte, bool ack)
{
    g_sio.rx_data = byte;
    g_sio.stat |= ack ? uint16_t(kStatReplied | kStatAck) : kStatReplied;
    g_sio.device_acked = ack ? 1 : 0;
}

void sio_process_byte(uint8_t byte)
{
    const uint8_t card_before = static_cast<uint8_t>(g_mc.work.state);
    const uint32_t device_before = g_sio.active_device;
    g_sio.device_acked = 0;
    bool aborted = false;
    if (g_sio.active_device == kSioCard)
        route_card_selection(byte);
    else if (g_sio.active_device == kSioPad)
        pad_process_byte(byte);
    else
        aborted = route_address(byte);
    note_last_byte();
    sio_diag_trace_byte(byte, card_before, device_before, aborted);
    g_sio.last_seq = sio_diag_byte_seq();
}

void sio_hold_reset()
{
    s_hold = PresentHold{};
}

extern "C" int sio_hold_present_for_card(void)
{
    if (!sio_card_protocol_active()) {
        s_hold.armed = false;
        return 0;
    }
    const uint32_t seq = sio_diag_byte_seq();
    const uint64_t now = sio_now();
    if (s_hold.armed && seq == s_hold.mark_seq)
        return now - s_hold.mark_cycle < kHoldCycles ? 1 : 0;
    s_hold = PresentHold{true, seq, now};
    return 1;
}
