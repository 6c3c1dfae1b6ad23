// The overlay loader commands on a freshly booted bus: the dump of the RAM
// pages written since load, one file per run of pages named after its
// CRC-32, from a chosen start page and into a folder inside the dumps
// folder named by a bare name only, the static overlay entries that this
// build has not got, and the loader's switches: native execution and its
// block list, interrupt suppression and its rate, shadow comparison, event
// stepping, rescan, and the idle background compiler.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "scratch_files.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/shard/shard_loader.h"
#include "psx_cpu.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::ask_json;

// 16 words of 32 bits give one bit for each of 512 pages. At 4096 bytes a page that is the 2 MiB
// of RAM filled in the dump test, so 0x1FF is the last page.
constexpr uint32_t kWords = 16;

// The loader, the event stepping flag and the written-page bitmap are global, so both SetUp and
// TearDown put them back to a known state. The base class goes first on the way in and last on the
// way out, which keeps the bus available while the rest is reset.
class OverlayCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        overlay_loader_shutdown();
        g_event_step_conservative = 0;
        set_pages({});
    }
    void TearDown() override
    {
        set_pages({});
        g_event_step_conservative = 0;
        overlay_loader_shutdown();
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    // Replaces the whole bitmap, so pages from an earlier call do not linger and an empty list
    // clears it. Page 0x98 is 152, which sets bit 24 of word 4. A page must be below 512, or the
    // index would run past the array.
    static void set_pages(const std::vector<uint32_t> &pages)
    {
        uint32_t words[kWords] = {};
        for (uint32_t p : pages)
            words[p / 32] |= 1u << (p % 32);
        dirty_ram_set_bitmap_words(words, kWords);
    }

    // Upper-case digits padded to eight, the form the replies use for addresses and checksums. The
    // dump test cuts off the leading "0x" to get a file name.
    static std::string hex8(uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }

    // GoogleTest builds a new fixture object for each test, so each one gets its own
    // ProgramFolder. The tests look for their output under its "dumps" folder.
    const test_files::ProgramFolder program_;
};

TEST_F(OverlayCommands, DumpWritesEachRunOfWrittenPages)
{
    uint8_t *ram = memory_get_ram_ptr();
    // Every fourth byte gets the low eight bits of its page number. Pages dumped as separate files
    // in one case, such as 0x98 and 0x9A, therefore differ in content and do not end up with the
    // same CRC-32 name.
    for (uint32_t i = 0; i < 0x200000u; i += 4)
        ram[i] = static_cast<uint8_t>(i >> 12);
    struct Case {
        std::vector<uint32_t> pages;
        const char *line;
        std::vector<std::pair<uint32_t, uint32_t>> regions; // offset, size
    };
    // Without "lo" the dump starts at page 0x98: pages 0x10 and 0x97 give nothing. Adjacent pages
    // join into one region, so 0x98 to 0x9A make 3 * 4096 = 12288 bytes, while a gap starts a new
    // one. With "lo" at 0x100000, pages 0x98 and 0xFF are left out and 0x100 and 0x101 make 8192
    // bytes. A "lo" of 0 brings page 0x10 back in.
    const std::vector<Case> cases = {
        {{}, "overlay_dump", {}},
        {{0x10, 0x97}, "overlay_dump", {}},
        {{0x98, 0x99, 0x9A}, "overlay_dump", {{0x98000, 12288}}},
        {{0x98, 0x9A, 0x1FF}, "overlay_dump", {{0x98000, 4096}, {0x9A000, 4096}, {0x1FF000, 4096}}},
        {{0x98, 0xFF, 0x100, 0x101}, "{\"cmd\":\"overlay_dump\",\"lo\":\"0x100000\"}", {{0x100000, 8192}}},
        {{0x10}, "{\"cmd\":\"overlay_dump\",\"lo\":\"0\",\"dir\":\"mine\"}", {{0x10000, 4096}}},
    };
    for (const Case &c : cases) {
        set_pages(c.pages);
        const Json r = ask_json(c.line);
        // Stops the test on a wrong count, because the loop below indexes the reply by the
        // expected regions.
        ASSERT_EQ(r["regions"].size(), c.regions.size()) << c.line;
        // The expected folder follows from the command itself: "mine" where the line names it,
        // otherwise the default "overlays".
        const fs::path dir =
            program_.path() / "dumps" / (std::string(c.line).find("mine") != std::string::npos ? "mine" : "overlays");
        EXPECT_EQ(r.value("dir", ""), dir.string()) << c.line;
        for (size_t i = 0; i < c.regions.size(); i++) {
            const Json &e = r["regions"][i];
            const auto [offset, size] = c.regions[i];
            // The checksum is worked out from live RAM after the command has run, so the reply,
            // the file name and the file's bytes are all held against the same memory.
            const uint32_t crc = crc32_compute(ram + offset, size);
            EXPECT_EQ(e["addr"], hex8(offset)) << c.line;
            EXPECT_EQ(e["size"], size) << c.line;
            EXPECT_EQ(e["crc32"], hex8(crc)) << c.line;
            const std::string name = hex8(crc).substr(2) + ".bin";
            EXPECT_EQ(e["file"], name) << c.line;
            const std::string bytes = test_files::read_text(dir / name);
            EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(ram + offset), size)) << c.line;
        }
    }
}

