// The device event ring: what a record holds and how it prints, the file
// dump of the whole ring and the debug server's fragment of its newest
// records.
#include "scratch_files.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exec_state.h"
#include "core/time/cycles.h"
#include "psx_cpu.h"
#include "savestate/event_ring.h"
#include "savestate/savestate_hooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the overlay function reported by the host hook. It sits at file scope because the
// hook is a lambda without captures, which can read it at any later time. Zero makes records print
// STATIC or INTERP.
uint32_t s_overlay_fn = 0;

// Gives each test an empty ring and fixed machine state, so sequence numbers start at 0 and the
// printed pc, func, istat and imask fields can be compared as literal text.
class EventRingTest : public testing::Test {
protected:
    void SetUp() override
    {
        event_ring_clear();
        // Value-initialised, so the hooks this fixture doesn't set are null rather than garbage.
        SavestateHostHooks h{};
        h.overlay_inprogress = [] { return s_overlay_fn; };
        savestate_host_hooks_install(&h);
        s_overlay_fn = 0;
        g_dirty_interp_active = 0;
        g_debug_last_store_pc = 0x80012344u;
        g_debug_current_func_addr = 0x80012000u;
        i_stat = 0x0005u;
        i_mask = 0x000Du;
    }

    void TearDown() override
    {
        savestate_host_hooks_install(nullptr);
        g_dirty_interp_active = 0;
        event_ring_clear();
    }

    // Checks the returned length against the position of the first NUL, so every caller also
    // proves that the text is terminated and that the count leaves out the terminator. The vector
    // starts zeroed.
    static std::string fragment(size_t size, int n)
    {
        std::vector<char> buffer(size);
        const int len = event_ring_dump_json(buffer.data(), buffer.size(), n);
        EXPECT_EQ(static_cast<size_t>(len), std::string(buffer.data()).size());
        return std::string(buffer.data(), static_cast<size_t>(len));
    }

