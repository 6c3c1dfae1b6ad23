// The console's hooks into the subsystems above it, with the answers of an
// absent subsystem as defaults.
#include "host_hooks.h"
#include "dispatch.h"

#include <cstdio>

#include "core/base/hook_table.h"
#include "core/time/video_timing.h"

namespace {

// Stands in for each hook that takes no arguments and returns nothing, so one function fills
// several table entries.
void no_poll() {}
// Without a host, a file not saved is still said.
void no_file_note(const char *file, const char *why)
{
    // Passing a null pointer to %s is undefined, so a missing name or reason prints as empty text.
    std::fprintf(stderr, "velmorant: %s was not saved: %s\n", file ? file : "", why ? why : "");
}
void no_restore_event(uint32_t, uint32_t, uint32_t) {}
void no_thread_event(uint32_t, void *, uint32_t, uint32_t, uint32_t) {}
void no_key(uint32_t) {}
void no_mmio_trace(uint32_t, uint32_t, uint32_t) {}
void no_watch(uint32_t, uint32_t) {}
void no_unknown_dispatch(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
int no_break(uint32_t, CPUState *)
{
    // 0 means no break range was hit, so the dispatcher carries on.
    return 0;
}
uint64_t no_ring_seq()
{
    // A count of 0 says nothing was ever recorded, which matches the zero entries no_ring_entry
    // returns for every index.
    return 0;
}
uint32_t no_ring_entry(uint16_t)
{
    return 0;
}
void count_frame()
{
    // This default has a real effect: the frame counter must advance without a debug server too.
    // An installed debug_frame_end replaces it and must then advance s_frame_count itself.
    ++s_frame_count;
}
int no_override(int)
{
    // The answer is -1 because 0 would be taken as a pad word driving the port.
    return -1;
}

void no_event(int, int, int) {}
void no_device_irq(int, int) {}
void no_cpu_pc(CPUState *, uint32_t) {}
int answer_no()
{
    return 0;
}
void no_parity_write(uint32_t, uint32_t, uint32_t) {}
void no_parity_record(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityTraceReader, CPUState *) {}

int no_guest_function(CPUState *, uint32_t)
{
    // 0 means nothing took the call over, so the guest function still has to run.
    return 0;
}
void no_instruction_hook(CPUState *, uint32_t, uint32_t) {}
uint32_t same_address(CPUState *, uint32_t, uint32_t, uint32_t address)
{
    return address;
}
// Clears all 32 bytes so the caller never holds an indeterminate context; the matching restore
// ignores them.
void no_context_save(PsxModFunctionEntryContext *ctx)
{
    *ctx = PsxModFunctionEntryContext{};
}
void no_context_restore(const PsxModFunctionEntryContext *) {}
int read_allowed(uint32_t, uint32_t)
{
    // Unlike the other yes/no defaults this one is 1, since 0 would hold the register read back.
    return 1;
}
int store_refused(const RenderPassStoreView *, uint32_t, uint32_t, uint32_t)
{
    return RENDER_PASS_REFUSE_OTHER;
}
uint32_t no_recover_pc(void *, uint32_t *)
{
    return 0;
}

// Callers use entries without a null test, except debug_trace_mmio_read. A hook added to the
// struct needs a default here, in declaration order, because an omitted one silently becomes null.
constexpr PsxHostHooks kAbsent = {
    .debug_poll = no_poll,
    .debug_wait_if_paused = no_poll,
    .debug_log_restore_event = no_restore_event,
    .debug_log_thread_event = no_thread_event,
    .debug_trace_dispatch = no_key,
    .debug_trace_mmio_read = nullptr, // tested at each read; null keeps reads fast
    .debug_trace_mmio_write = no_mmio_trace,
    .debug_trace_ram_read_watch = no_watch,
    .debug_record_unknown_dispatch = no_unknown_dispatch,
    .debug_dirty_break = no_break,
    .crash_dispatch_seq = no_ring_seq,
    .crash_dispatch_ring_get = no_ring_entry,
    .debug_frame_end = count_frame,
    .debug_savestate_loaded = no_poll,
    .debug_input_override = no_override,
    .debug_input_override_active = answer_no,
    .debug_pad_injected = answer_no,
    .trace_event = no_event,
    .trace_device_irq = no_device_irq,
    .trace_function_entry = no_cpu_pc,
    .trace_game_started = answer_no,
    .trace_parity_write = no_parity_write,
    .trace_parity_armed = answer_no,
    .trace_parity_record = no_parity_record,
    .savestate_poll = no_cpu_pc,
    .selfcheck_poll = no_cpu_pc,
    .rewind_poll = no_cpu_pc,
    .selfcheck_enabled = answer_no,
    .mod_dispatch_guest_function = no_guest_function,
    .mod_function_entry = no_guest_function,
    .mod_instruction = no_instruction_hook,
    .mod_memory_address = same_address,
    .mod_try_function_replacement = no_guest_function,
    .mod_function_entry_active = answer_no,
    .mod_entry_context_save = no_context_save,
    .mod_entry_context_restore = no_context_restore,
    .mod_host_output_scope = answer_no,
    .mod_on_vblank = no_poll,
    .mod_render_pass_read_allowed = read_allowed,
    .mod_render_pass_store_to = store_refused,
    .window_poll = no_poll,
    .file_not_saved = no_file_note,
    .netplay_active = answer_no,
    .netplay_resimulating = answer_no,
    .netplay_poll_snap = no_cpu_pc,
    .netplay_recover_null_pc = no_recover_pc,
};

} // namespace

extern "C" {
// A writable copy of the constant defaults, set at compile time, so hooks can be called even
// during static initialisation.
PsxHostHooks g_psx_host = kAbsent;
int32_t g_psx_savestate_pending = 0;
int32_t g_psx_mod_guest_functions = 0;
uint32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_function_replacements = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
int32_t g_psx_entry_watch = 0;
int (*g_psx_func_override_hook)(CPUState *cpu, uint32_t phys) = nullptr;

void psx_host_hooks_install(const PsxHostHooks *hooks)
{
    psx_hook_table_install(g_psx_host, kAbsent, hooks);
}

void psx_entry_watch_set(int on)
{
    // Any nonzero argument becomes 1, so a call with 2 after a call with 1 compares equal and
    // skips the recheck.
    const int32_t value = on ? 1 : 0;
    if (g_psx_entry_watch == value)
        return;
    // Stored before the recheck, so that the recheck sees the new value.
    g_psx_entry_watch = value;
    psx_direct_calls_recheck();
}
}
