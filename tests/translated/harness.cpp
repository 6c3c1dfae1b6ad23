#include "harness.h"

#include "core/code_tracking.h"
#include "core/scheduler.h"
#include "psx_memory.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace translated {

namespace {

constexpr uint32_t kHeaderBytes = 0x800;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ---- The runaway guard: a device whose only event is the end of the budget ----
// Inside the scheduler loop the guard ends the run with the loop's own
// escape; around a direct call it jumps back to the caller.
enum class Guard { Off, Scheduler, Jump };
Guard s_guard = Guard::Off;
uint64_t s_budget_left = 0;
bool s_budget_hit = false;
std::jmp_buf s_guard_jump;

uint32_t budget_horizon()
{
    if (s_guard == Guard::Off || s_budget_left > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    return s_budget_left ? static_cast<uint32_t>(s_budget_left) : 1;
}

void budget_advance(uint32_t cycles)
{
    if (s_guard == Guard::Off)
        return;
    s_budget_left = cycles >= s_budget_left ? 0 : s_budget_left - cycles;
    if (s_budget_left != 0 || s_budget_hit)
        return;
    s_budget_hit = true;
    if (s_guard == Guard::Scheduler) {
        g_sched_escape.kind = PSX_SCHED_RUN_OVER;
        psx_scheduler_escape();
    }
    std::longjmp(s_guard_jump, 1);
}

const PsxDeviceService kBudgetDevice[] = {{"budget", budget_horizon, nullptr, budget_advance}};
const PsxDeviceTable kBudgetTable = {nullptr, kBudgetDevice, 1};

// ---- The first-charge probe: the first device service ends the call ----
std::jmp_buf s_probe_jump;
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

ExeImage read_exe(const std::string &path)
{
    ExeImage exe;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0) {
        ADD_FAILURE() << path << " is not a PS-X EXE";
        return exe;
    }
    exe.entry = le32(&bytes[0x10]);
    exe.gp = le32(&bytes[0x14]);
    exe.load = (le32(&bytes[0x18]) & kPhysMask) | 0x80000000u;
    const uint32_t size = le32(&bytes[0x1C]);
    exe.stack = le32(&bytes[0x30]);
    if (kHeaderBytes + size > bytes.size()) {
        ADD_FAILURE() << path << ": image size runs past the file";
        return exe;
    }
    exe.payload.assign(bytes.begin() + kHeaderBytes, bytes.begin() + kHeaderBytes + size);
    return exe;
}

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
    DispatchTest::SetUp();
    exe_ = read_exe(VELMORANT_TRANSLATED_TESTS_EXE);
    ASSERT_FALSE(exe_.payload.empty());

    const uint32_t phys = exe_.load & kPhysMask;
    std::memcpy(memory_get_ram_ptr() + phys, exe_.payload.data(), exe_.payload.size());
    // Compiled code runs while RAM equals the image the generator translated.
    dirty_ram_register_text_image(phys, exe_.payload.data(), static_cast<uint32_t>(exe_.payload.size()));

    // Below the text image and from the overlay floor up, RAM counts as
    // always dirty: keep the program's text between the two.
    saved_floor_ = g_overlay_region_floor;
    saved_text_lo_ = g_text_image_lo;
    g_text_image_lo = phys;
    const uint32_t end = (phys + static_cast<uint32_t>(exe_.payload.size()) + 0xFFFu) & ~0xFFFu;
    if (g_overlay_region_floor < end)
        g_overlay_region_floor = end;

    psx_devices_install(&kBudgetTable);
}

void TranslatedTest::TearDown()
{
    psx_devices_install(nullptr);
    // The image dies with the fixture: forget it.
    text_ref_image = nullptr;
    text_ref_lo = 0;
    text_ref_hi = 0;
    g_overlay_region_floor = saved_floor_;
    g_text_image_lo = saved_text_lo_;
    DispatchTest::TearDown();
}

bool TranslatedTest::run(uint32_t a0, uint32_t a1)
{
    cpu.pc = exe_.entry;
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[28] = exe_.gp;
    cpu.gpr[29] = exe_.stack;
    cpu.gpr[31] = 0;
    s_budget_left = kCycleBudget;
    s_budget_hit = false;
    s_guard = Guard::Scheduler;
    psx_scheduler_run(&cpu);
    s_guard = Guard::Off;
    return !s_budget_hit;
}

bool TranslatedTest::guarded(void (*body)(CPUState *cpu, uint32_t arg), uint32_t arg, uint64_t budget)
{
    s_budget_left = budget;
    s_budget_hit = false;
    s_guard = Guard::Jump;
    if (setjmp(s_guard_jump) == 0)
        body(&cpu, arg);
    s_guard = Guard::Off;
    if (s_budget_hit) {
        // Abandoned frames: put the dispatcher and the clock back in order.
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        psx_cycles_reset_for_boot();
    }
    return !s_budget_hit;
}

uint32_t TranslatedTest::image_word(uint32_t address) const
{
    const uint32_t offset = (address & kPhysMask) - (exe_.load & kPhysMask);
    if (offset + 4 > exe_.payload.size())
        return 0;
    return le32(&exe_.payload[offset]);
}

uint32_t TranslatedTest::guest_word(uint32_t address)
{
    return le32(memory_get_ram_ptr() + (address & kPhysMask));
}

void TranslatedTest::put_guest_word(uint32_t address, uint32_t value)
{
    uint8_t *p = memory_get_ram_ptr() + (address & kPhysMask);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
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
    psx_cycles_reset_for_boot();
    psx_devices_install(&kBudgetTable);
    return s_probe_cycles;
}

} // namespace translated
