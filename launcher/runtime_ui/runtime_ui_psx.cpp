// The PS1 in-game menu provider. The engine, the host's table and the
// provider's working copies are one state record, touched only under the
// provider's mutex: every entry point takes it for its whole run, and the
// engine's callbacks and the host's callbacks run inside it.
#include "runtime_ui_psx.h"

#include "launcher_records.h"
#include "runtime_ui_imgui.h"
#include "runtime_ui_standard.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Labels and stored values are parallel arrays. adjust_items offers the first two renderers unless
// the game supplies one to three labels of its own.
const char *const kRenderers[] = {"Software", "OpenGL", "Vulkan"};
const int32_t kRendererValues[] = {0, 1, 2};
const char *const kVsync[] = {"Off", "On", "Adaptive", "VRR"};
// The values do not follow the label order, so a label must be looked up through this list: value
// -1 is found at index 2 and reads "Adaptive". VRR stands last so that a shorter choice count
// leaves it out.
const int32_t kVsyncValues[] = {0, 1, -1, 2};

// One bit per standard item, at the position of its identifier. The mask tells the standard engine
// which of its items this menu wants.
constexpr uint64_t kStandardItems = 1ull << KESTAL_STD_FULLSCREEN | 1ull << KESTAL_STD_RESUME |
                                    1ull << KESTAL_STD_RETURN_TO_LAUNCHER | 1ull << KESTAL_STD_QUIT |
                                    1ull << KESTAL_STD_PAUSE_IN_MENU;
// The bits of the host's answer to video_apply that mean a setting needs a relaunch.
constexpr uint32_t kRestartMask = 0x7u;
constexpr uint32_t kPadBack = 1u << SDL_CONTROLLER_BUTTON_BACK;
constexpr uint32_t kPadLeftStick = 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
constexpr int kOwnItems = 4;   // without the disc items
constexpr int kAllItems = 6;   // with them, for two or more discs
// Positions in g_extra, used by adjust_items. They must change together with the order of the
// table.
constexpr int kRendererItem = 0, kVsyncItem = 3, kDiscItem = 4;

