// The launcher loop. ImGui 1.86's SDL2 backend reads the mouse by polling
// SDL's mouse state, which neither synthesized events nor the pixel factor
// reach: the loop keeps the mouse position and buttons from the events it
// routes (in logical units) and hands them to ImGui each frame, taking the
// global pointer instead while the window has keyboard focus on a video
// driver that reports one.
#include "launcher_backend.h"

#include "artwork.h"
#include "bind_tables.h"
#include "boot_timing.h"
#include "capture_routing.h"
#include "card_manager.h"
#include "emoji_text.h"
#include "launcher_binds.h"
#include "launcher_debug.h"
#include "launcher_frame.h"
#include "launcher_settings_file.h"
#include "launcher_shell.h"
#include "lm_text.h"
#include "mod_commit.h"
#include "moderation.h"
#include "psx_pad_profiles.h"
#include "setup_wizard.h"
#include "shell_assets.h"
#include "shell_visuals.h"
#include "snes_gamepad.h"

#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The mouse as the routed events left it.
struct MouseTrack {
    // Until a mouse event or a global reading has come in, feed_mouse leaves ImGui the position
    // its SDL2 backend set.
    bool known = false;
    ImVec2 pos;
    LauncherMouseButtons buttons;
};

// One run of the loop. The shell holds a pointer to prep and a worker thread may still be using
// it, so the object stays at one address until finish has joined that thread.
struct LoopState {
    LauncherPlatform *platform;
    LauncherModel *model;
    const LauncherTheme *theme;
    LauncherModPreparation prep;
    LauncherShell shell; // what the frame and the pages see
    LauncherEventState events;
    MouseTrack mouse;
    LauncherFontPaths fonts;
    int frame = 0;
    // 0 means no limit; otherwise the loop ends itself after this many frames.
    int smoke_frames = 0;
    bool nav_always = false;
    // The scale the fonts were last built for. 0 means not built yet, so the first iteration
    // builds them.
    float font_scale = 0.0f;
};

// Expects an event already in logical units, so launcher_event_to_logical has to run before it.
void track_mouse(MouseTrack &t, const SDL_Event &e)
{
    if (e.type == SDL_MOUSEMOTION) {
        t.known = true;
        t.pos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
    } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button >= 1 &&
               e.button.button <= 3) {
        // SDL numbers the buttons left 1, middle 2, right 3, while ImGui has left 0, right 1,
        // middle 2. SDL's right button 3 therefore gives 1; entry 0 is filler that the range check
        // keeps out of use.
        static const int kIndex[] = {0, 0, 2, 1}; // left, middle, right
        const int i = kIndex[e.button.button];
        t.known = true;
        // A button event carries its own position, so a click lands where it happened even when no
        // motion event came before it.
        t.pos = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        launcher_mouse_button_event(&t.buttons, i, e.type == SDL_MOUSEBUTTONDOWN);
    }
}

// True when the current video driver's name begins with one of those listed. With any other
// driver, or none, feed_mouse relies on the positions kept from events.
bool global_mouse_driver()
{
    const char *d = SDL_GetCurrentVideoDriver();
    for (const char *w : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
        if (d && std::strncmp(d, w, std::strlen(w)) == 0)
            return true;
    return false;
}

// Replaces the mouse position and buttons that ImGui_ImplSDL2_NewFrame polled, so it has to run
// after that call and before ImGui::NewFrame. Call it once per frame, because feeding the buttons
// uses up queued presses.
void feed_mouse(LoopState &s)
{
    ImGuiIO &io = ImGui::GetIO();
    LauncherPlatform *p = s.platform;
    MouseTrack &t = s.mouse;
    const float pf = p->pixel_ratio > 0.0f ? p->pixel_ratio : 1.0f;
    if (p->window && global_mouse_driver() && SDL_GetKeyboardFocus() == p->window) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(p->window, &wx, &wy);
        t.known = true;
        // Global and window positions are in window units, so the difference is divided by the
        // pixel ratio. With the window at x 100, the pointer at 500 and a ratio of 2, ImGui gets
        // 200. The result is stored in the track and stays valid as the last position when focus
        // is lost.
        t.pos = ImVec2(static_cast<float>(gx - wx) / pf, static_cast<float>(gy - wy) / pf);
    }
    if (t.known)
        io.MousePos = t.pos;
    bool down[3];
    // The buttons come from the events even when the position came from the global pointer, so a
    // press and release between two frames is still seen.
    launcher_mouse_buttons_feed(&t.buttons, down);
    for (int i = 0; i < 3; ++i)
        io.MouseDown[i] = down[i];
}

