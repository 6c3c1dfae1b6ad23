// Running the generator on the player's disc, reading its progress, and
// remembering the player's disc and BIOS in the sidecar files.
#include "codegen_generate.h"

#include "codegen_packs.h"
#include "codegen_project.h"
#include "codegen_tools.h"
#include "launcher_model.h"
#include "lm_text.h"

#include "platform/process.h"
#include "core/base/text_compare.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the Python generator as a child process on the player's disc, turns its output into
// progress reports, and writes the chosen discs and BIOS to small sidecar files.
// host_prepare_generate leads: it checks the project folder, gets Python, records a disc set,
// settles the BIOS, stores the choices and starts the child. codegen_run_cli reads the child's
// output and gives each line both to handle_progress_line, for the report, and to cli_tail_note,
// which keeps the text for a failure message. The steps share g_codegen, and several of them
// change it, so their order matters.
constexpr size_t kEventBytes = 64;
constexpr size_t kMessageBytes = 240;
constexpr size_t kPhaseBytes = 64;
constexpr size_t kToolchainBinBytes = 1400;
constexpr size_t kSidecarLineBytes = 1100;
constexpr size_t kDiscTextLimit = 8237;
// This is matched as plain text, so an error event is recognised only when the generator writes no
// blank after the colon.
constexpr const char *kErrorEvent = "\"event\":\"error\"";
// The search minds letter case, so "rror" catches both "Error" and "error", and "ailed" both
// "Failed" and "failed". "FAILED" shares no such ending and needs its own entry.
constexpr const char *kErrorWords[] = {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"};
constexpr const char *kWriteProbe = ".velmorant_write_probe";
constexpr const char *kGenerateStamp = ".velmorant_last_generate";
constexpr const char *kDiscSetScript = "tools/new_project_layout/update_disc_set.py";
constexpr const char *kGenerateName = "velmorant generate";
constexpr const char *kNoPython = "No usable Python. Install the portable toolchain step (includes CPython under "
                                  "python/), or set QUENLET_PYTHON.";

bool reads_like_error(const char *text)
{
    for (const char *word : kErrorWords)
        if (std::strstr(text, word))
            return true;
    return false;
}

// The folder of a path: the text before its last '/', trailing '/' first
// dropped; "." without one.
std::string folder_of(const char *path)
{
    std::string p = path ? path : "";
    // A lone "/" is kept, so the root stays the root.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t cut = p.rfind('/');
    if (cut == std::string::npos)
        return ".";
    // "/a/b/" gives "/a", and "/b" gives "/" rather than an empty text.
    return cut == 0 ? "/" : p.substr(0, cut);
}

bool is_relative(const char *name)
{
    // A leading backslash or a drive such as "C:" also counts as absolute, so those names are not
    // joined to a folder.
    return name[0] != '/' && name[0] != '\\' && !(name[0] && name[1] == ':');
}

// The sidecar in folder, when the folder is known.
void write_sidecar_in(const char *folder, const char *name, const char *value)
{
    if (folder && *folder)
        lm_write_sidecar_in_dir(folder, name, value);
}

// The four places the host keeps a sidecar: the project root, the working
// folder, beside the built program and in the build folder.
void write_sidecar_everywhere(const char *name, const char *value, bool root_too)
{
    if (root_too)
        write_sidecar_in(g_codegen.project_root, name, value);
    lm_write_sidecar_in_dir(nullptr, name, value);
    if (g_codegen.exe_path[0])
        write_sidecar_near_exe(g_codegen.exe_path, name, value);
    char beside_build[1400];
    // The program's name is added only because write_sidecar_near_exe takes it off again; the
    // sidecar lands in the build folder itself.
    if (g_codegen.build_dir[0] && codegen_join(beside_build, g_codegen.build_dir, g_codegen.exe_basename))
        write_sidecar_near_exe(beside_build, name, value);
}

// The first line of folder/bios.cfg, when it names an existing file.
bool bios_from_sidecar(const char *folder, char *out, size_t size)
{
    char sidecar[1400], line[kSidecarLineBytes];
    // A step that fails ends the chain with false, so the caller can try its next folder. A
    // relative name in the sidecar is looked up by the rules of absolutize_existing_file, not from
    // the sidecar's own folder.
    return folder && *folder && codegen_join(sidecar, folder, "bios.cfg") &&
           codegen_read_first_line(sidecar, line, sizeof line) && line[0] &&
           absolutize_existing_file(out, size, line);
}

// The project lies in the temporary folder (or is it).
bool project_in_temp_folder(std::string &temp)
{
    temp = codegen_temp_folder();
    const std::string root = g_codegen.project_root;
    if (temp.empty() || temp.size() > 259 || root.size() < temp.size())
        return false;
    if (!text_same_ci(root.substr(0, temp.size()).c_str(), temp.c_str()))
        return false;
    // The prefix has to end at a folder boundary: with "/tmp", the project "/tmp/game" matches and
    // "/tmpfiles/game" does not. Root is a case of its own, as its slash is already part of the
    // prefix.
    return temp == "/" || root.size() == temp.size() || root[temp.size()] == '/';
}

bool project_writable()
{
    char probe[1400];
    if (!codegen_join(probe, g_codegen.project_root, kWriteProbe))
        return false;
    // Creating a real file also finds a read-only file system, which permission bits alone would
    // not show. O_NOFOLLOW makes the open fail on a symbolic link of that name, so O_TRUNC cannot
    // empty the file it points to.
    const int fd = ::open(probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe);
    return true;
}

// Python for the generator, installing the toolchain pack when none is
// found; false with the reason in err.
bool python_in_place(char *err, size_t err_size, KestalProgressFn progress, void *user)
{
    activate_toolchain_path();
    if (find_python())
        return true;
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user))
        return false;
    // The path is activated a second time so that the search below takes in the pack just
    // installed.
    activate_toolchain_path();
    if (find_python())
        return true;
    codegen_error(err, err_size, "%s", kNoPython);
    return false;
}

