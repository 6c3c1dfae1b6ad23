// The presenter's test bench: an injected clock, a recorder that stands in
// for every service the presenter reaches (noting each action it is asked
// for, answering the queries from a script), and a fixture that puts the
// presenter, its settings and the cadence back to a known state.
#pragma once

#include "present/host_timing.h"
#include "present/present_hooks.h"
#include "present/vblank_presenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace present_test {

// A clock in nanoseconds. Every read moves it on by read_step (so that spin
// waits end), every sleep by the time asked plus oversleep_ns.
struct FakeClock {
    uint64_t now = 1000000000000ull;
    uint64_t frequency = 1000000000ull;
    uint64_t read_step = 10;
    uint64_t oversleep_ns = 0;
    bool timer_fails = false;        // the precise timer cannot be used
    std::vector<unsigned> sleeps_us; // precise sleeps asked for
    std::vector<unsigned> coarse_ms; // millisecond fallbacks
    uint64_t tick_ms = 0;            // the system tick count
};

FakeClock &fake_clock();
// Puts the fake clock behind the timing functions (keeping its time).
void install_fake_clock();

// The queries' answers the recorder gives.
struct Script {
    int override_port[3] = {-1, -1, -1}; // by port number
    int mash = -1;                       // the self-check's mash word, or none
    bool replay_input = false;
    int drain = 1;
    int pause_depth = 0; // loops lower it by one per run
    bool runtime_menu_open = false;
    bool savestate_menu_open = false;
    bool rewind_open = false;
    bool local_mouse = false;
    bool selfcheck_input_locked = false;
    bool pad2_connected = false;
    bool window = false;
    bool focus = true;
    int display = 0;
    double panel_hz = 0.0;
    double panel_max_hz = 0.0;
    bool renderer = false;
    bool game_started = true;
    bool loading = false;
    bool data_read = false;
    uint32_t decodes = 0;
    bool xa = false;
    bool ff_key = false;      // the keyboard's fast-forward binding
    bool ff_pad_hold = false; // the pad's hold binding
    bool ff_pad_toggle = false;
    int disc_poll = 0;
    bool interpolation_owns_cadence = false;
    uint64_t present_cost_ns = 0; // clock time the present takes
};

Script &script();
// The actions noted so far, oldest first, and an empty list.
std::vector<std::string> take_calls();
// The on-screen messages shown so far.
std::vector<std::string> &messages();
// Display probes so far.
int &probes();

// The recorder as a full hook table.
PresentHostHooks recorder_hooks();

// Puts the presenter on the recorder and the fake clock with default
// settings, NTSC cadence and a fresh session; stop_bench puts the console's
// wiring and the real clock back.
void start_bench();
void stop_bench();

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings from the defaults with the changes of edit.
    template <class Edit> static void configure(Edit edit)
    {
        PresentSettings s;
        edit(s);
        present_configure(s);
    }
    // A window (no real one: the recorder answers for it) on a panel of hz.
    static void windowed(double panel_hz);
    // n vblanks through the wrapper.
    static void run_vblanks(int n);
    // The present calls among calls.
    static int presents(const std::vector<std::string> &calls);
};

} // namespace present_test
