// The subpixel program (demo/tests/subpixel) on the booted bus with the test
// BIOS, the DMA controller and the software GPU, run translated and
// interpreted: with geometry correction on, the positions its triangle's
// vertices reach the GPU at (the triangle ring's precise 16.16 values) are
// the unrounded projections computed here from the same scene; with it off
// the GPU takes the whole-pixel words and looks nothing up.
#include "guest_program.h"

#include "subpixel.h"
#include "core/bus/code_tracking.h"
#include "core/exec/exec_internal.h"
#include "devices/dma/dma.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"
#include "overlay/dirty_ram.h"

#include <cmath>
#include <cstdint>

namespace {

const PsxDeviceService kDevices[] = {
    {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
};
const PsxDeviceTable kDeviceTable = {nullptr, kDevices, 1};

enum class Mode { Translated, Interpreted };

// The unrounded screen position of vertex k at step s, in pixels.
double projected_x(int s, int k)
{
    return SUBPIXEL_OFX + static_cast<double>(subpixel_vx(s, k)) * SUBPIXEL_H / SUBPIXEL_TZ;
}

double projected_y(int s, int k)
{
    return SUBPIXEL_OFY + static_cast<double>(subpixel_vy(s, k)) * SUBPIXEL_H / SUBPIXEL_TZ;
}

// The GTE divides with a reciprocal of 17 fractional bits: a projection is
// within this of the exact one.
constexpr double kDivisionError = 1.0 / 512;

// A fraction whose side of a pixel or half-pixel boundary the division's
// error may change.
bool near_boundary(double f)
{
    return f < kDivisionError || std::fabs(f - 0.5) < kDivisionError || f > 1 - kDivisionError;
}

// The correction cache keeps one position per native pixel and generation:
// a pixel that two projections reached (any vertex, any earlier step) is
// ambiguous, and a lookup there misses. Whether vertex k of step s finds
// its pixel's position, from the native pixels of the ring's records.
bool cache_serves(const PgxpTriRecord *const *records, int s, int k)
{
    int hits = 0;
    for (int t = 0; t <= s; ++t)
        for (int j = 0; j < 3; ++j)
            hits += records[t]->native_x[j] == records[s]->native_x[k] &&
                    records[t]->native_y[j] == records[s]->native_y[k];
    return hits == 1;
}

class SubpixelTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        reset_precision();
        start_gpu_and_dma();
        ASSERT_TRUE(load_program(VELMORANT_SUBPIXEL_EXE));
    }

    void TearDown() override
    {
        psx_devices_install(nullptr);
        stop_gpu_and_dma();
        reset_precision();
        GuestProgramTest::TearDown();
    }

    static void reset_precision()
    {
        gte_geometry_correction_set(0);
        gte_extras_reset();
        pgxp_settings_reset();
        gpu_pgxp_rederive_enable();
    }

    // Geometry correction as start-up sets it, with CPU mode; precision
    // geometry follows it.
    static void correct_geometry(bool on, float tolerance)
    {
        gte_geometry_correction_set(on);
        gpu_pgxp_rederive_enable();
        pgxp_set_cpu_mode(on);
        pgxp_set_tolerance(tolerance);
    }

    // Runs the program to its end in the mode: translated with its text
    // registered, interpreted with the text marked as code loaded over it.
    void run_program(Mode mode)
    {
        if (mode == Mode::Translated)
            keep_translated_text();
        else
            dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
        psx_devices_install(&kDeviceTable);
        const uint64_t interpreted = g_dirty_ram_insns_run;
        ASSERT_TRUE(run(0)) << "the program did not finish within the cycle budget";
        install_budget_device();
        interpreted_ = g_dirty_ram_insns_run - interpreted;
        EXPECT_EQ(result(SUBPIXEL_R_DONE), SUBPIXEL_DONE);
        EXPECT_EQ(result(SUBPIXEL_R_DRAWN), static_cast<uint32_t>(SUBPIXEL_STEPS));
        EXPECT_EQ(result(SUBPIXEL_R_TIMEOUTS), 0u);
        if (mode == Mode::Translated)
            EXPECT_EQ(interpreted_, 0u) << "every instruction ran in translated code";
        else
            EXPECT_GT(interpreted_, 1000u) << "the program ran in the interpreter";
    }

    static uint32_t result(uint32_t index) { return guest_word(SUBPIXEL_RESULT_ADDRESS + 4 * index); }

    // The triangle ring's records of the run, one per step.
    static const PgxpTriRecord *step_record(int s)
    {
        const PgxpTriRecord *ring = nullptr;
        uint32_t capacity = 0;
        const uint64_t total = pgxp_tri_ring(&ring, &capacity);
        return ring && total == SUBPIXEL_STEPS ? &ring[s % capacity] : nullptr;
    }

    uint64_t interpreted_ = 0;
};

// Which lookup serves the third vertex, which the program moves through a
// general register: its memory shadow when the interpreter tracks the move
// (result 2), the correction cache in translated code, which tracks no CPU
// instruction (result 1). The other two, stored by SWC2, have shadows in both.
struct Case {
    const char *name;
    Mode mode;
    uint8_t third_vertex_result;
};

