// The in-game menu host. The provider may call the host's callbacks from
// the main thread (its event handler, the blocking loops) or from the
// thread that presents (its draw): every callback only stores, either in an
// atomic word or under the one mutex, which guards the video snapshots, the
// netplay flag, the pending video and launcher-settings requests and the
// mod queue. The service takes the mutex only for short copies and calls
// nothing while holding it.
#include "menu_host.h"

#include "disc_menu.h"
#include "disc_tray.h"
#include "host_osd.h"
#include "menu_hooks.h"
#include "core/exec/crash_report.h"
#include "core/exec/host_hooks.h"
#include "launcher_records.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"
#include "present/vblank_presenter.h"
#include "runtime_ui_psx.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kDiscToastMs = 5000;
// Bit that mh_restart_bits takes from the comparison with the boot settings when the internal
// resolution or the supersampling differs from the current one.
constexpr uint32_t kRestartWindow = 0x2u;
// Not a restart bit: mh_restart_bits adds it during netplay when the comparison for live changes
// returns 2 or more.
constexpr uint32_t kNetplayWithheld = 0x80000000u;
constexpr const char *kPauseReason = "overlay";
const char *const kOvlRenderers[] = {"Software", "OpenGL", "Vulkan"};

// Pending exit requests.
enum { kExitNone = 0, kExitQuit = 1, kExitFrontend = 2, kExitRelaunch = 3 };

// One queued mod change; an empty option enables or disables the feature.
struct OvlModSet {
    std::string package, feature, option, value;
};

// The callbacks write only the mutex-guarded fields and the atomic words. ovl, on, pause_held and
// the strings are plain, so they are set before the sink and draw callback are installed or
// changed from the service and teardown side.
struct MenuHostState {
    const PsxMenuProvider *ovl = nullptr;
    bool on = false;
    std::mutex mu; // guards the fields up to mod_posts
    PsxHostVideoSettings video_current{};
    PsxHostVideoSettings video_boot{};
    bool netplay = false;
    // Single slot: a second request before the next service replaces the first. mod_posts is a
    // queue instead, since each mod change may name a different option.
    PsxHostVideoSettings video_post{};
    bool video_pending = false;
    KestalLauncherCSettings ls_post{};
    bool ls_pending = false;
    std::vector<OvlModSet> mod_posts;
    // What the provider asked for. pause_held below records whether the host's own push stands,
    // which keeps pushes and pops balanced.
    std::atomic<int> pause_wanted{0};
    bool pause_held = false;
    std::atomic<int> reload_binds{0};
    std::atomic<int> exit{kExitNone};
    std::atomic<int> disc_req{0};
    // g_menu_host.assets_dir and the launcher record point into these strings, so they must not
    // change while a provider may still read them.
    std::string name, argv0, keybinds, config, assets;
};

MenuHostState s_host;

// ---- Snapshots and requests ----

void refresh_snapshot()
{
    PsxHostVideoSettings current{}, boot{};
    g_menu_services.video_current(&current);
    g_menu_services.video_boot(&boot);
    const bool netplay = g_psx_host.netplay_active() != 0;
    // The values are fetched before the lock and published together, so mh_restart_bits, which
    // locks once, compares settings and netplay flag from the same refresh.
    std::lock_guard<std::mutex> lock(s_host.mu);
    s_host.video_current = current;
    s_host.video_boot = boot;
    s_host.netplay = netplay;
}

PsxHostVideoSettings current_video()
{
    std::lock_guard<std::mutex> lock(s_host.mu);
    return s_host.video_current;
}

bool netplay_now()
{
    std::lock_guard<std::mutex> lock(s_host.mu);
    return s_host.netplay;
}

// The launcher's vsync choice (1 on, 2 off, 3 adaptive, 4 variable refresh)
// and the video request's vsync (1, 0, -1, 2).
int vsync_of_choice(int choice)
{
    // A choice outside 2 to 4 counts as on. The four valid choices survive the trip through
    // choice_of_vsync, for example 3 becomes -1 and then 3 again.
    switch (choice) {
    case 4:
        return 2;
    case 2:
        return 0;
    case 3:
        return -1;
    default:
        return 1;
    }
}

