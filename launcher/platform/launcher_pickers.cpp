// Dialogs through zenity or kdialog, started with argument arrays: titles,
// paths and patterns reach the program as single arguments whatever they
// hold, and option values are joined to their option ("--title=...") so
// that a value beginning with "-" is never read as an option.
#include "launcher_pickers.h"

#include "platform/process.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a dialog request into arguments for zenity or kdialog, runs that program and reads the
// chosen path from its output. The picking functions fill a DialogRequest and pass it to
// pick_into, which calls run_dialog and copies the answer into the caller's buffer. The plain
// forms fold both failure and cancelling into 0. The program is looked up afresh for each dialog,
// and the outcome stays in s_last_error until the next one.
enum class DialogKind { Open, Folder, Save, Warning };

// The strings are copies, but patterns points at the caller's array, which must stay valid until
// the dialog has ended.
struct DialogRequest {
    DialogKind kind;
    std::string title;
    std::string start;
    const char *const *patterns = nullptr;
    int count = 0;
    std::string label{};
    std::string message{};
};

constexpr const char *kFilterWarning = "That file type is not allowed for this picker.\nPlease choose a file matching "
                                       "the filter (for PlayStation discs, select the .cue sheet).";

// The dialog program and whether it is kdialog; empty when none is found.
std::string dialog_program(bool *kde)
{
    // zenity wins when both are installed. The flag is also true when neither is found, so callers
    // must test the returned path before trusting it.
    std::string p = psx::process_find_on_path("zenity");
    *kde = p.empty();
    if (p.empty())
        p = psx::process_find_on_path("kdialog");
    return p;
}

std::string pattern_list(const DialogRequest &r, const char *separator)
{
    std::string list;
    // Null and empty patterns are skipped: "*.cue", "" and "*.bin" joined by a space give "*.cue
    // *.bin". An empty result tells the callers to leave the filter out.
    for (int i = 0; i < r.count; ++i) {
        if (!r.patterns[i] || !*r.patterns[i])
            continue;
        if (!list.empty())
            list += separator;
        list += r.patterns[i];
    }
    return list;
}

