// The local mouse policy and its host layer (see local_mouse.h).
#include "local_mouse.h"

#include "input_hooks.h"
#include "keybinds.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace psx {

namespace {

// Turns clicks, keys and motion on the game window into right-stick bytes supplied by a mod. The
// entry points at the end gather SDL and pad state into one shared snapshot and hand it to
// update() before passing on input or asking for a sample, because the later decisions read that
// stored copy and the time of the last update. A left press captures, motion and hold changes go
// out as events, and the pad call collects the stick. Timestamps are refused below a floor kept in
// epoch_ and last_accepted_, and release() is the common way back to native control.
constexpr uint64_t kStaleNs = 250'000'000;
constexpr uint32_t kEventSize = sizeof(PSXModMouseEvent);
constexpr uint32_t kSampleSize = sizeof(PSXModMouseSample);
constexpr double kMaxMotion = 1e9;

enum EventKind : uint32_t { kRelease = 0, kCaptureBegan = 1, kMotion = 2, kHoldEngaged = 3, kHoldReleased = 4 };

// The larger time is taken as the minuend because the values are unsigned: 5 - 8 would wrap to a
// huge distance instead of 3.
bool within_stale_window(uint64_t t, uint64_t ref)
{
    return (t > ref ? t - ref : ref - t) <= kStaleNs;
}

} // namespace

// Buttons map by offset, so kMouseRight (3) gives 513 + 3 - 1 = 515.
int mouse_control_code(uint32_t control)
{
    if (control >= kMouseLeft && control <= kMouseSide2)
        return PSX_KEYBIND_MOUSE_FIRST + static_cast<int>(control) - 1;
    if (control == kMouseEscape)
        return SDL_SCANCODE_ESCAPE;
    return control == kMouseLeftAlt ? SDL_SCANCODE_LALT : 0;
}

LocalMousePolicy::LocalMousePolicy(const LocalMouseCallbacks &callbacks) : callbacks_(callbacks) {}

// Does nothing without a policy, which lets release() run before install and after clear. The
// record lives on the stack, so the mod may use the pointer only during the call.
void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time, double dx, double dy) const
{
    if (!installed())
        return;
    const PSXModMouseEvent event = {kEventSize, kind, time, dx, dy};
    policy_.event(&event);
}

// The mod is told even when nothing was captured, so it can receive several release events in a
// row. left_down and click_capture are left alone: the first follows the physical button, and the
// second makes the button's later release count as consumed too.
void LocalMousePolicy::release()
{
    if (flags_.captured && callbacks_.capture)
        callbacks_.capture(callbacks_.user, false);
    flags_.suspended = false;
    // Input stamped before the last update now counts as stale, so events still queued from the
    // old capture cannot act on the next one.
    epoch_ = last_update_;
    flags_.have_accepted = false;
    flags_.captured = false;
    // A hold control that is still down is latched and cannot engage in a new capture until it has
    // been let go.
    flags_.hold_latch = flags_.hold_key_down;
    flags_.hold_engaged = false;
    dispatch(kRelease, 0, 0, 0);
}

// The mouse stays captured; the mod lets go until play resumes.
void LocalMousePolicy::suspend()
{
    epoch_ = last_update_;
    flags_.have_accepted = false;
    flags_.hold_latch = flags_.hold_key_down;
    flags_.hold_engaged = false;
    if (!flags_.suspended)
        dispatch(kRelease, 0, 0, 0);
    flags_.suspended = true;
}

// Moves the floor to now, so motion queued while suspended is dropped. Calling this on each update
// would also drop fresh motion, which is why update() does so only when suspended.
void LocalMousePolicy::resume(uint64_t now)
{
    epoch_ = now;
    flags_.have_accepted = false;
    flags_.suspended = false;
}

void LocalMousePolicy::install(const PSXModMousePolicy &policy)
{
    release();
    policy_ = policy;
    dispatch(kRelease, 0, 0, 0);
}

void LocalMousePolicy::reset()
{
    release();
}

// Releases while the old policy is still in place, so that its mod gets the last event. Wiping the
// flags also forgets both capture options and which notices were shown; the callbacks stay.
void LocalMousePolicy::clear()
{
    release();
    policy_ = {};
    host_ = {};
    last_update_ = last_accepted_ = epoch_ = 0;
    flags_ = {};
}

void LocalMousePolicy::persistent_capture(bool on)
{
    release();
    flags_.persistent = on;
}

void LocalMousePolicy::capture_across_transitions(bool on)
{
    release();
    flags_.across = on;
}

