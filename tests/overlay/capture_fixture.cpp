/*
 * Puts the capture unit into a known state around each test and gives tests ways to plant evidence
 * and to see what reached the disk. SetUp saves the host hooks and region floor before replacing
 * the start hook, and TearDown puts them back before the bus goes down. The mark functions write
 * straight into the global bitmaps. The readers open their files anew on each call, so a test has
 * to wait for a background writer before it reads.
 */
#include "capture_fixture.h"

#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"

#include <SDL_timer.h>

#include <cstring>
#include <sstream>

namespace test_support {

namespace fs = std::filesystem;

bool CaptureTest::s_started = true;

void CaptureTest::SetUp()
{
    BusTest::SetUp();
    overlay_capture_reset();
    clear_evidence();
    saved_floor = g_overlay_region_floor;
    saved_host = g_psx_host;
    s_started = true;
    // The lambda captures nothing, so the flag it reads has to be static; a test can flip it after
    // SetUp and the next hook call sees the change.
    g_psx_host.trace_game_started = [] { return s_started ? 1 : 0; };
    ASSERT_EQ(overlay_capture_set_path(capture_path().c_str()), 1);
    overlay_capture_set_enabled(1);
}

void CaptureTest::TearDown()
{
    overlay_capture_reset();
    clear_evidence();
    g_psx_host = saved_host;
    g_overlay_region_floor = saved_floor;
    BusTest::TearDown();
}

std::string CaptureTest::file_text() const
{
    return test_files::read_text(capture_path());
}

nlohmann::json CaptureTest::file_json() const
{
    return nlohmann::json::parse(file_text());
}

size_t CaptureTest::store_files() const
{
    const fs::path store = capture_path() + ".d";
    if (!fs::is_directory(store))
        return 0;
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(store))
        n += e.path().extension() == ".json";
    return n;
}

std::vector<nlohmann::json> CaptureTest::history() const
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(test_files::read_text(dir / "overlay_captures.addendum.jsonl"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

size_t CaptureTest::temporary_files() const
{
    size_t n = 0;
    for (const auto &e : fs::recursive_directory_iterator(dir.path()))
        n += e.path().extension() == ".tmp";
    return n;
}

void CaptureTest::mark_executed(uint32_t phys)
{
    const uint32_t word = phys >> 2, page = phys >> 12;
    // One bit stands for one 32-bit word, so 0x100010 is word 0x40004, byte 0x8000, bit 4. The
    // page map has 32-bit elements: page 0x100 is element 8, bit 0.
    g_dirty_ram_exec_pc_bitmap[word >> 3] |= static_cast<uint8_t>(1u << (word & 7));
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
}

void CaptureTest::mark_dispatched(uint32_t phys, int plane)
{
    const uint32_t word = phys >> 2;
    const auto bit = static_cast<uint8_t>(1u << (word & 7));
    g_dirty_ram_dispatch_pc_bitmap[word >> 3] |= bit;
    g_dirty_ram_dispatch_seg_bitmap[plane][word >> 3] |= bit;
}

void CaptureTest::clear_evidence()
{
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

void CaptureTest::activate()
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    overlay_capture_on_dma(0x1F0000, sizeof bytes, bytes);
}

bool CaptureTest::wait_written()
{
    // Gives up after 20,000 waits of at least 1 ms, so a stuck writer fails the test instead of
    // hanging it.
    for (int i = 0; i < 20000; ++i) {
        if (SDL_AtomicGet(&g_capture.autocap.write_state) == 2)
            return true;
        SDL_Delay(1);
    }
    return false;
}

} // namespace test_support
