// DMA transfers into and out of RAM in each sync mode, completion timing and
// interrupts through device service, the CD-ROM channel and its history,
// host CD-ROM writes, the CD DMA log and the dirty marking of written RAM.
#include "dma_test_support.h"

#include "gpu/gpu_internal.h"

#include <string>

using namespace dma_test;

namespace {

class DmaTransfer : public DmaTest {
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
    }

    static bool page_dirty(uint32_t offset)
    {
        // Pages are 4 KiB and 32 share a bitmap word: offset 0x23000 is page 35, which is bit 3 of
        // word 1.
        const uint32_t page = offset >> 12;
        return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u;
    }
};

// ---- Channel 6: ordering-table clear ----

TEST_F(DmaTransfer, OtcBuildsABackwardListEndingInTheMarker)
{
    wr(kDicr, kMasterEnable | irq_enable(6));
    // The first entry goes to MADR itself and each entry points to the word below it: 0x100 holds
    // 0xFC, and so on down to the fourth at 0xF4, which gets the end marker instead of a link.
    start(6, 0x80000100u, 4, kOtcStart);
    EXPECT_EQ(ram(0x100), 0x0000FCu);
    EXPECT_EQ(ram(0x0FC), 0x0000F8u);
    EXPECT_EQ(ram(0x0F8), 0x0000F4u);
    EXPECT_EQ(ram(0x0F4), 0x00FFFFFFu);
    EXPECT_EQ(rd(madr(6)), 0x00000100u) << "MADR is not changed (a 24-bit register)";
    EXPECT_FALSE(busy(6));
    EXPECT_TRUE(dma_irq()) << "completes at once";
}

TEST_F(DmaTransfer, OtcOfOneEntryWritesOnlyTheMarker)
{
    // A guard value in the word below, where a second entry would land.
    set_ram(0x1FC, 0x12345678u);
    start(6, 0x200, 1, kOtcStart);
    EXPECT_EQ(ram(0x200), 0x00FFFFFFu);
    EXPECT_EQ(ram(0x1FC), 0x12345678u);
}

