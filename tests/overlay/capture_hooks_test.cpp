// The DMA hooks: the block table, preservation of the outgoing overlay's
// evidence before a block overwrites it, the region checksum and the
// preserve writer's shutdown.
#include "capture_fixture.h"

#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "devices/checksum/psx_checksum.h"

#include <SDL_thread.h>

#include <cstring>
#include <filesystem>
#include <vector>

using test_support::CaptureTest;

namespace {

class CaptureHooksTest : public CaptureTest {
protected:
    // The range is in bytes with the end excluded, and is turned into word numbers because the
    // bitmap holds one bit per RAM word. An empty range gives false.
    static bool any_set(const uint8_t *bitmap, uint32_t lo, uint32_t hi)
    {
        for (uint32_t w = lo >> 2; w < hi >> 2; ++w)
            if ((bitmap[w >> 3] >> (w & 7)) & 1)
                return true;
        return false;
    }

    static bool page_bit(uint32_t page) { return (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1; }
};

TEST_F(CaptureHooksTest, BlocksBeforeTheGameStartedAreNeitherKeptNorPreserved)
{
    // The start flag is held down for the first half: the block is dropped and capture stays
    // inactive, so the evidence planted next must survive the pre-DMA hook. Raising the flag and
    // sending the very same block then shows that the flag alone made the difference.
    s_started = false;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    overlay_capture_on_dma(0x100000, sizeof bytes, bytes);
    EXPECT_EQ(overlay_capture_count(), 0);
    EXPECT_EQ(g_capture.file.active, 0);
    mark_executed(0x100000);
    overlay_capture_before_dma(0x100000, 0x800);
    EXPECT_TRUE(page_bit(0x100)) << "nothing is preserved or cleared before capture is active";
    s_started = true;
    overlay_capture_on_dma(0x100000, sizeof bytes, bytes);
    EXPECT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(g_capture.file.active, 1);
}

TEST_F(CaptureHooksTest, DisabledOrEmptyBlocksChangeNothing)
{
    const uint8_t bytes[4] = {9, 9, 9, 9};
    // The empty block is sent while capture is still enabled and the real one after it is
    // disabled, so each of the two refusals is tried on its own.
    overlay_capture_on_dma(0x100000, 0, bytes);
    overlay_capture_set_enabled(0);
    overlay_capture_on_dma(0x100000, sizeof bytes, bytes);
    EXPECT_EQ(overlay_capture_count(), 0);
    EXPECT_EQ(g_capture.file.active, 0);
}

TEST_F(CaptureHooksTest, TheSameDestinationKeepsOneEntryWithTheLatestBytes)
{
    std::vector<uint8_t> a(64, 0xAA), b(32, 0xBB);
    overlay_capture_on_dma(0x100000, 64, a.data());
    overlay_capture_on_dma(0x100000, 64, a.data());
    EXPECT_EQ(overlay_capture_count(), 1);
    // The address of the kept copy is remembered, not its contents: after another identical block
    // it must be unchanged, which shows the copy was not reallocated.
    const uint8_t *kept = g_capture.blocks[0].copy;
    overlay_capture_on_dma(0x100000, 64, a.data());
    EXPECT_EQ(g_capture.blocks[0].copy, kept) << "identical bytes change nothing";
    overlay_capture_on_dma(0x100000, 32, b.data());
    ASSERT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(g_capture.blocks[0].length, 32u);
    EXPECT_EQ(std::memcmp(g_capture.blocks[0].copy, b.data(), 32), 0);
}

TEST_F(CaptureHooksTest, AFullTableIgnoresNewDestinationsButRefreshesKnownOnes)
{
    const uint8_t one[4] = {1, 1, 1, 1}, two[4] = {2, 2, 2, 2};
    // Destinations four bytes apart are all different, so each takes a new entry until the table
    // holds its 4,096. Entries stand in order of arrival: destination 8 came third, which is why
    // the refresh below is looked for in entry 2.
    for (uint32_t i = 0; i < kCaptureMaxBlocks; ++i)
        overlay_capture_on_dma(i * 4, 4, one);
    EXPECT_EQ(overlay_capture_count(), 4096);
    overlay_capture_on_dma(0x1FFFF0, 4, one);
    EXPECT_EQ(overlay_capture_count(), 4096);
    overlay_capture_on_dma(8, 4, two);
    EXPECT_EQ(g_capture.blocks[2].copy[0], 2);
}

TEST_F(CaptureHooksTest, TheRegionChecksumLaysKeptBlocksOverZeros)
{
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[4] = {9, 8, 7, 6};
    overlay_capture_on_dma(0x100010, sizeof a, a);
    overlay_capture_on_dma(0x10001C, sizeof b, b); // cut at the region's end
    overlay_capture_on_dma(0x100100, sizeof b, b); // outside
    uint8_t expected[0x20] = {};
    std::memcpy(expected + 0x10, a, sizeof a);
    // The second block begins at offset 0x1C and has four bytes, so it ends exactly at 0x20, the
    // region's size. Offsets 0 to 0xF and 0x18 to 0x1B have no block and count as zeros.
    std::memcpy(expected + 0x1C, b, sizeof b);
    EXPECT_EQ(overlay_capture_get_region_crc(0x100000, sizeof expected), crc32_compute(expected, sizeof expected));
    EXPECT_EQ(overlay_capture_get_region_crc(0x100000, 0), 0u);
}

TEST_F(CaptureHooksTest, ABlockIntoPagesThatNeverRanCodePreservesNothing)
{
    activate();
    // Executed evidence lies in a distant page, and the dispatch mark sits at 0x101000, the first
    // byte after the block. A dispatch mark sets no page bit, so no page under the block counts as
    // executed.
    mark_executed(0x120000);
    mark_dispatched(0x101000, 1);
    overlay_capture_before_dma(0x100000, 0x1000);
    // Waiting first gives a writer that was wrongly started time to finish; otherwise the missing
    // file would prove nothing.
    overlay_capture_wait_pending();
    EXPECT_FALSE(std::filesystem::exists(capture_path()));
    EXPECT_TRUE(any_set(g_dirty_ram_dispatch_pc_bitmap, 0x101000, 0x101004)) << "evidence untouched";
    EXPECT_TRUE(page_bit(0x120));
}

TEST_F(CaptureHooksTest, ABlockOverExecutedPagesPreservesThemOnceAndClearsTheirEvidence)
{
    activate();
    overlay_capture_configure_history(1, nullptr, "G");
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 0x2000; ++i)
        ram[0x100000 + i] = static_cast<uint8_t>(i * 7);
    mark_executed(0x100010);
    mark_executed(0x101FF0);
    mark_dispatched(0x100010, 1);
    mark_executed(0x140000); // elsewhere: kept
    // The block covers physical 0x100800 to 0x1017FF, half of page 0x100 and half of page 0x101.
    // Work is done by whole pages, so the mark at 0x101FF0 is preserved and cleared too although
    // the block never reaches it.
    overlay_capture_before_dma(0x80100800, 0x1000);
    // These checks come before the wait on purpose: the evidence must be gone when the hook
    // returns, since code loaded by the block would otherwise inherit it, while the file may be
    // written later.
    EXPECT_FALSE(any_set(g_dirty_ram_exec_pc_bitmap, 0x100000, 0x102000));
    EXPECT_FALSE(any_set(g_dirty_ram_dispatch_pc_bitmap, 0x100000, 0x102000));
    EXPECT_FALSE(any_set(g_dirty_ram_dispatch_seg_bitmap[1], 0x100000, 0x102000));
    EXPECT_FALSE(page_bit(0x100) || page_bit(0x101));
    EXPECT_TRUE(page_bit(0x140));
    overlay_capture_wait_pending();
    const auto lines = history();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["reason"], "preserve-outgoing");
    const auto file = file_json();
    ASSERT_EQ(file.size(), 1u) << "the affected pages only";
    EXPECT_EQ(file[0]["load_addr"], "0x80100000");
    EXPECT_EQ(file[0]["executed_pcs"], nlohmann::json::array({"0x80100010", "0x80101FF0"}));
    EXPECT_EQ(file[0]["dispatch_entry_segments"]["kseg0"], nlohmann::json::array({"0x80100010"}));
    const std::vector<uint8_t> bytes = test_support::unbase64(file[0]["bytes_b64"]);
    // The test never carries out the DMA itself, so RAM still holds the outgoing bytes and can
    // serve as the expected contents.
    EXPECT_EQ(std::memcmp(bytes.data(), ram + 0x100000, bytes.size()), 0);
}

