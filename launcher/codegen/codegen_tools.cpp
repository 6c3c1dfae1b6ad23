// Tool discovery and the two process runners.
#include "codegen_tools.h"

#include "codegen_packs.h"
#include "codegen_state.h"

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// Finds a CMake, a compiler, a linker and a Python for the host, and runs the child processes that
// test them. The searches accept a bin folder as soon as it holds the build driver; whether its
// tools work is a separate question, answered by the smoke test. Activation publishes the chosen
// pack through environment variables that later searches read again, so it changes what they find.
// Results are kept in g_codegen, and both the environment and that record belong to the whole
// process.
extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kMkdirLimit = 1400;
constexpr size_t kPathListLimit = 8191;
constexpr const char *kCmake = "cmake";
// The order is the preference: the first name found wins, so clang is taken before cc. The linker
// list works the same way.
constexpr const char *kCompilers[] = {"clang", "cc"};
constexpr const char *kLinkers[] = {"ld.lld", "lld", "ld"};
constexpr const char *kPackPointer = "toolchain/.velmorant-bin";
// Searched in this order. activate_toolchain_path writes the first one, so an activated pack is
// found again ahead of the other variables.
constexpr const char *kToolchainVariables[] = {"QUENLET_TOOLCHAIN_DIR", "VELMORANT_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
                                               "TXO_TOOLCHAIN_DIR"};
constexpr const char *kPrintExecutable = "import sys; print(sys.executable)";

// The three tools a smoke test runs, and the folder put first on PATH for
// the compiler (empty: PATH as it is).
struct ToolSet {
    std::string cmake;
    std::string compiler;
    std::string linker;
    std::string path_first;
};

// The build driver's presence is what marks a folder as a toolchain bin folder in the searches
// below. Nothing is run here.
bool holds_cmake(const char *bin)
{
    char cmake[1400];
    return codegen_join(cmake, bin, kCmake) && codegen_is_file(cmake);
}

// out is written on success alone, which lets the loops in pack_tools try one name after another
// while the tool is still empty.
bool under_bin(const char *bin, const char *name, std::string &out)
{
    char path[1400];
    if (!codegen_join(path, bin, name) || !codegen_is_file(path))
        return false;
    out = path;
    return true;
}

// Tools are taken from bin alone, without a fallback to PATH, so a pack is judged by its own
// content.
bool pack_tools(const char *bin, ToolSet &t)
{
    t = ToolSet{};
    t.path_first = bin;
    if (!under_bin(bin, kCmake, t.cmake))
        return false;
    for (const char *c : kCompilers)
        if (t.compiler.empty())
            under_bin(bin, c, t.compiler);
    for (const char *l : kLinkers)
        if (t.linker.empty())
            under_bin(bin, l, t.linker);
    return !t.compiler.empty() && !t.linker.empty();
}

// Each role is looked up separately, so the tools may come from different folders, for example
// clang with ld when neither ld.lld nor lld is on PATH.
bool system_tools(ToolSet &t)
{
    t = ToolSet{};
    t.cmake = psx::process_find_on_path(kCmake);
    for (const char *c : kCompilers)
        if (t.compiler.empty())
            t.compiler = psx::process_find_on_path(c);
    for (const char *l : kLinkers)
        if (t.linker.empty())
            t.linker = psx::process_find_on_path(l);
    return !t.cmake.empty() && !t.compiler.empty() && !t.linker.empty();
}

bool answers_version(const std::string &program)
{
    int code = 1;
    // Both tests are needed: the first tells that the program started, the second that it ended
    // with 0. When the wait fails, code is 1 and the answer is no.
    return codegen_run_wait({program, "--version"}, &code, true, kCodegenProbeLimitMs) && code == 0;
}

// This process's environment with PATH led by first.
std::vector<std::string> environment_with_path_first(const std::string &first)
{
    std::vector<std::string> env;
    bool had_path = false;
    for (char **e = environ; e && *e; ++e) {
        std::string entry = *e;
        // rfind at position 0 tests for a leading "PATH=", so CMAKE_PREFIX_PATH is not touched.
        // With first "/p/bin", the entry "PATH=/usr/bin" becomes "PATH=/p/bin:/usr/bin".
        if (entry.rfind("PATH=", 0) == 0) {
            entry = "PATH=" + first + ":" + entry.substr(5);
            had_path = true;
        }
        env.push_back(entry);
    }
    if (!had_path)
        env.push_back("PATH=" + first);
    return env;
}