// A count of 0 stands for 0x10000 entries. The last one lies 0xFFFF words below the first, at
// 0x1FFFFC - 0x3FFFC = 0x1C0000, and the guard in the word below it must survive.
TEST_F(DmaTransfer, OtcWithBcrZeroWrites65536Entries)
{
    set_ram(0x1BFFFC, 0x12345678u);
    start(6, 0x1FFFFC, 0, kOtcStart);
    EXPECT_EQ(ram(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(ram(0x1C0004), 0x1C0000u);
    EXPECT_EQ(ram(0x1C0000), 0x00FFFFFFu);
    EXPECT_EQ(ram(0x1BFFFC), 0x12345678u);
}

TEST_F(DmaTransfer, OtcIgnoresTheDirectionBitAndWrapsInsideRam)
{
    // Going below address 0, the link and the store wrap differently: the entry at 0 holds the
    // 24-bit value 0xFFFFFC, while the next entry is stored at 0x1FFFFC, the last word of RAM.
    start(6, 0x4, 3, kStart | kTrigger); // CHCR bit 1 clear: still backward
    EXPECT_EQ(ram(0x4), 0x0u);
    EXPECT_EQ(ram(0x0), 0xFFFFFCu);
    EXPECT_EQ(ram(0x1FFFFC), 0x00FFFFFFu);
}

// ---- Channel 2: GPU block transfers ----

TEST_F(DmaTransfer, GpuBlockOf16WordsCompletes16CyclesLater)
{
    std::vector<uint32_t> words;
    for (int i = 0; i < 5; ++i) // five fills of 3 words, then a NOP
        words.insert(words.end(), {0x02000010u + static_cast<uint32_t>(i), static_cast<uint32_t>(i) << 16, 0x00100010u});
    words.push_back(0);
    set_ram_words(0x3000, words);
    wr(kDicr, kMasterEnable | irq_enable(2));
    psx_devices_service_to_now();
    // BCR 0x00010010 is one block of 16 words, matching the 5 * 3 + 1 words prepared. The words
    // move during the store; only the end of the transfer waits, one cycle per word.
    start(2, 0x3000, 0x00010010u, kStart | sync_mode(1) | kFromRam);
    const std::vector<std::string> log = gpu_test::oplog();
    ASSERT_EQ(log.size(), 5u) << "the words are at the GPU when the store returns";
    EXPECT_EQ(log[0].rfind("fill_rect(", 0), 0u);
    EXPECT_EQ(rd(madr(2)), 0x3040u) << "MADR after the last word";
    EXPECT_EQ(run_until([] { return !busy(2); }, 100), 16u);
    EXPECT_TRUE(dma_irq());
}

// The block count in the high half is 0. Unlike a zero BCR on channel 6, this does not stand for
// 65536.
TEST_F(DmaTransfer, GpuBlockWithAZeroHalfMovesNothingAndCompletesAtOnce)
{
    start(2, 0x3000, 0x00000010u, kStart | sync_mode(1) | kFromRam);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(gpu_test::oplog().empty());
}

TEST_F(DmaTransfer, GpuModeZeroSendsBcrLowWordsAndNamesTheirAddresses)
{
    set_ram_words(0x3100, {0xE1000123u, 0xE3000000u});
    psx_devices_service_to_now();
    start(2, 0x3100, 2, kStart | kFromRam);
    // The GPU keeps the address of the word that held the latest command, here the second one at
    // 0x3100 + 4.
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x3104u);
    EXPECT_EQ(run_until([] { return !busy(2); }, 100), 2u);
}

TEST_F(DmaTransfer, GpuToRamInBlockModeReadsGpuread)
{
    // Takes the recording backend out for this test, which works on real VRAM contents; SetUp
    // installs it again for the next one.
    gr_install(nullptr, GR_SOFTWARE);
    uint16_t *v = gpu_get_vram_ptr();
    v[10 * 1024 + 20] = 0x1111;
    v[10 * 1024 + 21] = 0x2222;
    v[10 * 1024 + 22] = 0x3333;
    v[10 * 1024 + 23] = 0x4444;
    // A VRAM-to-CPU copy from x 20, y 10, 4 pixels wide and 1 high. Two 16-bit pixels share a
    // GPUREAD word with the left one in the low half, so the four pixels give two words.
    for (uint32_t w : {0xC0000000u, 0x000A0014u, 0x00010004u})
        gpu_write_gp0(w);
    start(2, 0x5000, 0x00010002u, kStart | sync_mode(1));
    EXPECT_EQ(ram(0x5000), 0x22221111u);
    EXPECT_EQ(ram(0x5004), 0x44443333u);
    EXPECT_EQ(rd(madr(2)), 0x5008u);
}

// With the direction bit clear, sync modes 0 and 2 end without storing anything, and the guard
// word shows it.
TEST_F(DmaTransfer, GpuToRamOutsideBlockModeCompletesAtOnceWithoutWords)
{
    set_ram(0x5000, 0xDEADBEEFu);
    start(2, 0x5000, 4, kStart);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(ram(0x5000), 0xDEADBEEFu);
    start(2, 0x5000, 4, kStart | sync_mode(2));
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(ram(0x5000), 0xDEADBEEFu);
}

// ---- Channel 4: SPU ----

TEST_F(DmaTransfer, SpuTransferOf16WordsCompletes768CyclesLater)
{
    for (uint32_t i = 0; i < 16; ++i)
        set_ram(0x6000 + 4 * i, 0x100u + i);
    wr(kDicr, kMasterEnable | irq_enable(4));
    psx_devices_service_to_now();
    // The SPU port receives the 16 words inside this store; the channel then stays busy for 48
    // cycles per word, 768 in all.
    start(4, 0x6000, 0x00010010u, kStart | sync_mode(1) | kFromRam);
    ASSERT_EQ(ScriptedPorts::spu_written.size(), 16u);
    EXPECT_EQ(ScriptedPorts::spu_written[15], 0x10Fu);
    EXPECT_EQ(dma_cycles_to_internal_event(), 768u);
    EXPECT_EQ(run_until([] { return !busy(4); }, 1000), 768u);
    EXPECT_TRUE(dma_irq());
}

TEST_F(DmaTransfer, SpuToRamStoresTheSpuWordsAndLeavesMadrAfterThem)
{
    start(4, 0x6000, 0x00010004u, kStart | sync_mode(1));
    // The scripted SPU counts up from 0xA0000000, so the fourth word ends in 3 and sits at 0x6000
    // + 12.
    EXPECT_EQ(ram(0x6000), 0xA0000000u);
    EXPECT_EQ(ram(0x600C), 0xA0000003u);
    EXPECT_EQ(rd(madr(4)), 0x6010u);
}

TEST_F(DmaTransfer, SpuCompletionLookAheadFollowsTheEnables)
{
    start(4, 0x6000, 0x00010002u, kStart | sync_mode(1) | kFromRam);
    // The argument is an I_MASK value, in which bit 3 (8) is the DMA interrupt. The first
    // look-ahead depends on that mask alone and gives 2 * 48 = 96 cycles; the deliverable one also
    // needs both the channel enable and the master enable in DICR.
    EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu) << "I_MASK bit 3 clear";
    EXPECT_EQ(dma_cycles_to_irq(8), 96u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 0xFFFFFFFFu);
    wr(kDicr, irq_enable(4));
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 0xFFFFFFFFu);
    wr(kDicr, irq_enable(4) | kMasterEnable);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 96u);
}

