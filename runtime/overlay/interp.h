// The R3000A interpreter core: executes one guest instruction at a time on
// the shared CPUState with the same memory slots, coprocessor routines and
// cycle accounting as translated code. Branches and jumps run their delay
// slot inside the same step. The architectural load delay is modelled where
// guest code relies on it: the kernel area (first 64 KiB) and the BIOS ROM.
#pragma once
#include "psx_cpu.h"

extern "C" {

// A delayed load still in flight, as saved and restored around render-pass
// checkpoints: target register, value, age (0 during its delay slot), armed.
typedef struct DirtyRamLdDelay {
    uint32_t rt;
    uint32_t val;
    uint32_t age;
    uint32_t armed;
} DirtyRamLdDelay;

// Encodings the core stopped on, since start-up.
extern uint64_t g_dirty_ram_aborts;

// One step. 0: sequential, go on at *next (pc + 4, or the return address
// after a bridged call came back); non-zero: control left the sequence, go
// on at cpu->pc.
int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next);

// The same step for the common instructions, without the per-step policy
// that does not apply to them; -1 (nothing done) when the word needs
// exec_one_fetched.
int interp_step_fast(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next);

// Where a run of plain steps must hand back to the caller's policy: when
// the next pc leaves the 4 KiB page `page` (physical page index), reaches
// `stop` (0: none), lies in the kernel area or, with check_text, may be
// taken by compiled code or lies where the game text window ends; and after
// `max` steps. With `transfers` the run
// also takes branches and jumps (a delay slot of the plain kind) whose
// target the caller's transfer policy would simply go on at: no interrupt
// check due, no pending bail or exception escape, not `stop` nor the kernel
// area, not a step count of a multiple of 4096 counted from `steps_before`,
// `accept` (given `context`) says yes and, with check_text, compiled code
// does not take it; the target's page then becomes the run's page.
// `accept` must answer for the target and the machine's state alone and
// only ask (guest RAM, executed-code marks and the charge modes stay as they
// are): a run that has called nothing out since it accepted a target (no
// device service, no first execution) takes it again without asking it; compiled code, where it was asked, is
// asked again (a refusal it gave holds while the text verdict epoch stands:
// dirty_ram_text_verdict_epoch).
typedef struct InterpPlainLimits {
    uint32_t page;
    uint32_t stop;
    uint32_t max;
    int check_text;
    int transfers;
    uint32_t steps_before;
    int (*accept)(void *context, uint32_t target);
    void *context;
} InterpPlainLimits;

// How a plain run's last step left: sequentially (the caller's sequential
// policy decides at next), by a transfer the caller's transfer policy must
// judge (cpu->pc holds the target), or by a transfer the run accepted.
enum { INTERP_PLAIN_SEQUENTIAL, INTERP_PLAIN_TRANSFER, INTERP_PLAIN_ACCEPTED };

// What a plain run did: steps (a branch or jump with its delay slot is one
// step, as the interpretation loop counts them), instructions run, where to
// go on, how the last step left and, after a transfer, a word on the page it
// left from.
typedef struct InterpPlainRun {
    uint32_t steps;
    uint32_t insns;
    uint32_t next;
    uint32_t last;
    uint32_t from;
} InterpPlainRun;

// Runs the common instructions from pc while the limits allow; *out says
// what ran (no steps and next = pc when none could).
void interp_run_plain(CPUState *cpu, uint32_t pc, const InterpPlainLimits *limits, InterpPlainRun *out);

// The guest word at an address: RAM through its mirror fold, other regions
// (BIOS ROM, scratchpad) through the side-effect-free peek.
uint32_t fetch_word(uint32_t address);
// The same, inline for the interpreter's own fetches.
static inline uint32_t psx_interp_fetch(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFCu;
    if (phys < 0x800000u && g_psx_ram)
        return psx_ram_le32(phys & g_psx_ram_mask);
    return fetch_word(address);
}
// 1 for an address whose code is fetched through the bus instead of from
// RAM or the BIOS ROM: the expansion regions and the I/O registers that
// answer fetches (the SPU's and some of the DMA controller's). The
// scratchpad and the other registers between them sit on the data side
// only, so a fetch there is a bus error.
static inline int interp_is_bus_code(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= 0x1F000000u && phys < 0x1FC00000u;
}
// Runs code at pc word by word as the console does, for the bus areas and
// for code nothing else runs (a gap in the translation): each word is read
// through the bus (with its side effects) and executed, the words the
// SPU's and DMA controller's registers hold that answer fetches
// (mmio_answers_fetch) too; a fetch from the scratchpad or another I/O
// register row raises the bus error on fetch (nothing is read), a word that
// is no instruction the reserved instruction exception. It stops at the first control transfer, when the code runs
// into or out of the bus areas, or after a budget of words. Returns 1 with
// cpu->pc where control goes on (an exception vector, a branch target, or
// the next word).
int interp_run_fetched(CPUState *cpu, uint32_t pc);
// Forgets every decoded word and what it knew of compiled code's functions
// (the cache as at power-on), for a new set of translated code.
void interp_decode_cache_reset(void);
// 1 when the interpreter decodes the word (a cheap test before running a
// call target in place).
int dirty_ram_word_looks_decodable(uint32_t word);

// ---- The pending delayed load ----
int interp_ld_pending(void);
// Lets the pending load land now (the register takes its value).
void interp_ld_commit(CPUState *cpu);
void dirty_ram_ld_delay_flush(CPUState *cpu);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(DirtyRamLdDelay *out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay *in);
}
