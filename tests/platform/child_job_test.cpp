// Jobs: the child's streams, folder, environment, niceness and group; the
// group killed at once, its leftovers killed when the job is closed, and
// the whole group gone when the process that started it dies; the PATH
// probes shared by the toolkit users.
#include "platform/child_job.h"
#include "platform/process.h"

#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_files::ScratchDir;

// Reads the job's output to its end.
std::string read_all(const psx::ChildJob &job)
{
    std::string out;
    char chunk[256];
    // A read of zero ends the loop, and it comes only when no process holds the write end of the
    // pipe any more. A background process that kept the pipe would therefore hold this call up,
    // even after the shell itself has ended.
    for (size_t n; (n = psx::child_job_read(job, chunk, sizeof chunk)) > 0;)
        out.append(chunk, n);
    return out;
}

// Reads the job's output up to and with the first line feed.
std::string read_line(const psx::ChildJob &job)
{
    std::string out;
    char c;
    // One byte per read, so nothing after the line feed is taken from the pipe and a later
    // read_all still gets the rest. If the output ends early, the part read so far is returned.
    while (out.find('\n') == std::string::npos && psx::child_job_read(job, &c, 1) == 1)
        out += c;
    return out;
}

// The process has ended: it is gone or a zombie nobody reaped yet.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search is
    // for the last one. In "12 (sh) Z 1" it is at index 6, and the state letter is two further on,
    // at index 8.
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// Waits (without a time goal: the bound only keeps a broken build from
// hanging) until every process has ended.
bool all_end(const std::vector<pid_t> &pids)
{
    // 2000 rounds with a pause of 5 ms give at least 10 seconds before the answer is false. Each
    // round looks at the processes afresh.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        bool all = true;
        for (pid_t p : pids)
            all = all && ended(p);
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The processes whose parent is this one.
std::set<pid_t> children()
{
    std::set<pid_t> out;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only the folders with all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string text;
        // A process may end between the listing and this read, so an unreadable entry is passed
        // over and is no error.
        if (!std::getline(stat, text) || text.rfind(')') == std::string::npos)
            continue;
        // After the last ") " come the state and then the parent's id: "12 (sh) S 7" leaves "S 7".
        // Zombies are still listed in /proc, so an unreaped child is counted as well.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        char state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid())
            out.insert(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// What one finished shell command left: its exit code, its whole output and the ids it ran under.
// When the start failed, code, pid and group are -1 and the output is empty.
struct ShellRun {
    int code;
    std::string out;
    pid_t pid, group;
};

ShellRun run_shell(const std::string &command, const psx::ChildJobStart &how = {})
{
    psx::ChildJob job;
    if (!psx::child_job_start(psx::process_shell_argv(command), how, &job))
        return {-1, "", -1, -1};
    // The ids are copied now because child_job_wait sets job.pid to -1 and child_job_close sets
    // job.group to -1.
    const pid_t pid = job.pid, group = job.group;
    // The output is drained before the wait. A child that writes more than the pipe holds stops
    // until someone reads, so waiting first could block both sides for good.
    std::string out = read_all(job);
    const int code = psx::child_job_wait(&job);
    psx::child_job_close(&job);
    return {code, out, pid, group};
}

TEST(ChildJob, TheChildRunsInItsGroupFolderAndNicenessWithItsStreamsOnOnePipe)
{
    ScratchDir dir;
    fs::create_directories(dir / "work");
    const std::string folder = (dir / "work").string();
    psx::ChildJobStart how;
    how.folder = folder.c_str();
    how.nice = psx::kChildJobBelowNormal;
    // The shell reads its own stat line for its group, and the word split works because the name
    // "(sh)" holds no space. wc -c counts what standard input holds, and nice without arguments
    // prints the niceness in force.
    const ShellRun r = run_shell("read -r pid comm state ppid pgrp rest < /proc/$$/stat; echo $$ $pgrp; pwd -P; "
                            "echo to-error >&2; wc -c; nice; exit 3",
                            how);
    ASSERT_GT(r.pid, 0);
    EXPECT_EQ(r.code, 3);
    // The child's niceness counts from this process's own, which need not be 0, and the system
    // caps it at 19. The expected number below is built the same way.
    const int base = ::getpriority(PRIO_PROCESS, 0);
    // A group of its own is what lets child_job_kill hit the whole job without hitting this test
    // program.
    EXPECT_NE(r.group, ::getpgrp());
    // "to-error" must stand between the lines of standard output, which shows that both streams
    // share one pipe. The 0 from wc means that standard input is at its end from the start. pwd -P
    // prints the path without links, hence canonical here.
    EXPECT_EQ(r.out, std::to_string(r.pid) + " " + std::to_string(r.group) + "\n" + fs::canonical(dir / "work").string() + "\nto-error\n0\n" +
                         std::to_string(std::min(base + psx::kChildJobBelowNormal, 19)) + "\n");
}

TEST(ChildJob, TheChildGetsTheGivenEnvironmentWithTheTemporaryFolderSpelledEveryWay)
{
    ::setenv("Temp", "/elsewhere", 1);
    ::setenv("tmp", "/elsewhere", 1);
    ::setenv("VELMORANT_JOB_KEPT", "kept", 1);
    std::vector<std::string> extra = psx::process_temp_entries("/cache/tmp");
    extra.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    // The result is a copy of the environment as it is now, so the variables set above can be
    // removed again before the child starts.
    const std::vector<std::string> env = psx::process_environment_with(extra);
    ::unsetenv("Temp");
    ::unsetenv("tmp");
    ::unsetenv("VELMORANT_JOB_KEPT");

    for (size_t i = 1; i < env.size(); ++i)
        EXPECT_LE(::strcasecmp(env[i - 1].c_str(), env[i].c_str()), 0) << "sorted without regard to case";
    psx::ChildJobStart how;
    // Only a pointer is handed over, so env must stay alive until the start has returned.
    how.environment = &env;
    // grep ignores case, so a "Temp" or "tmp" entry that survived with /elsewhere would show up as
    // an extra line. LC_ALL=C makes sort go by bytes, whatever the locale of the machine.
    const ShellRun r = run_shell("env | grep -i -E '^(temp|tmp|tmpdir|velmorant_job_kept|psx_overlay_live_autocompile)=' "
                            "| LC_ALL=C sort",
                            how);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "PSX_OVERLAY_LIVE_AUTOCOMPILE=1\nTEMP=/cache/tmp\nTMP=/cache/tmp\nTMPDIR=/cache/tmp\n"
                     "VELMORANT_JOB_KEPT=kept\n");
}

TEST(ChildJob, KillEndsTheWholeGroupAtOnce)
{
    psx::ChildJob job;
    ASSERT_TRUE(psx::child_job_start(psx::process_shell_argv("sleep 600 & echo $!; sleep 600"), {}, &job));
    // read_line returns once the id is there. read_all would wait here for both sleeps, which hold
    // the pipe for 600 seconds.
    const pid_t background = static_cast<pid_t>(std::stol(read_line(job)));
    psx::child_job_kill(job);
    EXPECT_EQ(read_all(job), "") << "the output ends only when every holder of the pipe is gone";
    // A child ended by a signal is reported as 128 plus the signal's number, as shells do: 128 + 9
    // = 137 here.
    EXPECT_EQ(psx::child_job_wait(&job), 128 + SIGKILL);
    EXPECT_EQ(job.pid, -1);
    psx::child_job_close(&job);
    EXPECT_TRUE(all_end({background}));
    psx::child_job_kill(job); // an empty job: nothing happens
}

TEST(ChildJob, WhatTheChildLeftBehindDiesWhenTheJobIsClosed)
{
    psx::ChildJob job;
    // The background sleep has its output sent to /dev/null, so it does not hold the pipe. That
    // lets read_all return as soon as the shell exits, while the sleep runs on.
    ASSERT_TRUE(psx::child_job_start(psx::process_shell_argv("sleep 600 >/dev/null 2>&1 & echo $!"), {}, &job));
    const pid_t left = static_cast<pid_t>(std::stol(read_all(job)));
    // The wait covers the shell alone. Its exit code is 0 although a member of the group still
    // runs.
    EXPECT_EQ(psx::child_job_wait(&job), 0);
    EXPECT_FALSE(ended(left)) << "the leftover runs until the job is closed";
    psx::child_job_close(&job);
    EXPECT_TRUE(all_end({left}));
    EXPECT_EQ(job.output, -1);
    EXPECT_EQ(job.lifeline, -1);
    EXPECT_EQ(job.group, -1);
}

TEST(ChildJob, TheGroupDiesWithTheProcessThatStartedIt)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The job is started by a forked process, because the starter has to die by SIGKILL and that
    // must not be the test program. It sends the ids back through the pipe.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // A thread that ends does not end the job: only the process does.
        std::thread([&] {
            psx::ChildJob job;
            // exec puts the foreground sleep in the shell's place, so job.pid is that sleep's own
            // id. With the background sleep and the watchdog, three processes are to be followed.
            if (!psx::child_job_start(psx::process_shell_argv("sleep 600 >/dev/null 2>&1 & echo $!; exec sleep 600"),
                                      {}, &job))
                ::_exit(1);
            // job.group is also the id of the watchdog, which leads the group. The line feed from
            // read_line ends the record, as in "100 101 102".
            const std::string line = std::to_string(job.group) + " " + std::to_string(job.pid) + " " + read_line(job);
            if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(1);
        }).join();
        ::close(report[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char chunk[64];
    // The loop ends when every write end of the report pipe is closed. The forked process closes
    // its end after the thread is done, and a process of the job that kept a copy would hold the
    // test up here.
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(report[0]);
    ASSERT_FALSE(text.empty());
    std::istringstream fields(text);
    pid_t watchdog = 0, child = 0, background = 0;
    ASSERT_TRUE(fields >> watchdog >> child >> background) << text;
    // These checks come after the starting thread has ended and before the kill, so they show that
    // the end of a thread leaves the job alone.
    EXPECT_FALSE(ended(watchdog));
    EXPECT_FALSE(ended(child));
    EXPECT_FALSE(ended(background));

    ::kill(parent, SIGKILL);
    int status = 0;
    // The killed process is a child of this one and is reaped here. The three others are not its
    // children, so all_end only watches them through /proc and takes a zombie as ended.
    ASSERT_TRUE(test_process::wait_child(parent, "the killed parent", &status));
    EXPECT_TRUE(all_end({watchdog, child, background}));
}

// The resident kibibytes of a process, from its status file; -1 when gone.
long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // "VmRSS:" is six characters long, and atol skips the blanks after it and stops before "kB". A
    // zombie has no such line, so it gives -1 like a missing process.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The watchdog lives as long as the job: it must not keep a copy of this
// process's memory, which would grow with every page this process writes.
TEST(ChildJob, TheWatchdogHoldsNoneOfThisProcesssMemory)
{
    constexpr size_t kTouched = size_t{64} << 20;
    // Filling with 1 writes to every page, so all 64 MiB really are resident in this process when
    // the job starts.
    std::vector<char> memory(kTouched, 1);
    psx::ChildJob job;
    ASSERT_TRUE(psx::child_job_start(psx::process_shell_argv("echo started; exec sleep 600"), {}, &job));
    EXPECT_EQ(read_line(job), "started\n");
    // The figure is taken while the job runs, but checked only after the job is closed, so the
    // checks cannot leave the job running.
    const long watchdog_kib = resident_kib(job.group);
    psx::child_job_kill(job);
    psx::child_job_wait(&job);
    psx::child_job_close(&job);
    EXPECT_GT(watchdog_kib, 0);
    // 64 MiB are 65536 KiB, so the limit is 16384 KiB. A watchdog holding the touched pages would
    // be far above it, and one with only its own small needs stays below.
    EXPECT_LT(watchdog_kib, static_cast<long>(kTouched >> 10) / 4) << "resident " << watchdog_kib << " KiB";
    EXPECT_EQ(memory[kTouched / 2], 1);
}

TEST(ChildJob, AStartThatCannotHappenLeavesNothingRunning)
{
    ScratchDir dir;
    const std::string missing = (dir / "missing").string();
    // The children are noted beforehand, because the test program may have others. Only a
    // difference at the end counts.
    const std::set<pid_t> before = children();
    struct Case {
        std::vector<std::string> argv;
        const char *folder;
        int error;
    } cases[] = {
        {{}, nullptr, ENOENT},
        {{(dir / "no-such-program").string()}, nullptr, ENOENT},
        {{"velmorant-no-such-program-anywhere"}, nullptr, ENOENT},
        {{"/bin/sh", "-c", "true"}, missing.c_str(), ENOENT},
    };
    for (const Case &c : cases) {
        psx::ChildJobStart how;
        how.folder = c.folder;
        psx::ChildJob job;
        // Each case starts with a fresh job and an error of 0, so an ENOENT seen below was set by
        // this start.
        int error = 0;
        EXPECT_FALSE(psx::child_job_start(c.argv, how, &job, &error)) << c.argv.size();
        EXPECT_EQ(error, c.error) << c.argv.size();
        EXPECT_EQ(job.pid, -1);
        EXPECT_EQ(job.group, -1);
        EXPECT_EQ(job.output, -1);
        EXPECT_EQ(job.lifeline, -1);
    }
    // For child_job_run a failed start is -1, which no exit code and no 128 + signal value can be.
    EXPECT_EQ(psx::child_job_run({missing}, {}, nullptr, nullptr), -1);
    EXPECT_EQ(children(), before) << "no child left behind, running or unreaped";
}

TEST(ChildJob, RunHandsOverEveryByteAndTheExitCode)
{
    std::string out;
    // The output arrives in pieces of any size, and context carries the string they are joined in.
    auto collect = [](void *context, const char *bytes, size_t length) {
        static_cast<std::string *>(context)->append(bytes, length);
    };
    // 100000 bytes are more than a pipe commonly holds (64 KiB on Linux), so the command can end
    // only if the output is read while it runs.
    EXPECT_EQ(psx::child_job_run(psx::process_shell_argv("head -c 100000 /dev/zero | tr '\\0' x; exit 7"), {}, collect,
                                 &out),
              7);
    EXPECT_EQ(out, std::string(100000, 'x'));
    // The shell ends itself with signal 15, which gives 143. Without a collecting function the
    // output is just not handed over.
    EXPECT_EQ(psx::child_job_run(psx::process_shell_argv("kill -TERM $$"), {}, nullptr, nullptr), 128 + SIGTERM);
}

// A folder path of exactly length characters under base, in components a
// file system accepts.
fs::path folder_of_length(const fs::path &base, size_t length)
{
    std::string path = base.string();
    while (path.size() < length) {
        // One character goes to the slash, the rest to the name, at most 200. From a base of 20
        // characters to 479 the path grows to 221, 422 and 479. With one character missing, room
        // is 0 and only a slash is added, so the length is still exact.
        const size_t room = length - path.size() - 1;
        path += "/" + std::string(std::min<size_t>(room, 200), 'd');
    }
    fs::create_directories(path);
    return path;
}

TEST(ChildJob, TheCompilerProbeSkipsPathEntriesOf480CharactersOrMore)
{
    ScratchDir dir;
    // 479 and 480 are the two sides of the limit, with the same compiler name "gcc" on both. "tcc"
    // in a folder of allowed length shows that only certain names count.
    const struct {
        const char *compiler;
        size_t length;
        bool found;
    } cases[] = {{"gcc", 479, true}, {"cc", 479, true}, {"clang", 479, true}, {"gcc", 480, false},
                 {"tcc", 479, false}};
    for (const auto &c : cases) {
        ScratchDir sub;
        const fs::path folder = folder_of_length(sub.path(), c.length);
        ASSERT_EQ(folder.string().size(), c.length);
        test_files::write_text(folder / c.compiler, "#!/bin/sh\n");
        fs::permissions(folder / c.compiler, fs::perms::owner_all);
        // The list starts with two empty entries and a folder that does not exist. The probe has
        // to pass over them to reach the one that counts.
        const std::string list = "::" + (dir / "empty").string() + ":" + folder.string();
        EXPECT_EQ(psx::process_compiler_on_path(list.c_str()), c.found) << c.compiler << " " << c.length;
        fs::permissions(folder / c.compiler, fs::perms::owner_read);
        EXPECT_FALSE(psx::process_compiler_on_path(list.c_str())) << "not executable";
    }
    EXPECT_FALSE(psx::process_compiler_on_path(nullptr));
    EXPECT_FALSE(psx::process_compiler_on_path(""));
}

TEST(ChildJob, AProgramNameResolvesThroughThePathOrAsAFile)
{
    ScratchDir dir;
    test_files::write_text(dir / "tool", "#!/bin/sh\n");
    test_files::write_text(dir / "plain", "text\n");
    fs::permissions(dir / "tool", fs::perms::owner_all);
    EXPECT_EQ(psx::process_resolve_program("sh"), psx::process_find_on_path("sh"));
    // The comparison above would also hold if both calls found nothing, so this line rules that
    // out.
    EXPECT_FALSE(psx::process_resolve_program("sh").empty());
    // A name with a slash is taken as a file and not looked up in the PATH. It comes back
    // unchanged if it can be executed, otherwise the result is empty, as for "plain" and "absent".
    EXPECT_EQ(psx::process_resolve_program((dir / "tool").string()), (dir / "tool").string());
    EXPECT_EQ(psx::process_resolve_program((dir / "plain").string()), "");
    EXPECT_EQ(psx::process_resolve_program((dir / "absent").string()), "");
    EXPECT_EQ(psx::process_resolve_program("velmorant-no-such-program-anywhere"), "");
    EXPECT_EQ(psx::process_resolve_program(""), "");
}

} // namespace