// Not const: adjust_items rewrites the renderer, vsync and disc limits for each game before the
// engine is created. The disc items must stay last, because a game with fewer than two discs gets
// only the first kOwnItems entries.
KestalRuntimeUiItem g_extra[kAllItems] = {
    {"graphics.renderer", "Graphics", "Renderer", "Applies with a restart when the menu closes.",
     KESTAL_RUNTIME_UI_CHOICE, 0, 1, 1, kRenderers, 2, kRendererValues},
    {"graphics.render_thread", "Graphics", "Render thread",
     "Use a second CPU thread for OpenGL; restarts when this menu closes.", KESTAL_RUNTIME_UI_TOGGLE, 0, 1, 1,
     nullptr, 0, nullptr},
    {"graphics.present_thread", "Graphics", "Present thread",
     "Present OpenGL frames on another thread. Requires Render thread; restarts when this menu closes.",
     KESTAL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.vsync", "Graphics", "VSync", "Driver synchronization and variable-refresh presentation.",
     KESTAL_RUNTIME_UI_CHOICE, 0, 2, 1, kVsync, 3, kVsyncValues},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", KESTAL_RUNTIME_UI_RANGE,
     1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     KESTAL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// Everything here is guarded by g_mutex. host is borrowed from the caller of attach and must stay
// valid until detach or the next attach; ui is owned here.
struct PsxMenuState {
    KestalRuntimeUi *ui = nullptr;
    const PsxMenuHost *host = nullptr;
    // Working copy of the host's settings, read again at each opening and handed back whole by
    // apply_video.
    PsxHostVideoSettings video{};
    // Restart bits from the last accepted video_apply; not zero means that closing the menu asks
    // for a relaunch.
    uint32_t restart = 0;
    // The disc chosen in the menu, counted from 1. It is not mounted until "Insert disc and
    // resume" is used.
    int32_t disc = 1;
    // The player's wish, as opposed to paused, which records that the host really accepted a
    // pause.
    bool pause_in_menu = true;
    bool paused = false;
    int32_t renderers = 2;
    bool vsync_overridden = false;
    char subtitle[96] = "";
    char status[160] = "";
    // Buttons now down, one bit each. It is kept up to date while the menu is closed too, since
    // the opening chord is pressed then.
    uint32_t pad_held = 0;
    ImGuiContext *ctx = nullptr;
    // Handed to the context at creation, so the context does not own it and it is deleted
    // separately.
    ImFontAtlas *atlas = nullptr;
    bool gl_ready = false;
    // Performance counter ticks of the previous drawn frame, not nanoseconds; 0 means there was
    // none.
    uint64_t last_ns = 0;
};

PsxMenuState g;
std::mutex g_mutex;

bool is(const KestalRuntimeUiItem *item, const char *key)
{
    // An item without a key matches nothing.
    return item->key && std::strcmp(item->key, key) == 0;
}

int disc_count()
{
    return g.host && g.host->disc_count ? g.host->disc_count() : 0;
}

void show_status(const char *text)
{
    std::snprintf(g.status, sizeof g.status, "%s", text);
    kestal_runtime_ui_set_status(g.ui, g.status);
}

// The host pauses the game for the menu, or lets it go (set_paused offered).
void set_paused(bool paused)
{
    // The host may refuse, and then paused stays false, so closing the menu does not release a
    // pause that was never granted. After a release it is false whatever the host answers.
    const int accepted = g.host->set_paused(paused ? 1 : 0);
    g.paused = paused && accepted != 0;
}

// ---- The engine's callbacks ----

void opened()
{
    kestal_runtime_ui_enter_section(g.ui, 0);
    kestal_runtime_ui_leave_section(g.ui);
    // Refreshes the copy, because changes made outside the menu would otherwise be undone when the
    // whole record is applied.
    if (g.host->video_get)
        g.host->video_get(&g.video);
    g.restart = 0;
    const int mounted = g.host->disc_mounted ? g.host->disc_mounted() : 0;
    // Anything below 1 means no usable disc number, and the selection falls back to disc 1.
    g.disc = mounted >= 1 ? mounted : 1;
    if (disc_count() >= 2)
        std::snprintf(g.subtitle, sizeof g.subtitle, "Mounted: Disc %d", mounted);
    else
        g.subtitle[0] = '\0';
    g.paused = false;
    if (g.pause_in_menu && g.host->set_paused) {
        set_paused(true);
        if (!g.paused)
            show_status("Online: the game keeps running");
    }
}

void closed()
{
    // Releases only a pause that this menu obtained, and does so before the relaunch is requested.
    if (g.paused && g.host->set_paused)
        set_paused(false);
    g.paused = false;
    if (g.restart != 0) {
        // Cleared before the request, so one pending restart leads to a single request.
        g.restart = 0;
        if (g.host->request_exit)
            g.host->request_exit(PSX_MENU_EXIT_RELAUNCH);
    }
}

void cb_visibility(void *, int open)
{
    if (!g.host)
        return;
    if (open)
        opened();
    else
        closed();
}

// Answers from the working copies without asking the host. Returning 0 for an unknown key tells
// the engine that the value cannot be read.
int cb_get(void *, const KestalRuntimeUiItem *item, int *out)
{
    if (is(item, "display.fullscreen"))
        *out = g.video.fullscreen;
    else if (is(item, "graphics.renderer"))
        *out = g.video.renderer;
    else if (is(item, "graphics.render_thread"))
        *out = g.video.render_thread;
    else if (is(item, "graphics.present_thread"))
        *out = g.video.present_thread;
    else if (is(item, "graphics.vsync"))
        *out = g.video.vsync;
    else if (is(item, "system.pause_in_menu"))
        *out = g.pause_in_menu ? 1 : 0;
    else if (is(item, "media.disc"))
        *out = g.disc;
    else
        return 0;
    return 1;
}

// A video setting was stored: the host applies it, and one it cannot apply
// live waits for the relaunch when the menu closes.
void apply_video()
{
    if (!g.host || !g.host->video_apply)
        return;
    const uint32_t r = g.host->video_apply(&g.video);
    // A set top bit, seen as a negative number, means the host has put the change off. The restart
    // bits of an earlier answer are left as they were.
    if (static_cast<int32_t>(r) < 0) {
        show_status("Applies after the match");
        return;
    }
    // Replaced, not added to: the latest answer decides, so an answer without these bits cancels a
    // restart that an earlier change had asked for.
    g.restart = r & kRestartMask;
    if (g.restart)
        show_status("Applies with a quick restart when you close the menu");
}

// The setting is stored even when the host cannot pause, hence the result 1. With the menu open,
// turning it on asks for a pause at once and turning it off releases one that is held.
int set_pause_in_menu(int value)
{
    g.pause_in_menu = value != 0;
    if (!g.host || !g.host->set_paused)
        return 1;
    const bool open = kestal_runtime_ui_is_open(g.ui) != 0;
    if (g.pause_in_menu && open && !g.paused)
        set_paused(true);
    else if (g.paused && !(g.pause_in_menu && open))
        set_paused(false);
    return 1;
}

int cb_set(void *, const KestalRuntimeUiItem *item, int value)
{
    if (is(item, "display.fullscreen")) {
        g.video.fullscreen = value;
    } else if (is(item, "graphics.vsync")) {
        g.video.vsync = value;
    } else if (is(item, "graphics.renderer")) {
        // Checked before storing, so a refused value leaves the copy untouched and the host is not
        // called. With two renderers, 0 and 1 pass and 2 is refused.
        if (value < 0 || value >= g.renderers)
            return 0;
        g.video.renderer = value;
    } else if (is(item, "graphics.render_thread")) {
        g.video.render_thread = value != 0;
    } else if (is(item, "graphics.present_thread")) {
        g.video.present_thread = value != 0;
    } else if (is(item, "system.pause_in_menu")) {
        return set_pause_in_menu(value);
    } else if (is(item, "media.disc")) {
        if (value < 1 || !g.host || !g.host->disc_count || value > g.host->disc_count())
            return 0;
        g.disc = value;
        // Returns early, because choosing a disc is no video setting and must not reach
        // apply_video.
        return 1;
    } else {
        return 0;
    }
    apply_video();
    return 1;
}

void insert_disc()
{
    // A host without disc_insert counts as a failed insertion. Success closes the menu so that the
    // game goes on; on failure it stays open to show the status line.
    const int r = g.host->disc_insert ? g.host->disc_insert(g.disc) : -1;
    if (r == 0)
        kestal_runtime_ui_close(g.ui);
    else
        show_status(r == 3 ? "Disc changes are unavailable in this game mode." : "That disc could not be inserted.");
}

int cb_action(void *, const KestalRuntimeUiItem *item)
{
    if (!g.host)
        return 0;
    if (is(item, "media.insert")) {
        insert_disc();
        return 0;
    }
    // -1 stands for no exit, which relies on the host's exit codes not being negative. Resume
    // closes the menu without an exit request, and other keys do nothing here.
    const int exit = is(item, "system.quit")                 ? PSX_MENU_EXIT_QUIT
                     : is(item, "system.return_to_launcher") ? PSX_MENU_EXIT_FRONTEND
                                                             : -1;
    if (exit >= 0 || is(item, "system.resume"))
        kestal_runtime_ui_close(g.ui);
    if (exit >= 0 && g.host->request_exit)
        g.host->request_exit(exit);
    return 0;
}

int cb_enabled(void *, const KestalRuntimeUiItem *item)
{
    // The thread options depend on each other: renderer value 1 enables the render thread, and the
    // present thread needs both that renderer and the render thread switched on.
    if (is(item, "graphics.render_thread"))
        return g.video.renderer == 1;
    if (is(item, "graphics.present_thread"))
        return g.video.renderer == 1 && g.video.render_thread;
    if (is(item, "graphics.vsync"))
        return !g.vsync_overridden;
    // The prefix covers both disc items. They need at least two discs and no active netplay; a
    // host without netplay_active counts as not in netplay.
    if (item->key && std::strncmp(item->key, "media.", 6) == 0)
        return g.host && disc_count() > 1 && !(g.host->netplay_active && g.host->netplay_active());
    return 1;
}

// ---- Attach ----

// Whether an enabled mod feature forces vsync.
bool mod_forces_vsync(const KestalLauncherCModProvider *mods)
{
    if (!mods || !mods->feature_count || !mods->feature_get)
        return false;
    const int n = mods->feature_count(mods->user_data);
    for (int i = 0; i < n; ++i) {
        KestalLauncherCModFeature feature{};
        // A feature that cannot be read is passed over, and the first match ends the scan.
        if (mods->feature_get(mods->user_data, i, &feature) && feature.enabled && feature.vsync_off)
            return true;
    }
    return false;
}

// The items' maxima and choices for this game: its renderer names, the
// variable-refresh vsync choice when offered, its disc count.
void adjust_items(const PsxMenuHost *host, int discs)
{
    KestalLauncherCGameInfo info{};
    if (host->launcher_game_info)
        host->launcher_game_info(&info);
    // A label count outside 1 to 3 falls back to 2. That bound also keeps the count within
    // kRenderers when the game gives no label array.
    const int count = info.renderer_label_count >= 1 && info.renderer_label_count <= 3 ? info.renderer_label_count : 2;
    g.renderers = count;
    KestalRuntimeUiItem &renderer = g_extra[kRendererItem];
    renderer.choice_count = static_cast<uint64_t>(count);
    renderer.max = count - 1;
    renderer.choices = info.renderer_labels ? info.renderer_labels : kRenderers;
    KestalRuntimeUiItem &vsync = g_extra[kVsyncItem];
    vsync.choice_count = info.offers_variable_refresh ? 4 : 3;
    // The limit is an index, not a vsync value: four choices give a maximum of 3.
    vsync.max = static_cast<int32_t>(vsync.choice_count) - 1;
    g_extra[kDiscItem].max = discs > 1 ? discs : 1;
    g.vsync_overridden = mod_forces_vsync(info.mod_provider);
}

int p_attach(void *, SDL_Window *, void *, const PsxMenuHost *host)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Refusals before this point of no return leave the previous host and engine in place, since
    // nothing in the state has been changed yet.
    if (!host || host->version != PSX_MENU_HOST_VERSION)
        return 0;
    if (host->default_selection && !(host->disc_count && host->disc_count() >= 2))
        return 0; // the default menu is for games with several discs
    // Must come before disc_count(), which reads the host from the state.
    g.host = host;
    kestal_runtime_ui_destroy(g.ui);
    g.ui = nullptr;
    const int discs = disc_count();
    adjust_items(host, discs);
    KestalRuntimeUiStandardConfig config{};
    KestalRuntimeUiConfig &base = config.base;
    base.title = "Game menu";
    base.subtitle = g.subtitle;
    base.get = cb_get;
    base.set = cb_set;
    base.action = cb_action;
    base.enabled = cb_enabled;
    base.visibility = cb_visibility;
    base.theme = "psx";
    base.confirm_hint = "Enter / Cross";
    base.back_hint = "Esc / Circle";
    config.standard_items = kStandardItems;
    config.extra_items = g_extra;
    // The items must be adjusted before the engine is created from them. With one disc only the
    // four video items are passed, with two or more all six.
    config.extra_count = discs >= 2 ? kAllItems : kOwnItems;
    g.ui = kestal_runtime_ui_create_standard(&config);
    // Without an engine the host is dropped again, so a failed attach leaves both pointers null.
    if (!g.ui)
        g.host = nullptr;
    return g.ui ? 1 : 0;
}

