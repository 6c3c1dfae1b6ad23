// The debug server's rings and recorders: unknown dispatches and their
// distinct targets, BIOS calls, the read watch of one frame, the frame
// recorder's history, display captures and fingerprints, the freeze-dump
// section of the history, and the capture mark.
#include "bus_fixture.h"
#include "debug_server_fixture.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"
#include "debug/crash_trace.h"
#include "debug/debug_png.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "present/gpu_timeline.h"
#include "present/present_image_ring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test starts from SoftwareGpuTest's reset, with empty rings, the frame count at 0 and the
// display off. A test that wants captures therefore has to call both debug_rings_start and
// show_display.
class DebugRings : public test_debug::SoftwareGpuTest {
protected:

    // A 320 x 240 display at (16, 8) in VRAM, switched on.
    static void show_display()
    {
        gpu_write_gp1(0x08000001); // 320 pixels wide, 240 lines, 15-bit
        // The display start packs x from bit 0 and y from bit 10: 8 << 10 | 16 is 0x2010, so the
        // port receives 0x05002010.
        gpu_write_gp1(0x05000000 | 8u << 10 | 16u);
        // For this command a clear bit 0 switches the display on and a set one switches it off.
        gpu_write_gp1(0x03000000);
    }

    // What the section writer puts into a file for limit entries.
    static std::string freeze_section(int section, uint32_t limit)
    {
        const fs::path file = fs::current_path() / "section.json";
        // Opening with truncation matters because one test may call this several times; a shorter
        // section must not keep the tail of a longer one.
        FILE *f = std::fopen(file.c_str(), "w+");
        // The writer gets the raw descriptor, beneath the stream's buffer. Nothing is written
        // through f itself, so no buffered text can land out of order.
        const int wrote = debug_server_freeze_section_json(section, fileno(f), limit);
        std::fclose(f);
        std::string text;
        if (FILE *in = std::fopen(file.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
                text.append(buf, n);
            std::fclose(in);
        }
        // A writer that returns 0 is reported as an empty array, so callers can compare or parse
        // the result without a special case.
        return wrote ? text : "[]";
    }
};

TEST_F(DebugRings, TheNewestUnknownDispatchOverwritesTheOldest)
{
    // The bound is inclusive, so this makes one record more than the ring holds. The targets cycle
    // through eight addresses, 0x80100000 to 0x8010001C, while the third argument carries i and so
    // identifies the single record.
    for (uint32_t i = 0; i <= kUnknownRing; ++i)
        psx_unknown_dispatch_record(0x80100000u + 4 * (i % 8), 0x100000u + 4 * (i % 8), i, i + 1, i + 2);
    EXPECT_EQ(debug_unknown_dispatch_total(), kUnknownRing + 1u) << "the sequence keeps counting";
    PsxUnknownDispatchDiag r{};
    // Records are asked for by sequence number, not by slot. Had number 0 survived, its address
    // would be 0x80100000.
    debug_unknown_dispatch_get(0, &r);
    EXPECT_EQ(r.addr, 0u) << "the first record is gone";
    debug_unknown_dispatch_get(kUnknownRing, &r);
    EXPECT_EQ(r.seq, kUnknownRing);
    EXPECT_EQ(r.ra, kUnknownRing);
    // The crash trace is read by slot instead: sequence 65,536 modulo a ring of 65,536 is 0, so
    // the last record sits where the first one was.
    EXPECT_EQ(crash_trace_unknown_get(nullptr, 0).seq, kUnknownRing) << "slot 0 holds the 65,537th";
    EXPECT_EQ(crash_trace_unknown_seq_get(), kUnknownRing + 1u);
    EXPECT_EQ(debug_unknown_dispatch_unique(), 8);
}

TEST_F(DebugRings, DistinctTargetsPastTheTableAreNotCounted)
{
    // Every target is new, and there is one more of them than the table of distinct targets has
    // room for.
    for (uint32_t i = 0; i < kUnknownUnique + 1; ++i)
        psx_unknown_dispatch_record(i * 4, i * 4, 0, 0, 0);
    // Repeats the target that found no room. It cannot be recognised as seen before, and it must
    // still not raise the distinct count, while the ring takes it as one more record.
    psx_unknown_dispatch_record(kUnknownUnique * 4, kUnknownUnique * 4, 0, 0, 0);
    EXPECT_EQ(debug_unknown_dispatch_unique(), static_cast<int>(kUnknownUnique));
    EXPECT_EQ(debug_unknown_dispatch_total(), kUnknownUnique + 2u) << "every dispatch is in the ring";
}

TEST_F(DebugRings, BiosCallsAreRingedAndToldApartByTableAndFunction)
{
    s_frame_count = 9;
    // The first two calls differ in their arguments alone and count as one distinct call. The
    // third has the same function number on another table and counts as a second, giving three
    // records and two distinct calls.
    psx_bioscall_record(0xA0, 0x3F, 0xBFC01000, 1, 2, 3, 4, 0x80012340);
    psx_bioscall_record(0xA0, 0x3F, 0xBFC01000, 5, 6, 7, 8, 0x80012340);
    psx_bioscall_record(0xB0, 0x3F, 0xBFC02000, 0, 0, 0, 0, 0);
    const BiosCallRing &ring = debug_bios_calls();
    ASSERT_EQ(ring.total, 3u);
    EXPECT_EQ(debug_bios_call_unique(), 2);
    // Indexes start at 0, so at(1) is the second call, the one with arguments 5 to 8.
    const BiosCallRecord &second = *ring.at(1);
    EXPECT_EQ(second.seq, 1u);
    EXPECT_EQ(second.a0, 5u);
    EXPECT_EQ(second.a3, 8u);
    EXPECT_EQ(second.frame, 9u);
    EXPECT_EQ(second.in_exception, 0);
}

struct WatchCase {
    uint32_t addr;
    bool recorded;
};

TEST_F(DebugRings, TheReadWatchRecordsTheChosenFrameInsideItsRange)
{
    debug_read_watch_set(0x1000, 0x1010);
    ASSERT_EQ(g_ram_read_watch_active, 1);
    s_frame_count = 30;
    debug_record_set_frame(-1);
    // The address lies inside the range, so the frame choice alone keeps this read out.
    debug_server_trace_ram_read_watch(0x1000, 1);
    EXPECT_EQ(debug_record_count(), 0u) << "frame -1 records nothing";

    debug_record_set_frame(30);
    // The cases straddle both edges: the word below the range, its first word, its last word at
    // 0x100C, the bound itself, and an address far outside.
    const WatchCase cases[] = {{0x0FFC, false}, {0x1000, true}, {0x100C, true}, {0x1010, false}, {0x2000, false}};
    // The value is derived from the address, for example 0x1000 ^ 0xFFFF = 0xEFFF, so a record
    // that paired an address with another read's value would show.
    for (const WatchCase &c : cases)
        debug_server_trace_ram_read_watch(c.addr, c.addr ^ 0xFFFF);
    ASSERT_EQ(debug_record_count(), 2u) << "the high bound is exclusive";
    EXPECT_EQ(debug_record_get(0).addr, 0x1000u);
    EXPECT_EQ(debug_record_get(0).value, 0x1000u ^ 0xFFFF);
    EXPECT_EQ(debug_record_get(1).kind, kRecRamRead);
    EXPECT_STREQ(debug_record_kind_name(debug_record_get(1).kind), "ramr");
    // A kind without a name yields a printable placeholder rather than a null pointer.
    EXPECT_STREQ(debug_record_kind_name(9), "?");

    s_frame_count = 31;
    // This address is inside the range too; what differs now is the frame, 31 against the chosen
    // 30.
    debug_server_trace_ram_read_watch(0x1004, 0);
    EXPECT_EQ(debug_record_count(), 2u) << "another frame is not recorded";
    // Equal bounds make an empty range, which also clears the flag that the read path's watch is
    // active.
    debug_read_watch_set(0x1000, 0x1000);
    EXPECT_EQ(g_ram_read_watch_active, 0);
}

TEST_F(DebugRings, TheRamReadPathFeedsTheWatch)
{
    debug_read_watch_set(0x2000, 0x2008);
    // The reset left the frame count at 0, so this chooses the current frame.
    debug_record_set_frame(0);
    // The host's write leaves no record; the count of one below comes from the word read alone.
    psx_host_write_word(0x80002004u, 0xCAFEF00Du);
    EXPECT_EQ(psx_read_word(0x80002004u), 0xCAFEF00Du);
    psx_read_byte(0x80002000u); // bytes are not recorded
    ASSERT_EQ(debug_record_count(), 1u);
    // The record holds the physical address 0x2004, without the segment bits of 0x80002004, and
    // the watch bounds are given in the same form.
    EXPECT_EQ(debug_record_get(0).addr, 0x2004u);
    EXPECT_EQ(debug_record_get(0).value, 0xCAFEF00Du);
}

TEST_F(DebugRings, WithoutAStartTheRecorderOnlyCounts)
{
    // The return value is the frame count after the step, so the first call from 0 yields 1 even
    // though nothing was stored.
    EXPECT_EQ(debug_server_record_frame(), 1u);
    EXPECT_EQ(debug_frame_history_count(), 0u);
    EXPECT_EQ(debug_fingerprints().total, 0u);
    EXPECT_EQ(freeze_section(PSX_FREEZE_FRAME_HISTORY, 10), "[]");
}

TEST_F(DebugRings, TheRecorderKeepsEachFramesHistoryCaptureAndFingerprint)
{
    debug_rings_start();
    show_display();
    // A VRAM line is 1,024 pixels of 16 bits, so this marks (16, 8), the top left pixel of the
    // display.
    gpu_get_vram_ptr()[8 * 1024 + 16] = 0x7C1F;
    cpu.gpr[4] = 0x1234;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    // Arms the second snapshot window and leaves the first one inactive, so both outcomes can be
    // checked on the same record.
    debug_snapshot_set(1, 0x80001000u);
    // Stored little-endian, the word becomes the bytes 1, 2, 3, 4; the byte at index 3 is
    // therefore 4.
    psx_host_write_word(0x80001000u, 0x04030201u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(debug_server_record_frame(), static_cast<uint64_t>(i + 1));
    EXPECT_EQ(s_frame_count, 5u);
    EXPECT_EQ(debug_frame_history_count(), 5u);
    // History is looked up by frame number. The five calls recorded frames 0 to 4, since each
    // record carries the count from before its step, which is why frame 5 is still absent.
    const FrameHistoryRecord *r = debug_frame_history_get(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frame, 3u);
    EXPECT_EQ(r->gpr[4], 0x1234u);
    EXPECT_EQ(r->sr, 0x401u);
    EXPECT_EQ(r->disp_x, 16);
    EXPECT_EQ(r->disp_y, 8);
    EXPECT_EQ(r->disp_w, 320);
    EXPECT_EQ(r->disp_h, 240);
    EXPECT_EQ(r->total_dispatches, 3u);
    EXPECT_STREQ(r->last_func, "(no tracking)");
    EXPECT_EQ(r->snapshot_addr[1], 0x80001000u);
    EXPECT_EQ(r->snapshot[1][3], 4);
    EXPECT_EQ(r->snapshot[0][0], 0) << "an inactive window stays zero";
    EXPECT_EQ(debug_frame_history_get(5), nullptr) << "not recorded yet";

    const DisplayCapture &c = debug_display_capture(4);
    EXPECT_EQ(c.frame, 4u);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.info.width, 320);
    ASSERT_NE(c.pixels, nullptr);
    // The pixel is found at its VRAM offset, so the capture keeps VRAM's layout instead of being
    // cropped to the display.
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(c.pixels)[8 * 1024 + 16], 0x7C1F) << "the VRAM of that frame";