uint32_t LocalMousePolicy::hold_control() const
{
    return policy_.hold_mode == 1 ? kMouseRight : policy_.hold_mode == 2 ? kMouseLeftAlt : kMouseNoControl;
}

// The conditions that even a suspended capture needs. Start and the mod's gate are tested
// separately in allowed(), because those two may merely suspend while losing one of these
// releases.
bool LocalMousePolicy::capture_allowed() const
{
    return installed() && host_.live && host_.focused && host_.local && host_.analog && !host_.stick_moved;
}

bool LocalMousePolicy::allowed() const
{
    return capture_allowed() && !host_.start_held && policy_.gate(host_.buttons) != 0;
}

// The future test comes first so that now - t cannot wrap. With now at 1000 ms, a stamp of 750 ms
// is exactly 250 ms old and passes, while 749 ms is stale. Equal stamps are accepted, as several
// events can share one.
bool LocalMousePolicy::stale(uint64_t t, uint64_t now) const
{
    return t > now || now - t > kStaleNs || t < epoch_ || (flags_.have_accepted && t < last_accepted_);
}

// Not a plain test: a stale stamp releases the mouse. Callers must check their other conditions
// first and use stale() when they only want to ask.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now)
{
    if (stale(t, now)) {
        release();
        return false;
    }
    last_accepted_ = t;
    flags_.have_accepted = true;
    return true;
}

// Persistent capture across transitions keeps the mouse through a pause of
// plain play; anything else lets go.
bool LocalMousePolicy::may_suspend() const
{
    return flags_.persistent && flags_.across && capture_allowed();
}

void LocalMousePolicy::not_ready()
{
    if (may_suspend())
        suspend();
    else
        release();
}

void LocalMousePolicy::notice_once(bool &shown, const char *text)
{
    if (shown)
        return;
    shown = true;
    if (callbacks_.notice)
        callbacks_.notice(callbacks_.user, text);
}

void LocalMousePolicy::end_hold(uint64_t at_least)
{
    flags_.hold_engaged = false;
    dispatch(kHoldReleased, 0, 0, 0);
    // The floor never moves backwards here, and motion stamped before the end of the hold is
    // refused afterwards.
    last_accepted_ = std::max(last_accepted_, at_least);
}

// Unbinding the control rearms the notice, so binding it again shows the text once more. While it
// is bound, a running hold is ended and the latch is set; the latch outlives the unbinding until a
// release of the control arrives.
void LocalMousePolicy::hold_key_bound_check(uint64_t now)
{
    if (!host_.hold_key_bound) {
        flags_.bound_notice_shown = false;
        return;
    }
    notice_once(flags_.bound_notice_shown, "Mouse hold disabled: control is bound to P1");
    if (flags_.captured && !flags_.hold_latch) {
        flags_.hold_latch = true;
        if (flags_.hold_engaged)
            end_hold(now);
    }
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost &snapshot)
{
    // Must be computed before last_update_ is overwritten. More than 250 ms between updates, or a
    // clock that went back, means the stored state no longer describes continuous play.
    const bool gap = flags_.have_update && (now > last_update_ + kStaleNs || now < last_update_);
    last_update_ = now;
    flags_.have_update = true;
    host_ = snapshot;
    // The snapshot and last_update_ are already new here, as the checks read host_ and both
    // release() and suspend() take their floor from last_update_. The gate can be asked directly
    // because may_suspend() has covered the other conditions.
    if (flags_.captured && may_suspend()) {
        if (gap || host_.start_held || policy_.gate(host_.buttons) == 0)
            suspend();
        else if (flags_.suspended)
            resume(now);
    } else if (gap || !allowed()) {
        release();
    }
    hold_key_bound_check(now);
}

// Without persistent capture, the mouse is held only as long as the button. The result is 1 only
// if the matching press was consumed, so the game sees both halves of a click or neither.
int LocalMousePolicy::left_release(uint64_t t, uint64_t now)
{
    flags_.left_down = false;
    const bool taken = flags_.click_capture;
    flags_.click_capture = false;
    if (flags_.persistent && flags_.captured && (allowed() || (flags_.across && capture_allowed()))) {
        // A stamp of 0 marks a release found by polling, which has no time to check. With capture
        // across transitions, a release from before the last resume is skipped too, since
        // valid_time() would drop the capture for it.
        if (t != 0 && !(flags_.across && t < epoch_))
            valid_time(t, now);
        return taken;
    }
    // Worked out before release() clears the flags it reads. With an update at 100 ms, a release
    // stamped 95 and a new press stamped 98, the floor of 100 set by release() would refuse the
    // press; putting it back to 95 lets a quick second click capture.
    const bool keep_from_t = flags_.captured && allowed() && !stale(t, now) && within_stale_window(t, last_update_);
    if (flags_.captured || taken) {
        release();
        if (keep_from_t)
            epoch_ = t;
    }
    return taken;
}