// The BIOS for the generator: the player's choice made absolute, else what
// the sidecars remember; false when a chosen BIOS is gone.
bool choose_bios(char *err, size_t err_size)
{
    // An empty BIOS with the explicit flag set means the player chose to have none, so the
    // sidecars are not asked.
    if (!g_codegen.wizard_bios[0] && !g_codegen.wizard_bios_explicit) {
        char found[sizeof g_codegen.wizard_bios];
        if (resolve_bios_arg(found, sizeof found))
            codegen_copy(g_codegen.wizard_bios, found);
    }
    // Having no BIOS is no failure: generate_command then leaves out "--bios".
    if (!g_codegen.wizard_bios[0])
        return true;
    // absolutize_existing_file empties its output before it reads the name, so the result needs a
    // buffer of its own; writing straight into wizard_bios would wipe the name first.
    char full[sizeof g_codegen.wizard_bios];
    if (!absolutize_existing_file(full, sizeof full, g_codegen.wizard_bios)) {
        codegen_error(err, err_size, "Staged BIOS not found: %s", g_codegen.wizard_bios);
        return false;
    }
    codegen_copy(g_codegen.wizard_bios, full);
    return true;
}

// The disc as the generator, which runs in the project folder, must see
// it: relative to the folder the player chose it from.
std::string disc_for_generator(const char *disc)
{
    std::error_code ec;
    // This has to happen here, in the launcher's own working folder. The child starts in the
    // project root, where "discs/a.cue" would mean another file. If it fails, the text goes on as
    // given.
    const fs::path full = fs::absolute(disc, ec);
    return ec ? std::string(disc) : full.string();
}

std::vector<std::string> generate_command(const std::string &disc)
{
    std::vector<std::string> argv = {g_codegen.python,     g_codegen.cli_path, "generate",
                                     "--project-root",     g_codegen.project_root,
                                     "--config",           g_codegen.game_toml,
                                     "--disc",             disc};
    if (g_codegen.wizard_bios[0]) {
        argv.push_back("--bios");
        argv.push_back(g_codegen.wizard_bios);
    }
    argv.push_back("--gen-marker");
    argv.push_back(codegen_last_component(codegen_game_dispatch()));
    // This asks for progress as JSON; handle_progress_line ignores lines that do not start with
    // "{".
    argv.push_back("--json-progress");
    return argv;
}

