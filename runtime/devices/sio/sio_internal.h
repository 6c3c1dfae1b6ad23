// State and routines shared by the serial ports' source files: the SIO0
// port (sio.cpp registers and timing, sio_route.cpp routing), the controller
// protocol (sio_pad.cpp, sio_pad_host.cpp), the card protocol
// (sio_card.cpp), the save-state section (sio_snapshot.cpp) and the
// diagnostics (sio_diag.cpp), and the SIO1 port's registers (sio1.cpp).
// Nothing outside the port includes this
// except its tests.
#pragma once

#include "sio.h"
#include "sio_diag.h"
#include "sio_pad.h"

#include <stdint.h>

// ---- Times in guest cycles ----
constexpr uint32_t kSioByteCycles = 0x440;                              // 1,088: one byte shifted
constexpr int32_t kSioAckDelay = 0xAA;                                  // 170: ACK after the byte
constexpr int32_t kSioSyncAckDelay = int32_t(kSioByteCycles) + kSioAckDelay; // 1,258

// ---- STAT ----
constexpr uint16_t kStatTxReady = 0x0001;
constexpr uint16_t kStatRxNotEmpty = 0x0002;
constexpr uint16_t kStatTxFinished = 0x0004;
constexpr uint16_t kStatAck = 0x0080;
constexpr uint16_t kStatIrq = 0x0200;
constexpr uint16_t kStatReset = kStatTxReady | kStatTxFinished; // 5
constexpr uint16_t kStatReplied = kStatReset | kStatRxNotEmpty;  // 7

// ---- CTRL ----
constexpr uint16_t kCtrlTxEnable = 0x0001;
constexpr uint16_t kCtrlSelect = 0x0002;
constexpr uint16_t kCtrlAcknowledge = 0x0010;
constexpr uint16_t kCtrlReset = 0x0040;
constexpr uint16_t kCtrlAckIrq = 0x1000;
constexpr uint16_t kCtrlPort2 = 0x2000;

// ---- MODE ----
// Baud factor, character length, parity and the clock polarity (bit 8);
// the other bits read 0.
constexpr uint16_t kModeKept = 0x013F;

// ---- Address bytes ----
constexpr uint8_t kPadAddress = 0x01;
constexpr uint8_t kCardAddress = 0x81;

enum SioDevice : uint32_t { kSioNoDevice = 0, kSioPad = 1, kSioCard = 2 };
// Owner of a selection by its first byte.
enum SioOwner : uint32_t { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };

// The port's registers, the byte in flight and the selection.
struct SioPort {
    uint8_t tx_data;
    uint8_t rx_data;
    uint16_t stat;
    uint16_t mode;
    uint16_t ctrl;
    uint16_t baud;
    uint32_t active_device; // SioDevice
    uint32_t selected_slot; // port of the selection, from CTRL bit 13
    // The byte being shifted, the one waiting behind it, the ACK to come.
    uint32_t shift_active;
    uint32_t shift_remaining;
    uint8_t shift_byte;
    uint32_t shift_ack_irq_en;
    uint32_t tx_buffered;
    uint8_t tx_buffer;
    uint32_t tx_buffer_ack_irq_en;
    uint32_t pending_ack;
    int32_t ack_remaining;
    uint32_t pending_ack_irq_en;
    uint32_t ack_visible_reads; // STAT reads left before the ACK bit drops
    uint32_t bus_owner;         // SioOwner
    uint32_t bus_byte_index;
    // An interrupt counted down in register accesses (older save states).
    uint32_t irq_pending;
    uint32_t irq_countdown;
    // The last routed byte: device (1 card, 2 pad), port, ACK delay, card
    // state, byte sequence.
    uint8_t last_source;
    uint8_t last_port;
    uint8_t last_delay;
    uint8_t last_card_state;
    uint32_t last_seq;
    uint32_t device_acked; // the device acknowledged the byte just routed
};

// ---- Controller (sio_pad.cpp) ----
constexpr uint8_t kPadNoRequest = 0xFF;
constexpr int32_t kPadNoPort = -1;

struct PadState {
    // The exchange.
    uint32_t state; // 0 idle, 1 addressed, 2 answering
    uint8_t cmd;
    uint8_t response[8];
    uint8_t response_len;
    uint8_t response_idx;
    int32_t active_logical; // port of the addressed pad, kPadNoPort none
    // Kind and modes.
    uint8_t connected;     // bit 0: a pad in port 1
    uint8_t kind;          // sio_pad_type
    uint8_t analog_device; // the analog-capable kind analog mode switches to (1 or 2)
    uint8_t type_req;      // kind waiting for the next address byte, kPadNoRequest none
    uint8_t in_config;
    uint8_t locked;
    uint8_t supports_config;
    // Host input.
    uint16_t buttons; // active low
    uint8_t stick[4];
    uint8_t negcon[3]; // I, II, L
    // Motors.
    uint8_t rumble_map[6]; // per poll parameter: 0 small motor, 1 large, 0xFF none
    uint8_t rumble_small;
    uint8_t rumble_large;
    uint8_t jog_command;
    uint8_t jog_strength;
    uint8_t jog_last_steering;
    SioPadHistory history;
};

