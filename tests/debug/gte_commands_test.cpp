// The geometry-correction, PGXP and GTE commands on a freshly booted bus:
// the switches as "pgxp" applies them, the counters in the Part's key order,
// the shadow walk, the three PGXP rings (empty, and their filters over rings
// of records made here), the 64 registers and the GTE rings kept empty with
// the filters a dump passes on.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"

#include "core/exec/exec_state.h"
#include "debug/geometry_handlers_internal.h"
#include "gpu/gpu_diag.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using test_debug::keys_of;
using test_debug::run_command;
using test_debug::json;

// Collects the sequence numbers in reply order without sorting, so comparing the result checks
// both which records were chosen and how they were ordered.
std::vector<uint64_t> seqs(const Json &list)
{
    std::vector<uint64_t> out;
    for (const Json &e : list)
        out.push_back(e["seq"].get<uint64_t>());
    return out;
}

using GteCommands = test_debug::GraphicsCommandTest;

// ---- Switches and counters ----

TEST_F(GteCommands, PgxpAppliesEachValidSwitchInOrder)
{
    // Each row gives the keys sent and the whole state expected afterwards, so a switch that
    // changes another one shows up. A nonzero number turns a switch on as 1 (texture 2,
    // preserve_projection 7), while a negative number or a string leaves it as it was.
    struct Case {
        const char *keys;
        int geometry, texture, enabled, cpu_mode, fallback, preserve, culling;
        double tolerance;
    };
    // Each case runs after the ones before it.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 1, 0, 0, 0.5},
        {"\"geometry\":-1", 0, 0, 0, 0, 1, 0, 0, 0.5},
        // Geometry alone re-applies the texture switch, which decides anew
        // that precision geometry runs.
        {"\"geometry\":1", 1, 0, 1, 0, 1, 0, 0, 0.5},
        {"\"geometry\":0", 0, 0, 0, 0, 1, 0, 0, 0.5},
        {"\"texture\":2", 0, 1, 1, 0, 1, 0, 0, 0.5},
        {"\"texture\":\"x\",\"cpu_mode\":1", 0, 1, 1, 1, 1, 0, 0, 0.5},
        {"\"texture\":0,\"position_fallback\":0,\"preserve_projection\":7,\"culling\":1", 0, 0, 0, 1, 0, 1, 1, 0.5},
        {"\"cpu_mode\":-1,\"culling\":-5,\"preserve_projection\":\"on\"", 0, 0, 0, 1, 0, 1, 1, 0.5},
        {"\"tolerance\":.25", 0, 0, 0, 1, 0, 1, 1, 0.25},
        {"\"tolerance\" :\"\": 1.75\"", 0, 0, 0, 1, 0, 1, 1, 1.75},
        {"\"tolerance\":\"+1\"", 0, 0, 0, 1, 0, 1, 1, 1.75},
        {"\"tolerance\":-1", 0, 0, 0, 1, 0, 1, 1, -1.0},
        // Infinite and not-a-number (as a float) are no tolerance: the reply stays JSON.
        {"\"tolerance\":1e39", 0, 0, 0, 1, 0, 1, 1, -1.0},
        {"\"tolerance\":-inf", 0, 0, 0, 1, 0, 1, 1, -1.0},
        {"\"tolerance\":-nan", 0, 0, 0, 1, 0, 1, 1, -1.0},
    };
    // The state is carried from row to row, so moving or removing a row changes what later rows
    // must expect. For example, cpu_mode is set once, in the sixth row, and stays 1 to the end.
    // Tolerance differs from the switches in that -1 is accepted, and the refused values after it
    // must leave that -1 in place; 1e39 is refused because it exceeds the largest float, about
    // 3.4e38.
    for (const Case &c : cases) {
        // The line is put together as raw text because several rows are not strict JSON: the empty
        // row leaves a comma before the brace, and .25 has no leading digit. A JSON library could
        // not produce them.
        const Json r = json(run_command(std::string("{\"cmd\":\"pgxp\",\"id\":3,") + c.keys + "}"));
        EXPECT_EQ(r["enabled"], c.enabled) << c.keys;
        EXPECT_EQ(r["cpu_mode"], c.cpu_mode) << c.keys;
        EXPECT_EQ(r["position_fallback"], c.fallback) << c.keys;
        EXPECT_EQ(r["preserve_projection"], c.preserve) << c.keys;
        EXPECT_EQ(r["culling"], c.culling) << c.keys;
        // The tolerances used are exact in binary and in three decimals, so printing and parsing
        // lose nothing.
        EXPECT_DOUBLE_EQ(r["tolerance"].get<double>(), c.tolerance) << c.keys;
        // The geometry and texture switches are read back through a second command. "enabled" is
        // checked in both replies and may be 1 with geometry at 0, as texture correction alone
        // turns it on.
        const Json g = json(run_command("geom_correction"));
        EXPECT_EQ(g["geometry_correction"], c.geometry) << c.keys;
        EXPECT_EQ(g["texture_correction"], c.texture) << c.keys;
        EXPECT_EQ(g["pgxp"]["enabled"], c.enabled) << c.keys;
    }
}

