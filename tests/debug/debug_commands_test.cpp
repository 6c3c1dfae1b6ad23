// Request lines run as commands: the name and id of a line, the runtime
// switch and status commands, and the register and memory commands on a
// freshly booted bus.
#include "bus_fixture.h"
#include "debug_command_runner.h"

#include "config/game_options.h"
#include "core/bios/idle_skip.h"
#include "core/bios/vsync_query.h"
#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_reply.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "devices/cdrom/cdrom.h"
#include "overlay/data_shard.h"
#include "overlay/segment_miss.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;

class DebugCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        debug_cpu_ptr = &cpu;
        s_frame_count = 42;
        debug_unknown_dispatch_reset();
        psx_segment_miss_reset();
    }
    void TearDown() override
    {
        debug_cpu_ptr = nullptr;
        s_frame_count = 0;
        debug_unknown_dispatch_reset();
        psx_segment_miss_reset();
        BusTest::TearDown();
    }

    static Json json(const std::string &reply) { return Json::parse(reply); }

    static std::vector<uint8_t> ram()
    {
        const uint8_t *r = memory_get_ram_ptr();
        return std::vector<uint8_t>(r, r + g_psx_ram_size);
    }
};

struct LineCase {
    const char *line;
    const char *reply;
};

TEST_F(DebugCommands, TheLineNamesTheCommandAndNumbersTheReply)
{
    const std::string name64(64, 'f');
    const std::string frame63 = "frame" + std::string(58, ' ');
    const LineCase cases[] = {
        {"{\"cmd\":\"frame\"}", "{\"id\":0,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":\"frame\",\"id\":\"12\"}", "{\"id\":12,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":\"frame\",\"id\":012}", "{\"id\":10,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":\"frame\",\"id\":0x1F}", "{\"id\":31,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":\"frame\",\"id\":-3}", "{\"id\":-3,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":\"frame\",\"id\":\"0x10\"}", "{\"id\":16,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":\"frame\",\"id\":\"abc\"}", "{\"id\":0,\"ok\":true,\"frame\":42}\n"},
        {"{\"cmd\":frame,\"id\":3}", "{\"id\":3,\"ok\":true,\"frame\":42}\n"}, // a bare word still names it
        {"frame", "{\"id\":0,\"ok\":true,\"frame\":42}\n"},                     // a bare line is the name
        {"frame \r\r", "{\"id\":0,\"ok\":true,\"frame\":42}\n"},
        {"frame\t", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"}, // tabs stay
        {frame63.c_str(), "{\"id\":0,\"ok\":true,\"frame\":42}\n"},
        {name64.c_str(), "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":24,\"id\":1}", "{\"id\":1,\"ok\":false,\"error\":\"unknown command\"}\n"}, // becomes "0x18"
        {"{\"note\":\"say \"cmd\":\"frame\" here\",\"cmd\":\"nope\",\"id\":2}", "{\"id\":2,\"ok\":true,\"frame\":42}\n"},
        {"{\"id\":5,\"cmd\":\"nope\"}", "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"id\":5,\"cmd\":\"Frame\"}", "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"id\":5,\"cmd\":\"\"}", "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"   ", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"", ""}, // runs nothing
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(DebugCommands, CommandsRunWithTheLockstepVerifierSuppressed)
{
    g_ls_suppress_record = 0;
    run_command("{\"cmd\":\"frame\"}");
    EXPECT_EQ(g_ls_suppress_record, 0) << "raised for the command and lowered after it";
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0) << "never below 0";
}

TEST_F(DebugCommands, PingAndFrameReportTheCounts)
{
    psx_unknown_dispatch_record(0x80030000u, 0x30000u, 0, 0, 0);
    psx_unknown_dispatch_record(0x80030000u, 0x30000u, 0, 0, 0);
    psx_unknown_dispatch_record(0x80040000u, 0x40000u, 0, 0, 0);
    psx_segment_miss_record_kind(0x80050000u, 0x80050000u, 0, 0, 0, 0);
    EXPECT_EQ(run_command("ping"), "{\"id\":0,\"ok\":true,\"frame\":42,\"dispatch_miss_total\":3,"
                                   "\"dispatch_miss_unique\":2,\"segment_miss_total\":1}\n");
    s_frame_count = 43;
    EXPECT_EQ(run_command("{\"cmd\":\"frame\",\"id\":8}"), "{\"id\":8,\"ok\":true,\"frame\":43}\n");
}

// Every key of the status in its order; an inactive loader counts nothing
// and lists no checked regions.
TEST_F(DebugCommands, TheOverlayLoaderStatusOfAnInactiveLoaderCountsNothing)
{
    const std::string reply = run_command("{\"cmd\":\"overlay_loader_status\",\"id\":5}");
    for (const char *part : {"{\"id\":5,\"ok\":true,\"active\":0,", "\"regions\":0,\"loads\":0,",
                             "\"dispatch_native\":0,", "\"image_warm_pending\":0}\n"})
        EXPECT_NE(reply.find(part), std::string::npos) << part << " in " << reply;
    EXPECT_EQ(reply.find("\"checked\""), std::string::npos);
    const char *keys[] = {"id", "ok", "active", "registered", "regions_checked", "last_crc", "file_found", "cache_dir",
                          "game_id", "last_msg", "regions", "loads", "invalidations", "revalidations",
                          "unregistered_funcs", "dispatch_native", "dispatch_interp_fallback", "stale_blocked",
                          "last_write_pc", "last_write_addr", "last_write_size", "r0_valid",
                          "r0_writes_since_invalid", "r0_fn_lo", "r0_fn_hi", "r0_crc_live", "reval_attempts",
                          "reval_crc_miss", "last_reval_crc", "gen_fastpath", "range_links", "range_index_overflow",
                          "lazy_manifests", "lazy_manifest_overflow", "candidate_overflow", "pair_aliases",
                          "segment_alias_interp", "segment_native", "irq_need_defer", "irq_need_delivery",
                          "irq_skip_none", "irq_skip_sr", "irq_skip_cooldown", "irq_skip_nested", "ci_skip_unit",
                          "ci_skip_supp", "ci_skip_none", "ci_skip_sr", "ci_skip_deliv", "ci_enter",
                          "call_unit_depth", "image_warm_loaded", "image_warm_pending"};
    const Json status = json(reply);
    EXPECT_EQ(status.size(), std::size(keys)) << reply;
    size_t at = 0;
    for (const char *key : keys) {
        const size_t next = reply.find(std::string("\"") + key + "\":", at);
        ASSERT_NE(next, std::string::npos) << key << " after " << reply.substr(0, at);
        at = next;
    }
}

TEST_F(DebugCommands, SwitchesTakeOnlyZeroOrOne)
{
    const int32_t saved = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    struct SwitchCase {
        const char *line;
        int enabled;
    } const cases[] = {
        {"{\"cmd\":\"idle_skip\",\"enable\":1}", 1}, {"{\"cmd\":\"idle_skip\",\"enable\":2}", 1},
        {"{\"cmd\":\"idle_skip\"}", 1},              {"{\"cmd\":\"idle_skip\",\"enable\":\"0\"}", 0},
        {"{\"cmd\":\"idle_skip\",\"enable\":-1}", 0},
    };
    for (const SwitchCase &c : cases) {
        const Json reply = json(run_command(c.line));
        EXPECT_EQ(reply["enabled"], c.enabled) << c.line;
        EXPECT_EQ(g_idle_skip_enabled, c.enabled) << c.line;
        EXPECT_EQ(reply["last_pc"], "0x00000000");
    }
    g_idle_skip_enabled = saved;
}

TEST_F(DebugCommands, TheVsyncQuerySwitchesChangeOneByOne)
{
    psx_vsync_query_hle_set_enabled(1);
    psx_vsync_query_hle_set_horizon_enabled(1);
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
    Json reply = json(run_command("{\"cmd\":\"vsync_query_hle\",\"id\":4,\"horizon\":0}"));
    EXPECT_EQ(reply["id"], 4);
    EXPECT_EQ(reply["enabled"], 1);
    EXPECT_EQ(reply["horizon_enabled"], 0);
    EXPECT_EQ(reply["extra_horizon_enabled"], 1);
    reply = json(run_command("{\"cmd\":\"vsync_query_hle\",\"enable\":0,\"extra\":0,\"horizon\":1}"));
    EXPECT_EQ(reply["enabled"], 0);
    EXPECT_EQ(reply["horizon_enabled"], 1);
    EXPECT_EQ(reply["extra_horizon_enabled"], 0);
    psx_vsync_query_hle_set_enabled(1);
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
}

TEST_F(DebugCommands, DataShardsAndWarmRoutesReportTheirSwitch)
{
    Json reply = json(run_command("{\"cmd\":\"data_shards\",\"enable\":1}"));
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["enabled"], 1);
    EXPECT_EQ(reply["poison_stale"], 0);
    EXPECT_EQ(reply["last_key"], "0x00000000");
    EXPECT_EQ(json(run_command("{\"cmd\":\"data_shards\",\"enable\":7}"))["enabled"], 1);
    EXPECT_EQ(json(run_command("{\"cmd\":\"data_shards\",\"enable\":0}"))["enabled"], 0);

    const std::string warm = run_command("{\"cmd\":\"warm_cd_route\",\"id\":2,\"enable\":0}");
    ASSERT_GE(warm.size(), 2u);
    EXPECT_EQ(warm.substr(warm.size() - 2), "\n\n") << "the format's own newline leaves an empty line";
    EXPECT_EQ(json(warm)["enabled"], 0);
    EXPECT_EQ(json(run_command("{\"cmd\":\"warm_cd_route\",\"enable\":1}"))["enabled"], 1);
    cdrom_warm_route_set_enabled(0);
}

TEST_F(DebugCommands, XlateRunsTheTranslationReport)
{
    const Json stats = json(run_command("{\"cmd\":\"xlate\",\"id\":6}"));
    EXPECT_EQ(stats["id"], 6);
    EXPECT_EQ(stats["xlate"], json(run_command("{\"cmd\":\"xlate\",\"sub\":\"stats\",\"id\":6}"))["xlate"]);
    EXPECT_TRUE(stats["xlate"].contains("lang"));
    EXPECT_EQ(json(run_command("{\"cmd\":\"xlate\",\"sub\":\"reload\"}"))["xlate"]["reloaded"], true);
    EXPECT_EQ(json(run_command("{\"cmd\":\"xlate\",\"sub\":\"vpatch\"}"))["xlate"]["applied_now"], 0);
    EXPECT_TRUE(json(run_command("{\"cmd\":\"xlate\",\"sub\":\"todo\"}"))["xlate"].is_array());
}

TEST_F(DebugCommands, GameOptionsAnswerTheStoresReport)
{
    const Json reply = json(run_command("{\"cmd\":\"game_options\",\"id\":1}"));
    char expected[65536];
    ASSERT_LT(game_options_debug_json(expected, sizeof expected), static_cast<int32_t>(sizeof expected));
    EXPECT_EQ(reply["go"], Json::parse(expected));
}

TEST_F(DebugCommands, RegistersComeFromTheKnownContext)
{
    for (uint32_t r = 0; r < 32; ++r)
        cpu.gpr[r] = r * 0x01010101u;
    cpu.hi = 0x11;
    cpu.lo = 0x22;
    cpu.cop0[PSX_COP0_SR] = 0x40000401u;
    cpu.cop0[PSX_COP0_CAUSE] = 0x400u;
    cpu.cop0[PSX_COP0_EPC] = 0x80010010u;
    cpu.pc = 0x80010020u;
    i_stat = 0x5;
    i_mask = 0xD;
    const Json reply = json(run_command("{\"cmd\":\"get_registers\",\"id\":9}"));
    EXPECT_EQ(reply["id"], 9);
    EXPECT_EQ(reply["frame"], 42);
    ASSERT_EQ(reply["gpr"].size(), 32u);
    EXPECT_EQ(reply["gpr"][0], "0x00000000");
    EXPECT_EQ(reply["gpr"][31], "0x1F1F1F1F");
    EXPECT_EQ(reply["hi"], "0x00000011");
    EXPECT_EQ(reply["lo"], "0x00000022");
    EXPECT_EQ(reply["cop0_sr"], "0x40000401");
    EXPECT_EQ(reply["cop0_cause"], "0x00000400");
    EXPECT_EQ(reply["cop0_epc"], "0x80010010");
    EXPECT_EQ(reply["i_stat"], "0x00000005");
    EXPECT_EQ(reply["i_mask"], "0x0000000D");
    EXPECT_EQ(reply["pc"], "0x80010020");
    i_stat = 0;
    i_mask = 0;

    debug_cpu_ptr = nullptr;
    EXPECT_EQ(run_command("get_registers"), "{\"id\":0,\"ok\":false,\"error\":\"no cpu\"}\n");
}

TEST_F(DebugCommands, ReadRamGoesThroughTheBus)
{
    uint8_t *r = memory_get_ram_ptr();
    const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    std::copy(std::begin(bytes), std::end(bytes), r + 0x10000);
    const LineCase cases[] = {
        {"{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"80010000\",\"len\":4}",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x80010000\",\"len\":4,\"hex\":\"deadbeef\"}\n"},
        {"{\"cmd\":\"dump_ram\",\"id\":1,\"addr\":\"0x10001\",\"len\":2}",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x00010001\",\"len\":2,\"hex\":\"adbe\"}\n"},
        {"{\"cmd\":\"read_ram\",\"addr\":65540,\"len\":0}", // bare decimal; len clamped to 1
         "{\"id\":0,\"ok\":true,\"addr\":\"0x00010004\",\"len\":1,\"hex\":\"01\"}\n"},
        {"{\"cmd\":\"read_ram\",\"id\":3}", "{\"id\":3,\"ok\":false,\"error\":\"missing addr\"}\n"},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;

    const Json all = json(run_command("{\"cmd\":\"read_ram\",\"addr\":\"0\",\"len\":999999999}"));
    EXPECT_EQ(all["len"], g_psx_ram_size) << "at most the whole RAM";
    EXPECT_EQ(all["hex"].get<std::string>().size(), 2u * g_psx_ram_size);
}

TEST_F(DebugCommands, WriteRamStoresTheLowByte)
{
    EXPECT_EQ(run_command("{\"cmd\":\"write_ram\",\"id\":4,\"addr\":\"80002000\",\"val\":\"0x1FF\"}"),
              "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(memory_get_ram_ptr()[0x2000], 0xFF);
    const std::vector<uint8_t> before = ram();
    EXPECT_EQ(run_command("{\"cmd\":\"write_ram\",\"id\":4,\"val\":1}"),
              "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"write_ram\",\"id\":4}"), "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"write_ram\",\"id\":4,\"addr\":\"2000\"}"),
              "{\"id\":4,\"ok\":false,\"error\":\"missing val\"}\n");
    EXPECT_TRUE(ram() == before);
}

struct BulkCase {
    std::string line;
    const char *error;          // null: written
    uint32_t offset;            // where the bytes land in RAM
    std::vector<uint8_t> bytes; // what lands there
};

TEST_F(DebugCommands, WriteBulkWritesAllOrNothing)
{
    const std::string kib(2048, 'e');
    const std::vector<uint8_t> kib_bytes(1024, 0xEE);
    const BulkCase cases[] = {
        {"{\"addr\":\"0x1000\",\"hex\":\"A1b2\"}", nullptr, 0x1000, {0xA1, 0xB2}},
        {"{\"hex\" : \"0c\", \"addr\" :\t4097}", nullptr, 0x1001, {0x0C}},
        {"{\"addr\":\"80001002\",\"hex\":\"0d\"}", nullptr, 0x1002, {0x0D}},
        {"{\"addr\":0,\"hex\":\"0e\"}", nullptr, 0, {0x0E}},
        {"{\"addr\":\"200003\",\"hex\":\"0f\"}", nullptr, 3, {0x0F}}, // a mirror of the 2 MiB
        {"{\"addr\":\"1FFFFF\",\"hex\":\"77\"}", nullptr, 0x1FFFFF, {0x77}},
        {"{\"addr\":\"0x2000\",\"hex\":\"" + kib + "\"}", nullptr, 0x2000, kib_bytes},
        {"{\"addr\":\"800010000\",\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":\"0x\",\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":\"\",\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":\"12g\",\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":\"1\\\\0\",\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":\"1\t0\",\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":0123,\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":4294967296,\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"addr\":12x,\"hex\":\"00\"}", "bad addr", 0, {}},
        {"{\"hex\":\"00\",\"addr\":4096", "bad addr", 0, {}}, // nothing after the number
        {"{\"hex\":\"00\"}", "missing or invalid addr", 0, {}},
        {"{\"addr\" \"10\",\"hex\":\"00\"}", "missing or invalid addr", 0, {}},
        {"{\"addr\":-1,\"hex\":\"00\"}", "missing or invalid addr", 0, {}},
        {"{\"addr\":\"10\"}", "missing or invalid hex string", 0, {}},
        {"{\"addr\":\"10\",\"hex\":00}", "missing or invalid hex string", 0, {}},
        {"{\"addr\":\"10\",\"hex\" \"00\"}", "missing or invalid hex string", 0, {}},
        {"{\"addr\":\"10\",\"hex\":\"0\\\\0\"}", "missing or invalid hex string", 0, {}},
        {"{\"addr\":\"10\",\"hex\":\"00", "missing or invalid hex string", 0, {}},
        {"{\"addr\":\"zz\",\"hex\":00}", "missing or invalid hex string", 0, {}}, // the hex string is checked first
        {"{\"addr\":\"10\",\"hex\":\"\"}", "hex must contain 1 to 1024 complete bytes", 0, {}},
        {"{\"addr\":\"10\",\"hex\":\"abc\"}", "hex must contain 1 to 1024 complete bytes", 0, {}},
        {"{\"addr\":\"10\",\"hex\":\"" + kib + "ee\"}", "hex must contain 1 to 1024 complete bytes", 0, {}},
        {"{\"addr\":\"1FFFFF\",\"hex\":\"0102\"}", "write outside contiguous main RAM", 0, {}},
        {"{\"addr\":\"1F800000\",\"hex\":\"01\"}", "write outside contiguous main RAM", 0, {}},
        {"{\"addr\":\"800000\",\"hex\":\"01\"}", "write outside contiguous main RAM", 0, {}},
        {"{\"addr\":\"10\",\"hex\":\"0102G3\"}", "bad hex", 0, {}},
        {"{\"addr\":\"10\",\"hex\":\"01 2\"}", "bad hex", 0, {}},
    };
    for (const BulkCase &c : cases) {
        const std::vector<uint8_t> before = ram();
        const char *error = debug_bulk_write(c.line.c_str());
        if (c.error) {
            EXPECT_STREQ(error, c.error) << c.line;
            EXPECT_TRUE(ram() == before) << "nothing written: " << c.line;
            continue;
        }
        EXPECT_EQ(error, nullptr) << c.line;
        const uint8_t *r = memory_get_ram_ptr();
        EXPECT_EQ(std::vector<uint8_t>(r + c.offset, r + c.offset + c.bytes.size()), c.bytes) << c.line;
    }
    EXPECT_EQ(debug_bulk_write(nullptr), std::string("missing or invalid hex string"));
}

TEST_F(DebugCommands, WriteBulkAnswersOkOrTheReason)
{
    EXPECT_EQ(run_command("{\"cmd\":\"write_bulk\",\"id\":7,\"addr\":\"0x3000\",\"hex\":\"2a\"}"),
              "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(memory_get_ram_ptr()[0x3000], 0x2A);
    EXPECT_EQ(run_command("{\"cmd\":\"write_bulk\",\"id\":7,\"addr\":\"0x3000\",\"hex\":\"2G\"}"),
              "{\"id\":7,\"ok\":false,\"error\":\"bad hex\"}\n");
}

// The reply of line built into a reply that may be at most limit bytes long.
std::string limited_reply(const std::string &line, size_t limit)
{
    DebugReply reply;
    reply.limit = limit;
    debug_reply_init(&reply, 64);
    debug_reply_target(&reply);
    debug_commands_run(line.c_str());
    debug_reply_target(nullptr);
    std::string text(reply.data, reply.len);
    debug_reply_free(&reply);
    return text;
}

// A reply that would pass its limit, in its first piece or a later one, is
// not sent cut short (no longer JSON) but replaced by an error naming the
// limit; a reply within it is sent whole.
TEST_F(DebugCommands, AReplyPastItsLimitBecomesAnErrorNamingTheLimit)
{
    const std::string one_piece =
        limited_reply("{\"cmd\":\"read_ram\",\"id\":8,\"addr\":\"80000000\",\"len\":4096}", 4096);
    EXPECT_EQ(one_piece, "{\"id\":8,\"ok\":false,\"error\":\"reply too large: over the limit of 4096 bytes\"}\n");
    const std::string pieces = limited_reply("{\"cmd\":\"evcb_snapshot\",\"id\":9}", 100);
    EXPECT_EQ(pieces, "{\"id\":9,\"ok\":false,\"error\":\"reply too large: over the limit of 100 bytes\"}\n");
    const std::string whole = run_command("{\"cmd\":\"evcb_snapshot\",\"id\":9}");
    EXPECT_GT(whole.size(), 100u);
    EXPECT_EQ(limited_reply("{\"cmd\":\"evcb_snapshot\",\"id\":9}", whole.size() + 1), whole);
    EXPECT_NO_THROW(Json::parse(whole));
}

} // namespace
