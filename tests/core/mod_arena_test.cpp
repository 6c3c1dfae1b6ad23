// Mod memory arenas: allocation, bus decode, packet keys, render-pass page
// log and the save-state blob.
#include "bus_fixture.h"

#include "core/base/psx_fnv.h"
#include "core/bus/mod_arena_internal.h"

#include <vector>

using test_support::BusTest;

namespace {

using ModArenaTest = BusTest;

// Base addresses are fixed: the mod arena hands out from 0x9F000000 and the GPU-DMA arena from
// 0x80800000. Each arena keeps its own used count, so filling the first leaves the second
// untouched.
TEST_F(ModArenaTest, AllocationAlignsAndRefusesBadRequests)
{
    // Alignment 0 means none, so the second block starts right after the first five bytes. The
    // third rounds the used count 6 up to 0x10 and leaves it at 0x11.
    ASSERT_EQ(psx_mod_memory_alloc(5, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0x9F000005u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 16), 0x9F000010u);
    EXPECT_EQ(g_mod_arena.mod_memory_used, 0x11u);

    // Refused in turn: zero length, an alignment that is not a power of two (3 and 6), one above
    // the 4096 accepted further down, and a full-capacity request when 0x11 bytes are already in
    // use. A refusal returns 0 and must not move the used count.
    struct Case {
        uint32_t length, alignment;
    } refused[] = {{0, 4}, {4, 3}, {4, 8192}, {4, 6}, {0x100000, 0}};
    for (const auto &c : refused) {
        EXPECT_EQ(psx_mod_memory_alloc(c.length, c.alignment), 0u) << c.length << "/" << c.alignment;
        EXPECT_EQ(g_mod_arena.mod_memory_used, 0x11u);
    }
    // A request that ends exactly at the arena's end succeeds.
    EXPECT_EQ(psx_mod_memory_alloc(0x100000 - 0x20, 32), 0x9F000020u);
    // 0x11 rounds up to 0x20, and 0x20 + (0x100000 - 0x20) lands on the capacity, so even one more
    // byte is refused.
    EXPECT_EQ(g_mod_arena.mod_memory_used, 0x100000u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);

    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(0x10, 0), 0x80800000u);
    // The used count 0x10 rounds up to 0x1000 under the largest accepted alignment.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4096), 0x80801000u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(0x800000, 0), 0u);
}

TEST_F(ModArenaTest, AllocationZeroesTheHandedOutBytes)
{
    const uint32_t a = psx_mod_memory_alloc(8, 4);
    psx_write_word(a, 0xFFFFFFFF);
    ASSERT_TRUE(psx_mod_memory_reset_session());
    // Getting the same address back shows that the zero read next comes from the very bytes that
    // held 0xFFFFFFFF.
    EXPECT_EQ(psx_mod_memory_alloc(8, 4), a);
    EXPECT_EQ(psx_read_word(a), 0u);
}

TEST_F(ModArenaTest, BusDecodesOnlyTheUsedPart)
{
    EXPECT_EQ(psx_read_word(0x9F000000), 0xFFFFFFFFu); // expansion region until used
    EXPECT_EQ(psx_read_word(0x80800000), 0u);          // unmapped until used
    // The two arenas get 6 and 8 bytes, which puts the edge of the used part inside a word for one
    // and on a word boundary for the other.
    const uint32_t mod = psx_mod_memory_alloc(6, 0);
    const uint32_t gpu = psx_mod_gpu_dma_memory_alloc(8, 0);
    psx_write_word(mod, 0x01020304);
    psx_write_half(mod + 4, 0x0506);
    psx_write_word(gpu + 4, 0xA0B0C0D0);
    EXPECT_EQ(psx_read_word(mod), 0x01020304u);
    // 0x1F000004 is the physical form of 0x9F000004, so both reach the same bytes. The half 0x0506
    // is stored low byte first: 0x06 at offset 4, 0x05 at offset 5.
    EXPECT_EQ(psx_read_half(0x1F000004), 0x0506u);
    EXPECT_EQ(psx_read_byte(0x1F000005), 0x05u);
    // A word at offset 4 needs 8 bytes in use; only 6 are.
    EXPECT_EQ(psx_read_word(0x1F000004), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_byte(0x1F000006), 0xFFu);
    EXPECT_EQ(psx_read_word(0x00800004), 0xA0B0C0D0u);
    EXPECT_EQ(psx_read_word(0x00800008), 0u);
    psx_write_word(0x00800008, 0x1234); // beyond the used part: dropped
    // The host array is checked directly because a bus read here gives 0 whether or not the store
    // was dropped.
    EXPECT_EQ(g_mod_arena.gpu_dma_memory[8], 0);
}