// ---- Channel 5: PIO ----

TEST_F(DmaTransfer, PioToRamWritesZerosAndFromRamOnlyReads)
{
    set_ram_words(0x7000, {1, 2, 3});
    // Nothing is attached to this channel, so a transfer to RAM stores zeros. The third word lies
    // past the count of 2 and must keep its value.
    start(5, 0x7000, 2, kStart);
    EXPECT_EQ(ram(0x7000), 0u);
    EXPECT_EQ(ram(0x7004), 0u);
    EXPECT_EQ(ram(0x7008), 3u);
    EXPECT_EQ(rd(madr(5)), 0x7008u);
    EXPECT_FALSE(busy(5));
    set_ram(0x7000, 9);
    // In the other direction RAM is only read, and MADR stays at the start address instead of
    // moving past the block.
    start(5, 0x7000, 2, kStart | kFromRam);
    EXPECT_EQ(ram(0x7000), 9u);
    EXPECT_EQ(rd(madr(5)), 0x7000u);
}

TEST_F(DmaTransfer, BackwardStepWrapsInsideRam)
{
    // CHCR bit 1 selects the backward step. Three steps from 0x4 go to 0x0, 0x1FFFFC and 0x1FFFF8,
    // so MADR itself wraps at the 2 MB RAM size.
    start(5, 0x4, 3, kStart | 2u);
    EXPECT_EQ(rd(madr(5)), 0x1FFFF8u);
}

// ---- Channel 3: CD-ROM ----

TEST_F(DmaTransfer, CdromMovesOneWordPerCycleWhileTheDriveHasData)
{
    for (uint32_t i = 0; i < 8; ++i)
        ScriptedPorts::cd_words.push_back(0xC0DE0000u + i);
    ScriptedPorts::setloc_lba = 1234;
    wr(kDicr, kMasterEnable | irq_enable(3));
    psx_devices_service_to_now();
    // Unlike the GPU and SPU channels, this store only arms the transfer: the words move later,
    // one per cycle, as guest time advances.
    start(3, 0x8000, 0x00010008u, kStart | sync_mode(1));
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    EXPECT_EQ(ram(0x8000), 0u) << "no word moves inside the store";
    EXPECT_EQ(run_until([] { return !busy(3); }, 100), 8u);
    EXPECT_EQ(ram(0x8000), 0xC0DE0000u);
    EXPECT_EQ(ram(0x801C), 0xC0DE0007u);
    EXPECT_EQ(rd(madr(3)), 0x8020u);
    EXPECT_TRUE(dma_irq());
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    EXPECT_TRUE(page_dirty(0x8000)) << "CD-ROM words are marked as changed code";
    int32_t lba = 0;
    uint32_t address = 0, length = 0;
    // A finished transfer makes one log entry with the drive's LBA, the RAM address and the length
    // in bytes: 8 words are 32 bytes.
    ASSERT_EQ(cd_dma_log_get_total(), 1u);
    cd_dma_log_get_entry(0, &lba, &address, &length);
    EXPECT_EQ(lba, 1234);
    EXPECT_EQ(address, 0x8000u);
    EXPECT_EQ(length, 32u);
}

