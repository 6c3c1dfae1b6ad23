// The capture file: its exact layout, the windows it cuts out of RAM, the
// ".d" store of distinct snapshots, the newer-sequence rule of the latest
// file, the durable history and its failures.
#include "capture_fixture.h"

#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"

#include <cstring>

using test_support::CaptureTest;
using test_support::base64;
using test_support::unbase64;
using nlohmann::json;

namespace {

class CaptureFileTest : public CaptureTest {
protected:
    // Activation comes after the base setup and is needed by nearly every test here, since a write
    // returns 0 while the capture is inactive.
    void SetUp() override
    {
        CaptureTest::SetUp();
        activate();
    }

    // Byte i is seed + i * 13 modulo 256, so seed 7 gives 7, 20, 33. As 13 is odd, the values
    // repeat only after 256 bytes, which makes a shifted or misplaced copy visible.
    static void fill_ram(uint32_t phys, uint32_t length, uint8_t seed)
    {
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < length; ++i)
            ram[phys + i] = static_cast<uint8_t>(seed + i * 13);
    }

    // A direct snapshot write of live RAM with the given sequence number.
    static uint64_t write_with_sequence(uint64_t sequence)
    {
        // Builds the page set from the executed-word bitmap over all of RAM, without widening, and
        // passes the live evidence straight to the writer. Going around overlay_capture_write_json
        // lets a test hand in sequence numbers out of order.
        uint32_t pages[kCapturePageWordsMax];
        const uint32_t words = dirty_ram_get_bitmap_word_count();
        capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
        return write_and_commit_snapshot(words, pages, g_dirty_ram_dispatch_pc_bitmap,
                                         &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap,
                                         memory_get_ram_ptr(), g_psx_ram_size, "autocap", sequence);
    }
};

TEST_F(CaptureFileTest, NoEvidenceGivesAnEmptyArray)
{
    // An active capture with no evidence still counts as a successful write: the result is
    // nonzero, and the empty array is stored as a snapshot like any other.
    EXPECT_NE(overlay_capture_write_json(), 0u);
    EXPECT_EQ(file_text(), "[\n\n]\n");
    EXPECT_EQ(store_files(), 1u);
    EXPECT_EQ(temporary_files(), 0u);
}

TEST_F(CaptureFileTest, NothingIsWrittenBeforeCaptureIsActive)
{
    // The reset undoes the activation done in SetUp, leaving a valid path but an inactive capture.
    overlay_capture_reset();
    ASSERT_EQ(overlay_capture_set_path(capture_path().c_str()), 1);
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    EXPECT_FALSE(std::filesystem::exists(capture_path()));
}

// Code the game copies into RAM itself and runs there passes no DMA hook:
// its evidence activates the capture once the game has started.
struct ActivationCase {
    const char *name;
    bool started, executed, enabled, captures;
};

TEST_F(CaptureFileTest, CodeRunFromRamActivatesTheCaptureOnceTheGameStarted)
{
    // Each of the first three rows switches off exactly one of the conditions, so each condition
    // is shown to be required. Only the last row has all three.
    const ActivationCase cases[] = {{"before_the_start", false, true, true, false},
                                    {"no_code_run", true, false, true, false},
                                    {"store_disabled", true, true, false, false},
                                    {"code_run_after_the_start", true, true, true, true}};
    for (const ActivationCase &c : cases) {
        // State, evidence and the file of the previous row must all go first. A leftover file
        // would spoil the check that nothing was written, and a capture still active would hide a
        // missing condition.
        overlay_capture_reset();
        clear_evidence();
        std::filesystem::remove(capture_path());
        ASSERT_EQ(overlay_capture_set_path(capture_path().c_str()), 1);
        overlay_capture_set_enabled(c.enabled);
        s_started = c.started;
        fill_ram(0x1E0000, 0x40, 3);
        if (c.executed) {
            mark_executed(0x1E0000);
            mark_executed(0x1E0004);
            mark_dispatched(0x1E0000, 1);
        }
        EXPECT_EQ(overlay_capture_write_json() != 0, c.captures) << c.name;
        EXPECT_EQ(overlay_capture_count(), 0) << c.name << ": no DMA block was kept";
        if (!c.captures) {
            EXPECT_FALSE(std::filesystem::exists(capture_path())) << c.name;
            continue;
        }
        const json file = file_json();
        ASSERT_EQ(file.size(), 1u);
        EXPECT_EQ(file[0]["load_addr"], "0x801E0000");
        EXPECT_EQ(file[0]["executed_pcs"], json::array({"0x801E0000", "0x801E0004"}));
        // Seeds come from dispatched addresses. 0x801E0004 was executed but never dispatched, so
        // it appears among the executed addresses only.
        EXPECT_EQ(file[0]["seeds"], json::array({"0x801E0000"}));
        // With the evidence gone, a second write succeeds only if activation was remembered and is
        // not worked out again from the bitmaps.
        clear_evidence();
        EXPECT_NE(overlay_capture_write_json(), 0u) << "the capture stays active";
    }
}