    const FingerprintRing &fp = debug_fingerprints();
    ASSERT_EQ(fp.total, 5u);
    // Fingerprints carry the count after the step, 1 to 5, whereas history records carry the one
    // before it, 0 to 4. Code that matches the two has to allow for that offset of one.
    EXPECT_EQ(fp.at(0)->frame, 1u);
    EXPECT_EQ(fp.at(4)->frame, 5u);
    EXPECT_EQ(fp.at(0)->wr, 0x14650FB0739D0383ull);
    EXPECT_EQ(fp.at(0)->wc, 0u);
}

TEST_F(DebugRings, AFrozenRingOrADisabledDisplayIsNotCaptured)
{
    debug_rings_start();
    debug_server_record_frame();
    EXPECT_EQ(debug_display_capture(0).valid, 0) << "the display is off after a reset";
    show_display();
    // The display is on by now, so the freeze alone explains the missing capture of frame 1.
    debug_capture_freeze(1);
    debug_server_record_frame();
    // A capture taken here would carry frame 1; the 0 shows that the slot was left untouched.
    EXPECT_EQ(debug_display_capture(1).frame, 0u) << "a frozen ring keeps its slots";
    EXPECT_EQ(debug_frame_history_count(), 2u) << "the history goes on";
}

// Holds the process to the address space it uses now and 8 MiB more, so
// that a ring's block cannot be had while small allocations still can. In a
// death test's child only.
bool hold_address_space()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the first word of each line and drops the rest. If the key is absent the stream fails
    // at its end, the read below fails with it, and the function returns false.
    while (status >> key && key != "VmSize:")
        status.ignore(1 << 10, '\n');
    rlim_t kib = 0;
    if (!(status >> kib) || kib == 0)
        return false;
    // The file counts in KiB and the limit in bytes: 100,000 KiB gives 102,400,000 + 8,388,608
    // bytes. Only the soft limit is lowered. Where the hard limit is already finite, an
    // unprivileged process may not raise it, so the call fails and the caller's first check
    // reports that.
    const rlimit limit{(kib << 10) + (8u << 20), RLIM_INFINITY};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Ends the death test's child with 0 when every check held, else with 1
