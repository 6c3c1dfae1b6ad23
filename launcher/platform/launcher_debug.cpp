// The scripted test mode. Synthesized input goes through SDL's event queue,
// so the launcher handles it like real input at its next event poll.
#include "launcher_debug.h"


#include <SDL_opengl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The script's progress lives in the single s_script of this type. launcher_debug_init cuts text
// into commands, and each step then either counts down wait or runs commands[next]. The entries of
// commands point into text, so text must not change while they are in use, and a copy of the
// struct would still point into the first one. mod_feature is the index mod-select leaves for a
// later resource-import; it starts at 0.
struct ScriptState {
    bool loaded;
    char text[LAUNCHER_SCRIPT_TEXT];
    const char *commands[LAUNCHER_SCRIPT_COMMANDS];
    int count;
    int next;
    int wait;
    int mod_feature;
};

ScriptState s_script;

// Sets *rest only on a match, so a caller may use it only after true. The prefixes passed here end
// in a colon, which keeps "wait-ready" from being taken for "wait:".
bool starts(const char *s, const char *prefix, const char **rest)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0)
        return false;
    *rest = s + n;
    return true;
}

// Reads a leading number and ignores what follows it: "12abc" gives 12. Text without a number
// gives 0, so "capbtn:" acts like "capbtn:0".
int read_int(const char *s)
{
    int v = 0;
    return std::sscanf(s, "%d", &v) == 1 ? v : 0;
}

Uint32 window_id(const LauncherPlatform *p)
{
    return p && p->window ? SDL_GetWindowID(p->window) : 0;
}

void push_pad_button(int button)
{
    // The range is checked before the cast to Uint8, which would turn 256 into button 0.
    if (button < 0 || button >= 32)
        return;
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = LAUNCHER_SCRIPT_PAD;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = SDL_PRESSED;
    // SDL copies a pushed event into its queue, so the same variable can then be turned into the
    // release and pushed again.
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    e.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void push_pad_axis(const char *args)
{
    int axis = 0, value = 0;
    // Only the axis is required: "1" sends value 0 for axis 1, "1,-32768" its lowest value. The
    // value limits are those of Sint16, so the cast below loses nothing.
    if (std::sscanf(args, "%d,%d", &axis, &value) < 1 || axis < 0 || axis >= 6 || value < -32768 || value > 32767)
        return;
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = LAUNCHER_SCRIPT_PAD;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&e);
}