int choice_of_vsync(int vsync)
{
    switch (vsync) {
    case -1:
        return 3;
    case 0:
        return 2;
    case 2:
        return 4;
    default:
        return 1;
    }
}

// A video request from the launcher record's video fields over the live
// settings; a fullscreen request keeps the current fullscreen mode.
PsxHostVideoSettings request_of(const KestalLauncherCSettings &ls, const PsxHostVideoSettings &current)
{
    PsxHostVideoSettings r = current;
    // With a current mode of 2, a record value of 1 gives 2; with a current mode of 0 it gives 1;
    // a record value of 0 gives 0. Fields not assigned here, such as the internal resolution, keep
    // their live values.
    r.fullscreen = ls.fullscreen == 0 ? 0 : current.fullscreen == 0 ? 1 : current.fullscreen;
    r.frame_generation = ls.frame_generation != 0;
    r.renderer = ls.renderer;
    r.vsync = vsync_of_choice(ls.vsync);
    r.render_thread = ls.render_thread != 0;
    r.present_thread = ls.present_thread != 0;
    return r;
}

// ---- The host's callbacks ----

int mh_set_paused(int paused)
{
    // Only starting a pause is refused in netplay; releasing one is accepted. A return of 1 means
    // the wish is stored, and the pause itself is taken later by serve_pause.
    if (paused && netplay_now())
        return 0;
    s_host.pause_wanted.store(paused ? 1 : 0);
    return 1;
}

int mh_netplay_active()
{
    return netplay_now() ? 1 : 0;
}

void mh_video_get(PsxHostVideoSettings *out)
{
    if (out)
        *out = current_video();
}

uint32_t mh_video_apply(const PsxHostVideoSettings *request)
{
    if (!request)
        return 0;
    {
        // The inner block releases the mutex before mh_restart_bits locks it again; std::mutex is
        // not recursive, so calling it from inside the block would deadlock.
        std::lock_guard<std::mutex> lock(s_host.mu);
        s_host.video_post = *request;
        s_host.video_pending = true;
    }
    return mh_restart_bits(request);
}

int mh_mod_set(const char *package, const char *feature, const char *option, const char *value)
{
    if (!package || !feature || !value)
        return 0;
    // In netplay a feature cannot be switched on or off, as that comes with a null option. An
    // option change passes only when the service answers exactly 1 for host-only.
    if (netplay_now() && !(option && g_menu_services.mod_option_live_host_only(package, feature) == 1))
        return 0;
    {
        std::lock_guard<std::mutex> lock(s_host.mu);
        // The strings are copied, so the caller's pointers need not outlive the call. A null
        // option becomes an empty one, which apply_mod_changes reads as a feature switch.
        s_host.mod_posts.push_back({package, feature, option ? option : "", value});
    }
    return option ? g_menu_services.mod_option_live_capable(package, feature) : 0;
}

void mh_reload_bindings()
{
    s_host.reload_binds.store(1);
}

void mh_request_exit(int kind)
{
    // A kind that is neither frontend nor relaunch counts as quit. The word holds one request, so
    // a later one replaces an earlier one not yet served.
    const int pending = kind == PSX_MENU_EXIT_FRONTEND   ? kExitFrontend
                        : kind == PSX_MENU_EXIT_RELAUNCH ? kExitRelaunch
                                                         : kExitQuit;
    s_host.exit.store(pending);
}

int mh_disc_count()
{
    return psx_disc_tray_disc_count();
}

int mh_disc_mounted()
{
    return psx_disc_tray_mounted_disc();
}

const char *mh_disc_path(int disc)
{
    return psx_disc_tray_disc_path(disc);
}

