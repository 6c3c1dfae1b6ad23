/*
 * The contract between translated MIPS code and the runtime.
 *
 * Every translated function has the signature `void f(CPUState *cpu)`. It
 * receives the one guest CPU context, charges cycles per block, stores and
 * loads through the RAM fast paths below or the context's memory slots, calls
 * another translated function directly where the runtime allows it, and
 * otherwise leaves through `cpu->pc` for every call, return and computed jump.
 * Generated C units include this header and link against the C++ runtime, so
 * everything here has C linkage and C types.
 */
#ifndef PSX_CPU_H
#define PSX_CPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Scoreboard layout of CPUState.load_delay. */
#define PSX_LD_DUMMY_REG 32   /* dummy target; also "no pending load" */
#define PSX_LD_CONSUME 33     /* register whose delay the next step consumes */
#define PSX_LD_PREV_TARGET 34 /* previous pending-load target */
#define PSX_LD_PENDING 35     /* pending-load target, PSX_LD_DUMMY_REG = none */
#define PSX_LD_ENTRIES 36

/* COP0 register numbers. */
#define PSX_COP0_DCIC 7
#define PSX_COP0_BADVADDR 8
#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14
#define PSX_COP0_PRID 15

#define PSX_SR_KUC 0x00000002u /* current mode: user */
#define PSX_SR_ISOLATE_CACHE 0x00010000u
#define PSX_SR_BEV 0x00400000u
#define PSX_SR_CU0 0x10000000u /* coprocessor 0 usable; CU1..CU3 follow it */
#define PSX_SR_CU2 0x40000000u

#define PSX_RESET_VECTOR 0xBFC00000u
/* A pc meaning "inside exception delivery, no usable resume address". */
#define PSX_EXCEPTION_SENTINEL 0x80000048u

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

/* The guest CPU context. Field order and types are fixed: translated code is
 * compiled against them. */
typedef struct CPUState {
    uint32_t gpr[32];       /* r0 always 0; sp = r29, ra = r31, k0 = r26 */
    uint32_t pc;            /* next/resume pc; 0 = nothing left at this level */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];  /* FLAG is register 31 */
    PsxReadFn read32;
    PsxWriteFn write32;
    PsxReadFn read16;       /* half-word in the low 16 bits */
    PsxWriteFn write16;
    PsxReadFn read8;        /* byte in the low 8 bits */
    PsxWriteFn write8;
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t load_delay[PSX_LD_ENTRIES];
    uint32_t load_latency;
} CPUState;

typedef void (*PsxTranslatedFn)(CPUState *cpu);

/* Sets the context to its power-on state: all zero but the GTE's LZCR (32,
 * the count for LZCS 0), no pending load, the bus functions in the memory
 * slots, pc at the reset vector, SR with BEV set. Also resets the
 * instruction-cache model. */
void psx_cpu_init_state(CPUState *cpu);

/* ---- Globals that translated code reads or writes directly ---- */
extern int32_t g_psx_cyc_bb_defer;     /* translated functions on the host stack */
extern uint32_t g_psx_last_fn_entry;   /* entry of the most recently entered function */
/* pc of the store about to execute. A routine that keeps it in a local
 * writes it back before every call out of the routine, so every runtime
 * call sees the latest store's pc; other threads and signal handlers may
 * see it late until then. */
extern uint32_t g_debug_last_store_pc;
extern int32_t g_psx_precise_slice;    /* blocks offer themselves to the slice gate */
extern int32_t g_psx_cps_mode;         /* set by static constructors of translated units */

/* Charging state (inlined charge paths read it). */
extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern int32_t g_event_step_conservative;
/* The attention deadline: the cycle from which a block end calls out to
 * flush the batch and check for interrupts. The runtime lowers it to 0
 * whenever something needs handling (a raised or unmasked interrupt line, a
 * batch that reaches the device deadline, an exception level, a deferred
 * present, changed interrupt enables, a clock set back) and raises it to the
 * next maintenance step when a check finds everything quiet. */
extern uint64_t psx_attention_cycle;
/* 1 while a block charge is a plain addition: scale 1:1, no batch pending,
 * neither replay nor conservative stepping. The runtime clears it when one of
 * these stops holding and sets it again once all hold. */
extern int32_t g_psx_charge_plain;
/* The run-on deadline: the earlier of the attention deadline and, while
 * block charges are plain, the device deadline (0 while they are not). A
 * block end that goes on to a block of its own routine and stays below it
 * with that block's charge needs neither the block-end check nor the
 * block's own charge test. Every writer of the three refreshes it. */
extern uint64_t psx_run_on_cycle;
/* The plain-charge deadline: the device deadline while block charges are
 * plain, 0 while they are not, so that a block charge below it, which only
 * moves the clock, is one compare. Every writer of g_psx_charge_plain or
 * psx_next_service_cycle refreshes it with the run-on deadline. */
extern uint64_t psx_plain_charge_cycle;
/* 1 when the last block-end check left the block ends watched: each is due
 * only for the idle detector's note. A hint for polling loops, which then
 * ask the runtime whether their passes' checks can be made at once. */
extern int32_t g_psx_block_ends_watched;

/* Load fast-path state. */
extern uint8_t *g_psx_ram;
extern uint32_t g_psx_ram_mask;
extern int32_t g_ls_mode;               /* 0 off, 1 record, 2 replay */
extern int32_t g_ls_replay_active;
extern int32_t g_ds_recording;
extern int32_t g_ram_read_watch_active;
extern int32_t g_dma_exec_depth;

/* Store fast-path state: one byte per 4 KiB page of the whole address space
 * (index: address >> 12), non-zero when a guest store there needs nothing
 * but the write to RAM (no code tracking, watch or filter cares about the
 * page). Only pages of the RAM window in KUSEG, KSEG0 and KSEG1 are ever
 * set. The bus sets the bytes of a RAM page and of all its aliases when a
 * store finds it so, and clears bytes whenever something starts watching.
 * g_psx_store_map_closed stays all zero: the map of code that has found the
 * store slots or the cache in a state where every store must take a slot. */
#define PSX_STORE_MAP_PAGES 0x100000u
extern uint8_t g_psx_store_map[PSX_STORE_MAP_PAGES];
extern uint8_t g_psx_store_map_closed[PSX_STORE_MAP_PAGES];
extern uint64_t g_guest_store_count; /* guest stores made, for idle detection */

/* ---- Runtime entry points that translated code calls ---- */
void psx_cyc_batch_flush(void);
void psx_native_span_charge(uint32_t cycles);
void psx_devices_service_to_now(void);
void psx_advance_cycles_slow(uint32_t cycles);
void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc);
int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t insn_count, int force);
/* A polling loop's passes made at once: a loop whose every pass reads the
 * `size`-byte device register at address once (its last read answered
 * value, masked to size), costs `cost` cycles in block charges and leaves
 * nothing behind that the next pass does not write again, but for counters
 * that move by a fixed step. Answers how many of at most `most` further
 * passes would each read value and only charge plain block charges below
 * the device and attention deadlines, and makes them: their cycles and
 * accesses are counted. With the block ends watched, passes whose `checks`
 * block-end checks each would only note the loop to the idle detector are
 * made too, their checks counted. 0 when the next pass may see anything
 * else, or anything observes every access. The caller moves the counters. */
uint32_t psx_poll_passes(CPUState *cpu, uint32_t address, uint32_t size, uint32_t value, uint32_t cost,
                         uint32_t checks, uint32_t most);

/* The bus's functions, which the memory slots hold after psx_cpu_init_state. */
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

uint32_t psx_native_span_word(CPUState *cpu, uint32_t address);
uint32_t psx_native_span_half(CPUState *cpu, uint32_t address);
uint32_t psx_native_span_byte(CPUState *cpu, uint32_t address);
uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);