int LocalMousePolicy::left_press(uint64_t t, uint64_t now, bool repeat)
{
    const bool was_down = flags_.left_down;
    flags_.left_down = true;
    // valid_time() stands last because it can release. A press refused here returns 0 and stays an
    // ordinary button press.
    if (repeat || was_down || flags_.captured || !allowed() || !valid_time(t, now))
        return 0;
    if (callbacks_.suppress)
        callbacks_.suppress(callbacks_.user, kMouseLeft);
    flags_.click_capture = true;
    if (callbacks_.capture && callbacks_.capture(callbacks_.user, true)) {
        flags_.captured = true;
        flags_.hold_latch = flags_.hold_key_down;
        dispatch(kCaptureBegan, t, 0, 0);
        return 1;
    }
    // captured is not set yet, so release() would not call the callback; the failed attempt is
    // undone here. The click still counts as consumed.
    if (callbacks_.capture)
        callbacks_.capture(callbacks_.user, false);
    release();
    notice_once(flags_.capture_failure_shown, "Mouse capture failed; native controls remain active");
    return 1;
}

void LocalMousePolicy::hold_release(uint64_t t, uint64_t now)
{
    flags_.hold_key_down = false;
    flags_.hold_latch = false;
    // A stale or zero stamp cannot serve as the floor, so the time of the last update takes its
    // place.
    if (flags_.captured && flags_.hold_engaged)
        end_hold(stale(t, now) ? last_update_ : t);
}

// The key state is recorded before any early return, even without a capture, because left_press()
// and release() copy it into the latch.
void LocalMousePolicy::hold_press(uint64_t t, uint64_t now, bool repeat)
{
    const bool was_down = flags_.hold_key_down;
    flags_.hold_key_down = true;
    if (!flags_.captured || was_down || repeat || host_.hold_key_bound || flags_.hold_latch || !allowed())
        return;
    if (!valid_time(t, now))
        return;
    flags_.hold_engaged = true;
    dispatch(kHoldEngaged, t, 0, 0);
}

// Escape is consumed only while captured. The hold control reports 0 even when it engages, so the
// policy does not take it from the game.
int LocalMousePolicy::control(uint64_t t, uint64_t now, uint32_t control, bool down, bool repeat)
{
    if (control == kMouseNoControl)
        return 0;
    if (control == kMouseEscape) {
        if (!down || !flags_.captured)
            return 0;
        if (callbacks_.suppress)
            callbacks_.suppress(callbacks_.user, kMouseEscape);
        release();
        return 1;
    }
    if (control == kMouseLeft)
        return down ? left_press(t, now, repeat) : left_release(t, now);
    if (control == hold_control()) {
        if (down)
            hold_press(t, now, repeat);
        else
            hold_release(t, now);
    }
    return 0;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_down)
{
    if (!left_down && flags_.left_down)
        control(0, now, kMouseLeft, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy)
{
    if (!flags_.captured)
        return;
    if (!allowed()) {
        not_ready();
        return;
    }
    // Motion from before a resume is dropped quietly; valid_time() would treat it as stale and
    // release the capture that was just kept.
    if (flags_.across && t < epoch_)
        return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > kMaxMotion || std::fabs(dy) > kMaxMotion) {
        release();
        return;
    }
    // Motion of zero length still advances the last accepted time but sends no event.
    if (!valid_time(t, now) || (dx == 0 && dy == 0))
        return;
    dispatch(kMotion, t, dx, dy);
}

void LocalMousePolicy::sample(uint64_t now, uint8_t *x, uint8_t *y)
{
    if (!flags_.captured)
        return;
    if (!allowed()) {
        not_ready();
        return;
    }
    PSXModMouseSample s = {kSampleSize, 0, 0x80, 0x80};
    policy_.sample(now, &s);
    // The fields are unsigned, so a negative value written by the mod also fails the range test.
    // An answer out of range ends the capture, and the stick bytes keep what the pad gave.
    if (s.struct_size != kSampleSize || s.active > 1 || s.x > 255 || s.y > 255) {
        release();
        return;
    }
    if (s.active) {
        *x = static_cast<uint8_t>(s.x);
        *y = static_cast<uint8_t>(s.y);
    }
}

} // namespace psx

