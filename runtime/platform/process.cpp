// Child processes through posix_spawn.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char **environ;

namespace psx {

namespace {

constexpr int kPollMs = 5;
constexpr size_t kPathEntryLimit = 480;

// A folder passes the X_OK test as well, so the regular-file test keeps one of that name out; stat
// follows a symbolic link to its target.
bool executable_file(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Adds the step that sets one of the child's streams; kProcessInherit adds none. The steps run in
// the child in the order added, so err = 1 copies the output that out has already redirected.
bool stream_action(posix_spawn_file_actions_t *actions, int source, int target)
{
    if (source == kProcessInherit)
        return true;
    if (source == kProcessNull)
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) == 0;
    return posix_spawn_file_actions_adddup2(actions, source, target) == 0;
}

} // namespace

std::vector<char *> process_pointers(const std::vector<std::string> &texts)
{
    std::vector<char *> out;
    for (const std::string &t : texts)
        out.push_back(const_cast<char *>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

pid_t process_start(const std::vector<std::string> &argv, const ProcessStart &how)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The closing step follows the copies: a source descriptor above 2 must still be open when it
    // is copied onto its stream.
    bool ready = stream_action(&actions, how.in, STDIN_FILENO) && stream_action(&actions, how.out, STDOUT_FILENO) &&
                 stream_action(&actions, how.err, STDERR_FILENO) &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    // The folder changes before the exec, so a relative argv[0] holding '/' is looked up from the
    // child's folder.
    if (ready && how.folder && *how.folder)
        ready = posix_spawn_file_actions_addchdir_np(&actions, how.folder) == 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A blocked or ignored signal would otherwise stay so across exec, and the child might not
    // react to SIGTERM or SIGPIPE.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    const int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (how.new_session ? POSIX_SPAWN_SETSID : 0);
    posix_spawnattr_setflags(&attr, static_cast<short>(flags));
    std::vector<char *> args = process_pointers(argv);
    std::vector<char *> env;
    if (how.environment)
        env = process_pointers(*how.environment);
    // Text still buffered here goes out first, so that it precedes the child's output on a shared
    // descriptor.
    std::fflush(nullptr);
    pid_t pid = -1;
    if (ready) {
        const int failed = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), how.environment ? env.data() : environ);
        // posix_spawnp returns the error number instead of setting errno.
        if (failed != 0) {
            pid = -1;
            errno = failed; // the caller may name the reason
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return ready ? pid : -1;
}

// A limit_ms of 0 or below blocks without limit. Otherwise the child is polled every kPollMs, so a
// limit of 12 leads to the kill at the check after about 15 ms.
bool process_wait(pid_t pid, int limit_ms, int *code)
{
    if (pid <= 0)
        return false;
    int status = 0;
    if (limit_ms > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            // The child's state is asked for before the deadline is checked, so one that ended
            // during the last sleep still counts as exited.
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (done < 0 && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                // A killed child stays a zombie until it is collected, so this wait blocks and
                // resumes after an interrupting signal.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    } else {
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                return false;
    }
    if (!WIFEXITED(status))
        return false;
    if (code)
        *code = WEXITSTATUS(status);
    return true;
}

std::string process_find_on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    if (name.empty() || name.find('/') != std::string::npos || !path)
        return {};
    const std::string list = path;
    // For "/usr/bin::/bin" the entries are "/usr/bin", "." and "/bin"; the empty one becomes ".",
    // which keeps folder[0] valid and then fails the test for '/'. After the last entry start is
    // size + 1, which ends the loop.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string folder = end > start ? list.substr(start, end - start) : std::string(".");
        const std::string candidate = folder + "/" + name;
        if (folder[0] == '/' && executable_file(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string process_resolve_program(const std::string &name)
{
    if (name.find('/') == std::string::npos)
        return process_find_on_path(name);
    return executable_file(name) ? name : std::string();
}

bool process_compiler_on_path(const char *path_list)
{
    // Unlike process_find_on_path this takes relative entries too. A trailing ':' leaves p at the
    // NUL, which ends the loop.
    for (const char *p = path_list; p && *p;) {
        const char *end = std::strchr(p, ':');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n > 0 && n < kPathEntryLimit)
            for (const char *name : {"gcc", "cc", "clang"})
                if (executable_file(std::string(p, n) + "/" + name))
                    return true;
        p = end ? end + 1 : nullptr;
    }
    return false;
}

} // namespace psx
