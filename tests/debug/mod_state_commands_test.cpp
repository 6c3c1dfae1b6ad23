// The mod, resident-pack, netplay and function-override commands.
#include "debug_command_runner.h"

#include "debug/mod_state_json.h"
#include "disc_fixtures.h"
#include "mods/mod_commands.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;

// Registered commands and counters are held outside the fixture, so the reset runs on both sides
// of each test. CountersWithCleanNames depends on it, since it starts by expecting an empty list
// and an overflow of 0.
class ModStateCommands : public ::testing::Test {
protected:
    void SetUp() override { psx_mod_commands_reset(); }
    void TearDown() override { psx_mod_commands_reset(); }
};

// The text mixes a newline, a tab and quotes so that ModCommands can see how each reaches the
// JSON. For the argument "x" the expected reply escapes the newline and the quotes and drops the
// tab, giving "first x\nsecond\"quoted\"". The 7 comes back as "result".
int two_lines(const char *argument, char *reply, unsigned capacity)
{
    std::snprintf(reply, capacity, "first %s\nsecond\t\"quoted\"", argument);
    return 7;
}

// A negative return must give the same error as a name that was not registered, so a caller cannot
// tell the two apart.
int refuses(const char *, char *, unsigned)
{
    return -1;
}

TEST_F(ModStateCommands, CountersWithCleanNames)
{
    const Json none = Json::parse(run_command("{\"cmd\":\"mod_counters\",\"id\":2}"));
    EXPECT_TRUE(none["counters"].is_array() && none["counters"].empty());
    EXPECT_EQ(none["overflow"], 0);
    // Quotes and backslashes are dropped from a counter's name, not escaped, so this one is listed
    // as "say hi". A command's reply text is treated differently: there the quotes are kept and
    // escaped.
    psx_mod_counter_add("say \"hi\"\\", 3);
    psx_mod_counter_add("plain", 1);
    // A repeated name adds to its existing slot: 1 + 1 gives a count of 2, and the list stays at
    // two entries.
    psx_mod_counter_add("plain", 1);
    const Json j = Json::parse(run_command("{\"cmd\":\"mod_counters\",\"id\":2}"));
    ASSERT_EQ(j["counters"].size(), 2u);
    EXPECT_EQ(j["counters"][0]["name"], "say hi");
    EXPECT_EQ(j["counters"][0]["count"], 3);
    EXPECT_EQ(j["counters"][1]["count"], 2);
}

TEST_F(ModStateCommands, CountersPastTheTableOverflow)
{
    // Each name gets its own row of static storage, so the pointers handed over stay distinct and
    // valid after the loop. One shared buffer would pass the same address on each call.
    static char names[kModCounterSlots + 2][8];
    for (int i = 0; i < kModCounterSlots + 2; ++i) {
        std::snprintf(names[i], sizeof names[i], "c%d", i);
        psx_mod_counter_add(names[i], 5);
    }
    const Json j = Json::parse(run_command("{\"cmd\":\"mod_counters\"}"));
    EXPECT_EQ(j["counters"].size(), size_t(kModCounterSlots));
    // Overflow sums the amounts that found no slot, not the number of names: two names too many at
    // 5 each make 10.
    EXPECT_EQ(j["overflow"], 10);
}

