// The local mouse policy driven by scripts of host frames, mouse and key
// events on an injected clock: capture on a left click in plain local play,
// motion and stick samples for the mod, holds, and letting go on stale
// times, focus loss, menus, Escape, a moved stick or a bad answer; the
// suspension of a persistent capture across transitions. Also the mod entry
// points and the event filter of the host layer.
#include "input_fixture.h"

#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using input_test::InputTest;
using psx::LocalMouseHost;
using psx::LocalMousePolicy;

// Nanoseconds in a millisecond. The scripts are written in milliseconds, while the policy takes
// nanoseconds.
constexpr uint64_t kMs = 1'000'000;

// ---- What the policy told the mod and the host ----
struct Recorded {
    // Emptied by kinds_sent(), so it normally holds just what was sent since the last check.
    std::vector<PSXModMouseEvent> events;
    std::vector<std::string> host; // "capture on", "capture off", "suppress 1", "notice ..."
    bool capture_succeeds = true;
    int gate = 1;
    // In order: the record size, the active flag, then stick x and y. Tests replace it to give the
    // policy answers it must refuse.
    PSXModMouseSample answer = {16, 1, 200, 40};
    int samples = 0;
};
// The gate, event and sample callbacks are plain functions, and the host callbacks ignore their
// context pointer, so all of them record into this one object.
Recorded s_rec;

int gate(uint32_t)
{
    return s_rec.gate;
}

void event(const PSXModMouseEvent *e)
{
    s_rec.events.push_back(*e);
}

// Checks what the policy filled in before asking, the size and a centred stick, then overwrites
// the whole record, size included. That is how a test can hand back a wrong size.
void sample(uint64_t, PSXModMouseSample *s)
{
    ++s_rec.samples;
    EXPECT_EQ(s->struct_size, 16u) << "pre-filled";
    EXPECT_EQ(s->x, 0x80u) << "pre-filled";
    *s = s_rec.answer;
}

psx::LocalMouseCallbacks callbacks()
{
    psx::LocalMouseCallbacks c;
    c.capture = [](void *, bool on) {
        s_rec.host.push_back(on ? "capture on" : "capture off");
        // Only taking the mouse can fail; letting it go reports success whatever capture_succeeds
        // says.
        return on ? s_rec.capture_succeeds : true;
    };
    c.suppress = [](void *, uint32_t control) { s_rec.host.push_back("suppress " + std::to_string(control)); };
    c.notice = [](void *, const char *text) { s_rec.host.push_back(std::string("notice ") + text); };
    return c;
}

// The hold mode is 0 for no hold control, 1 for the right button and 2 for left Alt.
PSXModMousePolicy mod_policy(uint32_t hold_mode = 0)
{
    return {sizeof(PSXModMousePolicy), hold_mode, gate, event, sample};
}

// ---- Host frames ----
enum Frame { kReady, kMenu, kUnfocused, kStickMoved, kStartHeld, kDigital, kRemote, kHoldBound };

// Builds a host frame in which a capture is allowed, with the one condition named by f changed.
// kReady matches none of the comparisons and so leaves the frame plain.
LocalMouseHost frame(Frame f)
{
    LocalMouseHost h;
    h.live = f != kMenu;
    h.focused = f != kUnfocused;
    h.local = f != kRemote;
    h.analog = f != kDigital;
    h.stick_moved = f == kStickMoved;
    h.start_held = f == kStartHeld;
    // Pad buttons are active low: 0xFFFF is nothing pressed, and Start clears bit 3, giving
    // 0xFFF7. kStartHeld thus changes both the flag and the button word.
    h.buttons = f == kStartHeld ? 0xFFF7 : 0xFFFF;
    h.hold_key_bound = f == kHoldBound;
    return h;
}

// ---- One step of a script ----
enum Op { kUpdate, kDown, kUp, kRepeat, kMove, kSample, kSyncLeft, kGateOff, kGateOn };

struct Step {
    Op op;
    // Only control and motion steps use it. Updates, samples and the button sync run on now_ms
    // alone, so their steps carry 0 here.
    uint64_t t_ms;   // the event's time stamp
    uint64_t now_ms; // the host clock
    uint32_t value;  // kUpdate: the Frame; kDown/kUp/kRepeat: the control
    double dx = 0, dy = 0;
    // Expected: the control's answer, the event kinds sent, capture state.
    int result = 0;
    // Kinds seen by the mod: 0 released, 1 capture began, 2 motion, 3 hold began, 4 hold ended.
    // The default is an empty list, so a step that names no kinds asserts that nothing was sent.
    std::vector<uint32_t> kinds = {};
    bool captured = false;
};

