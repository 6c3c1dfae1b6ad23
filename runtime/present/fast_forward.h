// Running faster than real time: fast-forward at the player's request, turbo
// loads while the disc loads, and automatic movie skipping. The vblank
// presenter decides them each vblank; each may shorten or drop the wall
// wait and drop presents. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
// One change of the loading state, for the debug server.
typedef struct LoadTransition {
    uint32_t vblank;  // low 32 bits of the presenter's vblank count
    uint32_t wall_ms; // monotonic milliseconds
    uint16_t load_run; // consecutive loading vblanks, saturated
    uint8_t data_read_active;
    uint8_t loading;
    uint8_t turbo;
} LoadTransition;

// Transitions ever recorded; the ring keeps the last 512.
uint64_t load_transition_total(void);
// Record n (a running index) while the ring holds it: 1, else 0.
int load_transition_get(uint64_t n, LoadTransition *out);

// Fast-forward latched on by a toggle; survives a session reset.
extern int32_t g_manual_turbo_latched;
// Vblanks spent in turbo (statistics).
extern uint64_t g_turbo_loads_frames;
}

// ---- The presenter's steps ----
// The fast-forward toggle binding and key, with their on-screen messages
// (windowed vblanks).
void fast_forward_toggles();
// Flips the fast-forward latch with its message ("Fast forward: off",
// "Fast forward: 4.0x (locked)"); the toggles and the TurboToggle hotkey.
void fast_forward_toggle_flip();
// Loading detection, turbo loads and the transition ring.
void turbo_loads_vblank();
// Automatic movie skipping: ends the current movie (through its frame-total
// table, or by holding START on port 1 for this vblank).
void movie_skip_vblank();
// Whether fast-forward is on for this vblank.
void fast_forward_vblank();

bool fast_forward_on();
// Turbo loads or the BIOS boot acceleration are on for this vblank.
bool turbo_on();
// The turbo-loads switch the presenter reads each vblank (a tool may flip
// it; the player's settings keep their own value).
int turbo_loads_enabled();
void turbo_loads_set_enabled(int on);
bool movie_skipped();
// Fast-forward, turbo and movie-skip pacing and present skipping; true when
// this vblank's present is dropped.
bool speed_pacing_drops_present();
// Fast-forward or turbo pacing ran this vblank (the ordinary wall wait is
// skipped then).
bool speed_pacing_ran();
// Clears the present-skip counters and the movie-skip hold.
void fast_forward_session_reset();
