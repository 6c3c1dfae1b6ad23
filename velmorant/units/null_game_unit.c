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

/* Without a translated game the code-generation host takes the framework's
 * configuration, and only inside a project folder: there the launcher offers
 * the title's first generation. Nothing is built yet to forward to. */
int psx_game_codegen_setup_apply(void *game_info)
{
    return velmorant_codegen_host_bootstrap(game_info);
}

/* The launcher's entry point (launcher_entry.h) keeps what a finished
 * rebuild asked to start. */
int kestal_launcher_relaunch_exe(char *buf, uint64_t size);

/* Only a rebuild the host ran leaves a program to start; otherwise start-up
 * runs this program again itself. */
void psx_game_codegen_relaunch_or_exit(const char *disc_path)
{
    char remembered[2];
    if (kestal_launcher_relaunch_exe(remembered, sizeof remembered))
        velmorant_codegen_host_relaunch_or_exit(disc_path);
}

void psx_game_codegen_forward_if_built(int argc, char **argv)
{
    (void)argc;
    (void)argv;
}