// Returns the kinds recorded so far and forgets them, so each check sees only its own step. Calls
// that ignore the result simply drop what set-up work has sent.
std::vector<uint32_t> kinds_sent()
{
    std::vector<uint32_t> kinds;
    for (const PSXModMouseEvent &e : s_rec.events)
        kinds.push_back(e.kind);
    s_rec.events.clear();
    return kinds;
}

class LocalMouseScript : public ::testing::Test {
protected:
    // Also between the scripts of one test: a fresh policy and recorder.
    void SetUp() override
    {
        // Clearing can still send a release through the callbacks, so it comes before the recorder
        // is emptied; the other way round that event would leak into the next script.
        policy_.clear();
        s_rec = {};
    }

    // Installing a policy sends the mod a release at once. That event and the host entries are
    // dropped here so scripts start from an empty record.
    void install(uint32_t hold_mode = 0)
    {
        policy_.install(mod_policy(hold_mode));
        kinds_sent();
        s_rec.host.clear();
    }

    // Runs the steps in order, checking each; stick bytes start centred.
    void run(const char *what, const std::vector<Step> &steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step &s = steps[i];
            const uint64_t t = s.t_ms * kMs, now = s.now_ms * kMs;
            int result = 0;
            switch (s.op) {
            case kUpdate:
                policy_.update(now, frame(static_cast<Frame>(s.value)));
                break;
            case kDown:
            case kUp:
            case kRepeat:
                // A repeat counts as a press with the repeat flag set; only kUp passes the control
                // as released.
                result = policy_.control(t, now, s.value, s.op != kUp, s.op == kRepeat);
                break;
            case kMove:
                policy_.motion(t, now, s.dx, s.dy);
                break;
            case kSample:
                // Centred before each sample, so 0x80 afterwards shows that the policy left the
                // stick alone. The values stay readable after the script for the last sample
                // taken.
                x_ = y_ = 0x80;
                policy_.sample(now, &x_, &y_);
                break;
            case kSyncLeft:
                // Tells the policy that the left button is physically up although no release event
                // arrived.
                policy_.sync_left(now, false);
                break;
            case kGateOff:
            case kGateOn:
                // Changes only the answer the gate will give. The policy notices at a later update
                // or press, which is why these steps still expect the previous capture state.
                s_rec.gate = s.op == kGateOn;
                break;
            }
            EXPECT_EQ(result, s.result) << what << ", step " << i;
            EXPECT_EQ(kinds_sent(), s.kinds) << what << ", step " << i;
            EXPECT_EQ(policy_.captured(), s.captured) << what << ", step " << i;
        }
    }

    LocalMousePolicy policy_{callbacks()};
    uint8_t x_ = 0x80, y_ = 0x80;
};

constexpr uint32_t L = psx::kMouseLeft, R = psx::kMouseRight, ESC = psx::kMouseEscape, ALT = psx::kMouseLeftAlt;

// Follows a plain capture from press to release. Motion of 0, 0 sends no event, the sample puts
// the mod's 200 and 40 on the stick, and motion after the release is ignored.
TEST_F(LocalMouseScript, AClickCapturesAndMotionReachesTheMod)
{
    install();
    run("capture, move, let go",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, L, 0, 0, 1, {1}, true},
            {kMove, 1010, 1010, 0, 3.5, -2, 0, {2}, true},
            {kMove, 1011, 1011, 0, 0, 0, 0, {}, true},
            {kUpdate, 0, 1016, kReady, 0, 0, 0, {}, true},
            {kSample, 0, 1016, 0, 0, 0, 0, {}, true},
            {kUp, 1020, 1020, L, 0, 0, 1, {0}, false},
            {kMove, 1030, 1030, 0, 1, 1, 0, {}, false},
        });
    EXPECT_EQ(x_, 200);
    EXPECT_EQ(y_, 40);
    // The left button is suppressed before the capture is asked for, and the release gives the
    // mouse back.
    EXPECT_EQ(s_rec.host, (std::vector<std::string>{"suppress 1", "capture on", "capture off"}));
}