TEST_F(OverlayCommands, DumpFolderAndStaticEntriesAreRefused)
{
    // One page is marked as written so that a dump would have something to save. Without it the
    // checks for absent folders would pass even if a name had been accepted.
    set_pages({0x98});
    const std::vector<test_debug::CommandCase> cases = {
        {"{\"cmd\":\"overlay_dump\",\"id\":1,\"dir\":\"a/b\"}",
         "{\"id\":1,\"ok\":false,\"error\":\"dir must be a bare folder name inside dumps\"}"},
        {"{\"cmd\":\"overlay_dump\",\"id\":2,\"dir\":\"..\"}",
         "{\"id\":2,\"ok\":false,\"error\":\"dir must be a bare folder name inside dumps\"}"},
        {"{\"cmd\":\"overlay_dump\",\"id\":3,\"dir\":\".\"}",
         "{\"id\":3,\"ok\":false,\"error\":\"dir must be a bare folder name inside dumps\"}"},
        {"{\"cmd\":\"overlay_static_entries\",\"id\":4}",
         "{\"id\":4,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)\"}"},
    };
    test_debug::expect_replies(cases);
    // A refusal must come before anything is created, neither the folder asked for nor the default
    // one.
    EXPECT_FALSE(fs::exists(program_.path() / "a"));
    EXPECT_FALSE(fs::exists(program_.path() / "overlays"));
    EXPECT_FALSE(fs::exists(program_.path() / "dumps" / "overlays"));
}

// The folder "dir" names is one inside the dumps folder, like the folder of
// every file the server writes: a name that is another folder beside the
// program (the save states', the BIOS's) only names a folder in dumps, and
// a name that would lead out of dumps is refused.
TEST_F(OverlayCommands, DumpFolderIsOneInsideTheDumpsFolder)
{
    set_pages({0x98});
    for (const char *beside : {"savestates", "bios"}) {
        const Json r = ask_json(std::string("{\"cmd\":\"overlay_dump\",\"dir\":\"") + beside + "\"}");
        ASSERT_EQ(r["ok"], true) << r.dump();
        ASSERT_EQ(r["regions"].size(), 1u) << r.dump();
        EXPECT_EQ(r.value("dir", ""), (program_.path() / "dumps" / beside).string());
        EXPECT_TRUE(fs::exists(program_.path() / "dumps" / beside / r["regions"][0]["file"].get<std::string>()));
        // The folder of the same name beside the program must not appear, which shows that the
        // name was resolved inside dumps.
        EXPECT_FALSE(fs::exists(program_.path() / beside)) << beside;
    }
    const Json out = ask_json("{\"cmd\":\"overlay_dump\",\"id\":5,\"dir\":\"..\"}");
    EXPECT_EQ(out, Json::parse("{\"id\":5,\"ok\":false,\"error\":\"dir must be a bare folder name inside dumps\"}"));
    // Counts the direct entries of the program folder. The two accepted dumps above leave one
    // entry there, and the refused ".." must not add another.
    EXPECT_EQ(std::distance(fs::directory_iterator(program_.path()), fs::directory_iterator()), 1)
        << "only the dumps folder";
}

