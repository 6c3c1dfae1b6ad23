// An X server of a test's own (Xvfb) on a display number it picks itself,
// and the windows on it found by their title.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_x {

// Runs a shell command in a process group of its own; the child's pid.
pid_t spawn(const std::string &command);

// Ends a process group spawn made (SIGTERM) and waits for its leader; does
// nothing for a pid of 0 or less.
void stop(pid_t pid);

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Whether this machine has Xvfb.
    static bool available();

    // Starts the server with one screen of width x height at 24 bits and
    // the extra command-line arguments, and waits until it listens; its
    // display name (":N"), empty when it did not start. The server keeps
    // running as it is when its last client leaves (no reset).
    std::string start(int width, int height, const std::string &extra = "");
    void stop();
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

// The environment of the program run in a window on display with its debug
// server on: X11 video, no sound device.
std::vector<std::string> windowed_debug_environment(const std::string &display);

// The first window under root (depth first) titled title; 0 when none is.
Window find_window(Display *display, Window root, const std::string &title);

} // namespace test_x
