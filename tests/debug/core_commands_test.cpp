// The execution-core commands on a freshly booted bus: guest words and
// VRAM pixels, the interrupt controller and timing, the dispatch, BIOS-call
// and TTY logs, the freeze snapshot, the interrupt, stack, dispatch and
// thread-context rings, the kernel's event table and the dispatch
// statistics with the function-trace switches.
#include "bus_fixture.h"
#include "debug_command_runner.h"

#include "core/bios/bios_hle.h"
#include "core/bus/mmio.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "core/time/video_timing.h"
#include "debug/debug_probes.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "devices/sio/sio.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "overlay/segment_miss.h"
#include "savestate/fntrace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;
using test_debug::json;
using test_debug::hex8;

// Sends debug commands as text lines and checks the replies, as exact text where the layout
// matters and as parsed JSON elsewhere. State is prepared by calling the core's recording
// functions, by writing to the bus or by filling rings by hand, and then a command is asked to
// report it. The state is global, so the fixture resets it on both sides of each test and keeps
// the frame count and three ring counters to put back. Commands that need the CPU see none until a
// test sets debug_cpu_ptr.
std::vector<int64_t> seqs(const Json &entries)
{
    std::vector<int64_t> out;
    for (const Json &e : entries)
        out.push_back(e["seq"].get<int64_t>());
    return out;
}

class CoreCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        gpu_init();
        sio_init();
        debug_rings_reset();
        debug_probes_reset();
        psx_segment_miss_reset();
        psx_guest_tty_reset();
        psx_bios_hle_reset();
        // The frame count belongs to the whole process, so it is kept here and put back in
        // TearDown.
        frame_ = s_frame_count;
        s_frame_count = 0;
        i_stat = i_mask = 0;
        // A null pointer stands for the time before the CPU context is known, which some tests
        // check first.
        debug_cpu_ptr = nullptr;
        save_rings();
    }
    void TearDown() override
    {
        restore_rings();
        debug_cpu_ptr = nullptr;
        debug_rings_reset();
        debug_probes_reset();
        psx_segment_miss_reset();
        psx_guest_tty_reset();
        psx_bios_hle_reset();
        // One test switches the display to PAL, and the setting would otherwise reach later tests.
        psx_video_timing_set_pal(0);
        i_stat = i_mask = 0;
        s_frame_count = frame_;
        BusTest::TearDown();
    }

    // The core's rings that tests fill by hand start empty and are put back.
    void save_rings()
    {
        irqctx_seq_ = g_irqctx_seq;
        disp_seq_ = g_disp_tail_seq;
        ctx_seq_ = g_thread_ctx_ring_seq;
        // The number of valid records follows from the sequence counter, so setting it to 0 is
        // enough to empty a ring.
        g_irqctx_seq = g_disp_tail_seq = g_thread_ctx_ring_seq = 0;
    }
    void restore_rings()
    {
        g_irqctx_seq = irqctx_seq_;
        g_disp_tail_seq = disp_seq_;
        g_thread_ctx_ring_seq = ctx_seq_;
    }

    // Setting the top bits addresses RAM through the uncached segment, so a test can give plain
    // physical addresses.
    static void put_word(uint32_t phys, uint32_t value) { psx_write_word(0xA0000000u | phys, value); }

    uint64_t frame_ = 0, irqctx_seq_ = 0, disp_seq_ = 0, ctx_seq_ = 0;
};

// The reply is compared as a whole, including key order, spacing and the closing newline.
struct LineCase {
    const char *line;
    const char *reply;
};

// ---- Guest memory and VRAM ----