TEST_F(CaptureFileTest, OneWindowHasTheExactLayout)
{
    // 0x1004 bytes are one 4096-byte page plus the 4 guard bytes after it, so the whole window of
    // 4100 bytes has known content.
    fill_ram(0x100000, 0x1004, 7);
    mark_executed(0x100010);
    mark_executed(0x100014);
    // The second argument selects the segment: 0 is kuseg, 1 is kseg0 and 2 is kseg1. Only the
    // per-segment lists keep that form, so 0x100020 appears there as 0xA0100020, while the entry
    // list and the seeds give it as 0x80100020.
    mark_dispatched(0x100010, 1);
    mark_dispatched(0x100020, 2);
    mark_dispatched(0x100030, 0);
    ASSERT_NE(overlay_capture_write_json(), 0u);
    const std::string expected =
        "[\n  {\n    \"schema\": \"velmorant overlay capture v3\",\n    \"load_addr\": \"0x80100000\",\n"
        "    \"size\": 4100,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" +
        base64(memory_get_ram_ptr() + 0x100000, 4100) +
        "\",\n    \"executed_pcs\": [\"0x80100010\", \"0x80100014\"],\n"
        "    \"dispatch_entry_pcs\": [\"0x80100010\", \"0x80100020\", \"0x80100030\"],\n"
        "    \"dispatch_entry_segments\": {\"kuseg\": [\"0x00100030\"], \"kseg0\": [\"0x80100010\"], "
        "\"kseg1\": [\"0xA0100020\"]},\n"
        "    \"function_entry_pcs\": [],\n"
        "    \"seeds\": [\"0x80100010\", \"0x80100020\", \"0x80100030\"]\n  }\n]\n";
    EXPECT_EQ(file_text(), expected);
}

// One row of the window tests: which words ran, where the region floor lies, and the windows
// expected in file order. Sizes include the guard bytes.
struct WindowCase {
    const char *name;
    std::vector<uint32_t> executed; // physical words marked executed
    uint32_t floor;                 // g_overlay_region_floor
    std::vector<std::pair<uint32_t, uint32_t>> windows; // load_addr, size
};

class CaptureWindowTest : public CaptureFileTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(CaptureWindowTest, RunsOfPagesBecomeWindows)
{
    const WindowCase &c = GetParam();
    // The floor has to be in place before the write, because the windows are cut at that moment.
    g_overlay_region_floor = c.floor;
    for (uint32_t phys : c.executed)
        mark_executed(phys);
    ASSERT_NE(overlay_capture_write_json(), 0u);
    const json file = file_json();
    ASSERT_EQ(file.size(), c.windows.size());
    for (size_t i = 0; i < c.windows.size(); ++i) {
        char addr[16];
        std::snprintf(addr, sizeof addr, "0x%08X", c.windows[i].first);
        EXPECT_EQ(file[i]["load_addr"], addr) << i;
        EXPECT_EQ(file[i]["size"], c.windows[i].second) << i;
        // A window is whole pages plus an optional 4-byte guard, so the remainder tells whether
        // there is one: 8196 % 4096 is 4, and 4096 % 4096 is 0.
        EXPECT_EQ(file[i]["guard_bytes"], c.windows[i].second % 4096 ? 4 : 0) << i;
        const std::vector<uint8_t> bytes = unbase64(file[i]["bytes_b64"]);
        ASSERT_EQ(bytes.size(), c.windows[i].second);
        // The mask turns the reported address into a RAM offset, for example 0x8000F000 into
        // 0xF000. The comparison covers the guard bytes as well.
        EXPECT_EQ(std::memcmp(bytes.data(), memory_get_ram_ptr() + (c.windows[i].first & 0x1FFFFFFF), bytes.size()), 0);
    }
}