// Each line's reply, and the loader state it leaves, in order.
TEST_F(OverlayCommands, SwitchesAreStoredAndEchoed)
{
    // The five numbers are the loader's state after the line has run, not what the line itself
    // sets. They carry over from row to row, so moving or removing a row changes what the later
    // ones should expect.
    struct Case {
        const char *line;
        const char *reply;
        int native, suppress, rate, diff, conservative;
    };
    // A rate of 0 and a missing rate both become 1, and turning suppression off also puts the rate
    // back to 0. For event stepping only the exact word "conservative" turns it on: "fast" and
    // "Conservative" both select normal. A missing mode is an error that leaves the earlier
    // setting alone, so row 11 still expects 1.
    const std::vector<Case> cases = {
        {"{\"cmd\":\"overlay_native_off\",\"id\":1}", "{\"id\":1,\"ok\":true,\"native_exec\":0}", 0, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_native_on\",\"id\":2}", "{\"id\":2,\"ok\":true,\"native_exec\":1}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_irq_suppress_on\",\"id\":3}", "{\"id\":3,\"ok\":true,\"irq_suppress\":1}", 1, 1, 0, 0, 0},
        {"{\"cmd\":\"overlay_irq_ratelimit\",\"id\":4,\"n\":0}",
         "{\"id\":4,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}", 1, 1, 1, 0, 0},
        {"{\"cmd\":\"overlay_irq_ratelimit\",\"id\":5}", "{\"id\":5,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}",
         1, 1, 1, 0, 0},
        {"{\"cmd\":\"overlay_irq_ratelimit\",\"id\":6,\"n\":8}",
         "{\"id\":6,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":8}", 1, 1, 8, 0, 0},
        {"{\"cmd\":\"overlay_irq_suppress_off\",\"id\":7}",
         "{\"id\":7,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_diff_on\",\"id\":8}", "{\"id\":8,\"ok\":true,\"diff_mode\":1}", 1, 0, 0, 1, 0},
        {"{\"cmd\":\"overlay_diff_off\",\"id\":9}", "{\"id\":9,\"ok\":true,\"diff_mode\":0}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":10,\"mode\":\"conservative\"}",
         "{\"id\":10,\"ok\":true,\"event_granularity\":\"conservative\"}", 1, 0, 0, 0, 1},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":11}",
         "{\"id\":11,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}", 1, 0, 0, 0, 1},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":12,\"mode\":\"fast\"}",
         "{\"id\":12,\"ok\":true,\"event_granularity\":\"normal\"}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":13,\"mode\":\"Conservative\"}",
         "{\"id\":13,\"ok\":true,\"event_granularity\":\"normal\"}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":14,\"mode\":\"normal\"}",
         "{\"id\":14,\"ok\":true,\"event_granularity\":\"normal\"}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"overlay_rescan\",\"id\":15}", "{\"id\":15,\"ok\":true}", 1, 0, 0, 0, 0},
        {"{\"cmd\":\"autocompile_run\",\"id\":16}", "{\"id\":16,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}", 1,
         0, 0, 0, 0},
    };
    // SetUp assigns the event stepping flag directly, so the charge flag is brought into line with
    // it before the first row expects plain charges.
    psx_cycles_charge_refresh(); // plain, as in a running console
    for (const Case &c : cases) {
        // A switch's reply ends with a newline of its own; the refusal is the
        // plain error reply.
        const bool refused = std::string(c.reply).find("\"ok\":false") != std::string::npos;
        EXPECT_EQ(test_debug::run_command(c.line), std::string(c.reply) + (refused ? "\n" : "\n\n")) << c.line;
        // Both start at values that no row expects, so a getter that left them unwritten would
        // fail the checks instead of passing by chance.
        int on = -1;
        uint32_t rate = 99;
        overlay_loader_get_irq_suppress(&on, &rate, nullptr);
        EXPECT_EQ(overlay_loader_get_native_exec(), c.native) << c.line;
        EXPECT_EQ(on, c.suppress) << c.line;
        EXPECT_EQ(rate, static_cast<uint32_t>(c.rate)) << c.line;
        EXPECT_EQ(overlay_loader_get_diff_mode(), c.diff) << c.line;
        EXPECT_EQ(g_event_step_conservative, c.conservative) << c.line;
        // Plain charges skip conservative stepping: the switch must end them
        // at once and give them back when it is turned off.
        EXPECT_EQ(g_psx_charge_plain, c.conservative ? 0 : 1) << c.line;
    }
}

