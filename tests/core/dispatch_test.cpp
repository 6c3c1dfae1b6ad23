// The dispatch trampoline and the BIOS backend registry, driven through the
// test BIOS unit's hand-written routines.
#include "dispatch_fixture.h"
#include "scratch_files.h"

#include "core/bios/bios_hle.h"
#include "core/exec/dispatch.h"
#include "core/exec/host_hooks.h"
#include "debug/debug_rings.h"
#include "mods/func_override.h"
#include "mods/host_services.h"
#include "mods/mod_hooks.h"
#include "overlay/dirty_ram.h"
#include "savestate/fntrace.h"

#include <cstring>

using test_support::DispatchTest;

namespace {

constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8, kSp = 29, kRa = 31;

TEST_F(DispatchTest, NoActiveBackendDoesNothing)
{
    psx_bios_deactivate();
    CPUState before = cpu;
    psx_dispatch(&cpu, 0xBFC00000);
    psx_dispatch_call(&cpu, 0xBFC00000, 0x1234);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
}

TEST_F(DispatchTest, RunsUntilTheGuestReturnsToZero)
{
    psx_dispatch(&cpu, 0xBFC00000);
    EXPECT_EQ(cpu.gpr[kV0], 0x1234u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_get_cycle_count(), 3u);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC00000u);
}

TEST_F(DispatchTest, CallsAndReturnsTravelThroughTheTrampoline)
{
    cpu.gpr[kA0] = 5;
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch(&cpu, 0xBFC00100);
    EXPECT_EQ(cpu.gpr[kV0], 11u);
    EXPECT_EQ(cpu.gpr[kSp], kStack);
    EXPECT_EQ(g_dispatch_static_hits, hits + 3); // caller, callee, caller's resume stub
    EXPECT_EQ(psx_get_cycle_count(), 4u + 3u + 7u);
}

TEST_F(DispatchTest, CallReturningToRetWithItsStackFinishes)
{
    cpu.gpr[kA0] = 5;
    cpu.gpr[kRa] = 0x8000BEEF;
    psx_dispatch_call(&cpu, 0xBFC00300, 0x8000BEEF);
    EXPECT_EQ(cpu.gpr[kV0], 120u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[kSp], kStack);
}

TEST_F(DispatchTest, RecursionThroughTheSameReturnAddressKeepsRunning)
{
    // ret is the recursion's own return address: deeper returns pass it.
    cpu.gpr[kA0] = 4;
    cpu.gpr[kRa] = 0xBFC00320;
    psx_dispatch_call(&cpu, 0xBFC00300, 0xBFC00320);
    EXPECT_EQ(cpu.gpr[kV0], 24u);
    EXPECT_EQ(cpu.gpr[kSp], kStack);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, ScratchpadStackSwitchStillFinishesTheCall)
{
    cpu.gpr[kSp] = 0x1F8003F0;
    cpu.gpr[kA3] = 0x801FFE00;
    cpu.gpr[kRa] = 0xBFC0FFF0;
    psx_dispatch_call(&cpu, 0xBFC00600, 0xBFC0FFF0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[kSp], 0x801FFE00u);
}

void write_words(uint32_t address, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        psx_write_word(address, w);
        address += 4;
    }
}

TEST_F(DispatchTest, CallVectorIsEmulatedWithItsInstructionSteps)
{
    for (uint32_t vector : {0xA0u, 0xB0u, 0xC0u}) {
        psx_cycles_reset_for_boot();
        psx_cpu_init_state(&cpu); // fresh instruction cache
        cpu.gpr[kSp] = kStack;
        write_words(0x80000000 | vector, {0x3C08BFC0, 0x25080200, 0x01000008, 0});
        cpu.gpr[kA0] = 21;
        psx_dispatch(&cpu, 0x80000000 | vector);
        EXPECT_EQ(cpu.gpr[kT0], 0xBFC00200u) << vector;
        EXPECT_EQ(cpu.gpr[kV0], 42u) << vector;
        // Four steps, one cache-line fill of 7 cycles, then the routine's 3.
        EXPECT_EQ(psx_get_cycle_count(), 4u + 7u + 3u) << vector;
    }
}