// Page 0x1FF000 ends at the end of RAM, so nothing follows it to guard. Two adjacent pages merge
// into 2 * 4096 + 4 = 8196 bytes, except across 0x10000 or the region floor, where a new window
// starts. The guard of the lower window then overlaps the first 4 bytes of the upper one:
// 0x8000F000 + 4100 is 0x80010004. A floor of 0 adds no further split.
INSTANTIATE_TEST_SUITE_P(
    Windows, CaptureWindowTest,
    ::testing::Values(WindowCase{"last_page_has_no_guard", {0x1FF000}, 0x98000, {{0x801FF000, 4096}}},
                      WindowCase{"two_pages_one_window", {0x120000, 0x121FFC}, 0x98000, {{0x80120000, 8196}}},
                      WindowCase{"split_at_64_kib", {0xF000, 0x10000}, 0x98000,
                                 {{0x8000F000, 4100}, {0x80010000, 4100}}},
                      WindowCase{"split_at_the_region_floor", {0x97000, 0x98000}, 0x98000,
                                 {{0x80097000, 4100}, {0x80098000, 4100}}},
                      WindowCase{"floor_below_64_kib_splits_once", {0xF000, 0x10000}, 0, 
                                 {{0x8000F000, 4100}, {0x80010000, 4100}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaptureFileTest, ExecutedPagesWidenByOnePageOnEachSide)
{
    uint32_t pages[kCapturePageWordsMax];
    mark_executed(0x0FFF0); // page 15
    mark_executed(0x13000); // page 19
    mark_executed(0x1FF000); // last page
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // The range 0x10000 to 0x12000 holds pages 16 and 17. Widened by one page it reaches 15 to 18,
    // which takes in page 15 and leaves out page 19.
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0x10000, 0x12000, 1);
    EXPECT_EQ(pages[0], 1u << 15) << "page 19 lies two pages above";
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0x10000, 0x12000, 0);
    // Without widening neither executed page is in range. The zero also shows that each call
    // clears the bits left by the one before.
    EXPECT_EQ(pages[0], 0u);
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0x1FF000, 0x300000, 1);
    // Page 0x1FF is 511, which is bit 31 of word 15, as 15 * 32 + 31 = 511.
    EXPECT_EQ(pages[15], 1u << 31) << "the end is clamped to RAM";
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0x5000, 0x5000, 1);
    EXPECT_EQ(pages[0], 0u) << "an empty range marks nothing";
}

