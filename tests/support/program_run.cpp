// Child processes for the tests.
#include "program_run.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace test_process {

namespace fs = std::filesystem;

namespace {

// The wait between two looks at a child; the limits counted in polls and the loops counted in
// milliseconds both build on it.
constexpr int kPollMs = 10;
// A guard against a run that never ends, not a time check: the longest runs
// take about 20 s on a quiet machine and several times that beside other work.
constexpr int kRunLimitPolls = 18000; // three minutes
constexpr int kFileLimitPolls = 1000; // ten seconds

// Everything the child needs is made before the fork.
[[noreturn]] void exec_child(const fs::path &program, char *const *argv, const fs::path &folder,
                             const std::vector<std::string> &environment)
{
    // From here to execv the child is a copy of the test process, so failures leave through _exit,
    // which skips the parent's exit handlers and does not flush its copied stdio buffers. Because
    // the folder is changed first, out.txt and err.txt land in it, and a relative program path is
    // resolved against it.
    if (::chdir(folder.c_str()) != 0)
        _exit(127);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        _exit(127);
    // putenv keeps the pointer instead of copying the text. The strings stay alive in the child
    // until execv builds the new program's environment from them.
    for (const std::string &entry : environment)
        ::putenv(const_cast<char *>(entry.c_str()));
    ::execv(program.c_str(), argv);
    // Reached only when execv failed, so a program that could not be started shows up as exit code
    // 127.
    _exit(127);
}

// Reads both files afresh on each call. A file not yet made reads as empty, and an empty text is
// found at once.
bool shows(const fs::path &folder, const std::string &text)
{
    return read_text(folder / "out.txt").find(text) != std::string::npos ||
           read_text(folder / "err.txt").find(text) != std::string::npos;
}

// Starts program with args in folder, its output in out.txt and err.txt
// there (the last run's output removed first, so it cannot answer for this
// one).
pid_t start(const fs::path &program, const std::vector<std::string> &args, const fs::path &folder,
            const std::vector<std::string> &environment)
{
    std::error_code ec;
    fs::remove(folder / "out.txt", ec);
    fs::remove(folder / "err.txt", ec);
    // The pointers borrow from program and args, which outlive the fork; execv needs the null
    // entry at the end.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        exec_child(program, argv.data(), folder, environment);
    return pid;
}

Outcome outcome(const fs::path &folder, int status)
{
    // A child ended by SIGTERM gives code -1 and signal 15; one that returned 3 gives code 3 and
    // signal 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(folder / "out.txt"),
            read_text(folder / "err.txt"), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

} // namespace

Outcome run(const fs::path &program, const std::vector<std::string> &args, const fs::path &folder,
            const std::vector<std::string> &environment, const std::string &until)
{
    const pid_t pid = start(program, args, folder, environment);
    int status = 0;
    bool asked_to_stop = false;
    // waitpid gives 0 while the child runs; the call that ends the loop also reaps it and fills
    // status.
    for (int polls = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++polls) {
        // The flag keeps SIGTERM to one sending, though the text stays in the files. The loop then
        // goes on, since the program may take time to shut down.
        if (!until.empty() && !asked_to_stop && shows(folder, until)) {
            ::kill(pid, SIGTERM);
            asked_to_stop = true;
        }
        // Equality makes the failure and the kill happen once, at 18000 * 10 / 1000 = 180 s; later
        // rounds only wait for the killed child to be reaped.
        if (polls == kRunLimitPolls) {
            ADD_FAILURE() << program << " was still running after " << kRunLimitPolls * kPollMs / 1000
                          << " s and was killed";
            ::kill(pid, SIGKILL);
        }
        ::usleep(kPollMs * 1000);
    }
    return outcome(folder, status);
}

bool wait_child(pid_t pid, const std::string &what, int *status, int limit_ms)
{
    // With <= a limit of 0 still looks once.
    for (int waited = 0; waited <= limit_ms; waited += kPollMs) {
        const pid_t ended = ::waitpid(pid, status, WNOHANG);
        if (ended == pid)
            return true;
        // An interrupted wait is tried again at the next poll; another error, such as pid not
        // being a child of this process, would not go away by waiting.
        if (ended < 0 && errno != EINTR) {
            ADD_FAILURE() << what << " (process " << pid << ") could not be waited for: " << std::strerror(errno);
            return false;
        }
        ::usleep(kPollMs * 1000);
    }
    ADD_FAILURE() << what << " was still running after " << limit_ms / 1000.0 << " s and was killed";
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it is repeated when a signal interrupts
    // it, so that no zombie is left.
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

Background::Background(const fs::path &program, const std::vector<std::string> &args, const fs::path &folder,
                       const std::vector<std::string> &environment)
    : folder_(folder), pid_(start(program, args, folder, environment))
{
}

Background::~Background()
{
    // Once ended_ is set the child has been reaped and its number may belong to another process,
    // so it must not be signalled. A pid of -1 from a failed fork would make kill address every
    // process it may reach.
    if (ended_ || pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
}

bool Background::wait_for(const std::string &text, int limit_ms)
{
    for (int waited = 0; waited < limit_ms; waited += kPollMs) {
        if (shows(folder_, text))
            return true;
        if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        // Looks once more, because the program may have written the text between the read above
        // and its end.
        if (ended_)
            return shows(folder_, text);
        ::usleep(kPollMs * 1000);
    }
    return false;
}

Outcome Background::stop()
{
    // After an end already seen, nothing is signalled and the kept status_ is used, so stop() can
    // be called again.
    if (!ended_) {
        ::kill(pid_, SIGTERM);
        for (int polls = 0; ::waitpid(pid_, &status_, WNOHANG) == 0; ++polls) {
            if (polls == kFileLimitPolls) {
                std::fprintf(stderr, "process %d was still running %d s after it was asked to stop; killed\n",
                             static_cast<int>(pid_), kFileLimitPolls * kPollMs / 1000);
                ::kill(pid_, SIGKILL);
            }
            ::usleep(kPollMs * 1000);
        }
        ended_ = true;
    }
    return outcome(folder_, status_);
}

Outcome Background::wait_end(int limit_ms)
{
    // A program that ends in time has ended_ set here, and stop() then only collects the outcome;
    // otherwise stop() sends SIGTERM.
    for (int waited = 0; !ended_ && waited < limit_ms; waited += kPollMs) {
        if (::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        else
            ::usleep(kPollMs * 1000);
    }
    return stop();
}

bool wait_for_file(const fs::path &file)
{
    // With an error code, a failed lookup counts as not there yet instead of throwing. Only
    // existence is tested, so the writer may still be filling the file.
    std::error_code ec;
    for (int polls = 0; polls < kFileLimitPolls; ++polls) {
        if (fs::exists(file, ec))
            return true;
        ::usleep(kPollMs * 1000);
    }
    return false;
}

} // namespace test_process