TEST_F(GteCommands, PgxpReportsTheRendererAndTrackingState)
{
    // Compared as text, since parsing would turn 0.500 into 0.5 and lose both the number format
    // and the key order.
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp\",\"id\":9}"),
              "{\"id\":9,\"ok\":true,\"enabled\":0,\"cpu_mode\":0,\"tolerance\":0.500,\"position_fallback\":1,"
              "\"preserve_projection\":0,\"culling\":0,\"suppress\":0,\"active\":0,\"depth_buffer\":0,"
              "\"depth_tris\":0,\"depth_clears\":0,\"seam_tris\":0,\"depth_clear_reasons\":{\"config\":0,\"area\":0,"
              "\"fill\":0,\"threshold\":0,\"present\":0}}\n");
}

TEST_F(GteCommands, GeomCorrectionListsTheCountersInOrder)
{
    // The ordered type is needed here, as the plain one would sort the keys before they are
    // compared.
    const Ordered r = Ordered::parse(run_command("{\"cmd\":\"geom_correction\",\"id\":1}"));
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"id", "ok", "geometry_correction", "texture_correction",
                                              "geometry_vertex_hits", "perspective_triangles", "texcorr", "lookups",
                                              "miss_unrecorded", "miss_ambiguous", "pgxp"}));
    const std::vector<std::string> want = {
        "enabled",         "cpu_mode",      "tolerance",     "position_fallback", "preserve_projection",
        "culling",         "lookups",       "dataflow_hit",  "fallback_hit",      "native",
        "value_mismatch",  "trunc_reject",  "tolerance_reject", "depth_only",     "w_valid",
        "produced",        "swc2_stores",   "ppp_produced",  "ppp_window_fallback", "tri_precise",
        "tri_mixed",       "tri_native",    "rect_bypass",   "rect_partial",      "nclip_precise",
        "nclip_disagree",  "nclip_corrected", "word"};
    EXPECT_EQ(keys_of(r["pgxp"]), want);
    // Only the lengths of these two arrays are fixed, not their contents.
    EXPECT_EQ(r["pgxp"]["word"].size(), 6u);
    EXPECT_EQ(r["texcorr"].size(), 5u);
}

// ---- The shadow ----

TEST_F(GteCommands, TheShadowWalkStopsAtTheFirstKeyRefused)
{
    // Pairs the keys of a request with the slots it should list, in walking order; an empty list
    // means that the first key was already refused.
    struct Case {
        const char *keys;
        std::vector<uint32_t> slots;
    };
    // The walk goes up from "index" for "count" keys and ends at the first one outside the space.
    // Index 33 with count 5 lists 33 alone because 34 is refused, and GTE index 30 with count 9
    // lists 30 and 31. A count that is absent, zero or negative still asks for one slot. Space
    // names are case-sensitive, so "GPR" is not a register space.
    const Case cases[] = {
        {"\"space\":\"gpr\",\"index\":33,\"count\":5", {33}},
        {"\"space\":\"gte\",\"index\":40", {}},
        {"\"space\":\"gte\",\"index\":30,\"count\":9", {30, 31}},
        {"\"space\":\"gpr\"", {0}},
        {"\"space\":\"gpr\",\"index\":3,\"count\":0", {3}},
        {"\"space\":\"gpr\",\"index\":3,\"count\":-3", {3}},
        {"\"space\":\"gpr\",\"index\":-1", {}},
        // Guest memory has no shadow yet; a name that is neither register
        // space means memory.
        {"\"addr\":\"80010000\",\"count\":4", {}},
        {"\"space\":\"GPR\",\"index\":2", {}},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(std::string("{\"cmd\":\"pgxp_shadow\",\"id\":2,") + c.keys + "}"));
        std::vector<uint32_t> keys;
        // Slot keys are printed in hexadecimal with a 0x prefix, which base 16 accepts:
        // "0x00000021" becomes 33.
        for (const Json &slot : r["slots"])
            keys.push_back(static_cast<uint32_t>(std::stoul(slot["key"].get<std::string>(), nullptr, 16)));
        EXPECT_EQ(keys, c.slots) << c.keys;
    }
    // A count far above the size of the space is cut by the walk itself, at key 34.
    const Json all = json(run_command("{\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"count\":1000}"));
    EXPECT_EQ(all["slots"].size(), 34u) << "the 32 registers, HI and LO";
    // A register slot that holds nothing is still listed, with live at 0 and every field zero.
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp_shadow\",\"id\":2,\"space\":\"gpr\",\"index\":33}"),
              "{\"id\":2,\"ok\":true,\"slots\":[{\"key\":\"0x00000021\",\"live\":0,\"value\":\"0x00000000\","
              "\"flags\":0,\"x16\":0,\"y16\":0,\"z\":0}]}\n");
}