    static std::string read_text(const fs::path &p)
    {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(EventRingTest, RecordsPrintTheirKindModeAndMachineState)
{
    // One reading serves all four rows because nothing in the test advances the clock between
    // records.
    const unsigned long long cycle = psx_get_cycle_count();
    event_ring_record_aux(9, 17, 0x1F);        // ENQ of a CD-ROM command, compiled code
    g_dirty_interp_active = 1;
    event_ring_record(7, 0);                   // the reserved kind, in the interpreter
    // The interpreter flag is still 1 here, so this record also shows that a running overlay
    // function wins over the interpreter when the mode is chosen.
    s_overlay_fn = 0x80100000u;
    // The aux value -1 prints as its 32-bit pattern, 0xFFFFFFFF.
    event_ring_record_aux(0, 255, -1);         // kind 0, in a native overlay function
    s_overlay_fn = 0;
    g_dirty_interp_active = 0;
    event_ring_record(11, 3);                  // beyond the table
    char row[4][400];
    const char *kinds[] = {"ENQ", "MODE", "NONE", "NONE"};
    const char *modes[] = {"STATIC", "INTERP", "NATIVE_OVERLAY", "STATIC"};
    const unsigned details[] = {17, 0, 255, 3};
    const unsigned aux[] = {0x1F, 0, 0xFFFFFFFFu, 0};
    const unsigned ovl[] = {0, 0, 0x80100000u, 0};
    std::string expected = "{\"total\":4,\"events\":[";
    for (int i = 0; i < 4; ++i) {
        std::snprintf(row[i], sizeof row[i],
                      "{\"seq\":%d,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x80012344\","
                      "\"func\":\"0x80012000\",\"ovl\":\"0x%08X\",\"istat\":\"0x00000005\",\"imask\":\"0x0000000D\","
                      "\"detail\":%u,\"aux\":\"0x%08X\"}",
                      i, cycle, kinds[i], modes[i], ovl[i], details[i], aux[i]);
        expected += (i ? "," : "") + std::string(row[i]);
    }
    // A count of 0 asks for all the records held, here four.
    EXPECT_EQ(fragment(4096, 0), expected + "]}");
    // A count of 2 picks the newest two but still prints them oldest first, and the total stays at
    // 4.
    EXPECT_EQ(fragment(4096, 2), "{\"total\":4,\"events\":[" + std::string(row[2]) + "," + row[3] + "]}");
}

TEST_F(EventRingTest, TheFileHoldsTheNewestRingfulOldestFirst)
{
    test_files::ScratchDir dir;
    // The ring holds 65536 records, so 70000 leave 70000 - 65536 = 4464 as the oldest surviving
    // sequence number.
    for (int i = 0; i < 70000; ++i)
        event_ring_record_aux(10, 16, i);
    const fs::path path = dir / "ring.json";
    ASSERT_EQ(event_ring_dump_file(path.c_str()), 65536);
    const std::string text = read_text(path);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(0, 9), "[{\"seq\":4");
    // The comma in the pattern ends the number, so a longer one starting with the same digits
    // can't match. Record 4463 is the last one overwritten, and 4464 must follow the opening
    // bracket at offset 1.
    EXPECT_EQ(text.find("{\"seq\":4463,"), std::string::npos);
    EXPECT_EQ(text.find("{\"seq\":4464,"), 1u);
    EXPECT_NE(text.find(",\n{\"seq\":69999,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
    size_t records = 0;
    for (size_t at = text.find("{\"seq\""); at != std::string::npos; at = text.find("{\"seq\"", at + 1))
        ++records;
    EXPECT_EQ(records, 65536u);
    // The total counts every record made, including the overwritten ones.
    EXPECT_EQ(event_ring_total(), 70000u);
}

TEST_F(EventRingTest, ANullPathReplacesEventRingJsonInTheWorkingFolder)
{
    test_files::ScratchDir dir;
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    // The old text is longer than the new "[]" line, so leftover bytes would show if the dump did
    // not truncate the file.
    test_files::write_text(dir / "event_ring.json", "old contents that are longer");
    EXPECT_EQ(event_ring_dump_file(nullptr), 0);
    // The working folder is process-wide, so it goes back before the scratch folder is destroyed
    // and before later tests use relative paths.
    fs::current_path(was);
    EXPECT_EQ(read_text(dir / "event_ring.json"), "[]\n");
    EXPECT_EQ(event_ring_dump_file((dir / "missing" / "x.json").c_str()), -1);
}

TEST_F(EventRingTest, FragmentsStopShortOfTheBufferEnd)
{
    // Sequence numbers run from 0 to 9, so the newest five begin at 5.
    for (int i = 0; i < 10; ++i)
        event_ring_record(5, 2);
    EXPECT_EQ(fragment(600, 5), "{\"total\":10,\"events\":[]}") << "no record fits under the limit";
    // The header is 22 characters, which makes the next buffer 623 bytes. With 22 used, 601 remain
    // and one record is let in; after it fewer than 600 remain and the list closes.
    const size_t header = std::string("{\"total\":10,\"events\":[").size();
    // One byte of room past the header: the first record goes in, no more.
    const std::string one = fragment(600 + header + 1, 5);
    EXPECT_EQ(one.find("{\"seq\":5,"), header) << "the oldest of the five asked for";
    EXPECT_EQ(one.find("},{"), std::string::npos) << "exactly one record";
    char small[100] = "untouched";
    EXPECT_EQ(event_ring_dump_json(small, sizeof small, 5), 0);
    EXPECT_EQ(event_ring_dump_json(nullptr, 4096, 5), 0);
    // More records than the ring holds are asked for as a ringful.
    EXPECT_EQ(fragment(1 << 20, 1 << 30).find("{\"seq\":0,"), header);
}

TEST_F(EventRingTest, ClearingForgetsEverything)
{
    event_ring_record(1, 0);
    // Clearing resets the total as well as the contents, which the other tests need to expect
    // sequence numbers from 0.
    event_ring_clear();
    EXPECT_EQ(event_ring_total(), 0u);
    EXPECT_EQ(fragment(4096, 0), "{\"total\":0,\"events\":[]}");
}

} // namespace