TEST_F(LocalMouseScript, EventRecords)
{
    install();
    policy_.update(1000 * kMs, frame(kReady));
    policy_.control(1000 * kMs, 1000 * kMs, L, true, false);
    policy_.motion(1005 * kMs, 1006 * kMs, 1.25, -4);
    ASSERT_EQ(s_rec.events.size(), 2u);
    // These references point into the recorder's vector and are valid only until reset() below,
    // which appends a release and may move the storage. That is why the release is fetched anew
    // through back().
    const PSXModMouseEvent &began = s_rec.events[0], &moved = s_rec.events[1];
    EXPECT_EQ(began.struct_size, 32u);
    EXPECT_EQ(began.time_ns, 1000 * kMs);
    EXPECT_EQ(moved.kind, 2u);
    // The record carries the event's own stamp, 1005 ms, and not the 1006 ms at which the host
    // delivered it.
    EXPECT_EQ(moved.time_ns, 1005 * kMs);
    EXPECT_EQ(moved.dx, 1.25);
    EXPECT_EQ(moved.dy, -4.0);
    // A release through reset() has no input event behind it, so its time and motion are zero.
    policy_.reset();
    const PSXModMouseEvent &released = s_rec.events.back();
    EXPECT_EQ(released.kind, 0u);
    EXPECT_EQ(released.time_ns, 0u);
    EXPECT_EQ(released.dx, 0.0);
}

// Each case starts from a fresh capture at 1000 ms and adds one reason to let go. The mod must get
// a single release and the capture must end in that same step.
TEST_F(LocalMouseScript, LettingGo)
{
    const struct {
        const char *what;
        std::vector<Step> after_capture; // the capture is made at 1000 ms
    } cases[] = {
        {"a menu opens", {{kUpdate, 0, 1016, kMenu, 0, 0, 0, {0}, false}}},
        {"focus lost", {{kUpdate, 0, 1016, kUnfocused, 0, 0, 0, {0}, false}}},
        {"the physical stick moved", {{kUpdate, 0, 1016, kStickMoved, 0, 0, 0, {0}, false}}},
        {"Start held", {{kUpdate, 0, 1016, kStartHeld, 0, 0, 0, {0}, false}}},
        {"a digital pad", {{kUpdate, 0, 1016, kDigital, 0, 0, 0, {0}, false}}},
        {"a remote pad frame", {{kUpdate, 0, 1016, kRemote, 0, 0, 0, {0}, false}}},
        {"the gate closes", {{kGateOff, 0, 0, 0, 0, 0, 0, {}, true}, {kUpdate, 0, 1016, kReady, 0, 0, 0, {0}, false}}},
        {"no frame for 300 ms", {{kUpdate, 0, 1300, kReady, 0, 0, 0, {0}, false}}},
        {"the clock went back", {{kUpdate, 0, 900, kReady, 0, 0, 0, {0}, false}}},
        {"Escape", {{kDown, 1001, 1001, ESC, 0, 0, 1, {0}, false}}},
        {"motion stamped 300 ms ago", {{kMove, 1001, 1301, 0, 1, 1, 0, {0}, false}}},
        {"motion from the future", {{kMove, 1002, 1001, 0, 1, 1, 0, {0}, false}}},
        {"motion older than the last accepted event",
         {{kMove, 1005, 1006, 0, 1, 1, 0, {2}, true}, {kMove, 1004, 1007, 0, 1, 1, 0, {0}, false}}},
        {"motion that is not finite",
         {{kMove, 1001, 1001, 0, std::numeric_limits<double>::infinity(), 0, 0, {0}, false}}},
        {"motion beyond 1e9", {{kMove, 1001, 1001, 0, 0, -2e9, 0, {0}, false}}},
        {"the button came up unseen", {{kSyncLeft, 0, 1002, 0, 0, 0, 0, {0}, false}}},
    };
    for (const auto &c : cases) {
        // All cases run inside one test, so the fixture's set-up is called by hand to give each a
        // new policy and recorder.
        SetUp();
        install();
        // The shared opening: a ready frame and a click at 1000 ms. Ages count from here, so an
        // update at 1300 is a 300 ms gap, and motion stamped 1001 but handled at 1301 is 300 ms
        // old.
        std::vector<Step> steps = {{kUpdate, 0, 1000, kReady}, {kDown, 1000, 1000, L, 0, 0, 1, {1}, true}};
        steps.insert(steps.end(), c.after_capture.begin(), c.after_capture.end());
        run(c.what, steps);
        policy_.clear();
    }
}