void to_imgui(LoopState &s, SDL_Event &e)
{
    launcher_event_to_imgui(&e);
    track_mouse(s.mouse, e);
}

// The pasted text last handed to ImGui, in display text.
std::string g_pasted;

// The returned pointer is into g_pasted and holds until the next paste. SDL's own copy is freed
// here.
const char *clipboard_get(void *)
{
    char *text = SDL_GetClipboardText();
    // Display text is never longer than the text it shows.
    g_pasted.assign(text ? std::strlen(text) + 1 : 1, '\0');
    emoji_display(text, g_pasted.data(), g_pasted.size());
    SDL_free(text);
    return g_pasted.c_str();
}

void clipboard_set(void *, const char *text)
{
    SDL_SetClipboardText(emoji_restore_text(text).c_str());
}

bool holds_sprite_char(const char *text)
{
    while (*text) {
        unsigned int c = 0;
        text += ImTextCharFromUtf8(&c, text, nullptr);
        // Sprite characters are the base code point plus an index into g_emoji_sprites. The range
        // is half open, so with no sprites loaded nothing matches.
        if (c >= kEmojiCodePointBase && c < kEmojiCodePointBase + g_emoji_sprites.size())
            return true;
    }
    return false;
}

// ImGui drops private-use characters that come from the keyboard (some
// platforms send them for special keys), so typed text holding a sprite
// character goes as its own keystrokes into the active input when that
// input holds display text; any other input drops it, as ImGui would.
void type_into_active_input(const char *text)
{
    ImGuiInputTextState *state = emoji_input_active() ? ImGui::GetInputTextState(ImGui::GetActiveID()) : nullptr;
    if (!state)
        return;
    while (*text) {
        unsigned int c = 0;
        text += ImTextCharFromUtf8(&c, text, nullptr);
        // Control characters are skipped; the rest go in one by one as key presses, just as typed
        // characters would.
        if (c >= 0x20)
            state->OnKeyPressed(static_cast<int>(c));
    }
}

void handle_events(LoopState &s)
{
    // Set again here because finish_commit may have ended the commit since iterate set it, and
    // routing depends on it.
    s.events.commit_running = s.prep.running;
    // Start counts for a single frame: the flag is cleared before the wait, so it is also dropped
    // when no event arrives.
    s.events.pad_start_pressed = false;
    SDL_Event e;
    // Sleeps until an event comes or 16 ms pass, which keeps an idle launcher drawing at about 60
    // frames a second without spinning.
    if (!SDL_WaitEventTimeout(&e, 16))
        return;
    do {
        launcher_event_to_logical(&e, s.platform->pixel_ratio);
        // The route is asked anew for each event. When one event completes a capture, the rest of
        // the same batch already goes to the pages.
        if (launcher_route_event(&s.events, s.model, e) == LauncherEventRoute::Capture)
            launcher_capture_route_event(s.model, e);
        else
            to_imgui(s, e);
    } while (SDL_PollEvent(&e));
    if (s.events.deferred_quit)
        s.prep.close_requested = true;
}