// Builds a one-line program in a folder of its own (made by mkdtemp, so no
// other user can place a file or link under the names used) and removes it.
bool compiles_probe(const ToolSet &t)
{
    // mkdtemp replaces the X characters inside pattern itself, so pattern holds the real folder
    // name afterwards.
    std::string pattern = codegen_temp_folder() + "/velmorant-tc-probe-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    const fs::path folder = pattern;
    const fs::path source = folder / "probe.c", output = folder / "probe";
    bool ok = false;
    {
        // The inner block ends the stream's life, which closes probe.c before the compiler reads
        // it.
        std::ofstream out(source);
        out << "int main(void){return 0;}\n";
        ok = static_cast<bool>(out);
    }
    if (ok) {
        // how keeps a pointer to env, so env is declared outside the inner test and lives until
        // the child has been started.
        std::vector<std::string> env;
        psx::ProcessStart how;
        how.out = how.err = psx::kProcessNull;
        if (!t.path_first.empty()) {
            env = environment_with_path_first(t.path_first);
            how.environment = &env;
        }
        int code = 1;
        // The compiler must end within the limit and exit with 0. The program it builds is not
        // run.
        ok = psx::process_wait(psx::process_start({t.compiler, source.string(), "-o", output.string()}, how),
                               kCodegenProbeLimitMs, &code) &&
             code == 0;
    }
    std::error_code ec;
    // Reached after success and failure alike. The error code form keeps a failed removal from
    // throwing or changing the verdict.
    fs::remove_all(folder, ec);
    return ok;
}

bool passes_smoke_test(const ToolSet &t)
{
    // The quick version checks come first and spare the build when one fails. The linker is not
    // run by itself, and the probe does not name it: the compiler picks the one it uses.
    return answers_version(t.cmake) && answers_version(t.compiler) && compiles_probe(t);
}

// The pointer file's first line, when it names a folder holding the build
// driver.
bool pointer_file_bin(char *out, size_t size)
{
    char pointer[1400], line[1400];
    if (!g_codegen.project_root[0] || !codegen_join(pointer, g_codegen.project_root, kPackPointer) ||
        !codegen_read_first_line(pointer, line, sizeof line))
        return false;
    // A pointer to a folder that is gone, or that has lost its build driver, is passed over so
    // that the search goes on to the next place.
    if (!codegen_is_folder(line) || !holds_cmake(line))
        return false;
    codegen_copy(out, size, line);
    return true;
}

bool python_usable(const char *path)
{
    return path && *path && codegen_is_file(path);
}

bool python_reported_by(const std::vector<std::string> &argv)
{
    char line[1100];
    // A printed line that is not the path of an existing file is refused, so g_codegen.python
    // changes for a usable answer alone.
    if (!codegen_capture_first_line(argv, line, sizeof line) || !python_usable(line))
        return false;
    codegen_copy(g_codegen.python, line);
    return true;
}

// Puts first ahead of the variable's old value, separated by ':'. With skip_when_present the
// variable is left as it is when its value already contains first.
void prepend_list(const char *variable, const std::string &first, bool skip_when_present)
{
    const char *old = std::getenv(variable);
    std::string value = first;
    if (old && *old) {
        if (skip_when_present && std::strstr(old, first.c_str()))
            return;
        value += ":";
        value += old;
    }
    // A list over the limit loses its tail, so the new entries at the head are kept.
    if (value.size() > kPathListLimit)
        value.resize(kPathListLimit);
    ::setenv(variable, value.c_str(), 1);
}

} // namespace

std::string codegen_temp_folder()
{
    const char *tmp = codegen_env("TMPDIR");
    std::string folder = tmp ? tmp : "/tmp";
    // "/var/tmp//" becomes "/var/tmp", and a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

int codegen_run_wait(const std::vector<std::string> &argv, int *exit_code, bool quiet, int limit_ms)
{
    psx::ProcessStart how;
    if (quiet)
        how.out = how.err = psx::kProcessNull;
    const pid_t pid = psx::process_start(argv, how);
    if (pid < 0)
        return 0;
    int code = 1;
    // When the wait fails, whatever it left in code is replaced by 1. The return value is still 1,
    // because the child did start.
    if (!psx::process_wait(pid, limit_ms, &code))
        code = 1;
    if (exit_code)
        *exit_code = code;
    return 1;
}

int codegen_capture_first_line(const std::vector<std::string> &argv, char *out, size_t size, int limit_ms)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    int fds[2];
    // O_CLOEXEC keeps both ends out of other children started meanwhile; one that inherited the
    // write end would delay the end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    psx::ProcessStart how;
    how.out = fds[1];
    // The parent closes its own write end right after the start: while that stayed open, read
    // could not report the end of the child's output.
    const pid_t pid = psx::process_start(argv, how);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    auto left_ms = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Never below 1: a limit of 0 would let the final wait run without limit, and a negative
        // one would make poll wait for ever.
        return static_cast<int>(std::max<long long>(left.count(), 1));
    };
    std::string line;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A timeout and an interrupted call both come back here, and the loop condition then
        // decides whether time is left.
        if (::poll(&p, 1, left_ms()) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        // 0 is the end of the output; a last line without a newline has been gathered by then and
        // is kept.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        // With size 4, the output "ab\r\ncd" gives "ab" and "abcdef" gives "abc": surplus
        // characters are read and dropped.
        for (ssize_t i = 0; i < n && !ended; ++i) {
            if (chunk[i] == '\n')
                ended = true;
            else if (chunk[i] != '\r' && line.size() < size - 1)
                line += chunk[i];
        }
    }
    ::close(fds[0]);
    // The read end is closed before the wait, so a child that goes on writing meets a broken pipe
    // instead of blocking on a full one.
    psx::process_wait(pid, left_ms(), nullptr);
    codegen_copy(out, size, line.c_str());
    return out[0] ? 1 : 0;
}