TEST_F(ModArenaTest, PacketKeysPreferTheArenaOnlyWhenInUse)
{
    // With nothing allocated, bit 23 is dropped and the key is the main RAM address 0x10.
    EXPECT_EQ(psx_gpu_packet_key(0x80800010), 0x00000010u);
    psx_mod_gpu_dma_memory_alloc(0x14, 0);
    // 0x14 bytes are in use, so the word at 0x10 is the last one inside. Address 0x12 rounds down
    // to that word, while 0x14 is already past the end and falls back to the RAM key.
    EXPECT_EQ(psx_gpu_packet_key(0x80800010), 0x00800010u);
    EXPECT_EQ(psx_gpu_packet_key(0x80800012), 0x00800010u);
    EXPECT_EQ(psx_gpu_packet_key(0x80800014), 0x00000014u);
    EXPECT_EQ(psx_gpu_packet_key(0x80123456), 0x00123454u);

    // The walker's form only asks for bit 23.
    EXPECT_EQ(psx_gpu_packet_key(0x1F800010), 0x00000010u);
    // 0x1F800010 has bit 23 set, which is enough for this function to give an arena address; the
    // packet key above treats the same input as RAM.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x1F800010), 0x00800010u);

    // The range must end within the used 0x14 bytes: 4 + 0x11 = 0x15 is one too many. An empty
    // range counts as not contained.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 0x14), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800004, 0x11), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 0), 0);
    // The view is a pointer into the arena's own storage, not a copy.
    EXPECT_EQ(psx_mod_gpu_dma_read_view(0x80800004, 4), g_mod_arena.gpu_dma_memory + 4);
    EXPECT_EQ(psx_mod_gpu_dma_read_view(0x80800014, 1), nullptr);
}

TEST_F(ModArenaTest, DrawMemoryWritesStayInsideTheArena)
{
    const uint32_t base = psx_mod_gpu_dma_memory_alloc(16, 4);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 8 + 8 ends exactly at the 16 bytes in use and is accepted; 12 + 8 = 20 is refused whole. A
    // null source, a zero length and an address outside the arena also return 0.
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(base + 8, bytes, 8), 1);
    EXPECT_EQ(psx_read_word(base + 8), 0x04030201u);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(base + 12, bytes, 8), 0);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(base, nullptr, 8), 0);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(base, bytes, 0), 0);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80000000, bytes, 4), 0);
}

TEST_F(ModArenaTest, RenderPassLogsPagesAndRollsBack)
{
    const uint32_t a = psx_mod_memory_alloc(0x2000, 0);
    // These stores come before the pass starts, so they are the state that the rollback has to
    // bring back.
    psx_write_word(a, 0x11111111);
    psx_write_word(a + 0x1000, 0x22222222);
    const uint64_t hash_before = render_pass_mod_arenas_hash();
    // The page counter is compared as a difference from this value, so its earlier total does not
    // matter.
    const uint64_t pages = g_mod_arena_stats.render_pass_pages;

    g_psx_render_pass_active = 1;
    psx_write_word(a, 0x33333333);
    // The second store hits the same 0x1000-byte page as the first and adds nothing to the log;
    // the store at a + 0x1000 opens a second page.
    psx_write_word(a + 4, 0x44444444);
    EXPECT_EQ(g_mod_arena_stats.render_pass_pages, pages + 1); // page 0 logged once
    psx_write_word(a + 0x1000, 0x55555555);
    EXPECT_EQ(g_mod_arena_stats.render_pass_pages, pages + 2);
    EXPECT_EQ(psx_read_word(a), 0x33333333u);
    EXPECT_NE(render_pass_mod_arenas_hash(), hash_before);
    // During a pass a session reset is refused, as is begin_session(1), while begin_session(0) is
    // accepted.
    EXPECT_EQ(psx_mod_memory_reset_session(), 0);
    EXPECT_EQ(psx_mod_memory_begin_session(1), 0);
    EXPECT_EQ(psx_mod_memory_begin_session(0), 1);

    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_read_word(a), 0x11111111u);
    // This word was never written before the pass, so it returns to the zero left by allocation.
    // One logged page restores both words stored in it.
    EXPECT_EQ(psx_read_word(a + 4), 0u);
    EXPECT_EQ(psx_read_word(a + 0x1000), 0x22222222u);
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash_before);
}