TEST_F(OverlayCommands, NativeBlockListsDistinctPhysicalAddresses)
{
    struct Case {
        const char *line;
        std::vector<std::string> blocked;
    };
    // Addresses are listed in physical form, so 0x80100000 is the same entry as 0x00100000 and
    // adds nothing, while 0xA0123450 is added as 0x00123450. The rows share one list. "clear"
    // together with an address empties the list first and then adds the address, leaving only
    // 0x00020000; "clear" alone leaves it empty.
    const std::vector<Case> cases = {
        {"overlay_native_block", {}},
        {"{\"cmd\":\"overlay_native_block\",\"addr\":\"0x00100000\"}", {"0x00100000"}},
        {"{\"cmd\":\"overlay_native_block\",\"addr\":\"0x00100000\"}", {"0x00100000"}},
        {"{\"cmd\":\"overlay_native_block\",\"addr\":\"0x80100000\"}", {"0x00100000"}},
        {"{\"cmd\":\"overlay_native_block\",\"addr\":\"0xA0123450\"}", {"0x00100000", "0x00123450"}},
        {"{\"cmd\":\"overlay_native_block\",\"clear\":1,\"addr\":\"0x80020000\"}", {"0x00020000"}},
        {"{\"cmd\":\"overlay_native_block\",\"clear\":1}", {}},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        EXPECT_EQ(r["ok"], true) << c.line;
        EXPECT_EQ(r["count"], c.blocked.size()) << c.line;
        EXPECT_EQ(r["hits"], 0) << c.line;
        EXPECT_EQ(r["blocked"], Json(c.blocked)) << c.line;
    }
    // The last row emptied the list, so these 70 distinct addresses meet its limit of 64. The
    // first 64 are kept in the order they were added and the last six are dropped, which makes the
    // final entry 0x1000 + 4 * 63 = 0x10FC.
    for (uint32_t i = 0; i < 70; i++)
        overlay_loader_native_block_add(0x1000u + 4 * i);
    const Json full = ask_json("overlay_native_block");
    EXPECT_EQ(full["count"], 64);
    EXPECT_EQ(full["blocked"].size(), 64u);
    EXPECT_EQ(full["blocked"][63], hex8(0x1000u + 4 * 63));
}