// Four writes see the contents A, A, B, A. The store keeps distinct contents, hence two files,
// while the history records changes from one write to the next, hence three lines.
TEST_F(CaptureFileTest, SameRamTwiceAddsNothingAndABAAddsAHistoryLineOnly)
{
    overlay_capture_configure_history(1, nullptr, "GAME-1");
    mark_executed(0x100000);
    const uint64_t a = overlay_capture_write_json();
    EXPECT_EQ(overlay_capture_write_json(), a);
    EXPECT_EQ(store_files(), 1u);
    EXPECT_EQ(history().size(), 1u);
    memory_get_ram_ptr()[0x100000] ^= 0xFF;
    const uint64_t b = overlay_capture_write_json();
    EXPECT_NE(b, a);
    // Flipping the same bits again restores the first content exactly, so the signature must
    // return to the first value.
    memory_get_ram_ptr()[0x100000] ^= 0xFF;
    EXPECT_EQ(overlay_capture_write_json(), a);
    EXPECT_EQ(store_files(), 2u);
    const auto lines = history();
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["schema"], "velmorant overlay capture addendum v1");
        // The numbers run 1, 2, 3 without a gap, so the repeated write used up no sequence number.
        EXPECT_EQ(lines[i]["sequence"], i + 1);
        EXPECT_EQ(lines[i]["game"], "GAME-1");
        EXPECT_EQ(lines[i]["reason"], "shutdown-or-manual");
        EXPECT_EQ(lines[i]["captures"].size(), 1u);
    }
    // The signature returned by the write is recorded as 16 upper-case hex digits with leading
    // zeros.
    char sig[20];
    std::snprintf(sig, sizeof sig, "%016llX", static_cast<unsigned long long>(a));
    EXPECT_EQ(lines[2]["fnv64"], sig);
    EXPECT_EQ(lines[2]["captures"], file_json()) << "the whole capture file inlined";
}

TEST_F(CaptureFileTest, AnOlderSequenceNeverReplacesTheLatestFile)
{
    overlay_capture_configure_history(1, nullptr, nullptr);
    mark_executed(0x100000);
    ASSERT_NE(write_with_sequence(6), 0u);
    const std::string six = file_text();
    // The changed byte makes the second snapshot a distinct one. If the sequence check failed, the
    // latest file would visibly differ from the saved text.
    memory_get_ram_ptr()[0x100000] ^= 0xFF;
    ASSERT_NE(write_with_sequence(5), 0u);
    EXPECT_EQ(file_text(), six);
    EXPECT_EQ(store_files(), 2u) << "the older snapshot is still stored";
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(temporary_files(), 0u);
}

// Store files are named after the signature. Overwriting the stored file makes its name taken by
// foreign content, so the next write of the same RAM must compare content and not just find the
// name. It adds a "-1" file and leaves the taken one alone.
TEST_F(CaptureFileTest, ADifferentContentUnderATakenNameGetsASuffix)
{
    mark_executed(0x100000);
    const uint64_t sig = overlay_capture_write_json();
    char name[64];
    std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(sig));
    const std::filesystem::path taken = capture_path() + ".d/" + name;
    test_files::write_text(taken, "other");
    EXPECT_EQ(overlay_capture_write_json(), sig);
    std::snprintf(name, sizeof name, "%016llX-1.json", static_cast<unsigned long long>(sig));
    EXPECT_EQ(test_files::read_text(capture_path() + ".d/" + name), file_text());
    EXPECT_EQ(test_files::read_text(taken), "other");
}

// A game id as configured, possibly null, and the form kept for use in file names and history
// lines.
struct GameIdCase {
    const char *given;
    std::string stored;
};

class CaptureGameIdTest : public CaptureFileTest, public ::testing::WithParamInterface<GameIdCase> {};

TEST_P(CaptureGameIdTest, GameIdsAreSanitised)
{
    overlay_capture_configure_history(1, nullptr, GetParam().given);
    EXPECT_EQ(std::string(g_capture.history.game_id), GetParam().stored);
}

// Space, dot, slash, backslash and colon become underscores, while letters, digits and hyphens
// stay. Null and empty ids both become "UNKNOWN", and the long row of digits is cut to 63
// characters.
INSTANTIATE_TEST_SUITE_P(Ids, CaptureGameIdTest,
                         ::testing::Values(GameIdCase{"My Game.v1/x", "My_Game_v1_x"}, GameIdCase{nullptr, "UNKNOWN"},
                                           GameIdCase{"", "UNKNOWN"}, GameIdCase{"SLUS-00001", "SLUS-00001"},
                                           GameIdCase{"a\\b:c", "a_b_c"},
                                           GameIdCase{"0123456789012345678901234567890123456789012345678901234567890123456789",
                                                      "012345678901234567890123456789012345678901234567890123456789012"}));

