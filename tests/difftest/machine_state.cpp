/*
 * Snapshots the end of a guest run and describes how two such snapshots differ. capture copies the
 * CPU context it is given and the live clock, RAM and scratchpad, so it has to run before another
 * run changes them. compare then walks two snapshots in a fixed order, clock first, and passes
 * each mismatch to one Differences, which words the first few and counts the rest. Its output
 * labels the first state translated and the second interpreted, so callers must pass them in that
 * order.
 */
#include "machine_state.h"

#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace difftest {

namespace {

constexpr uint32_t kScratchpadBytes = 0x400;

// How many differences a comparison names: 6, or VELMORANT_DIFFTEST_SHOWN.
int max_shown()
{
    const char *shown = std::getenv("VELMORANT_DIFFTEST_SHOWN");
    // Text that atoi cannot read gives 0: no difference is named then, but compare still returns
    // the count, so unequal states never yield an empty string.
    return shown ? std::atoi(shown) : 6;
}

// Collects "name: a vs b" items, the first few of them.
struct Differences {
    std::string text;
    int count = 0;

    void add(const char *name, uint64_t a, uint64_t b)
    {
        // Counts before testing the limit, because compare needs the full total: with a limit of
        // 6, nine differences give six items and "and 3 more".
        if (++count > max_shown())
            return;
        char line[160];
        std::snprintf(line, sizeof line, "%s%s: %08llX translated, %08llX interpreted", text.empty() ? "" : "; ",
                      name, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
        text += line;
    }
};

void compare_words(Differences *d, const char *what, const uint32_t *a, const uint32_t *b, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            char name[32];
            std::snprintf(name, sizeof name, "%s[%d]", what, i);
            d->add(name, a[i], b[i]);
        }
    }
}

void compare_bytes(Differences *d, const char *what, uint32_t base, const std::vector<uint8_t> &a,
                   const std::vector<uint8_t> &b)
{
    // The loop below indexes b by a's length, so unequal sizes are reported as sizes and end the
    // comparison.
    if (a.size() != b.size()) {
        d->add(what, a.size(), b.size());
        return;
    }
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        uint32_t x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        if (x != y) {
            char name[48];
            // Names the word by its guest address: offset 0x10 with the scratchpad's base reads
            // 1F800010.
            std::snprintf(name, sizeof name, "%s %08X", what, base + static_cast<uint32_t>(i));
            d->add(name, x, y);
        }
    }
}

void compare_io(Differences *d, const std::vector<IoWrite> &a, const std::vector<IoWrite> &b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const IoWrite &x = a[i], &y = b[i];
        // Stops at the first pair that differs, since one extra or missing store shifts every
        // later pair.
        if (x.phys == y.phys && x.value == y.value && x.size == y.size && x.cycle == y.cycle)
            continue;
        char name[64];
        std::snprintf(name, sizeof name, "io write %zu to %08X/%08X (value, cycle)", i, x.phys, y.phys);
        // Packs the value above the low 32 bits of the clock: value 0x12 at cycle 0x100 prints as
        // 1200000100.
        d->add(name, (uint64_t)x.value << 32 | (x.cycle & 0xFFFFFFFFu), (uint64_t)y.value << 32 | (y.cycle & 0xFFFFFFFFu));
        return;
    }
    // Reached only when the shared leading writes all match, so one log merely continues past the
    // other.
    if (a.size() != b.size())
        d->add("io writes", a.size(), b.size());
}

} // namespace

void capture(const CPUState &cpu, MachineState *state)
{
    state->cpu = cpu;
    state->cycles = psx_get_cycle_count();
    const uint8_t *ram = memory_get_ram_ptr();
    state->ram.assign(ram, ram + PSX_RAM_2MB);
    const uint8_t *scratch = memory_get_scratchpad_ptr();
    state->scratchpad.assign(scratch, scratch + kScratchpadBytes);
}

std::string compare(const MachineState &a, const MachineState &b)
{
    Differences d;
    if (a.cycles != b.cycles)
        d.add("clock", a.cycles, b.cycles);
    compare_words(&d, "gpr", a.cpu.gpr, b.cpu.gpr, 32);
    if (a.cpu.pc != b.cpu.pc)
        d.add("pc", a.cpu.pc, b.cpu.pc);
    if (a.cpu.hi != b.cpu.hi)
        d.add("hi", a.cpu.hi, b.cpu.hi);
    if (a.cpu.lo != b.cpu.lo)
        d.add("lo", a.cpu.lo, b.cpu.lo);
    compare_words(&d, "cop0", a.cpu.cop0, b.cpu.cop0, 32);
    compare_words(&d, "gte_data", a.cpu.gte_data, b.cpu.gte_data, 32);
    compare_words(&d, "gte_ctrl", a.cpu.gte_ctrl, b.cpu.gte_ctrl, 32);
    if (a.cpu.muldiv_ready_cycle != b.cpu.muldiv_ready_cycle)
        d.add("muldiv_ready_cycle", a.cpu.muldiv_ready_cycle, b.cpu.muldiv_ready_cycle);
    if (a.cpu.gte_ready_cycle != b.cpu.gte_ready_cycle)
        d.add("gte_ready_cycle", a.cpu.gte_ready_cycle, b.cpu.gte_ready_cycle);
    if (a.cpu.load_latency != b.cpu.load_latency)
        d.add("load_latency", a.cpu.load_latency, b.cpu.load_latency);
    for (int i = 0; i < PSX_LD_ENTRIES; ++i)
        if (a.cpu.load_delay[i] != b.cpu.load_delay[i]) {
            char name[32];
            std::snprintf(name, sizeof name, "load_delay[%d]", i);
            d.add(name, a.cpu.load_delay[i], b.cpu.load_delay[i]);
        }
    compare_io(&d, a.io, b.io);
    compare_bytes(&d, "ram", 0, a.ram, b.ram);
    compare_bytes(&d, "scratchpad", 0x1F800000u, a.scratchpad, b.scratchpad);
    // Call runs leave both sides empty here, which compares as equal.
    compare_bytes(&d, "vram byte", 0, a.vram, b.vram);
    compare_bytes(&d, "spu ram", 0, a.spu_ram, b.spu_ram);
    // The texts are compared in full but only their lengths are shown, so the two numbers can be
    // the same.
    if (a.tty != b.tty)
        d.add("tty bytes", a.tty.size(), b.tty.size());
    if (d.count > max_shown())
        d.text += "; and " + std::to_string(d.count - max_shown()) + " more";
    return d.text;
}

} // namespace difftest
