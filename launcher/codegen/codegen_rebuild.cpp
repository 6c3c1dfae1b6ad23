// The deferred rebuild helper and the relaunch.
#include "codegen_rebuild.h"

#include "codegen_generate.h"
#include "codegen_packs.h"
#include "codegen_project.h"
#include "codegen_state.h"
#include "codegen_tools.h"
#include "launcher_model.h"
#include "launcher_entry.h"
#include "lm_text.h"

#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/shell_quote.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Longest marker path without its zero: helper_values sizes its buffer from it, and
// rebuild_helper_script leaves out a longer marker. Rebuilding runs in two stages that share
// g_codegen. host_rebuild_game_ex checks the toolchain and Python, collects the values, writes a
// shell script to the build folder and sets relaunch_is_helper. codegen_relaunch later saves the
// disc and BIOS choices and, depending on that flag, starts the script or the program. The script
// is joined from fixed pieces that rely on each other's shell variables, so their order matters.
constexpr size_t kGenMarkerLimit = 1199;
constexpr size_t kRelaunchPathBytes = 512;
constexpr const char *kNoPython = "No usable Python. Install the portable toolchain step (includes CPython under "
                                  "python/), or set QUENLET_PYTHON.";

// The waiting and toolchain part, the same for both variants.
// The process to wait for is the one that started the helper (its first
// argument), else the one that wrote it.
// A failure is told in a window too: its note goes beside the program,
// which the old program (still in place when the build failed) shows and
// then ends with 1; its next start says it again.
constexpr const char *kWaitAndToolchain = R"SH(exec >>"$LOG" 2>&1
fail() {
  echo
  printf '%s\n' "$1"
  printf '%s\n\nThe log of the rebuild: %s\n' "$1" "$LOG" >"$NOTE.part" && mv -f "$NOTE.part" "$NOTE"
  if [ -x "$EXE" ]; then
    cd "$BUILD_DIR" && "$EXE" --rebuild-failed
  fi
  exit 1
}
WAIT_PID=${1:-$PARENT_PID}
case $WAIT_PID in
  '' | *[!0-9]*) WAIT_PID=$PARENT_PID ;;
esac
printf 'Helper %s for %s\n' "$$" "$TITLE_NAME"
printf 'Waiting for %s to exit...\n' "$TITLE_NAME"
while kill -0 "$WAIT_PID" 2>/dev/null; do
  sleep 1
done
echo "Ensuring toolchain..."
cd "$ROOT" || exit 1
if [ -n "${TC_BIN:-}" ]; then
  PATH="$TC_BIN:$PATH"
  export PATH
fi
if ! "$PYTHON" "$CLI" ensure-toolchain --project-root "$ROOT"; then
  fail "The rebuild of $TITLE_NAME found no toolchain. Install cmake, ninja and a C compiler, or set QUENLET_TOOLCHAIN_DIR to a portable cmake-clang-v1 toolchain pack."
fi
)SH";

// The generator call must stay the last command of this piece, because kFinish begins by testing
// $?. Even an echo after it would hide a failed build.
constexpr const char *kRebuild = R"SH(echo "Building..."
"$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --no-pgo --prune-after build-intermediates
)SH";

// Takes the place of kRebuild and must likewise end with the generator call. DISC is written only
// when the values carry a disc; host_rebuild_game_ex ensures that by refusing a PGO request
// without a disc file.
constexpr const char *kPgoRebuild = R"SH(echo "PGO optimize (instrument + train + rebuild)..."
"$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --disc "$DISC" --force-pgo --pgo-video
)SH";

// After the build: the published program name, the checks that keep a
// broken build from reopening setup in a loop, and the start.
constexpr const char *kFinish = R"SH(if [ "$?" -ne 0 ]; then
  fail "The build of $TITLE_NAME failed. Fix the errors in the log, then rebuild."
fi
EXE_FINAL=$EXE
PUBLISHED=
if [ -f "$BUILD_DIR/velmorant_exe_name-$TARGET.txt" ]; then
  IFS= read -r PUBLISHED <"$BUILD_DIR/velmorant_exe_name-$TARGET.txt" || :
