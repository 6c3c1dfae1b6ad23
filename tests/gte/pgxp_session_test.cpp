// PGXP's requests and session arming from the power-on state: the
// environment overrides the mod request and the settings, a session request
// counts only with a mod request, culling can be barred, and the switches
// the plan names are applied.
#include "gte_fixture.h"
#include "scoped_env.h"

#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using test_support::ScopedEnv;

class PgxpSession : public GteFromReset {
protected:
    // Every variable the arming reads starts unset.
    void SetUp() override
    {
        GteFromReset::SetUp();
        for (const char *name :
             {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"})
            env_.set(name, nullptr);
    }
    // Arming reached the GPU's texture correction: put it back off.
    void TearDown() override
    {
        psx_pgxp_session_reset();
        arm(PgxpArmSettings{});
        GteFromReset::TearDown();
    }

    static PgxpPlan arm(const PgxpArmSettings &settings, uint32_t *report = nullptr)
    {
        PgxpPlan plan{};
        EXPECT_EQ(psx_pgxp_session_arm(&plan, &settings, report), &plan);
        return plan;
    }

    ScopedEnv env_;
};

TEST_F(PgxpSession, TheCpuModeVariableOverridesTheModRequest)
{
    struct Case {
        const char *value;
        int cpu_mode;
    } cases[] = {{"0", 0}, {nullptr, 1}, {"", 0}, {"yes", 1}};
    for (const Case &c : cases) {
        ScopedEnv env("PSX_PGXP_CPU_MODE", c.value);
        pgxp_mod_request(1, 1, 0);
        const PgxpPlan plan = arm(PgxpArmSettings{});
        EXPECT_EQ(plan.cpu_mode, c.cpu_mode) << (c.value ? c.value : "unset");
        EXPECT_EQ(pgxp_cpu_mode(), c.cpu_mode);
        EXPECT_EQ(plan.geometry, 1);
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << "the request was taken";
    }
}

TEST_F(PgxpSession, ASessionRequestCountsOnlyWithAModRequest)
{
    PgxpArmSettings settings{};
    psx_pgxp_session_request_corrections(1, 0);
    EXPECT_EQ(arm(settings).geometry, 0) << "no mod request: only the player's switch";
    settings.geometry = 1;
    psx_pgxp_session_request_corrections(1, 0);
    EXPECT_EQ(arm(settings).geometry, 1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    settings.geometry = 0;
    pgxp_mod_request(1, 0, 0);
    psx_pgxp_session_request_corrections(0, 1);
    const PgxpPlan plan = arm(settings);
    EXPECT_EQ(plan.geometry, 0);
    EXPECT_EQ(plan.texture, 1);
}

TEST_F(PgxpSession, BarredCullingStaysOff)
{
    ScopedEnv env("PSX_PGXP_CULLING", "1");
    PgxpArmSettings settings{};
    settings.geometry = 1;
    settings.culling_barred = 1;
    EXPECT_EQ(arm(settings).culling, 0);
    settings.culling_barred = 0;
    EXPECT_EQ(arm(settings).culling, 1);
    EXPECT_EQ(pgxp_culling(), 1);
}

TEST_F(PgxpSession, TheSettingsReachTheSwitchesAndTheReport)
{
    ScopedEnv env("PSX_GEOMETRY_CORRECTION", "0");
    PgxpArmSettings settings{};
    settings.geometry = settings.cpu_mode = 1;
    settings.tolerance = -1.0f;
    settings.tolerance_given = 1;
    settings.position_fallback_given = 1;
    settings.preserve_projection = 1;
    uint32_t report[15] = {};
    const PgxpPlan plan = arm(settings, report);
    EXPECT_EQ(plan.geometry, 0);
    EXPECT_EQ(pgxp_tolerance(), -1.0f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    const uint32_t expected[15] = {1, 0, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(report[i], expected[i]) << i;
    EXPECT_EQ(arm(PgxpArmSettings{}).geometry, 0);
    EXPECT_EQ(pgxp_tolerance(), 0.5f) << "not given: the default";
}

TEST_F(PgxpSession, ResetClearsBothRequests)
{
    pgxp_mod_request(1, 1, 1);
    psx_pgxp_session_request_corrections(1, 1);
    psx_pgxp_session_reset();
    int cpu = 1, culling = 1;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &culling), 0);
    EXPECT_EQ(cpu + culling, 0);
    EXPECT_EQ(arm(PgxpArmSettings{}).texture, 0);
    pgxp_mod_request(0, 1, 1);
    EXPECT_EQ(pgxp_mod_requested(&cpu, &culling), 0);
    EXPECT_EQ(cpu + culling, 0) << "the flags count only with the request";
}

TEST_F(PgxpSession, SuppressEndWithoutBeginChangesNothing)
{
    EXPECT_EQ(pgxp_suppress_end(), 0);
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

} // namespace

namespace {

constexpr uint32_t packed(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

TEST_F(PgxpSession, OrderTableHintsKeepTheirWindow)
{
    EXPECT_EQ(psx_kx_note_wood_batch_ot(0x800F1234u), 0x800F0000u);
    EXPECT_EQ(psx_kx_wood_batch_ot(), 0x800F1234u);
    psx_kx_note_wood_batch_ot(0x800E8000u); // the 64 KiB below: not remembered
    EXPECT_EQ(psx_kx_wood_batch_ot(), 0x800F1234u);
    psx_kx_note_wood_batch_ot_tagged(0x800F0010u, packed("BOX_"));
    psx_kx_note_wood_batch_ot_tagged(0x800F0020u, packed("GLOW"));
    EXPECT_EQ(psx_kx_wood_batch_ot(), 0x800F0020u);
    psx_kx_note_wood_batch_ot_tagged(0x800F0030u, packed("CODE"));
    EXPECT_EQ(psx_kx_wood_batch_ot(), 0x800F0030u);
    psx_kx_note_sibling_ot_hint(0x800F0040u);
    EXPECT_EQ(psx_kx_sibling_ot_hint(), 0x800F0040u);
}

TEST_F(PgxpSession, SeededScreenShadowsReadBack)
{
    ASSERT_TRUE(pgxp_set_enabled(1));
    pgxp_test_seed_gte_sxy(2, 0x00010002u, 2 << 16, 1 << 16, 9, 1);
    pgxp_test_seed_gte_sxy(1, 0x00030004u, 4 << 16, 3 << 16, 0, 0);
    uint32_t native = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    int valid = 0;
    pgxp_test_get_gte_sxy(2, &native, &x, &y, &z, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(z, 9);
    EXPECT_EQ(pgxp_gte_data_shadow(14)->flags, 7);
    pgxp_test_get_gte_sxy(1, &native, &x, &y, &z, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(native, 0x00030004u);
}

} // namespace