int mh_disc_insert(int disc)
{
    // Discs are numbered from 1, which leaves 0 free to mean no request in disc_req. With two
    // discs, 1 and 2 pass and 3 returns -1.
    if (disc <= 0 || disc > psx_disc_tray_disc_count())
        return -1;
    if (netplay_now())
        return PSX_DISC_TRAY_NETPLAY;
    s_host.disc_req.store(disc);
    // Success here means queued; whether the switch worked is known only in serve_disc_request.
    return 0;
}

// The record start-up fills for the launcher, for this game, without disc
// list, verification callbacks or netplay and card tables.
void mh_launcher_game_info(KestalLauncherCGameInfo *out)
{
    if (!out)
        return;
    // The service fills the record first and the lines below override parts of it; in the other
    // order its values could replace the ones set here.
    g_menu_services.launcher_game_info(out);
    out->title = s_host.name.c_str();
    out->system_id = "psx";
    out->platform_name = "PLAYSTATION";
    out->media_noun = "Disc";
    out->keybinds_path = s_host.keybinds.c_str();
    out->config_ini_path = s_host.config.c_str();
    out->player_count = 1;
    out->renderer_labels = kOvlRenderers;
    // The count covers Software and OpenGL, so the third label in the array is not offered.
    out->renderer_label_count = 2;
    out->offers_renderer_pipeline = 1;
    out->disc_verify = nullptr;
    out->memcard_inspect = nullptr;
    out->bios_verify = nullptr;
    out->bios_verify_with_user = nullptr;
    out->netplay = nullptr;
    out->netplay_view_hook = nullptr;
    out->card_service = nullptr;
    out->discs = nullptr;
    out->disc_count = 0;
}

void mh_launcher_settings_get(KestalLauncherCSettings *out)
{
    if (!out)
        return;
    // Only the fields assigned below are written; the rest of the record stays as the caller
    // passed it.
    const PsxHostVideoSettings v = current_video();
    out->fullscreen = v.fullscreen;
    out->frame_generation = v.frame_generation;
    out->renderer = v.renderer;
    out->render_thread = v.render_thread;
    out->present_thread = v.present_thread;
    out->vsync = choice_of_vsync(v.vsync);
    out->input_source[0] = g_menu_services.player_input_source();
    out->pad_type[0] = 1;
}

uint32_t mh_launcher_settings_apply(const KestalLauncherCSettings *settings)
{
    if (!settings)
        return 0;
    PsxHostVideoSettings request{};
    {
        std::lock_guard<std::mutex> lock(s_host.mu);
        request = request_of(*settings, s_host.video_current);
        // The whole record is queued, not the request built from it: that one only serves the
        // return value, and apply_requests builds a new one over the settings current at that
        // time.
        s_host.ls_post = *settings;
        s_host.ls_pending = true;
    }
    return mh_restart_bits(&request);
}

// ---- Attached provider ----

int provider_open()
{
    const PsxMenuProvider *p = s_host.ovl;
    return p && p->is_open && p->is_open(p->user_data) ? 1 : 0;
}

void provider_set_open(int open)
{
    const PsxMenuProvider *p = s_host.ovl;
    if (p && p->set_open)
        p->set_open(p->user_data, open);
}

int ovl_sink(const SDL_Event *event, void *)
{
    const PsxMenuProvider *p = s_host.ovl;
    return p && p->event ? p->event(p->user_data, event) : 0;
}

void ovl_draw(int width, int height, void *)
{
    const PsxMenuProvider *p = s_host.ovl;
    if (p && p->draw)
        p->draw(p->user_data, width, height);
}

