// Overlay capture on the console: the capture program (demo/tests/capture)
// booted from its disc by the translated open BIOS, with capture enabled.
// It loads overlay A by CD-ROM DMA and runs it, loads overlay B over it and
// runs that, and copies overlay C into RAM with the CPU, calling each from
// its compiled code through the dispatcher. A's window is
// preserved with its executed words when B lands; autocapture then sees
// C's window with its dispatch entries and segment lists; every window's
// base64 holds the RAM bytes. The debug server's dump of the pages written
// since load holds the pages the drive's DMA wrote.
#include "capture.h"

#include "base64_text.h"
#include "debug_command_runner.h"
#include "drive_eject.h"
#include "openbios_boot.h"
#include "scratch_files.h"
#include "core/bus/interp_cache.h"
#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "overlay/capture/capture_internal.h"
#include "overlay/capture/overlay_capture.h"
#include "savestate/fntrace.h"

#include <SDL_timer.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace {

using namespace test_support;
using nlohmann::json;

constexpr uint64_t kCycleBudget = 400000000;

bool s_b_loaded = false;

void mark_write8(uint32_t address, uint32_t value)
{
    if ((address & 0x1FFFFFFFu) != (CAPTURE_MARK_PORT & 0x1FFFFFFFu)) {
        psx_write_byte(address, value);
        return;
    }
    if (value == CAPTURE_MARK_B_LOADED)
        s_b_loaded = true;
    if (value == CAPTURE_MARK_DONE) {
        boot_run().stopped = true;
        boot_end_run();
    }
}

std::string hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

const json *window_at(const json &file, uint32_t load_addr)
{
    for (const json &w : file)
        if (w["load_addr"] == hex8(load_addr))
            return &w;
    return nullptr;
}

bool contains(const json &list, uint32_t address)
{
    for (const json &e : list)
        if (e == hex8(address))
            return true;
    return false;
}

