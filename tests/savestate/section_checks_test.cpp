// Every section of a container is checked whole, with its unit's own check
// and the ranges of guest time and the tables it indexes, before the first
// one is applied: a container holding any section its reader would refuse,
// or a value that would stall guest time or index past a table, is refused
// with the section named, and nothing of the machine changes.
#include "machine_fixture.h"

#include "scratch_files.h"
#include "core/base/psx_fnv.h"
#include "savestate/state_units.h"

#include <cstring>
#include <string>

namespace {

using namespace savestate_test;

// FNV-1a of a raw capture: everything a container holds.
uint64_t whole_machine(Bytes capture)
{
    return psx_fnv1a64(0xCBF29CE484222325ull, capture.data(), capture.size());
}

template <class T> void put(Bytes &b, size_t at, T v)
{
    std::memcpy(&b[at], &v, sizeof v);
}

class SectionChecksTest : public MachineTest {
protected:
    // Loads bytes, which must be refused with a reason that starts with
    // `reason`, leaving the machine as it was.
    void expect_refused(const Bytes &bytes, const std::string &reason)
    {
        const uint64_t before = whole_machine(save_raw());
        EXPECT_EQ(boot_state_load_buffer(bytes.data(), bytes.size(), kBios, kEntry, &cpu), 0);
        EXPECT_EQ(std::string(boot_state_last_error()).rfind(reason, 0), 0u) << boot_state_last_error();
        EXPECT_EQ(whole_machine(save_raw()), before);
    }
};

// The SPU's noise countdown and reverb position, the guest clock, the CPU
// timing's distances and scoreboard indices, the root counters' modes and
// kept cycles, and the interrupt controller's mask and vblank phase.
TEST_F(SectionChecksTest, ValuesThatStallGuestTimeOrIndexATableAreRefused)
{
    fill(21);
    const Container base = Container::parse(save_raw());
    fill(22);
    constexpr size_t kNoiseTimer = 3271, kReverbPosition = 3275; // after the registers and voices
    struct Case {
        uint32_t id;
        size_t at;
        uint64_t value;
        size_t width;
        const char *reason;
    };
    const Case cases[] = {
        {BOOT_STATE_SEC_SPU, kNoiseTimer, 0x7FFFFFFFu, 4, "section spu: "},
        {BOOT_STATE_SEC_SPU, kNoiseTimer, 0xFFFFFFFFu, 4, "section spu: "},
        {BOOT_STATE_SEC_SPU, kReverbPosition, 0x80000000u, 4, "section spu: "},
        {BOOT_STATE_SEC_SPU, kReverbPosition, 0x1001u, 4, "section spu: "},
        {BOOT_STATE_SEC_CYCLES, 0, ~0ull, 8, "section cycles: "},
        {BOOT_STATE_SEC_CPU_TIMING, 0, 0xFFFFFFFFu, 4, "section cpu_timing: "},
        {BOOT_STATE_SEC_CPU_TIMING, 4, 100000u, 4, "section cpu_timing: "},
        {BOOT_STATE_SEC_CPU_TIMING, 8 + PSX_LD_CONSUME, 0xFF, 1, "section cpu_timing: "},
        {BOOT_STATE_SEC_CPU_TIMING, 8 + PSX_LD_PENDING, 40, 1, "section cpu_timing: "},
        {BOOT_STATE_SEC_TIMERS, 6, 0xFFFFFFFFu, 4, "section timers: "},          // mode of counter 0
        {BOOT_STATE_SEC_TIMERS, 36, 0xFFFFFFFFu, 4, "section timers: "},         // kept cycles, system clock
        {BOOT_STATE_SEC_TIMERS, 44, 8, 4, "section timers: "},                   // counter 2 at / 8: 8 kept
        {BOOT_STATE_SEC_IRQ, 8, 0xFFFFFFFFu, 4, "section irq: "},
        {BOOT_STATE_SEC_IRQ, 4, 0xFFFF0000u, 4, "section irq: "},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.reason) + " at " + std::to_string(k.at));
        Container c = base;
        Section *s = c.find(k.id);
        ASSERT_NE(s, nullptr);
        if (k.id == BOOT_STATE_SEC_TIMERS && k.at == 44)
            put<uint32_t>(s->payload, 14, 0x200u); // counter 2 counts the system clock / 8
        std::memcpy(&s->payload[k.at], &k.value, k.width);
        expect_refused(c.bytes(), k.reason);
    }
}

