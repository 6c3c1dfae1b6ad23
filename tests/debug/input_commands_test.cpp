// The pad overrides as the frame loop reads them, the commands that set
// them and play scripted routes, and the commands that act on the host side
// of input: key and button events, the host pause and the debug keys.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "scoped_env.h"
#include "virtual_gamepad.h"

#include "core/time/video_timing.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_overrides.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/input/debug_input.h"
#include "host/input/input_config.h"
#include "mods/mod_runtime.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;

// Each word has one bit clear, bit 14 here and bit 6 in B, so the two can be told apart from each
// other, from 0xFFFF with no bit clear, and from the -1 that the readers return when nothing
// overrides the pad.
constexpr int A = 0xBFFF;
constexpr int B = 0xFFBF;

// The overrides live outside the fixture, so the debug state is cleared on both sides of each
// test. The tests drive them either by writing debug_overrides() directly or by sending command
// lines.
class PadOverrides : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
    }
    void TearDown() override
    {
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    // Parsing drops the order of the members, so tests that care about the exact text call
    // run_command themselves.
    static Json ask(const std::string &line) { return Json::parse(run_command(line)); }

    // The port words of n frames as the frame loop reads them: the frame
    // count moves first, then port 1, then port 2.
    static std::vector<int> frames(int n, int port = 1)
    {
        std::vector<int> words;
        for (int i = 0; i < n; ++i) {
            // The count moves before the reads, so a test that starts at frame 100 has its first
            // words read at frame 101. Both readers run in every round, whichever port is
            // returned, as they do in the frame loop.
            ++s_frame_count;
            const int p1 = debug_server_get_input_override();
            const int p2 = debug_server_get_input_override_port2();
            words.push_back(port == 1 ? p1 : p2);
        }
        return words;
    }

    // Writes the route straight into the overrides instead of using input_route_append and
    // input_route_start, since append refuses a step of 0 frames and one case needs such a step.
    // At least one step must be given, because the first one seeds the countdown.
    static void route(std::initializer_list<InputRouteStep> steps, int port = 1, uint64_t start = 0)
    {
        DebugOverrides &o = debug_overrides();
        o.route_count = 0;
        for (const InputRouteStep &s : steps)
            o.route[o.route_count++] = s;
        o.route_port = port;
        o.route_index = 0;
        o.route_remaining = static_cast<uint32_t>(o.route[0].frames);
        o.route_start_frame = start;
        o.route_active = 1;
    }
};

// arrange is a plain function pointer, so the lambdas in the table cannot capture anything and
// work on the global overrides. The length of words also sets how many frames the case runs.
struct ReaderCase {
    const char *what;
    void (*arrange)();
    int port;
    std::vector<int> words;
};

TEST_F(PadOverrides, TheReadersPlayWordsAndRoutesFrameByFrame)
{
    const ReaderCase cases[] = {
        {"a 3-frame word lasts 3 frames",
         [] {
             debug_overrides().input_override = A;
             debug_overrides().input_frames = 3;
         },
         1, {A, A, A, -1, -1}},
        {"a word without a frame count holds", [] { debug_overrides().input_override = A; }, 1, {A, A, A, A, A}},
        {"a port-2 word", [] { debug_overrides().input_override_p2 = B; }, 2, {B, B, B}},
        {"{3 A, 1 B} plays A A A B", [] { route({{3, A}, {1, B}}); }, 1, {A, A, A, B, -1, -1}},
        {"a 0-frame step holds", [] { route({{1, A}, {0, B}}); }, 1, {A, B, B, B, B, B}},
        {"a future start frame plays the plain override",
         [] {
             // The rounds of this case read frames 1 to 5. The route begins at frame 3 and lasts
             // two frames, so B fills frames 1 and 2, A frames 3 and 4, and B comes back at frame
             // 5.
             debug_overrides().input_override = B;
             route({{2, A}}, 1, 3);
         },
         1, {B, B, A, A, B}},
        {"a port-2 route leaves port 1",
         [] {
             debug_overrides().input_override = B;
             route({{2, A}}, 2);
         },
         1, {B, B, B}},
        {"a port-2 route drives port 2", [] { route({{2, A}}, 2); }, 2, {A, A, -1}},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases never run out, such as the held word and the 0-frame step, so each case has
        // to start from cleared state.
        test_debug::reset_debug_state();
        c.arrange();
        EXPECT_EQ(frames(static_cast<int>(c.words.size()), c.port), c.words);
    }
}