TEST_F(CoreCommands, MemWordsReadsTheBusAndClampsTheCount)
{
    // Three hundred words are more than the limit of 256, so a clamped reply still consists of
    // known values.
    for (uint32_t k = 0; k < 300; ++k)
        put_word(0x10000 + 4 * k, 0x1000 + k);
    // A count of 0 is raised to 1, 300 is cut to 256, and a missing count means 16. The prefix 0x
    // is optional in the address. A case with an error text expects that error and no words.
    struct Case {
        const char *line;
        size_t words;
        const char *error;
    } cases[] = {
        {"{\"cmd\":\"mem_words\",\"addr\":\"80010000\",\"count\":2}", 2, nullptr},
        {"{\"cmd\":\"mem_words\",\"addr\":\"0x80010000\",\"count\":0}", 1, nullptr},
        {"{\"cmd\":\"mem_words\",\"addr\":\"0x80010000\",\"count\":300}", 256, nullptr},
        {"{\"cmd\":\"mem_words\",\"addr\":\"0x80010000\"}", 16, nullptr},
        {"{\"cmd\":\"mem_words\",\"count\":4}", 0, "missing addr"},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        if (c.error) {
            EXPECT_EQ(r["error"], c.error) << c.line;
            continue;
        }
        EXPECT_EQ(r["addr"], "0x80010000") << c.line;
        ASSERT_EQ(r["words"].size(), c.words) << c.line;
        for (size_t k = 0; k < c.words; ++k)
            EXPECT_EQ(r["words"][k], hex8(0x1000 + static_cast<uint32_t>(k))) << c.line;
    }
}

