// The GLX check and the X error trap.
#include "glx_check.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

// Xlib has one error handler per process and passes it no user data, so the trap is a single
// static object. Only one can be open at a time.
struct XErrorTrap {
    XErrorHandler previous = nullptr;
    int errors = 0;
    XErrorEvent first{};
};

XErrorTrap s_trap;

// Stands in for Xlib's default handler, which would end the process. It keeps the first error in
// full and merely counts the later ones.
int note_x_error(Display *, XErrorEvent *event)
{
    if (s_trap.errors++ == 0)
        s_trap.first = *event;
    return 0;
}

// The request's name as Xlib prints it ("X_GLXCreateContext"), else its
// opcodes.
std::string request_name(Display *display, const XErrorEvent &e)
{
    // Xlib's error database lists core requests by number and extension requests as name.minor,
    // such as GLX.3. Extension opcodes start at 128 and are assigned by the server, so the name is
    // found by asking for each extension's opcode.
    char key[64] = {};
    std::snprintf(key, sizeof key, "%d", e.request_code);
    if (e.request_code >= 128) {
        int count = 0;
        char **names = XListExtensions(display, &count);
        for (int i = 0; i < count; ++i) {
            int major = 0, event_base = 0, error_base = 0;
            if (XQueryExtension(display, names[i], &major, &event_base, &error_base) && major == e.request_code) {
                std::snprintf(key, sizeof key, "%s.%d", names[i], e.minor_code);
                break;
            }
        }
        if (names)
            XFreeExtensionList(names);
    }
    char name[128] = {};
    XGetErrorDatabaseText(display, "XRequest", key, "", name, sizeof name);
    // An empty result means the database has no entry, and the numbers are printed instead.
    if (name[0])
        return name;
    std::snprintf(name, sizeof name, "request %d.%d", e.request_code, e.minor_code);
    return name;
}

// "BadValue (integer parameter out of range for operation) on
// X_GLXCreateContext".
std::string describe(const XErrorEvent &e)
{
    char text[160] = {};
    XGetErrorText(e.display, e.error_code, text, sizeof text);
    return std::string(text) + " on " + request_name(e.display, e);
}

// Sets the trap's first error as the reason a step failed, unless one is
// set already.
void note_failure(std::string *why, const char *step)
{
    if (!why->empty())
        return;
    *why = s_trap.errors ? std::string(step) + ": X error " + describe(s_trap.first) : std::string(step) + " failed";
}

// Makes a context current on a 1 x 1 window, as SDL does when it loads
// OpenGL: the step that failed and why, or "" when it worked.
std::string probe_context(Display *d)
{
    int error_base = 0, event_base = 0;
    if (!glXQueryExtension(d, &error_base, &event_base))
        return "the X server has no GLX";
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo *visual = glXChooseVisual(d, DefaultScreen(d), attributes);
    if (!visual)
        return "no double-buffered GLX visual";
    const Window root = RootWindow(d, visual->screen);
    XSetWindowAttributes wa{};
    // A window whose visual differs from its parent's needs its own colormap and border pixel, or
    // the server answers BadMatch.
    wa.colormap = XCreateColormap(d, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(d, root, 0, 0, 1, 1, 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap | CWBorderPixel, &wa);
    std::string why;
    GLXContext context = glXCreateContext(d, visual, nullptr, True);
    // X errors arrive later than the call that caused them. The sync waits for them, so a context
    // that is not null can still count as failed.
    XSync(d, False);
    if (!context || s_trap.errors)
        note_failure(&why, "glXCreateContext");
    else if (!glXMakeCurrent(d, window, context) || (XSync(d, False), s_trap.errors))
        note_failure(&why, "glXMakeCurrent");
    if (context) {
        glXMakeCurrent(d, None, nullptr);
        glXDestroyContext(d, context);
    }
    XDestroyWindow(d, window);
    XFreeColormap(d, wa.colormap);
    XFree(visual);
    // Collects errors from the clean-up while the trap is still installed; the reason is already
    // settled by then.
    XSync(d, False);
    return why;
}

// Wayland, EGL on X11 and a video system that is not up all give false, and the check is then
// skipped.
bool sdl_uses_glx()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0 && !SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE);
}

} // namespace

std::string glx_check_display()
{
    if (!sdl_uses_glx())
        return {};
    // The probe uses a connection of its own, apart from SDL's.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return "the X display does not open";
    glx_trap_begin();
    const std::string why = probe_context(display);
    // The probe has already synced, so the handler is put back directly. The reason is finished
    // text by now, as describing an error needs the connection open.
    XSetErrorHandler(s_trap.previous);
    XCloseDisplay(display);
    return why;
}

void glx_trap_begin()
{
    // The reset comes before the handler is installed, or it would wipe the saved previous
    // handler.
    s_trap = XErrorTrap{};
    s_trap.previous = XSetErrorHandler(note_x_error);
}

std::string glx_trap_end(SDL_Window *window)
{
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before it returns the window information.
    SDL_VERSION(&info.version);
    // Brings in errors still on their way on SDL's connection. With a null window, only those that
    // have already arrived are reported.
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
    const std::string error = s_trap.errors ? "X error " + describe(s_trap.first) : std::string();
    XSetErrorHandler(s_trap.previous);
    return error;
}