uint32_t psx_lwl(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t reg_mask);
uint32_t psx_lwr(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t reg_mask);
void psx_swl(CPUState *cpu, uint32_t address, uint32_t value);
void psx_swr(CPUState *cpu, uint32_t address, uint32_t value);

uint64_t psx_muldiv_set(CPUState *cpu, uint32_t latency); /* returns the new ready cycle */
uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
void psx_muldiv_stall(CPUState *cpu);
/* Multiply latencies by the leading zeros of the operand's magnitude. */
extern const uint8_t PSX_MULT_TAB24[32];
void psx_gte_stall(CPUState *cpu);
void psx_gte_read(CPUState *cpu, uint32_t dest_reg);

void gte_execute(CPUState *cpu, uint32_t command);
uint32_t gte_read_data(CPUState *cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg);
void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value);
void gte_precision_store_word(uint32_t address, uint32_t reg);

int psx_syscall(CPUState *cpu, uint32_t code);
void psx_break(CPUState *cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState *cpu);
void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc);
/* The coprocessor-unusable exception of an instruction of coprocessor `unit`
 * at pc (in_delay_slot: it runs in the delay slot of the transfer at pc - 4,
 * which EPC names): the unit in CAUSE.CE, and the guest goes on at its
 * exception vector. */
void psx_cop_unusable(CPUState *cpu, uint32_t unit, uint32_t pc, uint32_t in_delay_slot);
void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t key);
void psx_rfe_mark_escape(void);
void psx_restore_state_escape(void);
int psx_game_text_native_ok(uint32_t address);

/* ---- Sites the title's game.toml names ----
 * The generator calls these only at the guest instructions the title's
 * configuration names, and each gives what the interpreter gives there.
 * Widescreen: psx_ws_site_alu, for an ALU instruction, is 1 with *out, its
 * destination's value, when a site claims it (the registers as of before
 * it, in the context); psx_ws_site_branch is the branch's decision from its
 * source values; psx_ws_site_result is what the result v of a load or of a
 * background streaming site becomes; psx_ws_site_store_half the halfword an
 * SH stores; psx_ws_zup6_bg_stage_init runs at the entry of the stage
 * set-up. */
int psx_ws_site_alu(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *out);
int psx_ws_site_branch(uint32_t pc, uint32_t word, uint32_t s, uint32_t t);
uint32_t psx_ws_site_result(uint32_t pc, uint32_t word, uint32_t v);
uint32_t psx_ws_site_store_half(uint32_t pc, uint32_t v);
void psx_ws_zup6_bg_stage_init(void);
/* Draw-distance clamps: the value of register reg before the instruction
 * word at pc runs. Mod immediates: the word at pc as it runs, its
 * immediate the selected value. */
uint32_t psx_site_clamp(uint32_t pc, uint32_t word, uint32_t reg, uint32_t v);
uint32_t psx_site_immediate(uint32_t pc, uint32_t word);

/* The helpers below are inlined even into the largest translated functions,
 * where the compiler's size limits would otherwise keep them as calls. */
#define PSX_INLINE static inline __attribute__((always_inline))

/* 1 when coprocessor `unit` takes instructions: while SR marks it usable,
 * and coprocessor 0 in kernel mode too. Every instruction of a coprocessor
 * (moves, commands, branches, LWCz and SWCz) asks first; on the console the
 * coprocessor itself makes nothing of functions it lacks. */
PSX_INLINE int psx_cop_usable(const CPUState *cpu, uint32_t unit)
{
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    return (sr & (PSX_SR_CU0 << unit)) != 0 || (unit == 0 && !(sr & PSX_SR_KUC));
}

/* The test translated code makes before an instruction of coprocessor
 * `unit` at pc: 1 when SR refused it and the exception was raised
 * (psx_cop_unusable), so that the routine leaves for the vector. */
PSX_INLINE int psx_cop_refused(CPUState *cpu, uint32_t unit, uint32_t pc, uint32_t in_delay_slot)
{
    if (psx_cop_usable(cpu, unit))
        return 0;
    psx_cop_unusable(cpu, unit, pc, in_delay_slot);
    return 1;
}

/* ---- Direct calls between translated functions ----
 * A JAL to a translated function of the image calls it on the host when the
 * dispatcher would run that very function with nothing of its own in
 * between: no bail being unwound, no escape pending, room on the host
 * stack, and a callee the runtime approves (no interception hook installed,
 * not a routine the host answers, its text unchanged). An approval is kept
 * by the call site and holds while g_psx_direct_call_epoch keeps the value
 * it was given at; the runtime raises the epoch whenever an approval may
 * have lapsed (text or code pages changed or marked, a new text image, a
 * new host-answered routine, an interception hook installed or removed, and
 * at every outermost dispatch). */
#define PSX_DIRECT_CALL_DEPTH_MAX 64
/* cpu->pc on entry of a directly called routine: its caller's view of plain
 * RAM is handed over (psx_fast_ram_enter). No guest address is 1. */
#define PSX_DIRECT_ENTRY 1u
/* Direct calls now on the running host stack. The count belongs to that
 * stack: whoever switches to another stack saves it and puts it back. */
extern int32_t g_psx_direct_call_depth;
extern uint64_t g_psx_direct_call_epoch; /* never 0: a site's first approval is asked for */
extern int32_t g_psx_call_bail;          /* a bail is being unwound */
extern uint32_t g_rfe_escape_pending;    /* an RFE left a running handler */
/* The interception hooks: mods' guest-function handlers, the BIOS's routine
 * hook and the override hook. Whoever changes one raises the epoch. */
extern int32_t g_psx_mod_guest_functions; /* mods registered guest-function handlers */
extern int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t phys);
extern int (*g_psx_func_override_hook)(CPUState *cpu, uint32_t phys);
/* The callee's part of the test, out of line: 1, with *approved set to the
 * epoch, when target may be called directly. Asked only when the epoch has
 * moved, so that a call site keeps whatever it would save around the call
 * on the path that asks. */
int psx_direct_call_approve(uint32_t target, uint64_t *approved) __attribute__((cold));

/* psx_direct_call_inline: whether a JAL to the translated function at
 * target may run it without the dispatcher (approved is the call site's
 * approval); the caller then runs a short callee's blocks inline, on its
 * own host frame. psx_direct_call_enter: a JAL to that function called
 * directly from its caller: 1 (with cpu->pc = PSX_DIRECT_ENTRY) when the dispatcher would run
 * that very function with nothing of its own in between, 0 to leave through
 * the dispatcher. approved is the call site's approval. */
PSX_INLINE int psx_direct_call_inline(uint32_t target, uint64_t *approved)
{
    if ((g_psx_call_bail | (int32_t)g_rfe_escape_pending) != 0)
        return 0;
    return *approved == g_psx_direct_call_epoch || psx_direct_call_approve(target, approved);
}

/* psx_direct_call_open: the same test for a call of a routine's body
 * (PsxDirectClock), which takes its entry as an argument. */
PSX_INLINE int psx_direct_call_open(uint32_t target, uint64_t *approved)
{
    if (g_psx_direct_call_depth >= PSX_DIRECT_CALL_DEPTH_MAX || !psx_direct_call_inline(target, approved))
        return 0;
    ++g_psx_direct_call_depth;
    return 1;
}

PSX_INLINE int psx_direct_call_enter(CPUState *cpu, uint32_t target, uint64_t *approved)
{
    if (!psx_direct_call_open(target, approved))
        return 0;
    cpu->pc = PSX_DIRECT_ENTRY;
    return 1;
}