TEST_F(LocalMouseScript, APressThatCannotCapture)
{
    const struct {
        const char *what;
        Frame frame;
        uint64_t t_ms;
        int gate;
        std::vector<Step> steps;
    } cases[] = {
        {"a press stamped 300 ms ago releases", kReady, 700, 1, {}},
        {"a menu is open", kMenu, 1000, 1, {}},
        {"the gate is closed", kReady, 1000, 0, {}},
    };
    for (const auto &c : cases) {
        SetUp();
        install();
        // Set after install() and before the update, so the policy meets the closed gate with its
        // first frame.
        s_rec.gate = c.gate;
        policy_.update(1000 * kMs, frame(c.frame));
        // The first update may send a release of its own, as it does with a menu open; dropping it
        // leaves only what the press causes.
        kinds_sent();
        // A stale press sends a release even though nothing was captured, while a menu or a closed
        // gate makes the press do nothing at all.
        const bool stale = c.t_ms != 1000;
        run(c.what, {{kDown, c.t_ms, 1000, L, 0, 0, 0, stale ? std::vector<uint32_t>{0} : std::vector<uint32_t>{},
                      false}});
        EXPECT_EQ(s_rec.host, std::vector<std::string>{}) << c.what << ": no capture asked for";
        policy_.clear();
    }
    // The press made in the menu is remembered as held, so the second press at 1017 is not a new
    // one. The repeat at 1019 does not count either. Capture waits for a real press after a
    // release, at 1020, and another press at 1021 changes nothing.
    SetUp();
    install();
    run("a button held down from a menu does not capture until pressed again",
        {
            {kUpdate, 0, 1000, kMenu, 0, 0, 0, {0}, false},
            {kDown, 1000, 1000, L, 0, 0, 0, {}, false},
            {kUpdate, 0, 1016, kReady},
            {kDown, 1017, 1017, L, 0, 0, 0, {}, false},
            {kUp, 1018, 1018, L, 0, 0, 0, {}, false},
            {kRepeat, 1019, 1019, L, 0, 0, 0, {}, false},
            {kUp, 1019, 1019, L, 0, 0, 0, {}, false},
            {kDown, 1020, 1020, L, 0, 0, 1, {1}, true},
            {kDown, 1021, 1021, L, 0, 0, 0, {}, true},
        });
}

// A click whose capture fails is still consumed, answering 1, but the mod hears a release instead
// of a beginning. The button coming up is consumed as well, and a new click tries again.
TEST_F(LocalMouseScript, ACaptureThatFailsLeavesNativeControls)
{
    install();
    s_rec.capture_succeeds = false;
    run("two failed captures",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, L, 0, 0, 1, {0}, false},
            {kUp, 1010, 1010, L, 0, 0, 1, {0}, false},
            {kDown, 1020, 1020, L, 0, 0, 1, {0}, false},
        });
    // A failed attempt is followed by an explicit capture off. The second attempt repeats the
    // suppression and both capture calls, without the notice.
    EXPECT_EQ(s_rec.host, (std::vector<std::string>{"suppress 1", "capture on", "capture off",
                                                   "notice Mouse capture failed; native controls remain active",
                                                   "suppress 1", "capture on", "capture off"}))
        << "the notice is shown once";
}

TEST_F(LocalMouseScript, SampleAnswers)
{
    // An answer is used only if its size is still 16, its active flag is 0 or 1 and its axes fit a
    // byte: 255 is taken, 256 lets go. A refused answer leaves the stick centred, and so does an
    // inactive one, which keeps the capture.
    const struct {
        const char *what;
        PSXModMouseSample answer;
        uint8_t x, y;
        bool keeps_capture;
    } cases[] = {
        {"active", {16, 1, 255, 0}, 255, 0, true},
        {"inactive leaves the stick", {16, 0, 10, 10}, 0x80, 0x80, true},
        {"x = 256 releases", {16, 1, 256, 0}, 0x80, 0x80, false},
        {"active 2 releases", {16, 2, 1, 1}, 0x80, 0x80, false},
        {"a changed size releases", {12, 1, 1, 1}, 0x80, 0x80, false},
    };
    for (const auto &c : cases) {
        SetUp();
        install();
        s_rec.answer = c.answer;
        run(c.what, {{kUpdate, 0, 1000, kReady},
                     {kDown, 1000, 1000, L, 0, 0, 1, {1}, true},
                     {kSample, 0, 1001, 0, 0, 0, 0,
                      c.keeps_capture ? std::vector<uint32_t>{} : std::vector<uint32_t>{0}, c.keeps_capture}});
        EXPECT_EQ(x_, c.x) << c.what;
        EXPECT_EQ(y_, c.y) << c.what;
        policy_.clear();
    }
    SetUp();
    install();
    run("no sample without a capture", {{kUpdate, 0, 1000, kReady}, {kSample, 0, 1001, 0}});
    // The mod's sample callback is not called at all without a capture, rather than called and its
    // answer ignored.
    EXPECT_EQ(s_rec.samples, 0);
}

