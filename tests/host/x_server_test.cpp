// The tests' own X server (x_server.h).
#include "x_server.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

namespace {

// An atom a client made, looked up by a client that connects once the
// first has left; None when the server has forgotten it.
Atom atom_after_its_maker_left(const std::string &display_name)
{
    constexpr const char *kName = "VELMORANT_TEST_SERVER_ATOM";
    Display *maker = XOpenDisplay(display_name.c_str());
    if (!maker)
        return None;
    XInternAtom(maker, kName, False);
    XCloseDisplay(maker);
    Display *later = XOpenDisplay(display_name.c_str());
    if (!later)
        return None;
    const Atom found = XInternAtom(later, kName, True);
    XCloseDisplay(later);
    return found;
}

// The server does not reset when its last client leaves: a reset forgets
// the atoms its clients made and refuses a client that connects while it
// runs (a program starting as an xdotool of the test leaves).
TEST(TestXServer, KeepsItsStateWhenItsLastClientLeaves)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_x::XvfbServer server;
    const std::string display = server.start(320, 240);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    EXPECT_NE(atom_after_its_maker_left(display), static_cast<Atom>(None));
}

} // namespace
