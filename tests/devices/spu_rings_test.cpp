// SPU rings: the CD input ring and its save-state section, the output ring
// with its drop count, the host's output gate and the PCM overlay.
#include "spu_test_support.h"

#include <numeric>

namespace {

using namespace spu_test;

// Checks the two audio rings through their public calls, then sound-RAM access by DMA and peek. CD
// frames are pushed in, taken out by the mixer or by pop_cd, and can be saved and restored as a
// byte section; mixed frames pass the gate and the overlay on their way to the output ring. Frames
// carry counting values, so a lost, repeated or reordered frame shows in the samples. Time moves
// only when a test advances it, which makes frame counts exact.
constexpr uint32_t kCdRing = 352800;
constexpr uint32_t kOutRing = 16384;

// n frames whose left sample counts up from `first` and right is negated.
std::vector<int16_t> counting_frames(uint32_t n, int32_t first = 1)
{
    // Left and right are interleaved, two samples per frame. Counts above 32767 wrap in the cast,
    // so long runs repeat values every 65,536 frames.
    std::vector<int16_t> f(size_t(2) * n);
    for (uint32_t i = 0; i < n; ++i) {
        f[2 * i] = static_cast<int16_t>(first + int32_t(i));
        f[2 * i + 1] = static_cast<int16_t>(-(first + int32_t(i)));
    }
    return f;
}

class SpuRings : public SpuTest {
protected:
    void TearDown() override
    {
        // The gate and overlay are function pointers held by the SPU, so they are removed here to
        // keep them out of the tests that follow.
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        SpuTest::TearDown();
    }

    static void push(const std::vector<int16_t> &f) { spu_cd_audio_push(f.data(), int32_t(f.size() / 2)); }

    // The CD frames as the mixer takes them, one per output frame.
    static std::vector<int16_t> pop_cd(uint32_t n)
    {
        // Asks for one frame at a time with the last argument false, so running past the held
        // frames is not counted as underflow.
        std::vector<int16_t> out(size_t(2) * n);
        for (uint32_t i = 0; i < n; ++i)
            spu_cd_audio_pop(reinterpret_cast<int16_t(*)[2]>(&out[2 * i]), 1, false);
        return out;
    }
};

// ---- CD ring ----
TEST_F(SpuRings, CdPushesKeepTheNewestAndCountWhatTheyDiscard)
{
    // first_left is the left sample of the oldest frame that survives, and overflow the number of
    // frames discarded.
    struct Case {
        uint32_t held, pushed, overflow, first_left;
    };
    // A ring-full and one more keeps the last 352,800; ten into a ring
    // holding 352,795 discard the five oldest held.
    for (const Case &c : {Case{0, kCdRing + 1, 1, 2}, Case{kCdRing - 5, 10, 5, 6}, Case{100, 200, 0, 1}}) {
        spu_cd_audio_reset();
        if (c.held)
            push(counting_frames(c.held));
        // Continues the count where the held frames stopped. With 352,795 held, ten more make
        // 352,805, so five go and the oldest left is number 6.
        push(counting_frames(c.pushed, int32_t(c.held) + 1));
        EXPECT_EQ(spu_cd_audio_buffered_frames(), std::min(c.held + c.pushed, kCdRing)) << c.held;
        EXPECT_EQ(spu_cd_audio_overflow_frames(), c.overflow) << c.held;
        // The pushed total includes the frames that were later discarded.
        EXPECT_EQ(spu_cd_audio_pushed_frames(), uint64_t(c.held) + c.pushed) << c.held;
        EXPECT_EQ(static_cast<uint16_t>(pop_cd(1)[0]), static_cast<uint16_t>(c.first_left)) << c.held;
    }
}

TEST_F(SpuRings, AnEmptyPushStillCatchesTheMixerUp)
{
    // Three frames are due. A null pointer and, further down, a count of 0 add nothing to the
    // ring, yet both calls must first run the mixer up to the present.
    advance(3 * kSpuFrameCycles);
    spu_cd_audio_push(nullptr, 10);
    EXPECT_EQ(g_spu_mixer.render_frames, 3u);
    advance(kSpuFrameCycles);
    const int16_t frame[2] = {1, 2};
    spu_cd_audio_push(frame, 0);
    EXPECT_EQ(g_spu_mixer.render_frames, 4u);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 0u);
}