TEST_F(CaptureFileTest, HistoryConfigurationNamesTheFileAndTheSession)
{
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, "keep", "G");
    const std::string out = testing::internal::GetCapturedStdout();
    // The history file sits beside the capture file and takes its name with ".addendum.jsonl" as
    // the ending. The persist folder does not move it.
    const std::string addendum = (dir / "overlay_captures.addendum.jsonl").string();
    EXPECT_EQ(std::string(g_capture.history.addendum), addendum);
    EXPECT_EQ(out, "velmorant: durable overlay capture history enabled (" + addendum + "; immutable dir=keep)\n");
    const std::string session = g_capture.history.session;
    // The session is 8 characters, "T", 6 characters and "Z", the shape of a compact UTC time,
    // which makes 16. After it come "-p" and the process id, so two processes started in the same
    // second still differ.
    EXPECT_EQ(session.size(), 16u + 2 + std::to_string(getpid()).size());
    EXPECT_EQ(session.substr(8, 1), "T");
    EXPECT_EQ(session.substr(15), "Z-p" + std::to_string(getpid()));
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(0, nullptr, "G");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CaptureFileTest, APersistFolderGetsImmutableCopiesAndV2Lines)
{
    // The quotes in the folder name make the history line parse only if the path was escaped, and
    // the parsed value must equal the real path again.
    const std::filesystem::path keep = dir / "keep \"q\"";
    // The folder is made here because the capture does not create a missing persist folder; the
    // copy would fail instead.
    std::filesystem::create_directories(keep);
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, keep.c_str(), "G 1");
    testing::internal::GetCapturedStdout();
    mark_executed(0x100000);
    const uint64_t sig = overlay_capture_write_json();
    ASSERT_NE(sig, 0u);
    const auto lines = history();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["schema"], "velmorant overlay capture addendum v2");
    char name[160];
    // The copy's name joins the sanitised game id, the session, the sequence number in four digits
    // and the signature, so "G 1" starts it as "G_1".
    std::snprintf(name, sizeof name, "G_1_%s_0001_%016llX.json", g_capture.history.session,
                  static_cast<unsigned long long>(sig));
    EXPECT_EQ(lines[0]["snapshot"], (keep / name).string());
    EXPECT_EQ(test_files::read_text(keep / name), file_text());
    // The exact field count makes any added or dropped field in the v2 line fail the test.
    EXPECT_EQ(lines[0].size(), 7u);
}

TEST_F(CaptureFileTest, AFailedPersistCopyFallsBackToAV1LineAndRetries)
{
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, (dir / "missing").c_str(), "G");
    testing::internal::GetCapturedStdout();
    mark_executed(0x100000);
    testing::internal::CaptureStderr();
    const uint64_t sig = overlay_capture_write_json();
    // The lost copy is not an error of the write itself, which still returns a signature. The RAM
    // is unchanged, so the second history line comes only from the retry, and it gets a sequence
    // number of its own.
    EXPECT_NE(overlay_capture_write_json(), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("velmorant: failed to persist overlay capture snapshot "), std::string::npos);
    const auto lines = history();
    ASSERT_EQ(lines.size(), 2u) << "a failed copy is not remembered, so the same snapshot is recorded again";
    EXPECT_EQ(lines[0]["schema"], "velmorant overlay capture addendum v1");
    EXPECT_EQ(lines[1]["sequence"], 2);
    EXPECT_NE(sig, 0u);
}

// Without the added line feed the new record would continue the old line, and neither could be
// read as JSON. No code is marked here, so an empty capture is recorded too.
TEST_F(CaptureFileTest, AHistoryFileWithoutAFinalLineFeedGetsOne)
{
    test_files::write_text(dir / "overlay_captures.addendum.jsonl", "{\"old\":1}");
    overlay_capture_configure_history(1, nullptr, "G");
    ASSERT_NE(overlay_capture_write_json(), 0u);
    const auto lines = history();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["old"], 1);
}

struct EscapeCase {
    const char *in;
    const char *out;
};

