// The BIOS sector read with idle waits. The routine seeks, starts the read
// and polls the CD-ROM driver's kernel events until the drive answers; as
// translated code the polling would step through thousands of guest loop
// iterations per read. Here each polling step charges the guest time up to
// the next observable event at once, when the kernel's TestEvent path is
// the one this image installs, and 32 cycles otherwise.
//
// Register use matches the MIPS routine at every resume point (s0 sector
// count, s1 retry counter, s2 full retries left, s3 = 10, s4 = 0x10000,
// s5-s7 as the MIPS code leaves them), so falling back to the translated
// body anywhere continues correctly.
#include "bios_sector_read.h"

#include "core/exec/exception.h"
#include "core/time/cycles.h"

namespace {

constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT1 = 9, kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kS4 = 20,
                   kS5 = 21, kS6 = 22, kS7 = 23, kSp = 29, kRa = 31;
constexpr uint32_t kLeft = 0xFFFFFFFFu; // the step left for the dispatcher
constexpr uint32_t kFrameBytes = 64;
constexpr uint32_t kRetries = 99999, kFullRetries = 10, kLbaLimit = 0x7FFFFF6A;
constexpr uint32_t kDoneEvent = 0x4BE0, kFailEvent1 = 0x4BD4, kFailEvent2 = 0x4BD8;
constexpr uint32_t kPollCycles = 32, kWaitMax = 0x4000;

// Frame offsets from the lowered sp.
constexpr uint32_t kPosition = 16, kSavedS = 28, kSavedRa = 60, kDestination = 72;

// The kernel's B0 path to TestEvent as the built-in BIOS installs it.
constexpr uint32_t kB0Words[] = {0x24082AA0, 0x01000008, 0};
constexpr uint32_t kB0Dispatcher = 0x2AA0;
constexpr uint32_t kB0DispatcherWords[] = {0x3C080000, 0x250849CC, 0x00095080, 0x01485020,
                                           0x8D4A0000, 0x240800B0, 0x01400008, 0};
constexpr uint32_t kTestEventSlot = 0x49F8, kTestEventPhys = 0x1FC0574C;

uint8_t bcd(uint32_t x)
{
    return static_cast<uint8_t>(x + 6 * (x / 10));
}

bool words_match(CPUState *cpu, uint32_t address, const uint32_t *words, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (cpu->read32(address + 4 * i) != words[i])
            return false;
    return true;
}

bool builtin_test_event_path(CPUState *cpu)
{
    return words_match(cpu, 0xB0, kB0Words, 3) && (cpu->read32(kTestEventSlot) & 0x1FFFFFFFu) == kTestEventPhys &&
           words_match(cpu, kB0Dispatcher, kB0DispatcherWords, 8);
}

// ---- Leaving the routine ----

uint32_t call(CPUState *cpu, uint32_t vector, uint32_t fn, uint32_t ra)
{
    cpu->gpr[kT1] = fn;
    cpu->gpr[kRa] = ra;
    cpu->pc = vector;
    return kLeft;
}

uint32_t call_error(CPUState *cpu, uint32_t code, uint32_t ra)
{
    cpu->gpr[kA0] = 0x44;
    cpu->gpr[kA1] = code;
    return call(cpu, 0xA0, 0xA1, ra);
}

uint32_t test_event(CPUState *cpu, uint32_t event_word, uint32_t ra)
{
    cpu->gpr[kA0] = cpu->read32(event_word);
    return call(cpu, 0xB0, 0x0B, ra);
}

uint32_t wait_cycles(CPUState *cpu)
{
    if (!builtin_test_event_path(cpu))
        return kPollCycles;
    const uint32_t n = psx_idle_cycles_to_next_observable_event();
    return n == 0 ? 1 : n > kWaitMax ? kWaitMax : n;
}

// One polling step: charge up to the next event (nothing when an interrupt
// is due), take interrupts, and come back at resume_pc.
uint32_t wait(CPUState *cpu, uint32_t resume_pc)
{
    cpu->pc = resume_pc;
    if (!psx_interrupt_delivery_needed(cpu))
        psx_add_cycles_inline(psx_merge_batch_inline(wait_cycles(cpu)));
    psx_check_interrupts_at(cpu, resume_pc);
    return kLeft;
}

uint32_t finish(CPUState *cpu, uint32_t result)
{
    const uint32_t sp = cpu->gpr[kSp];
    cpu->gpr[kRa] = cpu->read32(sp + kSavedRa);
    cpu->gpr[kV0] = result;
    for (uint32_t i = 0; i < 8; ++i)
        cpu->gpr[kS0 + i] = cpu->read32(sp + kSavedS + 4 * i);
    cpu->gpr[kSp] = sp + kFrameBytes;
    cpu->pc = cpu->gpr[kRa];
    return kLeft;
}

uint32_t run_body(CPUState *cpu, PsxTranslatedFn body)
{
    body(cpu);
    return kLeft;
}

// ---- Steps ----

uint32_t start(CPUState *cpu, PsxTranslatedFn body)
{
    const uint32_t lba = cpu->gpr[kA1];
    if (lba >= kLbaLimit)
        return run_body(cpu, body);
    const uint32_t sp = cpu->gpr[kSp] - kFrameBytes;
    const uint32_t v = lba + 150;
    cpu->write8(sp + kPosition, bcd(v / 4500));
    cpu->write8(sp + kPosition + 1, bcd(v % 4500 / 75));
    cpu->write8(sp + kPosition + 2, bcd(v % 75));
    for (uint32_t i = 0; i < 8; ++i)
        cpu->write32(sp + kSavedS + 4 * i, cpu->gpr[kS0 + i]);
    cpu->write32(sp + kSavedRa, cpu->gpr[kRa]);
    cpu->write32(sp + kDestination, cpu->gpr[kA2]);
    cpu->gpr[kSp] = sp;
    cpu->gpr[kS0] = cpu->gpr[kA0];
    cpu->gpr[kS2] = kFullRetries;
    cpu->gpr[kS3] = 10;
    cpu->gpr[kS4] = 0x10000;
    return 0x1FC03B68;
}

uint32_t seek(CPUState *cpu)
{
    cpu->gpr[kA0] = cpu->gpr[kSp] + kPosition;
    return call(cpu, 0xA0, 0x78, 0xBFC03B78);
}

uint32_t after_seek(CPUState *cpu)
{
    if (cpu->gpr[kV0] == 0)
        return --cpu->gpr[kS1] ? 0x1FC03B70 : call_error(cpu, 0x0B, 0xBFC03C38);
    cpu->gpr[kS1] = 0xB0;
    cpu->gpr[kS5] = 0;
    cpu->gpr[kS6] = 0;
    return 0x1FC03B90;
}

uint32_t after_seek_done(CPUState *cpu)
{
    if (cpu->gpr[kV0] == 0)
        return test_event(cpu, kFailEvent1, 0xBFC03C78);
    cpu->gpr[kS1] = kRetries;
    cpu->gpr[kS6] = 0xA0;
    return 0x1FC03BB4;
}

uint32_t start_read(CPUState *cpu)
{
    cpu->gpr[kA0] = cpu->gpr[kS0];
    cpu->gpr[kA1] = cpu->read32(cpu->gpr[kSp] + kDestination);
    cpu->gpr[kA2] = 0x80;
    return call(cpu, 0xA0, 0x7E, 0xBFC03BC4);
}

uint32_t after_read(CPUState *cpu)
{
    if (cpu->gpr[kV0] == 0)
        return --cpu->gpr[kS1] ? 0x1FC03BB4 : call_error(cpu, 0x0C, 0xBFC03CB0);
    cpu->gpr[kS1] = 0xB0;
    cpu->gpr[kS6] = 0;
    cpu->gpr[kS7] = 0;
    return 0x1FC03BDC;
}

uint32_t after_read_failed(CPUState *cpu)
{
    if (cpu->gpr[kV0] == 0)
        return test_event(cpu, kFailEvent2, 0xBFC03C10);
    --cpu->gpr[kS2];
    return call_error(cpu, 0x16, 0xBFC03CD0);
}

uint32_t retry_read(CPUState *cpu)
{
    if (!cpu->gpr[kS2])
        return call_error(cpu, 0x0C, 0xBFC03CE4);
    cpu->gpr[kS1] = kRetries;
    return 0x1FC03B70;
}

uint32_t step(CPUState *cpu, uint32_t p, PsxTranslatedFn body)
{
    const bool v0 = cpu->gpr[kV0] != 0;
    switch (p) {
    case 0:
    case 0x1FC03A78: return start(cpu, body);
    case 0x1FC03B68: cpu->gpr[kS1] = kRetries; return 0x1FC03B70;
    case 0x1FC03B70: return seek(cpu);
    case 0x1FC03B78: return after_seek(cpu);
    case 0x1FC03B90: return test_event(cpu, kDoneEvent, 0xBFC03B9C);
    case 0x1FC03B9C: return after_seek_done(cpu);
    case 0x1FC03C78: return v0 ? call_error(cpu, 0x0C, 0xBFC03C90) : wait(cpu, 0xBFC03B90);
    case 0x1FC03BB4: return start_read(cpu);
    case 0x1FC03BC4: return after_read(cpu);
    case 0x1FC03BDC: return test_event(cpu, kDoneEvent, 0xBFC03BE8);
    case 0x1FC03BE8: return v0 ? finish(cpu, cpu->gpr[kS0]) : test_event(cpu, kFailEvent1, 0xBFC03BFC);
    case 0x1FC03BFC: return after_read_failed(cpu);
    case 0x1FC03C10: return v0 ? call_error(cpu, 0x17, 0xBFC03C90) : wait(cpu, 0xBFC03BDC);
    case 0x1FC03CD0: return retry_read(cpu);
    case 0x1FC03C38:
    case 0x1FC03C90:
    case 0x1FC03CB0:
    case 0x1FC03CE4: return finish(cpu, 0xFFFFFFFFu);
    default: return run_body(cpu, body);
    }
}

} // namespace

extern "C" {

void psx_bios_sector_read(CPUState *cpu, PsxTranslatedFn translated_body)
{
    psx_native_span_charge(32);
    uint32_t p = cpu->pc & 0x1FFFFFFFu;
    while (p != kLeft)
        p = step(cpu, p, translated_body);
}

int psx_build_idle_wait_configure(void)
{
    return -1;
}

#ifdef VELMORANT_BIOS_SECTOR_READ_OVERRIDE
void OpenBIOS_func_1FC03A78(CPUState *cpu)
{
    psx_bios_sector_read(cpu, psx_lle_OpenBIOS_func_1FC03A78);
}
#endif
}
