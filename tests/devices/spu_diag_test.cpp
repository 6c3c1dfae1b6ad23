// The audio trace (tap counters, the event ring and its counters) and the
// SPU's diagnostics (the voice event ring and the debug records).
#include "spu_test_support.h"

#include "devices/spu/spu_diag.h"

#include <vector>

namespace {

using namespace spu_test;

// The trace is global to the process, so it is cleared on both sides of each test; counters and
// sequence numbers then start at 0.
class AudioTrace : public ::testing::Test {
protected:
    void SetUp() override { audio_trace_init(); }
    void TearDown() override { audio_trace_init(); }
};

// A frame counts once, whichever channel is set. It is audible when either magnitude is above 256,
// so 256 is not and 257 is. The peak of -32768 is 32768, which no int16_t can hold, so the
// magnitude has to be taken in a wider type.
TEST_F(AudioTrace, FramesCountAsNonzeroAudibleAndPeak)
{
    struct Case {
        int16_t l, r;
        uint64_t nonzero, audible;
        uint32_t peak;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},       {-300, 0, 1, 1, 300},     {0, 256, 1, 0, 256},
        {0, 257, 1, 1, 257},   {-32768, 0, 1, 1, 32768}, {1, -1, 1, 0, 1},
    };
    for (const Case &c : cases) {
        // Counters and peak add up over calls, so each case needs a fresh trace.
        audio_trace_init();
        const int16_t frame[2] = {c.l, c.r};
        audio_trace_pcm(AUDIO_TAP_HOST, frame, 1);
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        EXPECT_EQ(s.frames[AUDIO_TAP_HOST], 1u) << c.l << "," << c.r;
        EXPECT_EQ(s.nonzero[AUDIO_TAP_HOST], c.nonzero) << c.l << "," << c.r;
        EXPECT_EQ(s.audible[AUDIO_TAP_HOST], c.audible) << c.l << "," << c.r;
        EXPECT_EQ(s.peak[AUDIO_TAP_HOST], c.peak) << c.l << "," << c.r;
    }
    const int16_t frame[2] = {5, 5};
    // A tap out of range, a null buffer and a count of zero are all ignored: the total stays at
    // the one frame of the last case.
    audio_trace_pcm(4, frame, 1);
    audio_trace_pcm(AUDIO_TAP_HOST, nullptr, 1);
    audio_trace_pcm(AUDIO_TAP_HOST, frame, 0);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 1u);
    EXPECT_EQ(audio_trace_tap_total(4), 0u);
}

// Runs the same sequence twice, once with 37 real zero frames and once with the silence call, and
// wants equal statistics for each tap. The loud frame in front shows that silence adds to the
// frame count, 1 + 37 = 38, without lowering the peak of 2000.
TEST_F(AudioTrace, SilenceCountsAsThatManyZeroFrames)
{
    const int16_t loud[2] = {-1000, 2000};
    const std::vector<int16_t> zeros(2 * 37, 0);
    AudioTraceStats pcm, silence;
    for (AudioTraceStats *s : {&pcm, &silence}) {
        audio_trace_init();
        audio_trace_pcm(AUDIO_TAP_VOICE_SUM, loud, 1);
        if (s == &pcm)
            audio_trace_pcm(AUDIO_TAP_VOICE_SUM, zeros.data(), 37);
        else
            audio_trace_silence(AUDIO_TAP_VOICE_SUM, 37);
        // Both calls must count nothing; they are made in both runs, so the comparison stays even.
        audio_trace_silence(4, 5);
        audio_trace_silence(AUDIO_TAP_HOST, 0);
        audio_trace_get_stats(s);
    }
    for (int tap = 0; tap < AUDIO_TAP_COUNT; ++tap) {
        EXPECT_EQ(silence.frames[tap], pcm.frames[tap]) << tap;
        EXPECT_EQ(silence.nonzero[tap], pcm.nonzero[tap]) << tap;
        EXPECT_EQ(silence.audible[tap], pcm.audible[tap]) << tap;
        EXPECT_EQ(silence.peak[tap], pcm.peak[tap]) << tap;
    }
    EXPECT_EQ(silence.frames[AUDIO_TAP_VOICE_SUM], 38u);
    EXPECT_EQ(silence.peak[AUDIO_TAP_VOICE_SUM], 2000u);
}

