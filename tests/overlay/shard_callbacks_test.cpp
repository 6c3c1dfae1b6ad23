// The runtime table handed to native shards: its interrupt check points
// under the suppression options, and its cycle charge.
#include "interp_fixture.h"
#include "interrupt_delivery.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "psx_overlay.h"
#include "core/bus/psx_memory.h"
#include "overlay/overlay_loader.h"
#include "overlay/shard/shard_loader.h"

#include <gtest/gtest.h>

namespace {

using test_support::ScopedEnv;

constexpr uint32_t kVblank = 1u << 0;
constexpr uint32_t kCdrom = 1u << 2;
constexpr uint32_t kTimer0 = 1u << 4;

class ShardCallbacksTest : public test_support::InterruptDeliveryTest<test_support::InterpTest> {
protected:
    test_files::ScratchDir cache;

    void TearDown() override
    {
        overlay_loader_shutdown();
        g_psx_gcs_recip_q16 = 0x10000u;
        g_psx_gcs_frac = 0;
        InterruptDeliveryTest::TearDown();
    }

    const PsxOverlayCallbacks *table(const char *name = nullptr, const char *value = nullptr)
    {
        ScopedEnv env;
        if (name)
            env.set(name, value);
        overlay_loader_init(cache.path().c_str(), "GAME", 0);
        return static_cast<const PsxOverlayCallbacks *>(overlay_loader_callbacks());
    }

    static PsxOverlayLoaderCounts counts()
    {
        PsxOverlayLoaderCounts c;
        overlay_loader_counts(&c);
        return c;
    }

    // Runs one check with these lines pending and enabled; 1 when it went
    // on to delivery.
    int check(const PsxOverlayCallbacks *t, uint32_t lines)
    {
        i_mask = lines;
        i_stat = lines;
        const uint64_t before = counts().ci_enter;
        cpu.pc = kRet;
        t->ci_wrapper(&cpu);
        return static_cast<int>(counts().ci_enter - before);
    }
};

TEST_F(ShardCallbacksTest, RateLimitLetsEveryNthCheckThrough)
{
    const PsxOverlayCallbacks *t = table("PSX_OVERLAY_IRQ_RATELIMIT", "3");
    EXPECT_EQ(check(t, kVblank), 0);
    EXPECT_EQ(check(t, kVblank), 0);
    EXPECT_EQ(check(t, kVblank), 1);
    EXPECT_EQ(counts().ci_skip_supp, 2u);
}

TEST_F(ShardCallbacksTest, SuppressionSkipsEveryCheck)
{
    const PsxOverlayCallbacks *t = table("PSX_OVERLAY_IRQ_SUPPRESS", "1");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(check(t, kVblank), 0);
    EXPECT_EQ(counts().ci_skip_supp, 4u);
}

TEST_F(ShardCallbacksTest, CdromOnlyChecksAreSkipped)
{
    const PsxOverlayCallbacks *t = table("PSX_OVERLAY_IRQ_NO_CDROM", "1");
    EXPECT_EQ(check(t, kCdrom), 0);
    EXPECT_EQ(check(t, kCdrom | kTimer0), 1);
}

TEST_F(ShardCallbacksTest, DeferredCdromStaysPendingAcrossADelivery)
{
    const PsxOverlayCallbacks *t = table("PSX_OVERLAY_IRQ_DEFER_CDROM", "1");
    EXPECT_EQ(check(t, kCdrom | kVblank), 1);
    EXPECT_TRUE(i_stat & kCdrom);
}

TEST_F(ShardCallbacksTest, ChargesFollowTheGuestCycleScale)
{
    const PsxOverlayCallbacks *t = table();
    uint64_t start = psx_cycle_count;
    t->cpu_charge(0);
    EXPECT_EQ(psx_cycle_count, start);
    g_psx_gcs_recip_q16 = 0x8000u;
    g_psx_gcs_frac = 0;
    start = psx_cycle_count;
    t->cpu_charge(1);
    t->cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, start + 1);
}

TEST_F(ShardCallbacksTest, TheTableHoldsTheRuntimesServices)
{
    const PsxOverlayCallbacks *t = table();
    ASSERT_NE(t->fast, nullptr);
    EXPECT_EQ(t->fast->cycle_count, &psx_cycle_count);
    EXPECT_EQ(t->fast->run_on, &psx_run_on_cycle);
    EXPECT_EQ(t->fast->attention, &psx_attention_cycle);
    EXPECT_NE(t->fast->call_entry, nullptr);
    const PsxFastRam view = t->fast->fast_ram(&cpu);
    const PsxFastRam open = psx_fast_ram_open(&cpu);
    EXPECT_EQ(view.ram, open.ram);
    EXPECT_EQ(view.store_map, open.store_map);
    EXPECT_EQ(view.loads, open.loads);
    EXPECT_EQ(view.kseg0_span, open.kseg0_span);
    EXPECT_EQ(t->fast->store_count, &g_guest_store_count);
    EXPECT_EQ(t->call_bail, &g_psx_call_bail);
    EXPECT_EQ(t->debug_last_store_pc, &g_debug_last_store_pc);
    EXPECT_NE(t->gte_execute, nullptr);
    EXPECT_NE(t->native_bad_entry, nullptr);
    EXPECT_EQ(t, overlay_loader_callbacks()) << "one instance";
}

} // namespace