TEST_F(SpuRings, CdSectionLengthMustMatchItsCount)
{
    // The section is a 4-byte little-endian frame count, then 4 bytes per frame: two frames need 4
    // + 2 * 4 = 12 bytes. A length of 8 disagrees with the count, and 3 cannot even hold it.
    uint8_t section[12] = {2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    EXPECT_EQ(spu_cd_snapshot_read(section, 8), 0);
    EXPECT_EQ(spu_cd_snapshot_read(section, 3), 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 12), 0);
    uint8_t too_many[4] = {0x21, 0x62, 0x05, 0}; // 352,801
    EXPECT_EQ(spu_cd_snapshot_read(too_many, 4), 0);
    EXPECT_EQ(spu_cd_audio_buffered_frames(), 0u) << "refused sections change nothing";
    ASSERT_EQ(spu_cd_snapshot_read(section, 12), 1);
    EXPECT_EQ(pop_cd(2), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST_F(SpuRings, CdSectionWrittenAcrossTheRingsEndReadsBackInOrder)
{
    push(counting_frames(kCdRing - 3));
    // Frames 352,796 and 352,797 stay. Three slots are left before the ring's end, so the fourth
    // frame pushed next goes to its start.
    pop_cd(kCdRing - 5); // two held; the next push wraps
    push(counting_frames(4, 1000));
    ASSERT_EQ(spu_cd_snapshot_bytes(), 4u + 4 * 6);
    std::vector<uint8_t> section(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(section.data());

    spu_cd_audio_reset();
    ASSERT_EQ(spu_cd_snapshot_read(section.data(), uint32_t(section.size())), 1);
    // Writing the restored ring out again must give the same bytes, wherever the frames now lie in
    // it.
    std::vector<uint8_t> again(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(again.data());
    EXPECT_EQ(again, section);
    const std::vector<int16_t> frames = pop_cd(6);
    // The first held frame is number 352,796, cut to 16 bits. The third and sixth frames are the
    // first and last of the second push, 1000 and 1003.
    EXPECT_EQ(frames[0], int16_t(kCdRing - 4));
    EXPECT_EQ(frames[4], 1000);
    EXPECT_EQ(frames[10], 1003);
}

// A chunk's pop of n frames is n pops of one: across the ring's end, past
// what is held (silence, counted as underflow only when wanted after a
// push), and of nothing.
TEST_F(SpuRings, ARunOfCdPopsIsThatManySinglePops)
{
    struct Case {
        uint32_t held_before_wrap; // frames popped so that the held ones wrap
        uint32_t held, n;
        bool pushed, wanted;
    };
    // Popping 352,797 frames first leaves three slots before the end, so seven held frames wrap.
    // The rows then take fewer than held, exactly as many, and more, with and without underflow
    // counting.
    const Case cases[] = {{kCdRing - 3, 7, 5, true, true}, {kCdRing - 3, 7, 7, true, true},
                          {kCdRing - 3, 7, 12, true, true}, {kCdRing - 3, 7, 12, true, false},
                          {0, 0, 9, false, true},          {0, 2048, 2048, true, true}};
    for (const Case &c : cases) {
        std::vector<int16_t> results[2];
        uint64_t underflow[2];
        uint32_t left[2];
        // Run 0 pops all n frames in one call and run 1 pops them singly, both from a freshly
        // rebuilt ring.
        for (int run = 0; run < 2; ++run) {
            spu_cd_audio_reset();
            if (c.held_before_wrap) {
                push(counting_frames(c.held_before_wrap));
                pop_cd(c.held_before_wrap);
            }
            if (c.pushed)
                push(counting_frames(c.held, 500));
            // Prefilled with 77, so a frame that one run writes and the other leaves alone makes
            // the results differ.
            std::vector<int16_t> out(size_t(2) * c.n, 77);
            int16_t(*frames)[2] = reinterpret_cast<int16_t(*)[2]>(out.data());
            if (run == 0)
                spu_cd_audio_pop(frames, c.n, c.wanted);
            else
                for (uint32_t i = 0; i < c.n; ++i)
                    spu_cd_audio_pop(frames + i, 1, c.wanted);
            results[run] = out;
            underflow[run] = spu_cd_audio_underflow_frames();
            left[run] = spu_cd_audio_buffered_frames();
        }
        EXPECT_EQ(results[0], results[1]) << c.held << " " << c.n;
        EXPECT_EQ(underflow[0], underflow[1]) << c.held << " " << c.n;
        EXPECT_EQ(left[0], left[1]) << c.held << " " << c.n;
        // Seven held and twelve wanted gives 5. The count stays 0 if nothing was pushed since the
        // reset or the caller did not want the audio.
        EXPECT_EQ(underflow[0], c.pushed && c.wanted && c.n > c.held ? c.n - c.held : 0u) << c.held << " " << c.n;
        if (c.held && c.n) {
            EXPECT_EQ(results[0][0], 500) << c.held << " " << c.n;
        }
    }
}

// ---- Output ring ----
TEST_F(SpuRings, PopsTakeWhatIsQueued)
{
    wr(0x1AA, kEnable);
    frames(40);
    std::vector<int16_t> out(200);
    // Counts are in frames, so 100 frames need the 200 samples of the buffer. The return value is
    // what was queued, here 40.
    EXPECT_EQ(spu_output_pop(out.data(), 100), 40u);
    EXPECT_EQ(spu_output_pop(out.data(), 100), 0u);
    EXPECT_EQ(spu_output_pop(nullptr, 100), 0u);
}

TEST_F(SpuRings, MixingWithNoConsumerKeepsTheNewest)
{
    // The drop count is compared with this starting value because it runs on across resets and may
    // hold drops from earlier tests.
    const uint64_t drops = spu_output_overflow_drops();
    frames(20000);
    EXPECT_EQ(spu_output_available(), kOutRing);
    // 20,000 frames into a ring of 16,384 push out the 3,616 oldest.
    EXPECT_EQ(spu_output_overflow_drops() - drops, 3616u);
    spu_output_drop(100);
    EXPECT_EQ(spu_output_available(), kOutRing - 100);
    spu_output_flush();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_output_overflow_drops() - drops, 3616u) << "flushing is no drop";
    spu_init();
    EXPECT_EQ(spu_output_overflow_drops() - drops, 3616u) << "the drop count survives a reset";
}

TEST_F(SpuRings, QueuedFramesAreTheMixersInOrder)
{
    // CD audio through a silent SPU: the output is the CD input at full
    // CD volume and main volume, one frame each.
    wr(0x180, 0x3FFF);
    // Main volume registers count double, so 0x3FFF gives the 0x7FFE used in the expected value
    // below.
    wr(0x182, 0x3FFF);
    wr(0x1B0, 0x7FFF);
    wr(0x1B2, 0x7FFF);
    wr(0x1AA, kEnable | SPU_CNT_CD_ENABLE);
    push(counting_frames(2500, 100));
    frames(2500); // two chunks
    std::vector<int16_t> out(2 * 2500);
    ASSERT_EQ(spu_output_pop(out.data(), 2500), 2500u);
    for (uint32_t i = 0; i < 2500; i += 499) {
        // Each volume step truncates on its own, so they cannot be merged into one. For i = 0, 100
        // * 0x7FFF >> 15 is 99, and 99 * 0x7FFE >> 15 is 98.
        const int32_t cd = (100 + int32_t(i)) * 0x7FFF >> 15;
        EXPECT_EQ(out[2 * i], cd * 0x7FFE >> 15) << i;
    }
}

// The gate takes no argument, so the test steers it through this flag; true holds the output back.
bool s_suppress = false;
bool gate() { return s_suppress; }

TEST_F(SpuRings, TheGateHoldsOutputBackForAWholeCatchUp)
{
    spu_set_output_gate(gate);
    s_suppress = true;
    frames(10);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_spu_mixer.render_frames, 10u) << "the mixer still runs";
    s_suppress = false;
    frames(10);
    // Ten, not twenty: the frames mixed while the gate was closed are discarded, not queued for
    // later.
    EXPECT_EQ(spu_output_available(), 10u);
}

void negate(int16_t *frames, int32_t n)
{
    // The extra -1 turns silence into -1, which makes the overlay visible, and keeps -32768 in
    // range: it becomes 32767.
    for (int32_t i = 0; i < 2 * n; ++i)
        frames[i] = static_cast<int16_t>(-frames[i] - 1);
}

uint64_t sounding_out_frames()
{
    AudioTraceStats stats;
    audio_trace_get_stats(&stats);
    return stats.nonzero[AUDIO_TAP_SPU_OUT];
}

TEST_F(SpuRings, TheOverlayChangesWhatIsTracedAndQueued)
{
    spu_set_pcm_overlay(negate);
    // Trace totals may already hold frames from earlier mixing, so the test compares differences.
    const uint64_t before = audio_trace_tap_total(AUDIO_TAP_SPU_OUT), sounding = sounding_out_frames();
    frames(5);
    std::vector<int16_t> out(10);
    ASSERT_EQ(spu_output_pop(out.data(), 5), 5u);
    EXPECT_EQ(out, std::vector<int16_t>(10, -1)) << "silence turned into -1 by the overlay";
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT) - before, 5u);
    EXPECT_EQ(sounding_out_frames() - sounding, 5u) << "the output tap measures the overlaid frames, not the silence";
    EXPECT_EQ(g_spu_mixer.nonzero_frames, 0u) << "the counters see the mix before the overlay";
    // Without the overlay the next silent frame must come out as 0 again.
    spu_set_pcm_overlay(nullptr);
    frames(1);
    spu_output_pop(out.data(), 1);
    EXPECT_EQ(out[0], 0);
}