/* The key of the direct calls of a routine that keeps it in a local, taken
 * on entry and again after every call out (nothing else changes what it
 * depends on): the epoch while no bail is being unwound and no escape is
 * pending, else a value no approval holds (the epoch never reaches it). */
#define PSX_NO_DIRECT_CALLS UINT64_MAX
PSX_INLINE uint64_t psx_direct_call_key(void)
{
    return (g_psx_call_bail | (int32_t)g_rfe_escape_pending) != 0 ? PSX_NO_DIRECT_CALLS : g_psx_direct_call_epoch;
}

/* psx_direct_call_inline (of an inline callee or of a call made in place)
 * and psx_direct_call_inline_return of such a routine: while the key holds
 * the site's approval, the approval's test alone; otherwise the whole test,
 * after which the key is taken again (an approval may move the epoch). */
PSX_INLINE int psx_direct_call_inline_keyed(uint64_t *key, uint32_t target, uint64_t *approved)
{
    if (__builtin_expect(*approved == *key, 1))
        return 1;
    const int ok = psx_direct_call_inline(target, approved);
    *key = psx_direct_call_key();
    return ok;
}

PSX_INLINE int psx_direct_call_inline_return_keyed(uint64_t key, uint32_t target, uint32_t ret)
{
    return target == ret && key != PSX_NO_DIRECT_CALLS;
}

/* A routine of the game units is a body and its function. The body,
 * `func_XXXXXXXX_body(cpu, resume, cycles, stores, fast)`, runs the routine
 * from resume (as cpu->pc names it for the function) with the clock and the
 * count of plain-RAM stores not yet added to g_guest_store_count in its
 * arguments, and hands both back on return instead of writing them: a
 * direct caller keeps them in its locals across the call, so that neither
 * goes through memory. fast is the caller's view of plain RAM
 * (PsxFastRam), which the body uses in place: what the body finds plain
 * and the view it takes again after a call out are the caller's from then
 * on, and nothing is copied either way. Whenever the body calls out of
 * translated code it writes the clock and the stores first, as any routine
 * does. It leaves the defer count as it is: a direct call comes from a
 * function that already holds it raised. The function `func_XXXXXXXX(cpu)`
 * is what the dispatcher and the other callers run: it raises the defer
 * count, takes the view (psx_fast_ram_enter), runs the body from cpu->pc
 * and lays down what the body hands back (psx_direct_clock_leave). */
typedef struct PsxDirectClock {
    uint64_t cycles;
    uint64_t stores;
} PsxDirectClock;

PSX_INLINE void psx_direct_clock_leave(PsxDirectClock back)
{
    psx_cycle_count = back.cycles;
    g_guest_store_count += back.stores;
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)
        psx_cyc_batch_flush();
}

/* JR of a callee run inline: whether it went back to its caller's ret with
 * nothing to unwind, so that the caller goes on there. */
PSX_INLINE int psx_direct_call_inline_return(uint32_t target, uint32_t ret)
{
    return target == ret && (g_psx_call_bail | (int32_t)g_rfe_escape_pending) == 0;
}

/* After a call: whether the callee came back to ret with no bail or escape
 * pending, so that the caller goes on there (cpu->pc cleared). */
PSX_INLINE int psx_direct_call_came_back(CPUState *cpu, uint32_t ret)
{
    if (cpu->pc != ret || (g_psx_call_bail | (int32_t)g_rfe_escape_pending) != 0)
        return 0;
    cpu->pc = 0;
    return 1;
}

/* The same after a host call, whose frame is counted down first. */
PSX_INLINE int psx_direct_call_return(CPUState *cpu, uint32_t ret)
{
    if (g_psx_direct_call_depth > 0)
        --g_psx_direct_call_depth;
    return psx_direct_call_came_back(cpu, ret);
}

/* The same for a call a body made of its own routine in place (no host
 * frame, so no depth to count down), in a routine keeping the key of its
 * direct calls, which the way out to the return may have passed a call out
 * on: the key taken again when it goes on (no bail, no escape: the epoch). */
PSX_INLINE int psx_self_call_return_keyed(uint64_t *key, CPUState *cpu, uint32_t ret)
{
    if (!psx_direct_call_came_back(cpu, ret))
        return 0;
    *key = g_psx_direct_call_epoch;
    return 1;
}

/* ---- Inline block charge shared by translated code and the runtime ----
 * Scales n by the guest cycle scale with the kept Q16 fraction, merges a
 * pending batch, adds to the clock and services the devices when the
 * deadline is reached (a deadline of 0 is always reached). Replay and
 * conservative stepping take the slow path. */
PSX_INLINE uint32_t psx_gcs_scale_inline(uint32_t n)
{
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
        n = (uint32_t)(t >> 16);
    }
    return n;
}

PSX_INLINE void psx_service_if_due_inline(void)
{
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service)
        psx_devices_service_to_now();
}

/* Folds a pending batch into n; on 32-bit overflow the batch goes to the
 * clock first and n stays as it was. */
PSX_INLINE uint32_t psx_merge_batch_inline(uint32_t n)
{
    uint32_t batch = g_psx_cyc_batch;
    if (!batch)
        return n;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if (batch + n < batch) {
        psx_cycle_count += batch;
        psx_service_if_due_inline();
        return n;
    }
    return batch + n;
}

/* Adds n unscaled: the slow path under replay or conservative stepping. */
PSX_INLINE void psx_add_cycles_inline(uint32_t n)
{
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    psx_service_if_due_inline();
}

PSX_INLINE void psx_block_charge_full_inline(uint32_t n)
{
    n = psx_gcs_scale_inline(n);
    if (!n)
        return;
    psx_add_cycles_inline(psx_merge_batch_inline(n));
}

/* The common case of a block charge: a plain charge that stays below the
 * device deadline only moves the clock. 0, with nothing done, when the full
 * charge is needed. */
PSX_INLINE int psx_block_charge_local(uint64_t *cycles, uint32_t n)
{
    const uint64_t t = *cycles + n;
    if (__builtin_expect(t < psx_plain_charge_cycle, 1)) {
        *cycles = t;
        return 1;
    }
    return 0;
}

PSX_INLINE int psx_block_charge_fast(uint32_t n)
{
    return psx_block_charge_local(&psx_cycle_count, n);
}

PSX_INLINE void psx_block_charge_inline(uint32_t n)
{
    if (!psx_block_charge_fast(n))
        psx_block_charge_full_inline(n);
}

/* Something needs handling at the next block end. */
PSX_INLINE void psx_attention_now(void)
{
    psx_attention_cycle = 0;
    psx_run_on_cycle = 0;
}

PSX_INLINE void psx_run_on_refresh(void)
{
    const uint64_t service = g_psx_charge_plain ? psx_next_service_cycle : 0;
    psx_plain_charge_cycle = service;
    psx_run_on_cycle = psx_attention_cycle < service ? psx_attention_cycle : service;
}

/* Block charges stop being plain (a batch opens): nothing runs on. */
PSX_INLINE void psx_charge_plain_clear(void)
{
    g_psx_charge_plain = 0;
    psx_plain_charge_cycle = 0;
    psx_run_on_cycle = 0;
}

/* A block end running on into a block of its routine that costs n: 1 with
 * the charge made when that stays below the run-on deadline run_on (the
 * routine's copy of psx_run_on_cycle, which changes only in calls out), else
 * 0 with nothing done (the block-end check and the block's charge follow). */
PSX_INLINE int psx_block_run_on(uint64_t *cycles, uint64_t run_on, uint32_t n)
{
    *cycles += n;
    if (__builtin_expect(*cycles < run_on, 1))
        return 1;
    *cycles -= n;
    return 0;
}

