// Program entry: start-up's phases in their order. Each phase either lets
// the run go on or ends it with its exit code.
#include "startup.h"


int main(int argc, char **argv)
{
    StartupRun run;
    if (const int rc = startup_enter(run, argc, argv); rc >= 0)
        return rc;
    if (const int rc = startup_game_config(run, handoff_sinks_live()); rc >= 0)
        return rc;
    if (const int rc = startup_apply_settings(run); rc >= 0)
        return rc;
    if (const int rc = startup_launcher(run); rc >= 0)
        return rc;
    if (const int rc = startup_join_overlay_worker(run); rc >= 0)
        return rc;
    if (const int rc = startup_settle_disc(run); rc >= 0)
        return rc;
    if (const int rc = startup_commit_session(run); rc >= 0)
        return rc;
    if (const int rc = startup_settle_bios(run); rc >= 0)
        return rc;
    if (const int rc = startup_bring_up(run); rc >= 0)
        return rc;
    return startup_run_guest(run);
}
