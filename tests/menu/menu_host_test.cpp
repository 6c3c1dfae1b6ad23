// The in-game menu host with a recording fake provider and recording host
// services: which provider attaches and when nothing does, the host's
// callbacks (what they queue, what they refuse and the restart bits they
// report) and the service that applies the requests in order on the main
// thread, with the pause it holds, UI capture, the exits and the detach.
// A stress run has the provider's draw thread make requests while the main
// thread serves them.
#include "menu_fixture.h"

#include "core/exec/crash_report.h"
#include "core/exec/host_hooks.h"
#include "devices/cdrom/cdrom.h"
#include "launcher_records.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "menu/host_osd.h"
#include "menu/menu_hooks.h"
#include "menu/menu_host.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"
#include "present/vblank_presenter.h"
#include "scoped_env.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using menu_test::MenuTest;

// ---- The recording provider ----

struct Call {
    std::string what;
    // The event type, the open flag or the draw width; 0 for a callback with nothing to tell.
    int arg;
    // Lets the last test check which thread each callback ran on.
    std::thread::id thread;
};

// The state behind the fake's callbacks. The mutex covers calls, because draw is also recorded
// from a second thread; fake_draw does not touch the other fields.
struct Fake {
    std::mutex mu;
    std::vector<Call> calls;
    // What fake_attach answers; 0 makes the provider refuse.
    int attach_result = 1;
    bool open = false;
    // The callback table given to the fake at its attach. Null before that, so tests get it from
    // attach().
    const PsxMenuHost *host = nullptr;
};
Fake s_fake;

void record(const char *what, int arg = 0)
{
    std::lock_guard<std::mutex> lock(s_fake.mu);
    s_fake.calls.push_back({what, arg, std::this_thread::get_id()});
}

int fake_attach(void *, SDL_Window *, void *, const PsxMenuHost *host)
{
    record("attach");
    s_fake.host = host;
    return s_fake.attach_result;
}
int fake_event(void *, const SDL_Event *e)
{
    record("event", static_cast<int>(e->type));
    // 1 marks the event as used, and psx_host_input_sink_dispatch passes that answer on.
    return 1;
}
int fake_is_open(void *)
{
    return s_fake.open ? 1 : 0;
}
void fake_set_open(void *, int open)
{
    record("set_open", open);
    // fake_is_open answers from this from now on, so the host sees its own request carried out.
    s_fake.open = open != 0;
}
void fake_draw(void *, int w, int)
{
    record("draw", w);
}
void fake_detach(void *)
{
    record("detach");
}

const PsxMenuProvider kFake = {PSX_MENU_PROVIDER_VERSION, "fake", nullptr, fake_attach, fake_event,
                               fake_is_open, fake_set_open, fake_draw, fake_detach};

// The arguments come in call order, and the size of the result is the number of calls. Tests use
// it for both.
std::vector<int> args_of(const char *what)
{
    std::lock_guard<std::mutex> lock(s_fake.mu);
    std::vector<int> args;
    for (const Call &c : s_fake.calls)
        if (c.what == what)
            args.push_back(c.arg);
    return args;
}

// ---- The recording host ----

struct HostSide {
    // current is the live record and boot the one the game started with. Restart bits depend on
    // both, so tests change them separately.
    PsxHostVideoSettings current{}, boot{};
    // The resolution the renderer reports as running, which may differ from both records.
    int applied_ir = 1, applied_ss = 1000;
    // One entry for each request that reached the live apply, so its size shows whether requests
    // were merged.
    std::vector<PsxHostVideoSettings> applied;
    // The effects as text in the order they happened; tests compare the whole list, so an extra or
    // misplaced effect fails.
    std::vector<std::string> log;
    // The host's callbacks answer from a snapshot that the service renews. After changing this or
    // current, a test calls serve() before it asks the host.
    bool netplay = false;
    int live_capable = 0, host_only = 0;
};
HostSide s_side;

void note(const std::string &line)
{
    s_side.log.push_back(line);
}