std::string in_folder(const std::string &folder, const char *name)
{
    // An empty folder gives the bare name, a path relative to the working directory, rather than
    // "/keybinds.ini" at the root.
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

void drop_pause()
{
    // The wish is cleared too, or the next service would take the pause again while the provider
    // is open. The pop happens only for a push this host holds, so pauses held by others stay.
    s_host.pause_wanted.store(0);
    if (s_host.pause_held)
        psx_host_pause_pop();
    s_host.pause_held = false;
}

// ---- The service's steps ----

void serve_disc_request()
{
    // Reading and clearing in one step means a disc chosen during the switch below is kept for the
    // next service.
    const int disc = s_host.disc_req.exchange(0);
    if (disc == 0)
        return;
    const int result = psx_disc_tray_cycle(disc, PSX_DISC_TRAY_MENU);
    if (result != PSX_DISC_TRAY_OK) {
        host_osd_push("Disc unavailable. Check files and choose again.", kDiscToastMs);
        // Reopens the menu so the player can pick another disc.
        provider_set_open(1);
    }
    std::printf("velmorant: in-game menu disc %d -> %d\n", disc, result);
}

// The "overlay" host pause is held while the provider wants a pause and
// reports open; a refused push is tried again at the next service.
void serve_pause()
{
    // A provider that closes without calling set_paused(0) still loses the pause at the next
    // service. The wish stays stored, so opening it again takes the pause back.
    if (s_host.pause_wanted.load() && provider_open()) {
        if (!s_host.pause_held)
            s_host.pause_held = psx_host_pause_push(kPauseReason) != 0;
    } else if (s_host.pause_held) {
        psx_host_pause_pop();
        s_host.pause_held = false;
    }
}

struct TakenRequests {
    bool video = false, launcher = false;
    PsxHostVideoSettings video_request{};
    KestalLauncherCSettings launcher_settings{};
    std::vector<OvlModSet> mods;
};

TakenRequests take_requests()
{
    TakenRequests t;
    std::lock_guard<std::mutex> lock(s_host.mu);
    t.video = s_host.video_pending;
    t.video_request = s_host.video_post;
    t.launcher = s_host.ls_pending;
    t.launcher_settings = s_host.ls_post;
    // The swap hands over the queue in order and leaves an empty one behind. For the two single
    // slots, clearing the flags is enough, as their old contents are not used without them.
    t.mods.swap(s_host.mod_posts);
    s_host.video_pending = s_host.ls_pending = false;
    return t;
}

void apply_mod_changes(const std::vector<OvlModSet> &mods)
{
    const MenuServices &m = g_menu_services;
    for (const OvlModSet &c : mods) {
        if (!c.option.empty()) {
            // The option goes to the feature's selection first and then to the running mod.
            // Changes run in queue order, so of two values for one option the later wins, and the
            // selection is saved once after the batch.
            m.mod_feature_set_option(c.package.c_str(), c.feature.c_str(), c.option.c_str(), c.value.c_str());
            m.mod_set_option_live(c.package.c_str(), c.feature.c_str(), c.option.c_str(), c.value.c_str());
        } else {
            m.mod_feature_enable(c.package.c_str(), c.feature.c_str(), c.value == "true" ? 1 : 0);
        }
    }
    if (!mods.empty())
        m.mod_save_selection();
}

void apply_requests()
{
    const TakenRequests t = take_requests();
    if (t.video)
        g_menu_services.video_apply_live(&t.video_request);
    if (t.launcher) {
        const PsxHostVideoSettings request = request_of(t.launcher_settings, current_video());
        g_menu_services.video_apply_live(&request);
    }
    apply_mod_changes(t.mods);
    if (s_host.reload_binds.exchange(0))
        g_menu_services.reload_bindings(s_host.argv0.c_str());
}

void leave_for_frontend()
{
    drop_pause();
    provider_set_open(0);
    // Asks the host directly instead of the snapshot. In netplay the soft exit takes over and the
    // frontend call below is skipped.
    if (g_psx_host.netplay_active()) {
        g_menu_services.netplay_soft_exit("menu_to_frontend");
        return;
    }
    std::printf("velmorant: in-game menu -> frontend loop%s\n", "");
    g_menu_services.return_to_frontend();
}

// A relaunch that fails ends the process with 1: the settings the player
// asked for did not take effect.
void relaunch()
{
    std::printf("velmorant: in-game menu -> relaunch for restart-only settings\n");
    // Buffered output is written out now, because it could be lost when the process is replaced.
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin("menu_relaunch");
    g_menu_services.shutdown_runtime();
    std::fprintf(stderr, "velmorant: relaunching\n");
    g_menu_services.relaunch_self();
    // Reached only if relaunch_self returns. The runtime is already shut down by then, so there is
    // no game to go back to.
    std::fprintf(stderr, "velmorant: relaunch failed (%s)\n", std::strerror(errno));
    g_menu_services.exit_process(1);
}

void quit()
{
    if (g_psx_host.netplay_active()) {
        g_menu_services.netplay_soft_exit("menu_quit");
        return;
    }
    psx_crash_trace_set_exit_origin("menu_quit");
    g_menu_services.shutdown_runtime();
    g_menu_services.exit_process(0);
}

void serve_exit()
{
    // The exchange clears the word, so a request is served once. The default case handles
    // kExitQuit.
    switch (s_host.exit.exchange(kExitNone)) {
    case kExitNone:
        return;
    case kExitFrontend:
        leave_for_frontend();
        return;
    case kExitRelaunch:
        relaunch();
        return;
    default:
        quit();
        return;
    }
}

} // namespace

