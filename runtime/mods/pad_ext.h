// The pad-extension resolver: one port's pad frame resolved through the
// host's table of input callbacks, where a mod's controller source and pad
// transform would be applied, and the mod records those hooks exchange.
// No mod of this build can install a controller source or a pad transform,
// so the resolver takes the local pad and folds the local mouse into it.
// Main thread only (inside the vblank).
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

// ---- Controller source and pad transform (none can be installed) ----
void mod_controller_source_begin_frame(void);
// 1 with a state (and the release flag) for the port; 0: no source.
int mod_controller_source_sample(int port, PSXModControllerState *state, int *released);
// Whether the source put the port in connected mode (the host's devices stay plugged).
int mod_controller_source_connected(int port);
// 1 when out was written; 0: no transform.
int mod_pad_transform_run(int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                          PSXModPadOutput *out);
}
