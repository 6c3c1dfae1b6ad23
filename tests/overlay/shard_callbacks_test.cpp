// The runtime table handed to native shards: every slot's service, its
// interrupt check points under the suppression options, its cycle charge,
// and the record of inline paths handed to the shards that ask for it.
#include "interp_fixture.h"
#include "interrupt_delivery.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "psx_overlay.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "core/time/icache.h"
#include "core/time/load_timing.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_cull_sites.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gpu/widescreen/ws_tags.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "overlay/overlay_loader.h"
#include "overlay/patch_sites.h"
#include "overlay/shard/shard_internal.h"
#include "overlay/shard/shard_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using test_support::ScopedEnv;

// Bit positions of the interrupt lines, the same in the status and mask registers, so one value
// can both raise and enable a line.
constexpr uint32_t kVblank = 1u << 0;
constexpr uint32_t kCdrom = 1u << 2;
constexpr uint32_t kTimer0 = 1u << 4;

class ShardCallbacksTest : public test_support::InterruptDeliveryTest<test_support::InterpTest> {
protected:
    // The loader's cache directory, empty for each test. As a member it outlives TearDown, so the
    // loader is shut down before the directory goes away.
    test_files::ScratchDir cache;

    void TearDown() override
    {
        overlay_loader_shutdown();
        // 0x10000 is a scale of one in 16.16 fixed point. The scale and its fraction are globals,
        // so a test that changes them would otherwise alter the cycle charges of later ones.
        g_psx_gcs_recip_q16 = 0x10000u;
        g_psx_gcs_frac = 0;
        InterruptDeliveryTest::TearDown();
    }

    // Starts the loader with at most one option set and returns its callback table. The variable
    // is restored when this returns, so an option has to be read during the init to affect the
    // checks made afterwards.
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
        // The status register is written directly, so exactly these lines are pending, whatever an
        // earlier check acknowledged or left behind.
        i_mask = lines;
        i_stat = lines;
        const uint64_t before = counts().ci_enter;
        cpu.pc = kRet;
        t->ci_wrapper(&cpu);
        // The difference of the loader's own counter is used, so a test can make several checks in
        // a row and judge each alone.
        return static_cast<int>(counts().ci_enter - before);
    }
};

TEST_F(ShardCallbacksTest, RateLimitLetsEveryNthCheckThrough)
{
    // With a limit of 3 the first two checks are dropped and the third goes on to delivery. The
    // dropped ones are counted as suppressed, so the counter reads 2.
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

// The option drops a check when the CD-ROM is the only line waiting. With timer 0 pending as well
// the check goes through, or the option would hold back other devices too.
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
    // The vblank was delivered, yet the CD-ROM bit is still set: deferring must not acknowledge
    // the line, or the interrupt would be lost.
    EXPECT_TRUE(i_stat & kCdrom);
}

TEST_F(ShardCallbacksTest, ChargesFollowTheGuestCycleScale)
{
    const PsxOverlayCallbacks *t = table();
    uint64_t start = psx_cycle_count;
    t->cpu_charge(0);
    EXPECT_EQ(psx_cycle_count, start);
    // Half scale: the first charge of 1 adds 0x8000 to the fraction and no whole cycle, the second
    // carries it to 0x10000, which is one cycle. Dropping the fraction would make small charges
    // free.
    g_psx_gcs_recip_q16 = 0x8000u;
    // A remainder from earlier charges would make the carry come one charge sooner.
    g_psx_gcs_frac = 0;
    start = psx_cycle_count;
    t->cpu_charge(1);
    t->cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, start + 1);
}

// A function's address as a table slot holds it.
template <typename Fn> const void *slot_of(Fn *fn)
{
    return reinterpret_cast<const void *>(fn);
}

// The slots that call the mod runtime, which lives above the table's layer,
// through the host hooks.
constexpr int kModSlots[] = {45, 51, 52, 54};

