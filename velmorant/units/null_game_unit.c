/*
 * The game dispatch unit of a program without a translated game: no address
 * lies in the game's text and every lookup refuses, so the dispatcher falls
 * back to the BIOS table, the interpreter or the unknown-target path.
 */
#include "psx_codegen.h"
#include "psx_game.h"

int psx_game_address_in_text(uint32_t address)
{
    (void)address;
    return 0;
}

int psx_game_is_function_entry(uint32_t address)
{
    (void)address;
    return 0;
}

int psx_game_text_native_ok(uint32_t address)
{
    (void)address;
    return 0;
}

int psx_game_text_native_ok_full(uint32_t address)
{
    (void)address;
    return 0;
}

int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address)
{
    (void)cpu;
    (void)address;
    return 0;
}

/* Without a translated game there is no code-generation configuration: the
 * code-generation host has nothing to set up, relaunch or forward to. */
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