// ---- The PGXP rings ----

TEST_F(GteCommands, TheRingsAnswerEmptyAndTheStoreRingIsNotAllocated)
{
    // Unused rings answer in two ways: the triangle and miss rings succeed with a total of 0,
    // while the store ring reports an error because its storage does not exist yet.
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp_tri_ring\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"total\":0,\"count\":0,\"tris\":[]}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp_store_ring\",\"id\":4}"),
              "{\"id\":4,\"ok\":false,\"error\":\"pgxp store ring not allocated (engine never armed)\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"pgxp_miss_ring\",\"id\":5,\"count\":9}"),
              "{\"id\":5,\"ok\":true,\"total\":0,\"entries\":[]}\n");
}

// A triangle ring of 8 records of which 20 were written: seq s of frame
// s / 2, pass s % 3, its first vertex at (s, 0), its second at (100, s).
struct TriRing {
    // Zeroed first, so the fields the constructor leaves alone have known values when a whole
    // record is compared.
    PgxpTriRecord records[8] = {};
    TriRing()
    {
        // Only the last 8 of the 20 sequence numbers remain, each in slot s % 8. Seq 12 is in slot
        // 4 and seq 16 in slot 0, so array order is not age order and a reader has to start from
        // the total written.
        for (uint64_t s = 12; s < 20; ++s) {
            PgxpTriRecord &r = records[s % 8];
            r.seq = s;
            r.frame = static_cast<uint32_t>(s / 2);
            r.pass = static_cast<uint8_t>(s % 3);
            r.native_x[0] = static_cast<int16_t>(s);
            r.native_x[1] = 100;
            r.native_y[1] = static_cast<int16_t>(s);
            // Puts the third vertex far outside the rectangles used in the cases, so it can never
            // be the one that matches.
            r.native_x[2] = r.native_y[2] = -500;
            // Packs (100, 19) with y in the upper half. It agrees with the native position only
            // for seq 19, the one record whose words are compared.
            r.word[1] = 0x00130064u;
        }
    }
};