// Nothing has been configured or captured, so the compiler is idle. The back-off multiplier rests
// at 1, not 0.
TEST_F(OverlayCommands, AutocompileStatusIsIdleWithCaptureDisabled)
{
    const Json r = ask_json("{\"cmd\":\"autocompile_status\",\"id\":3}");
    EXPECT_EQ(r["id"], 3);
    EXPECT_EQ(r["autocapture_enabled"], 0);
    EXPECT_EQ(r["backoff_mult"], 1);
    EXPECT_EQ(r["autocapture"]["wedged"], 0);
    EXPECT_EQ(r["autocapture"]["gate"], "none");
    EXPECT_EQ(r["compile"]["state"], "idle");
    EXPECT_EQ(r["compile"]["configured"], 0);
    // nlohmann sorts keys; the reply text keeps the written order.
    const std::string text = test_debug::run_command("autocompile_status");
    const char *order[] = {"autocapture_enabled", "triggers", "last_pressure", "futile_skips", "backoff_mult",
                           "last_insns_pressure", "autocapture", "compile"};
    size_t at = 0;
    for (const char *key : order) {
        // Each search starts where the previous key was found, so a key that comes too early in
        // the text is not found. The quotes and the colon are part of the pattern, which keeps
        // "autocapture" from matching inside "autocapture_enabled".
        const size_t next = text.find(std::string("\"") + key + "\":", at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
}

// With no shard loaded and no comparison run, the inspection replies are
// the empty forms: an empty ring, no shadow records, no captured detail, no
// candidates, and the probe's state as set.
TEST_F(OverlayCommands, InspectionRepliesOnAnIdleLoader)
{
    // Comparison is switched on so that the shadow dump has one non-zero field to show. No
    // comparison runs, so its counters stay at 0.
    overlay_loader_set_diff_mode(1);
    // The two probe rows belong together: the first stores 0x80123458 as the physical 0x00123458,
    // and the second, with no address, must report that same value. The -1 and -2 fields are what
    // a probe with no hits shows. For candidates, "lazy" at 1 changes the reply's shape from a
    // plain array to an object with a region and its entries.
    const std::vector<test_debug::CommandCase> cases = {
        {"{\"cmd\":\"overlay_native_ring\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"ring\":{\"native_exec\":0,\"calls_total\":0,\"would_run\":0,"
         "\"in_progress\":\"0x00000000\",\"recent\":[]}}"},
        {"{\"cmd\":\"overlay_shadow_dump\",\"id\":2}",
         "{\"id\":2,\"ok\":true,\"shadow\":{\"diff_mode\":1,\"shadow_calls\":0,\"divergences\":0,"
         "\"skipped_device\":0,\"interior_gated\":0,\"in_shadow\":0,\"native_exec\":0,\"escapes\":0,"
         "\"escapes_native\":0,\"records\":[]}}"},
        {"{\"cmd\":\"overlay_shadow_detail\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"detail\":{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[],"
         "\"hi\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"},"
         "\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}}"},
        {"{\"cmd\":\"overlay_cps_probe\",\"id\":4,\"addr\":\"0x80123458\"}",
         "{\"id\":4,\"ok\":true,\"probe_pc\":\"0x00123458\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
         "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}"},
        {"{\"cmd\":\"overlay_cps_probe\",\"id\":5}",
         "{\"id\":5,\"ok\":true,\"probe_pc\":\"0x00123458\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
         "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}"},
        {"{\"cmd\":\"overlay_candidates\",\"id\":6}", "{\"id\":6,\"ok\":true,\"candidates\":[]}"},
        {"{\"cmd\":\"overlay_candidates\",\"id\":7,\"pc\":\"0x80100000\",\"lazy\":0}",
         "{\"id\":7,\"ok\":true,\"candidates\":[]}"},
        {"{\"cmd\":\"overlay_candidates\",\"id\":8,\"pc\":\"0x80100000\",\"lazy\":1}",
         "{\"id\":8,\"ok\":true,\"candidates\":{\"recovered_region\":\"0x00000000\",\"entries\":[]}}"},
    };
    test_debug::expect_replies(cases);
}

// The ring's text is cut to the buffer: a buffer shorter than the header
// gets the snprintf length of the whole text.
TEST_F(OverlayCommands, NativeRingFitsItsBuffer)
{
    char big[512];
    const int n = overlay_loader_dump_native_ring(big, sizeof big);
    ASSERT_GT(n, 0);
    // When the text fits, the return value is its length without the terminating zero.
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(big));
    char small[16];
    // The cut text must fill 15 characters and still end in a zero. The return value is only held
    // to be at least 15, since it may be the length of the uncut text.
    EXPECT_GE(overlay_loader_dump_native_ring(small, sizeof small), static_cast<int>(sizeof small) - 1);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// The fingerprint file holds the loader's list under a bare name in the
// dumps folder; any other name writes nothing and answers -1 entries.
TEST_F(OverlayCommands, FingerprintFileIsWrittenUnderABareNameOnly)
{
    // "entries" is both the expected answer and the switch for the file check: 0 means an empty
    // list was written, -1 that the name was refused.
    struct Case {
        const char *line;
        const char *name;
        int entries;
    };
    const std::vector<Case> cases = {
        {"overlay_fp_dump", "overlay_fp.json", 0},
        {"{\"cmd\":\"overlay_fp_dump\",\"path\":\"mine.json\"}", "mine.json", 0},
        {"{\"cmd\":\"overlay_fp_dump\",\"path\":\"a/b.json\"}", "a/b.json", -1},
        {"{\"cmd\":\"overlay_fp_dump\",\"path\":\"..\"}", "..", -1},
        {"{\"cmd\":\"overlay_fp_dump\",\"path\":\".\"}", ".", -1},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        // A refused name still answers "ok" as true, unlike a refused folder in overlay_dump. A
        // caller has to look at "entries" to learn that nothing was written.
        EXPECT_EQ(r["ok"], true) << c.line;
        EXPECT_EQ(r["entries"], c.entries) << c.line;
        const std::string file = r["file"];
        // Only the end of the path is compared, and a refused name is echoed there as well.
        EXPECT_EQ(file.substr(file.size() - std::strlen(c.name)), c.name) << c.line;
        if (c.entries == 0) {
            EXPECT_EQ(test_files::read_text(program_.path() / "dumps" / c.name), "[]\n") << c.line;
        }
    }
    EXPECT_FALSE(fs::exists(program_.path() / "dumps" / "a"));
    EXPECT_FALSE(fs::exists(program_.path() / "a"));
    // Three calls with the same address and the same zeroed registers must give three records, so
    // repeats are not merged. Numbering starts at 0, which gives the last record a "seq" of 2.
    CPUState cpu{};
    const uint32_t in[PSX_OVERLAY_FP_REGS] = {};
    for (int i = 0; i < 3; ++i)
        overlay_fp_log(0x00100000, in, &cpu, 1);
    const Json r = ask_json("{\"cmd\":\"overlay_fp_dump\",\"path\":\"three.json\"}");
    EXPECT_EQ(r["entries"], 3);
    const Json records = Json::parse(test_files::read_text(program_.path() / "dumps" / "three.json"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]["seq"], 2);
}

// A fingerprint file already in the dumps folder under the name asked for
// is kept; the new one takes a fresh name, which the reply gives.
TEST_F(OverlayCommands, FingerprintFileNeverReplacesAnExistingFile)
{
    const fs::path dumps = program_.path() / "dumps";
    // No dump has run yet in this test, so the folder has to be made before the existing file can
    // be placed in it.
    fs::create_directories(dumps);
    test_files::write_text(dumps / "overlay_fp.json", "a tool's notes");
    const Json r = ask_json("{\"cmd\":\"overlay_fp_dump\",\"id\":3}");
    EXPECT_EQ(r["entries"], 0) << r.dump();
    // The number goes before the extension, so overlay_fp.json becomes overlay_fp-1.json. The old
    // file's text is read back as well, to show that it was not touched.
    EXPECT_EQ(r["file"], (dumps / "overlay_fp-1.json").string());
    EXPECT_EQ(test_files::read_text(dumps / "overlay_fp.json"), "a tool's notes");
    EXPECT_EQ(test_files::read_text(dumps / "overlay_fp-1.json"), "[]\n");
}

// With nothing captured the command still succeeds and reports a count of 0, not an error.
TEST_F(OverlayCommands, CaptureDumpCountsNoKeptImages)
{
    test_debug::expect_replies({{"{\"cmd\":\"overlay_capture_dump\",\"id\":7}",
                                 "{\"id\":7,\"ok\":true,\"capture_entries\":0}"}});
}

} // namespace