int mkdir_p(const char *path)
{
    if (!path || !*path || std::strlen(path) >= kMkdirLimit)
        return 0;
    std::error_code ec;
    // The error code is not consulted: the test below decides, so a folder that was there already,
    // or that another process made meanwhile, is a success.
    fs::create_directories(path, ec);
    return codegen_is_folder(path) ? 1 : 0;
}

int resolve_toolchain_bin_under(const char *folder, char *out, size_t size)
{
    if (!codegen_is_folder(folder))
        return 0;
    char bin[1400];
    if (codegen_join(bin, folder, "bin") && holds_cmake(bin)) {
        codegen_copy(out, size, bin);
        return 1;
    }
    std::vector<std::string> names;
    std::error_code ec;
    // The error code form ends the loop on a read error instead of throwing, and the names
    // gathered so far are still tried.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || codegen_pack_is_quarantined(name.c_str()))
            continue;
        names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. Names compare by
    // bytes: "pack-10" comes before "pack-9".
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        char sub[1400];
        if (codegen_join(sub, folder, name.c_str()) && codegen_join(bin, sub, "bin") && holds_cmake(bin)) {
            codegen_copy(out, size, bin);
            return 1;
        }
    }
    return 0;
}

int resolve_toolchain_bin(char *out, size_t size)
{
    // The recorded folder is tested again, since it may have been removed after it was recorded.
    // When a test fails the search goes on below.
    if (g_codegen.cli_toolchain_bin[0] && codegen_is_folder(g_codegen.cli_toolchain_bin) &&
        holds_cmake(g_codegen.cli_toolchain_bin)) {
        codegen_copy(out, size, g_codegen.cli_toolchain_bin);
        return 1;
    }
    // A variable may name a pack's root or a folder of packs, because both levels are searched.
    for (const char *variable : kToolchainVariables)
        if (const char *dir = codegen_env(variable); dir && resolve_toolchain_bin_under(dir, out, size))
            return 1;
    if (pointer_file_bin(out, size))
        return 1;
    char project_pack[1400];
    if (g_codegen.project_root[0] && codegen_join(project_pack, g_codegen.project_root, "toolchain") &&
        resolve_toolchain_bin_under(project_pack, out, size))
        return 1;
    // Within a base the two fixed names come before the base itself, whose subfolders would be
    // taken in name order.
    for (const std::string &base : collect_toolchain_cache_bases()) {
        char candidate[1400];
        for (const char *leaf : {"latest", "offline"})
            if (codegen_join(candidate, base.c_str(), leaf) && resolve_toolchain_bin_under(candidate, out, size))
                return 1;
        if (resolve_toolchain_bin_under(base.c_str(), out, size))
            return 1;
    }
    return 0;
}

void activate_toolchain_path()
{
    // Cleared first, so that the record is empty when no pack is found. The environment is then
    // left as it was.
    g_codegen.toolchain_bin[0] = '\0';
    if (!resolve_toolchain_bin(g_codegen.toolchain_bin, sizeof g_codegen.toolchain_bin))
        return;
    char root[1400], python_root[1400], python[1400];
    // The pack's root is the parent of its bin folder: "/t/pack/bin" gives "/t/pack", and Python
    // is looked for in "/t/pack/python".
    codegen_parent(root, sizeof root, g_codegen.toolchain_bin);
    const bool has_python =
        codegen_join(python_root, root, "python") && python_exe_under_py_root(python_root, python, sizeof python);
    // With Python at "/t/pack/python/bin/python3", PATH begins with
    // "/t/pack/python/bin:/t/pack/bin".
    std::string first = g_codegen.toolchain_bin;
    if (has_python) {
        char python_folder[1400];
        codegen_parent(python_folder, sizeof python_folder, python);
        first = std::string(python_folder) + ":" + first;
    }
    // PATH gets the pack at its head on each call, even when it is listed already, because the
    // position decides which tool is found.
    prepend_list("PATH", first, false);
    if (has_python)
        ::setenv("QUENLET_PYTHON", python, 1);
    ::setenv("QUENLET_TOOLCHAIN_DIR", root, 1);
    ::setenv("ZLIB_ROOT", root, 1);
    prepend_list("CMAKE_PREFIX_PATH", root, true);
}