// A positional path that begins with "-" is written "./-..." (the same
// file) so the program cannot take it for an option.
std::string positional(const std::string &path)
{
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

std::string without_bars(std::string text)
{
    // zenity splits a filter's name from its patterns at a bar, so a label "A|B" is shown as "A/B"
    // to keep the split in the right place.
    for (char &c : text)
        if (c == '|')
            c = '/';
    return text;
}

std::vector<std::string> zenity_args(const std::string &program, const DialogRequest &r)
{
    std::vector<std::string> a = {program};
    if (r.kind == DialogKind::Warning) {
        // Without --no-markup zenity would parse the text as markup, and a "&" or "<" in it would
        // not show literally.
        a.insert(a.end(), {"--warning", "--no-markup", "--title=" + r.title, "--text=" + r.message});
        return a;
    }
    a.push_back("--file-selection");
    if (r.kind == DialogKind::Folder)
        a.push_back("--directory");
    if (r.kind == DialogKind::Save)
        a.insert(a.end(), {"--save", "--confirm-overwrite"});
    a.push_back("--title=" + r.title);
    if (!r.start.empty())
        a.push_back("--filename=" + r.start);
    const std::string list = pattern_list(r, " ");
    // The label "Discs" with two patterns gives "--file-filter=Discs | *.cue *.bin"; without a
    // label the pattern list names itself.
    if (!list.empty())
        a.push_back("--file-filter=" + without_bars(r.label.empty() ? list : r.label) + " | " + list);
    return a;
}

std::vector<std::string> kdialog_args(const std::string &program, const DialogRequest &r)
{
    std::vector<std::string> a = {program, "--title=" + r.title};
    if (r.kind == DialogKind::Warning) {
        a.insert(a.end(), {"--sorry", r.message});
        return a;
    }
    const char *op = r.kind == DialogKind::Folder ? "--getexistingdirectory"
                     : r.kind == DialogKind::Save ? "--getsavefilename"
                                                  : "--getopenfilename";
    // kdialog takes the start path and then the filter by position. The "." stands in for an empty
    // start, since otherwise the filter would be read as the start path.
    a.insert(a.end(), {op, positional(r.start.empty() ? std::string(".") : r.start)});
    const std::string list = pattern_list(r, " ");
    // The order is the reverse of zenity's, patterns first and label after: "*.cue *.bin|Discs".
    // The folder dialog takes no filter.
    if (r.kind != DialogKind::Folder && !list.empty())
        a.push_back(list + "|" + (r.label.empty() ? list : r.label));
    return a;
}

// Shared by all dialogs, the warning box included: after a rejected file it holds the outcome of
// the warning, not of the picker.
int s_last_error = 0;

// Runs the dialog; 1 with its answer, 0 when cancelled, -1 when it failed
// to run (no program, a crash, an unexpected exit code).
int run_dialog(const DialogRequest &r, std::string *answer)
{
    bool kde = false;
    const std::string program = dialog_program(&kde);
    // Set before the early returns, so a missing program or a failed pipe leaves -1 behind.
    s_last_error = -1;
    if (program.empty())
        return -1;
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    psx::ProcessStart how;
    how.out = fds[1];
    const pid_t pid = psx::process_start(kde ? kdialog_args(program, r) : zenity_args(program, r), how);
    // The parent's copy of the write end must be closed before reading. While it is open the pipe
    // never reaches end of file, and the loop below would wait forever.
    close(fds[1]);
    std::string text;
    char buf[4096];
    // Reads to end of file before waiting for the child, so a long answer cannot block it on a
    // full pipe. An interrupted read is repeated, another error ends the loop, and a failed start
    // skips it.
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int code = -1;
    // Exit code 0 means accepted and 1 cancelled; anything else counts as a failure to run. An
    // exit code of 127, for example, returns -1 and leaves 127 in s_last_error.
    if (pid <= 0 || !psx::process_wait(pid, 0, &code) || (code != 0 && code != 1)) {
        std::fprintf(stderr, "[launcher] file dialog failed to run: %s\n", program.c_str());
        s_last_error = pid > 0 ? code : -1;
        return -1;
    }
    s_last_error = 0;
    if (code != 0)
        return 0;
    // Only the one newline that the program prints after the path is removed, so other whitespace
    // in a file name survives.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (answer)
        *answer = text;
    return 1;
}

// The result is ignored, so a warning that cannot be shown does not change what the picker
// answers.
void warning_box(const std::string &title, const char *message)
{
    DialogRequest r{DialogKind::Warning, title, ""};
    r.message = message;
    (void)run_dialog(r, nullptr);
}

int pick_into(const DialogRequest &r, char *out, size_t size)
{
    if (!out || size == 0)
        return -1;
    // Emptied before the dialog runs, so cancelling or failing cannot leave an older path in the
    // buffer.
    out[0] = '\0';
    std::string path;
    const int rc = run_dialog(r, &path);
    // An accepted dialog with no path counts as cancelled, while a failure keeps its -1.
    if (rc != 1 || path.empty())
        return rc < 0 ? -1 : 0;
    // A path longer than size - 1 bytes is cut and terminated, and the result is still 1.
    std::snprintf(out, size, "%s", path.c_str());
    return 1;
}

const char *or_default(const char *text, const char *fallback)
{
    return text ? text : fallback;
}

// The extension of the final component, from its last '.'; null without.
const char *extension_of(const char *path)
{
    // Moving past each separator keeps dots in folder names out: "/a.b/file" has no extension and
    // "/a/x.tar.gz" has ".gz".
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return std::strrchr(name, '.');
}

bool setting_on(const char *v)
{
    // Only unset, empty, "0" and "false" in lower case are off; "no" counts as on.
    return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

} // namespace

int launcher_native_file_picker_available(void)
{
    bool kde = false;
    return dialog_program(&kde).empty() ? 0 : 1;
}

bool launcher_picker_filter_accepts(const char *path, const char *const *patterns, int count)
{
    const char *ext = path ? extension_of(path) : nullptr;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p)
            continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0)
            return true;
        // The extension keeps its dot, so it is compared with the pattern after the star:
        // "GAME.CUE" gives ".CUE", which matches "*.cue". Apart from the two wildcards above,
        // patterns of another shape match nothing.
        if (ext && p[0] == '*' && p[1] == '.' && strcasecmp(ext, p + 1) == 0)
            return true;
    }
    return false;
}