// ---- Sound RAM ----
TEST_F(SpuRings, DmaWriteAtTheEndStoresNothingAndWraps)
{
    wr(0x1A6, 0xFFFF); // transfer address 0x7FFF8
    spu_dma_write(0x11111111);
    EXPECT_EQ(spu_dma_write(0x22222222), 0u) << "the word at 0x7FFFC fits";
    EXPECT_EQ(ram_half(0x7FFFC), 0x2222);
    // Two bytes remain before the end, too few for a 4-byte word. The address still moves on:
    // 0x7FFFE + 4 wraps to 2.
    g_spu.transfer_addr = 0x7FFFE;
    EXPECT_EQ(spu_dma_write(0xABCDABCD), 2u);
    EXPECT_EQ(ram_half(0x7FFFE), 0x2222) << "a word crossing the end is dropped whole";
    EXPECT_EQ(ram_half(0), 0);
    g_spu.transfer_addr = 0x7FFFE;
    // A read across the end gives 0 although 0x7FFFE holds 0x2222, and it advances the address
    // just as the write did.
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(g_spu.transfer_addr, 2u);
}

TEST_F(SpuRings, DmaWordSpanningTheIrqUnitRaisesOnce)
{
    wr(0x1A4, 0x0201); // unit at byte 0x1008
    wr(0x1AA, kEnable | SPU_CNT_IRQ_ENABLE);
    // The word covers 0x1006-0x1009: its first half lies before the unit and its second half
    // inside, so both halves have to be compared.
    g_spu.transfer_addr = 0x1006;
    spu_dma_write(0);
    EXPECT_TRUE(irq_raised());
    // Clears the pending bit alone. The write at 0x100A and the read at 0x1008 both touch the
    // unit, but the SPU's own flag is still set.
    i_stat = 0;
    spu_dma_write(0);
    g_spu.transfer_addr = 0x1008;
    spu_dma_read();
    EXPECT_FALSE(irq_raised()) << "the flag stays set until SPUCNT bit 6 is cleared";
}

TEST_F(SpuRings, PeekCopiesUpToTheEnd)
{
    // Fills the last 16 bytes of sound RAM with 1 to 16.
    std::iota(&g_spu.spu_ram[0x7FFF0], &g_spu.spu_ram[0x80000], uint8_t(1));
    uint8_t out[64] = {};
    // Of the 64 bytes asked for, the 16 up to the end are copied and the rest of the buffer stays
    // untouched. A start at the end itself, or a null buffer, copies nothing.
    EXPECT_EQ(spu_ram_peek(0x7FFF0, out, sizeof out), 16u);
    EXPECT_EQ(out[15], 16);
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(spu_ram_peek(0x80000, out, 4), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
    EXPECT_EQ(spu_get_ram_ptr(), spu_get_ram());
    EXPECT_EQ(spu_dma_ready(), 1);
}

} // namespace