// The services note what they are asked to do and return, so the test process survives a quit.
// install_host_side() runs after MenuTest::SetUp and puts these services in place of the ones set
// there.
void install_host_side()
{
    MenuServices h{};
    h.exe_folder = [](const char *) { return std::string("/opt/game"); };
    h.video_current = [](PsxHostVideoSettings *out) { *out = s_side.current; };
    h.video_boot = [](PsxHostVideoSettings *out) { *out = s_side.boot; };
    h.video_resolution_applied = [](int *ir, int *ss) {
        *ir = s_side.applied_ir;
        *ss = s_side.applied_ss;
    };
    h.video_apply_live = [](const PsxHostVideoSettings *r) {
        s_side.applied.push_back(*r);
        return 0u;
    };
    h.reload_bindings = [](const char *argv0) { note(std::string("reload ") + argv0); };
    h.player_input_source = [] { return 2; };
    h.mod_feature_set_option = [](const char *p, const char *f, const char *o, const char *v) {
        note(std::string("option ") + p + " " + f + " " + o + " " + v);
        return 1;
    };
    h.mod_set_option_live = [](const char *p, const char *f, const char *o, const char *v) {
        note(std::string("live ") + p + " " + f + " " + o + " " + v);
        return 1;
    };
    h.mod_feature_enable = [](const char *p, const char *f, int on) {
        note(std::string("enable ") + p + " " + f + " " + std::to_string(on));
        return 1;
    };
    // The comma expression notes the call and then answers 1 for success.
    h.mod_save_selection = [] { return note("save selection"), 1; };
    h.mod_option_live_capable = [](const char *, const char *) { return s_side.live_capable; };
    h.mod_option_live_host_only = [](const char *, const char *) { return s_side.host_only; };
    h.netplay_soft_exit = [](const char *reason) { note(std::string("soft exit ") + reason); };
    h.shutdown_runtime = [] { note("shutdown"); };
    h.return_to_frontend = [] { note("frontend"); };
    // Returning at all is what a failed relaunch looks like, since a successful one would not come
    // back.
    h.relaunch_self = [] { note("relaunch"); };
    h.exit_process = [](int code) { note("exit " + std::to_string(code)); };
    menu_services_install(&h);
    PsxHostHooks core{};
    // The netplay state comes through the core hooks and not the menu services, so both tables
    // have to be installed.
    core.netplay_active = [] { return s_side.netplay ? 1 : 0; };
    psx_host_hooks_install(&core);
}

// The pause depth is a count shared by the whole process. A test that stopped early may leave
// pushes behind, and the next one expects to start from 0.
void pop_all_pauses()
{
    while (psx_host_pause_depth() > 0)
        psx_host_pause_pop();
}

class MenuHost : public MenuTest {
protected:
    void SetUp() override
    {
        // First, because it installs the plain test services, which install_host_side() replaces
        // further down.
        MenuTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(s_fake.mu);
            s_fake.calls.clear();
        }
        s_fake.attach_result = 1;
        s_fake.open = false;
        s_fake.host = nullptr;
        s_side = HostSide{};
        // Both records start equal, so a restart bit in a test comes from a change the test made.
        s_side.current = s_side.boot = {0, 0, 1, 1, 2, 0, 0, 1000, 1};
        menu_host_reset();
        host_hook_layer_reset();
        pop_all_pauses();
        psx_host_pause_set_refuse_probe(nullptr);
        install_host_side();
        // Taken before set_presenter() changes the settings; TearDown puts them back.
        before_ = present_settings();
        set_presenter(true, false);
        psx_disc_tray_reset();
        cdrom_disc_roster_set(nullptr, 0, 0);
        // Runs after the roster is emptied, as in two_discs(), so that the disc menu is set up
        // from the current roster.
        psx_runtime_menu_init();
    }

    void TearDown() override
    {
        // The detach comes first, while the fake and the recording services are still in place,
        // because it calls the provider and releases the pause the host holds.
        menu_host_detach();
        menu_host_reset();
        host_hook_layer_reset();
        pop_all_pauses();
        psx_host_pause_set_refuse_probe(nullptr);
        present_configure(before_);
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        psx_disc_tray_reset();
        psx_host_hooks_install(nullptr);
        // The base goes last, in the reverse order of SetUp, since it removes the services.
        MenuTest::TearDown();
    }

    static void set_presenter(bool gl, bool headless)
    {
        // Starts from the present settings, so nothing but the two fields changes.
        PresentSettings s = present_settings();
        s.gl_active = gl;
        s.headless = headless;
        present_configure(s);
    }

    // Registers the fake and attaches it; the host it was given.
    const PsxMenuHost *attach()
    {
        // The checks sit inside the helper, so a test that uses it also proves that the attach
        // worked and printed its line with the provider's name.
        EXPECT_EQ(psx_menu_set_provider(&kFake), 1);
        testing::internal::CaptureStdout();
        kestal_overlay_setup("/opt/game/velmorant", "Demo Game");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(menu_host_attached(), 1);
        EXPECT_EQ(out, "velmorant: in-game menu ready (fake)\n");
        return s_fake.host;
    }

    // One service, its standard output.
    static std::string serve()
    {
        // host_pause_service stands for one turn of the main thread: what the callbacks queued
        // takes effect here and not earlier. The capture also keeps its messages out of the test
        // log.
        testing::internal::CaptureStdout();
        host_pause_service();
        return testing::internal::GetCapturedStdout();
    }

    // Call this before attach(). Disc 1 gets a file of 20 sectors of 2048 zero bytes; for the
    // second disc there is just a path and no file, so it cannot be opened.
    void two_discs(const char *second)
    {
        disc1_ = (dir_ / "disc1.iso").string();
        test_files::write_text(dir_ / "disc1.iso", std::string(2048 * 20, '\0'));
        disc2_ = (dir_ / second).string();
        const char *paths[] = {disc1_.c_str(), disc2_.c_str()};
        // The roster has two discs, with disc 1 mounted.
        cdrom_disc_roster_set(paths, 2, 1);
        psx_runtime_menu_init();
    }

    PresentSettings before_;
    // Members, so that tests can compare them with the paths the host reports.
    std::string disc1_, disc2_;
};

