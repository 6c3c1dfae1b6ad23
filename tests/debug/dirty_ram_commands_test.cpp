// The RAM interpreter's diagnostic commands on a freshly booted bus: the
// counters and the per-address table with its window and skip, the page
// bitmaps sized by the RAM, the one-record logs with their exclusive upper
// bounds, and the log files written by bare name only.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "scratch_files.h"

#include "overlay/dirty_ram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::ask_json;

// The logs are globals, so a record left by one test would show up in the next. Each log has its
// sequence counter in a separate variable, so record and counter are reset together: a cleared
// record with a counter still at 1 would go on being reported as one entry.
void clear_logs()
{
    g_dirty_ram_block_log = DirtyRamBlockLog{};
    g_dirty_ram_flow_log = DirtyRamFlowLog{};
    g_dirty_ram_insn_log = DirtyRamInsnLog{};
    g_dirty_ram_block_log_seq = g_dirty_ram_flow_log_seq = g_dirty_ram_insn_log_seq = 0;
}

class DirtyRamCommands : public test_support::BusTest {
protected:
    // The base runs first, so whatever its setup leaves in the debug state, logs or table is wiped
    // before the test body starts. TearDown undoes this in the opposite order, cleaning the
    // globals while the base fixture is still up.
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        clear_logs();
        clear_table();
    }
    void TearDown() override
    {
        clear_table();
        clear_logs();
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    // The per-address table keeps what earlier runs put there.
    static void clear_table() { std::fill(g_dirty_ram_pc_table, g_dirty_ram_pc_table + DIRTY_RAM_PC_SLOTS, DirtyRamPcSlot{}); }

    // Puts entries for the addresses in free slots of the table.
    void fill_table(const std::vector<uint32_t> &addresses)
    {
        // The counts differ per entry so that a test can tell which slot a reply came from: index
        // 0 gets 2 dispatches and 10 instructions, index 1 gets 3 and 20.
        for (size_t i = 0; i < addresses.size(); i++) {
            DirtyRamPcSlot &s = g_dirty_ram_pc_table[kFirstSlot + i];
            s = DirtyRamPcSlot{};
            s.address = addresses[i];
            s.dispatches = 2 + i;
            s.insns = 10 * (i + 1);
        }
    }

    // The entries go into the last eight slots of the table, so fill_table takes at most eight
    // addresses; a ninth would be written past the end.
    static constexpr uint32_t kFirstSlot = DIRTY_RAM_PC_SLOTS - 8;
    const test_files::ProgramFolder program_;
};

TEST_F(DirtyRamCommands, StatsFilterTheTableAndSkip)
{
    fill_table({0x00010000u, 0x00020000u, 0x00030000u});
    struct Case {
        const char *line;
        int matching, skipped;
        std::vector<std::string> pcs;
    };
    // The matching count is taken before the skip, and the skipped count stops at it: skip 5 over
    // three entries reports 3, not 5. The window ignores the segment bits, so lo 0x80020000 finds
    // the entry stored as 0x00020000, and its upper bound is exclusive, which leaves out
    // 0x00030000.
    const std::vector<Case> cases = {
        {"dirty_ram_stats", 3, 0, {"0x00010000", "0x00020000", "0x00030000"}},
        {"{\"cmd\":\"dirty_ram_stats\",\"skip\":5}", 3, 3, {}},
        {"{\"cmd\":\"dirty_ram_stats\",\"skip\":1}", 3, 1, {"0x00020000", "0x00030000"}},
        {"{\"cmd\":\"dirty_ram_stats\",\"lo\":\"0x80020000\",\"hi\":\"0x80030000\"}", 1, 0, {"0x00020000"}},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        EXPECT_EQ(r["per_pc_matching"], c.matching) << c.line;
        EXPECT_EQ(r["per_pc_skipped"], c.skipped) << c.line;
        EXPECT_EQ(r["per_pc_emitted"], c.pcs.size()) << c.line;
        std::vector<std::string> pcs;
        for (const Json &e : r["per_pc"])
            pcs.push_back(e["pc"]);
        EXPECT_EQ(pcs, c.pcs) << c.line;
    }
    // Hits are the slot's dispatches: the second entry has index 1, hence 2 + 1 = 3.
    EXPECT_EQ(ask_json("dirty_ram_stats")["per_pc"][1]["hits"], 3);
}

TEST_F(DirtyRamCommands, BitmapListsFollowTheRamSize)
{
    // Booting both sizes in one test shows that the lists follow the current RAM: four times the
    // memory gives 64 words instead of 16.
    for (const auto &[ram_8mb, words] : std::vector<std::pair<bool, size_t>>{{false, 16}, {true, 64}}) {
        boot(ram_8mb);
        const Json r = ask_json("dirty_ram_stats");
        EXPECT_EQ(r["dirty_bitmap_words"].size(), words) << ram_8mb;
        EXPECT_EQ(r["text_modified_bitmap_words"].size(), words) << ram_8mb;
        EXPECT_EQ(r["text_diverged_bitmap_words"].size(), words) << ram_8mb;
    }
}

