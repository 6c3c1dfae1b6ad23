// Rebuilding the program after a generate, which the running program
// cannot do to itself safely: a helper script is written into the build
// folder, the launcher closes asking for a restart, and the relaunch starts
// the helper detached before this process exits. The helper waits for this
// process to end, checks the toolchain, runs the generator's rebuild and
// starts the rebuilt program with --launcher. Without a helper the relaunch
// restarts the program the launcher named.
#pragma once

#include "launcher_records.h"

#include <cstddef>
#include <string>

// The helper's file name in the build folder; it logs to the same name
// with ".log".
constexpr const char *kRebuildHelperName = "kestal_deferred_rebuild.sh";

// The values the helper script carries.
// The note a failed rebuild leaves beside the program (in the build
// folder): what failed and where its log is, for the program to show.
constexpr const char *kRebuildFailedNote = "velmorant_last_rebuild_failed.txt";

struct RebuildHelperValues {
    long parent_pid = 0;
    std::string python, cli, root, config, build_dir, target, exe_base, exe, title;
    std::string gen_marker; // empty: not checked after the build
    std::string disc;       // the profile-guided variant's training disc
    std::string toolchain_bin;
    std::string log;
    bool pgo = false;
};

// The text of the helper script (POSIX shell). Every value is single-quoted
// and stays inert: no character of it is interpreted by the shell.
std::string rebuild_helper_script(const RebuildHelperValues &values);

// The rebuild callback and the profile-guided one: write the helper; 1 with
// its path in out, else 0 with the reason in err. This build offers no
// profile-guided callback (the generator has no profile-guided builds).
int host_rebuild_game_ex(const char *disc, int pgo, char *out, size_t out_size, char *err, size_t err_size,
                         KestalProgressFn progress, void *user);
int host_rebuild_game(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      KestalProgressFn progress, void *user);
int host_pgo_optimize(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      KestalProgressFn progress, void *user);

// The relaunch after the launcher closed for a restart, up to the point of
// exiting: saves the player's disc and BIOS beside the program and starts
// the helper (or the program again), which is told this process's id to
// wait for. 0 when the start succeeded and the process may exit with 0; 1
// (after a message) when it must exit with 1.
int codegen_relaunch(const char *disc_path);