// ---- Events ----

int pad_code(int button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return KESTAL_RUNTIME_UI_IN_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B:
        return KESTAL_RUNTIME_UI_IN_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return KESTAL_RUNTIME_UI_IN_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return KESTAL_RUNTIME_UI_IN_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return KESTAL_RUNTIME_UI_IN_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return KESTAL_RUNTIME_UI_IN_RIGHT;
    default:
        return -1;
    }
}

// Space and both Enter keys accept, and Backspace works like Escape. -1 marks a key without a menu
// meaning, which key_event still takes while the menu is open.
int key_code(SDL_Keycode key)
{
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        return KESTAL_RUNTIME_UI_IN_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        return KESTAL_RUNTIME_UI_IN_ACCEPT;
    case SDLK_RIGHT:
        return KESTAL_RUNTIME_UI_IN_RIGHT;
    case SDLK_LEFT:
        return KESTAL_RUNTIME_UI_IN_LEFT;
    case SDLK_DOWN:
        return KESTAL_RUNTIME_UI_IN_DOWN;
    case SDLK_UP:
        return KESTAL_RUNTIME_UI_IN_UP;
    default:
        return -1;
    }
}

void toggle()
{
    if (kestal_runtime_ui_is_open(g.ui))
        kestal_runtime_ui_close(g.ui);
    else
        kestal_runtime_ui_open(g.ui);
}

