// Netplay configuration: the defaults, the environment overrides and the
// start that fails in this build.
#include "host/netplay/netplay.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using test_support::ScopedEnv;

namespace {

// Variables the fixture clears before a test runs, so that a value set in the shell can't change
// an expected default. A test for a further variable needs that name added here, or its result
// depends on the machine.
const char *const kVariables[] = {
    "PSX_NETPLAY",      "PSX_NET_SLOT",      "PSX_NET_SLOTS",         "PSX_NET_INPUT_PLAYER", "PSX_NET_DELAY",
    "PSX_NET_PREDICTION", "PSX_NET_SESSION_ID", "PSX_NET_BIND",        "PSX_NET_PEER",         "PSX_NET_TRANSPORT",
    "PSX_NET_FORCE_TURN", "PSX_NET_MODE",      "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES",
};

class NetplayConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null value leaves the variable unset, which differs from setting it to an empty
        // string; both cases are tested below.
        for (const char *name : kVariables)
            clean_.set(name, nullptr);
    }

    // The defaults with one variable applied.
    static PsxNetplayConfig with(const char *name, const char *value)
    {
        // The override must exist before psx_netplay_apply_env reads the environment. It ends with
        // this function, so the config goes back by value and a later call starts from the
        // defaults again.
        ScopedEnv env(name, value);
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        return c;
    }

    // A member rather than a local of SetUp, because the cleared environment has to last through
    // the test body. GoogleTest builds a new fixture object for each test.
    ScopedEnv clean_;
};

TEST_F(NetplayConfigTest, Defaults)
{
    PsxNetplayConfig c;
    // With every byte at 0x5A, a field that the defaults forget to write reads as 0x5A5A5A5A
    // instead of passing as a lucky zero.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.host_spectates, 0);
    EXPECT_EQ(c.slots, 2);
    // -1 lies outside the player numbers, so a player 0 chosen through the environment can be told
    // from no choice.
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.force_relay, 0);
    EXPECT_EQ(c.transport, 0);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.guest_memcard, 0);
    EXPECT_EQ(c.ice_hub, 0);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind_addr, "127.0.0.1:7777") << "loopback unless told otherwise";
    EXPECT_STREQ(c.peer_addr, "");
    const PsxNetplayConfig before = c;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0) << "no variable set: nothing changes";
    // Both functions must accept null; these two calls pass by returning at all.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayConfigTest, Switches)
{
    // The member pointer lets one loop check different int32_t fields. For transport, "ice" and
    // "ICE" match but "Ice" keeps the default 0, so the comparison knows particular spellings and
    // does not ignore case.
    struct Case {
        const char *name, *value;
        int32_t PsxNetplayConfig::*field;
        int32_t expected;
    } cases[] = {
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "yes", &PsxNetplayConfig::enabled, 1},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NET_FORCE_TURN", "1", &PsxNetplayConfig::force_relay, 1},
        {"PSX_NET_FORCE_TURN", "0", &PsxNetplayConfig::force_relay, 0},
        {"PSX_NET_GUEST_MEMCARD", "on", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_HOST_SPECTATES", "1", &PsxNetplayConfig::host_spectates, 1},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "ICE", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "Ice", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_MODE", "rollback", &PsxNetplayConfig::mode, 1}, // allowed without a title profile
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(with(c.name, c.value).*c.field, c.expected) << c.name << "=" << c.value;
}

TEST_F(NetplayConfigTest, ZeroSwitchesOffWhatCanBeSwitchedOff)
{
    ScopedEnv on;
    on.set("PSX_NET_GUEST_MEMCARD", "1").set("PSX_NET_HOST_SPECTATES", "1");
    // The same config goes through both calls without a reset to the defaults in between. Only so
    // does the second call show that "0" writes over a 1 instead of leaving a default 0 in place.
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    ASSERT_EQ(c.guest_memcard, 1);
    ScopedEnv off;
    off.set("PSX_NET_GUEST_MEMCARD", "0").set("PSX_NET_HOST_SPECTATES", "0").set("PSX_NETPLAY", "0");
    // Set by hand, since a default of 0 could not show whether "0" was ignored or applied.
    c.enabled = 1;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.guest_memcard, 0);
    EXPECT_EQ(c.host_spectates, 0);
    EXPECT_EQ(c.enabled, 1) << "PSX_NETPLAY only switches netplay on";
}

TEST_F(NetplayConfigTest, Numbers)
{
    // Empty, non-numeric and out-of-range text keeps the default: 99999999999 exceeds INT32_MAX,
    // so delay stays 2. A negative number is stored as it is, without clamping, as -3 shows.
    struct Case {
        const char *name, *value;
        int32_t PsxNetplayConfig::*field;
        int32_t expected;
    } cases[] = {
        {"PSX_NET_SLOT", "1", &PsxNetplayConfig::slot, 1},
        {"PSX_NET_SLOTS", "4", &PsxNetplayConfig::slots, 4},
        {"PSX_NET_INPUT_PLAYER", "0", &PsxNetplayConfig::input_player, 0},
        {"PSX_NET_DELAY", "6", &PsxNetplayConfig::delay, 6},
        {"PSX_NET_PREDICTION", "-3", &PsxNetplayConfig::prediction, -3},
        {"PSX_NET_DELAY", "", &PsxNetplayConfig::delay, 2},
        {"PSX_NET_DELAY", "fast", &PsxNetplayConfig::delay, 2},
        {"PSX_NET_DELAY", "99999999999", &PsxNetplayConfig::delay, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(with(c.name, c.value).*c.field, c.expected) << c.name << "=" << c.value;
    // The session id is unsigned, so it can't use the table above. 4294967295 is the largest
    // accepted value; one more does not wrap to 0, and "-1" does not turn into 4294967295. Both
    // leave the default 1.
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "4294967295").session_id, 4294967295u);
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "4294967296").session_id, 1u);
    EXPECT_EQ(with("PSX_NET_SESSION_ID", "-1").session_id, 1u);
}

TEST_F(NetplayConfigTest, AddressesKeepSixtyThreeCharacters)
{
    const std::string long_bind(70, 'b');
    // Of 70 characters the first 63 are kept, and the text is still terminated. The config is a
    // temporary that lasts to the end of this expression, so the text is copied into a string
    // within it.
    EXPECT_EQ(std::string(with("PSX_NET_BIND", long_bind.c_str()).bind_addr), long_bind.substr(0, 63));
    EXPECT_STREQ(with("PSX_NET_PEER", "10.0.0.2:7777").peer_addr, "10.0.0.2:7777");
    EXPECT_STREQ(with("PSX_NET_BIND", "").bind_addr, "127.0.0.1:7777");
}

TEST_F(NetplayConfigTest, StartingFailsInThisBuild)
{
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    // enabled is 1 here, so the -1 can't be explained by netplay being switched off.
    EXPECT_EQ(psx_netplay_start(&c), -1);
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
}

} // namespace