int launcher_pick_rom(char *out, size_t size)
{
    return pick_into({DialogKind::Open, "Select game file", ""}, out, size) == 1 ? 1 : 0;
}

int launcher_try_pick_folder_in(const char *title, const char *start, char *out, size_t size)
{
    return pick_into({DialogKind::Folder, or_default(title, "Select folder"), or_default(start, "")}, out, size);
}

int launcher_try_pick_folder(const char *title, char *out, size_t size)
{
    return launcher_try_pick_folder_in(title, "", out, size);
}

int launcher_pick_folder(const char *title, char *out, size_t size)
{
    return launcher_try_pick_folder(title, out, size) == 1 ? 1 : 0;
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *filter_label,
                           char *out, size_t size)
{
    DialogRequest r{DialogKind::Open, or_default(title, "Select file"), ""};
    r.patterns = count > 0 ? patterns : nullptr;
    r.count = count > 0 ? count : 0;
    r.label = or_default(filter_label, "");
    const int rc = pick_into(r, out, size);
    // The dialog's filter is only an offer, so the answer is checked again here, except when no
    // patterns were given.
    if (rc != 1 || r.count == 0 || launcher_picker_filter_accepts(out, patterns, count))
        return rc;
    warning_box(r.title, kFilterWarning);
    // The rejected path is cleared, and the caller sees the same result as for a cancelled dialog.
    out[0] = '\0';
    return 0;
}

int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *filter_label,
                       char *out, size_t size)
{
    return launcher_try_pick_file(title, patterns, count, filter_label, out, size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                const char *filter_label, char *out, size_t size)
{
    DialogRequest r{DialogKind::Save, or_default(title, "Save file"), ""};
    r.patterns = count > 0 ? patterns : nullptr;
    r.count = count > 0 ? count : 0;
    r.label = or_default(filter_label, "");
    // The name comes back as the dialog gave it: it is not checked against the patterns and no
    // extension is added.
    return pick_into(r, out, size);
}

int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_label,
                            char *out, size_t size)
{
    return launcher_try_pick_save_file(title, patterns, count, filter_label, out, size) == 1 ? 1 : 0;
}

int launcher_try_pick_path(int save, const char *title, const char *start, const char *const *patterns, int count,
                           const char *filter_label, char *out, size_t size)
{
    DialogRequest r{save ? DialogKind::Save : DialogKind::Open, or_default(title, "Select file"),
                    or_default(start, "")};
    r.patterns = count > 0 ? patterns : nullptr;
    r.count = count > 0 ? count : 0;
    r.label = or_default(filter_label, "");
    return pick_into(r, out, size);
}

int launcher_picker_last_error(void)
{
    return s_last_error;
}

int launcher_file_picker_selftest(void)
{
    // The test opens a real dialog and waits for the user, so it runs only on request.
    if (!setting_on(std::getenv("KESTAL_UI_PICKER_SELFTEST")))
        return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    static char path[4096];
    const int ok = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", ok, ok ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", launcher_native_file_picker_available() ? "no" : "yes");
    std::fflush(stdout);
    // Says that the test ran, not that a file was chosen.
    return 1;
}