TEST_F(DispatchTest, ShortCallVectorShape)
{
    write_words(0x800000B0, {0x24080500, 0x01000008, 0, 0}); // addiu t0,zero,0x500 / jr t0
    psx_dispatch(&cpu, 0x800000B0);
    EXPECT_EQ(cpu.gpr[kT0], 0x500u);
    EXPECT_EQ(cpu.gpr[kV1], 0x500u);
    EXPECT_EQ(psx_get_cycle_count(), 3u + 7u + 3u);
}

TEST_F(DispatchTest, OtherAddressesAndShapesAreNotVectors)
{
    // Not emulated as a vector, such code runs in the interpreter.
    write_words(0x800000A4, {0x3C08BFC0, 0x25080200, 0x01000008, 0});
    uint64_t insns = g_dirty_ram_insns_run;
    psx_dispatch(&cpu, 0x800000A4); // not a vector address
    EXPECT_GT(g_dirty_ram_insns_run, insns);
    write_words(0x800000A0, {0x3C08BFC0, 0x25080200, 0x01000008, 0x00000021}); // last word not a NOP
    insns = g_dirty_ram_insns_run;
    psx_dispatch(&cpu, 0x800000A0);
    EXPECT_GT(g_dirty_ram_insns_run, insns);
    write_words(0x800000A0, {0x3C08BFC0, 0x25080200, 0x01000008, 0});
    insns = g_dirty_ram_insns_run;
    psx_dispatch(&cpu, 0x800000A0); // the vector: emulated, nothing interpreted
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    EXPECT_EQ(cpu.gpr[kT0], 0xBFC00200u);
}

TEST_F(DispatchTest, KeysOfTheBuiltInLayout)
{
    const PsxBiosUnit builtin = {nullptr, 0, 0x500, 0x4BA0, 0x1FC1E4D4, 0x30000, 0x13D44, 0x1FC0A500};
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x1FC1E4D4, 0x500},      {0x1FC1E4D4 + 0x469F, 0x4B9F}, {0x1FC1E4D4 + 0x46A0, 0x1FC22B74},
        {0x00030000, 0x1FC0A500}, {0x00043D43, 0x1FC1E243},      {0x00043D44, 0x43D44},
        {0x00210DB8, 0x10DB8},    {0x1FC00180, 0x1FC00180},      {0x00000540, 0x540},
    };
    for (auto [phys, key] : cases)
        EXPECT_EQ(psx_dispatch_key(&builtin, phys), key) << std::hex << phys;
}

TEST_F(DispatchTest, ShellAddressesRunTheShellRow)
{
    psx_dispatch(&cpu, 0x80030010);
    EXPECT_EQ(cpu.gpr[kV1], 0x5E11u);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC08010u);
    // Once the game has started, game code is asked first; without a game
    // unit the shell row still serves.
    fntrace_restore_game_started(1);
    cpu.gpr[kV1] = 0;
    psx_dispatch(&cpu, 0x80030010);
    EXPECT_EQ(cpu.gpr[kV1], 0x5E11u);
}

TEST_F(DispatchTest, KernelCodeRunsFromRamWhileItMatchesTheRom)
{
    psx_dispatch(&cpu, 0x80000500);
    EXPECT_EQ(cpu.gpr[kV1], 0x500u);
    cpu.gpr[kV1] = 0;
    psx_dispatch(&cpu, 0xBFC10000); // the ROM's copy maps onto the kernel key
    EXPECT_EQ(cpu.gpr[kV1], 0x500u);
    EXPECT_EQ(g_debug_current_func_addr, 0x500u);
    psx_dispatch(&cpu, 0x80000548); // a resume key inside a body
    EXPECT_EQ(cpu.gpr[kV1], 0x548u);
}

TEST_F(DispatchTest, ChangedKernelBodyGoesToTheMissPath)
{
    // The kernel code at 0x500 is replaced by `jr ra / nop`: the compiled body
    // no longer matches, and the interpreter runs the new code instead.
    write_words(0x80000500, {0x03E00008, 0});
    cpu.gpr[kV1] = 0;
    const uint64_t insns = g_dirty_ram_insns_run;
    psx_dispatch(&cpu, 0x80000500);
    EXPECT_EQ(cpu.gpr[kV1], 0u);
    EXPECT_EQ(g_dirty_ram_insns_run, insns + 2);
    // The other body is unaffected, and its patch range may change freely.
    psx_write_byte(0x80000558, 0xFF ^ memory_get_bios_ptr()[0x10058]);
    psx_dispatch(&cpu, 0x80000540);
    EXPECT_EQ(cpu.gpr[kV1], 0x550u);
}

