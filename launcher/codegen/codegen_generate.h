// Generating the title's sources from the player's disc: the generator's
// JSON progress lines, the tail of its output that explains a failure, the
// sidecar files that remember the player's disc and BIOS (disc.cfg,
// bios.cfg), the disc set, and the prepare-generate callback itself.
#pragma once

#include "codegen_state.h"
#include "launcher_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The last note of a child's output and the last one that reads like an
// error, each at most 479 characters.
constexpr size_t kCliNoteBytes = 480;
struct CliTail {
    char note[kCliNoteBytes] = {};
    char error_note[kCliNoteBytes] = {};
};

// The longest line of a child's output that is kept; the rest of a longer
// line is dropped.
constexpr size_t kCliLineLimit = 16383;

// The text member name of a one-line JSON object, found textually: "name"
// followed at once by ':' and '"'; the value runs to the next unescaped
// '"' or the end, a backslash taking the next character as it is. Cut to
// size; false when the member is not there.
bool cli_json_text(const char *line, const char *name, char *out, size_t size);
// The number member name ("name": then blanks allowed); false when it is
// not there or not a number.
bool cli_json_number(const char *line, const char *name, double *out);
// One line of the generator's output: a progress line ('{' first) reports
// through progress; a result line takes the toolchain it names.
void handle_progress_line(const char *line, KestalProgressFn progress, void *user);
// Keeps the line (or its JSON message) as the last note, and as the last
// error note when it reads like one.
void cli_tail_note(CliTail *tail, const char *line);

// How a child whose output was read line by line ended.
struct CliOutcome {
    bool started = false;
    bool exited = false; // false: stopped by a signal
    int code = 0;        // the exit code, or the signal's number
};
// Runs argv in folder with its output and error on one pipe, each line
// (CR dropped, cut to kCliLineLimit) handed to handle_progress_line and to
// cli_tail_note, and waits for it.
CliOutcome codegen_run_cli(const std::vector<std::string> &argv, const char *folder, KestalProgressFn progress,
                           void *user, CliTail *tail);

// The first of name itself, the project root joined with it and the
// program's folder joined with it (the last two for a relative name) that
// is an existing file, as an absolute path in out; 0 when none is.
int absolutize_existing_file(char *out, size_t size, const char *name);
// Writes value and a newline into name in the folder of exe_path (or
// removes the file for an empty value).
void write_sidecar_near_exe(const char *exe_path, const char *name, const char *value);
// The BIOS the generator is given: the player's choice, else the first
// line of bios.cfg in the project root, beside the program, then in the
// working folder, when it names an existing file. 0 with out empty: none
// (the built-in BIOS).
int resolve_bios_arg(char *out, size_t size);

// The launcher's persist callbacks. A null bios leaves the BIOS choice as
// it is; an empty one chooses the built-in BIOS.
void host_persist_setup(void *user, const char *disc, const char *bios);
void host_persist_setup_discs(void *user, const char *const *discs, int32_t count, const char *bios);
// Records a chosen set of two or more discs in the game configuration
// through the generator's disc-set script, when the project has it.
void host_update_disc_set(KestalProgressFn progress, void *user);
// The prepare-generate callback: runs the generator on the disc (and the
// chosen BIOS); 1 with out set to the disc, else 0 with the reason in err.
// Why generating cannot run from the project's folder (it lies in the
// temporary folder, or cannot be written), checked before anything is
// written; null when it can.
const char *host_prepare_blocker();
int host_prepare_generate(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                          KestalProgressFn progress, void *user);