// ---- Attaching ----

TEST_F(MenuHost, TheRegisteredProviderAttachesOverTheOpenGlWindow)
{
    // With two discs the fallback menu would be able to open, so the 0 from
    // psx_runtime_menu_open() below is due to the provider.
    two_discs("disc2.iso");
    const PsxMenuHost *host = attach();
    ASSERT_EQ(host, &g_menu_host);
    EXPECT_EQ(host->version, 2u);
    EXPECT_EQ(host->default_selection, 0);
    // Put together from the folder that the exe_folder service returns.
    EXPECT_STREQ(host->assets_dir, "/opt/game/assets");
    EXPECT_EQ(psx_runtime_menu_open(), 0) << "the fallback disc menu is off while a provider is attached";
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 1) << "the window's events go to the provider";
    psx_host_overlay_draw(800, 600);
    EXPECT_EQ(args_of("event"), std::vector<int>{SDL_KEYDOWN});
    EXPECT_EQ(args_of("draw"), std::vector<int>{800});

    // The second setup must not ask the provider again; its output does not matter and is thrown
    // away.
    testing::internal::CaptureStdout();
    kestal_overlay_setup("/opt/game/velmorant", "Demo Game");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(args_of("attach").size(), 1u) << "one provider at a time";
}

TEST_F(MenuHost, NothingAttachesWithoutOpenGlInAHeadlessRunOrWhenSwitchedOff)
{
    // Rows without a registered provider select the built-in menu, hence default_selection 1, even
    // where the overlay is switched off. In the last row the built-in menu itself refuses, because
    // the roster is empty.
    const struct {
        const char *name;
        bool gl, headless, registered;
        const char *overlay;
        int default_selection;
        bool asked; // the provider was asked to attach
    } cases[] = {
        {"software renderer", false, false, true, nullptr, 0, false},
        {"headless", true, true, true, nullptr, 0, false},
        {"PSX_OVERLAY=0", true, false, true, "0", 0, false},
        {"PSX_OVERLAY=0ff, no provider registered", true, false, false, "0ff", 1, false},
        {"the provider refuses", true, false, true, nullptr, 0, true},
        {"the built-in menu refuses a single-disc game", true, false, false, nullptr, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnv overlay("PSX_OVERLAY", c.overlay);
        set_presenter(c.gl, c.headless);
        psx_menu_set_provider(c.registered ? &kFake : nullptr);
        // Where the provider should not be asked, the fake is set to accept. If it were asked by
        // mistake it would attach and the checks below would fail.
        s_fake.attach_result = c.asked ? 0 : 1;
        testing::internal::CaptureStdout();
        kestal_overlay_setup("/opt/game/velmorant", "Demo Game");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(menu_host_attached(), 0);
        EXPECT_EQ(g_menu_host.default_selection, c.default_selection);
        EXPECT_EQ(psx_host_overlay_has_draw(), 0);
        // The assets folder is set on the way to asking a provider, so a null pointer shows that
        // the setup stopped earlier.
        EXPECT_EQ(g_menu_host.assets_dir != nullptr, c.asked);
        // Clears the selection and the assets folder, so that the next row does not read this
        // row's values.
        menu_host_reset();
    }
}

TEST_F(MenuHost, WithoutARegisteredProviderTheBuiltInMenuAttachesToAMultiDiscGame)
{
    two_discs("disc2.iso");
    testing::internal::CaptureStdout();
    kestal_overlay_setup("/opt/game/velmorant", "Demo Game");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: in-game menu ready (kestal-ui)\n");
    EXPECT_EQ(menu_host_attached(), 1);
    EXPECT_EQ(g_menu_host.default_selection, 1);
    char json[512];
    psx_debug_menu_host_json(json, sizeof json);
    // rfind with position 0 finds the text at the very start or not at all, so this is a prefix
    // test and the fields after it are left open.
    EXPECT_EQ(std::string(json).rfind("\"provider\":\"kestal-ui\",\"attached\":1,\"default_selection\":1", 0), 0u)
        << json;
    menu_host_detach();
}

TEST_F(MenuHost, CallbacksTheProviderLeavesOutAreSkipped)
{
    // A provider with nothing but an attach callback. It is static so that the registered pointer
    // stays valid beyond the test body, through TearDown.
    static const PsxMenuProvider bare = {PSX_MENU_PROVIDER_VERSION, nullptr, nullptr,
                                         [](void *, SDL_Window *, void *, const PsxMenuHost *) { return 1; },
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    psx_menu_set_provider(&bare);
    testing::internal::CaptureStdout();
    kestal_overlay_setup(nullptr, "Demo Game");
    // A provider without a name is printed as "provider", while the JSON below shows an empty
    // name. A null program path is accepted too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: in-game menu ready (provider)\n");
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0);
    psx_host_overlay_draw(640, 480);
    // The pause wish and the exit are served in the same turn. The wish has no effect because the
    // menu counts as closed, but the exit goes through.
    g_menu_host.set_paused(1);
    g_menu_host.request_exit(PSX_MENU_EXIT_FRONTEND);
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "without is_open the menu counts as closed";
    EXPECT_EQ(s_side.log, std::vector<std::string>{"frontend"});
    char json[512];
    psx_debug_menu_host_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"provider\":\"\",\"attached\":1"), std::string::npos) << json;
    menu_host_detach();
    EXPECT_EQ(menu_host_attached(), 0);
}