// Back and the left stick button together toggle the menu, once, on the press that completes the
// pair. With Back held, pressing the stick changes the chord from incomplete to complete; a
// further press while both stay down does not toggle again.
int button_event(const SDL_ControllerButtonEvent &e, bool down)
{
    const uint32_t bit = 1u << (e.button % 32);
    const uint32_t chord = kPadBack | kPadLeftStick;
    const bool chord_before = (g.pad_held & chord) == chord;
    g.pad_held = down ? g.pad_held | bit : g.pad_held & ~bit;
    // Read before the input is handled, so a press that closes the menu is still reported as taken
    // and does not reach the game as well.
    const bool open = kestal_runtime_ui_is_open(g.ui) != 0;
    if (down && !chord_before && (g.pad_held & chord) == chord) {
        toggle();
        return 1;
    }
    if (down && open)
        if (const int code = pad_code(e.button); code >= 0)
            kestal_runtime_ui_handle_input(g.ui, code, 1, 0);
    return open ? 1 : 0;
}

int key_event(const SDL_KeyboardEvent &e)
{
    const SDL_Keycode key = e.keysym.sym;
    // Repeats are left out, or holding F10 or Ctrl+L would open and close the menu over and over.
    if (!e.repeat && (key == SDLK_F10 || (key == SDLK_l && (e.keysym.mod & KMOD_CTRL)))) {
        toggle();
        return 1;
    }
    if (!kestal_runtime_ui_is_open(g.ui))
        return 0;
    if (const int code = key_code(key); code >= 0)
        kestal_runtime_ui_handle_input(g.ui, code, 1, e.repeat ? 1 : 0);
    // While the menu is open a key press is taken even if it has no code, so the game does not
    // react to it.
    return 1;
}