// after naming the first that failed.
void end_child(std::initializer_list<std::pair<bool, const char *>> checks)
{
    // The list is built before the call, so every condition has already been evaluated here and
    // the loop only picks the first that failed.
    for (const auto &[held, what] : checks)
        if (!held) {
            std::fprintf(stderr, "failed: %s\n", what);
            std::_Exit(1);
        }
    // The death tests match this text on standard error in addition to the exit code.
    std::fprintf(stderr, "every check held\n");
    // Leaves at once, without static destructors or exit handlers, which might need memory that
    // the limit denies.
    std::_Exit(0);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so the suffix must
// stay.
class DebugRingsDeathTest : public DebugRings {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The skip returns from SetUp, so neither the base set-up below nor the test body runs.
        GTEST_SKIP() << "the sanitizer's runtime reserves address space of its own as it goes";
#endif
        DebugRings::SetUp();
    }
};

// Without memory for the frame history the recorder only counts frames:
// nothing is recorded, captured or fingerprinted, and the freeze dump's
// section is empty.
TEST_F(DebugRingsDeathTest, WithoutTheHistoryTheRecorderOnlyCounts)
{
    // The limit comes before debug_rings_start, so it is the history's block that cannot be had.
    // The two calls return 1 and 2, which is the sum checked below.
    EXPECT_EXIT(
        {
            const bool held = hold_address_space();
            debug_rings_start();
            show_display();
            const uint64_t frames = debug_server_record_frame() + debug_server_record_frame();
            end_child({{held, "the address space is held"},
                       {frames == 1 + 2, "the frames are counted"},
                       {debug_frame_history_count() == 0, "no history"},
                       {debug_display_capture(0).valid == 0, "no capture"},
                       {debug_fingerprints().total == 0, "no fingerprint"},
                       {freeze_section(PSX_FREEZE_FRAME_HISTORY, 10) == "[]", "an empty freeze section"}});
        },
        ::testing::ExitedWithCode(0), "every check held");
}

