// The controller on port 1, host side: what the input layer, start-up and
// netplay set (buttons, axes, kind, connection, settings) and read back
// (motors, the resolved digital pad). Only port 1 carries a pad: every call
// takes the slot first, and a slot other than 0 is ignored by setters and
// answered neutrally by getters (buttons 0xFFFF, axes 0x80, else 0). The
// multitap is not emulated.
#pragma once
#include <stdint.h>

extern "C" {
// Pad kinds; also the kind byte of the save-state section.
typedef enum sio_pad_type {
    SIO_PAD_DIGITAL = 0,
    SIO_PAD_ANALOG = 1,
    SIO_PAD_JOGCON = 2,
    SIO_PAD_NEGCON = 3,
} sio_pad_type;

// The resolved digital pad (72 bytes): the pressed mask (active high, the
// low 16 bits), a generation that advances at every reset and is never 0,
// and how often each button bit was newly pressed since that reset.
typedef struct SioPadHistory {
    uint32_t pressed;
    uint32_t generation;
    uint32_t presses[16];
} SioPadHistory;

// The NeGcon's analog buttons as the getter hands them out.
typedef struct SioPadNegcon {
    uint16_t i_ii; // I in the low byte, II in the high byte
    uint8_t l;
} SioPadNegcon;

// ---- Connection and input ----
void sio_connect_pad(int slot);
// A change of the plugged-in state resets the input history; unplugging
// also stops both motors and clears the JogCon values.
void sio_set_pad_connected(int slot, int connected);
// Button word, active low (a clear bit is a pressed button).
void sio_set_pad_state_slot(int slot, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
// Axes 0-3: left X, left Y, right X, right Y.
void sio_set_pad_sticks(int slot, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3);
void sio_set_pad_negcon(int slot, uint8_t i, uint8_t ii, uint8_t l);

// ---- Kind ----
// Digital or analog at once, with the axes.
void sio_set_pad_analog(int slot, int analog, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3);
// Any kind at once (above 3: digital), with the axes.
void sio_set_pad_type(int slot, int kind, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3);
// A kind that takes effect at the next address byte outside configuration
// mode, so that one exchange is never answered by two kinds.
void sio_request_pad_type(int slot, int kind);
// Whether the pad takes command 0x43; off also leaves configuration mode
// and stops both motors.
void sio_set_pad_config_capable(int slot, int capable);

// ---- Settings ----
// The multitap is not emulated: these do nothing or answer 0.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port2);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int slot);
// Whether pads behind a multitap report as analog: a flag the input layer
// consults, not the protocol. Stores analog != 0 and returns it.
int sio_set_multitap_analog(int analog);
int sio_get_multitap_analog(void);
// Legacy configuration behaviour (command 0x43 always answers as in
// configuration mode, fixed answers to 0x45-0x4D, no parameter effects).
// Setting it leaves configuration mode.
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);

// ---- Read back ----
// Motor values while port 1 has a pad plugged in, else 0; returns small.
int sio_get_pad_rumble(int slot, uint8_t *small, uint8_t *large);
// JogCon force feedback while a JogCon is plugged in, else 0; returns the
// command.
int sio_get_pad_jogcon_motor(int slot, uint8_t *command, uint8_t *strength);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int slot);
int sio_get_pad_connected(int slot);
int sio_get_pad_analog(int slot); // the kind
int sio_get_pad_mode_locked(int slot);
void sio_get_pad_sticks(int slot, uint8_t out[4]);
void sio_get_pad_negcon(int slot, SioPadNegcon *out);
// Whether the pad is in configuration mode.
int sio_pad_in_config(void);
// Copies the input history while port 1 has a digital pad plugged in (1);
// else 0 and nothing copied.
int sio_get_resolved_digital_pad(int slot, SioPadHistory *out);

// The one canonical pad of a netplay session start: idle, digital,
// plugged in, neutral input, no motors, no configuration mode or lock.
void sio_netplay_canonicalize_session_pads(void);
}