TEST_F(DispatchTest, NestedCallEndingAtZeroBailsAndTheOutermostFlattensIt)
{
    const uint64_t first = g_psx_bail_first, flattened = g_psx_bail_flattened, resolved = g_psx_bail_resolved;
    cpu.gpr[kA0] = 0xBFC00200; // the nested call: returns to its ra
    cpu.gpr[kA1] = 0xBFC0FFF0; // where the caller wanted it back
    cpu.gpr[kA2] = 0xBFC00400; // the ra it gets: runs on and ends at pc 0
    psx_dispatch(&cpu, 0xBFC00500);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_psx_bail_flattened, flattened + 1);
    EXPECT_EQ(g_psx_bail_resolved, resolved);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(cpu.gpr[kV1], 0xE0Du);
}

TEST_F(DispatchTest, BailResolvesAtTheLevelWhoseReturnHolds)
{
    const uint64_t first = g_psx_bail_first, resolved = g_psx_bail_resolved;
    cpu.gpr[kRa] = 0xBFC0EEE0;
    cpu.gpr[kA0] = 0xBFC00400; // the nested call ends at pc 0 ...
    cpu.gpr[kA1] = 0xBFC0FFF0;
    cpu.gpr[kA2] = 0xBFC0EEE0; // ... with ra naming the outer call's return
    psx_dispatch_call(&cpu, 0xBFC00500, 0xBFC0EEE0);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchTest, HleHookTakesTheCallAndReturnsToRa)
{
    static uint32_t s_seen = 0;
    g_psx_bios_hle_hook = [](CPUState *c, uint32_t phys) {
        s_seen = phys;
        c->gpr[kV0] = 0xAB;
        return phys == 0x1FC00200 ? 1 : 0;
    };
    cpu.gpr[kRa] = 0xBFC00400;
    psx_dispatch(&cpu, 0xBFC00200);
    g_psx_bios_hle_hook = nullptr;
    EXPECT_EQ(cpu.gpr[kV0], 0xABu);
    EXPECT_EQ(cpu.gpr[kV1], 0xE0Du); // went on at ra
    EXPECT_EQ(s_seen, 0x1FC00400u);
}

// The mods' function-entry hooks see every function the dispatcher is about
// to run while their count is set; one that takes the call over resumes at
// ra. While they are active no call may be made directly.
TEST_F(DispatchTest, ModEntryHooksTakeCallsAndStopDirectCalls)
{
    static uint32_t s_seen = 0;
    PsxHostHooks hooks{};
    hooks.mod_function_entry = [](CPUState *c, uint32_t pc) {
        s_seen = pc;
        if (pc != 0xBFC00200u)
            return 0;
        c->gpr[kV0] = 0xAB;
        c->pc = c->gpr[kRa];
        return 1;
    };
    psx_host_hooks_install(&hooks);
    uint64_t approved = 0;
    g_psx_mod_function_entry_hooks = 1;
    EXPECT_EQ(psx_direct_call_approve(0xBFC00200u, &approved), 0);
    cpu.gpr[kRa] = 0xBFC00400;
    psx_dispatch(&cpu, 0xBFC00200);
    g_psx_mod_function_entry_hooks = 0;
    psx_host_hooks_install(nullptr);
    EXPECT_EQ(cpu.gpr[kV0], 0xABu);
    EXPECT_EQ(cpu.gpr[kV1], 0xE0Du); // went on at ra
    EXPECT_EQ(s_seen, 0xBFC00400u) << "the function at ra was offered too";
}

// An override whose handler calls the original runs the guest function once
// inside it; the next dispatch of the address is overridden again.
TEST_F(DispatchTest, AnOverrideCallsTheOriginalOnce)
{
    func_override_reset_for_tests();
    ASSERT_EQ(func_override_add("twice-plus-one", 0xBFC00200u, [](CPUState *c) {
                  func_override_call_original(c);
                  c->gpr[kV0] += 1;
                  return 1;
              }, 0),
              FUNC_OVERRIDE_OK);
    func_override_install();
    for (uint64_t round = 1; round <= 2; ++round) {
        cpu.gpr[kA0] = 5;
        cpu.gpr[kV0] = 0;
        cpu.gpr[kRa] = 0x1234;
        psx_dispatch_call(&cpu, 0xBFC00200, 0x1234);
        EXPECT_EQ(cpu.gpr[kV0], 11u) << round;
        EXPECT_EQ(cpu.gpr[kRa], 0x1234u) << round;
        uint64_t calls = 0;
        ASSERT_EQ(func_override_get(0, nullptr, 0, nullptr, &calls), 1);
        EXPECT_EQ(calls, round);
    }
    func_override_reset_for_tests();
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
}

