// The UDP port probe and search, the guest's bind address, the endpoint
// port reader and rewriter, and the network settings file. Tests of fixed
// ports run in a network namespace of their own, so that test programs
// running side by side never hold each other's ports.
#include "udp_probe.h"

#include "model_fixture.h"
#include "own_network.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace launcher_test;

// Sockets holding ports from first to last.
class Held {
public:
    // The counter is wider than a port number on purpose: for 65530 to 65535 it must reach 65536
    // to end the loop, where a 16-bit one would wrap to 0 and run forever.
    Held(unsigned first, unsigned last)
    {
        for (unsigned p = first; p <= last; ++p) {
            fds_.push_back(psx::udp_socket_bind_any(static_cast<uint16_t>(p)));
            EXPECT_GE(fds_.back(), 0) << "port " << p << " was free";
        }
    }
    ~Held()
    {
        for (int fd : fds_)
            psx::udp_socket_close(fd);
    }

private:
    std::vector<int> fds_;
};

// The buffer is filled with '#' so that the text compares equal only if the function wrote its own
// terminator. After a failure the buffer is not read, since nothing guarantees a terminated string
// there; the caller gets an empty string and tells the cases apart by rc, which must not be null.
std::string guest_bind(size_t size, int *rc)
{
    std::vector<char> out(size + 1, '#');
    *rc = launcher_udp_prepare_guest_bind(out.data(), size);
    return *rc == 0 ? std::string(out.data()) : std::string();
}

TEST(UdpProbe, APortHeldAnswersNoAndFreeOnceClosed)
{
    RUN_IN_OWN_NETWORK();
    {
        // The inner scope closes the socket before the port is probed again below.
        Held held(7777, 7777);
        EXPECT_EQ(launcher_udp_port_available(7777), 0);
    }
    EXPECT_EQ(launcher_udp_port_available(7777), 1);
    EXPECT_EQ(launcher_udp_port_available(7777), 1) << "the probe keeps nothing bound";
    // Cut to 16 bits, 65536 would become port 0 and 70000 port 4464, so the range has to be
    // checked before any narrowing.
    for (unsigned bad : {0u, 65536u, 70000u})
        EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
}

TEST(UdpProbe, TheSearchNearTheTopStopsAt65535)
{
    RUN_IN_OWN_NETWORK();
    {
        Held top(65530, 65535);
        // 32 tries from 65530 would run to 65561, but the search has to end at 65535 without
        // wrapping round to low ports.
        EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1) << "only 65530 to 65535 are probed";
        EXPECT_EQ(launcher_udp_find_free_port(65535, 0), -1);
    }
    EXPECT_EQ(launcher_udp_find_free_port(65535, 32), 65535);
    Held some(65530, 65532);
    // The first three tries meet held ports, so the fourth, 65533, is the answer.
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65533);
    EXPECT_EQ(launcher_udp_find_free_port(65530, 3), -1) << "three tries";
}

TEST(UdpProbe, ABadStartOrNoTriesSearchFrom7777Over32Ports)
{
    RUN_IN_OWN_NETWORK();
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), 7777);
    EXPECT_EQ(launcher_udp_find_free_port(70000, -5), 7777);
    // 7777 to 7807 are 31 ports, which leaves just the last of the 32 default tries, 7777 + 31 =
    // 7808.
    Held range(7777, 7807);
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), 7808) << "the 32nd port";
    Held last(7808, 7808);
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), -1);
    // One try more than the default gets past the held 7808.
    EXPECT_EQ(launcher_udp_find_free_port(7777, 33), 7809);
}

TEST(UdpProbe, TheGuestBindTakesTheFirstFreePortFrom7778)
{
    RUN_IN_OWN_NETWORK();
    int rc = 0;
    EXPECT_EQ(guest_bind(15, &rc), "");
    EXPECT_EQ(rc, -1) << "15 bytes are too few even with a free port";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    EXPECT_EQ(guest_bind(16, &rc), "0.0.0.0:7778");
    EXPECT_EQ(rc, 0);
    {
        // This socket must be closed again before the whole range, which includes 7778, is bound
        // below.
        Held first(7778, 7778);
        EXPECT_EQ(guest_bind(64, &rc), "0.0.0.0:7779");
    }
    // 7778 to 7809 are the 32 ports the search covers.
    Held all(7778, 7809);
    EXPECT_EQ(guest_bind(64, &rc), "");
    EXPECT_EQ(rc, -1);
    Held outside(7777, 7777);
    Held beyond(7810, 7810);
    EXPECT_EQ(launcher_udp_port_available(7811), 1) << "nothing but the range was held";
}

struct PortCase {
    const char *text;
    int port;
};