TEST_F(ModStateCommands, ModCommands)
{
    ASSERT_EQ(psx_mod_register_command("test.echo", two_lines), 1);
    ASSERT_EQ(psx_mod_register_command("test.refuse", refuses), 1);
    // An empty name is refused with 0, where a successful registration gives 1.
    EXPECT_EQ(psx_mod_register_command("", two_lines), 0);
    // Replies are compared as raw text, which also fixes the line endings: a successful mod_cmd
    // ends in two newlines, an error in one.
    struct Case {
        const char *line;
        const char *reply;
    } cases[] = {
        {"{\"cmd\":\"mod_cmd\",\"id\":5,\"name\":\"test.echo\",\"args\":\"x\"}",
         "{\"id\":5,\"ok\":true,\"result\":7,\"reply\":\"first x\\nsecond\\\"quoted\\\"\"}\n\n"},
        {"{\"cmd\":\"mod_cmd\",\"id\":5,\"name\":\"nope\"}",
         "{\"id\":5,\"ok\":false,\"error\":\"unknown mod command\"}\n"},
        {"{\"cmd\":\"mod_cmd\",\"id\":5,\"name\":\"test.refuse\"}",
         "{\"id\":5,\"ok\":false,\"error\":\"unknown mod command\"}\n"},
        {"{\"cmd\":\"mod_cmd\",\"id\":5}", "{\"id\":5,\"ok\":false,\"error\":\"name required\"}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(ModStateCommands, ResidentPacksAndEvents)
{
    EXPECT_EQ(run_command("{\"cmd\":\"resident_status\",\"id\":1}"), "{\"id\":1,\"ok\":true,\"packs\":[]}\n");
    // A count that is not a number is treated as if it were absent, while a numeric 0 is an error.
    struct Case {
        const char *line;
        const char *reply;
    } cases[] = {
        {"{\"cmd\":\"resident_events\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":8192,\"entries\":[]}\n"},
        {"{\"cmd\":\"resident_events\",\"id\":1,\"count\":\"many\"}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":8192,\"entries\":[]}\n"},
        {"{\"cmd\":\"resident_events\",\"id\":1,\"count\":0}",
         "{\"id\":1,\"ok\":false,\"error\":\"count must be positive\"}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(ModStateCommands, ResidentStatusShowsAPreparedThenAVerifiedPack)
{
    // The disc image is built by an external tool, so a machine without it skips the test instead
    // of failing.
    if (!disc_fixtures::have_tool("genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    test_files::ScratchDir scratch;
    // Set before the resets and the first prepare, so the cache path they can see is already
    // inside the scratch folder.
    test_support::ScopedEnv env("PSX_RESIDENT_CACHE", (scratch / "cache").c_str());
    VelmorantV4::mod_runtime_reset_for_tests();
    psx_resident_reset_for_tests();
    std::string error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", 0, {}, &error)) << error;
    test_files::write_bytes(scratch / "tree" / "DATA" / "A.BIN", disc_fixtures::pseudo_random(3000, 4));
    ASSERT_FALSE(disc_fixtures::make_iso(scratch / "tree", scratch / "disc.iso", "DISC").empty());
    VelmorantV4::ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'a');
    ASSERT_TRUE(VelmorantV4::install_plan(plan, false, false, &error)) << error;
    // The disc path is filled in by hand after the plan is installed, which points the prepare
    // calls below at the image just built.
    VelmorantV4::state().measured_disc_path = scratch / "disc.iso";
    const PSXResidentFileSpec file{"DATA/A.BIN", 0, nullptr};
    PSXResidentSpec spec{};
    // Value-initialisation has zeroed the other fields, so only those this pack needs are set.
    spec.struct_size = sizeof spec;
    spec.title = "Demo";
    spec.format = "demo";
    spec.files = &file;
    spec.file_count = 1;
    // The same spec is prepared twice. The first pass must report "prepared" and the second
    // "verified", with still one pack listed. The 3000-byte file counts as 4096 bytes because it
    // takes up two whole 2048-byte disc sectors.
    for (const char *expected : {"prepared", "verified"}) {
        ASSERT_NE(psx_resident_prepare(&spec), nullptr);
        const Json j = Json::parse(run_command("{\"cmd\":\"resident_status\",\"id\":3}"));
        ASSERT_EQ(j["packs"].size(), 1u);
        EXPECT_EQ(j["packs"][0]["state"], expected);
        EXPECT_EQ(j["packs"][0]["files"], 1);
        EXPECT_EQ(j["packs"][0]["bytes"], 4096);
    }
    psx_resident_record("serve", 0, 20, 2048, 1);
    const Json events = Json::parse(run_command("{\"cmd\":\"resident_events\",\"id\":4}"));
    // A total of 1 also shows that neither prepare above logged an event of its own.
    EXPECT_EQ(events["total"], 1);
    EXPECT_EQ(events["entries"][0]["op"], "serve");
    // The fixture's TearDown resets only the mod commands, so the pack and runtime state are
    // cleared here.
    psx_resident_reset_for_tests();
    VelmorantV4::mod_runtime_reset_for_tests();
}

// The exact text pins the field order and shows that flags such as "active" are the number 0, not
// false.
TEST_F(ModStateCommands, NetplayIsOff)
{
    EXPECT_EQ(run_command("{\"cmd\":\"netplay_status\",\"id\":9}"),
              "{\"id\":9,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\","
              "\"max_players\":0,\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\","
              "\"remote_lead\":0,\"desync\":0,\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}\n");
}

// Two overrides: one charging its own cycles, one with a fixed credit.
int two_overrides()
{
    return 2;
}

// Fills the outputs and returns 1 for rows 0 and 1, and returns 0 with the outputs untouched for
// any other index. Row 1 gives address 0x80010100, 11 calls, 1 miss, 2 guarded and a credit of 40.
// The credit of -1 in row 0 is what the reply prints as "self".
int override_row(int i, char *id, size_t len, uint32_t *addr, uint64_t *calls, uint64_t *misses, int32_t *guarded,
                 int32_t *credit)
{
    if (i < 0 || i >= 2)
        return 0;
    std::snprintf(id, len, "%s", i == 0 ? "self.charging" : "fixed");
    *addr = 0x80010000u + uint32_t(i) * 0x100;
    *calls = 10u + uint64_t(i);
    *misses = uint64_t(i);
    *guarded = i * 2;
    *credit = i == 0 ? -1 : 40;
    return 1;
}

TEST_F(ModStateCommands, FunctionOverrides)
{
    EXPECT_EQ(run_command("{\"cmd\":\"func_override\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"count\":0,\"overrides\":[]}\n");
    // The reply builder takes its two callbacks as an argument, so rows can be supplied here
    // without registering an override. The command above covers the empty list.
    const Json j = Json::parse(func_override_reply(3, {two_overrides, override_row}));
    ASSERT_EQ(j["overrides"].size(), 2u);
    EXPECT_EQ(j["overrides"][0]["credit"], "self");
    EXPECT_EQ(j["overrides"][0]["addr"], "0x80010000");
    EXPECT_EQ(j["overrides"][1]["credit"], 40);
    EXPECT_EQ(j["overrides"][1]["guarded"], 2);
}

} // namespace
