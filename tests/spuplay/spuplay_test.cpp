// The translated spuplay program (demo/tests/spuplay) on the booted bus with
// the test BIOS, the DMA controller on the guest time line and the SPU: the
// tone it uploads, plays and stops, and the voice's capture buffer it reads
// back, compared sample by sample with a model of the voice.
#include "guest_program.h"
#include "spu_voice_model.h"

#include "spuplay.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exec_internal.h"
#include "core/time/cycles.h"
#include "devices/dma/dma.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_internal.h"
#include "overlay/dirty_ram.h"

#include <cstdint>
#include <vector>

namespace {

constexpr uint64_t kBudget = 50000000;
constexpr uint32_t kCaptureSamples = SPUPLAY_CAPTURE_WORDS * 2;

// ---- The run's device table: the DMA controller and a runaway guard ----
uint64_t s_budget_left = 0;
bool s_budget_hit = false;

uint32_t budget_horizon()
{
    if (s_budget_left > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    return s_budget_left ? static_cast<uint32_t>(s_budget_left) : 1;
}

void budget_advance(uint32_t cycles)
{
    s_budget_left = cycles >= s_budget_left ? 0 : s_budget_left - cycles;
    if (s_budget_left != 0 || s_budget_hit)
        return;
    s_budget_hit = true;
    g_exec.scheduler.escape.kind = PSX_SCHED_RUN_OVER;
    psx_scheduler_escape();
}

const PsxDeviceService kDevices[] = {
    {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
    {"budget", budget_horizon, nullptr, budget_advance},
};
const PsxDeviceTable kDeviceTable = {nullptr, kDevices, 2};

class SpuPlayTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        dma_install_device_ports(nullptr);
        dma_init();
        spu_init();
        psx_devices_install(&kDeviceTable);
        s_budget_left = ~0ull;
        s_budget_hit = false;

        ASSERT_TRUE(load_program(VELMORANT_SPUPLAY_EXE));
        keep_translated_text();
    }

    void TearDown() override
    {
        dma_init();
        spu_init();
        GuestProgramTest::TearDown();
    }

    // Runs the program to its return; false when it ran away.
    bool run_program()
    {
        s_budget_left = kBudget;
        s_budget_hit = false;
        const uint64_t interpreted = g_dirty_ram_insns_run;
        run(0);
        s_budget_left = ~0ull;
        interpreted_ = g_dirty_ram_insns_run - interpreted;
        return !s_budget_hit;
    }

    static uint32_t result(uint32_t index) { return guest_word(SPUPLAY_RESULT_ADDRESS + 4 * index); }

    // The capture buffer as read back, oldest sample first: the SPU stopped
    // with its capture position at the oldest entry.
    static std::vector<int16_t> captured_in_order()
    {
        std::vector<int16_t> raw(kCaptureSamples);
        for (uint32_t w = 0; w < SPUPLAY_CAPTURE_WORDS; ++w) {
            const uint32_t word = result(SPUPLAY_R_CAPTURE + w);
            raw[2 * w] = static_cast<int16_t>(word);
            raw[2 * w + 1] = static_cast<int16_t>(word >> 16);
        }
        std::vector<int16_t> ordered(kCaptureSamples);
        const uint32_t oldest = g_spu.capture_pos / 2;
        for (uint32_t j = 0; j < kCaptureSamples; ++j)
            ordered[j] = raw[(oldest + j) % kCaptureSamples];
        return ordered;
    }

    // The voice as the model plays the uploaded tone.
    static std::vector<int16_t> expected_samples()
    {
        std::vector<uint8_t> ram(kSpuRamBytes, 0);
        std::copy(spuplay_tone, spuplay_tone + sizeof spuplay_tone, ram.begin() + SPUPLAY_TONE_ADDRESS);
        spu_model::VoiceSetup setup{};
        setup.sound_ram = ram.data();
        setup.start = SPUPLAY_TONE_ADDRESS;
        setup.repeat = SPUPLAY_TONE_ADDRESS + 16 * SPUPLAY_REPEAT_BLOCK;
        setup.pitch = SPUPLAY_PITCH;
        setup.adsr_lo = SPUPLAY_ADSR_LO;
        setup.adsr_hi = SPUPLAY_ADSR_HI;
        setup.gauss = spu_gauss_table;
        return spu_model::enveloped_samples(setup, kCaptureSamples);
    }

    uint64_t interpreted_ = 0;

};

TEST_F(SpuPlayTest, ProgramRunsTranslatedToTheEnd)
{
    ASSERT_TRUE(run_program()) << "the program did not finish within " << kBudget << " cycles";
    EXPECT_EQ(result(SPUPLAY_R_MAGIC), SPUPLAY_MAGIC);
    EXPECT_EQ(result(SPUPLAY_R_DONE), SPUPLAY_DONE);
    EXPECT_EQ(result(SPUPLAY_R_TIMEOUTS), 0u) << "a wait never ended";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[2], 0u) << "main's return value";
    EXPECT_EQ(interpreted_, 0u) << "every instruction ran in translated code";
}

TEST_F(SpuPlayTest, TheToneLeftItsTraceInTheRegisters)
{
    ASSERT_TRUE(run_program());
    ASSERT_EQ(result(SPUPLAY_R_DONE), SPUPLAY_DONE);
    EXPECT_EQ(result(SPUPLAY_R_ENDX), 1u << SPUPLAY_VOICE);
    EXPECT_EQ(result(SPUPLAY_R_REPEAT), (SPUPLAY_TONE_ADDRESS + 16 * SPUPLAY_LOOP_BLOCK) / 8)
        << "the loop-start block rewrote the repeat address";
    EXPECT_EQ(result(SPUPLAY_R_ENVELOPE), 0u);
    EXPECT_EQ(result(SPUPLAY_R_SPUSTAT) & 0x7FFu, 0x0B0u) << "DMA-read mode, no interrupt";
    EXPECT_EQ(g_spu.voices[SPUPLAY_VOICE].active, 0u);
}

TEST_F(SpuPlayTest, CapturedSamplesMatchTheVoiceModel)
{
    ASSERT_TRUE(run_program());
    ASSERT_EQ(result(SPUPLAY_R_DONE), SPUPLAY_DONE);
    const std::vector<int16_t> expected = expected_samples();
    ASSERT_GT(expected.size(), 250u);
    ASSERT_LT(expected.size(), kCaptureSamples - 16) << "the tone must fit the capture buffer";
    size_t model_first = 0;
    while (model_first < expected.size() && expected[model_first] == 0)
        ++model_first;
    ASSERT_LT(model_first, 4u);

    // The voice's first sound lines the two up; everything before the key-on
    // and after the end is silence.
    const std::vector<int16_t> got = captured_in_order();
    size_t first = 0;
    while (first < got.size() && got[first] == 0)
        ++first;
    ASSERT_GE(first, model_first) << "the capture holds no silence before the voice";
    const size_t start = first - model_first;
    ASSERT_LE(start + expected.size(), got.size());
    int wrong = 0;
    for (size_t j = 0; j < got.size(); ++j) {
        const bool inside = j >= start && j < start + expected.size();
        const int16_t want = inside ? expected[j - start] : 0;
        if (got[j] != want && ++wrong <= 20)
            ADD_FAILURE() << "frame " << static_cast<long>(j) - static_cast<long>(start) << ": got " << got[j]
                          << ", want " << want;
    }
    EXPECT_EQ(wrong, 0) << "samples that differ (the first 20 listed)";
}

} // namespace