/* ---- Multiply/divide timing of a routine that keeps its clock in a local ----
 * psx_muldiv_set and psx_muldiv_stall flush the batch and then read or
 * move the clock. While block charges are plain no batch is pending and the
 * scale is 1:1, so the flush changes nothing and both reduce to arithmetic
 * on the routine's clock; anything else takes the calls. */
#if defined(__TINYC__)
/* Leading zeros of a non-zero word, for compilers without the builtin. */
PSX_INLINE int psx_clz_nonzero(uint32_t x)
{
    int n = 0;
    for (; !(x & 0x80000000u); x <<= 1)
        ++n;
    return n;
}
#else
#define psx_clz_nonzero(x) __builtin_clz(x)
#endif

PSX_INLINE uint32_t psx_mult_latency_u_inline(uint32_t operand)
{
    return PSX_MULT_TAB24[psx_clz_nonzero(operand | 0x400u)];
}

/* A signed operand's magnitude: a negative one's ones' complement. */
PSX_INLINE uint32_t psx_mult_latency_s_inline(int32_t operand)
{
    return psx_mult_latency_u_inline(operand >= 0 ? (uint32_t)operand : ~(uint32_t)operand);
}

/* psx_muldiv_set at the clock cycles: 1 when done, 0 (nothing done) when
 * charges are not plain. */
PSX_INLINE int psx_muldiv_set_local(CPUState *cpu, uint64_t cycles, uint32_t latency)
{
    if (__builtin_expect(!g_psx_charge_plain, 0))
        return 0;
    cpu->muldiv_ready_cycle = cycles + latency;
    return 1;
}

/* The cycles a read of HI or LO at now waits for the unit; the wait uses up
 * as much of the load-delay credit of the register the step consumes. A
 * one-cycle remainder is hidden by the read itself. */
PSX_INLINE uint32_t psx_muldiv_wait(CPUState *cpu, uint64_t now)
{
    const uint64_t ready = cpu->muldiv_ready_cycle;
    if (ready <= now)
        return 0;
    if (ready == now + 1) {
        cpu->muldiv_ready_cycle = now;
        return 0;
    }
    const uint32_t wait = (uint32_t)(ready - now);
    uint8_t *credit = &cpu->load_delay[cpu->load_delay[PSX_LD_CONSUME]];
    *credit = *credit > wait ? (uint8_t)(*credit - wait) : 0;
    return wait;
}

/* psx_muldiv_stall at the clock *cycles: 1 when done, 0 (nothing done)
 * unless the ready cycle lies below the plain-charge deadline, where the
 * wait only moves the clock. */
PSX_INLINE int psx_muldiv_stall_local(CPUState *cpu, uint64_t *cycles)
{
    if (__builtin_expect(cpu->muldiv_ready_cycle >= psx_plain_charge_cycle, 0))
        return 0;
    *cycles += psx_muldiv_wait(cpu, *cycles);
    return 1;
}

/* The attention deadline has been reached by a clock value. */
PSX_INLINE int psx_attention_due_at(uint64_t cycles)
{
    return __builtin_expect(cycles >= psx_attention_cycle, 0);
}

/* The attention deadline has been reached. */
PSX_INLINE int psx_attention_due(void)
{
    return psx_attention_due_at(psx_cycle_count);
}

/* A block end: the batch flush and the interrupt check at resume_pc, called
 * only once the attention deadline has been reached. */
PSX_INLINE void psx_block_end_inline(CPUState *cpu, uint32_t resume_pc)
{
    if (psx_attention_due()) {
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, resume_pc);
    }
}

/* psx_poll_passes where a pass past the one that stays below the run-on
 * deadline could be made at all, or the block ends are watched; else 0 with
 * no call (the block-end check is due, or charges are not plain). */
PSX_INLINE uint32_t psx_poll_passes_inline(CPUState *cpu, uint32_t address, uint32_t value, uint32_t cost,
                                           uint32_t checks, uint32_t most)
{
    if (__builtin_expect(psx_cycle_count + cost >= psx_run_on_cycle, 1) && !g_psx_block_ends_watched)
        return 0;
    return psx_poll_passes(cpu, address, 2u, value, cost, checks, most);
}

/* ---- Inline RAM fast path shared by translated code and the runtime ----
 * A load takes guest RAM directly when it is below KSEG2, no recorder or
 * watch is active, no DMA is executing, its physical address lies in the
 * first 8 MiB and `size` bytes fit inside the active RAM mask. */
PSX_INLINE int psx_span_fast_ok(uint32_t address, uint32_t size)
{
    uint32_t p;
    if (address > 0xBFFFFFFFu || g_ls_mode || g_ls_replay_active || g_ds_recording ||
        g_ram_read_watch_active || g_dma_exec_depth || !g_psx_ram)
        return 0;
    p = address & 0x1FFFFFFFu;
    return p <= 0x7FFFFFu && (p & g_psx_ram_mask) <= g_psx_ram_mask - (size - 1u);
}

/* Little-endian words and halfwords of guest RAM at a byte offset. */
PSX_INLINE uint32_t psx_ram_le32_at(const uint8_t *ram, uint32_t offset)
{
    const uint8_t *b = ram + offset;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

PSX_INLINE uint32_t psx_ram_le16_at(const uint8_t *ram, uint32_t offset)
{
    const uint8_t *b = ram + offset;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8);
}

PSX_INLINE uint32_t psx_ram_le32(uint32_t offset)
{
    return psx_ram_le32_at(g_psx_ram, offset);
}

PSX_INLINE uint32_t psx_span_word_inline(CPUState *cpu, uint32_t address)
{
    if (psx_span_fast_ok(address, 4))
        return psx_ram_le32(address & 0x1FFFFFFFu & g_psx_ram_mask);
    return cpu->read32(address);
}

PSX_INLINE uint32_t psx_span_half_inline(CPUState *cpu, uint32_t address)
{
    if (psx_span_fast_ok(address, 2))
        return psx_ram_le16_at(g_psx_ram, address & 0x1FFFFFFFu & g_psx_ram_mask);
    return cpu->read16(address);
}

PSX_INLINE uint32_t psx_span_byte_inline(CPUState *cpu, uint32_t address)
{
    if (psx_span_fast_ok(address, 1))
        return g_psx_ram[address & 0x1FFFFFFFu & g_psx_ram_mask];
    return cpu->read8(address);
}

/* ---- Inline store fast path of translated code ----
 * A store goes straight to guest RAM when the slot still holds the bus's own
 * function, no recorder is active, the cache is not isolated and the store
 * map calls its page plain. Everything else takes the slot. Like the slot,
 * a misaligned store at the very end of RAM runs into the spare bytes kept
 * behind it. */
PSX_INLINE int psx_store_fast_ok(const CPUState *cpu, uint32_t address, uint32_t *offset)
{
    /* The rare conditions folded into one test, then the page. */
    if ((g_ls_mode | g_ds_recording | (int32_t)(cpu->cop0[PSX_COP0_SR] & PSX_SR_ISOLATE_CACHE)) != 0)
        return 0;
    if (!g_psx_store_map[address >> 12])
        return 0;
    *offset = address & g_psx_ram_mask;
    return 1;
}