void failure_message(const CliOutcome &run, const CliTail &tail, char *err, size_t err_size)
{
    // The last line that looked like an error goes before the last line of all, which may be mere
    // clean-up output.
    const char *note = tail.error_note[0] ? tail.error_note : tail.note;
    // When the child did not exit by itself, code holds the signal number, not an exit status.
    if (!run.exited) {
        if (*note)
            codegen_error(err, err_size, "%s was stopped by signal %d: %s", kGenerateName, run.code, note);
        else
            codegen_error(err, err_size, "%s was stopped by signal %d.", kGenerateName, run.code);
    } else if (run.code == 3) {
        // Exit status 3 is reported as a failed disc check; other statuses get the general
        // message, such as "velmorant generate failed (exit 2): " and the note.
        if (*note)
            codegen_error(err, err_size, "Disc verification failed: %s", note);
        else
            codegen_error(err, err_size, "Disc verification failed (wrong dump).");
    } else if (*note) {
        codegen_error(err, err_size, "%s failed (exit %ld): %s", kGenerateName, static_cast<long>(run.code), note);
    } else {
        codegen_error(err, err_size, "%s failed (exit %ld).", kGenerateName, static_cast<long>(run.code));
    }
}

// Hands a finished line on, CR already dropped.
void take_line(const std::string &line, KestalProgressFn progress, void *user, CliTail *tail)
{
    handle_progress_line(line.c_str(), progress, user);
    cli_tail_note(tail, line.c_str());
}

} // namespace

// ---- Progress lines ----

bool cli_json_text(const char *line, const char *name, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!line || !name || !out || size == 0)
        return false;
    // The key is found by plain text search: the first match in the line counts, and there may be
    // no blank between the colon and the opening quote.
    const std::string key = std::string("\"") + name + "\":\"";
    const char *p = std::strstr(line, key.c_str());
    if (!p)
        return false;
    p += key.size();
    size_t n = 0;
    for (; *p && *p != '"'; ++p) {
        // The backslash is dropped and the character after it taken as it is, so an escaped quote
        // does not end the value.
        if (*p == '\\' && p[1])
            ++p;
        // Text that does not fit is cut, with room kept for the terminator: a size of 4 turns
        // "abcdef" into "abc". The call still returns true.
        if (n + 1 < size)
            out[n++] = *p;
    }
    out[n] = '\0';
    return true;
}

bool cli_json_number(const char *line, const char *name, double *out)
{
    if (!line || !name)
        return false;
    const std::string key = std::string("\"") + name + "\":";
    const char *p = std::strstr(line, key.c_str());
    if (!p)
        return false;
    p += key.size();
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end = nullptr;
    // Blanks after the colon are accepted here, unlike in cli_json_text. A value such as null or a
    // quoted number parses to nothing, so the call returns false and leaves out unchanged.
    const double value = std::strtod(p, &end);
    if (end == p)
        return false;
    if (out)
        *out = value;
    return true;
}

void handle_progress_line(const char *line, KestalProgressFn progress, void *user)
{
    char event[kEventBytes];
    if (!line || line[0] != '{' || !cli_json_text(line, "event", event, sizeof event))
        return;
    char message[kMessageBytes];
    cli_json_text(line, "message", message, sizeof message);
    if (std::strcmp(event, "phase") == 0) {
        char phase[kPhaseBytes];
        cli_json_text(line, "phase", phase, sizeof phase);
        // -1 stands for a report without a percentage; log and error messages below pass the same
        // value.
        double pct = -1.0;
        if (!cli_json_number(line, "pct", &pct))
            pct = -1.0;
        // The message is preferred, then the phase's name; with neither, the report carries a null
        // text.
        const char *text = message[0] ? message : phase[0] ? phase : nullptr;
        codegen_report(progress, user, static_cast<float>(pct), text);
    } else if (std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) {
        if (message[0])
            codegen_report(progress, user, -1.0f, message);
    } else if (std::strcmp(event, "result") == 0) {
        char bin[kToolchainBinBytes];
        // The path is taken over only if the folder exists here. Its parent goes into this
        // process's environment, so children that inherit it see it too: "/x/kit/bin" sets
        // "/x/kit".
        if (cli_json_text(line, "toolchain_bin", bin, sizeof bin) && codegen_is_folder(bin)) {
            codegen_copy(g_codegen.cli_toolchain_bin, bin);
            char parent[kToolchainBinBytes];
            codegen_parent(parent, sizeof parent, bin);
            ::setenv("VELMORANT_TOOLCHAIN_DIR", parent, 1);
        }
    }
}