TEST_F(PadOverrides, OnlyPort1IsReportedAsDriven)
{
    EXPECT_EQ(debug_server_input_override_active(), 0);
    route({{5, A}}, 2);
    EXPECT_EQ(debug_server_input_override_active(), 0) << "a port-2 route";
    route({{5, A}}, 1);
    EXPECT_EQ(debug_server_input_override_active(), 1);
    test_debug::reset_debug_state();
    // Forced axes and an injected host gamepad count as driving port 1 even though no button word
    // is set; the reset in between makes each of them stand alone.
    debug_overrides().axis_override = 1;
    EXPECT_EQ(debug_server_input_override_active(), 1) << "forced axes";
    test_debug::reset_debug_state();
    debug_overrides().host_layer = 1;
    EXPECT_EQ(debug_server_input_override_active(), 1) << "an injected host gamepad";

    test_debug::reset_debug_state();
    debug_overrides().input_override = A;
    debug_overrides().input_frames = 1;
    frames(1);
    // The injected flag describes the latest read and not what is still queued. The one-frame word
    // is used up by the first round, yet the flag remains 1 until a second round finds nothing to
    // play.
    EXPECT_EQ(debug_server_pad_injected(), 1);
    frames(1);
    EXPECT_EQ(debug_server_pad_injected(), 0);
}

TEST_F(PadOverrides, ARouteWaitingForALoadPlaysAfterIt)
{
    EXPECT_EQ(ask(R"j({"cmd":"input_route_append","id":1,"frames":2,"buttons":"0xBFFF"})j")["steps"], 1);
    const Json start = ask(R"j({"cmd":"input_route_start","id":2,"after_load":1})j");
    EXPECT_EQ(start["waiting_for_load"], true);
    EXPECT_EQ(start["start_frame"], 0);
    // Two rounds pass with the route armed but unplayed. They use up none of its frames: after the
    // load both frames of A still come out before the -1.
    EXPECT_EQ(frames(2), (std::vector<int>{-1, -1}));
    debug_server_note_savestate_loaded();
    EXPECT_EQ(frames(3), (std::vector<int>{A, A, -1}));
}

struct CommandCase {
    const char *line;
    const char *reply; // the whole reply, without its newline
};