/* RAM written as whole little-endian words and halfwords rather than bytes:
 * a byte store may alias any object, so the compiler would reload every
 * global and register the translated code holds after each guest store. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
typedef uint32_t psx_ram_word_t __attribute__((aligned(1)));
typedef uint16_t psx_ram_half_t __attribute__((aligned(1)));

PSX_INLINE void psx_ram_put32_at(uint8_t *ram, uint32_t offset, uint32_t value)
{
    *(psx_ram_word_t *)(void *)(ram + offset) = value;
}

PSX_INLINE void psx_ram_put16_at(uint8_t *ram, uint32_t offset, uint32_t value)
{
    *(psx_ram_half_t *)(void *)(ram + offset) = (uint16_t)value;
}
#else
PSX_INLINE void psx_ram_put32_at(uint8_t *ram, uint32_t offset, uint32_t value)
{
    uint8_t *b = ram + offset;
    b[0] = (uint8_t)value;
    b[1] = (uint8_t)(value >> 8);
    b[2] = (uint8_t)(value >> 16);
    b[3] = (uint8_t)(value >> 24);
}

PSX_INLINE void psx_ram_put16_at(uint8_t *ram, uint32_t offset, uint32_t value)
{
    uint8_t *b = ram + offset;
    b[0] = (uint8_t)value;
    b[1] = (uint8_t)(value >> 8);
}
#endif

PSX_INLINE void psx_ram_put32(uint32_t offset, uint32_t value)
{
    psx_ram_put32_at(g_psx_ram, offset, value);
}

PSX_INLINE void psx_ram_put16(uint32_t offset, uint32_t value)
{
    psx_ram_put16_at(g_psx_ram, offset, value);
}

/* The plain-RAM part of a store: 1 when done, 0 (nothing written) when the
 * store must take the slot. */
PSX_INLINE int psx_store_word_fast(CPUState *cpu, uint32_t address, uint32_t value)
{
    uint32_t o;
    if (cpu->write32 != psx_write_word || !psx_store_fast_ok(cpu, address, &o))
        return 0;
    psx_ram_put32(o, value);
    ++g_guest_store_count;
    return 1;
}

PSX_INLINE int psx_store_half_fast(CPUState *cpu, uint32_t address, uint32_t value)
{
    uint32_t o;
    if (cpu->write16 != psx_write_half || !psx_store_fast_ok(cpu, address, &o))
        return 0;
    psx_ram_put16(o, value);
    ++g_guest_store_count;
    return 1;
}

PSX_INLINE int psx_store_byte_fast(CPUState *cpu, uint32_t address, uint32_t value)
{
    uint32_t o;
    if (cpu->write8 != psx_write_byte || !psx_store_fast_ok(cpu, address, &o))
        return 0;
    g_psx_ram[o] = (uint8_t)value;
    ++g_guest_store_count;
    return 1;
}

PSX_INLINE void psx_store_word_inline(CPUState *cpu, uint32_t address, uint32_t value)
{
    if (!psx_store_word_fast(cpu, address, value))
        cpu->write32(address, value);
}

PSX_INLINE void psx_store_half_inline(CPUState *cpu, uint32_t address, uint32_t value)
{
    if (!psx_store_half_fast(cpu, address, value))
        cpu->write16(address, value);
}

PSX_INLINE void psx_store_byte_inline(CPUState *cpu, uint32_t address, uint32_t value)
{
    if (!psx_store_byte_fast(cpu, address, value))
        cpu->write8(address, value);
}

/* ---- Plain RAM of a translated routine that keeps its state in locals ----
 * What the inline loads and stores need, taken on entry and again after
 * every call out of the routine (nothing else changes it): RAM, its mask,
 * the store map (the closed one while a store slot is replaced, a recorder
 * runs or the cache is isolated), whether loads may be inline (1 with no
 * recorder, replay, read watch or DMA transfer, else 0) and the page the
 * map last called plain. A load or store outside plain RAM takes its slot.
 * Loads through KSEG0 below the RAM's size, the common case, read at
 * kseg0_host + address: no mask lies between the address and the load. */
typedef struct PsxFastRam {
    uint8_t *ram;
    const uint8_t *store_map;
    uint8_t *plain_host; /* the RAM bytes behind plain_page */
    uint64_t plain_page; /* the page last found plain (its address), or far outside */
    uintptr_t kseg0_host; /* ram - 0x80000000, as an integer */
    uint32_t kseg0_span;  /* bytes of KSEG0 read at kseg0_host (0 while loads take the slots) */
    uint32_t mask;
    uint32_t loads;
    uint64_t taken; /* which view of psx_fast_ram_reopen this is (0: psx_fast_ram_open's) */
} PsxFastRam;

/* No 32-bit address lies within a page of this one. */
#define PSX_FAST_NO_PAGE (1ull << 40)

PSX_INLINE PsxFastRam psx_fast_ram_open(const CPUState *cpu)
{
    PsxFastRam f;
    const int32_t recording = g_ls_mode | g_ds_recording;
    const int stores = !recording && cpu->write32 == psx_write_word && cpu->write16 == psx_write_half &&
                       cpu->write8 == psx_write_byte && !(cpu->cop0[PSX_COP0_SR] & PSX_SR_ISOLATE_CACHE);
    f.ram = g_psx_ram;
    f.mask = g_psx_ram_mask;
    f.store_map = stores && g_psx_ram ? g_psx_store_map : g_psx_store_map_closed;
    f.loads = !(recording | g_ls_replay_active | g_ram_read_watch_active | g_dma_exec_depth) && g_psx_ram ? 1u : 0u;
    f.plain_page = PSX_FAST_NO_PAGE;
    f.plain_host = g_psx_ram;
    f.kseg0_host = (uintptr_t)g_psx_ram - 0x80000000u;
    f.kseg0_span = f.loads ? g_psx_ram_mask + 1u : 0u;
    f.taken = 0;
    return f;
}

/* The view the translated code now running took last: every routine that
 * opens its view (on entry from the dispatcher, after a call out) leaves it
 * here, and the functions it calls directly (psx_direct_call_enter) take it
 * from here on entry, as it does again when they return; a body called
 * directly uses its caller's view in place instead. Nothing but translated
 * code runs in between, so nothing the view depends on changes. */
extern PsxFastRam g_psx_fast_ram;

/* psx_fast_ram_open out of line into *into, the view left in g_psx_fast_ram
 * too with the next number in taken: what a routine's slow paths call after
 * a call out, so that each of them stays a call rather than the whole view.
 * The view is written where the routine keeps it (a body keeps its
 * caller's), with no copy through a returned value. */
void psx_fast_ram_reopen(const CPUState *cpu, PsxFastRam *into);

/* The view of a routine entered with cpu->pc = resume: handed over by its
 * caller on a direct call, taken afresh otherwise. */
PSX_INLINE PsxFastRam psx_fast_ram_enter(const CPUState *cpu, uint32_t resume)
{
    PsxFastRam f;
    if (resume == PSX_DIRECT_ENTRY)
        return g_psx_fast_ram;
    psx_fast_ram_reopen(cpu, &f);
    return f;
}

/* Before a direct call: the caller's page last found plain goes along. */
PSX_INLINE void psx_fast_ram_hand_over(const PsxFastRam *f)
{
    g_psx_fast_ram.plain_page = f->plain_page;
    g_psx_fast_ram.plain_host = f->plain_host;
}

/* After a direct call: a callee that took no view of its own (it made no
 * call out) left g_psx_fast_ram as its caller handed it over, which is the
 * caller's own view still; otherwise the caller takes the callee's. */
PSX_INLINE void psx_fast_ram_returned(PsxFastRam *f)
{
    if (__builtin_expect(f->taken != g_psx_fast_ram.taken, 0))
        *f = g_psx_fast_ram;
}

/* A load of the RAM window through KUSEG, KSEG0 or KSEG1, in one test: with
 * the segment bits 31 and 29 dropped nothing may be left above the window
 * (KSEG2 keeps bit 30; so do the KUSEG mirrors from 0x40000000, which take
 * the slot and read the same RAM there). The slot reads a misaligned word at
 * the end of RAM from the same spare bytes. */