// The launch commit's end: 1 when the loop must end now.
bool finish_commit(LoopState &s)
{
    LauncherModPreparation &c = s.prep;
    LauncherModel *m = s.model;
    if (c.running && c.done) {
        // Joining comes before the outcome is read, so the worker has finished writing, and it
        // leaves the thread object free for a later preparation.
        if (c.worker.joinable())
            c.worker.join();
        c.running = false;
        // A close request outranks a cancel, and a cancel outranks success: a commit that
        // succeeded after Cancel was pressed still returns to the mods view and does not launch.
        if (c.close_requested || s.events.quit) {
            s.events.quit = true;
        } else if (c.cancel_requested) {
            lm_copy(c.prep_error_text, "Preparation canceled.");
            lm_copy(m->status_text, c.prep_error_text);
            launcher_model_set_view(m, LM_VIEW_MODS);
        } else if (c.succeeded) {
            m->status_text[0] = '\0';
            if (c.for_launch)
                m->pending_action = LM_ACTION_PLAY;
        } else {
            lm_copy(m->status_text, mod_commit_error(c));
            launcher_model_set_view(m, LM_VIEW_MODS);
        }
    }
    // Also true without any commit, when a page has set an action or the user has quit.
    return s.events.quit || m->pending_action != LM_ACTION_NONE;
}

bool busy(const LoopState &s)
{
    return launcher_model_job_running(s.model);
}

void draw_commit_window(LoopState &s)
{
    LauncherModPreparation &c = s.prep;
    // Closing turns into a cancel when the commit runs through the progress function. Otherwise it
    // runs to its end and finish_commit quits afterwards.
    if ((c.close_requested || s.events.quit) && c.commit_with_progress_fn)
        c.cancel_requested = true;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(*s.theme, vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
    const float *bg = s.theme->colour[LT_BACKGROUND];
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(bg[0], bg[1], bg[2], bg[3]));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    // ImGui reads the window background inside Begin, so the colour can be popped at once and does
    // not reach other windows.
    ImGui::PopStyleColor();
    ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
    float progress;
    char message[sizeof c.progress_text];
    {
        // The worker writes these fields, so they are copied under the lock and drawn after it is
        // released. Drawing then does not hold the worker up.
        std::lock_guard<std::mutex> lock(c.progress_mutex);
        progress = c.progress;
        std::memcpy(message, c.progress_text, sizeof message);
    }
    message[sizeof message - 1] = '\0';
    ImGui::ProgressBar(progress >= 0.0f ? progress : -static_cast<float>(ImGui::GetTime()), ImVec2(-1.0f, 12.0f), "");
    if (message[0])
        ImGui::TextWrapped("%s", message);
    ImGui::TextWrapped("%s", launcher_i18n_text(c.close_requested ? "Closing when preparation finishes."
                                                                 : "Checking and preparing your selected content. "
                                                                   "Please wait."));
    if (c.commit_with_progress_fn && !c.cancel_requested && ImGui::Button(launcher_i18n_text("Cancel")))
        c.cancel_requested = true;
    if (c.cancel_requested)
        ImGui::TextUnformatted(launcher_i18n_text("Canceling preparation..."));
    ImGui::End();
}

void new_frame(LoopState &s)
{
    LauncherPlatform *p = s.platform;
    ImGuiIO &io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();
    // Gamepad navigation stays off during a commit, a capture or an automap step, and until a
    // first button press has armed it. The flag has to be set before the SDL2 backend's new frame,
    // which reads the gamepads according to it.
    const bool pad_nav = !s.prep.running && !launcher_capture_active(s.model) && launcher_automap_step() < 0 &&
                         s.events.pad_nav_armed;
    if (pad_nav)
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    // A scripted run counts time in frames, so that fades and animations
    // stand where they stood when its reference shots were taken however
    // busy the machine is.
    if (launcher_debug_active())
        io.DeltaTime = 1.0f / 60.0f;
    // With a pixel ratio other than 1 the backend's sizes are replaced by logical ones, and the
    // scale leads back to pixels: 1280 x 720 at a ui_scale of 2 renders to 2560 x 1440. A
    // minimised window gets size 0.
    if (p->window && p->pixel_ratio != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
        const bool minimised = (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) != 0;
        io.DisplaySize = minimised ? ImVec2(0, 0)
                                   : ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
        io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    }
    feed_mouse(s);
    ImGui::NewFrame();
    // ImGui 1.86 hides the navigation cursor once the mouse is used; the
    // flag it keeps for that is cleared each frame instead.
    if (s.nav_always)
        GImGui->NavDisableHighlight = false;
}