// Without memory for the display store the frames go on being recorded and
// fingerprinted; only the captures are skipped.
TEST_F(DebugRingsDeathTest, WithoutTheDisplayStoreCapturesAreSkipped)
{
    // The order is reversed here: debug_rings_start gets its memory first, and the limit then
    // meets the display store when frames are recorded.
    EXPECT_EXIT(
        {
            debug_rings_start();
            show_display();
            const bool held = hold_address_space();
            for (int i = 0; i < 3; ++i)
                debug_server_record_frame();
            end_child({{held, "the address space is held"},
                       {debug_frame_history_count() == 3, "the history goes on"},
                       {debug_frame_history_get(2) != nullptr, "the last frame is held"},
                       {debug_fingerprints().total == 3, "the fingerprints go on"},
                       {debug_display_capture(2).valid == 0, "no capture"},
                       {debug_display_capture(2).pixels == nullptr, "no pixels"}});
        },
        ::testing::ExitedWithCode(0), "every check held");
}

TEST_F(DebugRings, AFreezeDumpListsTheFramesStillHeld)
{
    debug_rings_start();
    for (int i = 0; i < 5; ++i)
        debug_server_record_frame();
    // The limit of 10 exceeds the five frames recorded, so the section is bounded by what is held
    // and lists the oldest first.
    const Json history = Json::parse(freeze_section(PSX_FREEZE_FRAME_HISTORY, 10));
    ASSERT_EQ(history.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(history[i]["frame"], i);
    EXPECT_EQ(history[2]["verify"], -1);
    EXPECT_EQ(history[2]["total_dispatches"], 2);
    EXPECT_EQ(history[2]["last_func"], "(no tracking)");
    EXPECT_EQ(history[2]["disp"]["off"], 1) << "the display is off after a reset";
    EXPECT_EQ(Json::parse(freeze_section(PSX_FREEZE_FRAME_HISTORY, 2)).size(), 2u);
    // A smaller limit keeps the newest frames, still oldest first: of frames 0 to 4 it leaves 3
    // and 4.
    EXPECT_EQ(Json::parse(freeze_section(PSX_FREEZE_FRAME_HISTORY, 2))[0]["frame"], 3);
    EXPECT_EQ(freeze_section(PSX_FREEZE_DIRTY_BLOCK, 1), "[]") << "the block log has recorded nothing";
    EXPECT_EQ(freeze_section(PSX_FREEZE_WTRACE, 10), "[]");
}

TEST_F(DebugRings, AHistoryStartedLateListsOnlyRecordedFrames)
{
    // Frames 0 and 1 pass before the start. Reaching back ten entries must not list their empty
    // slots as if they had been recorded.
    s_frame_count = 2;
    debug_rings_start();
    debug_server_record_frame();
    const Json history = Json::parse(freeze_section(PSX_FREEZE_FRAME_HISTORY, 10));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["frame"], 2);
}

