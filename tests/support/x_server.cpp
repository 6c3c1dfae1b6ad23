#include "x_server.h"

#include "program_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_x {

pid_t spawn(const std::string &command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    int status = 0;
    if (!test_process::wait_child(pid, "the X server, asked to stop,", &status, 10000))
        kill(-pid, SIGKILL); // what it started as well
}

bool XvfbServer::available()
{
    return access("/usr/bin/Xvfb", X_OK) == 0;
}

namespace {

// Xlib's default handler ends the whole test program on any protocol error;
// a window the program under test closes or resizes between a query and a
// read (XGetImage's BadMatch) is normal in these tests, so errors only make
// the call fail and the test sees an empty answer.
int keep_going_on_x_errors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

std::string XvfbServer::start(int width, int height, const std::string &extra)
{
    XSetErrorHandler(keep_going_on_x_errors);
    // The server writes its display number to the pipe once it listens.
    // Without -noreset it resets whenever its last client leaves, and a
    // client connecting meanwhile (a program starting while an xdotool the
    // test ran disconnects) is refused.
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_ = spawn("exec Xvfb -displayfd " + std::to_string(fds[1]) + " -screen 0 " + std::to_string(width) + "x" +
                 std::to_string(height) + "x24 -nolisten tcp -noreset " + extra);
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0)
        return "";
    return ":" + std::string(number, number + n - (number[n - 1] == '\n' ? 1 : 0));
}

std::vector<std::string> windowed_debug_environment(const std::string &display)
{
    return {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
}

void XvfbServer::stop()
{
    test_x::stop(pid_);
    pid_ = 0;
}

Window find_window(Display *display, Window root, const std::string &title)
{
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = find_window(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace test_x
