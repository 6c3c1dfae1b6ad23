// The texts of netplay exits and failed netplay starts.
#include "host/netplay_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NetplayTexts, ExitReasons)
{
    const struct {
        const char *reason;
        const char *text;
    } cases[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
        {"netplay_start_failed", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        const char *text = netplay_exit_reason_text(c.reason);
        if (c.text)
            EXPECT_STREQ(text, c.text) << c.reason;
        else
            EXPECT_EQ(text, nullptr) << (c.reason ? c.reason : "null");
    }
}

std::string failure(int code, int built, const char *bind, const char *peer, int stage, int system_code,
                    const char *system_text)
{
    char text[192] = "stale";
    netplay_start_failure_text(code, built, bind, peer, stage, system_code, system_text, text, sizeof text);
    return text;
}

TEST(NetplayTexts, StartFailures)
{
    const struct {
        int code, built;
        const char *bind, *peer;
        int stage, system_code;
        const char *system_text;
        std::string text;
    } cases[] = {
        {-3, 0, ":7777", "", 1, 10048, "", "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 10048, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {-3, 1, "10.0.0.1:80", "", 1, 13, "",
         "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow "
         "this port. Choose another port and start again."},
        {-3, 1, "10.9.9.9:7777", "", 1, 99, "",
         "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, 1, "0.0.0.0:123456", "", 1, 5, "I/O error",
         "Netplay could not open UDP port 12345 on 0.0.0.0 (system error 5: I/O error)."},
        {-3, 1, "0.0.0.0:7777", "", 1, 5, "bad\ttext", "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5)."},
        {-3, 1, "no-port", "", 1, 5, "", "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, "", "", 3, 24, "Too many open files",
         "Netplay could not open a network socket (system error 24: Too many open files)."},
        {-3, 1, "nonsense", "", 2, 0, "", "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {-3, 1, "", "peer?", 4, 0, "", "Netplay could not start: the other player's address \"peer?\" could not be used."},
        {-3, 1, nullptr, nullptr, 9, 0, nullptr, "Netplay could not start its connection on ."},
        {-4, 1, "", "", 0, 0, "", "Netplay could not start the online connection."},
        {-7, 1, "", "", 0, 0, "", "Netplay could not start (code -7)."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(c.code, c.built, c.bind, c.peer, c.stage, c.system_code, c.system_text), c.text) << c.text;
}

TEST(NetplayTexts, AStartFailureTextFitsItsBuffer)
{
    char small[10] = "untouched";
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", small, 0);
    EXPECT_STREQ(small, "untouched");
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", small, sizeof small);
    EXPECT_STREQ(small, "This buil");
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", nullptr, 10); // nothing to write to
}

TEST(NetplayTexts, BindErrorKinds)
{
    const struct {
        int code, kind;
    } cases[] = {{13, 2}, {10013, 2}, {48, 1}, {98, 1}, {10048, 1}, {49, 3}, {99, 3}, {10049, 3}, {0, 0}, {111, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(bind_error_kind(c.code), c.kind) << c.code;
}

} // namespace
