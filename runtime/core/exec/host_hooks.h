// What the emulated console asks of the subsystems above it: the debug
// server, the save-state subsystem's safe-point services and determinism
// traces, the mod runtime and the netplay facade. The console calls them
// through this table only, so it never depends on those subsystems; start-up
// fills the table (psx_console_wire) and until then every entry answers as
// if the subsystem had nothing to do (no request pending, nothing recorded,
// no mod, no netplay session).
#pragma once
#include "psx_cpu.h"
#include "core/bus/psx_mod_memory.h"

#include <stdint.h>

extern "C" {
// Reads a guest word for the parity trace (the current-thread lookup).
typedef uint32_t (*ParityTraceReader)(CPUState *cpu, uint32_t address);

// The mod runtime's function-entry nesting, saved around nested guest runs.
typedef struct PsxModFunctionEntryContext {
    uint8_t bytes[32];
} PsxModFunctionEntryContext;

typedef struct PsxHostHooks {
    // ---- Debug server and crash trace ----
    void (*debug_poll)(void); // serves pending requests at the safe point
    // Where the interpreter would wait while a tool holds the guest paused
    // (called after its poll).
    void (*debug_wait_if_paused)(void);
    void (*debug_log_restore_event)(uint32_t kind, uint32_t pc, uint32_t value);
    void (*debug_log_thread_event)(uint32_t kind, void *cpu, uint32_t a, uint32_t b, uint32_t c);
    void (*debug_trace_dispatch)(uint32_t key);
    // Null while nothing traces register reads (the debug server keeps no
    // such trace), so a read tests it once instead of calling out.
    void (*debug_trace_mmio_read)(uint32_t phys, uint32_t value, uint32_t size);
    void (*debug_trace_mmio_write)(uint32_t phys, uint32_t value, uint32_t size);
    void (*debug_trace_ram_read_watch)(uint32_t phys, uint32_t value);
    void (*debug_record_unknown_dispatch)(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
    // The dirty-RAM dispatcher's check of each address it is handed (the
    // cycle watch and the dirty-code break); 1 when a break range was hit.
    int (*debug_dirty_break)(uint32_t pc, CPUState *cpu);
    uint64_t (*crash_dispatch_seq)(void);          // addresses ever recorded in the dispatch ring
    uint32_t (*crash_dispatch_ring_get)(uint16_t); // one of its 65,536 entries
    // The presenter's end of a frame: advances s_frame_count (recording the
    // frame while the debug server runs).
    void (*debug_frame_end)(void);
    // A save state was loaded.
    void (*debug_savestate_loaded)(void);
    // The pad word the debug server drives port 1 or 2 with this frame, or
    // -1; read once per frame per port (it advances the override).
    int (*debug_input_override)(int port);
    // 1 while the debug server drives port 1.
    int (*debug_input_override_active)(void);
    // 1 when port 1's word of this frame came from the debug server.
    int (*debug_pad_injected)(void);

    // ---- Determinism traces ----
    // One device event ring record: kind (PsxEventKind), detail, value.
    void (*trace_event)(int kind, int detail, int value);
    void (*trace_device_irq)(int line, int source);
    void (*trace_function_entry)(CPUState *cpu, uint32_t pc);
    int (*trace_game_started)(void);
    void (*trace_parity_write)(uint32_t phys, uint32_t size, uint32_t pc);
    int (*trace_parity_armed)(void);
    void (*trace_parity_record)(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value,
                                ParityTraceReader reader, CPUState *cpu);

    // ---- Save states, rewind and the self-check at the safe point ----
    void (*savestate_poll)(CPUState *cpu, uint32_t pc);
    void (*selfcheck_poll)(CPUState *cpu, uint32_t pc);
    void (*rewind_poll)(CPUState *cpu, uint32_t pc);
    int (*selfcheck_enabled)(void);

    // ---- Mod runtime ----
    int (*mod_dispatch_guest_function)(CPUState *cpu, uint32_t pc);
    // The plugins' function-entry hooks at a function about to run (1: a
    // hook took the call over, pc = ra); asked while
    // g_psx_mod_function_entry_hooks is nonzero.
    int (*mod_function_entry)(CPUState *cpu, uint32_t pc);
    // The plugins' instruction hooks at pc, the address a hooked load or
    // store uses, and a native replacement of the function at address (1:
    // it ran).
    void (*mod_instruction)(CPUState *cpu, uint32_t pc, uint32_t word);
    uint32_t (*mod_memory_address)(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
    int (*mod_try_function_replacement)(CPUState *cpu, uint32_t address);
    int (*mod_function_entry_active)(void);
    void (*mod_entry_context_save)(PsxModFunctionEntryContext *ctx);
    void (*mod_entry_context_restore)(const PsxModFunctionEntryContext *ctx);
    int (*mod_host_output_scope)(void);
    // Once per vblank, before the presenter runs: counts it and runs the
    // plugins' vblank hooks.
    void (*mod_on_vblank)(void);
    // 1 when a register read may go ahead during a render pass.
    int (*mod_render_pass_read_allowed)(uint32_t phys, uint32_t size);
    // A store during a render pass: a RENDER_PASS_* class.
    int (*mod_render_pass_store_to)(const RenderPassStoreView *view, uint32_t address, uint32_t value,
                                    uint32_t size);

    // ---- The host window ----
    // Checks of a guest exception handler call it: a handler that does not
    // return holds the vblank, whose presenter otherwise takes the window's
    // events, so the window is looked at here once that has stalled.
    void (*window_poll)(void);
    // A file the console could not save (a memory card), with the system's
    // reason: the host says so to the player.
    void (*file_not_saved)(const char *file, const char *why);

    // ---- Netplay ----
    int (*netplay_active)(void);
    // 1 while netplay re-simulates frames (nothing new is loaded then).
    int (*netplay_resimulating)(void);
    void (*netplay_poll_snap)(CPUState *cpu, uint32_t pc);
    // Rollback recovery pc after a run ended at pc 0 (0: none).
    uint32_t (*netplay_recover_null_pc)(void *cpu, uint32_t *out);
} PsxHostHooks;

extern PsxHostHooks g_psx_host;

// Puts every non-null entry of hooks into the table; null restores the
// answers of absent subsystems.
void psx_host_hooks_install(const PsxHostHooks *hooks);

// Requests and hooks the subsystems above set directly.
extern int32_t g_psx_savestate_pending;   // a save or load request waits for the safe point
// Non-zero while a subsystem looks at every function entry through the
// function-entry trace (text translation): calls then go through the
// dispatcher, neither made directly by translated code nor followed inside
// the interpreter. Set through psx_entry_watch_set.
extern int32_t g_psx_entry_watch;
void psx_entry_watch_set(int on);
// Active function-entry hooks of the mod runtime (plugins' and the game's
// netplay hooks): while nonzero every call goes through the dispatcher,
// neither made directly nor followed inside the interpreter. Whoever
// changes it calls psx_direct_calls_recheck.
extern uint32_t g_psx_mod_function_entry_hooks;
// Functions the mods replace by host routines, asked after the entry hooks
// declined a call; the same rule for calls, and for whoever changes it.
extern int32_t g_psx_mod_function_replacements;
// Active instruction and memory-address hooks of the mods: while nonzero
// the interpreter runs every word through its policy step, which asks them.
extern uint32_t g_psx_mod_instruction_hooks;
// Whether a mod looks at calls (entry hooks or replacements): every call
// then goes through the dispatcher.
static inline int psx_mod_calls_hooked(void)
{
    return (g_psx_mod_function_entry_hooks | static_cast<uint32_t>(g_psx_mod_function_replacements)) != 0;
}
// g_psx_mod_guest_functions (mods registered guest-function handlers) and
// g_psx_func_override_hook (installed while native function overrides exist;
// non-zero when one ran) are declared in psx_cpu.h: direct calls' approvals
// test them, so whoever changes one calls psx_direct_calls_recheck.
}
