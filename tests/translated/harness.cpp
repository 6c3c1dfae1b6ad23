/*
 * Works out what a translated block should cost from the program's own instruction words, and
 * measures what a compiled function asks for in its first charge. The expected side walks the
 * loaded image from a dispatch row, sorting each word by its opcode fields. The measuring side
 * installs a device table whose one service records the cycles and jumps back out of the guest
 * call, so nothing after that charge runs.
 */
#include "harness.h"

#include "core/bus/psx_memory.h"

namespace translated {

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ---- The first-charge probe: the first device service ends the call ----
std::jmp_buf s_probe_jump;
// Static rather than a local of first_charge, so the value written before the longjmp is still
// defined after it.
uint32_t s_probe_cycles = 0;

uint32_t probe_horizon()
{
    return 0xFFFFFFFFu;
}

void probe_advance(uint32_t cycles)
{
    s_probe_cycles = cycles;
    std::longjmp(s_probe_jump, 1);
}

const PsxDeviceService kProbeDevice[] = {{"probe", probe_horizon, nullptr, probe_advance}};
const PsxDeviceTable kProbeTable = {nullptr, kProbeDevice, 1};

} // namespace

bool insn_is_transfer(uint32_t word)
{
    const uint32_t op = word >> 26;
    if (op == 0)
        return (word & 0x3F) == 0x08 || (word & 0x3F) == 0x09; // JR, JALR
    return op >= 0x01 && op <= 0x07; // REGIMM branches, J, JAL, BEQ, BNE, BLEZ, BGTZ
}

bool insn_is_break(uint32_t word)
{
    return (word >> 26) == 0 && (word & 0x3F) == 0x0D;
}

bool insn_is_load(uint32_t word)
{
    const uint32_t op = word >> 26;
    return (op >= 0x20 && op <= 0x26) || op == 0x32; // LB..LWR, LWC2
}

void TranslatedTest::SetUp()
{
    GuestProgramTest::SetUp();
    ASSERT_TRUE(load_program(VELMORANT_TRANSLATED_TESTS_EXE));

    keep_translated_text();
}

uint32_t TranslatedTest::image_word(uint32_t address) const
{
    const uint32_t offset = (address & kPhysMask) - (exe_.load & kPhysMask);
    if (offset + 4 > exe_.payload.size())
        return 0;
    return le32(&exe_.payload[offset]);
}

void TranslatedTest::expected_block(const PsxGameDispatchEntry &row, uint32_t *count, uint32_t *loads) const
{
    const PsxGameCodeRange &range = k_psx_game_code_ranges[row.first_range];
    const uint32_t end = range.start + range.byte_len;
    uint32_t a = row.addr;
    *count = 0;
    *loads = 0;
    for (;;) {
        const uint32_t word = image_word(a);
        ++*count;
        *loads += insn_is_load(word);
        if (insn_is_transfer(word)) {
            // The delay slot runs with its transfer, so it counts even past a row boundary: a JR
            // with an LW in its slot gives count 2, loads 1.
            ++*count;
            *loads += insn_is_load(image_word(a + 4));
            return;
        }
        if (insn_is_break(word))
            return;
        a += 4;
        if (a >= end || psx_game_is_function_entry(a))
            return;
    }
}

uint32_t TranslatedTest::first_charge(PsxTranslatedFn fn, uint32_t resume)
{
    // A fresh clock whose first charge services the devices at once, and a
    // device that ends the call there.
    psx_cycles_reset_for_boot();
    psx_devices_install(&kProbeTable);
    s_probe_cycles = 0;
    cpu.pc = resume;
    if (setjmp(s_probe_jump) == 0)
        fn(&cpu);
    // Reached by a plain return and by the jump alike; the probe must be replaced before other
    // guest code charges cycles.
    psx_cycles_reset_for_boot();
    install_budget_device();
    return s_probe_cycles;
}

} // namespace translated
