/*
 * The launcher's entry point: the one blocking call through which the host
 * runs the launcher window before the game, and its companion switch. The
 * launcher window does not exist yet: the entry point answers "no window"
 * and the host goes on to the game. A host test may install a script that
 * stands in for the window.
 */
#ifndef KESTAL_LAUNCHER_ENTRY_H
#define KESTAL_LAUNCHER_ENTRY_H

#include "launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Launch codes. */
enum {
    KESTAL_LAUNCH_PLAY = 0,
    KESTAL_LAUNCH_CLOSED = 1,
    KESTAL_LAUNCH_NO_WINDOW = 2,
    KESTAL_LAUNCH_RELAUNCH = 3,
    KESTAL_LAUNCH_REGIONAL_HANDOFF = 4,
};

typedef int (*KestalLauncherRunWindowFn)(const char *title, KestalLauncherCSettings *settings,
                                         KestalLauncherCGameInfo *game_info, const char *reserved,
                                         const char *initial_path, char *out_path, uint64_t out_size);

/* Runs the launcher; on PLAY out_path receives the disc to launch. Without
 * a launcher window it answers KESTAL_LAUNCH_NO_WINDOW and touches nothing. */
int kestal_launcher_run_window(const char *title, KestalLauncherCSettings *settings,
                               KestalLauncherCGameInfo *game_info, const char *reserved, const char *initial_path,
                               char *out_path, uint64_t out_size);

/* Nonzero: the launcher leaves SDL initialised when its window closes. */
void kestal_launcher_set_preserve_sdl(int preserve);
int kestal_launcher_preserve_sdl(void);

/* Test seam: a script answers in place of the window while installed; null
 * removes it. */
void kestal_launcher_set_run_window_script(KestalLauncherRunWindowFn script);

#ifdef __cplusplus
}
#endif

#endif /* KESTAL_LAUNCHER_ENTRY_H */