TEST_F(CoreCommands, VramPeekWritesFourDigitsAPixelAndZerosOutsideVram)
{
    const char *const kPeekRefused = "{\"id\":0,\"ok\":false,\"error\":\"x must be 0..1023 and y 0..511\"}\n";
    // Each pixel gets its own value, 7c00 to 7c07, so a wrong order or a shifted column would
    // show.
    for (int x = 0; x < 8; ++x)
        gr_vram_write(x, 0, static_cast<uint16_t>(0x7C00 + x));
    for (int x = 1016; x < 1024; ++x)
        gr_vram_write(x, 5, 0x03E0);
    // From x = 1020 four of the eight pixels lie inside the row and the other four read as zero,
    // without wrapping to the next row. A width of 0 is raised to 1, so two rows give 7c01 from
    // row 0 and 0000 from row 1.
    const LineCase cases[] = {
        {"{\"cmd\":\"vram_peek\"}",
         "{\"id\":0,\"ok\":true,\"x\":0,\"y\":0,\"w\":8,\"h\":1,\"hex\":\"7c007c017c027c037c047c057c067c07\"}\n"},
        {"{\"cmd\":\"vram_peek\",\"x\":1020,\"y\":5,\"w\":8}",
         "{\"id\":0,\"ok\":true,\"x\":1020,\"y\":5,\"w\":8,\"h\":1,\"hex\":\"03e003e003e003e00000000000000000\"}\n"},
        {"{\"cmd\":\"vram_peek\",\"x\":1,\"w\":0,\"h\":2}",
         "{\"id\":0,\"ok\":true,\"x\":1,\"y\":0,\"w\":1,\"h\":2,\"hex\":\"7c010000\"}\n"},
        {"{\"cmd\":\"vram_peek\",\"x\":1023,\"y\":511,\"w\":2,\"h\":2}",
         "{\"id\":0,\"ok\":true,\"x\":1023,\"y\":511,\"w\":2,\"h\":2,\"hex\":\"0000000000000000\"}\n"},
        // A corner outside VRAM is refused before any sum is made with it.
        {"{\"cmd\":\"vram_peek\",\"x\":2147483647,\"w\":2}", kPeekRefused},
        {"{\"cmd\":\"vram_peek\",\"y\":2147483647,\"h\":2}", kPeekRefused},
        {"{\"cmd\":\"vram_peek\",\"x\":1024}", kPeekRefused},
        {"{\"cmd\":\"vram_peek\",\"y\":512}", kPeekRefused},
        {"{\"cmd\":\"vram_peek\",\"x\":-1}", kPeekRefused},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
    // Both sides are cut to 128, and four digits a pixel make 65536 characters.
    const Json big = json(run_command("{\"cmd\":\"vram_peek\",\"w\":500,\"h\":500}"));
    EXPECT_EQ(big["w"], 128);
    EXPECT_EQ(big["hex"].get<std::string>().size(), 128u * 128 * 4);
}

// ---- Interrupts and timers ----

TEST_F(CoreCommands, IrqStateReadsTheStatusRegisterOnlyOnceTheContextIsKnown)
{
    // Of the two requests in 0x5, the mask lets bit 0 through, so the pending value is 1. It comes
    // from these two registers and needs no CPU context.
    i_stat = 0x5;
    i_mask = 0x1;
    // Bits 22, 10 and 0 are BEV, IM2 and IEc, which together make 0x00400401. The first reply must
    // still show zeros, because debug_cpu_ptr is null.
    cpu.cop0[PSX_COP0_SR] = (1u << 22) | (1u << 10) | 1u;
    const Json before = json(run_command("irq_state"));
    EXPECT_EQ(before["cop0_sr"], "0x00000000");
    EXPECT_EQ(before["IEc"], 0);
    EXPECT_EQ(before["IM2"], 0);
    EXPECT_EQ(before["BEV"], 0);
    EXPECT_EQ(before["pending"], "0x00000001");
    debug_cpu_ptr = &cpu;
    const Json after = json(run_command("irq_state"));
    EXPECT_EQ(after["cop0_sr"], "0x00400401");
    EXPECT_EQ(after["IEc"], 1);
    EXPECT_EQ(after["IM2"], 1);
    EXPECT_EQ(after["BEV"], 1);
}

TEST_F(CoreCommands, CyclesToNextEventWithNothingUnmaskedIsAllOnes)
{
    const Json r = json(run_command("cycles_to_next_event"));
    EXPECT_EQ(r["i_mask"], "0x00000000");
    // All ones means that no event is due, which is not the same as an event in zero cycles.
    for (const char *key : {"timers", "cdrom", "dma", "sio"})
        EXPECT_EQ(r[key], 4294967295u) << key;
}

// The guest switches the display to PAL with GP1(08h), bit 3.
TEST_F(CoreCommands, VblankRateFollowsTheVideoStandard)
{
    // The top byte selects the GP1 command and bit 3 the standard. NTSC is written first, so the
    // comparison does not rely on the state after reset.
    psx_write_word(0x1F801814u, 0x08000000u);
    const Json ntsc = json(run_command("vblank_rate"));
    EXPECT_EQ(ntsc["video_standard"], "NTSC");
    psx_write_word(0x1F801814u, 0x08000008u);
    const Json pal = json(run_command("vblank_rate"));
    EXPECT_EQ(pal["video_standard"], "PAL");
    EXPECT_GT(pal["video_standard_changes"], ntsc["video_standard_changes"]);
    EXPECT_GT(pal["lines_per_frame"], ntsc["lines_per_frame"]);
}

TEST_F(CoreCommands, TimersStateListsTheThreeCounters)
{
    // Counter 1 starts at 0x1F801110, and its target lies 8 bytes further on.
    psx_write_word(0x1F801118u, 0x1234); // counter 1's target
    const Json r = json(run_command("timers_state"));
    ASSERT_EQ(r["timers"].size(), 3u);
    EXPECT_EQ(r["timers"][1]["ch"], 1);
    EXPECT_EQ(r["timers"][1]["target"], 0x1234);
    // The mode is printed as 0x and four digits, six characters in all.
    EXPECT_EQ(r["timers"][2]["mode"].get<std::string>().size(), 6u);
}

// ---- Unknown dispatches, BIOS calls, the HLE ring and the TTY ----

TEST_F(CoreCommands, UnknownDispatchSummaryReportsAndRebuildsTheTable)
{
    // A tail of zero or less asks for no entries and gives the summary form, just like a missing
    // one.
    const LineCase empty[] = {
        {"unknown_dispatch_log", "{\"id\":0,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}\n"},
        {"{\"cmd\":\"unknown_dispatch_log\",\"tail\":0}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}\n"},
        {"{\"cmd\":\"unknown_dispatch_log\",\"tail\":-4}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}\n"},
    };
    for (const LineCase &c : empty)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
    // The summary groups by the second argument, the physical address, which gives three records
    // for 0x20000 and one for 0x30000.
    for (int k = 0; k < 3; ++k)
        psx_unknown_dispatch_record(0x80020000, 0x20000, 0x80010000, 0, 0);
    psx_unknown_dispatch_record(0x80030000, 0x30000, 0x80010004, 1, 2);
    const char *summary = "{\"id\":0,\"ok\":true,\"total\":4,\"unique\":2,\"summary\":[{\"phys\":\"0x00020000\","
                          "\"count\":3},{\"phys\":\"0x00030000\",\"count\":1}]}\n";
    EXPECT_EQ(run_command("unknown_dispatch_log"), summary);
    EXPECT_EQ(run_command("unknown_dispatch_log"), summary); // the rebuilt table agrees below 65,536
    // Ten entries are asked for but four exist, so the tail is cut to the number recorded.
    const Json tail = json(run_command("{\"cmd\":\"unknown_dispatch_log\",\"tail\":10}"));
    EXPECT_EQ(tail["tail"], 4);
    EXPECT_EQ(seqs(tail["entries"]), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(tail["entries"][3]["ra"], "0x80010004");
}

TEST_F(CoreCommands, UnknownDispatchSecondSummaryCountsOnlyTheRetainedRing)
{
    // The first ten records are for 0x40000 and the rest fill the whole ring, so those ten have
    // been overwritten by the end.
    for (uint32_t k = 0; k < kUnknownRing + 10; ++k)
        psx_unknown_dispatch_record(0x80020000, k < 10 ? 0x40000 : 0x20000, 0, 0, 0);
    const Json first = json(run_command("unknown_dispatch_log"));
    ASSERT_EQ(first["summary"].size(), 2u);
    EXPECT_EQ(first["summary"][0]["count"], kUnknownRing);
    // The first summary still counts the overwritten records. Asking for it rebuilds the table
    // from the ring, so the second summary has lost 0x40000 altogether.
    EXPECT_EQ(first["summary"][1]["count"], 10);
    const Json second = json(run_command("unknown_dispatch_log"));
    ASSERT_EQ(second["summary"].size(), 1u);
    EXPECT_EQ(second["summary"][0]["count"], kUnknownRing);
    EXPECT_EQ(second["unique"], 1);
}

TEST_F(CoreCommands, BioscallDumpFiltersOnTableOnlyWhenTheKeyIsPresent)
{
    // Two of the three calls share table and index and differ in the return address, so the
    // summary has two rows while the tail has three entries.
    psx_bioscall_record(0xA0, 0x3F, 0xBFC00000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x3D, 0xBFC00010, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x3D, 0xBFC00010, 1, 2, 3, 4, 0x80010008);
    // A table of 0 is a real filter that matches nothing here, and not a sign for no filter. Index
    // 63 is 0x3F, the one call on table A0.
    struct Case {
        const char *line;
        size_t items;
    } cases[] = {
        {"bioscall_dump", 2},
        {"{\"cmd\":\"bioscall_dump\",\"table\":0}", 0},
        {"{\"cmd\":\"bioscall_dump\",\"table\":\"0xB0\"}", 1},
        {"{\"cmd\":\"bioscall_dump\",\"index\":63}", 1},
        {"{\"cmd\":\"bioscall_dump\",\"tail\":5}", 3},
        {"{\"cmd\":\"bioscall_dump\",\"tail\":5,\"table\":0}", 0},
        {"{\"cmd\":\"bioscall_dump\",\"tail\":2,\"table\":\"0xB0\"}", 2},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["total"], 3) << c.line;
        // The summary form carries counts and the tail form carries entries, and the size of
        // whichever is present gets checked.
        const Json &items = r.contains("counts") ? r["counts"] : r["entries"];
        EXPECT_EQ(items.size(), c.items) << c.line;
    }
}

TEST_F(CoreCommands, HleDumpWalksFromSinceOrTheTail)
{
    for (uint32_t fn = 1; fn <= 3; ++fn) {
        // The BIOS calling convention passes the function number in register 9. Function n
        // therefore lands in the ring with sequence number n - 1.
        cpu.gpr[9] = fn;
        bios_hle_dispatch(&cpu, 0xA0);
    }
    ASSERT_EQ(psx_hle_ring_seq(), 3u);
    // When since is given it replaces the tail, even as 0. A value beyond the end is echoed as the
    // start and yields no entries. The filters drop entries but do not move the start.
    struct Case {
        const char *line;
        int start;
        std::vector<int64_t> seqs;
    } cases[] = {
        {"{\"cmd\":\"hle_dump\",\"tail\":5}", 0, {0, 1, 2}},
        {"{\"cmd\":\"hle_dump\",\"tail\":1}", 2, {2}},
        {"{\"cmd\":\"hle_dump\",\"tail\":1,\"since\":9}", 9, {}},
        {"{\"cmd\":\"hle_dump\",\"tail\":1,\"since\":0}", 0, {0, 1, 2}},
        {"{\"cmd\":\"hle_dump\",\"tail\":5,\"fn\":2}", 0, {1}},
        {"{\"cmd\":\"hle_dump\",\"tail\":5,\"route\":1}", 0, {}},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["start"], c.start) << c.line;
        EXPECT_EQ(seqs(r["entries"]), c.seqs) << c.line;
        EXPECT_EQ(r["truncated"], 0) << c.line;
    }
    const Json header = json(run_command("hle_dump"));
    EXPECT_EQ(header["total"], 3);
    EXPECT_TRUE(header.contains("backend"));
}