TEST_F(ShardCallbacksTest, EverySlotHoldsItsService)
{
    const PsxOverlayCallbacks *t = table();
    // Reads the table as a flat array of pointers, so this checks position as well as content.
    // Shards reach services by slot, so a field added or moved in the middle shifts the later ones
    // and fails here.
    const void *const *slot = reinterpret_cast<const void *const *>(t);
    // Listed in slot order. Some slots hold the address of a variable instead of a function, such
    // as the three bail variables at 9 to 11. A nullptr marks a slot that the loop below checks in
    // another way.
    const void *const expected[PSX_OVERLAY_CALLBACK_SLOTS] = {
        slot_of(overlay_dispatch_call_probed), slot_of(overlay_ci_wrapper), slot_of(overlay_ci_at_wrapper),
        slot_of(overlay_cpu_charge), slot_of(gte_execute), slot_of(psx_syscall), slot_of(psx_unknown_dispatch),
        nullptr, slot_of(psx_restore_state_escape), &g_psx_call_bail, &g_psx_bail_first, &g_psx_bail_resolved,
        slot_of(psx_ws_backdrop_x), slot_of(psx_ws_x_margin), slot_of(psx_ws_sprite_tag),
        slot_of(psx_ws_backdrop_value), slot_of(psx_native_bad_entry), slot_of(psx_cyc_load_word_slow),
        slot_of(psx_cyc_load_half_slow), slot_of(psx_cyc_load_byte), slot_of(psx_cyc_lwc2_read),
        slot_of(psx_icache_fetch_fn), slot_of(psx_muldiv_set), slot_of(psx_muldiv_stall), slot_of(psx_mult_latency_s),
        slot_of(psx_mult_latency_u), slot_of(psx_gte_stall), slot_of(psx_gte_read), slot_of(psx_slice_block_impl),
        slot_of(gte_read_data), slot_of(gte_read_ctrl), slot_of(gte_write_data), slot_of(gte_write_ctrl),
        slot_of(psx_rfe_mark_escape), slot_of(psx_ws_player_x_bound), slot_of(gte_precision_store_word),
        slot_of(psx_ws_depth_bound), slot_of(psx_ws_plane_nx), slot_of(psx_ws_xclip_bound),
        slot_of(psx_ws_cull_keep_result), slot_of(psx_ws_aspect_cone_result), slot_of(psx_ws_angle_widen),
        slot_of(psx_game_text_native_ok), nullptr /* 43: below */, slot_of(psx_ws_screen_x_bound),
        nullptr /* 45: a mod slot */, &g_debug_last_store_pc, slot_of(psx_ws_masked_reject),
        slot_of(psx_ws_nclip_branch), slot_of(psx_ws_cull_scale), slot_of(gte_nclip_exact_sign),
        nullptr /* 51 */, nullptr /* 52 */, slot_of(psx_mod_immediate_select), nullptr /* 54 */};
    for (int i = 0; i < PSX_OVERLAY_CALLBACK_SLOTS; ++i) {
        // The mod slots are only required to be filled here; whether they reach the right hook is
        // shown by calling them in the mod runtime test.
        const bool mod = std::find(std::begin(kModSlots), std::end(kModSlots), i) != std::end(kModSlots);
        if (i == 7)
            EXPECT_EQ(slot[i], nullptr) << "slot 7 is reserved";
        else
            EXPECT_NE(slot[i], nullptr) << "slot " << i;
        if (i != 43 && !mod)
            EXPECT_EQ(slot[i], expected[i]) << "slot " << i;
    }
    // Slot 43: the precision layer's five hooks in their order.
    const void *const *pgxp = static_cast<const void *const *>(slot[43]);
    // Slot 43 points to a second table, so these are compared one level deeper. Their order is
    // fixed for the same reason as that of the slots.
    const void *const hooks[] = {slot_of(psx_pgxp_load), slot_of(psx_pgxp_store), slot_of(psx_pgxp_alu),
                                 slot_of(psx_pgxp_muldiv), slot_of(psx_pgxp_cop2)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pgxp[i], hooks[i]) << "precision hook " << i;
    EXPECT_EQ(t, overlay_loader_callbacks()) << "one instance";
}

// What the mod slots' hooks were asked, and what they answer.
struct ModCalls {
    CPUState *cpu = nullptr;
    uint32_t pc = 0, word = 0, address = 0;
    int entries = 0, instructions = 0, addresses = 0, replacements = 0;
};
// The hooks are plain function pointers and cannot capture a test's locals, so the spies below
// share this record. Later calls overwrite its fields, which is why the test checks them right
// after each call.
ModCalls s_mod;