// ---- The host's callbacks and the service ----

TEST_F(MenuHost, ExitRequestsQuitReturnOrRelaunch)
{
    // A kind that is none of the constants, here 7, counts as quit. During netplay the session is
    // ended through the soft exit with a reason, and the process is neither shut down nor left.
    const struct {
        int kind;
        bool netplay;
        std::vector<std::string> log;
        // Null where the exit must leave the origin alone; the loop then expects the marker "none"
        // it has set itself.
        const char *origin;
    } cases[] = {
        {7, false, {"shutdown", "exit 0"}, "menu_quit"},
        {PSX_MENU_EXIT_QUIT, false, {"shutdown", "exit 0"}, "menu_quit"},
        {PSX_MENU_EXIT_FRONTEND, false, {"frontend"}, nullptr},
        // A relaunch that fails is a failure: exit code 1.
        {PSX_MENU_EXIT_RELAUNCH, false, {"shutdown", "relaunch", "exit 1"}, "menu_relaunch"},
        {PSX_MENU_EXIT_QUIT, true, {"soft exit menu_quit"}, nullptr},
        {PSX_MENU_EXIT_FRONTEND, true, {"soft exit menu_to_frontend"}, nullptr},
    };
    const PsxMenuHost *host = attach();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        s_side.log.clear();
        s_side.netplay = c.netplay;
        psx_crash_trace_set_exit_origin("none");
        // Open before each request, so that the frontend rows can show the host closing it.
        s_fake.open = true;
        host->request_exit(c.kind);
        testing::internal::CaptureStderr();
        const std::string out = serve();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_side.log, c.log);
        EXPECT_STREQ(psx_crash_trace_exit_origin(), c.origin ? c.origin : "none");
        if (c.kind == PSX_MENU_EXIT_FRONTEND) {
            EXPECT_FALSE(s_fake.open) << "the menu closes on the way out";
            if (!c.netplay) {
                EXPECT_EQ(out, "velmorant: in-game menu -> frontend loop\n");
            }
        }
        if (c.kind == PSX_MENU_EXIT_RELAUNCH) {
            EXPECT_EQ(out, "velmorant: in-game menu -> relaunch for restart-only settings\n");
            // Only the beginning is compared, because the text in the brackets is not fixed here.
            EXPECT_EQ(err.rfind("velmorant: relaunching\nvelmorant: relaunch failed (", 0), 0u) << err;
        }
        // The second service runs with an empty log, so a request that was not cleared when served
        // would show up as another exit.
        s_side.log.clear();
        serve();
        EXPECT_TRUE(s_side.log.empty()) << "one request, one exit";
    }
}

