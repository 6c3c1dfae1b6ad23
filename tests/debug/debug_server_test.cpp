// The debug server over real loopback sockets: one request line per
// connection read by the I/O thread, served at the main thread's polls (a
// test thread stands in for it), the I/O thread's own ping, the busy reply,
// start-up failures and the switch that decides whether it runs.
#include "debug_client.h"
#include "debug_server_fixture.h"
#include "scoped_env.h"

#include "core/bios/idle_skip.h"
#include "core/exec/crash_report.h"
#include "core/time/video_timing.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

using test_debug::DebugServerTest;
using test_debug::round_trip;
using test_debug::kBusy;
using test_debug::kPong;
using test_debug::Poller;

std::string frame_reply(int id)
{
    return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":0}\n";
}

TEST_F(DebugServerTest, AQuotedPingIsAnsweredByTheIoThreadWhileTheMainThreadNeverPolls)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask("{\"id\":7,\"cmd\":\"ping\"}\n"), kPong) << "id 0, not 7";
    EXPECT_EQ(ask("{\"cmd\":\"frame\",\"note\":\"ping\"}\n"), kPong) << "anywhere in the line";
}

TEST_F(DebugServerTest, ABarePingRunsOnTheMainThread)
{
    ASSERT_TRUE(start());
    Poller poller;
    s_frame_count = 5;
    EXPECT_EQ(ask("ping\r\n"), "{\"id\":0,\"ok\":true,\"frame\":5,\"dispatch_miss_total\":0,"
                               "\"dispatch_miss_unique\":0,\"segment_miss_total\":0}\n");
}

struct TransportCase {
    std::string request;
    std::string reply;
};