PSX_INLINE int psx_fast_ram_load_ok(const PsxFastRam *f, uint32_t address)
{
    return (address & 0x5F800000u) < f->loads;
}

/* Whether a load at address is a KSEG0 load below the RAM's size, and its
 * RAM bytes. */
PSX_INLINE int psx_fast_kseg0_ok(const PsxFastRam *f, uint32_t address)
{
    return __builtin_expect(address - 0x80000000u < f->kseg0_span, 1);
}

PSX_INLINE const uint8_t *psx_fast_kseg0_at(const PsxFastRam *f, uint32_t address)
{
    return (const uint8_t *)(f->kseg0_host + address);
}

/* Loads whose address the guest has just summed from two registers (one of
 * them maybe shifted left, the instruction's offset added): base is one
 * operand, addend the rest. When the sum, taken without the 32-bit wrap,
 * is a KSEG0 address below the RAM's size, its bytes lie at the base's host
 * address plus the addend; the empty asm keeps that host address apart, so
 * that the compiler indexes from it with the addend as it stands (a shifted
 * byte becomes a scaled index) instead of first adding the guest sum, a
 * step more in an address that depends on a load, as a table lookup's
 * does. Any other sum, a wrapped one among them, is the 32-bit address's
 * usual load. */
PSX_INLINE int psx_fast_kseg0_sum_ok(const PsxFastRam *f, uint32_t base, uint64_t addend)
{
    return __builtin_expect((uint64_t)base + addend - 0x80000000u < f->kseg0_span, 1);
}

PSX_INLINE const uint8_t *psx_fast_kseg0_sum_at(const PsxFastRam *f, uint32_t base, uint64_t addend)
{
    uintptr_t at = f->kseg0_host + base;
    __asm__("" : "+r"(at));
    return (const uint8_t *)(at + addend);
}

PSX_INLINE int psx_fast_load_word(const PsxFastRam *f, uint32_t address, uint32_t *value)
{
    if (psx_fast_kseg0_ok(f, address)) {
        *value = psx_ram_le32_at(psx_fast_kseg0_at(f, address), 0);
        return 1;
    }
    if (!psx_fast_ram_load_ok(f, address))
        return 0;
    *value = psx_ram_le32_at(f->ram, address & f->mask);
    return 1;
}

/* Two words at address + k and address + m (offsets below the RAM's size):
 * 1, with both read as two loads would read them, when both lie in KSEG0
 * below the RAM's size; 0, with nothing read, otherwise. */
PSX_INLINE int psx_fast_load_word_pair(const PsxFastRam *f, uint32_t address, uint32_t k, uint32_t *v, uint32_t m,
                                       uint32_t *w)
{
    const uint32_t span = k > m ? k : m;
    if (__builtin_expect((uint64_t)(uint32_t)(address - 0x80000000u) + span >= f->kseg0_span, 0))
        return 0;
    *v = psx_ram_le32_at(psx_fast_kseg0_at(f, address), k);
    *w = psx_ram_le32_at(psx_fast_kseg0_at(f, address), m);
    return 1;
}

PSX_INLINE int psx_fast_load_half(const PsxFastRam *f, uint32_t address, uint32_t *value)
{
    if (psx_fast_kseg0_ok(f, address)) {
        *value = psx_ram_le16_at(psx_fast_kseg0_at(f, address), 0);
        return 1;
    }
    if (!psx_fast_ram_load_ok(f, address))
        return 0;
    *value = psx_ram_le16_at(f->ram, address & f->mask);
    return 1;
}

PSX_INLINE int psx_fast_load_byte(const PsxFastRam *f, uint32_t address, uint32_t *value)
{
    if (psx_fast_kseg0_ok(f, address)) {
        *value = *psx_fast_kseg0_at(f, address);
        return 1;
    }
    if (!psx_fast_ram_load_ok(f, address))
        return 0;
    *value = f->ram[address & f->mask];
    return 1;
}

PSX_INLINE int psx_fast_load_word_sum(const PsxFastRam *f, uint32_t base, uint64_t addend, uint32_t *value)
{
    if (psx_fast_kseg0_sum_ok(f, base, addend)) {
        *value = psx_ram_le32_at(psx_fast_kseg0_sum_at(f, base, addend), 0);
        return 1;
    }
    return psx_fast_load_word(f, (uint32_t)(base + addend), value);
}

PSX_INLINE int psx_fast_load_half_sum(const PsxFastRam *f, uint32_t base, uint64_t addend, uint32_t *value)
{
    if (psx_fast_kseg0_sum_ok(f, base, addend)) {
        *value = psx_ram_le16_at(psx_fast_kseg0_sum_at(f, base, addend), 0);
        return 1;
    }
    return psx_fast_load_half(f, (uint32_t)(base + addend), value);
}

PSX_INLINE int psx_fast_load_byte_sum(const PsxFastRam *f, uint32_t base, uint64_t addend, uint32_t *value)
{
    if (psx_fast_kseg0_sum_ok(f, base, addend)) {
        *value = *psx_fast_kseg0_sum_at(f, base, addend);
        return 1;
    }
    return psx_fast_load_byte(f, (uint32_t)(base + addend), value);
}

/* Whether a store to address needs only the write to RAM. The view keeps
 * the page the map last called plain (the map changes only in calls out of
 * the routine, after which the view is taken again), so a further store
 * there is one subtraction and one compare. */
PSX_INLINE int psx_fast_store_plain(PsxFastRam *f, uint32_t address)
{
    if (__builtin_expect((uint64_t)address - f->plain_page < 0x1000u, 1))
        return 1;
    if (!f->store_map[address >> 12])
        return 0;
    f->plain_page = address & ~0xFFFu;
    f->plain_host = f->ram + (address & f->mask & ~0xFFFu);
    return 1;
}

/* The RAM bytes of a plain store's address: a page keeps its host bytes
 * whole, and a misaligned word at the end of RAM runs into the spare bytes
 * behind it. */
PSX_INLINE uint8_t *psx_fast_store_host(const PsxFastRam *f, uint32_t address)
{
    return f->plain_host + ((uint64_t)address - f->plain_page);
}

PSX_INLINE int psx_fast_store_word(PsxFastRam *f, uint32_t address, uint32_t value)
{
    if (!psx_fast_store_plain(f, address))
        return 0;
    psx_ram_put32_at(psx_fast_store_host(f, address), 0, value);
    return 1;
}

/* Two words written at address + k and address + m (offsets below 0x1000),
 * v first: 1, done as two plain stores would do it, when both lie in the
 * page last found plain; 0, with nothing done, otherwise. */
PSX_INLINE int psx_fast_store_word_pair(PsxFastRam *f, uint32_t address, uint32_t k, uint32_t v, uint32_t m,
                                        uint32_t w)
{
    const uint32_t span = k > m ? k : m;
    const uint64_t at = (uint64_t)address - f->plain_page;
    if (__builtin_expect(at >= 0x1000u - span, 0))
        return 0;
    psx_ram_put32_at(f->plain_host + at, k, v);
    psx_ram_put32_at(f->plain_host + at, m, w);
    return 1;
}

PSX_INLINE int psx_fast_store_half(PsxFastRam *f, uint32_t address, uint32_t value)
{
    if (!psx_fast_store_plain(f, address))
        return 0;
    psx_ram_put16_at(psx_fast_store_host(f, address), 0, value);
    return 1;
}

PSX_INLINE int psx_fast_store_byte(PsxFastRam *f, uint32_t address, uint32_t value)
{
    if (!psx_fast_store_plain(f, address))
        return 0;
    *psx_fast_store_host(f, address) = (uint8_t)value;
    return 1;
}

