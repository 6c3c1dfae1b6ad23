// Mod runtime hooks. No mod registers handlers or overrides yet.
#include "mod_hooks.h"

#include "core/base/host_profiler.h"

#include <cstring>

namespace {
PsxModFunctionEntryContext s_entry_context = {};
}

extern "C" {
int psx_mod_dispatch_guest_function(CPUState *, uint32_t)
{
    return 0;
}

void psx_mod_instruction(CPUState *, uint32_t, uint32_t) {}

uint32_t psx_mod_memory_address(CPUState *, uint32_t, uint32_t, uint32_t address)
{
    return address;
}

int psx_mod_try_function_replacement(CPUState *, uint32_t)
{
    return 0;
}

int psx_mod_function_entry_active(void)
{
    return 0;
}

void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext *ctx)
{
    *ctx = s_entry_context;
}

void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext *ctx)
{
    s_entry_context = *ctx;
}

uint64_t g_mod_vblanks = 0;

// The vblank's mod work is timed as one host span.
void mod_runtime_on_vblank(void)
{
    const uint64_t start = host_span_begin();
    ++g_mod_vblanks;
    host_span_end(HOST_SPAN_MOD_WORK, start, static_cast<uint32_t>(g_mod_vblanks));
}
}