// ---- Host layer ----
namespace {

constexpr uint32_t kPolicySize = sizeof(PSXModMousePolicy);
constexpr int kNoticeMs = 2000;
constexpr int kPlayer = 1;
constexpr uint16_t kStartBit = 0x0008;

// The game window and the host's view of the frame, next to the one policy.
struct LocalMouseLayer {
    SDL_Window *window;
    bool live;
    psx::LocalMouseHost snapshot;
};

LocalMouseLayer s_layer = {};

// Without a window, letting go succeeds and capturing fails, so SDL is not called for either.
bool capture_window(void *, bool on)
{
    if (!s_layer.window)
        return !on;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void suppress_for_player(void *, uint32_t control)
{
    if (const int code = psx::mouse_control_code(control))
        psx_keybinds_suppress_control(kPlayer, code);
}

void show_notice(void *, const char *text)
{
    g_pad_input.osd_push(text, kNoticeMs);
}

psx::LocalMousePolicy &policy()
{
    static psx::LocalMousePolicy instance({nullptr, capture_window, suppress_for_player, show_notice});
    return instance;
}

// Our own monotonic nanoseconds stand in for SDL3's nanosecond clock.
uint64_t now_ns()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// SDL2 stamps events in milliseconds on its tick clock: the event's age
// taken back from now puts it on our clock.
uint64_t event_time_ns(uint32_t stamp_ms, uint64_t now)
{
    // The 32-bit subtraction survives a wrap of the stamp: ticks 0x10 minus stamp 0xFFFFFFF0 gives
    // 32 ms. The age is widened before the multiplication, which would overflow 32 bits from 4295
    // ms on.
    const uint32_t age_ms = static_cast<uint32_t>(SDL_GetTicks64()) - stamp_ms;
    const uint64_t age_ns = uint64_t{age_ms} * 1'000'000u;
    return now > age_ns ? now - age_ns : 0;
}

bool window_focused(SDL_Window *window)
{
    if (!window)
        return false;
    const Uint32 flags = SDL_GetWindowFlags(window);
    return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool on_game_window(Uint32 window_id)
{
    return s_layer.window && window_id == SDL_GetWindowID(s_layer.window);
}

bool hold_bound_to_player(uint32_t control)
{
    const int code = psx::mouse_control_code(control);
    // Unbound rows hold code 0, so without this return a policy with no hold control would match
    // the first of them.
    if (code == 0)
        return false;
    for (int row = 0; row < PSX_KEYBIND_ROWS; ++row)
        if (psx_keybinds_get_button(kPlayer, row) == code || psx_keybinds_get_button_alt(kPlayer, row) == code)
            return true;
    return false;
}

// The desktop's left button; up while SDL's video is not running, whose
// global mouse query must not be made then.
bool left_button_down()
{
    return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

bool hold_control_down(uint32_t control)
{
    if (control == psx::kMouseLeftAlt)
        return SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_LALT] != 0;
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
}

// Only these three fields are refreshed; the pad fields keep the values of the last pad call.
void host_update(uint64_t now)
{
    psx::LocalMouseHost &s = s_layer.snapshot;
    s.live = s_layer.live;
    s.focused = window_focused(s_layer.window);
    s.hold_key_bound = hold_bound_to_player(policy().hold_control());
    policy().update(now, s);
}

// A control reads and, on a release, clears its key suppression first.
int run_control(uint32_t control, uint64_t t, uint64_t now, bool down, bool repeat)
{
    const int code = psx::mouse_control_code(control);
    // Read before the release clears it, so the release of a suppressed key is still reported as
    // consumed. After Escape lets go of the mouse, its key-up returns 1 this way although the
    // policy itself returns 0.
    const bool suppressed = psx_keybinds_control_suppressed(kPlayer, code) != 0;
    if (!down)
        psx_keybinds_release_control(kPlayer, code);
    const bool consumed = policy().control(t, now, control, down, repeat) != 0;
    return suppressed || consumed ? 1 : 0;
}

// Without a policy events only maintain the key suppressions.
int suppression_only(const SDL_Event &e)
{
    int code = 0;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
        code = e.key.keysym.scancode;
    else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button >= 1 &&
             e.button.button <= 5)
        code = PSX_KEYBIND_MOUSE_FIRST + e.button.button - 1;
    if (code == 0)
        return 0;
    const int suppressed = psx_keybinds_control_suppressed(kPlayer, code);
    if (e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP)
        psx_keybinds_release_control(kPlayer, code);
    return suppressed;
}

uint32_t key_control(SDL_Scancode code)
{
    return code == SDL_SCANCODE_ESCAPE ? psx::kMouseEscape
           : code == SDL_SCANCODE_LALT ? psx::kMouseLeftAlt
                                       : psx::kMouseNoControl;
}

bool window_lost(const SDL_WindowEvent &w)
{
    return on_game_window(w.windowID) && (w.event == SDL_WINDOWEVENT_HIDDEN || w.event == SDL_WINDOWEVENT_MINIMIZED ||
                                          w.event == SDL_WINDOWEVENT_FOCUS_LOST);
}

} // namespace

extern "C" int psx_mod_set_local_mouse_policy(const PSXModMousePolicy *p)
{
    // The null test comes first because the others read the record. All three functions are
    // required, as they are later called without a check, and installed() relies on event being
    // set.
    const bool valid = p && !policy().installed() && p->struct_size == kPolicySize && p->hold_mode <= 2 && p->gate &&
                       p->event && p->sample;
    if (!valid) {
        std::fprintf(stderr,
                     "velmorant: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is "
                     "already registered)\n",
                     p ? p->struct_size : 0u, kPolicySize);
        return 0;
    }
    policy().install(*p);
    return 1;
}

extern "C" int psx_mod_set_local_mouse_persistent_capture(uint32_t on)
{
    if (on > 1 || !policy().installed())
        return 0;
    policy().persistent_capture(on != 0);
    return 1;
}

extern "C" int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on)
{
    if (on > 1 || !policy().installed())
        return 0;
    policy().capture_across_transitions(on != 0);
    return 1;
}