TEST_F(DirtyRamCommands, EmptyLogsAnswerNoEntry)
{
    // Bounds left out of a request come back as the full range, and a short one such as 0x10 is
    // padded to eight digits.
    const std::vector<test_debug::CommandCase> cases = {
        {"{\"cmd\":\"dirty_block_log\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"dirty_flow_log\",\"id\":2,\"target_lo\":\"0x10\"}",
         "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000010\",\"target_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"dirty_insn_log\",\"id\":3,\"changed_only\":1}",
         "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","
         "\"changed_only\":1,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"dirty_ram_unsupported\",\"id\":4}", nullptr},
    };
    // The last case has no fixed reply, because its reason is only checked to be a string, so it
    // is kept out of the exact comparison.
    test_debug::expect_replies({cases[0], cases[1], cases[2]});
    const Json u = ask_json(cases[3].line);
    EXPECT_EQ(u["ok"], true);
    EXPECT_TRUE(u["reason"].is_string());
}

TEST_F(DirtyRamCommands, LogUpperBoundsAreExclusive)
{
    // The counter is what makes the hand-written record count as logged; the record alone would
    // still read as an empty log.
    g_dirty_ram_block_log_seq = 1;
    g_dirty_ram_block_log.seq = 1;
    g_dirty_ram_block_log.target = 0x80010000u;
    g_dirty_ram_insn_log_seq = 1;
    g_dirty_ram_insn_log.pc = 0x80020000u;
    // Equal values before and after mean the instruction changed nothing, so changed_only has to
    // drop this record.
    g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 7;
    struct Case {
        const char *line;
        int emitted;
    };
    // The block record sits at 0x80010000: an upper bound equal to it excludes it, one higher
    // includes it, and a lower bound one above it excludes it again.
    const std::vector<Case> cases = {
        {"dirty_block_log", 1},
        {"{\"cmd\":\"dirty_block_log\",\"target_hi\":\"0x80010000\"}", 0},
        {"{\"cmd\":\"dirty_block_log\",\"target_hi\":\"0x80010001\"}", 1},
        {"{\"cmd\":\"dirty_block_log\",\"target_lo\":\"0x80010001\"}", 0},
        {"{\"cmd\":\"dirty_insn_log\",\"pc_hi\":\"0x80020000\"}", 0},
        {"dirty_insn_log", 1},
        {"{\"cmd\":\"dirty_insn_log\",\"changed_only\":1}", 0},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        // Total and available describe the log itself and stay 1 even when the filter lets nothing
        // through.
        EXPECT_EQ(r["total"], 1) << c.line;
        EXPECT_EQ(r["available"], 1) << c.line;
        EXPECT_EQ(r["emitted"], c.emitted) << c.line;
        EXPECT_EQ(r["entries"].size(), static_cast<size_t>(c.emitted)) << c.line;
    }
    EXPECT_EQ(ask_json("dirty_block_log")["entries"][0]["target"], "0x80010000");
}

TEST_F(DirtyRamCommands, LogFilesAreWrittenByBareNameOnly)
{
    struct Case {
        const char *line;
        const char *file; // null: refused
    };
    // The names "." and ".." contain no separator, yet they are refused like the real paths.
    const std::vector<Case> cases = {
        {"dirty_insn_dump_file", "dirty_insn_log.json"},
        {"dirty_block_dump_file", "dirty_block_log.json"},
        {"{\"cmd\":\"dirty_insn_dump_file\",\"path\":\"mine.json\"}", "mine.json"},
        {"{\"cmd\":\"dirty_insn_dump_file\",\"path\":\"sub/x.json\"}", nullptr},
        {"{\"cmd\":\"dirty_block_dump_file\",\"path\":\".\"}", nullptr},
        {"{\"cmd\":\"dirty_block_dump_file\",\"path\":\"..\"}", nullptr},
        {"{\"cmd\":\"dirty_block_dump_file\",\"path\":\"/tmp/x.json\"}", nullptr},
    };
    const fs::path dumps = program_.path() / "dumps";
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        if (!c.file) {
            EXPECT_EQ(r["error"], "open failed") << c.line;
            continue;
        }
        EXPECT_EQ(r["entries"], 0) << c.line;
        EXPECT_EQ(r["file"], (dumps / c.file).string()) << c.line;
        // Nothing has been logged here, so an accepted dump is an empty JSON array with a newline.
        EXPECT_EQ(test_files::read_text(dumps / c.file), "[]\n") << c.line;
    }
    EXPECT_FALSE(fs::exists(dumps / "sub"));
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dumps))
        files++;
    // The two default names and mine.json make three, so no refused request left a file or folder
    // behind in dumps.
    EXPECT_EQ(files, 3u);
}

} // namespace
