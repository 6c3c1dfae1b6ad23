// The launcher's entry point while the launcher window does not exist: "no
// window", unless a test's script stands in for it.
#include "launcher_entry.h"

namespace {

struct LauncherEntryState {
    KestalLauncherRunWindowFn script;
    int preserve_sdl;
};

LauncherEntryState s_entry;

} // namespace

extern "C" {

int kestal_launcher_run_window(const char *title, KestalLauncherCSettings *settings,
                               KestalLauncherCGameInfo *game_info, const char *reserved, const char *initial_path,
                               char *out_path, uint64_t out_size)
{
    if (s_entry.script)
        return s_entry.script(title, settings, game_info, reserved, initial_path, out_path, out_size);
    return KESTAL_LAUNCH_NO_WINDOW;
}

void kestal_launcher_set_preserve_sdl(int preserve)
{
    s_entry.preserve_sdl = preserve != 0;
}

int kestal_launcher_preserve_sdl(void)
{
    return s_entry.preserve_sdl;
}

void kestal_launcher_set_run_window_script(KestalLauncherRunWindowFn script)
{
    s_entry.script = script;
}
}