TEST_F(DebugRings, ALoadReseedsArmedFingerprints)
{
    debug_rings_start();
    debug_server_record_frame();
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_fingerprints().total, 1u) << "nothing was armed";
    // Arms the reset; the next load note empties the ring and uses the arm up, so the fingerprint
    // recorded after it survives the second note.
    debug_fingerprint_reset_on_load();
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_fingerprints().total, 0u);
    debug_server_record_frame();
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_fingerprints().total, 1u) << "the reset is taken once";
}

TEST_F(DebugRings, TheCaptureMarkIsTakenOnceAndFreezesTheRings)
{
    const test_files::ProgramFolder program;
    s_frame_count = 77;
    debug_server_capture_mark();
    // A different frame makes a second mark visible: had it been taken, the frame would read 80
    // and the count 2.
    s_frame_count = 80;
    debug_server_capture_mark();
    const CaptureMark &m = debug_capture_mark_state();
    EXPECT_EQ(m.count, 1u);
    EXPECT_EQ(m.frame, 77u);
    EXPECT_EQ(m.frozen, 1);
    EXPECT_EQ(m.wide_ok, 0) << "no native-wide frame";
    EXPECT_EQ(fs::path(m.wide_path).filename(), "capture_mark_77_wide.png");
    EXPECT_FALSE(fs::exists(m.wide_path)) << "a failed capture leaves no file";
    // The GP0 ring, the presented images, the GPU timeline and the display captures must stop
    // together, or they would no longer describe the same moment.
    EXPECT_EQ(gpu_gp0_ring_frozen(), 1);
    EXPECT_EQ(present_image_ring_frozen(), 1);
    EXPECT_EQ(gpu_timeline_frozen(), 1);
    EXPECT_EQ(debug_capture_frozen(), 1);
}

TEST_F(DebugRings, TheWideCaptureNeedsANativeWideFrame)
{
    // With the display on, the refusal can only concern the wide frame.
    show_display();
    EXPECT_STREQ(write_wide_png("wide.png", nullptr, nullptr),
                 "native-wide not engaged (extra=0; need a wide game frame)");
}

TEST_F(DebugRings, ImagesAreWrittenWholeIntoTheShotsFolder)
{
    const test_files::ProgramFolder program;
    // One red and one green pixel, three bytes each, for an image of 2 x 1.
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0};
    std::string path;
    ASSERT_EQ(debug_png_write("two.png", rgb, 2, 1, &path), DebugFileWrite::ok);
    EXPECT_EQ(fs::path(path).parent_path().filename(), "shots");
    // A PNG signature alone takes 8 bytes, so a larger file holds more than that.
    EXPECT_GT(fs::file_size(path), 8u);
    // The name must be a plain file name: a separator, a dot directory or an empty name is refused
    // before anything is encoded into the folder.
    for (const char *name : {"a/b.png", ".", "..", ""})
        EXPECT_EQ(debug_png_write(name, rgb, 2, 1), DebugFileWrite::cannot_open) << name;
    EXPECT_EQ(debug_png_write("empty.png", rgb, 0, 0), DebugFileWrite::encode_failed);
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / "empty.png"));
}

} // namespace