// Each case starts from cleared overrides at frame 100; pad_status shows
// what the command left.
TEST_F(PadOverrides, TheInputCommandsSetTheOverridesOrRefuseAndChangeNothing)
{
    struct Case {
        const char *line;
        const char *reply;
        const char *status_key; // a pad_status member, or a route_status one after "route."
        // A Json value lets one table hold numbers, booleans, strings and arrays. The comparison
        // also checks the kind, so the string "0xFFFF" does not equal the number 65535.
        Json expected;
    };
    // Out-of-range values are treated differently by field. set_input cuts a button word to 16
    // bits, so 0x1BFFF becomes 0xBFFF, while input_route_append refuses 65536. An axis above 255
    // becomes 255, but a negative one reads as the centre: lx 300 and ly -5 give 255 and 128. In
    // the arrays lx comes first and ry last. A press without a frame count lasts 2 frames.
    const Case cases[] = {
        {R"j({"cmd":"press","id":1,"buttons":"0xBFFF"})j", R"j({"id":1,"ok":true})j", "override_frames", 2},
        {R"j({"cmd":"press","id":1,"buttons":"0xBFFF"})j", R"j({"id":1,"ok":true})j", "override", 0xBFFF},
        {R"j({"cmd":"press","id":1,"buttons":-4})j", R"j({"id":1,"ok":false,"error":"missing buttons"})j", "override",
         -1},
        {R"j({"cmd":"set_input","id":2,"port":2,"buttons":"0x1BFFF"})j", R"j({"id":2,"ok":true})j", "override_p2",
         0xBFFF},
        {R"j({"cmd":"set_input","id":2,"port":2,"buttons":"0x1BFFF"})j", R"j({"id":2,"ok":true})j", "override", -1},
        {R"j({"cmd":"set_input","id":3,"layer":"host","pad_type":7})j", R"j({"id":3,"ok":true})j", "host_buttons",
         "0xFFFF"},
        {R"j({"cmd":"set_input","id":3,"layer":"host","buttons":"0x7FFF","lx":400,"lt":-3})j",
         R"j({"id":3,"ok":true})j", "host_axes", Json::array({255, 128, 128, 128})},
        {R"j({"cmd":"set_input","id":3,"layer":"host"})j", R"j({"id":3,"ok":true})j", "host_layer", true},
        {R"j({"cmd":"set_input","id":4,"connected":2})j",
         R"j({"id":4,"ok":false,"error":"connected must be -1 (automatic), 0, or 1"})j", "override", -1},
        {R"j({"cmd":"set_input","id":4,"buttons":"FFFF","pad_type":3})j",
         R"j({"id":4,"ok":false,"error":"pad_type must be -1 (automatic), 0, 1, or 2"})j", "override", -1},
        {R"j({"cmd":"set_input","id":4})j", R"j({"id":4,"ok":false,"error":"missing buttons"})j", "override", -1},
        {R"j({"cmd":"set_input","id":5,"buttons":"FFFE","lx":300,"ly":-5})j", R"j({"id":5,"ok":true})j",
         "override_axes", Json::array({255, 128, 128, 128})},
        {R"j({"cmd":"set_input","id":5,"buttons":"FFFE","ry":10})j", R"j({"id":5,"ok":true})j", "override_axes",
         Json::array({128, 128, 128, 10})},
        {R"j({"cmd":"set_input","id":5,"buttons":"FFFE","ry":10})j", R"j({"id":5,"ok":true})j", "override_axes_valid",
         true},
        {R"j({"cmd":"set_input","id":5,"buttons":"FFFE"})j", R"j({"id":5,"ok":true})j", "override_axes_valid", false},
        {R"j({"cmd":"set_input","id":5,"buttons":"FFFE","pad_type":1})j", R"j({"id":5,"ok":true})j",
         "override_pad_type", 1},
        {R"j({"cmd":"input_route_start","id":6})j", R"j({"id":6,"ok":false,"error":"input route is empty"})j",
         "route.active", false},
        {R"j({"cmd":"input_route_append","id":7,"frames":0,"buttons":1})j",
         R"j({"id":7,"ok":false,"error":"frames must be positive"})j", "route.steps", 0},
        {R"j({"cmd":"input_route_append","id":7,"frames":1,"buttons":65536})j",
         R"j({"id":7,"ok":false,"error":"buttons must be a 16-bit pad word"})j", "route.steps", 0},
        {R"j({"cmd":"input_route_append","id":7,"frames":1,"buttons":"0xBFFF"})j", R"j({"id":7,"ok":true,"steps":1})j",
         "route.steps", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        test_debug::reset_debug_state();
        s_frame_count = 100;
        // The reply is compared as text, so member order and the closing newline count too. For a
        // request with valid buttons but a bad pad_type, the status then shows that nothing was
        // stored before the check failed.
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n");
        const std::string key = c.status_key;
        const Json status = key.rfind("route.", 0) == 0 ? ask(R"j({"cmd":"input_route_status","id":9})j")
                                                        : ask(R"j({"cmd":"pad_status","id":9})j");
        // The member name is what follows the last dot. For "route.steps" the dot is at 5 and the
        // name starts at 6; for "override" rfind gives npos, and npos + 1 wraps to 0, so the whole
        // key is used.
        EXPECT_EQ(status[key.substr(key.rfind('.') + 1)], c.expected) << status.dump();
    }
}

TEST_F(PadOverrides, RoutesAreQueuedStartedAndStopped)
{
    s_frame_count = 100;
    // Fills the route to its capacity of 4096 steps, so that the next append is the first one
    // refused.
    for (int i = 0; i < 4096; ++i)
        run_command(R"j({"cmd":"input_route_append","id":1,"frames":1,"buttons":"0xFFFF"})j");
    EXPECT_EQ(ask(R"j({"cmd":"input_route_append","id":1,"frames":1,"buttons":1})j")["error"], "input route is full");
    EXPECT_EQ(ask(R"j({"cmd":"input_route_clear","id":2})j"), Json::parse(R"j({"id":2,"ok":true})j"));

    run_command(R"j({"cmd":"input_route_append","id":3,"frames":3,"buttons":"0xBFFF"})j");
    run_command(R"j({"cmd":"input_route_append","id":3,"frames":1,"buttons":"0xFFBF"})j");
    const Json refusals[] = {
        ask(R"j({"cmd":"input_route_start","id":4,"port":3})j"),
        ask(R"j({"cmd":"input_route_start","id":4,"after_load":2})j"),
        ask(R"j({"cmd":"input_route_start","id":4,"after_load":1,"at_frame":5})j"),
    };
    EXPECT_EQ(refusals[0]["error"], "port must be 1 or 2");
    EXPECT_EQ(refusals[1]["error"], "after_load must be 0 or 1 and cannot combine with at_frame");
    EXPECT_EQ(refusals[2]["error"], "after_load must be 0 or 1 and cannot combine with at_frame");
    EXPECT_EQ(ask(R"j({"cmd":"input_route_status","id":5})j")["active"], false);

    // Frame 500 is ahead of the count of 100, so the route is active but plays nothing; the three
    // rounds only take the count to 103.
    EXPECT_EQ(ask(R"j({"cmd":"input_route_start","id":6,"at_frame":500})j")["start_frame"], 500);
    EXPECT_EQ(frames(3), (std::vector<int>{-1, -1, -1})) << "nothing before frame 500";
    EXPECT_EQ(ask(R"j({"cmd":"input_route_append","id":7,"frames":1,"buttons":1})j")["error"],
              "input route is active");
    // Starting again is allowed while the route is active and replaces the port and the start
    // frame. Frame 50 has already passed, so the route starts at the current count, 103, not at
    // the frame asked for.
    EXPECT_EQ(run_command(R"j({"cmd":"input_route_start","id":8,"port":2,"at_frame":50})j"),
              "{\"id\":8,\"ok\":true,\"steps\":2,\"port\":2,\"waiting_for_load\":false,\"start_frame\":103}\n");
    run_command(R"j({"cmd":"set_input","id":9,"buttons":"0xFFFE"})j");
    run_command(R"j({"cmd":"clear_input","id":9,"port":1})j");
    EXPECT_EQ(frames(4, 2), (std::vector<int>{A, A, A, B})) << "clearing port 1 leaves a port-2 route playing";
    const Json done = ask(R"j({"cmd":"input_route_status","id":10})j");
    EXPECT_EQ(done["active"], false);
    // Once finished, the index stands one past the last step: 2 for a route of two steps.
    EXPECT_EQ(done["index"], 2);
    EXPECT_EQ(done["remaining"], 0);
    EXPECT_EQ(ask(R"j({"cmd":"pad_status","id":11})j")["override"], -1);

    run_command(R"j({"cmd":"set_input","id":12,"port":2,"buttons":"0xFFFE"})j");
    run_command(R"j({"cmd":"clear_input","id":13,"port":1})j");
    EXPECT_EQ(ask(R"j({"cmd":"pad_status","id":14})j")["override_p2"], 0xFFFE) << "kept until port 0 or 2 clears it";
    run_command(R"j({"cmd":"clear_input","id":15})j");
    EXPECT_EQ(ask(R"j({"cmd":"pad_status","id":16})j")["override_p2"], -1);
}

TEST_F(PadOverrides, PadStatusReadsBothSlotsAndEveryOverride)
{
    const Json s = ask(R"j({"cmd":"pad_status","id":3})j");
    const char *const keys[] = {"id", "ok", "pad", "slot0", "slot1", "override", "override_frames",
                                "override_pad_type", "override_p2", "override_p2_frames", "override_axes",
                                "override_axes_valid", "host_layer", "host_buttons", "host_axes", "host_lt",
                                "host_rt"};
    // The raw text is searched because the parsed object sorts its members by name. Each search
    // begins where the previous key was found, so a key that comes earlier than its place in the
    // list is not found. The closing quote and colon keep "override" from matching
    // "override_frames".
    const std::string text = run_command(R"j({"cmd":"pad_status","id":3})j");
    size_t at = 0;
    for (const char *k : keys) {
        const size_t found = text.find(std::string("\"") + k + "\":", at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    EXPECT_EQ(s["pad"], s["slot0"]["buttons"]);
    for (const char *slot : {"slot0", "slot1"})
        for (const char *k : {"buttons", "connected", "analog", "type", "sticks", "negcon", "mode_locked"})
            EXPECT_TRUE(s[slot].contains(k)) << slot << "." << k;
}

// The host side: events queued through the host's injection functions.
class HostCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        // SDL can post events of its own as it starts, and the tests count what is queued, so the
        // queue is emptied before the first command.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        DebugHostHooks hooks{};
        hooks.push_host_key = psx_debug_push_host_key;
        hooks.push_host_button = psx_debug_push_host_button;
        hooks.push_host_mouse = psx_debug_push_host_mouse;
        debug_host_hooks_install(&hooks);
    }
    void TearDown() override
    {
        debug_host_hooks_install(nullptr);
        // The pause stack does not belong to the fixture, so reasons left by a test that stopped
        // halfway are popped here.
        while (psx_host_pause_depth() > 0)
            psx_host_pause_pop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        BusTest::TearDown();
    }

    // SDL_GETEVENT takes the events off the queue, so each call returns just what arrived since
    // the last one, up to 16. SDL_PeepEvents returns -1 on an error, which becomes an empty list.
    static std::vector<SDL_Event> queued()
    {
        std::vector<SDL_Event> events(16);
        const int n = SDL_PeepEvents(events.data(), 16, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        events.resize(n > 0 ? n : 0);
        return events;
    }

    // As a member, the variable is set while the fixture is constructed, before SetUp starts SDL's
    // video, and put back after TearDown has ended it. The dummy driver needs no display.
    test_support::ScopedEnv video_{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(HostCommands, KeysAreQueuedAsPressAndReleaseOrOneEdge)
{
    EXPECT_EQ(run_command(R"j({"cmd":"host_key","id":1,"name":"Return"})j"), "{\"id\":1,\"ok\":true}\n");
    std::vector<SDL_Event> e = queued();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, SDL_KEYDOWN);
    EXPECT_EQ(e[1].type, SDL_KEYUP);
    EXPECT_EQ(e[0].key.keysym.scancode, SDL_SCANCODE_RETURN);

    EXPECT_EQ(run_command(R"j({"cmd":"host_key","id":2,"name":"Nope"})j"), "{\"id\":2,\"ok\":false}\n");
    EXPECT_TRUE(queued().empty()) << "an unknown name queues nothing";

    EXPECT_EQ(run_command(R"j({"cmd":"host_key","id":3,"name":"X","down":1,"mod":1})j"), "{\"id\":3,\"ok\":true}\n");
    e = queued();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, SDL_KEYDOWN);
    EXPECT_EQ(e[0].key.keysym.mod & 1, 1);

    EXPECT_EQ(run_command(R"j({"cmd":"host_mouse","id":4,"wheel":-1})j"), "{\"id\":4,\"ok\":true}\n");
    e = queued();
    // The wheel command queues two events and the wheel turn is the second; the first is not
    // examined here.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].type, SDL_MOUSEWHEEL);
    EXPECT_EQ(e[1].wheel.y, -1);
}

// With a gamepad attached and opened as player 1's, the buttons a tool
// injects are addressed to it.
TEST_F(HostCommands, GamepadButtonsGoToPlayerOnesGamepad)
{
    input_test::SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok()) << SDL_GetError();
    input_test::VirtualGamepad pad("Velmorant Test Pad");
    PlayerInput &player = g_players[0];
    player.mode = 2;
    ::testing::internal::CaptureStdout();
    refresh_player_devices();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(player.gamepad, nullptr);
    ASSERT_EQ(player.instance_id, pad.instance());
    // Attaching and opening the pad can queue device events, which would upset the count of two
    // below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    EXPECT_EQ(run_command(R"j({"cmd":"host_button","id":1,"name":"start","down":-1})j"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(run_command(R"j({"cmd":"host_button","id":2,"name":"nope"})j"), "{\"id\":2,\"ok\":false}\n");
    const std::vector<SDL_Event> e = queued();
    // The player is closed and reset before the size is asserted, since a failed ASSERT returns at
    // once and would leave the global player holding a gamepad whose virtual device ends with this
    // test.
    close_player(player);
    player = PlayerInput{};
    // Both events come from the first command, where "down":-1 asks for a press and a release; the
    // unknown name adds none.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(e[1].type, SDL_CONTROLLERBUTTONUP);
    for (const SDL_Event &event : e) {
        EXPECT_EQ(event.cbutton.which, pad.instance());
        EXPECT_EQ(event.cbutton.button, SDL_CONTROLLER_BUTTON_START);
    }
}

TEST_F(HostCommands, TheHostPauseStackHoldsEightReasons)
{
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(run_command(R"j({"cmd":"host_pause","id":1,"on":1})j"),
                  "{\"id\":1,\"ok\":true,\"depth\":" + std::to_string(i) + "}\n");
    EXPECT_EQ(run_command(R"j({"cmd":"host_pause","id":1,"on":1})j"), "{\"id\":1,\"ok\":false,\"depth\":8}\n");
    // A value of 2 neither pushes nor pops: the command succeeds and reports the depth, still 8.
    EXPECT_EQ(run_command(R"j({"cmd":"host_pause","id":2,"on":2})j"), "{\"id\":2,\"ok\":true,\"depth\":8}\n");
    EXPECT_STREQ(psx_host_pause_reason(), "debug");
    for (int i = 7; i >= 0; --i)
        EXPECT_EQ(run_command(R"j({"cmd":"host_pause","id":3,"on":0})j"),
                  "{\"id\":3,\"ok\":true,\"depth\":" + std::to_string(i) + "}\n");
    EXPECT_EQ(run_command(R"j({"cmd":"host_pause","id":3,"on":0})j"), "{\"id\":3,\"ok\":true,\"depth\":0}\n");

    psx_host_pause_set_refuse_probe([](const char *) { return 1; });
    EXPECT_EQ(run_command(R"j({"cmd":"host_pause","id":4,"on":1})j"), "{\"id\":4,\"ok\":false,\"depth\":0}\n");
    // TearDown does not reset the probe, so it must be removed here or later pauses in this
    // process would be refused as well.
    psx_host_pause_set_refuse_probe(nullptr);
}

TEST_F(HostCommands, TheDebugKeysAndTheMenuHostAnswerForAbsentTools)
{
    // There are two kinds of refusal: keys 5 and 111 are recognised and name the tools as
    // unavailable, while 50 and a request without a key come back with an empty state.
    const CommandCase cases[] = {
        {R"j({"cmd":"debug_key","id":1,"key":5})j",
         R"j({"id":1,"ok":false,"state":"unavailable (debug tools not built)"})j"},
        {R"j({"cmd":"debug_key","id":1,"key":111})j",
         R"j({"id":1,"ok":false,"state":"unavailable (debug tools not built)"})j"},
        {R"j({"cmd":"debug_key","id":2,"key":50})j", R"j({"id":2,"ok":false,"state":""})j"},
        {R"j({"cmd":"debug_key","id":2})j", R"j({"id":2,"ok":false,"state":""})j"},
    };
    for (const CommandCase &c : cases)
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n") << c.line;
    const Json menu = Json::parse(run_command(R"j({"cmd":"menu_host","id":3})j"));
    EXPECT_EQ(menu["ok"], true);
    EXPECT_EQ(menu["provider"], "");
    EXPECT_EQ(menu["attached"], 0);
    EXPECT_EQ(menu["pause_depth"], 0);
}

} // namespace