// Host settings of the pad, kept across sio_init.
struct PadSettings {
    int32_t multitap_analog;
};

extern PadState g_pad;
extern PadSettings g_pad_settings;
extern "C" int32_t g_pad_legacy_cfg; // legacy configuration behaviour

PadState pad_power_on_state();
void pad_process_byte(uint8_t byte);
// Back to idle, the answer dropped (deselect and port reset).
void pad_end_exchange();
void pad_history_reset();
// The kind changes at once with what goes with it: the history and the
// JogCon values reset, crossing NeGcon clears configuration mode, the lock,
// the rumble map and the motors.
void pad_change_kind(uint8_t kind);

// ---- Memory card (sio_card.cpp) ----
constexpr uint32_t kCardDataBytes = 128;
constexpr uint8_t kCardFreshFlag = 0x08;

// A card exchange in progress: the working state, and a port's parked one.
struct CardExchange {
    uint32_t state; // 0-22, 0 idle
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[kCardDataBytes];
    uint32_t data_idx;
    uint8_t checksum; // of a read; end status of a write
    uint8_t flag;     // FLAG of the addressed card
};

struct CardProtocol {
    CardExchange work;
    uint32_t slot; // port of the card exchange
    CardExchange parked[2];
};

extern CardProtocol g_mc;

CardProtocol card_power_on_state();
// Whether the exchange is in a state of the protocol, with a data index
// inside the buffer for every data byte still to pass through it.
bool card_exchange_sane(const CardExchange &e);
void mc_process_byte(uint8_t byte);
bool card_command_in_progress();
bool card_read_data_phase();
// Parks the working command for its port (a pad address arrived).
void card_park();
// Takes a port's parked state back as the working one (it leaves the
// record); returns whether a command was parked there.
bool card_take_parked(uint32_t port);
// Drops the working command: `reason` closes its transaction.
void card_drop(uint8_t reason);
// Deselect: the FLAG of an active card goes to its port; every state idle.
void card_deselect(bool card_active);
// Port reset: every state idle.
void card_reset();

// ---- The port (sio.cpp, sio_route.cpp) ----
extern SioPort g_sio;
SioPort sio_power_on_state();
// The device's answer to the routed byte; with ack it will pull ACK.
void sio_device_reply(uint8_t byte, bool ack);
// Routes one completed byte to the active device or by address.
void sio_process_byte(uint8_t byte);
// The guest cycle now.
uint64_t sio_now();

// The registers' offsets from a port's base, the same on both ports.
constexpr uint32_t kRegData = 0x0;
constexpr uint32_t kRegStat = 0x4;
constexpr uint32_t kRegMode = 0x8;
constexpr uint32_t kRegCtrl = 0xA;
constexpr uint32_t kRegBaud = 0xE;

// ---- SIO1, the link port (sio1.cpp) ----
constexpr uint32_t kSio1Base = 0x1F801050u;
struct Sio1Port {
    uint16_t mode;
    uint16_t ctrl;
    uint16_t baud;
};
extern Sio1Port g_sio1;
// The registers 0x1F801050..0x1F80105F.
uint32_t sio1_read(uint32_t phys);
void sio1_write(uint32_t phys, uint32_t value);

// ---- Diagnostics (sio_diag.cpp) ----
struct SioStats {
    uint32_t poll_counter; // register accesses; never reset
    uint32_t mc_probe, mc_ack, mc_cmd, mc_read, mc_read_done;
    uint32_t mc_last_caller;
    uint32_t mc_abort, mc_abort_state, mc_abort_ctrl;
    uint32_t mc_max_state;
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    uint64_t advance_called, advance_with_work;
    uint64_t bytes_buffered, bytes_dropped_busy;
    uint64_t promoted, promoted_card, pad_during_card_data;
    uint64_t byte_completions, ack_irqs;
};
extern SioStats g_sio_stats;

void sio_diag_reset();
// The byte trace: records a routed byte and advances the byte sequence.
void sio_diag_trace_byte(uint8_t sent, uint8_t card_before, uint32_t device_before, bool card_abort);
uint32_t sio_diag_byte_seq();
void sio_diag_set_byte_seq(uint32_t seq);
void sio_diag_irq(uint32_t istat_before);
// Card transactions.
void sio_txn_open(uint8_t port);
void sio_txn_byte(uint8_t sent, uint8_t answered, bool acked);
void sio_txn_command(uint8_t command);
void sio_txn_sector(uint16_t sector);
void sio_txn_close(uint8_t reason);
bool sio_txn_is_open();
// Card counters.
void sio_note_abort();
void sio_note_card_state(uint32_t state);
// The hand-off recorder.
void sio_handoff_arm();
void sio_handoff_record(uint8_t kind, uint8_t byte);
void sio_card_read_summary_add();
// The presenter's hold, forgotten at power-on.
void sio_hold_reset();