void cli_tail_note(CliTail *tail, const char *line)
{
    if (!tail || !line || !*line)
        return;
    char message[kCliNoteBytes];
    const char *note = line;
    // A JSON line without a message is kept whole, so the note still says something.
    if (line[0] == '{' && cli_json_text(line, "message", message, sizeof message) && message[0]) {
        note = message;
        // An error event counts even if its wording holds none of the error words. After the
        // message "disc unreadable" and then a plain line "Cleaning up", note is "Cleaning up" and
        // error_note is still "disc unreadable".
        if (std::strstr(line, kErrorEvent))
            codegen_copy(tail->error_note, message);
    }
    codegen_copy(tail->note, note);
    if (reads_like_error(note))
        codegen_copy(tail->error_note, note);
}

CliOutcome codegen_run_cli(const std::vector<std::string> &argv, const char *folder, KestalProgressFn progress,
                           void *user, CliTail *tail)
{
    CliOutcome outcome;
    int fds[2];
    // With O_CLOEXEC, other programs started meanwhile do not inherit the pipe. One that held the
    // write end would keep the read loop waiting after the generator is gone.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return outcome;
    psx::ProcessStart how;
    // Both streams share one pipe, so a Python traceback reaches the tail as well, and neither
    // stream can fill up unread.
    how.out = how.err = fds[1];
    how.folder = folder;
    // The parent closes its own write end right after the start; while that stayed open, the loop
    // below would not see the end of the output.
    const pid_t pid = psx::process_start(argv, how);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return outcome;
    }
    outcome.started = true;
    std::string line;
    bool overlong = false;
    char chunk[512];
    for (;;) {
        // This blocks the calling thread until output arrives or the last write end closes, and
        // the progress callback runs on this thread between reads.
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A line may be spread over several chunks, so line and overlong live outside the read
        // loop and are reset at a newline only.
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                take_line(line, progress, user, tail);
                line.clear();
                overlong = false;
            } else if (c != '\r' && !overlong) {
                line += c;
                // Once the limit is reached, the rest of the line is dropped up to the newline and
                // its beginning is still handed on. This bounds the memory a child can use with
                // endless output.
                overlong = line.size() >= kCliLineLimit;
            }
        }
    }
    // The last line may lack its newline, and it is often the one that explains a crash.
    if (!line.empty())
        take_line(line, progress, user, tail);
    ::close(fds[0]);
    int status = 0;
    // The wait comes after the output has been drained. Waiting first could hang both sides, with
    // the child blocked on a full pipe. A wait broken off by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    // An exit with status 3 gives exited true and code 3; a child killed by signal 9 gives exited
    // false and code 9.
    outcome.code = outcome.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

// ---- Sidecars and the persist callbacks ----

int absolutize_existing_file(char *out, size_t size, const char *name)
{
    if (out && size)
        out[0] = '\0';
    if (!out || size == 0 || !name || !*name)
        return 0;
    // The name as given comes first, which for a relative one means the working folder, then the
    // project root, then the program's folder. The first existing file that fits wins.
    std::vector<std::string> candidates = {name};
    if (is_relative(name)) {
        char joined[1400];
        if (g_codegen.project_root[0] && codegen_join(joined, g_codegen.project_root, name))
            candidates.push_back(joined);
        if (g_codegen.exe_path[0] &&
            codegen_join(joined, folder_of(g_codegen.exe_path).c_str(), name))
            candidates.push_back(joined);
    }
    for (const std::string &candidate : candidates) {
        if (!codegen_is_file(candidate.c_str()))
            continue;
        std::error_code ec;
        // "." and ".." are resolved in the text alone, without following links: "/a/b/../c.bin"
        // becomes "/a/c.bin".
        const std::string full = fs::absolute(candidate, ec).lexically_normal().string();
        const std::string &chosen = ec ? candidate : full;
        // A path too long for the caller's buffer is passed over, not cut, since a cut path would
        // name a different file.
        if (chosen.size() >= size)
            continue;
        codegen_copy(out, size, chosen.c_str());
        return 1;
    }
    return 0;
}

