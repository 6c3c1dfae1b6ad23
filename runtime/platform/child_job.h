// Jobs: a child process run for a task of this process (a build, a
// compile), whose whole process tree never outlives the task or this
// process.
//
// The child runs in a process group of its own, niced, in the given
// working folder with the given environment, with standard input on
// /dev/null, standard output and standard error both on one pipe that this
// process reads, no other descriptor, every signal at its default and none
// blocked; whatever it starts stays in the group unless it leaves it
// itself. The group is led by a watchdog process, a child of this one,
// which holds the read end of a lifeline pipe whose only write end is held
// here: when that end closes (child_job_close, or this process ending in
// any way, killed or replaced by exec included), the watchdog kills the
// whole group with itself. Nothing depends on which thread started the
// job.
//
// Typical use, from any thread:
//   psx::ChildJob job;
//   if (!psx::child_job_start(psx::process_shell_argv(command), how, &job)) ...
//   while ((n = psx::child_job_read(job, chunk, sizeof chunk)) > 0) ...
//   const int code = psx::child_job_wait(&job);
//   psx::child_job_close(&job);
// and child_job_kill(job) from another thread ends the group at once (the
// reader then sees the end of the output). Kill is safe to call until
// child_job_close: the watchdog keeps the group's id in use until then.
// The job's fields are plain values: copy them under a lock to kill from
// another thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace psx {

struct ChildJobStart {
    // The child's whole environment ("NAME=value"); null: this process's.
    const std::vector<std::string> *environment = nullptr;
    // The child's working folder; null or empty: this process's. A folder
    // that cannot be entered makes the start fail.
    const char *folder = nullptr;
    // Added to this process's niceness (0 keeps it).
    int nice = 0;
};

// The niceness increment of jobs that must not slow the game down.
constexpr int kChildJobBelowNormal = 5;

struct ChildJob {
    pid_t pid = -1;    // the child; -1: none (or waited for)
    pid_t group = -1;  // the job's process group (its watchdog's id); -1: none
    int output = -1;   // read end of the child's standard output and error
    int lifeline = -1; // closing it kills what is left of the group
};

// Starts argv[0] with argv (a name without '/' is looked up on PATH). True
// with *job filled; false (job left empty, nothing left running) when argv
// is empty, the program or the folder cannot be used, or a pipe or process
// cannot be made; *error then holds the errno when given.
bool child_job_start(const std::vector<std::string> &argv, const ChildJobStart &how, ChildJob *job,
                     int *error = nullptr);

// Reads up to capacity bytes of the child's output (retrying on signals);
// the count, 0 at the end of the output or on a read error.
size_t child_job_read(const ChildJob &job, char *buffer, size_t capacity);

// Kills every process of the job's group at once; nothing when none runs.
void child_job_kill(const ChildJob &job);

// Waits for the child: its exit code, 128 + the signal that ended it, or -1
// when there is no child or it cannot be waited for. The job's pid is -1
// afterwards; the group's other processes are left to child_job_close.
int child_job_wait(ChildJob *job);

// Closes the output and the lifeline, so that whatever is left of the
// group is killed, and reaps the watchdog; the job is empty afterwards.
// Wait first to reap the child.
void child_job_close(ChildJob *job);

// Starts argv as a job, hands each chunk of its output to on_output,
// waits and closes: the exit code as child_job_wait gives it, or -1 when
// it could not start.
int child_job_run(const std::vector<std::string> &argv, const ChildJobStart &how,
                  void (*on_output)(void *context, const char *bytes, size_t length), void *context);

// The argument array that runs command through the system shell
// ("/bin/sh -c command"): the command text is handed over as it is.
std::vector<std::string> process_shell_argv(const std::string &command);

// This process's environment with each given "NAME=value" entry in place
// of the entries of that name, names compared without regard to case (so
// "Temp=" and "tmp=" give way to a "TEMP=" entry), sorted without regard
// to case.
std::vector<std::string> process_environment_with(const std::vector<std::string> &entries);

// The entries that point a child's temporary files at folder: TEMP, TMP
// and TMPDIR.
std::vector<std::string> process_temp_entries(const std::string &folder);

} // namespace psx
