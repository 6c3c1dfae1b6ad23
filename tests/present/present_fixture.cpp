// The presenter's test bench (see present_fixture.h).
#include "present_fixture.h"

#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"
#include "host/startup/console_wiring.h"
#include "present/fast_forward.h"
#include "present/present_cadence.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace present_test {

namespace {

// Records what the presenter asks of its host and scripts the answers it gets back. Most action
// hooks append a line to s_calls, query hooks read s_script, and a test sets the script, runs
// vblanks and then compares the drained log. Time comes from s_clock, which moves on with reads,
// sleeps and the scripted cost of a present, so waits end without real delay. This state is shared
// by the whole process: start_bench has to reset it before a test, and stop_bench takes the
// recorder and the fake clock away again.
std::vector<std::string> s_calls;
std::vector<std::string> s_messages;
Script s_script;
FakeClock s_clock;
int s_probes = 0;

// Formats like printf into a fixed buffer: text beyond 127 characters is cut, and the line is
// still terminated. Arguments pass through varargs, so each must match its format exactly.
void note(const char *format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

// ---- The clock ----
uint64_t clock_counter()
{
    // The reader gets the time before the step: with now at 1000 and the default step of 10 it
    // sees 1000, and the next read sees 1010.
    const uint64_t t = s_clock.now;
    s_clock.now += s_clock.read_step;
    return t;
}
uint64_t clock_frequency()
{
    return s_clock.frequency;
}
int clock_timer_sleep(unsigned us)
{
    // A failing timer returns before anything is recorded or moved, so sleeps_us lists only sleeps
    // that took place and the clock stands still.
    if (s_clock.timer_fails)
        return -1;
    s_clock.sleeps_us.push_back(us);
    // The request is widened to 64 bits and multiplied before the division, so nothing is lost to
    // rounding early: 500 us at the default frequency adds 500000 ticks. oversleep_ns is added as
    // ticks, which are nanoseconds at that frequency.
    s_clock.now += uint64_t{us} * s_clock.frequency / 1000000u + s_clock.oversleep_ns;
    return 0;
}
void clock_coarse_sleep(unsigned ms)
{
    s_clock.coarse_ms.push_back(ms);
    s_clock.now += uint64_t{ms} * s_clock.frequency / 1000u;
}
uint64_t clock_tick_ms()
{
    // This count is separate from now: sleeps and reads leave it alone, and a test moves it by
    // hand.
    return s_clock.tick_ms;
}

// A loop that runs lowers the pause depth, as leaving the pause would.
void leave_pause(const char *name)
{
    // The run is noted first, then the depth drops, never below zero. A depth of 2 therefore takes
    // two runs to clear, and a caller that loops while the depth is positive comes to an end.
    note("%s", name);
    if (s_script.pause_depth > 0)
        --s_script.pause_depth;
}

void debug_poll()
{
    // The cast makes the argument fit %llu whatever integer type the frame count has.
    note("debug_poll frame=%llu", static_cast<unsigned long long>(s_frame_count));
}

} // namespace

FakeClock &fake_clock()
{
    return s_clock;
}

void install_fake_clock()
{
    const HostClockHooks hooks = {clock_counter, clock_frequency, clock_timer_sleep, clock_coarse_sleep,
                                  clock_tick_ms};
    host_clock_install(&hooks);
}

Script &script()
{
    return s_script;
}

std::vector<std::string> take_calls()
{
    std::vector<std::string> calls;
    // Swapping with an empty list hands the lines over and clears the log in one step, so a second
    // call returns only what was noted in between.
    calls.swap(s_calls);
    return calls;
}

std::vector<std::string> &messages()
{
    return s_messages;
}

int &probes()
{
    return s_probes;
}

PresentHostHooks recorder_hooks()
{
    // Hooks not assigned below stay null. The lambdas capture nothing and reach the log, script
    // and clock through the file's statics, so changing the script takes effect at the next query
    // without installing the table again.
    PresentHostHooks h = {};
    h.selfcheck_input_locked = [] { return int{s_script.selfcheck_input_locked}; };
    h.selfcheck_replay_input = [] { return int{s_script.replay_input}; };
    // The word is written even when there is none; the result tells the two apart. A mash word of
    // 0 counts as present, and only a negative one means none.
    h.selfcheck_mash_override = [](int *buttons) {
        *buttons = s_script.mash;
        return int{s_script.mash >= 0};
    };
    // The port indexes a three-entry array directly, so it must be 0 to 2.
    h.input_override = [](int port) {
        note("input_override %d", port);
        return s_script.override_port[port];
    };
    h.frame_stamp = [](uint32_t frame) { note("frame_stamp %u", frame); };
    h.readiness_tick = [] { note("readiness_tick"); };
    h.frame_reports = [] { note("frame_reports"); };
    h.report_pacer_wait = [](uint64_t) { note("report_pacer_wait"); };
    h.vblank_end = [](int turbo, int reached) { note("vblank_end turbo=%d present=%d", turbo, reached); };
    h.overlay_tick = [] { note("overlay_tick"); };
    h.disc_request = [](int *index) {
        note("disc_request");
        *index = 0;
        return 0;
    };
    h.disc_tray_poll = [](int, int) {
        note("disc_tray_poll");
        return s_script.disc_poll;
    };
    h.local_mouse_installed = [] { return int{s_script.local_mouse}; };
    h.local_mouse_begin = [](int) { note("local_mouse_begin"); };
    h.shortcut_claims = [] { note("shortcut_claims"); };
    h.drain_events = [] {
        note("drain_events");
        return s_script.drain;
    };
    h.update_gamepads = [] { note("update_gamepads"); };
    h.pump_events = [] { note("pump_events"); };
    h.pause_service = [] { note("pause_service"); };
    h.pad_toggles = [] { note("pad_toggles"); };
    // Only kinds 2 and 3 are scripted, as hold and toggle; every other kind reads as not pressed,
    // and the second argument is ignored.
    h.hotkey_down = [](int kind, int) {
        return int{kind == 2 ? s_script.ff_pad_hold : kind == 3 ? s_script.ff_pad_toggle : false};
    };
    h.fast_forward_key_down = [] { return int{s_script.ff_key}; };
    h.rewind_frame = [](uint32_t) { note("rewind_frame"); };
    h.runtime_menu_open = [] { return int{s_script.runtime_menu_open}; };
    h.runtime_menu_loop = [] { note("runtime_menu_loop"); };
    h.savestate_menu_open = [] { return int{s_script.savestate_menu_open}; };
    h.savestate_menu_loop = [] { note("savestate_menu_loop"); };
    h.rewind_open = [] { return int{s_script.rewind_open}; };
    h.rewind_loop = [] { note("rewind_loop"); };
    h.pause_depth = [] { return s_script.pause_depth; };
    h.pause_loop = [] { leave_pause("pause_loop"); };
    // Messages go to their own list as text, a space and the duration, so "A" shown for 1500 ms is
    // stored as "A 1500".
    h.osd_message = [](const char *text, int ms) { s_messages.push_back(std::string(text) + " " + std::to_string(ms)); };
    h.netplay_finish_frame = [] { note("netplay_finish_frame"); };
    h.controller_source_begin = [] { note("controller_source_begin"); };
    h.sample_pads = [](int override) { note("sample_pads %d", override); };
    h.apply_override = [](int buttons) { note("apply_override %04x", buttons); };
    h.set_pad_state = [](int slot, int buttons) { note("set_pad_state %d %d", slot, buttons); };
    h.pad_connected = [](int) { return int{s_script.pad2_connected}; };
    // Connecting changes the script itself, so later pad_connected queries answer 1, as they would
    // after a real connection. The slot is noted but does not select a separate state.
    h.pad_connect_digital = [](int slot) {
        note("pad_connect_digital %d", slot);
        s_script.pad2_connected = true;
    };
    h.env_pad_hold = [] { note("env_pad_hold"); };
    h.selfcheck_finish_frame = [] { note("selfcheck_finish_frame"); };
    h.rumble = [] { note("rumble"); };
    h.latency_frame_begin = [] { note("latency_frame_begin"); };
    h.latency_mark = [](int stage) { note("latency_mark %d", stage); };
    h.latency_restamp_input = [] { note("latency_restamp_input"); };
    h.latency_set_present_mode = [](int interval) { note("latency_set_present_mode %d", interval); };
    h.cdrom_boost_vblank = [] { note("cdrom_boost_vblank"); };
    h.cdrom_load_in_progress = [] { return int{s_script.loading}; };
    h.cdrom_data_read_active = [] { return int{s_script.data_read}; };
    h.cdrom_xa_stream_active = [] { return int{s_script.xa}; };
    h.mdec_decode_count = [] { return s_script.decodes; };
    h.audio_handoff = [](int ff, int turbo, int skip) { note("audio_handoff %d %d %d", ff, turbo, skip); };
    h.mod_frame_hooks = [] { note("mod_frame_hooks"); };
    h.display_aspect = [] { note("display_aspect"); };
    h.widescreen_projection = [] { note("widescreen_projection"); };
    h.selfcheck_flush_load = [] { note("selfcheck_flush_load"); };
    h.gl_set_swap_interval = [](int interval) { note("gl_set_swap_interval %d", interval); };
    h.vk_set_present_mode = [](int interval) { note("vk_set_present_mode %d", interval); };
    h.gl_frame_boundary = [] { note("gl_frame_boundary"); };
    h.gl_interpolation_owns_cadence = [] { return int{s_script.interpolation_owns_cadence}; };
    h.window_exists = [] { return int{s_script.window}; };
    h.window_has_focus = [] { return int{s_script.focus}; };
    h.window_display = [] { return s_script.display; };
    // Probes are counted rather than noted, so a test can check how often the display is asked
    // without extra lines in the call log.
    h.display_refresh = [](int, double *hz, double *max_hz) {
        ++s_probes;
        *hz = s_script.panel_hz;
        *max_hz = s_script.panel_max_hz;
    };
    h.renderer_exists = [] { return int{s_script.renderer}; };
    h.set_render_vsync = [](int on) { note("set_render_vsync %d", on); };
    // Moving the clock here makes a slow present visible to pacing: a cost of 4000000 puts the
    // next clock read 4 ms later at the default frequency.
    h.present_frame = [] {
        note("present_frame");
        s_clock.now += s_script.present_cost_ns;
    };
    return h;
}

void start_bench()
{
    // The script returns to its defaults before the recorder is installed, so no hook called
    // during the set-up answers from the previous test.
    s_script = Script{};
    s_calls.clear();
    s_messages.clear();
    s_probes = 0;
    // A fresh clock whose time still moves on, far from every earlier probe
    // and deadline.
    const uint64_t now = std::max(s_clock.now, FakeClock{}.now) + 1000000000000ull;
    // The new time had to be worked out before this line wipes the old one. The maximum covers a
    // test that set now below the default start, and the added ticks are 1000 seconds at the
    // default frequency.
    s_clock = FakeClock{};
    s_clock.now = now;
    install_fake_clock();
    const PresentHostHooks hooks = recorder_hooks();
    present_host_hooks_install(&hooks);
    PsxHostHooks host = {};
    host.debug_poll = debug_poll;
    host.trace_game_started = [] { return int{s_script.game_started}; };
    psx_host_hooks_install(&host);
    present_configure(PresentSettings{});
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    present_cadence_reset();
    g_manual_turbo_latched = 0;
    present_reset();
    sdl_vblank_present(); // clears the edge and turbo state of earlier tests
    // The warm-up vblank leaves traces of its own, so the session, the call log and the messages
    // are cleared once more before the test body starts.
    present_reset();
    take_calls();
    s_messages.clear();
}

void stop_bench()
{
    // Both null installs come before psx_console_wire, so they cannot undo anything that it
    // installs.
    present_host_hooks_install(nullptr);
    host_clock_install(nullptr);
    psx_console_wire();
    present_configure(PresentSettings{});
}

void PresenterTest::SetUp()
{
    start_bench();
}

void PresenterTest::TearDown()
{
    stop_bench();
}

void PresenterTest::windowed(double panel_hz)
{
    // The window and its rate must be scripted before the refresh, which gets its answers from
    // them. Afterwards only the call log is emptied; s_probes keeps any probe made here, so tests
    // should compare differences.
    s_script.window = true;
    s_script.panel_hz = panel_hz;
    refresh_host_display_cadence(1, 1);
    take_calls();
}

void PresenterTest::run_vblanks(int n)
{
    for (int i = 0; i < n; ++i)
        sdl_vblank_present();
}

int PresenterTest::presents(const std::vector<std::string> &calls)
{
    // Whole lines are compared, so "vk_set_present_mode 1" does not count as a present.
    return static_cast<int>(std::count(calls.begin(), calls.end(), "present_frame"));
}

} // namespace present_test