// A plugin's guest call returns the callee's v0 and leaves every register
// as it was; within its budget an uncharged call costs no guest time.
TEST_F(DispatchTest, APluginsGuestCallRestoresTheRegisters)
{
    for (uint32_t r = 1; r < 32; ++r)
        cpu.gpr[r] = 0x100 + r;
    cpu.hi = 0x55;
    cpu.lo = 0x66;
    cpu.pc = 0x80010040u;
    const CPUState before = cpu;
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0xBFC00200u, 0x1234u, 5, 0, 0, 0), 10u);
    EXPECT_EQ(std::memcmp(before.gpr, cpu.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(cpu.hi, 0x55u);
    EXPECT_EQ(cpu.lo, 0x66u);
    EXPECT_EQ(cpu.pc, 0x80010040u);

    const uint64_t clock = psx_get_cycle_count();
    int exhausted = 7;
    uint64_t counted = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0xBFC00200u, 0x1234u, 6, 0, 0, 0, 100000, &exhausted,
                                                   &counted),
              12u);
    EXPECT_EQ(exhausted, 0);
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(psx_get_cycle_count(), clock) << "the window rolled the clock back";
    EXPECT_EQ(std::memcmp(before.gpr, cpu.gpr, sizeof cpu.gpr), 0);
}

// A call the mods' entry hooks decline goes to a function replacement next:
// one that handles it resumes at ra, one that declines leaves the guest
// function running, and an entry hook that takes the call is never followed
// by a replacement. While any replacement exists no call is made directly.
TEST_F(DispatchTest, AReplacementAnswersACallTheEntryHooksDecline)
{
    static int s_entries, s_replacements;
    static bool s_entry_takes, s_replacement_handles;
    PsxHostHooks hooks{};
    hooks.mod_function_entry = [](CPUState *c, uint32_t pc) {
        ++s_entries;
        if (!s_entry_takes || pc != 0xBFC00200u)
            return 0;
        c->gpr[kV0] = 0xE1;
        c->pc = c->gpr[kRa];
        return 1;
    };
    hooks.mod_try_function_replacement = psx_mod_try_function_replacement;
    psx_host_hooks_install(&hooks);
    ASSERT_EQ(psx_mod_set_function_replacement(0xBFC00200u, [](CPUState *c, uint32_t) {
                  ++s_replacements;
                  if (!s_replacement_handles)
                      return 0;
                  c->gpr[kV0] = 0x5A;
                  return 1;
              }),
              1);
    EXPECT_EQ(g_psx_mod_function_replacements, 1);
    uint64_t approved = 0;
    EXPECT_EQ(psx_direct_call_approve(0xBFC00200u, &approved), 0);
    g_psx_mod_function_entry_hooks = 1;
    struct Case {
        const char *name;
        bool entry_takes, replacement_handles;
        uint32_t v0;
        int replacements;
    } cases[] = {{"replaced", false, true, 0x5Au, 1},
                 {"replacement declines", false, false, 10u, 1},
                 {"entry hook takes it", true, true, 0xE1u, 0}};
    for (const Case &c : cases) {
        s_entries = s_replacements = 0;
        s_entry_takes = c.entry_takes;
        s_replacement_handles = c.replacement_handles;
        cpu.gpr[kA0] = 5;
        cpu.gpr[kV0] = 0;
        cpu.gpr[kRa] = 0x1234;
        psx_dispatch_call(&cpu, 0xBFC00200u, 0x1234u);
        EXPECT_EQ(cpu.gpr[kV0], c.v0) << c.name;
        EXPECT_GE(s_entries, 1) << c.name;
        EXPECT_EQ(s_replacements, c.replacements) << c.name;
    }
    g_psx_mod_function_entry_hooks = 0;
    psx_mod_clear_function_replacements();
    EXPECT_EQ(g_psx_mod_function_replacements, 0);
    psx_host_hooks_install(nullptr);
}