int python_exe_under_py_root(const char *folder, char *out, size_t size)
{
    if (!codegen_is_folder(folder))
        return 0;
    for (const char *name : {"python", "python3", "bin/python3", "bin/python"}) {
        char path[1400];
        if (codegen_join(path, folder, name) && codegen_is_file(path)) {
            codegen_copy(out, size, path);
            return 1;
        }
    }
    return 0;
}

int find_python()
{
    // activate_toolchain_path sets QUENLET_PYTHON for a pack with Python, so after such an
    // activation the first variable answers.
    for (const char *variable : {"QUENLET_PYTHON", "PYTHON"}) {
        const char *value = codegen_env(variable);
        if (python_usable(value)) {
            codegen_copy(g_codegen.python, value);
            return 1;
        }
    }
    char bin[1400], root[1400], python_root[1400], python[1400];
    if (resolve_toolchain_bin(bin, sizeof bin)) {
        codegen_parent(root, sizeof root, bin);
        if (codegen_join(python_root, root, "python") && python_exe_under_py_root(python_root, python, sizeof python)) {
            codegen_copy(g_codegen.python, python);
            return 1;
        }
    }
    // Asking for sys.executable yields the interpreter's path instead of a command name. The chain
    // stops at the first usable answer.
    if (python_reported_by({"py", "-3", "-c", kPrintExecutable}) ||
        python_reported_by({"python", "-c", kPrintExecutable}) ||
        python_reported_by({"python3", "-c", kPrintExecutable}))
        return 1;
    // As a last resort the bare name is stored, which leaves the lookup to PATH at the time of
    // use.
    for (const char *name : {"python", "python3", "py"}) {
        if (!psx::process_find_on_path(name).empty()) {
            codegen_copy(g_codegen.python, name);
            return 1;
        }
    }
    return 0;
}

int find_cmake()
{
    // CMAKE is tested as a file path, so a bare "cmake" in it is looked up in the current folder
    // and not on PATH.
    if (const char *cmake = codegen_env("CMAKE"); cmake && codegen_is_file(cmake)) {
        codegen_copy(g_codegen.cmake, cmake);
        return 1;
    }
    char bin[1400], cmake[1400];
    // A path that does not fit the 512 bytes of g_codegen.cmake is passed over, since a cut path
    // would name another file.
    if (resolve_toolchain_bin(bin, sizeof bin) && codegen_join(cmake, bin, kCmake) && codegen_is_file(cmake) &&
        std::strlen(cmake) < sizeof g_codegen.cmake) {
        codegen_copy(g_codegen.cmake, cmake);
        return 1;
    }
    if (!psx::process_find_on_path(kCmake).empty()) {
        codegen_copy(g_codegen.cmake, kCmake);
        return 1;
    }
    return 0;
}

int host_portable_cmake_ready()
{
    // find_cmake stores a bare name for a CMake found on PATH, so the test for '/' tells such an
    // answer from a file's path.
    if (!find_cmake() || !std::strchr(g_codegen.cmake, '/') || !codegen_is_file(g_codegen.cmake) ||
        !answers_version(g_codegen.cmake))
        return 0;
    // When no activation has recorded a bin folder, this fills g_codegen.toolchain_bin as a side
    // effect, without changing PATH.
    if (!g_codegen.toolchain_bin[0] && !resolve_toolchain_bin(g_codegen.toolchain_bin, sizeof g_codegen.toolchain_bin))
        return 0;
    char root[1400];
    codegen_parent(root, sizeof root, g_codegen.toolchain_bin);
    return pack_meets_min_version(root) && toolchain_bin_is_healthy(g_codegen.toolchain_bin) ? 1 : 0;
}

int toolchain_bin_is_healthy(const char *bin)
{
    ToolSet tools;
    return bin && *bin && pack_tools(bin, tools) && passes_smoke_test(tools) ? 1 : 0;
}

int system_toolchain_is_healthy()
{
    ToolSet tools;
    return system_tools(tools) && passes_smoke_test(tools) ? 1 : 0;
}
