/* The interface between the runtime and native overlay shards: libraries
 * built apart from the program from overlay code, which reach every runtime
 * service through one table of pointers the runtime hands to their
 * overlay_init. The slot order is fixed for separately compiled code. */
#ifndef PSX_OVERLAY_H
#define PSX_OVERLAY_H

#include "psx_cpu.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a shard's overlay_abi must return. */
#define PSX_OVERLAY_ABI 0x23u

/* The precision layer's hooks, in this order, each called after the
 * instruction of its kind with the instruction word and its values: a load
 * or store with its address and the value moved; an ALU instruction with
 * its result and source values; a multiply or divide with HI, LO and its
 * two operands; a COP2 transfer with the value moved and its address. */
typedef struct PsxPgxpHooks {
    void (*load)(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
    void (*store)(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
    void (*alu)(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
    void (*cop2)(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);
} PsxPgxpHooks;

/* A slot whose function a shard calls with the arguments its own site
 * gives (the widescreen hooks). */
typedef void (*PsxOverlayAnyFn)(void);

/* What shard code does inline or past the dispatcher, handed to a library
 * that exports overlay_init_fast (void, one argument: a pointer to this
 * record) right after its overlay_init. The export is optional: a library
 * without it reaches everything through the table alone. Below run_on a
 * block's charge only moves cycle_count (no device service, no other charging
 * state in the way); once cycle_count reaches attention an interrupt check is
 * due (ci_at_wrapper). Other charges go through cpu_charge. call_entry runs a
 * call to an entry of the shard's own library through the loader alone: 1
 * when the callee ran (checked against live RAM) and left with cpu->pc where
 * it stopped, 0 with nothing done when the call must go through
 * dispatch_call_probed. fast_ram gives the view of plain RAM that
 * translated code takes (psx_fast_ram_open): shard code takes it on entry
 * and again after every call out of the function, loads and stores RAM
 * through it inline as translated code does, counts each inline store in
 * store_count and takes the bus slots for everything else. */
typedef struct PsxOverlayFast {
    uint64_t *cycle_count;
    const uint64_t *run_on;
    const uint64_t *attention;
    int (*call_entry)(CPUState *cpu, uint32_t target);
    PsxFastRam (*fast_ram)(const CPUState *cpu);
    uint64_t *store_count;
} PsxOverlayFast;

typedef struct PsxOverlayCallbacks {
    void (*dispatch_call_probed)(CPUState *cpu, uint32_t target, uint32_t ret); /* 0 */
    void (*ci_wrapper)(CPUState *cpu);
    void (*ci_at_wrapper)(CPUState *cpu, uint32_t resume);
    void (*cpu_charge)(uint32_t cycles);
    void (*gte_execute)(CPUState *cpu, uint32_t command);
    int (*syscall)(CPUState *cpu, uint32_t code); /* 5 */
    void (*unknown_dispatch)(CPUState *cpu, uint32_t address, uint32_t key);
    const void *reserved; /* always null */
    void (*restore_state_escape)(void);
    int32_t *call_bail;
    uint64_t *bail_first; /* 10 */
    uint64_t *bail_resolved;
    PsxOverlayAnyFn ws_backdrop_x;
    int (*ws_x_margin)(void);
    PsxOverlayAnyFn ws_sprite_tag;
    PsxOverlayAnyFn ws_backdrop_value; /* 15 */
    void (*native_bad_entry)(CPUState *cpu, uint32_t owner, uint32_t pc);
    uint32_t (*cyc_load_word_slow)(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
    uint32_t (*cyc_load_half_slow)(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
    uint32_t (*cyc_load_byte)(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
    uint32_t (*cyc_lwc2_read)(CPUState *cpu, uint32_t address); /* 20 */
    void (*icache_fetch)(CPUState *cpu, uint32_t pc);
    uint64_t (*muldiv_set)(CPUState *cpu, uint32_t latency);
    void (*muldiv_stall)(CPUState *cpu);
    uint32_t (*mult_latency_s)(int32_t operand);
    uint32_t (*mult_latency_u)(uint32_t operand); /* 25 */
    void (*gte_stall)(CPUState *cpu);
    void (*gte_read)(CPUState *cpu, uint32_t dest_reg);
    int (*slice_block)(CPUState *cpu, uint32_t block_pc, uint32_t insn_count, int force);
    uint32_t (*gte_read_data)(CPUState *cpu, uint32_t reg);
    uint32_t (*gte_read_ctrl)(CPUState *cpu, uint32_t reg); /* 30 */
    void (*gte_write_data)(CPUState *cpu, uint32_t reg, uint32_t value);
    void (*gte_write_ctrl)(CPUState *cpu, uint32_t reg, uint32_t value);
    void (*rfe_mark_escape)(void);
    int32_t (*ws_player_x_bound)(int32_t v);
    void (*gte_precision_store_word)(uint32_t address, uint32_t reg); /* 35 */
    int32_t (*ws_depth_bound)(int32_t v);
    int32_t (*ws_plane_nx)(int32_t v);
    int32_t (*ws_xclip_bound)(int32_t v);
    int (*ws_cull_keep_result)(int vanilla, int result);
    int (*ws_aspect_cone_result)(uint32_t pc, int vanilla, uint32_t object, int32_t x, int32_t z, int32_t y); /* 40 */
    int32_t (*ws_angle_widen)(int32_t angle);
    int (*game_text_native_ok)(uint32_t address);
    const PsxPgxpHooks *pgxp;
    int32_t (*ws_screen_x_bound)(int32_t v);
    int (*mod_function_entry)(CPUState *cpu, uint32_t address); /* 45 */
    uint32_t *debug_last_store_pc;
    int (*ws_masked_reject)(uint32_t value, uint32_t mask);
    int (*ws_nclip_branch)(uint32_t pc, uint32_t word, int32_t value, int taken);
    int32_t (*ws_cull_scale)(int32_t v, int32_t half_extent);
    int (*gte_nclip_exact_sign)(int32_t native_value, uint32_t site); /* 50 */
    void (*mod_instruction)(CPUState *cpu, uint32_t pc, uint32_t word);
    uint32_t (*mod_memory_address)(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
    uint32_t (*mod_immediate_select)(uint32_t slot);
    int (*mod_try_function_replacement)(CPUState *cpu, uint32_t address);
} PsxOverlayCallbacks;

#define PSX_OVERLAY_CALLBACK_SLOTS 55

#ifdef __cplusplus
#define PSX_OVERLAY_STATIC_ASSERT static_assert
#else
#define PSX_OVERLAY_STATIC_ASSERT _Static_assert
#endif
PSX_OVERLAY_STATIC_ASSERT(sizeof(PsxOverlayCallbacks) == PSX_OVERLAY_CALLBACK_SLOTS * 8, "55 slots of 8 bytes");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, cpu_charge) == 3 * 8, "slot 3");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, reserved) == 7 * 8, "slot 7");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, call_bail) == 9 * 8, "slot 9");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, native_bad_entry) == 16 * 8, "slot 16");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, slice_block) == 28 * 8, "slot 28");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, gte_precision_store_word) == 35 * 8, "slot 35");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, pgxp) == 43 * 8, "slot 43");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, debug_last_store_pc) == 46 * 8, "slot 46");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, gte_nclip_exact_sign) == 50 * 8, "slot 50");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, mod_instruction) == 51 * 8, "slot 51");
PSX_OVERLAY_STATIC_ASSERT(offsetof(PsxOverlayCallbacks, mod_try_function_replacement) == 54 * 8, "slot 54");
PSX_OVERLAY_STATIC_ASSERT(sizeof(PsxPgxpHooks) == 5 * 8, "five precision hooks");

#ifdef __cplusplus
}
#endif

#endif /* PSX_OVERLAY_H */
