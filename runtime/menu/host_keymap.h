// The host hotkeys' key map: thirteen host actions bound to keyboard keys in
// the "KeyMap" section of config.ini beside the program (the launcher writes
// the same section), with defaults for the actions the file does not name,
// and the matchers the event drain, the blocking loops and the presenter
// test key events and the keyboard state with. Key codes, scan codes and
// modifier bits are SDL's. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The host actions; the number is the interface, the name the key in the
// file.
enum HostAction : uint32_t {
    HOST_ACTION_FULLSCREEN = 0,
    HOST_ACTION_TURBO = 1,
    HOST_ACTION_VOLUME_UP = 2,
    HOST_ACTION_VOLUME_DOWN = 3,
    HOST_ACTION_DISPLAY_PERF = 4,
    HOST_ACTION_REWIND = 5,
    HOST_ACTION_SAVESTATE_MENU = 6,
    HOST_ACTION_SCANLINES = 7,
    HOST_ACTION_TURBO_TOGGLE = 8,
    HOST_ACTION_CAPTURE_MARK = 9,
    HOST_ACTION_OPEN_LAUNCHER = 10,
    HOST_ACTION_QUICK_SAVE = 11,
    HOST_ACTION_QUICK_LOAD = 12,
    HOST_ACTION_COUNT = 13,
};

enum {
    HOST_KEYMAP_MAX_BINDINGS = 4,
    HOST_KEYMAP_VALUE_MAX = 255, // a value is cut to this many characters
};

// One key with the modifier groups it needs (SDL modifier bits).
struct HostKeyBinding {
    int32_t key;      // SDL key code
    int32_t scancode; // SDL scan code
    uint32_t modifiers;
};

struct HostKeyAction {
    HostKeyBinding bindings[HOST_KEYMAP_MAX_BINDINGS];
    int32_t count;            // bindings in use, 0..4
    int32_t explicit_unbound; // the file named the action but gave it no usable key
};

// The action's name in the file ("Fullscreen", "QuickLoad", ...); null
// above 12.
const char *host_keymap_action_name(uint32_t action);
// The action's entry (tests and the overlays); null above 12.
const HostKeyAction *host_keymap_action(uint32_t action);

// Rebuilds the table: every action cleared, then the KeyMap section of the
// file at path (none when path is null or empty or the file cannot be read),
// then the defaults for every action the file left without a binding and
// did not unbind.
void host_keymap_load(const char *path);
// Every action unbound, as before the first load.
void host_keymap_reset();

// 1 when a binding of the action matches a key event: by key code, or by
// scan code too when scancode is above 0; the modifier groups (Ctrl, Alt,
// Shift) held must be exactly the binding's.
int host_keymap_match_event(uint32_t action, int32_t key, int32_t scancode, uint32_t modifiers);
// The same by key code only.
int host_keymap_match(uint32_t action, int32_t key, uint32_t modifiers);
// 1 when a binding's scan code (1..511) is held in keyboard_state (512
// bytes, one per SDL scan code) with exactly its modifier groups.
int host_keymap_down(uint32_t action, const uint8_t *keyboard_state, uint32_t modifiers);

// The label of the action's first binding as the 8x8-font overlays show it
// ("Ctrl+F7", "EQUAL", "KEYPAD +"); empty for an unbound action, except "F7"
// and "F8" for the menu keys before any load. Returns buf (an empty text for
// a null buf or size 0).
const char *host_keymap_label(uint32_t action, char *buf, size_t size);