TEST_F(LocalMouseScript, HoldControls)
{
    install(2); // left Alt holds
    // Alt means nothing before the capture. Once captured, a press begins the hold, a repeat does
    // not begin it twice, and the right button has no effect in this mode. The last release is
    // stamped 0 and still ends the hold instead of counting as stale.
    run("hold with left Alt",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, ALT, 0, 0, 0, {}, false},
            {kUp, 1001, 1001, ALT, 0, 0, 0, {}, false},
            {kDown, 1002, 1002, L, 0, 0, 1, {1}, true},
            {kDown, 1003, 1003, ALT, 0, 0, 0, {3}, true},
            {kRepeat, 1004, 1004, ALT, 0, 0, 0, {}, true},
            {kUp, 1005, 1005, ALT, 0, 0, 0, {4}, true},
            {kDown, 1006, 1006, R, 0, 0, 0, {}, true},
            {kDown, 1007, 1007, ALT, 0, 0, 0, {3}, true},
            {kUp, 0, 1008, ALT, 0, 0, 0, {4}, true},
        });
    EXPECT_EQ(policy_.hold_control(), ALT);

    SetUp();
    install(1); // the right button holds
    // The right button was already down when the capture began, so its release at 1002 ends
    // nothing; a new press at 1003 starts the hold. The menu then sends one release, with no
    // separate end of hold.
    run("the right button holds after the capture; a menu lets go",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, R, 0, 0, 0, {}, false},
            {kDown, 1001, 1001, L, 0, 0, 1, {1}, true},
            {kUp, 1002, 1002, R, 0, 0, 0, {}, true},
            {kDown, 1003, 1003, R, 0, 0, 0, {3}, true},
            {kUpdate, 0, 1004, kMenu, 0, 0, 0, {0}, false},
        });
}

// A hold control that player one has bound in the key bindings stays with that binding. The mouse
// can still be captured, but the hold does not begin.
TEST_F(LocalMouseScript, AHoldKeyBoundToPlayerOneNeverEngages)
{
    install(1);
    run("bound hold key",
        {
            {kUpdate, 0, 1000, kHoldBound},
            {kUpdate, 0, 1016, kHoldBound},
            {kDown, 1016, 1016, L, 0, 0, 1, {1}, true},
            {kDown, 1017, 1017, R, 0, 0, 0, {}, true},
            {kUpdate, 0, 1032, kHoldBound, 0, 0, 0, {}, true},
        });
    // Three bound frames give one notice. A frame without the binding arms it again, so the next
    // bound frame brings the count to two.
    EXPECT_EQ(std::count(s_rec.host.begin(), s_rec.host.end(), "notice Mouse hold disabled: control is bound to P1"),
              1);
    run("unbound, then bound again", {{kUpdate, 0, 1048, kReady, 0, 0, 0, {}, true},
                                       {kUpdate, 0, 1064, kHoldBound, 0, 0, 0, {}, true}});
    EXPECT_EQ(std::count(s_rec.host.begin(), s_rec.host.end(), "notice Mouse hold disabled: control is bound to P1"),
              2)
        << "re-armed after the binding went away";

    SetUp();
    install(1);
    // Binding the control in the middle of a hold ends the hold with kind 4 and leaves the capture
    // in place.
    run("bound while held: the hold ends",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, L, 0, 0, 1, {1}, true},
            {kDown, 1001, 1001, R, 0, 0, 0, {3}, true},
            {kUpdate, 0, 1016, kHoldBound, 0, 0, 0, {4}, true},
        });
}

