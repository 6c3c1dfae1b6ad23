// Blocks longer than all of RAM (0x80000 words): the process goes on, the
// block moves its first 0x80000 words and completes as any other, and the
// controller counts it and reports the first since power-on.
#include "dma_test_support.h"

#include "gpu/gpu_ports.h"

#include <string>

using namespace dma_test;

namespace {

// Starts blocks around and beyond 0x80000 words on several channels and compares what moved, when
// the channel completed and what the controller counted. In sync mode 1 the length is the low half
// of BCR times the high half, where a low half of 0 stands for 0x10000. Channels 2, 4 and 5 move
// their words within the CHCR store, while 0 and 3 only record how much remains.
constexpr uint32_t kLimit = 0x80000u;

class DmaOverlongBlock : public DmaTest {
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
    }

    static DmaDebugChannel channel_state(uint32_t ch)
    {
        DmaDebugState s{};
        dma_debug_get_state(&s);
        return s.ch[ch];
    }

    static size_t occurrences(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // Resuming at at + 1 steps past the match just counted, so the search ends.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(DmaOverlongBlock, SpuBlockFromRamMovesTheLimitAndCompletes)
{
    wr(kDicr, kMasterEnable | irq_enable(4));
    psx_devices_service_to_now();
    start(4, 0x6000, 0x00110000u | 0x8000u, kStart | sync_mode(1) | kFromRam); // 0x88000 words
    EXPECT_EQ(ScriptedPorts::spu_written.size(), kLimit);
    EXPECT_EQ(dma_debug_overlong_blocks(), 1u);
    EXPECT_TRUE(busy(4)) << "completes after the words it moved";
    // The delay follows the words moved and not the 0x88000 asked for: 0x80000 x 48 = 25165824
    // cycles. Stopping one cycle short below pins the completion to the exact cycle.
    const uint32_t cost = kLimit * 48u;
    EXPECT_EQ(dma_cycles_to_internal_event(), cost);
    advance(cost - 1);
    EXPECT_TRUE(busy(4));
    advance(1);
    EXPECT_FALSE(busy(4));
    EXPECT_TRUE(dma_irq());
    EXPECT_EQ(rd(kDicr) & flag(4), flag(4));
}

TEST_F(DmaOverlongBlock, SpuBlockToRamWritesAllOfRamOnceAndNoMore)
{
    start(4, 0x1000, 0x00100000u, kStart | sync_mode(1)); // 0x10000 x 16 words
    EXPECT_EQ(dma_debug_overlong_blocks(), 1u);
    EXPECT_EQ(ScriptedPorts::spu_next, 0xA0000000u + kLimit) << "words read from the SPU";
    // From 0x1000 the block wraps at the end of RAM and finishes at 0x0FFC, just below its start.
    // The full 0x100000 words would go round twice and overwrite 0x1000.
    EXPECT_EQ(ram(0x1000), 0xA0000000u) << "the first word is not written over again";
    EXPECT_EQ(ram(0x0FFC), 0xA0000000u + kLimit - 1) << "the last word, after wrapping";
    EXPECT_EQ(rd(madr(4)), 0x1000u) << "MADR went once around RAM";
}

TEST_F(DmaOverlongBlock, GpuBlockSendsTheLimitAndCompletesThatManyCyclesLater)
{
    const uint64_t words_before = gpu_get_gp0_count();
    start(2, 0x2000, 0x0009FFFFu, kStart | sync_mode(1) | kFromRam); // 0x8FFF7 words
    EXPECT_EQ(gpu_get_gp0_count() - words_before, kLimit);
    EXPECT_EQ(dma_debug_overlong_blocks(), 1u);
    // 0x80000 words are 0x200000 bytes, one full round of RAM, so the address is back where it
    // began.
    EXPECT_EQ(rd(madr(2)), 0x2000u);
    EXPECT_EQ(dma_cycles_to_internal_event(), kLimit);
    EXPECT_EQ(run_until([] { return !busy(2); }, kLimit + 10), static_cast<uint64_t>(kLimit));
}

TEST_F(DmaOverlongBlock, AsynchronousChannelsTakeTheLimitAsTheirLength)
{
    start(0, 0x3000, 0x0009FFFFu, kStart | sync_mode(1) | kFromRam);
    start(3, 0x4000, 0x0009FFFFu, kStart | sync_mode(1));
    EXPECT_EQ(dma_debug_overlong_blocks(), 2u);
    const DmaDebugChannel mdec_in = channel_state(0);
    EXPECT_EQ(mdec_in.busy, 1u);
    EXPECT_EQ(mdec_in.remaining, kLimit);
    const DmaDebugChannel cd = channel_state(3);
    EXPECT_EQ(cd.busy, 1u);
    EXPECT_EQ(cd.remaining, kLimit);
    // Both channels are still busy, so they are cancelled before the test ends.
    wr(chcr(0), 0);
    wr(chcr(3), 0);
}

// 0x10000 x 8 is 0x80000, so a block is overlong only when it is longer than the limit, not when
// it equals it.
TEST_F(DmaOverlongBlock, ExactlyTheLimitIsAnOrdinaryBlock)
{
    start(4, 0x1000, 0x00080000u, kStart | sync_mode(1)); // 0x10000 x 8 words
    EXPECT_EQ(dma_debug_overlong_blocks(), 0u);
    EXPECT_EQ(ScriptedPorts::spu_next, 0xA0000000u + kLimit);
}

TEST_F(DmaOverlongBlock, OnlyTheFirstSincePowerOnIsReported)
{
    testing::internal::CaptureStderr();
    start(5, 0x1000, 0x00100000u, kStart | sync_mode(1));
    start(5, 0x1000, 0x00200000u, kStart | sync_mode(1));
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dma_debug_overlong_blocks(), 2u);
    EXPECT_EQ(occurrences(first, "cut to 0x80000"), 1u) << first;
    EXPECT_NE(first.find("ch5 block of 0x100000 words"), std::string::npos) << first;
    EXPECT_FALSE(busy(5));

    // Power-on clears the count and lets the report appear again. It also puts DPCR back to its
    // reset value, so the channels must be enabled before the next start.
    dma_init();
    wr(kDpcr, kAllChannelsOn);
    EXPECT_EQ(dma_debug_overlong_blocks(), 0u);
    testing::internal::CaptureStderr();
    start(5, 0x1000, 0x00100000u, kStart | sync_mode(1));
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(again, "cut to 0x80000"), 1u) << "reported again after power-on";
}

} // namespace