TEST_F(DmaTransfer, CdromWaitsWhileTheDriveHasNoDataAndWhileDpcrDisablesIt)
{
    start(3, 0x8000, 0x00010004u, kStart | sync_mode(1));
    // 0xFFFFFFFF means no event is due: with no data queued there is no cycle at which the
    // transfer could move on by itself.
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    advance(50);
    EXPECT_TRUE(busy(3));
    // Each channel has four DPCR bits with the enable on top, so channel 3 uses bit 3 * 4 + 3 =
    // 15.
    wr(kDpcr, kAllChannelsOn & ~(1u << 15));
    ScriptedPorts::cd_words = {1, 2}; // the drive's data arrives now
    psx_devices_service_to_now();
    advance(50);
    EXPECT_EQ(ram(0x8000), 0u) << "paused while DPCR bit 15 is clear";
    wr(kDpcr, kAllChannelsOn);
    advance(50);
    EXPECT_EQ(ram(0x8004), 2u);
    EXPECT_TRUE(busy(3)) << "two of four words";
    // The transfer keeps its place while it waits, so these two words go to 0x8008 and 0x800C and
    // complete the block of four.
    ScriptedPorts::cd_words = {3, 4};
    psx_devices_service_to_now();
    advance(50);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(ram(0x800C), 4u);
}

// The record keeps the first 16 and the last 16 words, oldest first. Of the words 0 to 39 the tail
// therefore starts at 40 - 16 = 24, and the end address is 0x9000 + 40 * 4 = 0x90A0.
TEST_F(DmaTransfer, CdromHistoryKeepsFirstAndLastWords)
{
    dma_debug_clear_cdrom_history();
    for (uint32_t i = 0; i < 40; ++i)
        ScriptedPorts::cd_words.push_back(i);
    psx_devices_service_to_now();
    start(3, 0x9000, 0x00010028u, kStart | sync_mode(1));
    run_until([] { return !busy(3); }, 100);
    const DmaCdromHistoryRecord *ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    const DmaCdromHistoryRecord &r = ring[0];
    EXPECT_EQ(r.start_addr, 0x9000u);
    EXPECT_EQ(r.end_addr, 0x90A0u);
    EXPECT_EQ(r.words, 40u);
    EXPECT_EQ(r.moved, 40u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.first_count, 16u);
    EXPECT_EQ(r.first_words[15], 15u);
    EXPECT_EQ(r.last_words[0], 24u);
    EXPECT_EQ(r.last_words[15], 39u);
    EXPECT_EQ(r.drive_start[0], 0x22u);
    EXPECT_EQ(r.drive_flags[1], 1u) << "data at the start";
    EXPECT_EQ(r.drive_flags[2], 0u) << "none left at the end";
}

