// Jobs: fork and exec by hand, since the child must join its group and
// set its niceness before the program starts. Between fork and exec (and
// in the watchdog) the children make system calls only.
#include "child_job.h"

#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Runs a program in a process group of its own, with its output on a pipe, and has the whole group
// killed when the job is closed or this process ends. A start makes three pipes, forks a watchdog
// that leads the group, then forks the child that joins it and execs. The report pipe carries the
// child's errno if it fails before the exec; the lifeline carries no data, and its closing is the
// watchdog's signal to kill. Callers read the output to its end, then wait, then close, since
// closing kills whatever still runs.
extern char **environ;

namespace psx {

namespace {

constexpr int kStartFailed = 127;

struct Pipe {
    int read = -1;
    int write = -1;
};

void close_fd(int *fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

void close_pipe(Pipe *p)
{
    close_fd(&p->read);
    close_fd(&p->write);
}

// A close-on-exec pipe whose ends are above the standard streams, so that
// the child's dup2 onto 0 to 2 never lands on one of them.
bool make_pipe(Pipe *p)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        if (fds[i] <= STDERR_FILENO) {
            // With standard input closed, pipe2 can hand out 0 and 3; the 0 then moves to a free
            // number from 3 up. A failed move leaves -1, and the check below closes the other end.
            const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fds[i]);
            fds[i] = moved;
        }
    p->read = fds[0];
    p->write = fds[1];
    if (p->read >= 0 && p->write >= 0)
        return true;
    close_pipe(p);
    return false;
}

// Closes every descriptor from first up except keep.
void close_all_from(int first, int keep)
{
    // With first 3 and keep 7 this closes 3 to 6, then 8 and up.
    if (keep >= first) {
        if (keep > first)
            ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0);
        first = keep + 1;
    }
    ::close_range(static_cast<unsigned>(first), ~0u, 0);
}

// Sends errno to read_report in the parent. _exit skips the exit handlers and the stdio buffers
// copied from the parent.
[[noreturn]] void fail_child(int report)
{
    const int code = errno;
    ssize_t ignored = ::write(report, &code, sizeof code);
    (void)ignored;
    ::_exit(kStartFailed);
}