class CaptureDiscTest : public OpenBiosBootTest {
protected:
    test_files::ScratchDir dir;
    ExeFile program_, overlay_a_, overlay_b_;
    PsxHostHooks saved_host_{};

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        program_ = read_exe_file(VELMORANT_CAPTURE_EXE);
        overlay_a_ = read_exe_file(VELMORANT_CAPTURE_OVERLAY_A_EXE);
        overlay_b_ = read_exe_file(VELMORANT_CAPTURE_OVERLAY_B_EXE);
        ASSERT_FALSE(program_.payload.empty()) << VELMORANT_CAPTURE_EXE;
        ASSERT_FALSE(overlay_a_.payload.empty()) << VELMORANT_CAPTURE_OVERLAY_A_EXE;
        ASSERT_FALSE(overlay_b_.payload.empty()) << VELMORANT_CAPTURE_OVERLAY_B_EXE;
        overlay_capture_reset();
        saved_host_ = g_psx_host;
    }

    void TearDown() override
    {
        overlay_capture_reset();
        fntrace_set_game_range(0, 0);
        g_psx_host = saved_host_;
        psx_devices_install(nullptr);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        eject_cdrom();
        OpenBiosBootTest::TearDown();
    }

    // Boots the disc until the program's end mark, with capture on unless
    // asked otherwise.
    void boot(bool with_capture = true)
    {
        const std::string failure = boot_bring_up(cpu);
        ASSERT_TRUE(failure.empty()) << failure;
        psx_guest_tty_reset();
        g_psx_func_override_hook = boot_stop_at_idle;
        power_on_disc_devices();
        register_program_text(program_.load, program_.payload);
        psx_devices_install(boot_disc_devices());
        cdrom_init(VELMORANT_CAPTURE_CUE);
        cpu.write8 = mark_write8;
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
        std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);

        // The game starts, as in the program itself, when the dispatcher
        // enters the program's entry (the console's start detection): the
        // BIOS's loading of the program is not captured, and from then on
        // the program's pages, which the drive's DMA wrote, count as its
        // translated text, so code that returns there from an overlay goes
        // back to compiled code.
        s_b_loaded = false;
        fntrace_set_game_range(program_.entry, 0);
        ASSERT_EQ(g_psx_host.trace_game_started, fntrace_is_game_started) << "the console's wiring";
        if (with_capture) {
            ASSERT_EQ(overlay_capture_set_path((dir / "overlay_captures.json").c_str()), 1);
            testing::internal::CaptureStdout();
            overlay_capture_configure_history(1, nullptr, "VLMT CAPTURE");
            testing::internal::GetCapturedStdout();
            overlay_capture_set_enabled(1);
            overlay_autocapture_set_enabled(1);
        }

        run_from_reset(kCycleBudget);
        ASSERT_TRUE(boot_run().stopped) << "the end mark was not reached\n" << tty_text();
    }

    // The three segment lists hold the dispatch entries between them, each
    // with its segment's tag; seeds repeat the entries.
    static void expect_segments_partition_entries(const json &w)
    {
        std::vector<std::string> joined;
        const json &seg = w["dispatch_entry_segments"];
        for (const json &e : seg["kuseg"])
            joined.push_back(hex8(std::stoul(e.get<std::string>(), nullptr, 16) | 0x80000000u));
        for (const json &e : seg["kseg0"])
            joined.push_back(e);
        for (const json &e : seg["kseg1"])
            joined.push_back(hex8(std::stoul(e.get<std::string>(), nullptr, 16) & 0x9FFFFFFFu));
        std::sort(joined.begin(), joined.end());
        joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
        EXPECT_EQ(json(joined), w["dispatch_entry_pcs"]) << w["load_addr"];
        EXPECT_EQ(w["seeds"], w["dispatch_entry_pcs"]);
    }

    std::vector<json> history() const
    {
        std::vector<json> lines;
        std::istringstream in(test_files::read_text(dir / "overlay_captures.addendum.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(json::parse(line));
        return lines;
    }

    // Every window's bytes, guard included, are the RAM bytes it names in
    // ram (a snapshot's copy, or live RAM).
    static void expect_bytes_of(const json &window, const uint8_t *ram)
    {
        const std::vector<uint8_t> bytes = test_support::unbase64(window["bytes_b64"]);
        ASSERT_EQ(bytes.size(), window["size"].get<size_t>());
        const uint32_t phys = std::stoul(window["load_addr"].get<std::string>(), nullptr, 16) & 0x1FFFFFFFu;
        EXPECT_EQ(std::memcmp(bytes.data(), ram + phys, bytes.size()), 0) << window["load_addr"];
    }
};

TEST_F(CaptureDiscTest, OverlaysLoadedByDiscAndCpuAreCapturedWithTheirEvidence)
{
    boot();
    ASSERT_EQ(ram_word(CAPTURE_RESULT_ADDRESS + 4 * CAPTURE_RESULT_WORDS), CAPTURE_DONE) << tty_text();
    EXPECT_TRUE(s_b_loaded);
    EXPECT_EQ(ram_word(CAPTURE_RESULT_ADDRESS + 8), CAPTURE_C_CALLS * 28u) << "C ran from RAM";
    EXPECT_GE(overlay_capture_count(), 2) << "the header and code blocks of the overlays are kept";

    // Autocapture's look at the run: enough interpreted activity, no load.
    s_frame_count += 1000;
    overlay_autocapture_tick();
    ASSERT_EQ(std::string(overlay_autocapture_gate_name()), "none");
    ASSERT_NE(g_capture.autocap.job, nullptr) << "a capture started";
    for (int i = 0; i < 20000 && SDL_AtomicGet(&g_capture.autocap.write_state) != 2; ++i)
        SDL_Delay(1);
    overlay_autocapture_tick();
    EXPECT_EQ(std::string(overlay_autocapture_gate_name()), "write-join");
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();

    // The writers finish in either order.
    const std::vector<json> lines = history();
    ASSERT_EQ(lines.size(), 2u) << "the preserved overlay and the autocapture";
    const bool preserved_first = lines[0]["reason"] == "preserve-outgoing";
    const json &preserved_line = lines[preserved_first ? 0 : 1];
    EXPECT_EQ(preserved_line["reason"], "preserve-outgoing");
    EXPECT_EQ(lines[preserved_first ? 1 : 0]["reason"], "autocap");
    EXPECT_EQ(preserved_line["game"], "VLMT_CAPTURE");

    // A, preserved when B landed on it: its code and its executed words.
    const json &preserved = preserved_line["captures"];
    const json *a = window_at(preserved, CAPTURE_OVERLAY_ADDRESS);
    ASSERT_NE(a, nullptr) << preserved.dump();
    EXPECT_TRUE(contains((*a)["executed_pcs"], overlay_a_.entry));
    EXPECT_TRUE(contains((*a)["dispatch_entry_pcs"], overlay_a_.entry)) << "A was entered by the dispatcher";
    EXPECT_TRUE(contains((*a)["dispatch_entry_segments"]["kseg0"], overlay_a_.entry));
    expect_segments_partition_entries(*a);
    const std::vector<uint8_t> a_bytes = test_support::unbase64((*a)["bytes_b64"]);
    ASSERT_GE(a_bytes.size(), overlay_a_.payload.size());
    EXPECT_EQ(std::memcmp(a_bytes.data(), overlay_a_.payload.data(), overlay_a_.payload.size()), 0)
        << "the window holds overlay A's bytes";
    EXPECT_EQ(window_at(preserved, CAPTURE_C_ADDRESS), nullptr) << "C did not exist yet";

    // The autocapture: B and C as RAM holds them now.
    const json file = json::parse(test_files::read_text(dir / "overlay_captures.json"));
    const json *c = window_at(file, CAPTURE_C_ADDRESS);
    ASSERT_NE(c, nullptr) << file.dump();
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_TRUE(contains((*c)["executed_pcs"], CAPTURE_C_ADDRESS + 4 * i)) << i;
    EXPECT_FALSE(contains((*c)["executed_pcs"], CAPTURE_C_ADDRESS + 28)) << "the guard word did not run";
    // The program's compiled code calls C through the dispatcher: its entry
    // is C's one dispatch entry, through KSEG0. None of the program's own
    // code ran in the interpreter.
    EXPECT_EQ(window_at(file, program_.load), nullptr) << file.dump();
    EXPECT_EQ((*c)["dispatch_entry_pcs"], json::array({hex8(CAPTURE_C_ADDRESS)})) << c->dump();
    EXPECT_EQ((*c)["dispatch_entry_segments"]["kseg0"], json::array({hex8(CAPTURE_C_ADDRESS)}));
    expect_segments_partition_entries(*c);
    const json *b = window_at(file, CAPTURE_OVERLAY_ADDRESS);
    ASSERT_NE(b, nullptr) << "B ran where A was";
    EXPECT_TRUE(contains((*b)["executed_pcs"], overlay_b_.entry));
    EXPECT_EQ((*b)["dispatch_entry_pcs"], json::array({hex8(overlay_b_.entry)})) << "A's entry went with A";
    expect_segments_partition_entries(*b);
    for (const json &w : file)
        expect_bytes_of(w, memory_get_ram_ptr());
}

// The pages written since load, dumped by the debug server from the overlay
// region up: the overlays' code and header pages, which the drive's DMA
// wrote, each run of pages in one file named by its CRC-32 and holding the
// bytes read_ram reads there; the code's file starts with overlay B, loaded
// last. Overlay C, which the CPU copied, marks no page. (The BIOS's stack
// page is there too: it read the program's header sector into it by DMA.)
TEST_F(CaptureDiscTest, OverlayDumpWritesThePagesTheDriveLoaded)
{
    const test_files::ProgramFolder folder;
    boot(false);
    ASSERT_EQ(ram_word(CAPTURE_RESULT_ADDRESS + 4 * CAPTURE_RESULT_WORDS), CAPTURE_DONE) << tty_text();

    const json dump = test_debug::ask_json("{\"cmd\":\"overlay_dump\",\"lo\":\"0x100000\"}");
    const std::map<uint32_t, std::vector<uint8_t>> files =
        test_debug::expect_overlay_dump_files(dump, folder.path() / "dumps" / "overlays");
    const uint32_t code_bytes = static_cast<uint32_t>(std::max(overlay_a_.payload.size(), overlay_b_.payload.size()));
    const uint32_t code = CAPTURE_OVERLAY_ADDRESS & 0x1FFFFFFFu, header = CAPTURE_HEADER_ADDRESS & 0x1FFFFFFFu;
    const uint32_t c = CAPTURE_C_ADDRESS & 0x1FFFFFFFu;
    std::map<uint32_t, size_t> spans;
    for (const auto &[offset, bytes] : files) {
        spans[offset] = bytes.size();
        EXPECT_FALSE(offset <= c && c < offset + bytes.size()) << "the CPU's copy of C marks no page " << dump.dump();
    }
    EXPECT_EQ(spans[code], (code_bytes + 0xFFFu) & ~0xFFFu) << dump.dump();
    EXPECT_EQ(spans[header], 0x1000u) << dump.dump();
    ASSERT_GE(files.count(code) ? files.at(code).size() : 0, overlay_b_.payload.size()) << dump.dump();
    EXPECT_TRUE(std::equal(overlay_b_.payload.begin(), overlay_b_.payload.end(), files.at(code).begin()))
        << "the code pages hold overlay B";
}

} // namespace