class SubpixelOracleTest : public SubpixelTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SubpixelOracleTest, PreciseVerticesReachTheGpuAtTheirUnroundedProjections)
{
    const Case &c = GetParam();
    correct_geometry(true, 1.0f); // a whole pixel: every vertex is accepted
    run_program(c.mode);
    const PgxpTriRecord *records[SUBPIXEL_STEPS];
    for (int s = 0; s < SUBPIXEL_STEPS; ++s) {
        records[s] = step_record(s);
        ASSERT_NE(records[s], nullptr) << "one triangle record per step";
    }
    int cached = 0;
    for (int s = 0; s < SUBPIXEL_STEPS; ++s) {
        const PgxpTriRecord *r = records[s];
        EXPECT_EQ(r->op, 0x20);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "step " << s << ", vertex " << k);
            const bool through_cache = k == 2 && c.third_vertex_result == 1;
            if (through_cache && !cache_serves(records, s, k)) {
                EXPECT_EQ(r->result[k], 0) << "an ambiguous pixel of the cache";
                EXPECT_EQ(r->x16[k], r->native_x[k] * 65536);
                continue;
            }
            cached += through_cache;
            EXPECT_EQ(r->result[k], through_cache ? 1 : 2);
            EXPECT_NEAR(r->x16[k] / 65536.0, projected_x(s, k), kDivisionError);
            EXPECT_NEAR(r->y16[k] / 65536.0, projected_y(s, k), kDivisionError);
            EXPECT_EQ(r->native_x[k], static_cast<int>(std::floor(r->x16[k] / 65536.0)));
            EXPECT_EQ(r->native_y[k], static_cast<int>(std::floor(r->y16[k] / 65536.0)));
            EXPECT_EQ(r->z[k], through_cache ? 0 : SUBPIXEL_TZ) << "depth from a shadow";
        }
    }
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.tri_precise + st.tri_mixed, static_cast<uint64_t>(SUBPIXEL_STEPS));
    if (c.third_vertex_result == 1) {
        EXPECT_GT(cached, 2) << "some steps' third vertex came from the cache";
    } else {
        EXPECT_EQ(st.native, 0u);
        EXPECT_EQ(st.tri_precise, static_cast<uint64_t>(SUBPIXEL_STEPS));
    }
}

// With the default half-pixel tolerance a position more than half a pixel
// right of (or below) its native pixel is refused: the GPU takes the whole
// pixel, and a nearer one the precise position.
TEST_P(SubpixelOracleTest, HalfPixelToleranceRefusesPositionsFarFromTheirPixel)
{
    const Case &c = GetParam();
    correct_geometry(true, 0.5f);
    run_program(c.mode);
    for (int s = 0; s < SUBPIXEL_STEPS; ++s) {
        const PgxpTriRecord *r = step_record(s);
        ASSERT_NE(r, nullptr);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "step " << s << ", vertex " << k);
            const double x = projected_x(s, k), y = projected_y(s, k);
            const double fx = x - std::floor(x), fy = y - std::floor(y);
            if (near_boundary(fx) || near_boundary(fy))
                continue;
            if (k == 2 && c.third_vertex_result == 1)
                continue; // the cache's ambiguity decides, as above
            if (fx > 0.5 || fy > 0.5) {
                EXPECT_EQ(r->result[k], 0);
                EXPECT_EQ(r->x16[k], static_cast<int32_t>(std::floor(x)) * 65536);
                EXPECT_EQ(r->y16[k], static_cast<int32_t>(std::floor(y)) * 65536);
            } else {
                EXPECT_NE(r->result[k], 0);
                EXPECT_NEAR(r->x16[k] / 65536.0, x, kDivisionError);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SubpixelOracleTest,
                         ::testing::Values(Case{"Translated", Mode::Translated, 1},
                                           Case{"Interpreted", Mode::Interpreted, 2}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class SubpixelUncorrectedTest : public SubpixelTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(SubpixelUncorrectedTest, WithoutCorrectionTheGpuTakesWholePixels)
{
    correct_geometry(false, 0.5f);
    run_program(GetParam());
    const PgxpTriRecord *ring = nullptr;
    EXPECT_EQ(pgxp_tri_ring(&ring, nullptr), 0u);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.lookups, 0u);
    EXPECT_EQ(pgxp_enabled(), 0);
    // The last step's packet: its vertex words hold the projections' pixels.
    const int s = SUBPIXEL_STEPS - 1;
    const uint32_t packet = result(SUBPIXEL_R_PACKET);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "vertex " << k);
        const uint32_t word = guest_word(packet + 8 + 4 * k);
        EXPECT_EQ(static_cast<int16_t>(word & 0xFFFF), static_cast<int>(std::floor(projected_x(s, k))));
        EXPECT_EQ(static_cast<int16_t>(word >> 16), static_cast<int>(std::floor(projected_y(s, k))));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SubpixelUncorrectedTest, ::testing::Values(Mode::Translated, Mode::Interpreted),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return std::string(info.param == Mode::Translated ? "Translated" : "Interpreted");
                         });

} // namespace