fi
case $PUBLISHED in
  '' | . | .. | */*) ;;
  *) if [ -f "$BUILD_DIR/$PUBLISHED" ]; then EXE_FINAL=$BUILD_DIR/$PUBLISHED; fi ;;
esac
if [ -n "${GEN_MARKER:-}" ] && [ ! -f "$GEN_MARKER" ]; then
  fail "The build of $TITLE_NAME finished, but its generated game code is missing ($GEN_MARKER): launching now would reopen the setup in a loop. The boot program's name in game.toml disagrees with the generation marker of the build."
fi
if [ ! -f "$EXE_FINAL" ]; then
  fail "The build of $TITLE_NAME finished, but the program is missing ($EXE_FINAL)."
fi
rm -f "$NOTE"
printf 'Starting %s...\n' "$TITLE_NAME"
# In the program's folder, where a run leaves its reports.
cd "${EXE_FINAL%/*}" || exit 1
exec "$EXE_FINAL" --launcher
)SH";

// Appends one assignment line, so TARGET with the value my game becomes TARGET='my game'. The name
// is written as it is and must be a valid shell variable name.
void add_value(std::string &script, const char *name, const std::string &value)
{
    script += name;
    script += '=';
    script += shell_quote(value);
    script += '\n';
}

// Without a healthy system toolchain a pack must be in place.
bool toolchain_in_place(char *err, size_t err_size, KestalProgressFn progress, void *user)
{
    // A healthy system toolchain ends the test at once; only otherwise is the pack step run, with
    // its progress and error text passed through.
    return system_toolchain_is_healthy() || host_ensure_toolchain_with_progress(1, nullptr, err, err_size,
                                                                                progress, user);
}

// Takes a snapshot of g_codegen, so the Python path, the toolchain folder and helper_path must be
// settled before the call. Later changes to them do not reach a script already written.
RebuildHelperValues helper_values(const char *disc, bool pgo)
{
    RebuildHelperValues v;
    v.parent_pid = static_cast<long>(::getpid());
    v.python = g_codegen.python;
    v.cli = g_codegen.cli_path;
    v.root = g_codegen.project_root;
    v.config = g_codegen.game_toml;
    v.build_dir = g_codegen.build_dir;
    v.target = g_codegen.cmake_target;
    v.exe_base = g_codegen.exe_basename;
    v.exe = g_codegen.exe_path;
    // The title the rebuild makes: the one game.toml names (a new title's,
    // written by its first generation), else this build's.
    v.title = scan_game_name(g_codegen.game_toml);
    if (v.title.empty())
        v.title = g_codegen.display;
    char marker[kGenMarkerLimit + 1];
    // If the path does not fit, gen_marker stays empty and the script does without its check for
    // the generated game code.
    if (codegen_join(marker, g_codegen.project_root, codegen_game_dispatch()))
        v.gen_marker = marker;
    if (pgo && disc)
        v.disc = disc;
    v.toolchain_bin = g_codegen.toolchain_bin;
    // The log lies beside the helper, as kestal_deferred_rebuild.sh.log in the build folder.
    v.log = std::string(g_codegen.helper_path) + ".log";
    v.pgo = pgo;
    return v;
}

// Copies the first line of bios.cfg in folder, when it names a file.
bool remembered_bios(const char *folder, char *out, size_t size)
{
    char sidecar[1400], line[1100];
    // An empty first line counts as no choice, and so does a path that cannot be resolved to an
    // existing file.
    return folder && *folder && codegen_join(sidecar, folder, "bios.cfg") &&
           codegen_read_first_line(sidecar, line, sizeof line) && line[0] &&
           absolutize_existing_file(out, size, line);
}

// Saves the BIOS choice beside base, in the working folder and the project
// root (and removes every bios.cfg for an explicit built-in BIOS).
void persist_bios_for_relaunch(const char *base)
{
    char bios[sizeof g_codegen.wizard_bios] = {};
    // The order decides: a chosen file that exists, then an explicit built-in BIOS, then the file
    // remembered in the working folder, and last the one in the project root.
    if (g_codegen.wizard_bios[0] && absolutize_existing_file(bios, sizeof bios, g_codegen.wizard_bios)) {
        // the player's choice
    } else if (g_codegen.wizard_bios_explicit) {
        write_sidecar_near_exe(base, "bios.cfg", "");
        lm_write_sidecar_in_dir(nullptr, "bios.cfg", "");
        if (g_codegen.project_root[0])
            lm_write_sidecar_in_dir(g_codegen.project_root, "bios.cfg", "");
        char beside_build[1400];
        // write_sidecar_near_exe takes the path of a program, so one is formed in the build
        // folder. This reaches the rebuilt program's folder even when base lies elsewhere.
        if (g_codegen.build_dir[0] && codegen_join(beside_build, g_codegen.build_dir, g_codegen.exe_basename))
            write_sidecar_near_exe(beside_build, "bios.cfg", "");
        return;
    } else if (!remembered_bios(lm_working_folder().c_str(), bios, sizeof bios)) {
        remembered_bios(g_codegen.project_root, bios, sizeof bios);
    }
    // Nothing was chosen or remembered, so existing bios.cfg files are left as they are.
    if (!bios[0])
        return;
    // Puts the resolved path back into the shared state, so that it agrees with what the sidecars
    // say.
    codegen_copy(g_codegen.wizard_bios, bios);
    write_sidecar_near_exe(base, "bios.cfg", bios);
    lm_write_sidecar_in_dir(nullptr, "bios.cfg", bios);
    if (g_codegen.project_root[0])
        lm_write_sidecar_in_dir(g_codegen.project_root, "bios.cfg", bios);
}

} // namespace

// Builds the text from its argument alone and writes no file. The assignments come first because
// the opening line of kWaitAndToolchain already redirects output to $LOG, and its fail function
// uses NOTE, EXE and BUILD_DIR.
std::string rebuild_helper_script(const RebuildHelperValues &v)
{
    std::string script = "#!/bin/sh\n# Deferred rebuild of " + std::string(v.pgo ? "(PGO optimize) " : "") +
                         "the program, written by it before it exited; the next request replaces it.\n";
    // Every value as one quoted word: the title is not called DISPLAY, which
    // the programs started here would take for the X display.
    add_value(script, "PARENT_PID", std::to_string(v.parent_pid));
    add_value(script, "PYTHON", v.python);
    add_value(script, "CLI", v.cli);
    add_value(script, "ROOT", v.root);
    add_value(script, "CONFIG", v.config);
    add_value(script, "BUILD_DIR", v.build_dir);
    add_value(script, "TARGET", v.target);
    add_value(script, "EXE_BASE", v.exe_base);
    add_value(script, "EXE", v.exe);
    add_value(script, "TITLE_NAME", v.title);
    add_value(script, "LOG", v.log);
    // The script writes this note when a step fails and deletes it just before starting the
    // finished program, so a note from an earlier failure does not outlive a good build.
    add_value(script, "NOTE", (std::filesystem::path(v.build_dir) / kRebuildFailedNote).string());
    if (!v.gen_marker.empty() && v.gen_marker.size() <= kGenMarkerLimit)
        add_value(script, "GEN_MARKER", v.gen_marker);
    if (v.pgo && !v.disc.empty())
        add_value(script, "DISC", v.disc);
    // When set, the script puts this folder in front of PATH before it checks the toolchain, so
    // the pack's tools are found ahead of the system's.
    if (!v.toolchain_bin.empty())
        add_value(script, "TC_BIN", v.toolchain_bin);
    script += kWaitAndToolchain;
    script += v.pgo ? kPgoRebuild : kRebuild;
    script += kFinish;
    return script;
}

int host_rebuild_game_ex(const char *disc, int pgo, char *out, size_t out_size, char *err, size_t err_size,
                         KestalProgressFn progress, void *user)
{
    if (err && err_size)
        err[0] = '\0';
    // Cleared before the first check, so a request that fails leaves codegen_relaunch on its plain
    // restart path, even if an earlier request had succeeded.
    g_codegen.relaunch_is_helper = false;
    if (!g_codegen.ready || !g_codegen.build_dir[0]) {
        codegen_error(err, err_size, "CMake build environment is not available.");
        return 0;
    }
    if (pgo) {
        // A nonzero answer can also mean that only the BIOS backend is missing; the same message
        // covers both cases.
        if (velmorant_codegen_host_sources_missing(g_codegen.cfg)) {
            codegen_error(err, err_size,
                          "Generated game C is missing \u2014 finish Generate & rebuild in the setup wizard first.");
            return 0;
        }
        if (!disc || !*disc || !codegen_is_file(disc)) {
            codegen_error(err, err_size, "Select a playable disc image before optimizing FMV.");
            return 0;
        }
    }
    if (!toolchain_in_place(err, err_size, progress, user))
        return 0;
    // Python is looked up after the toolchain step because the portable toolchain can bring its
    // own CPython. Both must be done before helper_values copies their results.
    activate_toolchain_path();
    if (!find_python()) {
        codegen_error(err, err_size, "%s", kNoPython);
        return 0;
    }
    codegen_report(progress, user, 0.4f,
                   pgo ? "Scheduling the PGO optimize after exit\u2026" : "Scheduling the rebuild after exit\u2026");
    // Has to come before helper_values, which derives the log's name from helper_path.
    if (!codegen_join(g_codegen.helper_path, g_codegen.build_dir, kRebuildHelperName)) {
        codegen_error(err, err_size, "Failed to form helper path.");
        return 0;
    }
    if (!mkdir_p(g_codegen.build_dir)) {
        codegen_error(err, err_size, "Failed to create build dir: %s", g_codegen.build_dir);
        return 0;
    }
    // Written whole under a temporary name and renamed: a half-written
    // helper never runs.
    if (!psx::atomic_write_file(g_codegen.helper_path, rebuild_helper_script(helper_values(disc, pgo != 0)))) {
        codegen_error(err, err_size, "Failed to write rebuild helper: %s", g_codegen.helper_path);
        return 0;
    }
    // Set only once the script is completely written, so the flag does not announce a helper that
    // could not be saved.
    g_codegen.relaunch_is_helper = true;
    codegen_copy(out, out_size, g_codegen.helper_path);
    codegen_report(progress, user, 1.0f,
                   pgo ? "Exiting so the PGO train + rebuild can run\u2026"
                       : "Exiting so the program can be rebuilt safely\u2026");
    return 1;
}

// The plain rebuild does not use the disc: helper_values stores it only for the PGO variant.
int host_rebuild_game(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      KestalProgressFn progress, void *user)
{
    return host_rebuild_game_ex(disc, 0, out, out_size, err, err_size, progress, user);
}

int host_pgo_optimize(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      KestalProgressFn progress, void *user)
{
    return host_rebuild_game_ex(disc, 1, out, out_size, err, err_size, progress, user);
}

// Saves the choices first and starts the new process afterwards, so the sidecars are in place by
// the time it can read them. The return value is meant as this process's exit code.
int codegen_relaunch(const char *disc_path)
{
    char path[kRelaunchPathBytes];
    // Without a path nothing has been saved or started yet, and the caller exits with 1.
    if (!kestal_launcher_relaunch_exe(path, sizeof path) || !path[0]) {
        std::fprintf(stderr, "velmorant-codegen: relaunch requested but no path\n");
        return 1;
    }
    // For a rebuild, path is the helper script, so the program's own path is preferred; the
    // sidecars belong beside the program.
    const char *base = g_codegen.exe_path[0] ? g_codegen.exe_path : path;
    // A null or empty path means no new choice, and the existing disc.cfg files stay untouched.
    if (disc_path && *disc_path) {
        write_sidecar_near_exe(base, "disc.cfg", disc_path);
        lm_write_sidecar_in_dir(nullptr, "disc.cfg", disc_path);
        if (g_codegen.project_root[0])
            lm_write_sidecar_in_dir(g_codegen.project_root, "disc.cfg", disc_path);
    }
    persist_bios_for_relaunch(base);
    psx::ProcessStart how;
    how.folder = g_codegen.project_root[0] ? g_codegen.project_root : nullptr;
    pid_t pid;
    if (g_codegen.relaunch_is_helper) {
        std::fprintf(stderr, "velmorant-codegen: starting deferred rebuild helper\n");
        how.in = psx::kProcessNull;
        // A session of its own detaches the helper from this terminal, so it can keep running
        // after the launcher has exited. Its input is the null device for the same reason.
        how.new_session = true;
        // The script receives this process's id as $1 and waits until kill -0 no longer finds it.
        // If the argument were empty or not all digits, it would fall back to PARENT_PID. Running
        // it through /bin/sh means the file needs no execute permission.
        pid = psx::process_start({"/bin/sh", path, std::to_string(static_cast<long>(::getpid()))}, how);
    } else {
        std::fprintf(stderr, "velmorant-codegen: relaunching %s\n", path);
        pid = psx::process_start({path, "--launcher"}, how);
    }
    // Only a failed start is noticed here. A build that fails later is reported by the helper
    // itself, through its log and note.
    if (pid < 0) {
        std::fprintf(stderr, "velmorant-codegen: could not start %s\n", path);
        return 1;
    }
    return 0;
}

extern "C" void velmorant_codegen_host_relaunch_or_exit(const char *disc_path)
{
    std::fflush(stdout);
    // Does not return. The helper's wait ends only when this process is gone, so exiting is what
    // lets the rebuild begin.
    std::exit(codegen_relaunch(disc_path));
}