using DispatchDeathTest = DispatchTest;

// Code where no compiled function, table row or RAM-code path answers (a
// gap in the translation, here in the BIOS ROM) is recorded and runs in
// the interpreter, with the stop switch unset or off.
TEST_F(DispatchTest, AGapInTheTranslationRunsInTheInterpreter)
{
    constexpr uint32_t kRomGap = 0x70000;
    uint8_t *rom = g_memory.bios_rom + kRomGap;
    uint8_t saved[12];
    std::memcpy(saved, rom, sizeof saved);
    const uint32_t routine[3] = {0x2402005A, 0x03E00008, 0x00000000}; // addiu v0,zero,0x5A; jr ra; nop
    std::memcpy(rom, routine, sizeof routine);
    for (const bool switch_set : {true, false}) {
        survive_unknown_targets(switch_set);
        const uint64_t recorded = debug_unknown_dispatch_total();
        cpu.gpr[kV0] = 0;
        cpu.gpr[kRa] = 0;
        psx_dispatch(&cpu, 0xBFC00000u + kRomGap);
        EXPECT_EQ(cpu.gpr[kV0], 0x5Au);
        EXPECT_EQ(cpu.pc, 0u) << "returned";
        EXPECT_EQ(debug_unknown_dispatch_total(), recorded + 1) << "recorded as a gap";
    }
    std::memcpy(rom, saved, sizeof saved);
}

TEST_F(DispatchDeathTest, UnknownTargetStopsTheProgramWhenFailFastIsOn)
{
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
    psx_env_forget_all();
    cpu.gpr[kRa] = 0x80012345;
    EXPECT_EXIT((test_files::work_in_scratch_folder(), psx_dispatch(&cpu, 0xBFC0FFF0)), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0xBFC0FFF0 phys=0x1FC0FFF0 ra=0x80012345");
}

// ---- Registry ----

const PsxBiosImage kPlayerImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 1, 2, "", "PLAYER", 0};
const PsxBiosBackend kPlayerBackends[8] = {
    {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0}, {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0},
    {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0}, {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0},
    {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0}, {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0},
    {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0}, {&kPlayerImage, nullptr, nullptr, nullptr, 0, nullptr, 0},
};

TEST_F(DispatchTest, RegistryHoldsTheBuiltInBackendFirst)
{
    EXPECT_EQ(psx_bios_registry[0], &TestBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_bundled(), &TestBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("TESTBIOS"), &TestBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("testbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    if (psx_bios_registry_seeded_count() == 1) {
        EXPECT_EQ(psx_bios_has_selectable(), 0);
    }
}

TEST_F(DispatchTest, RegistryKeepsOneEntryPerBackendAndAtMostEight)
{
    const uint32_t before = psx_bios_registry_seeded_count();
    for (const PsxBiosBackend &b : kPlayerBackends) {
        const int expected = psx_bios_registry_seeded_count() < PSX_BIOS_REGISTRY_MAX ? 1 : 0;
        EXPECT_EQ(psx_bios_register(&b), expected);
        EXPECT_EQ(psx_bios_register(&b), expected); // a second time changes nothing
    }
    EXPECT_EQ(psx_bios_registry_seeded_count(), PSX_BIOS_REGISTRY_MAX);
    EXPECT_GT(psx_bios_registry_seeded_count(), before);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_register(nullptr), 0);
}

TEST_F(DispatchTest, ActivationCopiesTheDescriptorAndRefusesBadBackends)
{
    const PsxBiosBackend no_image = {nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0};
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_active, &TestBIOS_psx_bios_backend);
    EXPECT_STREQ(psx_bios_image.image_id, "TESTBIOS");
    EXPECT_EQ(psx_bios_image.image_wordsum, memory_get_bios_checksum());
    EXPECT_EQ(psx_bios_kernel_body_count, 4u);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
}

TEST(KnownBiosImages, RetailTable)
{
    EXPECT_STREQ(psx_known_bios_images[0].short_id, "SCPH1001");
    EXPECT_EQ(psx_known_bios_images[0].crc32, 0x37157331u);
    EXPECT_EQ(psx_known_bios_images[3].crc32, 0xD786F0B9u);
    for (const PsxKnownBiosImage &image : psx_known_bios_images)
        EXPECT_EQ(image.size, 0x80000u);
}

} // namespace