TEST_F(CaptureHooksTest, AffectedPagesAreClampedToTheEndOfRam)
{
    activate();
    mark_executed(0x1FFFF0);
    // In 32 bits 0x1FF000 + 0xFFFFFFFF wraps to 0x1FEFFF, below the start. The last page must
    // still be treated as affected, so the end has to be limited without trusting that sum.
    overlay_capture_before_dma(0x1FF000, 0xFFFFFFFF);
    EXPECT_FALSE(page_bit(0x1FF));
    overlay_capture_wait_pending();
    EXPECT_EQ(file_json().size(), 1u);
}

TEST_F(CaptureHooksTest, ShutdownGivesUpAQueuedSnapshotPastFourFailures)
{
    activate();
    // A retry unit of 1 ms keeps the failing attempts short. The folder "gone" does not exist, yet
    // setting the path succeeds: the failure appears when the file is written.
    g_capture.preserve.retry_unit_ms = 1;
    ASSERT_EQ(overlay_capture_set_path((dir / "gone" / "overlay_captures.json").c_str()), 1);
    mark_executed(0x100010);
    testing::internal::CaptureStderr();
    overlay_capture_before_dma(0x100000, 0x100);
    EXPECT_FALSE(page_bit(0x100)) << "evidence is cleared even when preservation fails";
    // The error is printed once the retries are used up, so stderr stays captured until this wait
    // has returned.
    overlay_capture_wait_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("velmorant: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n"),
              std::string::npos);
    EXPECT_EQ(g_capture.preserve.head, nullptr);
    EXPECT_EQ(temporary_files(), 0u);
}