TEST_F(MenuHost, DiscInsertsAreCheckedThenSwitchedByTheService)
{
    // The second path has no file behind it. Whether the image opens is found out in the service,
    // so the request itself is still accepted below.
    two_discs("missing.iso");
    const PsxMenuHost *host = attach();
    EXPECT_EQ(host->disc_count(), 2);
    EXPECT_EQ(host->disc_mounted(), 1);
    EXPECT_EQ(host->disc_path(2), disc2_);
    const uint64_t events = psx_disc_tray_log(nullptr);
    // Discs are numbered from 1, so with two discs 0, 3 and -1 are out of range. They are refused
    // at once and leave no event in the tray's log.
    for (int disc : {0, 3, -1})
        EXPECT_EQ(host->disc_insert(disc), -1) << disc;
    serve();
    EXPECT_EQ(psx_disc_tray_log(nullptr), events) << "nothing was queued";
    s_side.netplay = true;
    // Brings the netplay flag into the host's snapshot; the insert below is refused from there,
    // without waiting for a service.
    serve();
    EXPECT_EQ(host->disc_insert(2), PSX_DISC_TRAY_NETPLAY);
    s_side.netplay = false;
    serve();

    // A disc whose image does not open: the toast, and the menu opens again.
    EXPECT_EQ(host->disc_insert(2), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(serve(), "velmorant: in-game menu disc 2 -> 4\n");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(host_osd_toast(), "Disc unavailable. Check files and choose again.");
    EXPECT_EQ(args_of("set_open"), std::vector<int>{1});
    // The disc mounted already: done, no toast.
    host_osd_reset();
    EXPECT_EQ(host->disc_insert(1), 0);
    EXPECT_EQ(serve(), "velmorant: in-game menu disc 1 -> 0\n");
    EXPECT_STREQ(host_osd_toast(), "");

    // An empty roster means a single-disc game, in which even disc 1 is refused.
    cdrom_disc_roster_set(nullptr, 0, 0);
    for (int disc : {0, 1, 2})
        EXPECT_EQ(host->disc_insert(disc), -1) << "single-disc game, disc " << disc;
}

TEST_F(MenuHost, ModChangesAreQueuedAndAppliedInOrder)
{
    const PsxMenuHost *host = attach();
    s_side.live_capable = 1;
    // Without an option name the whole feature is switched, and the value must be exactly "true"
    // to switch it on: "TRUE" is applied as 0. The answer 0 is no refusal here, since the log
    // below has both changes.
    EXPECT_EQ(host->mod_set("pkg", "hud", nullptr, "TRUE"), 0);
    EXPECT_EQ(host->mod_set("pkg", "hud", nullptr, "true"), 0);
    EXPECT_EQ(host->mod_set("pkg", "hud", "scale", "2"), 1) << "the option applies live";
    // A missing package, feature or value is turned away, so these three calls leave no trace in
    // the log.
    EXPECT_EQ(host->mod_set(nullptr, "hud", "scale", "2"), 0);
    EXPECT_EQ(host->mod_set("pkg", nullptr, "scale", "2"), 0);
    EXPECT_EQ(host->mod_set("pkg", "hud", "scale", nullptr), 0);
    serve();
    // An option is stored first and then applied live. The selection is saved once, after the
    // whole queue.
    EXPECT_EQ(s_side.log, (std::vector<std::string>{"enable pkg hud 0", "enable pkg hud 1", "option pkg hud scale 2",
                                                    "live pkg hud scale 2", "save selection"}));

    s_side.log.clear();
    s_side.netplay = true;
    serve();
    // The feature switch is dropped during netplay. An option passes if it is host-only, which is
    // why the same call succeeds once host_only is set.
    EXPECT_EQ(host->mod_set("pkg", "hud", nullptr, "true"), 0) << "netplay";
    EXPECT_EQ(host->mod_set("pkg", "hud", "scale", "3"), 0) << "netplay, not a host-only option";
    s_side.host_only = 1;
    EXPECT_EQ(host->mod_set("pkg", "hud", "scale", "3"), 1);
    serve();
    EXPECT_EQ(s_side.log, (std::vector<std::string>{"option pkg hud scale 3", "live pkg hud scale 3",
                                                    "save selection"}));
    s_side.log.clear();
    serve();
    EXPECT_TRUE(s_side.log.empty()) << "an empty queue saves nothing";
}

TEST_F(MenuHost, OnlyTheLastVideoRequestIsApplied)
{
    const PsxMenuHost *host = attach();
    // Both requests start from the live record and change different fields. If they were merged,
    // fullscreen would arrive as 1.
    PsxHostVideoSettings first = s_side.current, second = s_side.current;
    first.fullscreen = 1;
    second.vsync = 0;
    host->video_apply(&first);
    host->video_apply(&second);
    // Null gives no bits and leaves the waiting request alone.
    EXPECT_EQ(host->video_apply(nullptr), 0u);
    serve();
    ASSERT_EQ(s_side.applied.size(), 1u);
    EXPECT_EQ(s_side.applied[0].vsync, 0);
    EXPECT_EQ(s_side.applied[0].fullscreen, 0);
    // The request was used up by the first service, so the count stays at 1.
    serve();
    EXPECT_EQ(s_side.applied.size(), 1u);
}

TEST_F(MenuHost, RestartBitsCountOnlyChangesAwayFromWhatTheGameRunsWith)
{
    const PsxMenuHost *host = attach();
    // The live snapshot already differs from the boot record in the
    // restart-only thread switch (a change made earlier, still pending).
    s_side.current.render_thread = 1;
    // Copies the boot record and changes one field, so a bit in a row can be traced to that field.
    const auto boot_with = [](auto change) {
        PsxHostVideoSettings r = s_side.boot;
        change(r);
        return r;
    };
    // A value equal to the boot record or the live one costs no bit: render_thread passes as 0 in
    // the first row and as 1 in the second. Resolution 4 gives 0x2 while the renderer runs 1, and
    // nothing once it runs 4.
    const struct {
        const char *name;
        PsxHostVideoSettings request;
        int applied_ir; // the resolution the renderer runs with
        bool netplay;
        uint32_t bits;
    } cases[] = {
        {"the boot settings", s_side.boot, 1, false, 0},
        {"the live settings", s_side.current, 1, false, 0},
        {"software renderer", boot_with([](auto &r) { r.renderer = 0; }), 1, false, 0x1},
        {"present thread", boot_with([](auto &r) { r.present_thread = 1; }), 1, false, 0x4},
        {"window scale", boot_with([](auto &r) { r.window_scale = 3; }), 1, false, 0x2},
        {"resolution", boot_with([](auto &r) { r.internal_resolution = 4; }), 1, false, 0x2},
        {"the resolution the renderer runs", boot_with([](auto &r) { r.internal_resolution = 4; }), 4, false, 0},
        {"vsync", boot_with([](auto &r) { r.vsync = 0; }), 1, false, 0},
        {"vsync during netplay", boot_with([](auto &r) { r.vsync = 0; }), 1, true, 0x80000000u},
        {"fullscreen during netplay", boot_with([](auto &r) { r.fullscreen = 1; }), 1, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        s_side.netplay = c.netplay;
        s_side.applied_ir = c.applied_ir;
        // Takes this row's netplay flag and resolution into the snapshot. It also serves the
        // request of the previous row, so none is left waiting.
        serve();
        EXPECT_EQ(host->video_apply(&c.request), c.bits);
        // The same calculation without queuing a request, so both ways must agree.
        EXPECT_EQ(mh_restart_bits(&c.request), c.bits);
    }
    EXPECT_EQ(mh_restart_bits(nullptr), 0u);
}

TEST_F(MenuHost, TheLauncherSettingsCarryTheVideoFields)
{
    const PsxMenuHost *host = attach();
    // The launcher numbers its vsync choices differently from the record: -1, 0, 1 and 2 become 3,
    // 2, 1 and 4. A value outside that range, here 9, becomes 1.
    const struct {
        int vsync, choice;
    } vsyncs[] = {{-1, 3}, {0, 2}, {1, 1}, {2, 4}, {9, 1}};
    for (const auto &v : vsyncs) {
        s_side.current.vsync = v.vsync;
        serve();
        KestalLauncherCSettings ls{};
        // A marker in a field the host does not fill; it has to survive the call.
        ls.input_source[1] = 7;
        host->launcher_settings_get(&ls);
        EXPECT_EQ(ls.vsync, v.choice) << v.vsync;
        EXPECT_EQ(ls.input_source[0], 2);
        EXPECT_EQ(ls.input_source[1], 7) << "the rest is left alone";
        EXPECT_EQ(ls.pad_type[0], 1);
        EXPECT_EQ(ls.renderer, 1);
    }
    host->launcher_settings_get(nullptr);

    // Exclusive fullscreen stays exclusive when the record says fullscreen.
    s_side.current.fullscreen = 2;
    serve();
    KestalLauncherCSettings ls{};
    host->launcher_settings_get(&ls);
    // The launcher's record says plain fullscreen, and the live mode is 2. The change from 2 to 1
    // must not be taken as a wish, so 2 is what arrives below.
    ls.fullscreen = 1;
    // Runs the vsync table backwards: choice 4 arrives as 2. The thread switch is reduced to on or
    // off, so 5 arrives as 1.
    ls.vsync = 4;
    ls.render_thread = 5;
    EXPECT_EQ(host->launcher_settings_apply(&ls), 0x4u) << "the render thread needs a restart";
    EXPECT_EQ(host->launcher_settings_apply(nullptr), 0u);
    serve();
    // One entry also shows that the null record queued nothing.
    ASSERT_EQ(s_side.applied.size(), 1u);
    EXPECT_EQ(s_side.applied[0].fullscreen, 2);
    EXPECT_EQ(s_side.applied[0].vsync, 2);
    EXPECT_EQ(s_side.applied[0].render_thread, 1);
    EXPECT_EQ(s_side.applied[0].window_scale, 2) << "unchanged";
}

TEST_F(MenuHost, TheGameRecordNamesThisGameAndItsFiles)
{
    const PsxMenuHost *host = attach();
    KestalLauncherCGameInfo info{};
    host->launcher_game_info(&info);
    // The title is the second argument that attach() gave to kestal_overlay_setup; the two paths
    // below are built on the exe_folder service.
    EXPECT_STREQ(info.title, "Demo Game");
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_STREQ(info.platform_name, "PLAYSTATION");
    EXPECT_STREQ(info.media_noun, "Disc");
    EXPECT_STREQ(info.keybinds_path, "/opt/game/keybinds.ini");
    EXPECT_STREQ(info.config_ini_path, "/opt/game/config.ini");
    EXPECT_EQ(info.player_count, 1);
    ASSERT_EQ(info.renderer_label_count, 2);
    EXPECT_STREQ(info.renderer_labels[0], "Software");
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
    EXPECT_EQ(info.offers_renderer_pipeline, 1);
    EXPECT_EQ(info.disc_verify, nullptr);
    EXPECT_EQ(info.discs, nullptr);
    host->launcher_game_info(nullptr);
}

TEST_F(MenuHost, TheMenusPauseIsHeldWhileItIsOpenAndWanted)
{
    const PsxMenuHost *host = attach();
    // The answer says that the wish was accepted, not that the game is paused. Each service
    // compares the wish and the menu's state and takes or releases the pause.
    EXPECT_EQ(host->set_paused(1), 1);
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "wanted, but the menu is closed";
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
    s_fake.open = true;
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    // Input capture follows the open menu.
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 1) << "held once";
    // The menu is still open here: withdrawing the wish is enough to release the pause.
    EXPECT_EQ(host->set_paused(0), 1);
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 0);

    // Netplay refuses the pause: the wish is refused, and a push the probe
    // refuses is tried again while wish and menu persist.
    s_side.netplay = true;
    serve();
    EXPECT_EQ(host->netplay_active(), 1);
    EXPECT_EQ(host->set_paused(1), 0);
    EXPECT_EQ(host->set_paused(0), 1) << "a resume is always accepted";
    s_side.netplay = false;
    serve();
    // A probe that answers 1 refuses pushes. The wish stays recorded, so the first service after
    // the probe is removed takes the pause without another set_paused call.
    psx_host_pause_set_refuse_probe([](const char *) { return 1; });
    EXPECT_EQ(host->set_paused(1), 1);
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    psx_host_pause_set_refuse_probe(nullptr);
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    // The wish is still set, so it is the closing alone that ends the pause.
    s_fake.open = false;
    serve();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "closed";
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(MenuHost, BindingsReloadWithTheProgramsPath)
{
    const PsxMenuHost *host = attach();
    host->reload_bindings();
    serve();
    // The second service must not reload again, which the single log entry shows.
    serve();
    EXPECT_EQ(s_side.log, std::vector<std::string>{"reload /opt/game/velmorant"});
}

TEST_F(MenuHost, DetachingLetsGoOfEverythingAndBringsTheDiscMenuBack)
{
    // Two discs, so that the fallback menu has something to offer when it comes back.
    two_discs("disc2.iso");
    const PsxMenuHost *host = attach();
    s_fake.open = true;
    host->set_paused(1);
    serve();
    ASSERT_EQ(psx_host_pause_depth(), 1);
    menu_host_detach();
    EXPECT_EQ(menu_host_attached(), 0);
    EXPECT_EQ(args_of("detach").size(), 1u);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0);
    EXPECT_EQ(psx_runtime_menu_open(), 1) << "the fallback disc menu is back";
    // The fake still says it is open and the wish was made before the detach. A service that kept
    // either would pause again, with no provider left to release it.
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "the wish went with the provider";
    // A second detach does nothing, so the provider is not called twice; TearDown relies on this
    // too.
    menu_host_detach();
    EXPECT_EQ(args_of("detach").size(), 1u);
}

