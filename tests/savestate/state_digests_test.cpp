// The per-device digests on a filled machine: each core part follows its
// own state and no other, the av digest leaves out the GPU's 24-bit present
// bookkeeping but not VRAM, SPU RAM drops out only for REGS_ONLY "1", a mod
// digest joins the total, and SIO ends that do not fit the section fall
// back to the whole section.
#include "machine_fixture.h"
#include "scoped_env.h"

#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "core/time/timers.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_snapshot.h"
#include "savestate/savestate_hooks.h"
#include "savestate/state_digests.h"
#include "savestate/state_units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using savestate_test::MachineTest;

// Checks digests in two ways: by changing one piece of machine state and comparing before with
// after, and by recomputing the expected CRC-32 from the bytes or words it should cover. CPU
// registers live in the context passed in, while RAM, cycle count, interrupt mask, timers, GPU,
// SPU and SIO are reached through their modules. core_parts flattens the record into a list whose
// order the first test's enum follows. It leaves out the total, which is built from the parts and
// would move along with them.
std::vector<uint32_t> core_parts(const CPUState &cpu)
{
    PsxCoreDigestParts p;
    netplay_core_digest_parts(&cpu, &p);
    return {p.cpu, p.clk, p.tim, p.ram, p.dirty, p.mod};
}

// Hashes the words as they lie in memory, four bytes each, so their order is part of the result.
uint32_t crc_of_words(std::initializer_list<uint32_t> words)
{
    std::vector<uint32_t> w(words);
    return crc32_compute(w.data(), w.size() * 4);
}

class StateDigests : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Filling comes after the base SetUp, so each test starts from this pattern and not from
        // whatever the set-up leaves.
        fill(7);
    }
};

// Which core part a change shows in: the one that covers the changed state,
// and no other.
TEST_F(StateDigests, EachCorePartFollowsItsOwnState)
{
    // The values are indexes into the list from core_parts and must keep its order. The mod digest
    // at index 5 has no name here because the loop stops after the five parts.
    enum { kCpu, kClk, kTim, kRam, kDirty };
    struct Case {
        const char *what;
        // The CPU cases edit the context they are given; the others ignore it and change state
        // held by a module.
        std::function<void(CPUState &)> change;
        int part;
    };
    const std::vector<Case> cases = {
        {"pc", [](CPUState &c) { c.pc += 4; }, kCpu},
        {"EPC", [](CPUState &c) { c.cop0[14] ^= 0x10; }, kCpu},
        {"GTE control", [](CPUState &c) { c.gte_ctrl[31] ^= 0x1000; }, kCpu},
        {"cycles", [](CPUState &) { psx_cycle_count += 3; }, kClk},
        {"mask", [](CPUState &) { i_mask ^= 0x40; }, kClk},
        {"counter mode",
         [](CPUState &) {
             // The setter takes all five arrays, so they are read first, counter 1's target gets
             // some bits flipped, and everything is written back.
             uint16_t count[3], target[3];
             uint32_t mode[3], toggle[3], frac[3];
             timers_get_snapshot(count, mode, target, toggle, frac);
             target[1] ^= 0x55;
             timers_set_snapshot(count, mode, target, toggle, frac);
         },
         kTim},
        {"RAM", [](CPUState &) { memory_get_ram_ptr()[0x1FFFFF] ^= 1; }, kRam},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Changes are not undone, so the starting digests are taken anew for each case.
        const std::vector<uint32_t> before = core_parts(cpu);
        c.change(cpu);
        const std::vector<uint32_t> after = core_parts(cpu);
        // Requires a change in the named part and none in the other four. No case names kDirty, so
        // that part must hold still even when RAM is written through its raw pointer.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(before[i] != after[i], i == c.part) << "part " << i;
    }
    CPUState copy = cpu;
    copy.cop0[3] ^= 1;
    copy.muldiv_ready_cycle += 9;
    EXPECT_EQ(core_parts(copy), core_parts(cpu)) << "other COP0 registers and the timing fields are not covered";
}