/* ---- Walking loops ----
 * A loop block whose accesses each move by a constant step a pass runs its
 * passes with the checks made once: the number of passes during which every
 * access stays inside its page (and that page stays plain) and every
 * run-on charge stays below the deadline is worked out before the first. */

/* Passes, from the one under way, whose back edges all run on below run_on
 * (the last pass goes back to the usual run-on test). */
PSX_INLINE uint32_t psx_walk_clock_span(uint64_t cycles, uint64_t run_on, uint32_t cost)
{
    if (run_on <= cycles)
        return 1;
    const uint64_t n = (run_on - 1 - cycles) / cost + 1;
    return n < 0x40000000u ? (uint32_t)n : 0x40000000u;
}

/* At most passes, the passes during which an access moving step bytes a pass
 * from address stays in the page of address; *delta is what added to an
 * address of that page gives its RAM bytes. */
PSX_INLINE uint32_t psx_walk_page_span(const PsxFastRam *f, uint32_t address, int32_t step, uint32_t passes,
                                       uintptr_t *delta)
{
    const uint32_t in_page = address & 0xFFFu;
    uint32_t n = passes;
    if (step > 0)
        n = (0xFFFu - in_page) / (uint32_t)step + 1u;
    else if (step < 0)
        n = in_page / (0u - (uint32_t)step) + 1u;
    *delta = (uintptr_t)(f->ram + (address & f->mask & ~0xFFFu)) - (uintptr_t)(address & ~0xFFFu);
    return n < passes ? n : passes;
}

PSX_INLINE uint32_t psx_walk_store_span(const PsxFastRam *f, uint32_t address, int32_t step, uint32_t passes,
                                        uintptr_t *delta)
{
    if (!f->store_map[address >> 12])
        return 0;
    return psx_walk_page_span(f, address, step, passes, delta);
}

PSX_INLINE uint32_t psx_walk_load_span(const PsxFastRam *f, uint32_t address, int32_t step, uint32_t passes,
                                       uintptr_t *delta)
{
    if (!psx_fast_ram_load_ok(f, address))
        return 0;
    return psx_walk_page_span(f, address, step, passes, delta);
}

/* The RAM bytes of an address of a walking access's page. */
PSX_INLINE uint8_t *psx_walk_at(uintptr_t delta, uint32_t address)
{
    return (uint8_t *)(delta + address);
}

/* A table that a walking loop without stores loads from at base + addend
 * (a summed address, as psx_fast_load_*_sum take it), its base the same in
 * every pass: the host address of base, and how many bytes of KSEG0's RAM
 * lie from base on (0 when base is no KSEG0 address below the RAM's size).
 * An addend below that span reads RAM at once; any other takes the summed
 * load's own test. The loads answer 0, with nothing read, where that load
 * would take its slot. */
typedef struct PsxWalkTable {
    const uint8_t *at;
    uint64_t span;
} PsxWalkTable;

PSX_INLINE PsxWalkTable psx_walk_table(const PsxFastRam *f, uint32_t base)
{
    PsxWalkTable t;
    const uint32_t in_ram = base - 0x80000000u;
    t.at = (const uint8_t *)(f->kseg0_host + base);
    t.span = in_ram < f->kseg0_span ? f->kseg0_span - in_ram : 0;
    return t;
}

PSX_INLINE int psx_walk_table_word(const PsxWalkTable *t, const PsxFastRam *f, uint32_t base, uint64_t addend,
                                   uint32_t *value)
{
    if (__builtin_expect(addend < t->span, 1)) {
        *value = psx_ram_le32_at(t->at + addend, 0);
        return 1;
    }
    return psx_fast_load_word_sum(f, base, addend, value);
}

PSX_INLINE int psx_walk_table_half(const PsxWalkTable *t, const PsxFastRam *f, uint32_t base, uint64_t addend,
                                   uint32_t *value)
{
    if (__builtin_expect(addend < t->span, 1)) {
        *value = psx_ram_le16_at(t->at + addend, 0);
        return 1;
    }
    return psx_fast_load_half_sum(f, base, addend, value);
}

PSX_INLINE int psx_walk_table_byte(const PsxWalkTable *t, const PsxFastRam *f, uint32_t base, uint64_t addend,
                                   uint32_t *value)
{
    if (__builtin_expect(addend < t->span, 1)) {
        *value = t->at[addend];
        return 1;
    }
    return psx_fast_load_byte_sum(f, base, addend, value);
}

/* ---- Compact forms of generated code ----
 * The code generator folds its longest repeated shapes into these
 * (velmorant/codegen/compact.py); each is exactly the lines it stands for.
 * They name what a routine that keeps its state in locals declares: cpu,
 * cycles, run_on, call_key, fast (a pointer to its view of plain RAM), stores,
 * store_pc, its macros VM_STATE_IN and VM_RELOAD, its labels leave and
 * L_/C_ + a block's address (8 hexadecimal digits, as a here, or an inline
 * callee's tagged address). at is a guest
 * address (an instruction's as 8 hexadecimal digits in the stores), spill
 * the routine's write-back macro for the place. */
/* A block's charge. */
#define PSX_CHARGE(n, spill) \
    do { if (!psx_block_charge_local(&cycles, n)) { spill; psx_native_span_charge(n); VM_STATE_IN; } } while (0)
/* A block's start: its label, its charge, and the label past the charge
 * where a run-on continue comes in. */
#define PSX_BLOCK(a, n, spill) \
    L_##a: PSX_CHARGE(n, spill); \
    C_##a:
/* A block end that goes on at at. */
#define PSX_END(at, spill) \
    do { \
        if (psx_attention_due_at(cycles)) { \
            spill; psx_cyc_batch_flush(); psx_check_interrupts_at(cpu, at); VM_RELOAD; \
        } \
    } while (0)
/* A block end, then leave for at. */
#define PSX_LEAVE(at, spill) do { PSX_END(at, spill); cpu->pc = at; goto leave; } while (0)
/* On to the routine's block a of cost n: charged below the run-on deadline,
 * else through the block end and the block's own charge. */
