/*
 * The game dispatch unit of the comparison's test program: it forwards the
 * game lookups to a batch of translated programs loaded at run time from a
 * shared library (difftest_batch_open), so that one test program runs any
 * batch the driver builds. Before a batch is loaded, and after it is closed,
 * every lookup refuses, as the null unit's do.
 */
#include "psx_codegen.h"
#include "psx_game.h"

#include <dlfcn.h>
#include <stdio.h>

typedef int (*AddressFn)(uint32_t address);
typedef int (*DispatchFn)(CPUState *cpu, uint32_t address);

static struct {
    void *handle;
    uint64_t compiled_runs;
    AddressFn in_text;
    AddressFn is_entry;
    AddressFn native_ok;
    AddressFn native_ok_full;
    DispatchFn dispatch;
} s_batch;

static int refuse(uint32_t address)
{
    (void)address;
    return 0;
}

static int refuse_dispatch(CPUState *cpu, uint32_t address)
{
    (void)cpu;
    (void)address;
    return 0;
}

static void forget(void)
{
    s_batch.in_text = refuse;
    s_batch.is_entry = refuse;
    s_batch.native_ok = refuse;
    s_batch.native_ok_full = refuse;
    s_batch.dispatch = refuse_dispatch;
}

void difftest_batch_close(void)
{
    if (s_batch.handle)
        dlclose(s_batch.handle);
    s_batch.handle = 0;
    forget();
}

/* Loads the batch library at path; 0 with the reason in error (size bytes)
 * when it cannot be loaded or lacks a lookup. */
int difftest_batch_open(const char *path, char *error, unsigned size)
{
    difftest_batch_close();
    /* Lazily bound: the dispatch unit's forwards to the code-generation
     * host, which a test program lacks, are never called. */
    void *handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        snprintf(error, size, "%s", dlerror());
        return 0;
    }
    AddressFn in_text = (AddressFn)dlsym(handle, "psx_game_address_in_text");
    AddressFn is_entry = (AddressFn)dlsym(handle, "psx_game_is_function_entry");
    AddressFn native_ok = (AddressFn)dlsym(handle, "psx_game_text_native_ok");
    AddressFn native_ok_full = (AddressFn)dlsym(handle, "psx_game_text_native_ok_full");
    DispatchFn dispatch = (DispatchFn)dlsym(handle, "psx_dispatch_game_compiled");
    if (!in_text || !is_entry || !native_ok || !native_ok_full || !dispatch) {
        snprintf(error, size, "%s lacks the game lookups", path);
        dlclose(handle);
        return 0;
    }
    s_batch.handle = handle;
    s_batch.in_text = in_text;
    s_batch.is_entry = is_entry;
    s_batch.native_ok = native_ok;
    s_batch.native_ok_full = native_ok_full;
    s_batch.dispatch = dispatch;
    return 1;
}

static void refuse_all(void) __attribute__((constructor));
static void refuse_all(void)
{
    forget();
}

int psx_game_address_in_text(uint32_t address)
{
    return s_batch.in_text(address);
}

int psx_game_is_function_entry(uint32_t address)
{
    return s_batch.is_entry(address);
}

int psx_game_text_native_ok(uint32_t address)
{
    return s_batch.native_ok(address);
}

int psx_game_text_native_ok_full(uint32_t address)
{
    return s_batch.native_ok_full(address);
}

int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address)
{
    const int ran = s_batch.dispatch(cpu, address);
    s_batch.compiled_runs += (uint64_t)ran;
    return ran;
}

/* How often the dispatcher ran compiled code since the program started. */
uint64_t difftest_batch_compiled_runs(void)
{
    return s_batch.compiled_runs;
}

/* A test program sets up no title. */
int psx_game_codegen_setup_apply(void *game_info)
{
    (void)game_info;
    return 0;
}

void psx_game_codegen_relaunch_or_exit(const char *disc_path)
{
    (void)disc_path;
}

void psx_game_codegen_forward_if_built(int argc, char **argv)
{
    (void)argc;
    (void)argv;
}