TEST_F(StateDigests, TheTotalIsOverTheFivePartsAndAMod)
{
    PsxCoreDigestParts p;
    netplay_core_digest_parts(&cpu, &p);
    // Without a mod digest the field is 0 and the total covers five words. A sixth word of 0 would
    // give a different CRC.
    EXPECT_EQ(p.mod, 0u);
    EXPECT_EQ(p.total, crc_of_words({p.cpu, p.clk, p.tim, p.ram, p.dirty}));
    EXPECT_EQ(netplay_core_digest(&cpu), p.total);
    EXPECT_EQ(netplay_master_digest(&cpu), crc_of_words({p.total, netplay_cdrom_digest()}));

    // Value-initialised, so the hooks not set below are null.
    SavestateHostHooks hooks{};
    hooks.mod_netplay_has_state_digest = [] { return 1; };
    hooks.mod_netplay_state_digest = [] { return 0xC0FFEE11u; };
    savestate_host_hooks_install(&hooks);
    PsxCoreDigestParts with_mod;
    netplay_core_digest_parts(&cpu, &with_mod);
    EXPECT_EQ(with_mod.mod, 0xC0FFEE11u);
    EXPECT_EQ(with_mod.cpu, p.cpu);
    EXPECT_EQ(with_mod.ram, p.ram);
    EXPECT_EQ(with_mod.total, crc_of_words({p.cpu, p.clk, p.tim, p.ram, p.dirty, 0xC0FFEE11u}));

    // The record still holds the values from the call above, so the zeros show that it was
    // cleared.
    netplay_core_digest_parts(nullptr, &with_mod);
    EXPECT_EQ(with_mod.total, 0u) << "a null context clears the record";
    EXPECT_EQ(with_mod.cpu, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    netplay_core_digest_parts(&cpu, nullptr);
}

TEST_F(StateDigests, TheAvDigestLeavesOutThePresentBookkeepingButNotVram)
{
    const uint32_t av = netplay_av_digest();
    const PsxStateUnit *gpu = psx_state_unit_by_section(7);
    const uint32_t section_crc = gpu->digest();
    std::vector<uint8_t> section(gpu_snapshot_bytes());
    gpu_snapshot_write(section.data());
    // These go over the last 12 bytes of the section, and reading it back makes them live state.
    // The rest of the section is what was just written out.
    const uint32_t trailing[3] = {320, 0, 240}; // upload edge, present word, previous height
    std::memcpy(section.data() + section.size() - 12, trailing, sizeof trailing);
    ASSERT_EQ(gpu_snapshot_read(section.data(), static_cast<uint32_t>(section.size())), 1);
    // Without this check the next one could pass for nothing: words that happened to match the old
    // ones would leave any digest unchanged.
    ASSERT_NE(gpu->digest(), section_crc) << "the trailing words changed";
    EXPECT_EQ(netplay_av_digest(), av);
    gpu_get_vram_ptr()[1024 * 300 + 17] ^= 0x0400;
    EXPECT_NE(netplay_av_digest(), av) << "one VRAM pixel";
}

TEST_F(StateDigests, SpuRamDropsOutOnlyForRegsOnlyExactlyOne)
{
    // "11" would pass a comparison of the first character only, and "true" any test for a truthy
    // word; both must leave RAM in the digest.
    struct Case {
        const char *value;
        bool ram_counts;
    } cases[] = {{nullptr, true}, {"1", false}, {"11", true}, {"true", true}, {"0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        test_support::ScopedEnv env("PSX_RB_SPU_DIG_REGS_ONLY", c.value);
        // The notice on stderr must appear exactly when RAM is left out, so the capture surrounds
        // the digest calls.
        testing::internal::CaptureStderr();
        const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("REGS-ONLY") != std::string::npos, !c.ram_counts);
        // The last byte of the 512 KiB of SPU RAM, so a digest that stops early would miss the
        // change.
        spu_get_ram_ptr()[0x7FFFF] ^= 0x80;
        EXPECT_EQ(netplay_spu_digest() != spu, c.ram_counts);
        EXPECT_EQ(netplay_aux_digest() != aux, c.ram_counts);
        EXPECT_EQ(netplay_spu_regs_digest(), psx_state_unit_by_section(9)->digest());
    }
}

TEST_F(StateDigests, SioEndsThatDoNotFitFallBackToTheWholeSection)
{
    std::vector<uint8_t> section(sio_snapshot_bytes());
    sio_snapshot_write(section.data());
    const uint32_t size = static_cast<uint32_t>(section.size());
    // Each entry is the offset where one of five consecutive pieces ends, so each piece starts at
    // the end before it and the last end equals the section size.
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    ASSERT_EQ(ends[4], size);
    PsxSioDigestParts parts;
    // The combined digest stops at ends[3]. The tail is reported among the parts but does not
    // count here.
    EXPECT_EQ(netplay_sio_section_digest(section.data(), size, ends, &parts),
              crc32_compute(section.data(), ends[3]));
    EXPECT_EQ(parts.pads, crc32_compute(section.data() + ends[0], ends[1] - ends[0]));
    EXPECT_EQ(parts.tail, crc32_compute(section.data() + ends[3], size - ends[3]));
    EXPECT_EQ(netplay_sio_digest(), crc32_compute(section.data(), ends[3])) << "the live section";
    PsxSioDigestParts live;
    netplay_sio_digest_parts(&live);
    EXPECT_EQ(std::memcmp(&live, &parts, sizeof parts), 0);

    const uint32_t whole = crc32_compute(section.data(), size);
    // This list ends one byte before the section does; the next one has two ends swapped, so a
    // piece would have a negative length.
    const uint32_t short_end[5] = {ends[0], ends[1], ends[2], ends[3], size - 1};
    const uint32_t unordered[5] = {ends[0], ends[2], ends[1], ends[3], size};
    // The arrays decay to pointers here, which is why the check inside can tell the cases apart by
    // address.
    for (const uint32_t *bad : {short_end, unordered}) {
        const uint32_t digest = netplay_sio_section_digest(section.data(), size, bad, &parts);
        // The OR is 0 only if all five parts are 0. They held digests from the valid call, so this
        // shows that a refused list clears them.
        EXPECT_EQ(parts.header | parts.pads | parts.cards | parts.transfer | parts.tail, 0u);
        if (bad == short_end)
            EXPECT_EQ(digest, whole);
    }
}

} // namespace