TEST(CaptureEscape, SnapshotPathsAreEscaped)
{
    const EscapeCase cases[] = {{"a/b.json", "a/b.json"},
                                {"q\"x", "q\\\"x"},
                                {"C:\\d\\e", "C:\\\\d\\\\e"},
                                {"t\x01\x1F", "t\\u0001\\u001F"}};
    for (const EscapeCase &c : cases) {
        char out[64];
        capture_escape_path(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST_F(CaptureFileTest, AFailedWriteLeavesNoTemporaryFileAndKeepsTheLatest)
{
    mark_executed(0x100000);
    ASSERT_NE(overlay_capture_write_json(), 0u);
    const std::string before = file_text();
    // Setting a path does not check that its folder exists, so this succeeds and the failure comes
    // only when the write tries to create its file.
    ASSERT_EQ(overlay_capture_set_path((dir / "gone" / "overlay_captures.json").c_str()), 1);
    // New content makes the later comparison meaningful: had the failed write touched the original
    // file, its text would differ.
    memory_get_ram_ptr()[0x100000] ^= 0xFF;
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    ASSERT_EQ(overlay_capture_set_path(capture_path().c_str()), 1);
    EXPECT_EQ(file_text(), before);
    EXPECT_EQ(temporary_files(), 0u);
}

TEST_F(CaptureFileTest, AStoreThatCannotBeMadeFailsTheWriteButReplacesTheLatest)
{
    // A plain file holds the name of the store folder, so the folder cannot be created. The latest
    // file is replaced all the same, which means a result of 0 does not prove that it is
    // unchanged.
    test_files::write_text(capture_path() + ".d", "a file in the way");
    mark_executed(0x100000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("velmorant: ERROR: additive capture history write failed: "),
              std::string::npos);
    EXPECT_EQ(file_json().size(), 1u);
    EXPECT_EQ(temporary_files(), 0u);
}

TEST_F(CaptureFileTest, ALatestFileThatCannotBeReplacedFailsTheWriteUntilItCan)
{
    overlay_capture_configure_history(1, nullptr, "G");
    // A non-empty folder at the capture path cannot be replaced by a file, so only the last step
    // fails, after the snapshot has reached the store.
    std::filesystem::create_directories(capture_path() + "/in the way");
    mark_executed(0x100000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: ERROR: latest capture write failed: " + capture_path() + "\n");
    EXPECT_EQ(temporary_files(), 0u);
    EXPECT_EQ(store_files(), 1u) << "the store keeps the snapshot";

    std::filesystem::remove_all(capture_path());
    // The RAM has not changed since the failed attempt. The write must still try the latest file
    // again and not skip it as a repeat, yet add neither a second store file nor a second history
    // line.
    const uint64_t sig = overlay_capture_write_json();
    ASSERT_NE(sig, 0u) << "the retry replaces the latest file";
    EXPECT_EQ(file_json().size(), 1u);
    EXPECT_EQ(store_files(), 1u);
    EXPECT_EQ(history().size(), 1u) << "the same snapshot is recorded once";
}

TEST_F(CaptureFileTest, PathsOfTooManyBytesAreRefused)
{
    // kCapturePathBytes includes the terminating zero, so a path one character shorter still fits
    // and a path of exactly that length is refused.
    const std::string longest(kCapturePathBytes - 1, 'p');
    const std::string too_long(kCapturePathBytes, 'p');
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path(too_long.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmorant: overlay capture path is too long (768 bytes)\n");
    // A refused path leaves the previous one in force, neither cleared nor cut short.
    EXPECT_EQ(std::string(g_capture.file.path), capture_path());
    EXPECT_EQ(overlay_capture_set_path(longest.c_str()), 1);
    // Null selects the default file name, while a null output folder stands for the current one
    // and shows up as the "./" prefix.
    EXPECT_EQ(overlay_capture_set_path(nullptr), 1);
    EXPECT_STREQ(g_capture.file.path, "overlay_captures.json");
    overlay_capture_set_out_dir(nullptr);
    EXPECT_STREQ(g_capture.file.path, "./overlay_captures.json");
}

} // namespace