void push_click(LauncherPlatform *p, const char *args)
{
    float x = 0, y = 0;
    // No number at all means (0, 0), and "120" alone means x 120, y 0. The casts below drop
    // fractions.
    if (std::sscanf(args, "%f,%f", &x, &y) < 1)
        x = y = 0;
    if (p && p->window)
        SDL_WarpMouseInWindow(p->window, static_cast<int>(x), static_cast<int>(y));
    // The motion is queued ahead of the press, so the pointer's position is known before the
    // button goes down.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = static_cast<Sint32>(x);
    e.motion.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window_id(p);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(x);
    e.button.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void push_key(LauncherPlatform *p, const char *name)
{
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    // An unknown name uses up its step and queues nothing; the script goes on with the next
    // command.
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window_id(p);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// SDL2's text event holds 32 bytes: longer texts are cut there.
void push_text(LauncherPlatform *p, const char *text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(p);
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}

void resize(LauncherPlatform *p, const char *args)
{
    int w = 0, h = 0;
    if (std::sscanf(args, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || !p || !p->window)
        return;
    // The metrics are refreshed in the same step, because a later "shot:" takes its pixel size
    // from p.
    SDL_SetWindowSize(p->window, w, h);
    launcher_platform_refresh_metrics(p);
}

// The index in kNames is the view number handed to launcher_model_set_view, so the order of the
// names matters: "netplay" gives 3. Names must match exactly; -1 makes the caller keep the current
// view.
int view_by_name(const char *name)
{
    static const char *const kNames[] = {"dashboard", "settings", "controller", "netplay", "mods",
                                         "assist_tools", "credits", "lobby", "netplay_mode", "sign_in"};
    for (int i = 0; i < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++i)
        if (std::strcmp(name, kNames[i]) == 0)
            return i;
    return -1;
}

void import_resource(LauncherModel *m, const char *args)
{
    // The argument is split at its first colon only, so the path may contain more of them:
    // "logo:C:/a.png" gives resource "logo" and path "C:/a.png". A missing colon or a resource
    // name over 95 characters ends the command without a message.
    const char *colon = std::strchr(args, ':');
    if (!colon || colon - args > 95)
        return;
    const std::string resource(args, static_cast<size_t>(colon - args));
    const KestalLauncherCModProvider *mp = m->mod_provider;
    if (!mp || !mp->feature_get)
        return;
    // The feature is looked up by the index from the last mod-select, at the time of the import,
    // to get the package and feature ids the model needs.
    KestalLauncherCModFeature f{};
    if (!mp->feature_get(mp->user_data, s_script.mod_feature, &f))
        return;
    launcher_model_import_mod_resource(m, f.package_id, f.feature_id, resource.c_str(), colon + 1);
}

// Commands that need the model; false when c is not one of them.
bool run_model_command(LauncherModel *m, const char *c)
{
    const char *a = nullptr;
    if (starts(c, "view:", &a)) {
        if (const int v = view_by_name(a); v >= 0)
            launcher_model_set_view(m, v);
    } else if (starts(c, "mod-select:", &a)) {
        s_script.mod_feature = read_int(a);
    } else if (starts(c, "resource-import:", &a)) {
        import_resource(m, a);
    } else if (std::strcmp(c, "wait-ready") == 0) {
        // step has already moved next past this command. Moving it back makes the same command run
        // again on the next step, until no job is running.
        if (launcher_model_job_running(m))
            --s_script.next;
    } else if (starts(c, "player:", &a)) {
        // Out-of-range players are clamped rather than refused: a negative number selects player
        // 0, a too large one the last player.
        m->config_player = std::clamp(read_int(a), 0, LM_PLAYERS - 1);
    } else if (starts(c, "capbtn:", &a)) {
        launcher_model_begin_capture(m, read_int(a));
    } else if (starts(c, "cappad:", &a)) {
        launcher_model_begin_pad_capture(m, read_int(a));
    } else if (starts(c, "caphk:", &a)) {
        launcher_model_begin_hk_capture(m, read_int(a));
    } else if (starts(c, "padbutton:", &a)) {
        push_pad_button(read_int(a));
    } else if (starts(c, "padaxis:", &a)) {
        push_pad_axis(a);
    } else {
        return false;
    }
    return true;
}

// Window-level commands; 1 for "quit", 0 for another of them, -1 when c
// is not one of them.
int run_window_command(LauncherPlatform *p, const char *c)
{
    const char *a = nullptr;
    if (starts(c, "size:", &a))
        resize(p, a);
    else if (starts(c, "click:", &a))
        push_click(p, a);
    else if (starts(c, "key:", &a))
        push_key(p, a);
    else if (starts(c, "text:", &a))
        push_text(p, a);
    else if (starts(c, "wait:", &a))
        s_script.wait = std::max(read_int(a), 0);
    else if (starts(c, "shot:", &a))
        launcher_capture_png(a, p ? p->pixel_width : 0, p ? p->pixel_height : 0);
    else if (std::strcmp(c, "quit") == 0)
        return 1;
    else
        return -1;
    return 0;
}

// Runs at most one command; 1 means the script has ended. Window commands are tried first because
// they work without a model.
int step(LauncherPlatform *p, LauncherModel *m)
{
    // While the model has an action pending the script stands still, and its wait count does too.
    if (s_script.count == 0 || (m && m->pending_action != LM_ACTION_NONE))
        return 0;
    // The step that runs "wait:3" only sets the count. The next three steps bring it to 0 and the
    // fourth runs the following command.
    if (s_script.wait > 0) {
        --s_script.wait;
        return 0;
    }
    if (s_script.next >= s_script.count)
        return 1;
    const char *c = s_script.commands[s_script.next];
    // Advanced before the command runs, since wait-ready and the case without a model step back by
    // one to be tried again.
    ++s_script.next;
    const int rc = run_window_command(p, c);
    if (rc >= 0)
        return rc;
    if (!m) {
        --s_script.next; // waits for a step with the model
        return 0;
    }
    if (!run_model_command(m, c))
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    return 0;
}

} // namespace

void launcher_debug_init(void)
{
    if (s_script.loaded)
        return;
    s_script = {};
    // Set before the variable is read, so an unset or empty LQX_SCRIPT also counts as loaded and
    // is not looked up again.
    s_script.loaded = true;
    const char *v = std::getenv("LQX_SCRIPT");
    if (!v || !*v)
        return;
    std::snprintf(s_script.text, sizeof s_script.text, "%s", v);
    // Cuts the text in place by writing terminators over the semicolons. Leading spaces and empty
    // pieces are dropped: "view:mods; wait:3;;quit" gives three commands. Trailing spaces stay
    // part of a command, and pieces beyond LAUNCHER_SCRIPT_COMMANDS are ignored.
    for (char *piece = s_script.text; piece && s_script.count < LAUNCHER_SCRIPT_COMMANDS;) {
        char *semi = std::strchr(piece, ';');
        if (semi)
            *semi = '\0';
        while (*piece == ' ')
            ++piece;
        if (*piece)
            s_script.commands[s_script.count++] = piece;
        piece = semi ? semi + 1 : nullptr;
    }
    if (s_script.count > 0)
        std::fprintf(stderr, "[dbg] script: %d commands\n", s_script.count);
}

int launcher_debug_active(void)
{
    return s_script.count > 0 ? 1 : 0;
}

int launcher_debug_step(LauncherPlatform *p, LauncherModel *m)
{
    // The close action set here also stops later steps at the pending-action test in step, for as
    // long as it stays set.
    const int ended = step(p, m);
    if (ended && m)
        m->pending_action = LM_ACTION_CLOSE;
    return ended;
}

int launcher_debug_step_pending(LauncherPlatform *p)
{
    // Without a model, step leaves a model command in place, so it is still the next one when
    // launcher_debug_step takes over.
    return step(p, nullptr);
}

int launcher_capture_png(const char *path, int width, int height)
{
    if (!path || width <= 0 || height <= 0)
        return 0;
    std::vector<uint8_t> px;
    try {
        px.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    } catch (...) {
        return 0;
    }
    // Rows must arrive without padding, because the loops below compute offsets from width alone.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Packs RGBA to RGB in the same buffer by dropping each alpha byte. The target never lies
    // ahead of the source, so going forward overwrites no unread pixel. The two can overlap (pixel
    // 1 moves from bytes 4-6 to 3-5), hence memmove.
    for (size_t i = 0; i < n; ++i)
        std::memmove(&px[i * 3], &px[i * 4], 3);
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> tmp(row);
    // OpenGL delivers the bottom row first and PNG wants the top row first, so rows are swapped
    // end for end. With height 5, rows 0 and 4 and rows 1 and 3 change places; row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t *a = &px[static_cast<size_t>(y) * row];
        uint8_t *b = &px[static_cast<size_t>(height - 1 - y) * row];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    if (!stbi_write_png(path, width, height, 3, px.data(), static_cast<int>(row))) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

int launcher_debug_command_count(void)
{
    return s_script.count;
}

const char *launcher_debug_command(int index)
{
    // The pointer leads into the script's own buffer, so its text is gone after
    // launcher_debug_reset.
    return index >= 0 && index < s_script.count ? s_script.commands[index] : nullptr;
}

void launcher_debug_reset(void)
{
    // Clears loaded as well, so the next launcher_debug_init reads LQX_SCRIPT again.
    s_script = {};
}