// The copy is limited by the room given and by the events held. Asking for 10 yields all three;
// asking for 2 yields numbers 1 and 2, the newest, still in the order they happened. Each event
// carries the frame number noted last.
TEST_F(AudioTrace, EventsCopyTheNewestOldestFirst)
{
    audio_trace_note_frame(77);
    for (uint32_t i = 0; i < 3; ++i)
        audio_trace_event(AUDIO_EV_DMA, i, 10 * i);
    AudioTraceEvent e[10];
    ASSERT_EQ(audio_trace_events_get(e, 10), 3u);
    EXPECT_EQ(e[0].seq, 0u);
    EXPECT_EQ(e[2].a, 2u);
    EXPECT_EQ(e[2].b, 20u);
    EXPECT_EQ(e[2].kind, AUDIO_EV_DMA);
    EXPECT_EQ(e[1].frame, 77u);
    ASSERT_EQ(audio_trace_events_get(e, 2), 2u);
    EXPECT_EQ(e[0].seq, 1u) << "the newest two";
    EXPECT_EQ(audio_trace_events_get(nullptr, 2), 0u);
}

// Five events more than the ring holds overwrite numbers 0 to 4. The total still counts them, but
// the copy starts at 5 and ends at capacity + 4, even though the caller has room for more.
TEST_F(AudioTrace, OnlyTheNewestRingFullCanBeCopied)
{
    constexpr uint32_t kCapacity = 524288;
    for (uint32_t i = 0; i < kCapacity + 5; ++i)
        audio_trace_event(AUDIO_EV_REG, i, 0);
    EXPECT_EQ(audio_trace_events_total(), kCapacity + 5u);
    std::vector<AudioTraceEvent> all(kCapacity + 5);
    ASSERT_EQ(audio_trace_events_get(all.data(), kCapacity + 5), kCapacity);
    EXPECT_EQ(all[0].seq, 5u);
    EXPECT_EQ(all[kCapacity - 1].a, kCapacity + 4);
}

// A render event's second value is taken as the queue level: 90, 40, 120 give a high mark of 120
// and a low mark of 40. Before the first report the low mark reads as 0, not as some large
// starting value. The eight events are three renders and five others.
TEST_F(AudioTrace, HostEventsKeepTheirCounters)
{
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_lowater, 0u) << "never reported";
    audio_trace_event(AUDIO_EV_RENDER, 700, 90);
    audio_trace_event(AUDIO_EV_RENDER, 700, 40);
    audio_trace_event(AUDIO_EV_RENDER, 700, 120);
    for (int kind : {AUDIO_EV_SKIP, AUDIO_EV_UNDERRUN, AUDIO_EV_UNDERRUN, AUDIO_EV_MUTE, AUDIO_EV_UNMUTE})
        audio_trace_event(kind, 0, 0);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 3u);
    EXPECT_EQ(s.queue_hiwater, 120u);
    EXPECT_EQ(s.queue_lowater, 40u);
    EXPECT_EQ(s.pump_skips, 1u);
    EXPECT_EQ(s.underruns, 2u);
    EXPECT_EQ(s.mutes, 1u);
    EXPECT_EQ(s.unmutes, 1u);
    EXPECT_EQ(s.events_total, 8u);
}

TEST_F(AudioTrace, TapRates)
{
    EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 44100u);
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, 48000);
    // A rate of 0 and an unknown tap leave the rates alone; asking for an unknown tap's rate gives
    // the default of 44100.
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, 0);
    audio_trace_set_tap_rate(9, 22050);
    EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 48000u);
    EXPECT_EQ(audio_trace_tap_rate(9), 44100u);
    EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_HOST, "/tmp/x.wav", 1), -1);
    // Put back by hand so that the tests after this one find the default rate.
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, 44100);
}

// ---- SPU diagnostics ----
class SpuDiag : public SpuTest {
protected:
    // Sizes the buffer by the events ever logged, then shrinks it to the number copied, which may
    // be smaller.
    static std::vector<SpuEvent> events()
    {
        std::vector<SpuEvent> e(static_cast<size_t>(spu_event_total()));
        e.resize(spu_event_get(e.data(), uint32_t(e.size())));
        return e;
    }
};