TEST_F(ModArenaTest, RenderPassStoresOutsideArenasGoToTheView)
{
    g_psx_render_pass_active = 1;
    const uint64_t other = g_render_pass_dropped_writes[RENDER_PASS_REFUSE_OTHER];
    psx_write_word(0x80000100, 0xFEEDFACE);
    psx_write_word(0xBFC00000, 1); // ROM: refused
    g_psx_render_pass_active = 0;
    EXPECT_EQ(ram_word(0x100), 0xFEEDFACEu);
    // Two stores but one count: only the ROM store is recorded as refused.
    EXPECT_EQ(g_render_pass_dropped_writes[RENDER_PASS_REFUSE_OTHER], other + 1);
}

TEST_F(ModArenaTest, HashOfEmptyArenasIsTheStartValue)
{
    EXPECT_EQ(render_pass_mod_arenas_hash(), PSX_FNV64_START);
    psx_mod_memory_alloc(1, 0);
    // One byte in use gives one FNV-1a step, xor with the zero byte and then multiply. The hash
    // therefore covers the used bytes, not the capacity.
    EXPECT_EQ(render_pass_mod_arenas_hash(), (PSX_FNV64_START ^ 0) * PSX_FNV64_PRIME);
}

TEST_F(ModArenaTest, SnapshotBlobRoundTripsOnlyIntoMatchingArenas)
{
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);

    const uint32_t a = psx_mod_memory_alloc(0x20, 0);
    psx_write_word(a + 0x1C, 0xC0FFEE);
    // 16 header bytes plus the 0x20 bytes in use.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 48u);
    std::vector<uint8_t> blob(48);
    psx_mod_memory_snapshot_write(blob.data());
    EXPECT_EQ(blob[0], 1);
    // The capacity is a little-endian word at offset 4, so its only nonzero byte lies at offset 6.
    // Byte 8 is the low byte of the used count.
    EXPECT_EQ(blob[6], 0x80); // GPU-DMA capacity 0x00800000
    EXPECT_EQ(blob[8], 0x20);

    psx_write_word(a + 0x1C, 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(blob.data(), 48), 1);
    EXPECT_EQ(psx_read_word(a + 0x1C), 0xC0FFEEu);
    EXPECT_EQ(psx_mod_memory_snapshot_read(blob.data(), 47), 0);

    psx_mod_memory_reset_session();
    // The arena now uses 0x30 bytes where the blob recorded 0x20, so both validate and read must
    // refuse it.
    psx_mod_memory_alloc(0x30, 0);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(blob.data(), 48), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(blob.data(), 48), 0);
}

TEST_F(ModArenaTest, LayoutCookie)
{
    psx_mod_memory_alloc(1, 0);
    // 0x4C4F4591 is 1 * 16777619 ^ 0x4D4F4402, with 1 the mod arena's used count. The GPU-DMA
    // count is then xored in: 0x40 turns the cookie into 0x4C4F45D1.
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0x4C4F4591u);
    psx_mod_gpu_dma_memory_alloc(0x40, 0);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), (0x40u ^ 16777619u ^ 0x4D4F4402u));
}

TEST_F(ModArenaTest, SnapshotRestoreInsideARenderPassCanBeRolledBack)
{
    const uint32_t a = psx_mod_memory_alloc(8, 0);
    psx_write_word(a, 0xAAAA);
    std::vector<uint8_t> blob(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(blob.data());
    psx_write_word(a, 0xBBBB);

    g_psx_render_pass_active = 1;
    // The restore overwrites arena bytes in bulk, and those pages must be logged like ordinary
    // stores. Otherwise the rollback would leave the blob's 0xAAAA in place of 0xBBBB, the value
    // from just before the pass.
    ASSERT_EQ(psx_mod_memory_snapshot_read(blob.data(), static_cast<uint32_t>(blob.size())), 1);
    EXPECT_EQ(psx_read_word(a), 0xAAAAu);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_read_word(a), 0xBBBBu);
}

} // namespace
