// SIO0 port: the registers, the byte shift with its buffered byte, the ACK
// pulse and its interrupt, the access countdown, the synchronous pad mode
// and the port's place on the guest time line. Routing a completed byte to
// a device is sio_route.cpp.
#include "sio_internal.h"

#include "core/base/event_kinds.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "core/time/psx_irq.h"

#include <algorithm>

SioPort g_sio = sio_power_on_state();
// Nonzero while a shift or an ACK is running. sio_advance does nothing when it is zero, so
// whatever starts either one must set it.
uint32_t g_sio_timing_active;

namespace {

constexpr uint32_t kSioBase = 0x1F801040u;
constexpr uint32_t kDebugPollEvery = 1024;
constexpr uint32_t kQuantum = 64;
// The largest value, so that it gives way to any real event when the minimum is taken.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kSioLine = 1u << PSX_IRQ_SIO0;
constexpr int kIrqDetailAck = 0;
constexpr int kIrqDetailCountdown = 1;

PsxEnvSwitch s_pad_sync = PSX_ENV_SWITCH("PSX_SIO_PAD_SYNC_RX", PSX_ENV_BEGINS_WITH_1);

void set_timing(bool on)
{
    g_sio_timing_active = on ? 1 : 0;
}

bool transfer_pending()
{
    return g_sio.shift_active || g_sio.tx_buffered || g_sio.pending_ack;
}

// Leaves the status bits and the timing flag alone; callers settle both themselves.
void clear_transfer()
{
    g_sio.shift_active = 0;
    g_sio.shift_remaining = 0;
    g_sio.shift_ack_irq_en = 0;
    g_sio.tx_buffered = 0;
    g_sio.tx_buffer_ack_irq_en = 0;
    g_sio.pending_ack = 0;
    g_sio.ack_remaining = 0;
    g_sio.pending_ack_irq_en = 0;
}

// An index of 0 makes the next transmitted byte count as an address byte and choose the bus owner
// again.
void restart_selection()
{
    g_sio.bus_owner = kOwnerNone;
    g_sio.bus_byte_index = 0;
}

// Every register access counts; every 1,024th serves the debug server, so
// that it answers while the guest polls the port.
void count_access()
{
    if (++g_sio_stats.poll_counter % kDebugPollEvery == 0)
        g_psx_host.debug_poll();
}

// Counts register accesses and sio_tick calls, not cycles: a countdown of 3 raises the interrupt
// on the third one. A countdown of 0 is inert even while irq_pending is set.
[[gnu::always_inline]] inline void access_countdown()
{
    if (!g_sio.irq_pending || g_sio.irq_countdown == 0)
        return;
    if (--g_sio.irq_countdown)
        return;
    g_sio.stat |= kStatReset | kStatAck | kStatIrq;
    g_sio.irq_pending = 0;
    g_sio.ack_visible_reads = 2;
    psx_irq_raise(PSX_IRQ_SIO0, kIrqDetailCountdown);
}

// ---- The ACK and the shift ----
void fire_ack()
{
    // Cleared first, so that the transfer_pending test at the end sees only other work, such as
    // the shift of a buffered byte.
    g_sio.pending_ack = 0;
    g_sio.stat |= kStatAck;
    g_sio.ack_visible_reads = 2;
    if (g_sio.pending_ack_irq_en || (g_sio.ctrl & kCtrlAckIrq)) {
        // Taken before the raise, so that the diagnostics get the interrupt status as it was
        // without this ACK.
        const uint32_t istat_before = i_stat;
        g_sio.stat |= kStatIrq;
        psx_irq_raise(PSX_IRQ_SIO0, kIrqDetailAck);
        ++g_sio_stats.ack_irqs;
        g_psx_host.trace_event(PSX_EVENT_DEQ, PSX_EVENT_SOURCE_SIO, static_cast<int>(static_cast<uint32_t>(sio_now())));
        sio_diag_irq(istat_before);
        if (sio_card_protocol_active())
            sio_handoff_record(SIO_HANDOFF_CARD_IRQ, g_sio.tx_data);
    }
    if (!transfer_pending())
        set_timing(false);
}

// The interrupt enable travels with the byte, so a later CTRL write does not take it away from a
// byte already on its way.
void start_shift(uint8_t byte, uint32_t ack_irq_en)
{
    g_sio.shift_active = 1;
    g_sio.shift_remaining = kSioByteCycles;
    g_sio.shift_byte = byte;
    g_sio.shift_ack_irq_en = ack_irq_en;
    set_timing(true);
}

void arm_ack(int32_t delay, uint32_t irq_en)
{
    g_sio.pending_ack = 1;
    g_sio.ack_remaining = delay;
    g_sio.pending_ack_irq_en = irq_en;
    set_timing(true);
}

// Ends the running byte: passes it to its device, schedules the ACK if the device gave one, then
// starts the buffered byte if there is one.
void complete_shift()
{
    const uint8_t byte = g_sio.shift_byte;
    g_sio.shift_active = 0;
    g_sio.shift_remaining = 0;
    ++g_sio_stats.byte_completions;
    sio_process_byte(byte);
    if (g_sio.device_acked) {
        // One ACK line: an earlier ACK still pending is delivered first
        // rather than lost.
        if (g_sio.pending_ack)
            fire_ack();
        // Has to come before start_shift below, which overwrites shift_ack_irq_en with the next
        // byte's setting.
        arm_ack(kSioAckDelay, g_sio.shift_ack_irq_en);
    }
    if (g_sio.tx_buffered) {
        g_sio.tx_buffered = 0;
        ++g_sio.bus_byte_index;
        ++g_sio_stats.promoted;
        if (sio_card_protocol_active())
            ++g_sio_stats.promoted_card;
        start_shift(g_sio.tx_buffer, g_sio.tx_buffer_ack_irq_en);
        // The ACK bit is dropped here and returns when the ACK just armed fires.
        g_sio.stat = uint16_t((g_sio.stat & ~kStatAck) | kStatRxNotEmpty | kStatTxFinished);
        return;
    }
    g_sio.stat = uint16_t((g_sio.stat & ~kStatAck) | kStatReplied);
    // With nothing buffered, a pending ACK is the one thing left that needs the clock.
    if (!g_sio.pending_ack)
        set_timing(false);
}

// Callers must not pass more cycles than the running shift has left: shift_remaining is unsigned
// and would wrap.
void pass(uint32_t cycles)
{
    if (g_sio.shift_active)
        g_sio.shift_remaining -= cycles;
    if (g_sio.pending_ack)
        g_sio.ack_remaining -= static_cast<int32_t>(cycles);
}

// Jumps from event to event over `budget` cycles: the shift completion, then
// the ACK, which may fall on the same cycle.
void pace_walk(uint32_t budget)
{
    for (;;) {
        if (!g_sio.shift_active && !g_sio.pending_ack)
            return;
        const uint64_t to_shift = g_sio.shift_active ? g_sio.shift_remaining : UINT64_MAX;
        // A negative remainder is taken as due now; cast directly, it would become a huge
        // distance.
        const uint64_t to_ack =
            g_sio.pending_ack ? static_cast<uint64_t>(std::max<int32_t>(g_sio.ack_remaining, 0)) : UINT64_MAX;
        const uint64_t step = std::min(to_shift, to_ack);
        // An event exactly at the end of the budget is still handled in this call, because only a
        // larger step is put off.
        if (step > budget) {
            pass(budget);
            return;
        }
        pass(static_cast<uint32_t>(step));
        budget -= static_cast<uint32_t>(step);
        if (g_sio.shift_active && g_sio.shift_remaining == 0)
            complete_shift();
        if (g_sio.pending_ack && g_sio.ack_remaining <= 0)
            fire_ack();
    }
}

// ---- DATA writes ----
bool sync_mode_takes(uint8_t byte)
{
    if (!psx_env_switch(&s_pad_sync))
        return false;
    return (g_sio.active_device != kSioCard && byte == kPadAddress) || g_sio.active_device == kSioPad ||
           g_sio.bus_owner == kOwnerPad;
}

int audit_type()
{
    return g_sio.active_device == kSioCard ? 2 : g_sio.active_device == kSioPad ? 1 : 0;
}

// Synchronous pad mode: the byte is answered at once; an ACK interrupt, when
// wanted, comes a whole byte time and ACK delay later.
void sync_pad_byte(uint8_t byte)
{
    const uint16_t stat_before = g_sio.stat;
    // The byte takes no shift time, so anything still in flight is dropped first; an old ACK could
    // otherwise arrive in the middle of this exchange.
    clear_transfer();
    set_timing(false);
    g_sio.bus_owner = kOwnerPad;
    ++g_sio.bus_byte_index;
    sio_process_byte(byte);
    const bool arm = g_sio.device_acked && (g_sio.ctrl & kCtrlAckIrq);
    // An ACK that is not wanted as an interrupt is not scheduled at all, and the port then reports
    // ready immediately.
    if (arm) {
        g_sio.stat &= uint16_t(~(kStatTxReady | kStatTxFinished | kStatAck));
        arm_ack(kSioSyncAckDelay, 1);
        g_psx_host.trace_event(PSX_EVENT_ENQ, PSX_EVENT_SOURCE_SIO, kSioSyncAckDelay);
    } else {
        g_sio.stat |= kStatReset;
    }
    sio_card_arm_audit_record(audit_type(), g_sio.ctrl, stat_before, g_sio.stat, arm, g_sio.irq_countdown);
}

// Three quick writes show the paths: the first byte starts shifting, the second waits in the
// one-byte buffer, and the third is dropped and counted.
void write_data(uint8_t byte)
{
    g_sio.tx_data = byte;
    ++g_sio_stats.tx_writes;
    g_sio_stats.last_ctrl_on_tx = g_sio.ctrl;
    if (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == kCardAddress) {
        if (byte == kCardAddress && (g_sio.ctrl & kCtrlSelect))
            sio_handoff_arm();
        sio_handoff_record(SIO_HANDOFF_DATA_WRITE, byte);
    }
    // With the transmitter off the byte is remembered in tx_data and counted, but reaches no
    // device and leaves the bus index alone.
    if (!(g_sio.ctrl & kCtrlTxEnable)) {
        ++g_sio_stats.tx_gated;
        return;
    }
    if (sync_mode_takes(byte)) {
        sync_pad_byte(byte);
        return;
    }
    // Only the first byte of a selection picks the owner; later bytes with an address value are
    // ordinary data.
    if (g_sio.bus_byte_index == 0)
        g_sio.bus_owner = byte == kCardAddress ? kOwnerCard : byte == kPadAddress ? kOwnerPad : kOwnerOther;
    ++g_sio.bus_byte_index;
    const uint32_t irq_en = (g_sio.ctrl & kCtrlAckIrq) ? 1 : 0;
    if (!g_sio.shift_active) {
        g_sio.stat &= uint16_t(~(kStatTxReady | kStatTxFinished));
        start_shift(byte, irq_en);
    } else if (!g_sio.tx_buffered) {
        g_sio.tx_buffered = 1;
        g_sio.tx_buffer = byte;
        g_sio.tx_buffer_ack_irq_en = irq_en;
        g_sio.stat &= uint16_t(~kStatTxFinished);
        ++g_sio_stats.bytes_buffered;
    } else {
        ++g_sio_stats.bytes_dropped_busy;
    }
}

// ---- CTRL writes ----
void port_reset()
{
    // The abort is noted and the transaction closed before the state below is wiped. The received
    // byte in rx_data survives a reset.
    if (sio_txn_is_open()) {
        sio_note_abort();
        sio_txn_close(SIO_TXN_PORT_RESET);
    }
    g_sio.stat = kStatReset;
    g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
    pad_end_exchange();
    card_reset();
    g_sio.active_device = kSioNoDevice;
    g_sio.irq_pending = 0;
    g_sio.irq_countdown = 0;
    clear_transfer();
    restart_selection();
    set_timing(false);
}

void deselect()
{
    // Must precede clearing active_device, from which the card learns whether it was the one being
    // addressed.
    card_deselect(g_sio.active_device == kSioCard);
    pad_end_exchange();
    g_sio.active_device = kSioNoDevice;
    clear_transfer();
    restart_selection();
    set_timing(false);
    g_sio.stat |= kStatReset;
}

// Selection and transmit changes are judged by comparing old with value, not with g_sio.ctrl,
// since a reset in the same write has already zeroed the register.
void write_ctrl(uint16_t value)
{
    const uint16_t old = g_sio.ctrl;
    g_sio.ctrl = value;
    if (value & kCtrlAcknowledge) {
        // Takes back the port's own ACK and interrupt bits; the interrupt controller's i_stat is
        // not touched here.
        g_sio.stat &= uint16_t(~(kStatAck | kStatIrq));
        g_sio.ack_visible_reads = 0;
    }
    if (value & kCtrlReset)
        port_reset();
    if ((value & kCtrlSelect) && !(old & kCtrlSelect))
        restart_selection();
    // Switching the transmitter off in mid-transfer cancels the byte, the buffered one and the
    // ACK. While the device stays selected, the bus owner and index are kept.
    if (!(value & kCtrlTxEnable) && (old & kCtrlTxEnable) && transfer_pending()) {
        clear_transfer();
        if (!(value & kCtrlSelect))
            restart_selection();
        set_timing(false);
        g_sio.stat |= kStatReset;
    }
    if (!(value & kCtrlSelect) && (old & kCtrlSelect))
        deselect();
}

// Returns the status as it was before this read's effect. With two visible reads left, both see
// the ACK bit and the third does not.
uint16_t read_stat()
{
    const uint16_t stat = g_sio.stat;
    if (g_sio.ack_visible_reads > 0 && --g_sio.ack_visible_reads == 0)
        g_sio.stat &= uint16_t(~kStatAck);
    return stat;
}

// The byte itself stays in place, so reading again returns the same value; only the not-empty bit
// is cleared.
uint8_t read_data()
{
    const uint8_t byte = g_sio.rx_data;
    g_sio.stat &= uint16_t(~kStatRxNotEmpty);
    if (g_sio.active_device == kSioCard && card_read_data_phase())
        card_data_writes_arm(byte, uint8_t(g_mc.work.state), uint8_t(g_mc.work.data_idx), uint8_t(g_mc.slot));
    return byte;
}

} // namespace