void draw_content(LoopState &s)
{
    if (s.prep.running)
        draw_commit_window(s);
    else if (busy(s))
        draw_setup_wizard_modal(s.model, s.shell);
    else
        draw_ui(s.model, s.shell, s.platform->logical_width, s.platform->logical_height);
    if (!s.prep.running)
        card_manager_ui::draw(s.model, *s.theme);
}

void prepare_mods_in_background(LoopState &s)
{
    LauncherModel *m = s.model;
    const int v = m->view;
    // Preparation waits while the user is in the middle of something, such as an active widget, an
    // open popup or a network or sign-in view, since a failure here switches the view to the mods
    // page.
    if (s.prep.running || m->pending_action != LM_ACTION_NONE || s.events.quit || !m->rom_selected || busy(s) ||
        v == LM_VIEW_NETPLAY || v == LM_VIEW_LOBBY || v == LM_VIEW_NETPLAY_MODE || v == LM_VIEW_SIGN_IN ||
        ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    const int rc = s.prep.prepare_if_changed(m->mod_provider, m->offers.game_running,
                                             launcher_model_effective_rom_path(m));
    if (rc == MOD_PREP_DONE) {
        m->status_text[0] = '\0';
    } else if (rc == MOD_PREP_FAILED) {
        lm_copy(m->status_text, mod_commit_error(s.prep));
        launcher_model_set_view(m, LM_VIEW_MODS);
    }
}

void render(LoopState &s)
{
    const float *bg = s.theme->colour[LT_BACKGROUND];
    // The viewport is in real pixels, unlike the logical sizes the pages are laid out in.
    glViewport(0, 0, s.platform->pixel_width, s.platform->pixel_height);
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void run_script_step(LoopState &s)
{
    if (!s.prep.running && !busy(s)) {
        launcher_debug_step(s.platform, s.model);
        return;
    }
    // No script step runs during a commit or a job. If one is pending, the run is ended instead: a
    // commit is asked to close, a job has quit set and the loop leaves once it is over.
    if (launcher_debug_step_pending(s.platform)) {
        if (s.prep.running)
            s.prep.close_requested = true;
        else
            s.events.quit = true;
    }
}

// One iteration; false when the loop ends.
bool iterate(LoopState &s)
{
    LauncherModel *m = s.model;
    s.events.commit_running = s.prep.running;
    // The loop does not end under a running commit or job. The quit flag or action stays set and
    // is checked again on the next iteration.
    if (finish_commit(s) && !s.prep.running && !busy(s))
        return false;
    // With a limit of 3, frames 0, 1 and 2 are drawn and the fourth iteration ends the loop.
    if (s.smoke_frames > 0 && s.frame >= s.smoke_frames) {
        if (s.prep.running) {
            s.prep.close_requested = true;
        } else {
            s.events.quit = true;
            if (!busy(s))
                return false;
        }
    }
    handle_events(s);
    // The card manager may hold back an exit. Once its exit_ready is set, quit is raised at the
    // end of the frame and finish_commit sees it before this line can intercept it again.
    if (!s.prep.running && s.events.quit && card_manager_ui::intercept_exit())
        s.events.quit = false;
    launcher_platform_refresh_metrics(s.platform);
    // Fonts are rebuilt here, between frames, because ImGui locks the font atlas from NewFrame to
    // Render.
    if (s.platform->ui_scale != s.font_scale || g_emoji_atlas_dirty) {
        apply_scale(*s.theme, s.platform->ui_scale, s.fonts);
        if (s.font_scale == 0.0f)
            launcher_boot_timing_mark("kui:fonts_built");
        s.font_scale = s.platform->ui_scale;
    }
    // The binding layer and the capture poll work on the list just read, so the poll comes first.
    // During a commit the previous list is kept.
    if (!s.prep.running) {
        LauncherShell &sh = s.shell;
        sh.pad_count = launcher_input_poll(sh.pads, LAUNCHER_GAMEPAD_SLOTS, m->offers.motion_sensor);
        launcher_binds_sync_psx_pad_sources(m, sh.pads, sh.pad_count);
        launcher_binds_hydrate_snes_pad_names(m, sh.pads, sh.pad_count);
        launcher_capture_poll(m, sh.pads, sh.pad_count);
    }
    new_frame(s);
    s.shell.pad_start_pressed = s.events.pad_start_pressed;
    draw_content(s);
    ImGui::Render();
    prepare_mods_in_background(s);
    // When the user is already quitting, the close request is set before the worker starts, so
    // finish_commit will quit when it ends.
    if (s.prep.start_pending) {
        if (s.events.quit)
            s.prep.close_requested = true;
        s.prep.start();
    }
    render(s);
    // Runs after drawing and before the swap, while the finished frame is still in the back
    // buffer.
    run_script_step(s);
    launcher_model_start_pending_mod_import(m);
    launcher_platform_present(s.platform);
    if (!s.prep.running)
        card_manager_ui::dispatch_pick(m);
    if (card_manager_ui::state().exit_ready)
        s.events.quit = true;
    if (s.frame == 0)
        launcher_boot_timing_mark("kui:first_swap");
    ++s.frame;
    return true;
}

void start(LoopState &s)
{
    launcher_boot_timing_mark("kui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    const char *nav_always = std::getenv("LQX_NAV_ALWAYS");
    s.nav_always = nav_always && nav_always[0] == '1';
    ImGui_ImplSDL2_InitForOpenGL(s.platform->window, s.platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    // Has to follow ImGui_ImplSDL2_InitForOpenGL, which installs clipboard functions of its own
    // and would overwrite these.
    launcher_clipboard_use_display_text();
    launcher_boot_timing_mark("kui:imgui_gl_ready");
    launcher_images_load(s.shell.images, s.model);
    launcher_boot_timing_mark("kui:textures_loaded");
    s.fonts = launcher_font_paths();
    launcher_debug_init();
    kestal_moderation_load(asset("").c_str());
    const char *smoke = std::getenv("LQX_SMOKE_FRAMES");
    // Unset or not a number gives 0, which is no limit.
    s.smoke_frames = smoke ? SDL_atoi(smoke) : 0;
}

int finish(LoopState &s)
{
    LauncherModel *m = s.model;
    launcher_boot_timing_mark("kui:action_requested");
    card_manager_ui::shutdown();
    launcher_input_shutdown();
    launcher_boot_timing_mark("kui:input_closed");
    // Textures are released while the GL context still exists; then the ImGui backends are shut
    // down, before the context they belong to.
    g_artwork.clear();
    launcher_images_free(s.shell.images);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("kui:backend_closed");
    int result;
    // Quitting with a game already running and no action chosen counts as Play: the mods are
    // committed and the player goes back to the game.
    if (s.events.quit && m->pending_action == LM_ACTION_NONE && m->offers.game_running) {
        (void)mod_commit_launch(m);
        m->pending_action = LM_ACTION_PLAY;
    }
    if (busy(s)) {
        m->pending_action = LM_ACTION_NONE;
        result = 0;
    } else {
        if (s.events.quit && m->pending_action == LM_ACTION_NONE)
            m->pending_action = LM_ACTION_CLOSE;
        // Uses the gamepad list of the last poll, which outlives the input shutdown above.
        if (m->pending_action == LM_ACTION_PLAY || m->pending_action == LM_ACTION_RESTART)
            launcher_binds_prepare_psx_launch(m, s.shell.pads, s.shell.pad_count);
        result = m->pending_action;
    }
    if (s.prep.commit_with_progress_fn)
        s.prep.cancel_requested = true;
    // The worker uses prep, which is destroyed with the loop state, and destroying a joinable
    // std::thread would terminate the process. The cancel set above shortens the wait where the
    // commit can be canceled.
    if (s.prep.worker.joinable())
        s.prep.worker.join();
    return result;
}

} // namespace

void launcher_text_event_to_display(SDL_Event *e)
{
    if (e->type != SDL_TEXTINPUT)
        return;
    char shown[sizeof e->text.text];
    emoji_display(e->text.text, shown, sizeof shown);
    std::memcpy(e->text.text, shown, sizeof shown);
}

// The index is ImGui's, 0 to 2. Presses are counted apart from the held state so that one released
// before the next frame is not lost; presses beyond the queue's limit are dropped.
void launcher_mouse_button_event(LauncherMouseButtons *b, int index, bool down)
{
    b->held[index] = down;
    if (down && b->queued[index] < kLauncherMouseQueuedPresses)
        ++b->queued[index];
}

// Two quick clicks between frames leave 2 queued and nothing held. The next frames then show down
// (1 left), up, down (0 left), up. With an empty queue the held state is shown as it is.
void launcher_mouse_buttons_feed(LauncherMouseButtons *b, bool out_down[3])
{
    for (int i = 0; i < 3; ++i) {
        bool down = b->held[i];
        if (b->queued[i] > 0) {
            // A press not yet shown: after a shown press, one frame up
            // first, so that ImGui sees the new press as a click of its own.
            down = !b->shown[i];
            if (down)
                --b->queued[i];
        }
        out_down[i] = b->shown[i] = down;
    }
}

void launcher_event_to_imgui(SDL_Event *e)
{
    launcher_text_event_to_display(e);
    // Tested after the conversion, which is what puts sprite characters into the text. Such text
    // skips the backend, so it is not entered twice.
    if (e->type == SDL_TEXTINPUT && holds_sprite_char(e->text.text))
        type_into_active_input(e->text.text);
    else
        ImGui_ImplSDL2_ProcessEvent(e);
}

void launcher_clipboard_use_display_text(void)
{
    ImGuiIO &io = ImGui::GetIO();
    io.GetClipboardTextFn = clipboard_get;
    io.SetClipboardTextFn = clipboard_set;
    io.ClipboardUserData = nullptr;
}

void launcher_event_to_logical(SDL_Event *e, float pixel_factor)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // factors; the event is then left unscaled.
    if (pixel_factor == 1.0f || !(pixel_factor > 0.0f))
        return;
    // The cast truncates toward zero: at a factor of 2, 301 becomes 150 and a relative motion of 1
    // becomes 0.
    const auto scale = [pixel_factor](Sint32 &v) { v = static_cast<Sint32>(static_cast<float>(v) / pixel_factor); };
    switch (e->type) {
    case SDL_MOUSEMOTION:
        scale(e->motion.x);
        scale(e->motion.y);
        scale(e->motion.xrel);
        scale(e->motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        scale(e->button.x);
        scale(e->button.y);
        break;
    case SDL_MOUSEWHEEL:
        scale(e->wheel.mouseX);
        scale(e->wheel.mouseY);
        break;
    default:
        break;
    }
}

bool launcher_capture_active(const LauncherModel *m)
{
    return m && (m->capture.active || m->capture.hotkey_active || m->capture.camera_active);
}

LauncherEventRoute launcher_route_event(LauncherEventState *s, const LauncherModel *m, const SDL_Event &e)
{
    const bool close = e.type == SDL_QUIT ||
                       (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
    if (close) {
        // During a commit the close is only noted, and handle_events turns it into a close
        // request. Setting a flag makes it harmless that SDL may send both a window close and a
        // quit.
        if (s->commit_running)
            s->deferred_quit = true;
        else
            s->quit = true;
    }
    if (s->commit_running)
        return LauncherEventRoute::ImGui;
    // Comes before the gamepad checks, so a press taken by a capture neither arms navigation nor
    // counts as Start.
    if (launcher_capture_active(m))
        return LauncherEventRoute::Capture;
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN)
        s->pad_nav_armed = true;
    if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_START)
        s->pad_start_pressed = true;
    return LauncherEventRoute::ImGui;
}

int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *theme)
{
    // Without a window, model or theme nothing is started, and the caller is told to close.
    if (!p || !p->window || !m || !theme)
        return LM_ACTION_CLOSE;
    auto s = std::make_unique<LoopState>();
    s->platform = p;
    s->model = m;
    s->theme = theme;
    s->shell.theme = theme;
    s->shell.launch_commit = &s->prep;
    start(*s);
    while (iterate(*s)) {
    }
    return finish(*s);
}

const char *launcher_backend_name(void)
{
    return "Dear ImGui";
}