TEST_F(DebugServerTest, OneLinePerConnectionIsServed)
{
    ASSERT_TRUE(start());
    Poller poller;
    // A line of 8,191 bytes ends inside the id: 123 of 12345 is served.
    std::string head = "{\"cmd\":\"frame\",\"pad\":\"";
    const std::string tail = "\",\"id\":12345}";
    const std::string cut = head + std::string(8191 - head.size() - 10, 'x') + tail;
    ASSERT_EQ(cut.substr(8188, 3), "123");
    const TransportCase cases[] = {
        {"{\"id\":5,\"cmd\":\"nope\"}\n", "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"get_registers\r\n", ""}, // checked below: the registers of the context
        {"{\"id\":1,\"cmd\":\"frame\"}\n{\"id\":2,\"cmd\":\"frame\"}\n", frame_reply(1)},
        {"{\"id\":3,\"cmd\":\"frame\"}\r\r\n", frame_reply(3)},
        {std::string("{\"id\":4,\"cmd\":\"frame\"}\0{\"id\":9}\n", 32), frame_reply(4)},
        {cut + std::string(2000, 'y'), frame_reply(123)},
        {"\n", ""},
    };
    for (const TransportCase &c : cases) {
        const std::string reply = ask(c.request);
        if (c.request.rfind("get_registers", 0) == 0) {
            EXPECT_EQ(reply.rfind("{\"id\":0,\"ok\":true,\"frame\":0,\"gpr\":[", 0), 0u) << reply;
            continue;
        }
        EXPECT_EQ(reply, c.reply) << c.request.substr(0, 60);
    }
}

TEST_F(DebugServerTest, AClientThatClosesEarlyPostsNothing)
{
    ASSERT_TRUE(start());
    Poller poller;
    const int32_t saved = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    const int fd = test_debug::connect_to(port_);
    ASSERT_GE(fd, 0);
    const std::string half = "{\"cmd\":\"idle_skip\",\"enable\":1}";
    ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    ::close(fd);
    EXPECT_EQ(ask("{\"id\":6,\"cmd\":\"frame\"}\n"), frame_reply(6));
    EXPECT_EQ(g_idle_skip_enabled, 0) << "the unfinished line never ran";
    g_idle_skip_enabled = saved;
}

// Seconds since start.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A connection that sends nothing holds nobody back: another client's ping
// is answered at once, and the silent one is closed after a short wait
// (well before the minute it used to hold the server).
TEST_F(DebugServerTest, ASilentClientIsClosedAndHoldsBackNoOtherClientsPing)
{
    ASSERT_TRUE(start());
    const int silent = test_debug::connect_to(port_);
    ASSERT_GE(silent, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the server has taken it
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("{\"cmd\":\"ping\"}\n", 15000), kPong);
    EXPECT_LT(seconds_since(asked), 10.0);
    const auto waited = std::chrono::steady_clock::now();
    EXPECT_EQ(test_debug::round_trip_on(silent, "", 30000), "") << "closed without a reply";
    EXPECT_LT(seconds_since(waited), 20.0) << "the server closed the silent connection";
    ::close(silent);
}

// A client whose command waits for a main thread that does not poll holds
// back no other client's ping; its reply comes once the main thread polls.
TEST_F(DebugServerTest, AClientWaitingForItsReplyHoldsBackNoOtherClientsPing)
{
    ASSERT_TRUE(start());
    std::string waiting_reply;
    std::thread waiting([&] { waiting_reply = ask("{\"id\":4,\"cmd\":\"frame\"}\n", 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its request is posted
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("{\"cmd\":\"ping\"}\n", 15000), kPong);
    EXPECT_LT(seconds_since(asked), 10.0);
    {
        Poller poller;
        waiting.join();
    }
    EXPECT_EQ(waiting_reply, frame_reply(4));
}

TEST_F(DebugServerTest, AClientThatLeavesBeforeItsReplyDoesNotStopTheProgram)
{
    ASSERT_TRUE(start());
    Poller poller;
    // Replies of 4 MiB: sending them to a closed connection fails with EPIPE,
    // never with a signal.
    for (int i = 0; i < 3; ++i) {
        const int fd = test_debug::connect_to(port_);
        ASSERT_GE(fd, 0);
        const std::string request = "{\"cmd\":\"read_ram\",\"addr\":\"0\",\"len\":2097152}\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        ::close(fd);
    }
    EXPECT_EQ(ask("{\"id\":2,\"cmd\":\"frame\"}\n"), frame_reply(2));
}

TEST_F(DebugServerTest, AnUnansweredRequestGetsTheBusyReplyAndStillRunsLater)
{
    ASSERT_TRUE(start());
    debug_server_set_reply_wait_steps(1);
    const int32_t saved = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    EXPECT_EQ(ask("{\"id\":9,\"cmd\":\"idle_skip\",\"enable\":1}\n"), kBusy);
    EXPECT_EQ(g_idle_skip_enabled, 0);
    debug_server_poll(); // the main thread comes back
    EXPECT_EQ(g_idle_skip_enabled, 1) << "the posted request ran at the next poll";
    {
        Poller poller;
        EXPECT_EQ(ask("{\"id\":10,\"cmd\":\"frame\"}\n"), frame_reply(10)) << "not the stale reply";
    }
    g_idle_skip_enabled = saved;
}

TEST_F(DebugServerTest, APortInUseLeavesTheServerOffWithTheError)
{
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    ::testing::internal::CaptureStdout();
    debug_server_init(port_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "velmorant: debug server bind(" + std::to_string(port_) + ") FAILED\n");
    int listening = -1;
    unsigned port = 0;
    int error = 0;
    debug_server_get_status(&listening, &port, &error);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(port, static_cast<unsigned>(port_));
    EXPECT_EQ(error, EADDRINUSE);
    debug_server_poll(); // nothing runs, nothing breaks
    ::close(blocker);
    EXPECT_TRUE(start()) << "the port is free again";
    debug_server_get_status(nullptr, nullptr, &error);
    EXPECT_EQ(error, 0);
}

TEST_F(DebugServerTest, TheSwitchAndTheRequestDecideWhetherItRuns)
{
    struct SwitchCase {
        const char *env; // null: unset
        int requested;
        int listening;
        int requested_answer;
    } const cases[] = {
        {nullptr, 0, 0, 0}, {nullptr, 1, 1, 1}, {"0", 0, 0, 0},   {"0", 1, 0, 0},   {"1", 0, 1, 1},
        {"1", 1, 1, 1},     {"yes", 0, 0, 0},   {"yes", 1, 1, 1}, {"", 0, 0, 0},    {"10", 1, 1, 1},
    };
    for (const SwitchCase &c : cases) {
        test_support::ScopedEnv env("PSX_DEBUG_SERVER", c.env);
        EXPECT_EQ(debug_server_request(c.requested), c.requested);
        EXPECT_EQ(debug_server_requested(), c.requested_answer);
        ::testing::internal::CaptureStdout();
        debug_server_apply_request(port_);
        ::testing::internal::GetCapturedStdout();
        int listening = -1;
        debug_server_get_status(&listening, nullptr, nullptr);
        EXPECT_EQ(listening, c.listening) << (c.env ? c.env : "(unset)") << " requested " << c.requested;
        // Applied again, a running server is kept, a stopped one stays off.
        debug_server_apply_request(port_);
        debug_server_get_status(&listening, nullptr, nullptr);
        EXPECT_EQ(listening, c.listening);
        debug_server_shutdown();
    }
}

// Whether anything accepts a connection on the port right now.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST_F(DebugServerTest, AppliedAgainWithoutTheSwitchTheServerStops)
{
    test_support::ScopedEnv env("PSX_DEBUG_SERVER", nullptr);
    debug_server_request(1);
    debug_server_apply_request(port_);
    debug_server_request(0);
    EXPECT_TRUE(accepts(port_));
    debug_server_apply_request(port_);
    int listening = -1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
    EXPECT_FALSE(accepts(port_));
}

class DebugServerDeathTest : public DebugServerTest {};

// The halt serves requests instead of exiting; the request thread ends the
// child with 7 when get_registers answered with the failing context.
TEST_F(DebugServerDeathTest, AFatalHaltKeepsAnsweringWithTheFailingContext)
{
    const int port = port_;
    EXPECT_EXIT(
        {
            static CPUState failing{};
            failing.gpr[4] = 0xBADC0DE0u;
            failing.cop0[PSX_COP0_EPC] = 0x80012344u;
            failing.pc = 0x80012340u;
            debug_server_set_cpu(&failing);
            debug_server_init(port);
            std::thread([port] {
                const std::string reply = round_trip(port, "{\"cmd\":\"get_registers\",\"id\":3}\n");
                const bool context = reply.find("\"0xBADC0DE0\"") != std::string::npos &&
                                     reply.find("\"cop0_epc\":\"0x80012344\"") != std::string::npos &&
                                     reply.find("\"pc\":\"0x80012340\"") != std::string::npos;
                _exit(context ? 7 : 8);
            }).detach();
            psx_fatal_halt("guest fault");
        },
        ::testing::ExitedWithCode(7),
        ::testing::HasSubstr("FATAL: guest fault \xE2\x80\x94 emulation halted; TCP debug server stays live on port " +
                             std::to_string(port)));
}

// After the halt the execution-core commands still answer from the failing
// context: the freeze snapshot, the interrupt state and the event table.
TEST_F(DebugServerDeathTest, AfterAFatalHaltTheCoreCommandsAnswer)
{
    const int port = port_;
    EXPECT_EXIT(
        {
            static CPUState failing{};
            failing.gpr[4] = 0xBADC0DE0u;
            failing.cop0[PSX_COP0_SR] = 0x00000401u;
            debug_server_set_cpu(&failing);
            debug_server_init(port);
            std::thread([port] {
                const std::string freeze = round_trip(port, "{\"cmd\":\"freeze_check\",\"window\":3}\n");
                const std::string irq = round_trip(port, "irq_state\n");
                const std::string evcb = round_trip(port, "evcb_snapshot\n");
                const bool answered = freeze.find("\"window\":3,") != std::string::npos &&
                                      irq.find("\"cop0_sr\":\"0x00000401\"") != std::string::npos &&
                                      evcb.find("\"a0\":\"0xBADC0DE0\"") != std::string::npos;
                _exit(answered ? 7 : 8);
            }).detach();
            psx_fatal_halt("guest fault");
        },
        ::testing::ExitedWithCode(7), "emulation halted");
}

} // namespace