// The blocks lie at 0x2000, 0x2010 and 0x2020. The second ends with repeat, and neither it nor the
// first marks a loop start, so the repeat register written here decides where the voice goes on.
// The third block is never reached. Event addresses are in bytes, while the register holds units
// of 8: 0x2000 / 8 = 0x400.
TEST_F(SpuDiag, VoiceEventsCarryTheirRegisters)
{
    put_blocks(0x2000, {block_of(0x00, 0x00, 1), block_of(0x00, 0x03, 1), block_of(0x00, 0x01, 1)});
    setup_voice(4, 0x2000, 0x1000, 0x1111, 0x2222);
    wr(voice_reg(4, SPU_V_REPEAT), 0x2000 / 8);
    wr(0x1AA, kEnable);
    key_on(1u << 4);
    key_off(1u << 6); // not active: no event
    frames(2 * 28 + 1); // the second block ends and repeats
    key_off(1u << 4);
    const std::vector<SpuEvent> e = events();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(e[0].voice, 4u);
    EXPECT_EQ(e[0].address, 0x2000u);
    EXPECT_EQ(e[0].pitch, 0x1000u);
    EXPECT_EQ(e[0].vol_l, 0x1111u);
    EXPECT_EQ(e[0].vol_r, 0x2222u);
    EXPECT_EQ(e[0].adsr_lo, kAdsrFastLo);
    EXPECT_EQ(e[1].kind, SPU_EV_END_LOOP);
    // The address logged is the one jumped to, not the block that ended at 0x2010.
    EXPECT_EQ(e[1].address, 0x2000u);
    EXPECT_EQ(e[2].kind, SPU_EV_KEYOFF);
    EXPECT_EQ(e[2].seq, 2u);

    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
}

// Flag 0x01 ends the sample without a repeat. The interrupt address 0x0400 counts units of 8,
// giving byte 0x2000, the block the voice fetches first; its event therefore comes before the end,
// and carries 0xFF because it belongs to no voice.
TEST_F(SpuDiag, EndWithoutRepeatAndInterruptsAreLogged)
{
    put_blocks(0x2000, {block_of(0x00, 0x01, 1)});
    setup_voice(0, 0x2000, 0x1000);
    wr(0x1A4, 0x0400); // IRQ at byte 0x2000
    wr(0x1AA, kEnable | SPU_CNT_IRQ_ENABLE);
    key_on(1);
    frames(30);
    const std::vector<SpuEvent> e = events();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].kind, SPU_EV_IRQ);
    EXPECT_EQ(e[1].voice, 0xFFu);
    EXPECT_EQ(e[1].address, 0x2000u);
    EXPECT_EQ(e[2].kind, SPU_EV_END_STOP);
}

TEST_F(SpuDiag, RecordsShowRegistersAndVoices)
{
    put_blocks(0x3000, {block_of(0x00, 0x04, 1), block_of(0x00, 0x03, 1)});
    // Bit 15 of a volume selects a sweep. Here it is set for this voice's left side and, below,
    // for the main right side, so each sweep mask should show exactly one of them.
    setup_voice(2, 0x3000, 0x0800, 0x8000 | 0x7F, 0x1000);
    wr(0x180, 0x2000);
    wr(0x182, 0x8000 | 0x7F);
    wr(0x1B0, 0x1234);
    wr(0x1A2, 0x8000);
    wr(0x1AA, kEnable | SPU_CNT_REVERB_WRITE);
    key_on(1u << 2);
    frames(3);

    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.ctrl, uint32_t(kEnable | SPU_CNT_REVERB_WRITE));
    EXPECT_EQ(info.active_mask, 1u << 2);
    EXPECT_EQ(info.main_l, 0x2000);
    EXPECT_EQ(info.cd_l, 0x1234);
    EXPECT_EQ(info.key_on_count, 1u);
    EXPECT_EQ(info.render_frames, 3u);

    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.kon, 1u << 2);
    EXPECT_EQ(g.reverb_on, 1u);
    // 0x8000 in units of 8 bytes is 0x40000.
    EXPECT_EQ(g.reverb_mbase, 0x40000u);
    EXPECT_EQ(g.sweep_l_mask, 1u << 2);
    EXPECT_EQ(g.sweep_r_mask, 0u);
    // Bit 0 stands for the left main volume and bit 1 for the right.
    EXPECT_EQ(g.sweep_main, 2u);
    // Three frames at two bytes each.
    EXPECT_EQ(g.capture_pos, 6u);

    SpuVoiceState v;
    spu_get_voice_state(2, &v);
    EXPECT_EQ(v.active, 1u);
    EXPECT_EQ(v.pitch, 0x0800u);
    EXPECT_EQ(v.start, 0x3000u / 8);
    // The first block is already decoded, so the address points at the next one, 16 bytes on. At
    // pitch 0x0800 three frames advance 0x1800, a whole sample and a half, hence index 1.
    EXPECT_EQ(v.cur_addr, 0x3010u);
    EXPECT_EQ(v.sample_idx, 1u);
    // A fixed volume is held at twice its register value, 0x1000 here.
    EXPECT_EQ(v.vol_cur_r, 0x2000);
    // The record still holds voice 2; an unknown voice has to clear it, not leave it as it was.
    spu_get_voice_state(24, &v);
    EXPECT_EQ(v.active, 0u);
    EXPECT_EQ(v.cur_addr, 0u);
}

} // namespace