SioPort sio_power_on_state()
{
    SioPort p{};
    p.rx_data = 0xFF;
    p.stat = kStatReset;
    return p;
}

uint64_t sio_now()
{
    return psx_get_cycle_count();
}

extern "C" {

void sio_init(void)
{
    g_sio = sio_power_on_state();
    g_sio1 = Sio1Port{};
    set_timing(false);
    g_pad = pad_power_on_state();
    g_mc = card_power_on_state();
    sio_diag_reset();
    sio_hold_reset();
}

uint32_t sio_read_status(void)
{
    count_access();
    access_countdown(); // what sio_tick(0) does
    return read_stat();
}

// Lets a polling loop be skipped in bulk: returns how many further reads would all yield value,
// and counts them as done. 0 means the next read must be a real one.
uint32_t sio_status_reads_skip(uint32_t value, uint32_t most)
{
    // A read changes the status only through the ACK's visible reads and the
    // access countdown; every 1,024th access serves the debug server.
    if (g_sio.ack_visible_reads || (g_sio.irq_pending && g_sio.irq_countdown) || g_sio.stat != value)
        return 0;
    // Stops just short of the debug poll: at a counter of 1,000 it allows 23 reads, and the next
    // real access is the 1,024th.
    const uint32_t before_poll = kDebugPollEvery - 1 - g_sio_stats.poll_counter % kDebugPollEvery;
    const uint32_t reads = std::min(most, before_poll);
    g_sio_stats.poll_counter += reads;
    return reads;
}

uint32_t sio_read(uint32_t phys)
{
    if (phys - kSioBase == kRegStat)
        return sio_read_status();
    count_access();
    // Passes no time, only the countdown step. It comes before the register is read, whereas
    // sio_write steps after its write, so a port reset cancels a countdown before it can fire.
    sio_tick(0);
    if (phys >= kSio1Base)
        return sio1_read(phys);
    switch (phys - kSioBase) {
    case kRegData:
        return read_data();
    case kRegMode:
        return g_sio.mode;
    case kRegCtrl:
        return g_sio.ctrl;
    case kRegBaud:
        return g_sio.baud;
    default:
        return 0;
    }
}

void sio_write(uint32_t phys, uint32_t value)
{
    count_access();
    if (phys >= kSio1Base) {
        sio1_write(phys, value);
        access_countdown();
        return;
    }
    switch (phys - kSioBase) {
    case kRegData:
        write_data(static_cast<uint8_t>(value));
        break;
    case kRegMode:
        g_sio.mode = static_cast<uint16_t>(value & kModeKept);
        break;
    case kRegCtrl:
        write_ctrl(static_cast<uint16_t>(value));
        break;
    case kRegBaud:
        g_sio.baud = static_cast<uint16_t>(value);
        break;
    default:
        break;
    }
    access_countdown();
}

// The peeks have no side effects: they count no access and use up none of the ACK's visible reads.
uint16_t sio_peek_stat(void)
{
    return g_sio.stat;
}

uint16_t sio_peek_ctrl(void)
{
    return g_sio.ctrl;
}

uint8_t sio_peek_rx_data(void)
{
    return g_sio.rx_data;
}

uint32_t sio_peek_ack_visible_reads(void)
{
    return g_sio.ack_visible_reads;
}

void sio_advance(uint32_t cycles)
{
    ++g_sio_stats.advance_called;
    // Read as signed, so 0 and anything from 0x80000000 up is ignored.
    if (!g_sio_timing_active || static_cast<int32_t>(cycles) <= 0)
        return;
    ++g_sio_stats.advance_with_work;
    pace_walk(cycles);
}

// Unlike sio_advance it does not consult the timing flag, and it takes one countdown step whatever
// the number of cycles.
void sio_tick(uint32_t cycles)
{
    if (static_cast<int32_t>(cycles) > 0)
        pace_walk(cycles);
    access_countdown();
}

void sio_tick_quantum(void)
{
    sio_tick(kQuantum);
}

// Gives the distance to the nearest event, which need not raise an interrupt. A shift counts
// because its completion may arm an ACK: with 30 cycles to the ACK and 100 to the shift, the
// answer is 30.
uint32_t sio_cycles_to_irq(uint32_t i_mask)
{
    if (!(i_mask & kSioLine))
        return kNoEvent;
    uint32_t next = kNoEvent;
    if (g_sio.irq_pending && g_sio.irq_countdown > 0)
        next = g_sio.irq_countdown;
    if (g_sio_timing_active) {
        if (g_sio.pending_ack && g_sio.ack_remaining > 0)
            next = std::min(next, static_cast<uint32_t>(g_sio.ack_remaining));
        if (g_sio.shift_active && g_sio.shift_remaining > 0)
            next = std::min(next, g_sio.shift_remaining);
    }
    return next;
}

int sio_get_seq(void)
{
    return static_cast<int>(sio_diag_byte_seq());
}
}