TEST(Endpoint, ThePortIsReadAfterTheLastColon)
{
    // Digits count up to the first other character, so "8000abc" gives 8000. A missing, zero or
    // too large number falls back to 7777, including one that overflows 64 bits.
    const PortCase cases[] = {
        {nullptr, 7777},           {"", 7777},
        {"10.0.0.1:", 7777},       {"10.0.0.1", 7777},
        {"10.0.0.1:70000", 7777},  {"10.0.0.1:8000", 8000},
        {"10.0.0.1:8000abc", 8000}, {"10.0.0.1:abc", 7777},
        {"::1:9000", 9000},         {"host:0", 7777},
        {"host:65535", 65535},      {"host:99999999999999999999", 7777},
    };
    for (const PortCase &c : cases)
        EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

struct SetPortCase {
    std::string text;
    // The capacity passed to the function, which may be smaller than the text; result is what the
    // buffer holds afterwards, on failure too.
    size_t size;
    unsigned port;
    int rc;
    std::string result;
};

TEST(Endpoint, ReplacingThePortKeepsTheAddressPart)
{
    const SetPortCase cases[] = {
        {"abc", 64, 9000, 0, "abc:9000"},
        {":7777", 64, 9000, 0, "0.0.0.0:9000"},
        {"", 64, 9000, 0, "0.0.0.0:9000"},
        {"192.168.1.5:7777", 64, 9000, 0, "192.168.1.5:9000"},
        {"::1:7777", 64, 9000, 0, "::1:9000"},
        {std::string(70, 'h') + ":1", 128, 9000, 0, std::string(63, 'h') + ":9000"},
        {"abc", 8, 9000, -1, "abc:900"},
        {"abc", 3, 9000, -1, "abc"},
        {"abc", 64, 0, -1, "abc"},
        {"abc", 64, 65536, -1, "abc"},
    };
    for (const SetPortCase &c : cases) {
        // With size 3 the buffer still has room for "abc" and its terminator, so reading it back
        // stays in bounds.
        std::vector<char> buf(std::max<size_t>(c.size, c.text.size() + 1), '\0');
        std::copy(c.text.begin(), c.text.end(), buf.begin());
        EXPECT_EQ(launcher_endpoint_set_port(buf.data(), c.size, c.port), c.rc) << c.text;
        EXPECT_EQ(std::string(buf.data()), c.result) << c.text;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 9000), -1);
}

class NetworkSettings : public ModelTest {
protected:
    void SetUp() override
    {
        psx_game();
        start();
    }
    std::string file() const { return read_text(kNpNetworkSettingsPath); }
    LauncherLobby &lobby() { return m().lobby; }
};

TEST_F(NetworkSettings, WhatIsSavedReadsBack)
{
    lm_copy(lobby().lobby_url, "wss://lobby.example/v1");
    lm_copy(lobby().host_address, "192.168.1.20");
    lm_copy(lobby().preferred_address, "10.1.1.1");
    lm_copy(lobby().host_port, "7790");
    np_save_network_settings(&m());
    // The preferred address is written, not the differing host address.
    EXPECT_EQ(file(), "lobby_url=wss://lobby.example/v1\npreferred_ip=10.1.1.1\npreferred_port=7790\n");
    auto other = std::make_unique<LauncherModel>(m());
    // Clearing the copied lobby means the values checked below can only come from the file.
    std::memset(&other->lobby, 0, sizeof other->lobby);
    np_load_network_settings(other.get());
    EXPECT_STREQ(other->lobby.lobby_url, "wss://lobby.example/v1");
    // The one saved address fills both fields on loading.
    EXPECT_STREQ(other->lobby.host_address, "10.1.1.1");
    EXPECT_STREQ(other->lobby.preferred_address, "10.1.1.1");
    EXPECT_STREQ(other->lobby.host_port, "7790");
    np_save_network_settings(nullptr);
    np_load_network_settings(nullptr);
}

TEST_F(NetworkSettings, WithoutAPreferredAddressTheShownOneIsSaved)
{
    lm_copy(lobby().host_address, "Unavailable");
    lobby().preferred_address[0] = '\0';
    np_save_network_settings(&m());
    EXPECT_EQ(file(), "lobby_url=\npreferred_ip=Unavailable\npreferred_port=7777\n");
    lm_copy(lobby().host_address, "x");
    np_load_network_settings(&m());
    EXPECT_STREQ(lobby().host_address, "Unavailable");
    EXPECT_STREQ(lobby().preferred_address, "Unavailable");
}

TEST_F(NetworkSettings, EmptyValuesAndUnknownKeysChangeNothingAndLettersStayAsThePort)
{
    lm_copy(lobby().lobby_url, "old-url");
    fs::create_directories("saves/netplay");
    // The carriage return is stripped before the test for an empty value, so lobby_url keeps its
    // old text. Keys are case-sensitive, and the port is taken without checking for digits.
    write_text(kNpNetworkSettingsPath, "lobby_url=\r\nno equals here\nother=1\n"
                                       "preferred_port=abc\r\nLOBBY_URL=upper\n");
    np_load_network_settings(&m());
    EXPECT_STREQ(lobby().lobby_url, "old-url");
    EXPECT_STREQ(lobby().host_port, "abc");
}

TEST_F(NetworkSettings, AValueCannotAddALineOfItsOwn)
{
    // Written whole, this value would put a second preferred_port line into the file; each value
    // ends at its first line break or carriage return instead.
    lm_copy(lobby().lobby_url, "url\npreferred_port=1");
    lm_copy(lobby().host_address, "1.2.3.4\rx");
    lm_copy(lobby().host_port, "7777");
    np_save_network_settings(&m());
    EXPECT_EQ(file(), "lobby_url=url\npreferred_ip=1.2.3.4\npreferred_port=7777\n");
}

TEST_F(NetworkSettings, AMissingFileLeavesTheDefaultsAndLongValuesAreCut)
{
    // No settings file exists yet, so the model keeps what it started with.
    np_load_network_settings(&m());
    EXPECT_STREQ(lobby().host_port, "7777");
    EXPECT_STREQ(lobby().host_address, "Detecting...");
    fs::create_directories("saves/netplay");
    write_text(kNpNetworkSettingsPath, "preferred_port=123456789012345678\npreferred_ip=" + std::string(80, '9') + "\n");
    np_load_network_settings(&m());
    // The 18 digits are cut to 15 characters, and the 80 of the address to 63.
    EXPECT_STREQ(lobby().host_port, "123456789012345");
    EXPECT_EQ(std::string(lobby().host_address), std::string(63, '9'));
}

} // namespace