// With both settings on, Start, a closed gate and a frame gap no longer give the mouse back. The
// mod gets one release, the capture stays, and a later ready frame resumes it.
TEST_F(LocalMouseScript, PersistentCaptureAcrossTransitionsSuspends)
{
    install();
    policy_.persistent_capture(true);
    policy_.capture_across_transitions(true);
    // Each of the two settings sends a release when changed; both are dropped before the script.
    kinds_sent();
    // Motion at 1033 is swallowed while Start suspends the capture. After the resume at 1048,
    // motion stamped 1040 is dropped because it predates the resume, and the one stamped 1049 gets
    // through. The 320 ms gap from 1080 to 1400 suspends again, and 1416 resumes.
    run("suspended through Start, a closed gate and a gap, resumed after each",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, L, 0, 0, 1, {1}, true},
            {kUp, 1001, 1001, L, 0, 0, 1, {}, true},
            {kUpdate, 0, 1016, kStartHeld, 0, 0, 0, {0}, true},
            {kUpdate, 0, 1032, kStartHeld, 0, 0, 0, {}, true},
            {kMove, 1033, 1033, 0, 1, 1, 0, {}, true},
            {kUpdate, 0, 1048, kReady, 0, 0, 0, {}, true},
            {kMove, 1040, 1049, 0, 1, 1, 0, {}, true},
            {kMove, 1049, 1049, 0, 1, 1, 0, {2}, true},
            {kGateOff, 0, 0, 0, 0, 0, 0, {}, true},
            {kUpdate, 0, 1064, kReady, 0, 0, 0, {0}, true},
            {kGateOn, 0, 0, 0, 0, 0, 0, {}, true},
            {kUpdate, 0, 1080, kReady, 0, 0, 0, {}, true},
            {kUpdate, 0, 1400, kReady, 0, 0, 0, {0}, true},
            {kUpdate, 0, 1416, kReady, 0, 0, 0, {}, true},
        });
    EXPECT_FALSE(policy_.suspended());
    // Moving the physical stick is not a transition: it ends the capture for good, even in this
    // mode.
    run("a moved stick still lets go", {{kUpdate, 0, 1432, kStickMoved, 0, 0, 0, {0}, false}});
    EXPECT_EQ(s_rec.host.back(), "capture off");
}

TEST_F(LocalMouseScript, PersistentCaptureKeepsTheMouseAfterTheClick)
{
    install();
    policy_.persistent_capture(true);
    kinds_sent();
    // The release that belongs to the capturing click is consumed but ends nothing, and later
    // clicks answer 0. The last release is stamped 1025, older than the event accepted at 1030,
    // and such a step back in time still lets go.
    run("persistent capture",
        {
            {kUpdate, 0, 1000, kReady},
            {kDown, 1000, 1000, L, 0, 0, 1, {1}, true},
            {kUp, 1010, 1010, L, 0, 0, 1, {}, true},
            {kDown, 1020, 1020, L, 0, 0, 0, {}, true},
            {kUp, 1030, 1030, L, 0, 0, 0, {}, true},
            {kUp, 1025, 1040, L, 0, 0, 0, {0}, false},
        });
}

// ---- The host layer ----
class LocalMouseHostLayer : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // Emptied after the base set-up, so anything recorded up to then is not counted in the
        // test.
        s_rec = {};
    }
};

TEST_F(LocalMouseHostLayer, RegistrationIsCheckedAndOnlyOneIsTaken)
{
    const PSXModMousePolicy good = mod_policy(1);
    // Four copies of a good policy, each broken in one place, so a refusal can be traced to that
    // field.
    PSXModMousePolicy small = good, hold = good, no_gate = good, no_sample = good;
    small.struct_size = 28;
    hold.hold_mode = 3;
    no_gate.gate = nullptr;
    no_sample.sample = nullptr;
    const struct {
        const char *what;
        const PSXModMousePolicy *policy;
        unsigned size;
    } refused[] = {
        {"null", nullptr, 0}, {"a short record", &small, 28}, {"hold mode 3", &hold, 32},
        {"no gate", &no_gate, 32}, {"no sample callback", &no_sample, 32},
    };
    for (const auto &r : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_local_mouse_policy(r.policy), 0) << r.what;
        // The reasons share one message; only the reported size differs, and it is 0 when there is
        // no record to read it from.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "velmorant: local mouse policy rejected (null/invalid, struct_size " + std::to_string(r.size) +
                      " expected 32, or one is already registered)\n")
            << r.what;
        EXPECT_EQ(psx_local_mouse_installed(), 0) << r.what;
    }
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0) << "no policy";
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&good), 1);
    EXPECT_EQ(psx_local_mouse_installed(), 1);
    // A successful registration at once sends a release, so the mod starts from a known state.
    EXPECT_EQ(kinds_sent(), std::vector<uint32_t>{0});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&good), 0) << "a second registration";
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // The setting takes only 0 or 1. A refused value sends no event, and neither does the refused
    // second registration, so the two releases checked below come from the two accepted settings.
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 1);
    EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(0), 1);
    EXPECT_EQ(kinds_sent(), (std::vector<uint32_t>{0, 0})) << "each setting lets go first";
    // Clearing sends a last release and frees the single place, which lets the registration below
    // succeed.
    psx_local_mouse_clear();
    EXPECT_EQ(kinds_sent(), std::vector<uint32_t>{0});
    EXPECT_EQ(psx_local_mouse_installed(), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&good), 1) << "a new session takes a new policy";
}