int psx_local_mouse_installed()
{
    return policy().installed() ? 1 : 0;
}

void psx_local_mouse_reset()
{
    policy().reset();
    // Capture stays refused until the next pad call fills these in again.
    s_layer.snapshot.local = 0;
    s_layer.snapshot.analog = 0;
}

void psx_local_mouse_clear()
{
    // The policy goes first: with the window already forgotten, capture_window() would report
    // success without turning relative mode off.
    policy().clear();
    s_layer = {};
}

void psx_local_mouse_begin(SDL_Window *window, int live)
{
    if (!policy().installed())
        return;
    // Done before the new window is stored, so that the release still finds the old one.
    if (window != s_layer.window)
        policy().reset();
    s_layer.window = window;
    s_layer.live = live != 0;
    const uint64_t now = now_ns();
    host_update(now);
    // Polling catches releases whose events did not arrive here, and must follow host_update() so
    // that it acts on this frame's state. The hold release below repeats on each frame the control
    // is up, which also clears a leftover latch.
    policy().sync_left(now, left_button_down());
    const uint32_t hold = policy().hold_control();
    if (hold != psx::kMouseNoControl && !hold_control_down(hold))
        policy().control(0, now, hold, false, false);
}

int psx_local_mouse_event(const SDL_Event *event)
{
    if (!event)
        return 0;
    const SDL_Event &e = *event;
    if (!policy().installed())
        return suppression_only(e);
    const uint64_t now = now_ns();
    host_update(now);
    const uint64_t t = event_time_ns(e.common.timestamp, now);
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (window_lost(e.window))
            policy().reset();
        return 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t control = key_control(e.key.keysym.scancode);
        if (control == psx::kMouseNoControl || !on_game_window(e.key.windowID))
            return 0;
        return run_control(control, t, now, e.type == SDL_KEYDOWN, e.key.repeat != 0);
    }
    case SDL_MOUSEMOTION:
        if (on_game_window(e.motion.windowID) && e.motion.which != SDL_TOUCH_MOUSEID)
            policy().motion(t, now, e.motion.xrel, e.motion.yrel);
        return 0;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // A press must belong to the game window, but a release counts from any window, or a
        // button let go elsewhere would stay down. SDL's button numbers 1..5 equal the
        // MouseControl values, so they pass unchanged.
        if (e.button.button < 1 || e.button.button > 5 || (down && !on_game_window(e.button.windowID)))
            return 0;
        return run_control(e.button.button, t, now, down, false);
    }
    default:
        return 0;
    }
}

// The bytes must hold the physical stick on entry: they are compared with the centre before the
// mod may overwrite them, and passing back a mod's answer would look like a moved stick and
// release the mouse.
void psx_local_mouse_pad(bool local, bool analog, uint16_t buttons, uint8_t *x, uint8_t *y)
{
    if (!policy().installed() || !x || !y)
        return;
    psx::LocalMouseHost &s = s_layer.snapshot;
    s.local = local;
    s.analog = analog;
    s.stick_moved = *x != 0x80 || *y != 0x80;
    // The word is active low: 0xFFF7 has the Start bit clear, so Start is held.
    s.start_held = (buttons & kStartBit) == 0;
    s.buttons = buttons;
    const uint64_t now = now_ns();
    host_update(now);
    policy().sample(now, x, y);
}