// Answers 1, the opposite of the 0 given with no plugin active, so the result shows that the slot
// passed the hook's answer back.
int spy_entry(CPUState *cpu, uint32_t address)
{
    s_mod.cpu = cpu;
    s_mod.address = address;
    ++s_mod.entries;
    return 1;
}
void spy_instruction(CPUState *cpu, uint32_t pc, uint32_t word)
{
    s_mod.cpu = cpu;
    s_mod.pc = pc;
    s_mod.word = word;
    ++s_mod.instructions;
}
// Does not record the address it was given; the answer shows it instead, since 0x80110000 comes
// back as 0x80110040 only if the address went in and the result came out unchanged.
uint32_t spy_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address)
{
    s_mod.cpu = cpu;
    s_mod.pc = pc;
    s_mod.word = word;
    ++s_mod.addresses;
    return address + 0x40u;
}
int spy_replacement(CPUState *cpu, uint32_t address)
{
    s_mod.cpu = cpu;
    s_mod.address = address;
    ++s_mod.replacements;
    return 1;
}

TEST_F(ShardCallbacksTest, TheModSlotsReachTheModRuntime)
{
    const PsxOverlayCallbacks *t = table();
    // The mod runtime the program wires: no plugin is active, so no hook
    // takes a call and hooked accesses keep their address.
    EXPECT_EQ(t->mod_function_entry(&cpu, 0x80100000u), 0);
    t->mod_instruction(&cpu, 0x80100000u, 0x8C820000u);
    EXPECT_EQ(t->mod_memory_address(&cpu, 0x80100000u, 0x8C820000u, 0x80110000u), 0x80110000u);
    EXPECT_EQ(t->mod_try_function_replacement(&cpu, 0x80100000u), 0);

    PsxHostHooks hooks{};
    hooks.mod_dispatch_guest_function = spy_entry;
    hooks.mod_instruction = spy_instruction;
    hooks.mod_memory_address = spy_address;
    hooks.mod_try_function_replacement = spy_replacement;
    // The table was fetched before this, so its slots have to reach hooks installed later. A slot
    // bound to the earlier hook at init would keep giving the answers above.
    psx_host_hooks_install(&hooks);
    s_mod = ModCalls{};
    // From here each call passes a different address or pc, so a value left by the call before
    // cannot satisfy the check.
    EXPECT_EQ(t->mod_function_entry(&cpu, 0x80100010u), 1);
    EXPECT_EQ(s_mod.address, 0x80100010u);
    t->mod_instruction(&cpu, 0x80100020u, 0x8C830004u);
    EXPECT_EQ(s_mod.pc, 0x80100020u);
    EXPECT_EQ(s_mod.word, 0x8C830004u);
    EXPECT_EQ(t->mod_memory_address(&cpu, 0x80100024u, 0xAC830008u, 0x80110000u), 0x80110040u);
    EXPECT_EQ(s_mod.pc, 0x80100024u);
    EXPECT_EQ(s_mod.word, 0xAC830008u);
    EXPECT_EQ(t->mod_try_function_replacement(&cpu, 0x80100030u), 1);
    EXPECT_EQ(s_mod.address, 0x80100030u);
    EXPECT_EQ(s_mod.cpu, &cpu);
    // One call for each of the four slots; a slot that called its hook twice, or a second hook as
    // well, would raise the sum.
    EXPECT_EQ(s_mod.entries + s_mod.instructions + s_mod.addresses + s_mod.replacements, 4);
    // Removes the spies, which would otherwise answer for the mod runtime in later tests.
    psx_host_hooks_install(nullptr);
}

TEST_F(ShardCallbacksTest, TheFastRecordHoldsTheInlinePaths)
{
    // Called for its effect alone: the loader is initialised before the record is read.
    table();
    const PsxOverlayFast *f = shard::fast_paths();
    // Addresses are compared, not values: inline code in a shard has to work on the runtime's own
    // counters, since a copy would drift from the clock that the rest of the core uses.
    EXPECT_EQ(f->cycle_count, &psx_cycle_count);
    EXPECT_EQ(f->run_on, &psx_run_on_cycle);
    EXPECT_EQ(f->attention, &psx_attention_cycle);
    EXPECT_NE(f->call_entry, nullptr);
    // Both views are opened back to back on the same cpu state, so any difference comes from the
    // record's function and not from a change in memory mapping between them.
    const PsxFastRam view = f->fast_ram(&cpu);
    const PsxFastRam open = psx_fast_ram_open(&cpu);
    EXPECT_EQ(view.ram, open.ram);
    EXPECT_EQ(view.store_map, open.store_map);
    EXPECT_EQ(view.loads, open.loads);
    EXPECT_EQ(view.kseg0_span, open.kseg0_span);
    EXPECT_EQ(f->store_count, &g_guest_store_count);
}

} // namespace