TEST_F(LocalMouseHostLayer, ControlsMapToKeyboardBindingCodes)
{
    // Mouse buttons map to 512 plus their number, so control 1 is 513 and control 5 is 517.
    // Controls 6 and 7 map to the SDL scancodes of Escape, 41, and left Alt, 226. Numbers outside
    // 1 to 7 give 0.
    const std::pair<uint32_t, int> codes[] = {{1, 513}, {2, 514}, {5, 517}, {6, 41}, {7, 226}, {0, 0}, {8, 0}};
    for (const auto &[control, code] : codes)
        EXPECT_EQ(psx::mouse_control_code(control), code) << control;
}

// The event starts zeroed, so the repeat flag is 0 and it counts as a real press.
SDL_Event key_event(Uint32 type, SDL_Scancode code)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

// The window id stays 0, so the event names no window.
SDL_Event button_event(Uint32 type, Uint8 button)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    return e;
}

// With no policy installed, the filter consumes an event only while its control is suppressed. The
// press is consumed and keeps the suppression, the release is consumed and clears it, and the next
// press passes through. The steps depend on each other and must run in this order.
TEST_F(LocalMouseHostLayer, WithoutAPolicyEventsOnlyKeepSuppressions)
{
    psx_keybinds_suppress_control(1, SDL_SCANCODE_ESCAPE);
    psx_keybinds_suppress_control(1, 515); // the right mouse button
    const struct {
        const char *what;
        SDL_Event event;
        int consumed;
    } steps[] = {
        {"Escape down, suppressed", key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), 1},
        {"Escape up clears it", key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE), 1},
        {"Escape down again", key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), 0},
        {"another key", key_event(SDL_KEYDOWN, SDL_SCANCODE_A), 0},
        {"right button down", button_event(SDL_MOUSEBUTTONDOWN, 3), 1},
        {"right button up", button_event(SDL_MOUSEBUTTONUP, 3), 1},
        {"right button again", button_event(SDL_MOUSEBUTTONDOWN, 3), 0},
        {"button 6 is no control", button_event(SDL_MOUSEBUTTONDOWN, 6), 0},
    };
    for (const auto &s : steps)
        EXPECT_EQ(psx_local_mouse_event(&s.event), s.consumed) << s.what;
    // A null event is not consumed.
    EXPECT_EQ(psx_local_mouse_event(nullptr), 0);
}

TEST_F(LocalMouseHostLayer, WithoutAWindowNothingIsCaptured)
{
    const PSXModMousePolicy policy = mod_policy();
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&policy), 1);
    kinds_sent();
    psx_local_mouse_begin(nullptr, 1);
    const SDL_Event press = button_event(SDL_MOUSEBUTTONDOWN, 1);
    EXPECT_EQ(psx_local_mouse_event(&press), 0) << "a press off the game window";
    uint8_t x = 0x80, y = 0x80;
    // 0xFFFF is a pad with no button held, so the missing window is what stops the capture here.
    psx_local_mouse_pad(true, true, 0xFFFF, &x, &y);
    EXPECT_EQ(x, 0x80);
    EXPECT_EQ(s_rec.samples, 0);
    // Releases may arrive in whatever number; a kind other than 0 would mean that a capture had
    // begun.
    for (uint32_t kind : kinds_sent())
        EXPECT_EQ(kind, 0u) << "no capture without a focused window";
}

} // namespace