TEST_F(MenuHost, TheDebugServerSeesTheHostsState)
{
    char json[512];
    psx_debug_menu_host_json(json, sizeof json);
    // The text has no outer braces, so it is a list of members to be put inside an object. Before
    // an attach the numbers are 0 and the provider's name is empty.
    EXPECT_STREQ(json, "\"provider\":\"\",\"attached\":0,\"default_selection\":0,\"open\":0,\"paused\":0,"
                       "\"pause_depth\":0,\"ui_capture\":0,\"netplay\":0,\"internal_resolution\":0,"
                       "\"fullscreen\":0,\"render_thread\":0,\"frame_generation\":0,\"disc_count\":0,"
                       "\"disc_mounted\":0");
    two_discs("disc2.iso");
    const PsxMenuHost *host = attach();
    s_fake.open = true;
    host->set_paused(1);
    s_side.current.fullscreen = 2;
    s_side.current.internal_resolution = 4;
    serve();
    const int n = psx_debug_menu_host_json(json, sizeof json);
    // The returned length does not count the terminator.
    EXPECT_EQ(n, static_cast<int>(std::string(json).size()));
    EXPECT_STREQ(json, "\"provider\":\"fake\",\"attached\":1,\"default_selection\":0,\"open\":1,\"paused\":1,"
                       "\"pause_depth\":1,\"ui_capture\":1,\"netplay\":0,\"internal_resolution\":4,"
                       "\"fullscreen\":2,\"render_thread\":0,\"frame_generation\":0,\"disc_count\":2,"
                       "\"disc_mounted\":1");
}