TEST_F(DmaTransfer, CancelledCdromTransferClosesItsHistoryEntry)
{
    dma_debug_clear_cdrom_history();
    start(3, 0x9000, 0x00010010u, kStart | sync_mode(1));
    // Writing CHCR with the start bit clear cancels the transfer. Its history record stays in the
    // ring with completed at 0, so it can be told from a finished one.
    wr(chcr(3), sync_mode(1));
    const DmaCdromHistoryRecord *ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    EXPECT_EQ(ring[0].completed, 0u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaTransfer, CdromStartWithSectorSizeZeroCompletesAtOnce)
{
    ScriptedPorts::sector_words = 0;
    wr(kDicr, kMasterEnable | irq_enable(3));
    // A BCR of 0 takes the word count from the drive's sector size. That is 0 here too, so there
    // is nothing to wait for and the channel completes with its interrupt.
    start(3, 0x9000, 0, kStart);
    EXPECT_FALSE(busy(3));
    EXPECT_TRUE(dma_irq());
}

TEST_F(DmaTransfer, CdromCountFromTheSectorSize)
{
    ScriptedPorts::sector_words = 3;
    // One word more than the sector size of 3; it must stay in the queue and leave 0x900C
    // untouched.
    ScriptedPorts::cd_words = {7, 8, 9, 10};
    psx_devices_service_to_now();
    start(3, 0x9000, 0x00050000u, kStart | sync_mode(1)); // BCR low 0: the sector size, not 5 blocks
    run_until([] { return !busy(3); }, 100);
    EXPECT_EQ(ram(0x9008), 9u);
    EXPECT_EQ(ram(0x900C), 0u);
    EXPECT_EQ(ScriptedPorts::cd_words.size(), 1u);
}

TEST_F(DmaTransfer, CdromFromRamIsRefused)
{
    wr(kDicr, kMasterEnable | irq_enable(3));
    // A start towards the drive is dropped rather than completed: the start and trigger bits are
    // cleared, the direction bit stays, and no interrupt is raised even though it is enabled.
    start(3, 0x9000, 4, kStart | 0x10000000u | kFromRam);
    EXPECT_EQ(rd(chcr(3)), kFromRam);
    EXPECT_FALSE(dma_irq());
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaTransfer, CdromTurnedAroundMidTransferEnds)
{
    ScriptedPorts::cd_words = {1};
    start(3, 0x9000, 0x00010004u, kStart | sync_mode(1));
    // The mask covers the low byte only, so the direction bit flips while the start bit stays set.
    // The controller reports an event one cycle ahead and ends the transfer there instead of
    // leaving the channel busy.
    dma_write_masked(chcr(3), kFromRam, 0x000000FFu); // bit 24 not in the mask
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    advance(2);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

// ---- Host CD-ROM writes and the CD DMA log ----

TEST_F(DmaTransfer, HostCdromWriteOfNothingAndUnalignedAddresses)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t gen = g_dirty_ram_code_gen;
    // An empty write succeeds but neither advances the code generation nor adds a log entry.
    EXPECT_EQ(dma_host_cdrom_write(0x80010000u, bytes, 0, 5), 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen);
    EXPECT_EQ(cd_dma_log_get_total(), 0u);
    // The address is checked even when the length is 0. The calls after it are refused for a
    // length that is no multiple of 4, a null source, and a block of which only the first 4 of 8
    // bytes fit in RAM.
    EXPECT_EQ(dma_host_cdrom_write(0x80010002u, bytes, 0, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x80010000u, bytes, 6, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x80010000u, nullptr, 8, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x801FFFFCu, bytes, 8, 5), 0) << "past the end of RAM";
}

TEST_F(DmaTransfer, HostCdromWriteStoresMarksAndLogs)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(dma_host_cdrom_write(0x80023000u, bytes, 8, 77), 1);
    EXPECT_EQ(ram(0x23000), 0x04030201u);
    EXPECT_EQ(ram(0x23004), 0x08070605u);
    EXPECT_TRUE(page_dirty(0x23000));
    // The depth and the current channel are back at their idle values after the write.
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, 0xFFFFFFFFu);
    int32_t lba = 0;
    uint32_t address = 0, length = 0;
    cd_dma_log_get_entry(0, &lba, &address, &length);
    EXPECT_EQ(lba, 77);
    EXPECT_EQ(address, 0x23000u);
    EXPECT_EQ(length, 8u);
    // A host write leaves channel 3 idle and sets no DICR flag, so the guest is not told of a
    // completed transfer.
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(rd(kDicr), 0u);
    ASSERT_EQ(dma_host_cdrom_write(0x801C0000u, bytes, 8, 78), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 1u) << "the window 0x1C0000-0x1FFFFF is not logged";
    ASSERT_EQ(dma_host_cdrom_write(0x80024000u, bytes, 8, -1), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 1u) << "no LBA, no log entry";
}

