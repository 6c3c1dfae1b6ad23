// The local mouse policy: a mod may let the local player drive the pad's
// right stick with the mouse. The policy decides when the mouse is captured
// on the game window (a left click in plain local play), forwards motion and
// control changes to the mod as event records, asks the mod for stick
// values each frame, and lets go as soon as play is no longer plain local
// play (menus, focus loss, stale timestamps, the physical stick moved).
// psx::LocalMousePolicy is the decision logic alone, on injected times and
// host callbacks; the psx_local_mouse_* layer owns the one policy, the game
// window and the host snapshot, and connects them to SDL, the keyboard
// bindings and the on-screen display. Times are nanoseconds. Main thread
// only.
#pragma once
#include <stdint.h>

struct SDL_Window;
union SDL_Event;

extern "C" {
// One event for the mod (32 bytes). Kinds: 0 release everything (other
// fields 0), 1 capture began, 2 motion, 3 hold engaged, 4 hold released
// (time 0).
typedef struct PSXModMouseEvent {
    uint32_t struct_size; // 32
    uint32_t kind;
    uint64_t time_ns;
    double dx;
    double dy;
} PSXModMouseEvent;

// The mod's stick answer (16 bytes), prefilled {16, 0, 0x80, 0x80}; valid
// while struct_size stays 16, active is 0 or 1 and x and y are below 256.
typedef struct PSXModMouseSample {
    uint32_t struct_size;
    uint32_t active; // 1: x and y drive the right stick
    uint32_t x;
    uint32_t y;
} PSXModMouseSample;

// A mod's registration (32 bytes).
typedef struct PSXModMousePolicy {
    uint32_t struct_size; // 32
    uint32_t hold_mode;   // 0 none, 1 the right mouse button holds, 2 the left Alt key holds
    int (*gate)(uint32_t buttons); // non-zero: mouse control may act with this pad word
    void (*event)(const PSXModMouseEvent *event);
    void (*sample)(uint64_t time_ns, PSXModMouseSample *sample);
} PSXModMousePolicy;

// 1 when installed; 0, with a line on standard error, for a null or invalid
// record or when a policy is already installed.
int psx_mod_set_local_mouse_policy(const PSXModMousePolicy *policy);
// Both take 0 or 1; 0 without a policy or for other values. Each releases
// the mouse first.
int psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);
}

int psx_local_mouse_installed();
// Lets go of the mouse and forgets whether the last pad was local and analog.
void psx_local_mouse_reset();
// Lets go, uninstalls the policy and forgets the window (session start and end).
void psx_local_mouse_clear();
// Once per frame before the events: the game window and whether the game is
// in plain play.
void psx_local_mouse_begin(SDL_Window *window, int live);
// 1 when mouse control or a key suppression consumed the event.
int psx_local_mouse_event(const SDL_Event *event);
// Once per frame from the pad resolver: the pad's state, then the mod may
// overwrite the right-stick bytes.
void psx_local_mouse_pad(bool local, bool analog, uint16_t buttons, uint8_t *x, uint8_t *y);

namespace psx {

enum MouseControl : uint32_t {
    kMouseNoControl = 0,
    kMouseLeft = 1,
    kMouseMiddle = 2,
    kMouseRight = 3,
    kMouseSide1 = 4,
    kMouseSide2 = 5,
    kMouseEscape = 6,
    kMouseLeftAlt = 7,
};

// The keyboard-bindings code of a control (513..517, 41, 226); 0 outside 1..7.
int mouse_control_code(uint32_t control);

// What the host knows of the frame.
struct LocalMouseHost {
    uint32_t buttons = 0xFFFF;  // the pad word, active low
    uint8_t live = 0;           // plain play: no menu, pause, rewind, guard or mod UI
    uint8_t focused = 0;        // the window has keyboard focus, shown and not minimized
    uint8_t local = 0;          // the pad frame came from this machine
    uint8_t analog = 0;         // the pad is not digital
    uint8_t stick_moved = 0;    // the pad's right stick is off centre
    uint8_t start_held = 0;     // Start pressed
    uint8_t hold_key_bound = 0; // the hold control is one of player 1's bindings
};

struct LocalMouseCallbacks {
    void *user = nullptr;
    bool (*capture)(void *user, bool on) = nullptr; // success
    void (*suppress)(void *user, uint32_t control) = nullptr;
    void (*notice)(void *user, const char *text) = nullptr;
};

class LocalMousePolicy {
public:
    explicit LocalMousePolicy(const LocalMouseCallbacks &callbacks);

    // Lets go of any previous state, takes the record and tells the mod to
    // release everything.
    void install(const PSXModMousePolicy &policy);
    bool installed() const { return policy_.event != nullptr; }
    void reset();
    void clear();
    void persistent_capture(bool on);
    void capture_across_transitions(bool on);

    // Before every event, begin and pad call.
    void update(uint64_t now, const LocalMouseHost &snapshot);
    // A button or key change; 1 when consumed.
    int control(uint64_t t, uint64_t now, uint32_t control, bool down, bool repeat);
    // A left release stamped 0 when the button is up but the policy holds it down.
    void sync_left(uint64_t now, bool left_down);
    void motion(uint64_t t, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t *x, uint8_t *y);

    uint32_t hold_control() const;
    bool capture_allowed() const;
    bool allowed() const;
    bool captured() const { return flags_.captured; }
    bool suspended() const { return flags_.suspended; }
    const LocalMouseHost &snapshot() const { return host_; }

private:
    struct Flags {
        bool have_update, have_accepted, captured, hold_key_down, hold_latch, left_down, click_capture, hold_engaged,
            bound_notice_shown, capture_failure_shown, persistent, across, suspended;
    };

    void dispatch(uint32_t kind, uint64_t time, double dx, double dy) const;
    void release();
    void suspend();
    void resume(uint64_t now);
    bool stale(uint64_t t, uint64_t now) const;
    bool valid_time(uint64_t t, uint64_t now);
    bool may_suspend() const;
    void not_ready();
    void hold_key_bound_check(uint64_t now);
    void end_hold(uint64_t at_least);
    int left_release(uint64_t t, uint64_t now);
    int left_press(uint64_t t, uint64_t now, bool repeat);
    void hold_release(uint64_t t, uint64_t now);
    void hold_press(uint64_t t, uint64_t now, bool repeat);
    void notice_once(bool &shown, const char *text);

    LocalMouseCallbacks callbacks_;
    PSXModMousePolicy policy_{};
    LocalMouseHost host_{};
    uint64_t last_update_ = 0, last_accepted_ = 0, epoch_ = 0;
    Flags flags_{};
};

} // namespace psx