// The provider draws on another thread while the main thread serves: its
// requests go through the host's mutex and atomic words, and every effect
// happens on the main thread. Run under the ThreadSanitizer build too.
TEST_F(MenuHost, RequestsFromTheDrawThreadAreAppliedOnTheMainThread)
{
    const PsxMenuHost *host = attach();
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    // Plays the provider's draw thread: it makes requests as fast as it can and records its own
    // draws. The remainders vary the vsync and pause requests from round to round.
    std::thread presenter([&] {
        while (!stop) {
            PsxHostVideoSettings v{};
            host->video_get(&v);
            v.vsync = draws % 2;
            host->video_apply(&v);
            KestalLauncherCSettings ls{};
            host->launcher_settings_get(&ls);
            host->launcher_settings_apply(&ls);
            host->mod_set("pkg", "hud", "scale", "2");
            host->set_paused(draws % 3 == 0);
            host->reload_bindings();
            host->netplay_active();
            psx_host_overlay_draw(640, 480);
            ++draws;
        }
    });
    const std::thread::id main = std::this_thread::get_id();
    // Runs at least 200 turns and goes on until 50 draws are counted, so the two threads really
    // overlap even if the presenter starts late.
    for (int turn = 0; turn < 200 || draws < 50; ++turn) {
        // These fields are written without a lock. The presenter does not read them: fake_draw
        // leaves open alone, and the host answers from its snapshot.
        s_fake.open = turn % 2 == 0;
        s_side.current.fullscreen = turn % 3;
        testing::internal::CaptureStdout();
        host_pause_service();
        testing::internal::GetCapturedStdout();
        std::this_thread::yield();
    }
    stop = true;
    // The thread must have ended before the calls are checked, and before the objects it uses by
    // reference go out of scope.
    presenter.join();
    std::lock_guard<std::mutex> lock(s_fake.mu);
    // Works in both directions: a draw on the main thread fails, and so does any other recorded
    // callback off it.
    for (const Call &c : s_fake.calls)
        EXPECT_EQ(c.thread == main, c.what != "draw") << c.what;
    EXPECT_FALSE(s_side.applied.empty());
}

} // namespace