TEST_F(GteCommands, TriangleFiltersPickTheNewestAndListThemOldestFirst)
{
    const TriRing ring;
    struct Case {
        const char *keys;
        std::vector<uint64_t> seqs;
    };
    // "count" applies after the other filters and keeps the newest matches. Frame 8 holds seq 16
    // and 17. Pass 257 behaves as 1, its low 8 bits, and picks 13, 16 and 19, which all leave 1
    // when divided by 3. A rectangle filters only when its x bounds are given too: y bounds alone
    // list all eight.
    const Case cases[] = {
        {"", {12, 13, 14, 15, 16, 17, 18, 19}},
        {"\"count\":3", {17, 18, 19}},
        {"\"frame\":8,\"count\":2", {16, 17}},
        {"\"frame\":7,\"count\":2", {14, 15}},
        {"\"pass\":257", {13, 16, 19}},
        // The rectangle holds only the second vertex of seq 15 and 16.
        {"\"x0\":90,\"x1\":110,\"y0\":15,\"y1\":16", {15, 16}},
        {"\"y0\":15,\"y1\":16", {12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const Case &c : cases) {
        const std::string line = std::string("{\"cmd\":\"pgxp_tri_ring\",\"id\":1,") + c.keys + "}";
        // Calls the reply function directly on the local ring, as the engine's own ring is empty
        // here. The last two arguments are the capacity, 8, and the number of records ever
        // written, 20.
        const Json r = json(test_debug::run_with_reply(
            [&] { pgxp_tri_ring_reply(1, line.c_str(), ring.records, 8, 20); }));
        // The total is the number written and ignores the filters; only "count" follows them.
        EXPECT_EQ(r["total"], 20) << c.keys;
        EXPECT_EQ(r["count"], c.seqs.size()) << c.keys;
        EXPECT_EQ(seqs(r["tris"]), c.seqs) << c.keys;
    }
    const Json one = json(test_debug::run_with_reply(
        [&] { pgxp_tri_ring_reply(1, "{\"count\":1}", ring.records, 8, 20); }));
    // The newest record: seq 19 gives frame 19 / 2 = 9 and pass 19 % 3 = 1. Each vertex lists its
    // packed word and then its native x and y in the second to fourth places.
    EXPECT_EQ(one["tris"][0], Json::parse("{\"seq\":19,\"f\":9,\"a\":\"0x00000000\",\"op\":\"0x00\",\"pass\":1,"
                                          "\"v\":[[0,\"0x00000000\",19,0,0,0,0,0],[0,\"0x00130064\",100,19,0,0,0,0],"
                                          "[0,\"0x00000000\",-500,-500,0,0,0,0]]}"));
}

TEST_F(GteCommands, StoreFiltersTakeAnAddressRangeAPcAndAFrame)
{
    // Sixteen records in a ring of sixteen: exactly full and not yet wrapped, so seq and slot are
    // the same.
    PgxpStoreRecord records[16] = {};
    for (uint64_t s = 0; s < 16; ++s) {
        PgxpStoreRecord &r = records[s];
        r.seq = s;
        r.frame = static_cast<uint32_t>(s / 4);
        // Odd records get the lower pc and even ones the higher, so a pc filter picks every second
        // record.
        r.pc = s % 2 ? 0x80012340u : 0x80012344u;
        r.address = 0x00100000u + 2u * static_cast<uint32_t>(s);
        r.value = 0xAB000000u | static_cast<uint32_t>(s);
    }
    struct Case {
        const char *keys;
        std::vector<uint64_t> seqs;
    };
    // The upper address is not included: addresses rise by 2 per record, so 0x00100004 and
    // 0x00100006 are seq 2 and 3, while seq 4 at 0x00100008 is left out. Filters combine, so frame
    // 1 (seq 4 to 7) with the even records' pc leaves 4 and 6.
    const Case cases[] = {
        {"\"addr_lo\":\"00100004\",\"addr_hi\":\"00100008\"", {2, 3}},
        {"\"pc\":\"80012340\",\"count\":3", {11, 13, 15}},
        {"\"frame\":1", {4, 5, 6, 7}},
        {"\"frame\":1,\"pc\":\"80012344\"", {4, 6}},
    };
    for (const Case &c : cases) {
        // No command name or id is needed in the line, because the reply function is called
        // directly and takes the id as an argument.
        const std::string line = std::string("{") + c.keys + "}";
        const Json r = json(test_debug::run_with_reply(
            [&] { pgxp_store_ring_reply(2, line.c_str(), records, 16, 16); }));
        EXPECT_EQ(seqs(r["stores"]), c.seqs) << c.keys;
        EXPECT_EQ(r["count"], c.seqs.size()) << c.keys;
    }
    const Json r = json(test_debug::run_with_reply(
        [&] { pgxp_store_ring_reply(2, "{\"count\":1}", records, 16, 16); }));
    // Seq 15 gives frame 15 / 4 = 3 and address 0x00100000 + 30 = 0x0010001E.
    EXPECT_EQ(r["stores"][0], Json::parse("{\"seq\":15,\"f\":3,\"pc\":\"0x80012340\",\"a\":\"0x0010001E\","
                                          "\"v\":\"0xAB00000F\",\"op\":\"0x00\",\"reg\":0,\"src_live\":0,"
                                          "\"src_flags\":0,\"dst_flags\":0,\"x16\":0,\"y16\":0}"));
}

TEST_F(GteCommands, MissesListTheNewestWithTheirReasons)
{
    // A ring of 4 after 10 writes: seq 6 to 9 remain, in slots 2, 3, 0 and 1.
    PgxpMissRecord records[4] = {};
    for (uint64_t s = 6; s < 10; ++s) {
        records[s % 4].seq = s;
        records[s % 4].reason = static_cast<uint8_t>(s - 5); // 1..4
    }
    // Replaces the reason of seq 9 with a number that has no name, which the reply shows as "?".
    records[9 % 4].reason = 7;
    // Joins each entry's seq and reason into one string, such as "6untracked", so a single
    // comparison covers choice, order and naming.
    const auto reasons = [&](const char *line) {
        std::vector<std::string> out;
        const Json r = json(test_debug::run_with_reply([&] { pgxp_miss_ring_reply(1, line, records, 4, 10); }));
        EXPECT_EQ(r["total"], 10);
        for (const Json &e : r["entries"])
            out.push_back(std::to_string(e["seq"].get<uint64_t>()) + e["reason"].get<std::string>());
        return out;
    };
    EXPECT_EQ(reasons("{}"), (std::vector<std::string>{"6untracked", "7mismatch", "8partial", "9?"}));
    EXPECT_EQ(reasons("{\"count\":2}"), (std::vector<std::string>{"8partial", "9?"}));
    // Here a count of zero or less lists nothing, unlike the shadow walk, which still lists one
    // slot.
    EXPECT_EQ(reasons("{\"count\":0}"), std::vector<std::string>{});
    EXPECT_EQ(reasons("{\"count\":-4}"), std::vector<std::string>{});
}

// ---- The GTE ----

TEST_F(GteCommands, GteStateListsTheContextsRegisters)
{
    // The upper byte tells control from data registers and the low byte holds the index, so a
    // swapped bank or a shifted index would be visible: data register 17 reads 0x0D000011.
    for (int i = 0; i < 32; ++i) {
        cpu.gte_ctrl[i] = 0xC0000000u + static_cast<uint32_t>(i);
        cpu.gte_data[i] = 0x0D000000u + static_cast<uint32_t>(i);
    }
    const Json r = json(run_command("{\"cmd\":\"gte_state\",\"id\":6}"));
    // The registers were written directly, so no GTE command has been counted.
    EXPECT_EQ(r["gte_exec"], 0);
    ASSERT_EQ(r["gte_ctrl"].size(), 32u);
    ASSERT_EQ(r["gte_data"].size(), 32u);
    EXPECT_EQ(r["gte_ctrl"][0], "0xC0000000");
    EXPECT_EQ(r["gte_ctrl"][31], "0xC000001F");
    EXPECT_EQ(r["gte_data"][17], "0x0D000011");
    // With no CPU context to read from, the command must answer with an error. This comes last
    // because the checks above need the context.
    debug_cpu_ptr = nullptr;
    EXPECT_EQ(run_command("{\"cmd\":\"gte_state\",\"id\":6}"), "{\"id\":6,\"ok\":false,\"error\":\"no cpu\"}\n");
}

TEST_F(GteCommands, TheGteRingsAnswerEmpty)
{
    // Even with nothing to list, the arguments are still read: "offset" is echoed in the reply,
    // and a negative one comes back as 0. Large counts leave "emitted" at 0.
    const struct {
        const char *line;
        const char *reply;
    } cases[] = {
        {"{\"cmd\":\"gte_ring_dump\",\"id\":1,\"render\":2,\"newest\":0}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"gte_intpl_dump\",\"id\":2,\"offset\":5}",
         "{\"id\":2,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":5,\"entries\":[]}\n"},
        {"{\"cmd\":\"gte_intpl_dump\",\"id\":2,\"offset\":-5}",
         "{\"id\":2,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"gte_frame_stats\",\"id\":3,\"frames\":9999}", "{\"id\":3,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
        {"{\"cmd\":\"gte_latch_dump\",\"id\":4,\"count\":1000}",
         "{\"id\":4,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(GteCommands, DumpFiltersReachTheModuleAsTheCommandReadsThem)
{
    struct Case {
        const char *line;
        int max;
        GteDumpParams want;
    };
    // Expected values are in the order count, newest, frame, offset, render, and the first row
    // shows the defaults. The count is held between 1 and the command's maximum, so 1000 becomes
    // 256 and 0 becomes 1. Only 0 and 1 are render values; 2 falls back to -1, as if absent. A
    // non-numeric "newest" keeps the default of 1, and 7 is read as 1.
    const Case cases[] = {
        {"{}", 4096, {64, 1, -1, 0, -1}},
        {"{\"render\":2,\"newest\":0}", 4096, {64, 0, -1, 0, -1}},
        {"{\"render\":1,\"newest\":\"no\"}", 4096, {64, 1, -1, 0, 1}},
        {"{\"render\":0,\"newest\":7,\"frame\":12,\"offset\":-4}", 4096, {64, 1, 12, 0, 0}},
        {"{\"count\":1000}", 256, {256, 1, -1, 0, -1}},
        {"{\"count\":0,\"offset\":9}", 512, {1, 1, -1, 9, -1}},
    };
    for (const Case &c : cases) {
        // Tests the parsing on its own, since with empty rings no reply would show a difference
        // between filters.
        const GteDumpParams p = gte_dump_params(c.line, c.max);
        EXPECT_EQ(p.count, c.want.count) << c.line;
        EXPECT_EQ(p.newest, c.want.newest) << c.line;
        EXPECT_EQ(p.frame, c.want.frame) << c.line;
        EXPECT_EQ(p.offset, c.want.offset) << c.line;
        EXPECT_EQ(p.render, c.want.render) << c.line;
    }
}

} // namespace
