// The pad-extension resolver: one port's pad frame resolved through the
// host's table of input callbacks, with a plugin's controller source (which
// replaces the player's input) and pad transform (which may rewrite the
// resolved frame) applied; the records those hooks exchange, validated on
// every use, with neutral input and a rate-limited warning for garbage.
// Both hooks serve the first player only; removing one delivers exactly one
// neutral frame marked as a release. Main thread only (inside the vblank).
#pragma once
#include <stdint.h>

extern "C" {
// One resolved pad frame.
typedef struct PsxNetPad {
    uint16_t buttons = 0xFFFF;                  // active low
    // Left x, left y, right x, right y; a NeGcon's twist, then its analog inputs.
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t type = 0;                           // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t local = 0;                          // 1: made from this machine's devices
} PsxNetPad;

// A mod controller source's state (28 bytes).
typedef struct PSXModControllerState {
    uint32_t struct_size; // 28
    uint32_t buttons;     // active low
    uint32_t lx, ly, rx, ry;
    uint32_t analog; // 0 or 1
} PSXModControllerState;

// The frame a pad transform sees (44 bytes).
typedef struct PSXModPadFrame {
    uint32_t struct_size; // 44
    uint32_t player;
    uint32_t buttons;
    uint32_t axes[4];
    uint32_t type;
    uint32_t extra_flags; // bit 3: the input came from a controller source
    uint32_t extra_values[2];
} PSXModPadFrame;

// A pad transform's answer (40 bytes).
typedef struct PSXModPadOutput {
    uint32_t struct_size; // 40
    uint32_t buttons;
    uint32_t type;
    uint32_t axes[4];
    uint32_t extras[3];
} PSXModPadOutput;

// The host's callbacks; each receives the user data, then the port index.
typedef struct PsxPadExtHost {
    void *user_data;
    int (*guard_active)(void *user, int port);
    int (*capture_local)(void *user, int port, PsxNetPad *pad, int guard);
    int (*source_sample)(void *user, int port, PSXModControllerState *state, int *released);
    void (*source_release)(void *user, int port, PsxNetPad *pad);
    void (*source_resolve)(void *user, int port, const PSXModControllerState *state, int guard, PsxNetPad *pad);
    void (*mouse_reset)(void *user, int port);
    void (*mouse_fold)(void *user, int port, int local, int type, uint16_t buttons, uint8_t *x, uint8_t *y);
    void (*host_extras)(void *user, int port, uint32_t *flags, uint32_t *left, uint32_t *right);
    int (*pad_transform)(void *user, int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                         PSXModPadOutput *out);
    int (*host_pad)(void *user, int port, uint16_t *buttons, uint8_t axes[4]);
} PsxPadExtHost;

// Resolves the port's frame into out: 1 when out holds one. Port index 0
// gets the local mouse folded into its right stick unless the input is
// guarded or the pad is a NeGcon; otherwise the mouse is reset.
int pad_ext_resolve(const PsxPadExtHost *host, int port, PsxNetPad *out);

// A plugin's controller source: fills the state (prefilled neutral);
// nonzero when it produced one.
typedef int (*PSXModControllerSource)(PSXModControllerState *state);

// A pad transform's registration record (24 bytes).
typedef struct PSXModPadTransform {
    uint32_t struct_size;   // 24
    uint32_t allowed_types; // bit mask of pad types 0..3, 1..15
    uint32_t initial_type;  // 0..3 and allowed: port 1's type while the transform is active
    uint32_t reserved;      // kept with the record
    int (*callback)(const PSXModPadFrame *frame, PSXModPadOutput *work, const PSXModPadOutput *previous,
                    PSXModPadOutput *final_output);
} PSXModPadTransform;

// ---- Controller source ----
// Player 0 only: installs (null removes, arming one release frame); 1.
int psx_mod_set_controller_source(uint32_t player, PSXModControllerSource source);
// Player 0, connected 0 or 1, a source installed; else 0.
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected);
int mod_controller_source_present(int port);
// Whether the source put the port in connected mode (the host's devices stay plugged).
int mod_controller_source_connected(int port);
// Session reset: removes the source, arming one release frame when one was installed.
void mod_controller_source_reset(void);
// Once per vblank: the next sample asks the source again.
void mod_controller_source_begin_frame(void);
// 1 with a state (and the release flag) for the port; 0: nothing to deliver.
int mod_controller_source_sample(int port, PSXModControllerState *state, int *released);

// ---- Pad transform ----
// Player 0 only; null removes (arming one release frame when one was
// active); a record that fails its checks is refused with a message.
int psx_mod_set_pad_transform(uint32_t player, const PSXModPadTransform *transform);
// Session reset: 1 when a transform was active.
int mod_pad_transform_reset(void);
// The registered initial type while a transform is active on port 0, else -1.
int mod_pad_transform_initial_type(int port);
// 1 when out was written; 0: no transform and no release pending.
int mod_pad_transform_run(int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                          PSXModPadOutput *out);
// The module as first made (tests).
void pad_ext_reset_for_tests(void);
}