#define PSX_GO_TO_(n, a, charged, spill) \
    do { if (psx_block_run_on(&cycles, run_on, n)) goto charged; PSX_END(0x##a##u, spill); goto L_##a; } while (0)
#define PSX_GO(n, a, spill) PSX_GO_TO_(n, a, C_##a, spill)
/* The same into a block that only computes registers before a call that
 * runs on: n is its charge and its callee's entry block's, made at once
 * below the run-on deadline, where its copy P_ + a makes the call. */
#define PSX_GO_CALL(n, a, spill) PSX_GO_TO_(n, a, P_##a, spill)
/* A call run inline by a function that holds the defer count, of the
 * routine at at whose entry block a costs n: below the run-on deadline into
 * a charged (the block end has nothing to do), else through the block end
 * and a's own charge; refused, the charge taken back, leave for at through
 * out. */
#define PSX_CALL_IN_MADE_(at, label) \
    if (psx_direct_call_inline_keyed(&call_key, at, &approved)) { g_psx_last_fn_entry = at; goto label; }
#define PSX_CALL_IN(n, at, a, out, spill) \
    do { \
        static uint64_t approved; \
        if (psx_block_run_on(&cycles, run_on, n)) { \
            PSX_CALL_IN_MADE_(at, C_##a) \
            cycles -= n; \
        } else { \
            PSX_END(at, spill); \
            PSX_CALL_IN_MADE_(at, L_##a) \
        } \
        cpu->pc = at; \
        goto out; \
    } while (0)
/* The call of a block's copy entered with its callee's entry charged too
 * (PSX_GO_CALL): into a charged; refused, the callee's charge n taken back,
 * leave for at through out. */
#define PSX_CALLED_IN(n, at, a, out) \
    do { static uint64_t approved; PSX_CALL_IN_MADE_(at, C_##a) cycles -= n; cpu->pc = at; goto out; } while (0)
/* A call the body makes of its own routine at at, in place (site is the
 * call's frame, a the entry block, of cost n): as PSX_CALL_IN, with the
 * frame pushed (it takes no host stack: no depth is counted). */
#define PSX_SELF_CALL_MADE_(at, site, label) \
    if (self_calls < PSX_DIRECT_CALL_DEPTH_MAX && psx_direct_call_inline_keyed(&call_key, at, &approved)) { \
        self_call_at[self_calls++] = site; cpu->pc = 0; g_psx_last_fn_entry = at; goto label; \
    }
#define PSX_SELF_CALL(n, at, site, a, out, spill) \
    do { \
        static uint64_t approved; \
        if (psx_block_run_on(&cycles, run_on, n)) { \
            PSX_SELF_CALL_MADE_(at, site, C_##a) \
            cycles -= n; \
        } else { \
            PSX_END(at, spill); \
            PSX_SELF_CALL_MADE_(at, site, L_##a) \
        } \
        cpu->pc = at; \
        goto out; \
    } while (0)
/* The call in place of a block's copy entered with its callee's entry
 * charged too, as PSX_CALLED_IN. */
#define PSX_SELF_CALLED(n, at, site, a, out) \
    do { static uint64_t approved; PSX_SELF_CALL_MADE_(at, site, C_##a) cycles -= n; cpu->pc = at; goto out; } while (0)
/* The return of an inline callee to target: at the caller's return address
 * ret, whose block a costs n, into a charged below the run-on deadline,
 * else through the block end and a's charge; anywhere else (or unwinding)
 * leave through out. */
#define PSX_RETURN_TO_(n, ret, a, charged, out, spill) \
    do { \
        if (target == ret && psx_block_run_on(&cycles, run_on, n)) { \
            if (psx_direct_call_inline_return_keyed(call_key, target, ret)) goto charged; \
            cycles -= n; \
        } \
        PSX_END(target, spill); \
        if (psx_direct_call_inline_return_keyed(call_key, target, ret)) goto L_##a; \
        cpu->pc = target; \
        goto out; \
    } while (0)
#define PSX_RETURN_IN(n, ret, a, out, spill) PSX_RETURN_TO_(n, ret, a, C_##a, out, spill)
/* The same into a block of PSX_GO_CALL, n being both charges. */
#define PSX_RETURN_IN_CALL(n, ret, a, out, spill) PSX_RETURN_TO_(n, ret, a, P_##a, out, spill)
/* The defer count's step down at the exit of a function (or of a callee
 * run inline), the batch flushed around spill when it reaches zero; with
 * _RELOAD the state is read back after. */
#define PSX_DEFER_END(spill) \
    do { if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) { spill; psx_cyc_batch_flush(); } } while (0)
#define PSX_DEFER_END_RELOAD(spill) \
    do { \
        if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) { spill; psx_cyc_batch_flush(); VM_RELOAD; } \
    } while (0)
/* A resume case of the block a; of the blocks a, b, c and d. */
#define PSX_CASE(a) case 0x##a##u: goto L_##a
#define PSX_CASE4(a, b, c, d) PSX_CASE(a); PSX_CASE(b); PSX_CASE(c); PSX_CASE(d)
/* Loads into d: plain RAM inline, else the slot. */
#define PSX_LOAD_(fast_load, slot, d, address, spill, value) \
    do { \
        const uint32_t a = (address); \
        uint32_t v; \
        if (!fast_load(fast, a, &v)) { spill; v = cpu->slot(a); VM_STATE_IN; } \
        d = value; \
    } while (0)
#define PSX_LB(d, address, spill) \
    PSX_LOAD_(psx_fast_load_byte, read8, d, address, spill, (uint32_t)(int32_t)(int8_t)v)
#define PSX_LBU(d, address, spill) PSX_LOAD_(psx_fast_load_byte, read8, d, address, spill, v)
#define PSX_LH(d, address, spill) \
    PSX_LOAD_(psx_fast_load_half, read16, d, address, spill, (uint32_t)(int32_t)(int16_t)v)
#define PSX_LHU(d, address, spill) PSX_LOAD_(psx_fast_load_half, read16, d, address, spill, v)
#define PSX_LW(d, address, spill) PSX_LOAD_(psx_fast_load_word, read32, d, address, spill, v)
/* The same of a summed address: its plain RAM read at base + addend. */
#define PSX_LOAD_SUM_(fast_load, slot, d, address, base, addend, spill, value) \
    do { \
        const uint32_t a = (address); \
        uint32_t v; \
        if (!fast_load(fast, base, addend, &v)) { spill; v = cpu->slot(a); VM_STATE_IN; } \
        d = value; \
    } while (0)
#define PSX_LBX(d, address, base, addend, spill) \
    PSX_LOAD_SUM_(psx_fast_load_byte_sum, read8, d, address, base, addend, spill, (uint32_t)(int32_t)(int8_t)v)
#define PSX_LBUX(d, address, base, addend, spill) \
    PSX_LOAD_SUM_(psx_fast_load_byte_sum, read8, d, address, base, addend, spill, v)
#define PSX_LHX(d, address, base, addend, spill) \
    PSX_LOAD_SUM_(psx_fast_load_half_sum, read16, d, address, base, addend, spill, (uint32_t)(int32_t)(int16_t)v)
#define PSX_LHUX(d, address, base, addend, spill) \
    PSX_LOAD_SUM_(psx_fast_load_half_sum, read16, d, address, base, addend, spill, v)
#define PSX_LWX(d, address, base, addend, spill) \
    PSX_LOAD_SUM_(psx_fast_load_word_sum, read32, d, address, base, addend, spill, v)
/* Stores of the instruction at at: plain RAM inline and counted, else the slot. */
#define PSX_STORE_(fast_store, slot, at, address, value, spill) \
    do { \
        store_pc = 0x##at##u; \
        { \
            const uint32_t a = (address); \
            const uint32_t v = (value); \
            if (fast_store(fast, a, v)) { ++stores; } else { spill; cpu->slot(a, v); VM_STATE_IN; } \
        } \
    } while (0)
#define PSX_SB(at, address, value, spill) PSX_STORE_(psx_fast_store_byte, write8, at, address, value, spill)
#define PSX_SH(at, address, value, spill) PSX_STORE_(psx_fast_store_half, write16, at, address, value, spill)
#define PSX_SW(at, address, value, spill) PSX_STORE_(psx_fast_store_word, write32, at, address, value, spill)
/* Two loads of words from one base, into d from address + k and into e from
 * address + m: both inline when both are plain, else each as PSX_LW. */
#define PSX_LW2(d, e, address, k, m, spill) \
    do { \
        const uint32_t p = (address); \
        uint32_t x, y; \
        if (psx_fast_load_word_pair(fast, p, k, &x, m, &y)) { d = x; e = y; } \
        else { PSX_LW(d, p + k, spill); PSX_LW(e, p + m, spill); } \
    } while (0)
/* Two stores of words from one base, the instructions at and bt: value to
 * address + k, then other to address + m; both inline and counted when both
 * are plain, else each as PSX_SW. */
#define PSX_SW2(at, bt, address, k, value, m, other, spill) \
    do { \
        const uint32_t p = (address); \
        if (psx_fast_store_word_pair(fast, p, k, value, m, other)) { stores += 2; store_pc = 0x##bt##u; } \
        else { PSX_SW(at, p + k, value, spill); PSX_SW(bt, p + m, other, spill); } \
    } while (0)

#ifdef __cplusplus
}
#endif

#endif /* PSX_CPU_H */