PsxMenuHost g_menu_host = {
    .version = PSX_MENU_HOST_VERSION,
    .set_paused = mh_set_paused,
    .netplay_active = mh_netplay_active,
    .video_get = mh_video_get,
    .video_apply = mh_video_apply,
    .mod_set = mh_mod_set,
    .reload_bindings = mh_reload_bindings,
    .request_exit = mh_request_exit,
    .disc_count = mh_disc_count,
    .disc_mounted = mh_disc_mounted,
    .disc_path = mh_disc_path,
    .disc_insert = mh_disc_insert,
    .launcher_game_info = mh_launcher_game_info,
    .launcher_settings_get = mh_launcher_settings_get,
    .launcher_settings_apply = mh_launcher_settings_apply,
    .assets_dir = nullptr,
    .default_selection = 0,
};

uint32_t mh_restart_bits(const PsxHostVideoSettings *request)
{
    if (!request)
        return 0;
    // Takes the mutex itself, so callers must not hold it.
    std::lock_guard<std::mutex> lock(s_host.mu);
    const PsxHostVideoSettings &current = s_host.video_current;
    // A copy, because the next call may rewrite its resolution fields and the stored boot snapshot
    // must stay as it was.
    PsxHostVideoSettings boot = s_host.video_boot;
    g_menu_services.video_resolution_applied(&boot.internal_resolution, &boot.supersample_milli);
    const uint32_t a = psx_host_video_restart_bits_backend(&boot, request, 0);
    // A bit counts only when both the boot and the current comparison raise it. If boot gives 0x3
    // and current gives 0x1, the result is 0x1; a resolution change against the current settings
    // then adds 0x2 from the boot side, making 0x3.
    uint32_t bits = a & psx_host_video_restart_bits(&current, request);
    if (request->internal_resolution != current.internal_resolution ||
        request->supersample_milli != current.supersample_milli)
        bits |= a & kRestartWindow;
    if (s_host.netplay && psx_host_video_live_changes(&current, request) >= 2)
        bits |= kNetplayWithheld;
    return bits;
}

