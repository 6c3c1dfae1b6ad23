/*
 * The launcher's entry point: the one blocking call through which the host
 * runs the launcher window before the game, and its companions. It also
 * settles a netplay launch record without a window and runs the native
 * picker self-test. A host test may install a script that stands in for the
 * window.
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

/* Runs the launcher; on PLAY (and relaunch) out_path receives the image to
 * launch. KESTAL_LAUNCH_NO_WINDOW when the window or its context could not
 * be made, or the picker self-test ran. */
int kestal_launcher_run_window(const char *title, KestalLauncherCSettings *settings,
                               KestalLauncherCGameInfo *game_info, const char *reserved, const char *initial_path,
                               char *out_path, uint64_t out_size);

/* Nonzero: the launcher leaves SDL initialised when its window closes. */
void kestal_launcher_set_preserve_sdl(int preserve);
int kestal_launcher_preserve_sdl(void);

/* Copies the executable that the last run answering
 * KESTAL_LAUNCH_RELAUNCH named into buf (cut to size); 1 when there is one,
 * 0 for a null buffer, a size of 0 or none remembered. */
int kestal_launcher_relaunch_exe(char *buf, uint64_t size);
/* Remembers path as that executable (cut to 511 characters; null or empty
 * forgets it): what a run ending with KESTAL_LAUNCH_RELAUNCH does, for a
 * host that drives the setup jobs without the window. */
void kestal_launcher_remember_relaunch_exe(const char *path);

/* Test seam: a script answers in place of the window while installed; null
 * removes it. */
void kestal_launcher_set_run_window_script(KestalLauncherRunWindowFn script);

#ifdef __cplusplus
}
#endif

#endif /* KESTAL_LAUNCHER_ENTRY_H */