TEST_F(CoreCommands, GuestTtyDumpShowsTheNewestBytes)
{
    for (char c : std::string("hi!\n"))
        psx_guest_tty_putchar(c);
    // The bytes are 68 69 21 0a. A tail of 2 gives the last two, and a tail of zero or less gives
    // an empty text and not the default length.
    const LineCase cases[] = {
        {"guest_tty_dump", "{\"id\":0,\"ok\":true,\"total\":4,\"tail\":4,\"hex\":\"6869210a\"}\n"},
        {"{\"cmd\":\"guest_tty_dump\",\"tail\":0}", "{\"id\":0,\"ok\":true,\"total\":4,\"tail\":0,\"hex\":\"\"}\n"},
        {"{\"cmd\":\"guest_tty_dump\",\"tail\":-3}", "{\"id\":0,\"ok\":true,\"total\":4,\"tail\":0,\"hex\":\"\"}\n"},
        {"{\"cmd\":\"guest_tty_dump\",\"tail\":2}", "{\"id\":0,\"ok\":true,\"total\":4,\"tail\":2,\"hex\":\"210a\"}\n"},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(CoreCommands, BiosInfoComparesTheWordSumsAndPrintsNullTexts)
{
    // The image description is global, so it is saved and put back at the end. The checks use
    // EXPECT, which lets the test go on to that last line after a failed comparison.
    const PsxBiosImage saved = psx_bios_image;
    // Value initialization makes the text pointers null, and the command must print them as
    // (null).
    psx_bios_image = PsxBiosImage{};
    psx_bios_image.image_wordsum = memory_get_bios_checksum();
    const Json same = json(run_command("bios_info"));
    EXPECT_EQ(same["match"], 1);
    EXPECT_EQ(same["image_id"], "(null)");
    EXPECT_EQ(same["sha256"], "(null)");
    // Flipping one bit is enough to make the two sums differ.
    psx_bios_image.image_wordsum ^= 1;
    EXPECT_EQ(json(run_command("bios_info"))["match"], 0);
    psx_bios_image = saved;
}

// ---- The freeze snapshot ----

TEST_F(CoreCommands, FreezeCheckEchoesTheClampedWindow)
{
    // The window defaults to 256 and is held between 1 and 65536.
    const struct {
        const char *line;
        int window;
    } cases[] = {
        {"freeze_check", 256},
        {"{\"cmd\":\"freeze_check\",\"window\":0}", 1},
        {"{\"cmd\":\"freeze_check\",\"window\":1}", 1},
        {"{\"cmd\":\"freeze_check\",\"window\":100000}", 65536},
        {"{\"cmd\":\"freeze_check\",\"window\":77}", 77},
    };
    for (const auto &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(r["window"], c.window) << c.line;
        // The history is empty for each window size because the fixture has just reset the rings.
        EXPECT_EQ(r["hist"], Json::array()) << c.line;
        EXPECT_EQ(r["sio_stat"].get<std::string>().size(), 6u) << c.line;
        EXPECT_EQ(r["sio_ctrl"].get<std::string>().size(), 6u) << c.line;
        // The total pins the set of members, so adding or removing a field of the reply means
        // changing this number as well.
        EXPECT_EQ(r.size(), 65u) << c.line;
    }
}

// ---- Rings ----

TEST_F(CoreCommands, IrqctxRingFiltersByFrameWithinTheVisitsAskedFor)
{
    EXPECT_EQ(run_command("irqctx_ring"), "{\"id\":0,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n");
    // Sequence number and frame are equal in each record, so the expected lists can be read as
    // frames too.
    for (uint32_t k = 0; k < 20; ++k) {
        g_irqctx_ring[k] = PsxIrqCtxRecord{};
        g_irqctx_ring[k].seq = k;
        g_irqctx_ring[k].frame = k;
    }
    g_irqctx_seq = 20;
    // The count picks the newest records first and the frame range is applied to those. A count of
    // 10 visits 10 to 19, so the range 4 to 12 yields just 10, 11 and 12. A count of 0 is raised
    // to 1.
    struct Case {
        const char *line;
        std::vector<int64_t> seqs;
    } cases[] = {
        {"{\"cmd\":\"irqctx_ring\",\"count\":10,\"frame_lo\":4,\"frame_hi\":12}", {10, 11, 12}},
        {"{\"cmd\":\"irqctx_ring\",\"count\":0}", {19}},
        {"{\"cmd\":\"irqctx_ring\",\"count\":3,\"frame_hi\":5}", {}},
        {"{\"cmd\":\"irqctx_ring\",\"count\":100,\"frame_lo\":18}", {18, 19}},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(seqs(r["entries"]), c.seqs) << c.line;
        EXPECT_EQ(r["emitted"], c.seqs.size()) << c.line;
    }
}

TEST_F(CoreCommands, DispRingNumbersTheNewestDispatches)
{
    // The modulo stores the records as the core would, with later ones overwriting the oldest
    // slots.
    for (uint32_t k = 0; k < 1000; ++k)
        g_disp_tail[k % FNTRACE_DISP_TAIL_RECORDS] = {k, 0x80020000 + 4 * k, 0x80010000, 0x801FFF00};
    g_disp_tail_seq = 1000;
    const Json r = json(run_command("{\"cmd\":\"disp_ring\",\"count\":4}"));
    EXPECT_EQ(r["total"], 1000);
    EXPECT_EQ(seqs(r["entries"]), (std::vector<int64_t>{996, 997, 998, 999}));
    // The last target is 0x80020F9C, which shows that number 999 is joined to the right slot of
    // the ring.
    EXPECT_EQ(r["entries"][3]["target"], hex8(0x80020000 + 4 * 999));
    // A count far above the capacity returns one entry for each slot of the ring.
    const Json all = json(run_command("{\"cmd\":\"disp_ring\",\"count\":100000}"));
    EXPECT_EQ(all["entries"].size(), FNTRACE_DISP_TAIL_RECORDS);
}

TEST_F(CoreCommands, IrqExcStatsListsTwelveSourcesEndingWithSoftware)
{
    const std::string reply = run_command("irq_exc_stats");
    const Json r = json(reply);
    EXPECT_EQ(r["src"].size(), 12u);
    // The order is checked in the raw text, because the parsed object sorts its keys and no longer
    // knows how they were written.
    size_t at = 0;
    for (const char *name : {"vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1", "spu",
                             "lightpen", "sw"}) {
        const size_t next = reply.find("\"" + std::string(name) + "\":{\"n\":", at);
        ASSERT_NE(next, std::string::npos) << name;
        // The next search starts behind this match, so a source that comes too early in the reply
        // is not found.
        at = next + 1;
    }
    EXPECT_EQ(reply.find("},", at), std::string::npos); // "sw" is the last source
}

TEST_F(CoreCommands, ThreadCtxRingShowsTheNewestSwitches)
{
    // Three hundred records pass through 256 slots, so numbers 0 to 43 are lost and 44 is the
    // oldest one left.
    for (uint32_t k = 0; k < 300; ++k) {
        PsxThreadCtxRecord &r = g_thread_ctx_ring[k % PSX_SCHED_RING_SIZE];
        r = PsxThreadCtxRecord{};
        r.seq = k;
        // Odd numbers get kind 1, so record 299 must be reported as a restore.
        r.kind = k & 1;
        r.tcb = 0x80001000 + k;
    }
    g_thread_ctx_ring_seq = 300;
    const Json full = json(run_command("{\"cmd\":\"thread_ctx_ring\",\"count\":256}"));
    EXPECT_EQ(full["available"], 256);
    ASSERT_EQ(full["entries"].size(), 256u);
    EXPECT_EQ(full["entries"][0]["seq"], 44);
    EXPECT_EQ(full["entries"][255]["seq"], 299);
    EXPECT_EQ(full["entries"][255]["op"], "restore");
    // A count of 0 returns no entries here, while irqctx_ring raises it to 1. The totals are
    // reported all the same.
    const Json none = json(run_command("{\"cmd\":\"thread_ctx_ring\",\"count\":0}"));
    EXPECT_EQ(none["total"], 300);
    EXPECT_EQ(none["available"], 256);
    EXPECT_EQ(none["entries"], Json::array());
}

TEST_F(CoreCommands, UnrecordedTracesAnswerTheirEmptyShapes)
{
    // Clients rely on these exact shapes, down to the line breaks inside the lists. A negative
    // byte_seq is treated as missing. Two commands report an error and not an empty list, because
    // their rings do not exist until debug_rings_start has run.
    const LineCase cases[] = {
        {"{\"cmd\":\"restore_trace_window\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"{\"cmd\":\"restore_trace_window\",\"byte_seq\":-1}", "{\"id\":0,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"{\"cmd\":\"restore_trace_window\",\"byte_seq\":17}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":17,\"entries\":[],\"emitted\":0}\n"},
        {"{\"cmd\":\"sreg_trace_find\",\"tcb\":\"0x80001000\"}",
         "{\"id\":0,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {"sreg_trace_stats", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {"probe_trace", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {"card_mgr_clear", "{\"id\":0,\"ok\":true}\n"},
        {"{\"cmd\":\"dispatch_tail\",\"count\":5}", "{\"id\":0,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n"},
        {"evcb_walk_stats",
         "{\"id\":0,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
         "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n"},
        {"evcb_walk_dump", "{\"id\":0,\"ok\":false,\"error\":\"evcb ring not allocated\"}\n"},
        {"fn_entry_tail", "{\"id\":0,\"ok\":false,\"error\":\"not initialized\"}\n"},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

// ---- The kernel's event table ----

TEST_F(CoreCommands, EvcbSnapshotReadsTheTableThatFitsInRam)
{
    // The table is looked up through the CPU context, so without one the command must answer with
    // an error.
    EXPECT_EQ(run_command("evcb_snapshot"), "{\"id\":0,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
    debug_cpu_ptr = &cpu;
    const uint32_t ram = memory_get_ram_bytes();
    for (uint32_t i = 0; i < 32; ++i)
        put_word(0x8000 + 28 * i, 0xF2000000 + i);
    for (uint32_t i = 0; i < 2; ++i)
        put_word(ram - 56 + 28 * i, 0xF0000000 + i);
    // The entry count is the size divided by 28 and rounded down, so 27 gives 0 and 55 gives 1. A
    // size of 2000 would give 71 and is cut to 32. In the last case four entries are listed, but
    // the two beyond the end of RAM read as zero.
    struct Case {
        uint32_t base, size;
        uint32_t entry_count;
        std::vector<uint32_t> classes;
    } cases[] = {
        {0x8000, 27, 0, {}},
        {0x8000, 28, 1, {0xF2000000}},
        {0x8000, 55, 1, {0xF2000000}},
        {0x8000, 56, 2, {0xF2000000, 0xF2000001}},
        {0x8000, 2000, 32, {}},
        {ram - 56, 28 * 4, 4, {0xF0000000, 0xF0000001, 0, 0}},
    };
    for (const Case &c : cases) {
        // The kernel keeps the table's address at 0x120 and its size in bytes at 0x124. The
        // address is stored as a cached-segment pointer, which the command has to turn back into a
        // RAM offset.
        put_word(0x120, 0x80000000 | c.base);
        put_word(0x124, c.size);
        const Json r = json(run_command("evcb_snapshot"));
        const Json &s = r["snapshot"];
        EXPECT_EQ(s["entry_count"], c.entry_count) << c.size;
        EXPECT_EQ(s["seq"], 18446744073709551615ull);
        const Json &e = s["entries"];
        const size_t blocks = c.size < 28 ? 0 : c.entry_count;
        ASSERT_EQ(e.size(), blocks) << c.size;
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i]["i"], i);
            // An empty class list stands for the regular pattern, which saves writing out 32
            // values for the capped case.
            const uint32_t want = c.classes.empty() ? 0xF2000000 + static_cast<uint32_t>(i) : c.classes[i];
            EXPECT_EQ(e[i]["class"], hex8(want)) << c.size << " block " << i;
        }
    }
}

// ---- Dispatch statistics and the function trace ----

TEST_F(CoreCommands, SegmentMissesTailIsBoundByTheMisses)
{
    // Three different addresses make three summary rows, and the tail of 10 is cut to the three
    // misses recorded.
    for (uint32_t k = 0; k < 3; ++k)
        psx_segment_miss_record(0x00000400 + 4 * k, 0x80000400 + 4 * k, 0x80010000, 0x801FFF00, k);
    const Json tail = json(run_command("{\"cmd\":\"segment_misses\",\"tail\":10}"));
    EXPECT_EQ(tail["tail"], 3);
    EXPECT_EQ(seqs(tail["entries"]), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(tail["entries"][2]["kind"], "game");
    const Json summary = json(run_command("segment_misses"));
    EXPECT_EQ(summary["total"], 3);
    EXPECT_EQ(summary["summary"].size(), 3u);
}

TEST_F(CoreCommands, DispatchCheckFindsOnlyAddressZero)
{
    // Leaving out the address means address 0, so the second case asks about 0 without naming it.
    const LineCase cases[] = {
        {"{\"cmd\":\"dispatch_check\",\"addr\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n"},
        {"dispatch_check", "{\"id\":0,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n"},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(CoreCommands, FnFilterChangesOnlyTheBoundsGiven)
{
    // The cases build on each other and must stay in this order: the second one expects the lower
    // bound set by the first. The first expects the upper bound at its widest, so the filter must
    // start from its reset state.
    const LineCase cases[] = {
        {"{\"cmd\":\"fn_filter\",\"lo\":\"80010000\"}",
         "{\"id\":0,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0xFFFFFFFF\",\"active\":1}\n"},
        {"{\"cmd\":\"fn_filter\",\"hi\":\"0x80020000\"}",
         "{\"id\":0,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"active\":1}\n"},
        {"fn_disable", "{\"id\":0,\"ok\":true,\"active\":0}\n"},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
    // Disabling the trace leaves both bounds in place and changes just the active flag.
    const Json stats = json(run_command("fn_stats"));
    EXPECT_EQ(stats["filter_lo"], "0x80010000");
    EXPECT_EQ(stats["filter_hi"], "0x80020000");
    EXPECT_EQ(stats["active"], 0);
    EXPECT_EQ(stats["entry_capacity"], 262144);
}

TEST_F(CoreCommands, FnEntryDumpEchoesSeqLoOnceTheRingsExist)
{
    // Allocating the rings turns the errors for fn_entry_tail and evcb_walk_dump into empty lists.
    debug_rings_start();
    // The lower bound is echoed as given, even though it lies beyond the newest record.
    EXPECT_EQ(run_command("{\"cmd\":\"fn_entry_dump\",\"seq_lo\":5}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":5,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(run_command("fn_entry_tail"), "{\"id\":0,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(json(run_command("evcb_walk_dump"))["shown"], 0);
}

TEST_F(CoreCommands, DispatchStatsCountsStaticHitsAndMisses)
{
    // One event of each kind is recorded, and each must appear in its own pair of counters. A
    // mix-up would show as a 2 or a 0.
    psx_unknown_dispatch_record(0x80020000, 0x20000, 0, 0, 0);
    psx_segment_miss_record(0x400, 0x80000400, 0, 0, 0);
    const Json r = json(run_command("dispatch_stats"));
    EXPECT_EQ(r["miss_total"], 1);
    EXPECT_EQ(r["miss_unique"], 1);
    EXPECT_EQ(r["segment_miss_total"], 1);
    EXPECT_EQ(r["segment_miss_unique"], 1);
}

} // namespace