void kestal_overlay_setup(const char *argv0, const std::string &game_name)
{
    const char *env = std::getenv("PSX_OVERLAY");
    const PsxMenuProvider *provider = psx_menu_provider();
    g_menu_host.default_selection = 0;
    if (!provider) {
        provider = kestal_ui_psx_menu_provider();
        g_menu_host.default_selection = 1;
    }
    const PresentSettings present = present_settings();
    if (!provider || s_host.on || !present.gl_active || present.headless || (env && env[0] == '0'))
        return;
    s_host.name = game_name;
    // Building a std::string from a null pointer is undefined, hence the empty fallback.
    s_host.argv0 = argv0 ? argv0 : "";
    const std::string folder = g_menu_services.exe_folder(argv0);
    s_host.keybinds = in_folder(folder, "keybinds.ini");
    s_host.config = in_folder(folder, "config.ini");
    s_host.assets = in_folder(folder, "assets");
    g_menu_host.assets_dir = s_host.assets.c_str();
    // Runs before attach, so callbacks the provider makes while attaching see real settings rather
    // than zeros. assets_dir is set above for the same reason.
    refresh_snapshot();
    // Needs the game's OpenGL context current on this thread, as that context is handed over. If
    // attaching fails, ovl and on stay unset, nothing is installed and the fallback menu is left
    // alone.
    if (!provider->attach ||
        !provider->attach(provider->user_data, g_menu_services.game_window(), SDL_GL_GetCurrentContext(),
                          &g_menu_host))
        return;
    // Set before the sink and draw callback are installed, since both read it.
    s_host.ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    s_host.on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("velmorant: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
}

void host_pause_service()
{
    if (!s_host.on)
        return;
    // The order matters. A failed disc switch may reopen the menu, so it comes before the capture
    // and pause steps that ask whether it is open. The second refresh lets the provider read back
    // the settings just applied. The exit comes last, so changes queued along with a quit or
    // relaunch are applied first.
    refresh_snapshot();
    serve_disc_request();
    psx_host_set_ui_capture(provider_open());
    serve_pause();
    apply_requests();
    refresh_snapshot();
    serve_exit();
}

int menu_host_attached()
{
    return s_host.on ? 1 : 0;
}

void menu_host_detach()
{
    if (!s_host.on)
        return;
    // Both callbacks go before the provider detaches, so no new event or draw is passed to it
    // afterwards.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    drop_pause();
    const PsxMenuProvider *p = s_host.ovl;
    // p needs no null check: on is set only after ovl.
    if (p->detach)
        p->detach(p->user_data);
    s_host.ovl = nullptr;
    s_host.on = false;
    psx_runtime_menu_set_fallback_enabled(1);
}

int psx_debug_menu_host_json(char *buf, size_t size)
{
    // While nothing is attached this names the registered provider, if there is one; the built-in
    // one is not looked up, so the name is then empty.
    const PsxMenuProvider *shown = s_host.ovl ? s_host.ovl : psx_menu_provider();
    PsxHostVideoSettings v{};
    bool netplay = false;
    {
        std::lock_guard<std::mutex> lock(s_host.mu);
        v = s_host.video_current;
        netplay = s_host.netplay;
    }
    // A result of size or more means the text was cut. The values were copied out above, so the
    // mutex is not held while formatting.
    return std::snprintf(buf, size,
                         "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                         "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,"
                         "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,"
                         "\"disc_mounted\":%d",
                         shown && shown->name ? shown->name : "", s_host.on ? 1 : 0, g_menu_host.default_selection,
                         provider_open(), s_host.pause_held ? 1 : 0, psx_host_pause_depth(),
                         psx_host_ui_capture_active(), netplay ? 1 : 0, v.internal_resolution, v.fullscreen,
                         v.render_thread, v.frame_generation, psx_disc_tray_disc_count(),
                         psx_disc_tray_mounted_disc());
}

void menu_host_reset()
{
    // Clears the records only: the sink, the draw callback and a pause still held are not released
    // here, which is the work of menu_host_detach.
    s_host.ovl = nullptr;
    s_host.on = false;
    {
        std::lock_guard<std::mutex> lock(s_host.mu);
        s_host.video_current = s_host.video_boot = s_host.video_post = {};
        s_host.netplay = s_host.video_pending = s_host.ls_pending = false;
        s_host.ls_post = {};
        s_host.mod_posts.clear();
    }
    s_host.pause_wanted.store(0);
    s_host.pause_held = false;
    s_host.reload_binds.store(0);
    s_host.exit.store(kExitNone);
    s_host.disc_req.store(0);
    s_host.name.clear();
    s_host.argv0.clear();
    s_host.keybinds.clear();
    s_host.config.clear();
    s_host.assets.clear();
    // Cleared along with the string it pointed into.
    g_menu_host.assets_dir = nullptr;
    g_menu_host.default_selection = 0;
}