// Events that the menu makes no use of but withholds from the game while it is open. Other types,
// such as window events, pass through.
bool taken_while_open(uint32_t type)
{
    switch (type) {
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
        return true;
    default:
        return false;
    }
}

int p_event(void *, const SDL_Event *event)
{
    // No lock here: sdl_event takes the mutex itself, and std::mutex cannot be locked twice by one
    // thread. p_draw relies on the same rule.
    return kui_psx::sdl_event(event);
}

int p_is_open(void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return kestal_runtime_ui_is_open(g.ui);
}

void p_set_open(void *, int open)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (open)
        kestal_runtime_ui_open(g.ui);
    else
        kestal_runtime_ui_close(g.ui);
}

// ---- Drawing ----

// The provider's own ImGui context, made current; false when the OpenGL
// backend did not start (the next draw tries again).
bool enter_context()
{
    if (!g.ctx) {
        g.atlas = IM_NEW(ImFontAtlas)();
        g.ctx = ImGui::CreateContext(g.atlas);
        ImGui::SetCurrentContext(g.ctx);
        // Keeps ImGui from reading or writing a settings file for this context.
        ImGui::GetIO().IniFilename = nullptr;
    }
    // CreateContext puts back a context that was current before it, so this one has to be selected
    // explicitly. The OpenGL backend then attaches to it.
    ImGui::SetCurrentContext(g.ctx);
    if (!g.gl_ready)
        g.gl_ready = ImGui_ImplOpenGL3_Init(nullptr);
    return g.gl_ready;
}