// With no writer thread to be had, the outgoing overlay is written on the
// calling thread before its evidence is cleared; a write that fails says
// so and the evidence is cleared all the same.
TEST_F(CaptureHooksTest, WithoutAWriterThreadTheOutgoingOverlayIsWrittenAtOnce)
{
    struct Case {
        const char *folder; // of the capture file, under the scratch folder
        bool written;
    };
    const Case cases[] = {{"", true}, {"gone", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        // The reset comes first because it returns the unit to its power-on state; the thread
        // factory, path and history are set after it, and activate is last, since the pre-DMA hook
        // does nothing until capture is active.
        overlay_capture_reset();
        clear_evidence();
        g_capture.preserve.create_thread = [](SDL_ThreadFunction, const char *) -> SDL_Thread * { return nullptr; };
        const std::filesystem::path path = dir / c.folder / "overlay_captures.json";
        ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
        overlay_capture_set_enabled(1);
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, nullptr, "G");
        testing::internal::GetCapturedStdout();
        activate();
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < 0x1000; ++i)
            ram[0x100000 + i] = static_cast<uint8_t>(i * 5);
        mark_executed(0x100020);
        mark_dispatched(0x100020, 1);
        testing::internal::CaptureStderr();
        overlay_capture_before_dma(0x100000, 0x800);
        // No wait is made here: the history line and file checked below can exist only if the hook
        // wrote them before returning.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_capture.preserve.thread, nullptr);
        EXPECT_EQ(g_capture.preserve.head, nullptr) << "nothing is queued";
        EXPECT_FALSE(any_set(g_dirty_ram_exec_pc_bitmap, 0x100000, 0x101000));
        EXPECT_FALSE(any_set(g_dirty_ram_dispatch_pc_bitmap, 0x100000, 0x101000));
        EXPECT_FALSE(page_bit(0x100));
        EXPECT_EQ(temporary_files(), 0u);
        if (!c.written) {
            EXPECT_EQ(err, "velmorant: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_EQ(err, "");
        const auto lines = history();
        ASSERT_EQ(lines.size(), 1u) << "written before the hook returned";
        EXPECT_EQ(lines[0]["reason"], "preserve-sync-fallback");
        const auto file = file_json();
        ASSERT_EQ(file.size(), 1u);
        EXPECT_EQ(file[0]["load_addr"], "0x80100000");
        EXPECT_EQ(file[0]["executed_pcs"], nlohmann::json::array({"0x80100020"}));
        EXPECT_EQ(file[0]["dispatch_entry_segments"]["kseg0"], nlohmann::json::array({"0x80100020"}));
        const std::vector<uint8_t> bytes = test_support::unbase64(file[0]["bytes_b64"]);
        // The size is checked from below first, because comparing an empty or short buffer would
        // pass without showing that the whole page was saved.
        ASSERT_GE(bytes.size(), 0x1000u);
        EXPECT_EQ(std::memcmp(bytes.data(), ram + 0x100000, bytes.size()), 0);
    }
}

TEST_F(CaptureHooksTest, ASnapshotCopiesRamAndEvidenceWithItsSequence)
{
    mark_executed(0x100010);
    mark_dispatched(0x100010, 2);
    memory_get_ram_ptr()[0x100010] = 0x5A;
    PsxCaptureSnapshot *a = capture_snapshot_create(0x100000, 0x101000);
    PsxCaptureSnapshot *b = capture_snapshot_create(0, g_psx_ram_size);
    ASSERT_TRUE(a && b);
    // The live RAM byte and evidence are wiped after the snapshots are taken, so the values
    // checked next must come from the snapshots' own copies.
    memory_get_ram_ptr()[0x100010] = 0;
    clear_evidence();
    EXPECT_EQ(a->ram[0x100010], 0x5A);
    EXPECT_EQ(a->executed[0x100010 >> 5], 1u << 4);
    // The segment planes lie one after another, kCaptureBitmapBytes each, so plane 2 starts at
    // twice that size. One byte covers 8 words, or 32 bytes of RAM, hence the shift by 5; offset
    // 0x10 is word 4, bit 4.
    EXPECT_EQ(a->segments[2 * kCaptureBitmapBytes + (0x100010 >> 5)], 1u << 4);
    EXPECT_EQ(a->pages[0x100 >> 5], 1u << (0x100 & 31));
    EXPECT_EQ(a->word_count, 16u);
    EXPECT_EQ(b->sequence, a->sequence + 1);
    capture_snapshot_free(a);
    capture_snapshot_free(b);
}

} // namespace