// Each unit's section with one byte changed so that its own check refuses
// it is refused by the container before any section is applied, even one
// placed last.
TEST_F(SectionChecksTest, EveryUnitsCheckRunsBeforeAnythingIsApplied)
{
    fill(31);
    const Container base = Container::parse(save_raw());
    fill(32);
    uint32_t count = 0;
    const PsxStateUnit *units = psx_state_units(&count);
    for (uint32_t u = 0; u < count; ++u) {
        const PsxStateUnit &unit = units[u];
        SCOPED_TRACE(unit.name);
        Container c = base;
        Section *s = c.find(unit.section_id);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(unit.validate(s->payload.data(), static_cast<uint32_t>(s->payload.size())), 1);
        bool changed = false;
        for (size_t at = 0; at < s->payload.size() && !changed; ++at) {
            const uint8_t old = s->payload[at];
            s->payload[at] = 0xFF;
            changed = unit.validate(s->payload.data(), static_cast<uint32_t>(s->payload.size())) == 0;
            if (!changed)
                s->payload[at] = old;
        }
        ASSERT_TRUE(changed) << "a byte the unit's check refuses";
        expect_refused(c.bytes(), std::string("section ") + unit.name + ": ");
    }
}

TEST_F(SectionChecksTest, LoadsAndSavesSayWhyTheyFailed)
{
    test_files::ScratchDir dir;
    EXPECT_EQ(boot_state_load((dir / "none.pst").c_str(), kBios, kEntry, &cpu), 0);
    EXPECT_STREQ(boot_state_last_error(), "missing");
    test_files::write_bytes(dir / "short.pst", Bytes(35, 0));
    EXPECT_EQ(boot_state_load((dir / "short.pst").c_str(), kBios, kEntry, &cpu), 0);
    EXPECT_STREQ(boot_state_last_error(), "cut short (35 bytes)");
    const Bytes good = save_raw();
    EXPECT_EQ(boot_state_load_buffer(good.data(), good.size(), kBios + 1, kEntry, &cpu), 0);
    EXPECT_EQ(std::string(boot_state_last_error()).rfind("wrong BIOS (bios=", 0), 0u) << boot_state_last_error();
    // A byte of a section's length flipped in a file of its full size, and a
    // newer format: each named for what it is.
    Container flipped = Container::parse(good);
    Bytes damaged = flipped.bytes();
    damaged[sizeof(boot_state_header) + 8 + 5] ^= 0x10; // the first section's length, bit 44
    EXPECT_EQ(boot_state_load_buffer(damaged.data(), damaged.size(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(std::string(boot_state_last_error()).rfind("damaged or cut short: section ", 0), 0u)
        << boot_state_last_error();
    Container newer = Container::parse(good);
    newer.header.version = BOOT_STATE_VERSION_MOD_STATE + 1;
    const Bytes later = newer.bytes();
    EXPECT_EQ(boot_state_load_buffer(later.data(), later.size(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(std::string(boot_state_last_error()).rfind("saved by a newer version of the program (", 0), 0u)
        << boot_state_last_error();
    Container missing = Container::parse(good);
    missing.remove(BOOT_STATE_SEC_SIO);
    const Bytes without = missing.bytes_counted();
    EXPECT_EQ(boot_state_load_buffer(without.data(), without.size(), kBios, kEntry, &cpu), 0);
    EXPECT_STREQ(boot_state_last_error(), "section sio missing");
    EXPECT_EQ(boot_state_load_buffer(good.data(), good.size(), kBios, kEntry, &cpu), 1);
    EXPECT_STREQ(boot_state_last_error(), "");
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, (dir / "no such folder" / "x.pst").c_str()), 0);
    EXPECT_STREQ(boot_state_last_error(), "disk error: No such file or directory");
}

} // namespace
