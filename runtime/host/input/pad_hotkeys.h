// Player 1's gamepad as the host's remote: direct shortcut buttons that the
// game must not see (claimed while held, latched until released), the menu
// chord, the save-state menu and rewind toggles, re-opening a gamepad that
// went away, the motors driven from the emulated pad's rumble (and a mod's
// request), and JogCon force feedback on a wheel. The presenter runs these
// each vblank on the main thread.
#pragma once
#include "host/bindings/jogcon_ffb.h"

#include <stdint.h>

extern "C" {
// A mod's rumble request (the mod interface sets it).
typedef struct PsxModRumble {
    uint8_t on;
    uint8_t strength; // 0..255
    uint8_t pending;
    uint32_t vblank; // the g_rumble_vblank it was made at
} PsxModRumble;

extern PsxModRumble g_mod_rumble;
// The rumble service's vblank counter.
extern uint32_t g_rumble_vblank;
// Buttons held since they were claimed; hidden from the game until released.
extern uint32_t g_p1_claim_latched;
}

// What the hotkeys call in subsystems that arrive later; until installed
// they do nothing.
struct PadHotkeyHooks {
    void (*savestate_menu_toggle)(int slot_page);
    void (*rewind_toggle)(void);
    void (*runtime_menu_open)(void);
};

extern PadHotkeyHooks g_pad_hotkeys;
// Takes over every non-null entry; null restores the defaults.
void pad_hotkey_hooks_install(const PadHotkeyHooks *hooks);

// The SDL buttons bound as one-button direct shortcuts of the allowed
// actions.
uint32_t pad_direct_shortcut_mask();
// Player 1's claims for this vblank (headless too).
void pad_shortcut_claims();
// The menu chord, controller recovery and the save-state menu and rewind
// toggles (windowed vblanks).
void pad_hotkey_toggles();
// Motors and force feedback for this vblank.
void pad_rumble_vblank();
// Stops player 1's running force-feedback effect (a blocking loop begins).
void pad_force_feedback_stop();

// The force-feedback command of a JogCon motor command and strength (only
// their low nibbles count); none unless both are non-zero.
PsxJogconFfb jogcon_ffb_value(uint8_t command, uint8_t strength, bool invert);

// The menu loop leaves with the chord held (or not): a chord that closed
// the menu opens it again only after a release.
void pad_hotkeys_note_menu_chord(bool held);

// Forgets the edges, latches, retry time and the once-only reports (tests).
void pad_hotkeys_reset();