void write_sidecar_near_exe(const char *exe_path, const char *name, const char *value)
{
    if (!exe_path || !*exe_path || !name || !*name)
        return;
    const std::string folder = folder_of(exe_path);
    if (folder.size() < kSidecarLineBytes)
        lm_write_sidecar_in_dir(folder.c_str(), name, value);
}

int resolve_bios_arg(char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!out || size == 0)
        return 0;
    char found[kSidecarLineBytes];
    // A choice already made goes before the sidecars, and its absolute form is stored back into
    // g_codegen.
    if (g_codegen.wizard_bios[0] && absolutize_existing_file(found, sizeof found, g_codegen.wizard_bios)) {
        codegen_copy(g_codegen.wizard_bios, found);
        codegen_copy(out, size, found);
        return 1;
    }
    // Both folders are kept in named strings because the loop below holds pointers into them.
    const std::string beside_program = g_codegen.exe_path[0] ? folder_of(g_codegen.exe_path) : std::string();
    const std::string working = lm_working_folder();
    for (const char *folder : {static_cast<const char *>(g_codegen.project_root), beside_program.c_str(),
                               working.c_str()})
        if (bios_from_sidecar(folder, found, sizeof found)) {
            codegen_copy(out, size, found);
            return 1;
        }
    return 0;
}

void host_persist_setup(void *, const char *disc, const char *bios)
{
    // A null bios means no change, while an empty one means the player wants none and is stored as
    // a choice.
    if (bios) {
        g_codegen.wizard_bios_explicit = true;
        // bios may be g_codegen.wizard_bios itself, as host_prepare_generate passes it, so the
        // full path is built aside before that field is overwritten.
        char full[sizeof g_codegen.wizard_bios];
        if (*bios && absolutize_existing_file(full, sizeof full, bios))
            codegen_copy(g_codegen.wizard_bios, full);
        else
            g_codegen.wizard_bios[0] = '\0';
        // An empty value is written too, so that an older BIOS in a sidecar does not come back
        // later.
        write_sidecar_everywhere("bios.cfg", g_codegen.wizard_bios, true);
    }
    if (disc && *disc)
        write_sidecar_everywhere("disc.cfg", disc, g_codegen.project_root[0] != '\0');
}

void host_persist_setup_discs(void *, const char *const *discs, int32_t count, const char *bios)
{
    // Just the BIOS is stored here; the null disc leaves disc.cfg to be written once below, with
    // the whole list.
    host_persist_setup(nullptr, nullptr, bios);
    if (!discs || count < 1)
        return;
    const int taken = count < kCodegenMaxDiscs ? count : kCodegenMaxDiscs;
    g_codegen.wizard_disc_count = 0;
    std::string text;
    // The loop covers the slots past the given discs as well, to clear paths left from a longer
    // set.
    for (int i = 0; i < kCodegenMaxDiscs; ++i) {
        const char *path = i < taken && discs[i] ? discs[i] : "";
        codegen_copy(g_codegen.wizard_discs[i], kCodegenDiscPathBytes, path);
        if (i >= taken)
            continue;
        // The count reaches to the last path that is not empty, so gaps are included: "a", "" and
        // "c" give 3, and the text keeps an empty line for the second disc.
        if (*path)
            g_codegen.wizard_disc_count = i + 1;
        text += (i ? "\n" : "") + std::string(path);
    }
    // A list that is too long is not written at all, since a cut one would end in a broken path.
    if (g_codegen.wizard_disc_count == 0 || text.size() > kDiscTextLimit)
        return;
    write_sidecar_everywhere("disc.cfg", text.c_str(), g_codegen.project_root[0] != '\0');
}