float frame_seconds()
{
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t last = g.last_ns;
    g.last_ns = now;
    // The first frame, and a counter that has not advanced, count as a sixtieth of a second,
    // because ImGui needs a frame time above zero.
    if (last == 0 || now <= last)
        return 1.0f / 60.0f;
    return static_cast<float>(static_cast<double>(now - last) / static_cast<double>(SDL_GetPerformanceFrequency()));
}

void p_draw(void *, int width, int height)
{
    kui_psx::draw(width, height);
}

void p_detach(void *)
{
    // Called before the lock is taken, as release_gl locks the same mutex. The OpenGL context must
    // still be current for the backend's shutdown.
    kui_psx::release_gl();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Closed while host is still set, since the visibility callback returns at once without a host
    // and would not release a pause.
    kestal_runtime_ui_close(g.ui);
    kestal_runtime_ui_destroy(g.ui);
    g.ui = nullptr;
    g.host = nullptr;
}

// The leading void pointer of the entry points is ignored, because there is one state record for
// the whole process.
const PsxMenuProvider g_provider = {PSX_MENU_PROVIDER_VERSION, "kestal-ui", nullptr, p_attach, p_event,
                                    p_is_open,                 p_set_open,  p_draw,  p_detach};

} // namespace

namespace kui_psx {

// For callers that use model() or input(), neither of which locks. The lock must be held as long
// as the model is in use, since attach and detach destroy it.
std::mutex &lock()
{
    return g_mutex;
}

KestalRuntimeUi *model()
{
    return g.ui;
}

// The caller must hold the mutex. The menu code toggles here; other codes go to the engine as a
// fresh press.
void input(int code)
{
    if (code == KESTAL_RUNTIME_UI_IN_MENU)
        toggle();
    else
        kestal_runtime_ui_handle_input(g.ui, code, 1, 0);
}

int sdl_event(const SDL_Event *event)
{
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g.ui || !event)
        return 0;
    switch (event->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        return button_event(event->cbutton, event->type == SDL_CONTROLLERBUTTONDOWN);
    case SDL_KEYDOWN:
        return key_event(event->key);
    default:
        return kestal_runtime_ui_is_open(g.ui) && taken_while_open(event->type) ? 1 : 0;
    }
}

void draw(int width, int height)
{
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g.ui || !kestal_runtime_ui_is_open(g.ui) || width <= 0 || height <= 0)
        return;
    // The host may have an ImGui context of its own, so the current one is put back on both ways
    // out.
    ImGuiContext *previous = ImGui::GetCurrentContext();
    if (!enter_context()) {
        ImGui::SetCurrentContext(previous);
        return;
    }
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // ImGui's value for no mouse, so no row is hovered or clicked in this context.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.DeltaTime = frame_seconds();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    kestal_runtime_ui_render_imgui(g.ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

void release_gl()
{
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g.ctx)
        return;
    ImGuiContext *previous = ImGui::GetCurrentContext();
    // The backend keeps its data in the current context, so this one must be current for the
    // shutdown, and the shutdown must come before the context is destroyed.
    ImGui::SetCurrentContext(g.ctx);
    if (g.gl_ready)
        ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g.ctx);
    // If the destroyed context was the current one, none is left selected instead of a dangling
    // pointer.
    ImGui::SetCurrentContext(previous == g.ctx ? nullptr : previous);
    IM_DELETE(g.atlas);
    g.ctx = nullptr;
    g.atlas = nullptr;
    g.gl_ready = false;
    // With the state cleared, a later draw builds context, atlas and backend anew and starts its
    // timing afresh.
    g.last_ns = 0;
}

} // namespace kui_psx

extern "C" {

const PsxMenuProvider *kestal_ui_psx_menu_provider(void)
{
    return &g_provider;
}

void kestal_ui_psx_menu_input(int code)
{
    // Takes the lock that kui_psx::input expects its caller to hold.
    std::lock_guard<std::mutex> hold(g_mutex);
    kui_psx::input(code);
}

} // extern "C"
