// The N64 store: the keyboard bindings and the gamepad binding set shared
// by every gamepad, two slots for each of the 18 inputs, in the N64
// runner's input.cfg (which the runner reads too). Per-gamepad mappings are
// not here but in the input.ini beside it (pad_front_ends.h).
//
// A slot is a pair (kind, value): kind 0 empty (value -1), 1 key (SDL
// scancode), 2 button (SDL gamepad button), 3 axis+ and 4 axis- (SDL
// gamepad axis and direction), 5 joybtn, 6 joyaxis+ and 7 joyaxis- (raw
// joystick button or axis). The file has no sections: four header lines,
// then "<dev>.<input>.<slot>=<field>" per slot, the keyboard ("kb") and
// then the gamepad set ("pad"), inputs in table order, slot 0 then slot 1
// (an empty slot 1 has no line, an empty slot 0 reads "none").
//
// A null or empty path means "input.cfg". The table loads at init or at
// the first use and stays; every set and reset rewrites the file whole
// (through a temporary file; a file that is there but cannot be read is
// left alone, and a failed write leaves the table as set). Main thread
// only.
#pragma once

enum {
    KUI_N64_DEVICES = 2,
    KUI_N64_INPUTS = 18,
    KUI_N64_SLOTS = 2,
    KUI_N64_KEYBOARD = 0,
    KUI_N64_GAMEPAD = 1,
};

// The kinds of a slot.
enum {
    KUI_N64_EMPTY = 0,
    KUI_N64_KEY = 1,
    KUI_N64_BUTTON = 2,
    KUI_N64_AXIS_POS = 3,
    KUI_N64_AXIS_NEG = 4,
    KUI_N64_JOY_BUTTON = 5,
    KUI_N64_JOY_AXIS_POS = 6,
    KUI_N64_JOY_AXIS_NEG = 7,
};

// The inputs in file order: A, B, Z, START, the d-pad (up, down, left,
// right), L, R, the C buttons (up, down, left, right) and the stick's
// directions (up, down, left, right).
extern const char *const kN64InputKey[KUI_N64_INPUTS];

// Loads the file over the defaults (a missing file leaves them and is not
// created).
void kui_n64_binds_init(const char *path);
// The slot's kind and value; kind 0 and value -1 for a device or slot
// above 1 or an input above 17 (null outputs are skipped).
void kui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value);
// Stores the pair and rewrites the file; out-of-range indexes change
// nothing.
void kui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value);
// The device's 36 slots back to their defaults; the file is rewritten.
void kui_n64_binds_reset_device(const char *path, int device);
// The text a binding is shown with (cut to capacity; nothing for a null
// output or capacity 0).
void kui_n64_binds_label(int kind, int value, char *out, int capacity);

// The defaults and unloaded, as at the start of the process.
void kui_n64_binds_forget(void);