// The log is a ring of 65536 entries addressed by running number. After 70000 writes the oldest
// one kept is 70000 - 65536 = 4464. A number that was overwritten or not yet reached reads as LBA
// -1, and the address and length outputs may be null.
TEST_F(DmaTransfer, CdLogHoldsTheNewest65536Blocks)
{
    const uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < 70000; ++i)
        ASSERT_EQ(dma_host_cdrom_write(0x80030000u, bytes, 4, static_cast<int32_t>(i)), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 70000u);
    int32_t lba = 0;
    uint32_t address = 0, length = 0;
    cd_dma_log_get_entry(0, &lba, &address, &length);
    EXPECT_EQ(lba, -1);
    cd_dma_log_get_entry(69999, &lba, &address, &length);
    EXPECT_EQ(lba, 69999);
    EXPECT_EQ(address, 0x30000u);
    EXPECT_EQ(length, 4u);
    cd_dma_log_get_entry(70000 - 65536, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, 70000 - 65536);
    cd_dma_log_get_entry(70000 - 65537, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, -1);
    cd_dma_log_get_entry(70000, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, -1);
}

// ---- Globals while words move ----

uint32_t s_seen_ch = 0;
int32_t s_seen_depth = 0;
// Samples the globals from inside the port call, because they are back at their idle values once
// the store returns.
uint32_t spy_spu_write(uint32_t)
{
    s_seen_ch = g_dma_cur_ch;
    s_seen_depth = g_dma_exec_depth;
    return 0;
}

TEST_F(DmaTransfer, CurrentChannelGlobalsNameTheChannelWhileItWorks)
{
    // A changed copy, so the shared port table stays as it is for the other tests.
    DmaDevicePorts ports = ScriptedPorts::kTable;
    ports.spu_write = spy_spu_write;
    dma_install_device_ports(&ports);
    g_debug_last_store_pc = 0x80012340u;
    start(4, 0x6000, 1, kStart | kFromRam);
    EXPECT_EQ(s_seen_ch, 4u);
    EXPECT_EQ(s_seen_depth, 1);
    EXPECT_EQ(g_dma_cur_ch, 0xFFFFFFFFu);
    EXPECT_EQ(g_dma_exec_depth, 0);
    DmaDebugState state;
    dma_debug_get_state(&state);
    EXPECT_EQ(state.dpcr, kAllChannelsOn);
    // The word has already reached the SPU port, yet the channel counts as busy with one word
    // remaining until its 48 cycles have passed.
    EXPECT_EQ(state.ch[4].busy, 1u);
    EXPECT_EQ(state.ch[4].remaining, 1u);
    EXPECT_EQ(state.ch[4].cycles, 48u);
}

uint32_t s_seen_initiator = 0;
uint32_t spy_initiator(uint32_t)
{
    s_seen_initiator = g_dma_initiator_pc;
    return 0;
}

uint32_t s_seen_cd_initiator = 0;
uint32_t spy_cd_read()
{
    s_seen_cd_initiator = g_dma_initiator_pc;
    return ScriptedPorts::read();
}

// Channel 4 moves its word inside the starting store, channel 3 later during device service. By
// then the last store PC is a different one, so the initiator has to be remembered from when the
// transfer started.
TEST_F(DmaTransfer, WordsMovedLaterNameTheStoreThatStartedThem)
{
    DmaDevicePorts ports = ScriptedPorts::kTable;
    ports.spu_write = spy_initiator;
    ports.cdrom_read = spy_cd_read;
    dma_install_device_ports(&ports);
    g_debug_last_store_pc = 0x80055550u;
    start(4, 0x6000, 1, kStart | kFromRam);
    EXPECT_EQ(s_seen_initiator, 0x80055550u);
    ScriptedPorts::cd_words = {1, 2};
    g_debug_last_store_pc = 0x80066660u;
    start(3, 0x9000, 2, kStart);
    g_debug_last_store_pc = 0x80077770u;
    const DmaCdromHistoryRecord *ring = nullptr;
    run_until([] { return !busy(3); }, 100);
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    EXPECT_EQ(ring[0].store_pc, 0x80066660u);
    EXPECT_EQ(s_seen_cd_initiator, 0x80066660u) << "during device service, after another store";
    EXPECT_EQ(g_dma_initiator_pc, 0u) << "restored once no transfer moves words";
}

} // namespace