void reset_signals()
{
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The watchdog, leader of the job's group: waits for the lifeline to close,
// then kills the group with itself.
[[noreturn]] void watchdog(int lifeline)
{
    ::setpgid(0, 0);
    // The inherited write end of the lifeline must go, or the read below would never see the end
    // of the pipe. The copies of the output and report write ends go too; they would keep the
    // parent's reads waiting.
    close_all_from(0, lifeline);
    reset_signals();
    ::prctl(PR_SET_NAME, "job-watchdog", 0, 0, 0);
    char byte;
    for (;;) {
        const ssize_t n = ::read(lifeline, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    ::kill(0, SIGKILL);
    ::_exit(0);
}

struct Launch {
    const char *program;
    char *const *argv;
    char *const *envp;
    const char *folder;
    int nice;
    pid_t group;
    Pipe output, report;
};

[[noreturn]] void run_child(const Launch &l)
{
    const int report = l.report.write;
    // start_watchdog has set up the group before this fork, so there is one to join.
    if (::setpgid(0, l.group) != 0)
        fail_child(report);
    // nice can return -1 as a valid niceness (a step of -1 from 0), so only errno tells a failure.
    errno = 0;
    if (l.nice != 0 && ::nice(l.nice) == -1 && errno != 0)
        fail_child(report);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(l.output.write, STDOUT_FILENO) < 0 ||
        ::dup2(l.output.write, STDERR_FILENO) < 0)
        fail_child(report);
    if (l.folder && *l.folder && ::chdir(l.folder) != 0)
        fail_child(report);
    // The report end stays open but is close-on-exec: a successful exec closes it, and the parent
    // reads the end of the pipe instead of a code.
    close_all_from(STDERR_FILENO + 1, report);
    // Ignored signals and the blocked mask would otherwise pass through the exec to the program.
    reset_signals();
    ::execve(l.program, l.argv, l.envp);
    fail_child(report);
}

// The errno the child reported before its exec, or 0 when the exec
// happened.
int read_report(int fd)
{
    int code = 0;
    ssize_t n;
    while ((n = ::read(fd, &code, sizeof code)) < 0 && errno == EINTR) {
    }
    // A reported 0 becomes EIO, so that a failed start is never taken for a good one.
    return n == static_cast<ssize_t>(sizeof code) ? (code ? code : EIO) : 0;
}

std::string name_of(const std::string &entry)
{
    return entry.substr(0, entry.find('='));
}

bool same_name(const std::string &a, const std::string &b)
{
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Forks with every signal blocked, so that no handler of this process runs
// in the child before it resets them; the child runs body and never returns.
template <typename Body> pid_t fork_quietly(Body body)
{
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0)
        body();
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return pid;
}

// Starts the group's watchdog; its id (the group's) or -1.
pid_t start_watchdog(Pipe *lifeline)
{
    const pid_t pid = fork_quietly([&] { watchdog(lifeline->read); });
    close_fd(&lifeline->read);
    if (pid > 0)
        ::setpgid(pid, pid); // whichever of the two comes first makes the group
    return pid;
}

} // namespace

bool child_job_start(const std::vector<std::string> &argv, const ChildJobStart &how, ChildJob *job, int *error)
{
    *job = ChildJob{};
    int ignored_error = 0;
    int &err = error ? *error : ignored_error;
    err = ENOENT;
    if (argv.empty() || argv[0].empty())
        return false;
    const std::string program = argv[0].find('/') == std::string::npos ? process_find_on_path(argv[0]) : argv[0];
    if (program.empty())
        return false;
    Pipe lifeline;
    Launch l{program.c_str(), nullptr, nullptr, how.folder, how.nice, -1, {}, {}};
    if (!make_pipe(&lifeline) || !make_pipe(&l.output) || !make_pipe(&l.report)) {
        err = errno;
        close_pipe(&lifeline);
        close_pipe(&l.output);
        return false;
    }
    // Stored before anything else can fail, so that child_job_close at the end releases them on
    // the failure path too.
    job->lifeline = lifeline.write;
    job->output = l.output.read;
    job->group = l.group = start_watchdog(&lifeline);
    // The pointer arrays are built before the fork because the child must not allocate memory.
    std::vector<char *> args = process_pointers(argv);
    std::vector<char *> env = how.environment ? process_pointers(*how.environment) : std::vector<char *>{};
    l.argv = args.data();
    l.envp = how.environment ? env.data() : environ;
    std::fflush(nullptr);
    const pid_t pid = l.group > 0 ? fork_quietly([&] { run_child(l); }) : -1;
    err = pid < 0 ? errno : 0;
    // While this process held these write ends, neither read_report nor child_job_read could see
    // the end of its pipe.
    close_fd(&l.output.write);
    close_fd(&l.report.write);
    if (pid > 0)
        err = read_report(l.report.read);
    close_fd(&l.report.read);
    job->pid = pid;
    if (pid > 0 && err == 0)
        return true;
    // Reaps a child that failed before its exec, then ends the watchdog. Without a child the wait
    // returns at once.
    child_job_wait(job);
    child_job_close(job);
    return false;
}

// Returns 0 at the end of the output, on a read error and for a closed job. The end comes only
// when every process that inherited the pipe has closed it, not just the child.
size_t child_job_read(const ChildJob &job, char *buffer, size_t capacity)
{
    if (job.output < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(job.output, buffer, capacity);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

void child_job_kill(const ChildJob &job)
{
    if (job.group > 0)
        ::kill(-job.group, SIGKILL);
}

int child_job_wait(ChildJob *job)
{
    // waitpid with -1 would take any child of this process, so a job without a pid stops here; a
    // second wait returns -1 too.
    if (job->pid <= 0) {
        job->pid = -1;
        return -1;
    }
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(job->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    job->pid = -1;
    if (done < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Death by SIGKILL (9) gives 137, as in a shell.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void child_job_close(ChildJob *job)
{
    close_fd(&job->output);
    // Must come before the waitpid below, which would otherwise wait for a watchdog that has no
    // reason to exit.
    close_fd(&job->lifeline);
    if (job->group > 0)
        while (::waitpid(job->group, nullptr, 0) < 0 && errno == EINTR) {
        }
    job->group = -1;
}

int child_job_run(const std::vector<std::string> &argv, const ChildJobStart &how,
                  void (*on_output)(void *context, const char *bytes, size_t length), void *context)
{
    ChildJob job;
    if (!child_job_start(argv, how, &job))
        return -1;
    char chunk[4096];
    // The output is drained before the wait, since a child blocked on a full pipe would never
    // exit.
    for (size_t n; (n = child_job_read(job, chunk, sizeof chunk)) > 0;)
        if (on_output)
            on_output(context, chunk, n);
    const int code = child_job_wait(&job);
    child_job_close(&job);
    return code;
}

std::vector<std::string> process_shell_argv(const std::string &command)
{
    return {"/bin/sh", "-c", command};
}

std::vector<std::string> process_environment_with(const std::vector<std::string> &entries)
{
    std::vector<std::string> out;
    for (char **e = environ; e && *e; ++e) {
        const std::string name = name_of(*e);
        // Names match without regard to case: an entry PATH=/b drops an inherited Path=/a.
        const bool replaced = std::any_of(entries.begin(), entries.end(),
                                          [&](const std::string &n) { return same_name(name_of(n), name); });
        if (!replaced)
            out.emplace_back(*e);
    }
    out.insert(out.end(), entries.begin(), entries.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string &a, const std::string &b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    return out;
}

std::vector<std::string> process_temp_entries(const std::string &folder)
{
    return {"TEMP=" + folder, "TMP=" + folder, "TMPDIR=" + folder};
}

} // namespace psx