void host_update_disc_set(KestalProgressFn progress, void *user)
{
    // Python must have been found before this call, or it returns without a word. A single disc
    // needs no set.
    if (g_codegen.wizard_disc_count < 2 || !g_codegen.python[0] || !g_codegen.cli_path[0] ||
        !g_codegen.game_toml[0])
        return;
    const std::string folder = folder_of(g_codegen.cli_path);
    char script[1400];
    if (folder.size() > 1199 || !codegen_join(script, folder.c_str(), kDiscSetScript) || !codegen_is_file(script))
        return;
    std::vector<std::string> argv = {g_codegen.python, script, "--game-toml", g_codegen.game_toml};
    for (int i = 0; i < g_codegen.wizard_disc_count; ++i) {
        // A gap in the set ends the call before the script runs, so no partial set is recorded.
        if (!g_codegen.wizard_discs[i][0])
            return;
        argv.push_back(g_codegen.wizard_discs[i]);
    }
    codegen_report(progress, user, 0.03f, "Recording the disc set\u2026");
    int code = 1;
    // A failure here is reported and not returned, because generating can go on with the boot disc
    // alone.
    if (!codegen_run_wait(argv, &code) || code != 0)
        codegen_report(progress, user, 0.03f, "Could not record every disc \u2014 continuing with the boot disc.");
}

// ---- Generating ----

const char *host_prepare_blocker()
{
    // The text lives in a static buffer: the pointer stays valid, but the next blocking call
    // overwrites what it shows.
    static char why[1600];
    std::string temp;
    // The temporary folder is tested first because it is usually writable and would pass the
    // second test.
    if (project_in_temp_folder(temp)) {
        std::snprintf(why, sizeof why,
                      "This game is running from a temporary folder (%s), usually because the downloaded ZIP was "
                      "opened without extracting it. Extract the whole ZIP to a normal folder, then run the game "
                      "from there.",
                      g_codegen.project_root);
        return why;
    }
    if (!project_writable()) {
        std::snprintf(why, sizeof why,
                      "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your "
                      "user folder) or fix its permissions, then retry.",
                      g_codegen.project_root);
        return why;
    }
    return nullptr;
}

int host_prepare_generate(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                          KestalProgressFn progress, void *user)
{
    if (err && err_size)
        err[0] = '\0';
    if (!g_codegen.ready) {
        codegen_error(err, err_size, "Local codegen tools are not available.");
        return 0;
    }
    if (!disc || !*disc) {
        codegen_error(err, err_size, "No disc selected.");
        return 0;
    }
    // These checks come before the Python step, which may install a whole toolchain. The reason
    // goes through "%s" because it contains a path, and a path may contain "%".
    if (const char *blocker = host_prepare_blocker()) {
        codegen_error(err, err_size, "%s", blocker);
        return 0;
    }
    if (!python_in_place(err, err_size, progress, user))
        return 0;
    codegen_report(progress, user, 0.02f, "Starting velmorant generate\u2026");
    // The disc set is recorded after python_in_place, since its script runs with the Python
    // settled there.
    host_update_disc_set(progress, user);
    if (!choose_bios(err, err_size))
        return 0;
    // The choices are stored before the run, so they survive a failed one. The call also sets the
    // explicit flag, even when no BIOS was found.
    host_persist_setup(nullptr, disc, g_codegen.wizard_bios);
    std::fprintf(stderr, "velmorant-codegen: generate disc=%s bios=%s\n", disc,
                 g_codegen.wizard_bios[0] ? g_codegen.wizard_bios : "(OpenBIOS)");
    CliTail tail;
    const CliOutcome run =
        codegen_run_cli(generate_command(disc_for_generator(disc)), g_codegen.project_root, progress, user, &tail);
    if (!run.started) {
        codegen_error(err, err_size, "Failed to spawn %s.", kGenerateName);
        return 0;
    }
    // Being killed by a signal and exiting with another status than 0 both count as failure.
    if (!run.exited || run.code != 0) {
        failure_message(run, tail, err, err_size);
        return 0;
    }
    // The stamp, in seconds since 1970, is written after success alone, so a failed run leaves the
    // earlier one in place.
    write_sidecar_in(g_codegen.project_root, kGenerateStamp,
                     std::to_string(static_cast<long long>(std::time(nullptr))).c_str());
    // The caller gets the disc as it was passed in, not the absolute form given to the generator.
    codegen_copy(out, out_size, disc);
    codegen_report(progress, user, 1.0f, "Generate complete");
    return 1;
}
