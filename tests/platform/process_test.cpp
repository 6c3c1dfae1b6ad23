// Child processes: argument arrays handed over as they are, exit codes,
// streams, environment, descriptors, the time limit and the PATH lookup.
#include "platform/process.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;

// Runs argv with its output in a file; the exit code (-1 when it did not
// exit by itself) and the output.
std::pair<int, std::string> run(const std::vector<std::string> &argv, const fs::path &file,
                                const std::vector<std::string> *environment = nullptr)
{
    // Truncation lets a test call this several times with the same file and read the last run's
    // output alone. Close-on-exec keeps the child from also holding the file under this second
    // number.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    psx::ProcessStart how;
    how.out = fd;
    how.environment = environment;
    const pid_t pid = psx::process_start(argv, how);
    ::close(fd);
    // Both a wait that fails and a code that was never filled in end up as -1, which no real exit
    // code can equal.
    int code = -1;
    if (!psx::process_wait(pid, 20000, &code))
        code = -1;
    // The file is read after the wait, when the child has finished writing to it.
    return {code, read_text(file)};
}

TEST(Process, ArgumentsReachTheChildAsTheyAre)
{
    ScratchDir dir;
    // printf repeats its format until the arguments run out, so five arguments give five pieces,
    // each closed by a bar. A shell in between would have expanded $HOME and the star, dropped the
    // quotes and cut the line at the semicolon.
    const auto [code, out] = run({"printf", "%s|", "two words", "$HOME", "\"quoted\"", "a;b", "*"}, dir / "out");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "two words|$HOME|\"quoted\"|a;b|*|");
}

TEST(Process, ExitCodesAndStartFailures)
{
    ScratchDir dir;
    EXPECT_EQ(run({"true"}, dir / "out").first, 0);
    EXPECT_EQ(run({"false"}, dir / "out").first, 1);
    // Cleared first, so that the ENOENT below must come from this start and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(psx::process_start({(dir / "no-such-program").string()}), -1);
    EXPECT_EQ(errno, ENOENT) << "the reason is left for the caller";
    // A program that cannot be executed has to fail in process_start itself, with -1 and errno,
    // and not later as a child's exit code.
    test_files::write_text(dir / "text", "not a program");
    EXPECT_EQ(psx::process_start({(dir / "text").string()}), -1);
    EXPECT_EQ(errno, EACCES);
    // A bare name without a slash goes through the PATH lookup, unlike the full paths above; the
    // empty array has no program name at all.
    EXPECT_EQ(psx::process_start({"velmorant-no-such-program-anywhere"}), -1);
    EXPECT_EQ(psx::process_start({}), -1);
}

TEST(Process, TheChildGetsTheGivenEnvironmentOnly)
{
    ScratchDir dir;
    // env prints one line for each variable, so comparing the whole output also rules out anything
    // added from this process's own environment.
    const std::vector<std::string> env = {"ONLY_THIS=1"};
    EXPECT_EQ(run({"/usr/bin/env"}, dir / "out", &env).second, "ONLY_THIS=1\n");
}

TEST(Process, NoDescriptorBeyondTheStandardStreamsIsInherited)
{
    ScratchDir dir;
    const int fd = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0644); // no close-on-exec
    ASSERT_GE(fd, 0);
    // dup2 never copies the close-on-exec flag, so 57 would stay open across an exec unless
    // process_start sees to it. The number is high enough not to be mistaken for the low one that
    // ls gets for reading the folder.
    ASSERT_EQ(::dup2(fd, 57), 57);
    const auto [code, out] = run({"ls", "/proc/self/fd"}, dir / "out");
    ::close(57);
    ::close(fd);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.find("57"), std::string::npos) << out;
}

TEST(Process, NullStreamsSwallowOutput)
{
    ScratchDir dir;
    psx::ProcessStart how;
    how.out = how.err = psx::kProcessNull;
    int code = -1;
    // One missing and one existing folder make ls write to both streams. The non-zero code comes
    // from the missing one.
    EXPECT_TRUE(psx::process_wait(psx::process_start({"ls", "/no/such/folder", "/"}, how), 20000, &code));
    EXPECT_NE(code, 0);
}

TEST(Process, AChildPastItsLimitIsKilledAndReaped)
{
    const pid_t pid = psx::process_start({"sleep", "30"});
    ASSERT_GT(pid, 0);
    // A marker value: after a timeout the wait must leave the caller's code as it was.
    int code = 99;
    EXPECT_FALSE(psx::process_wait(pid, 100, &code));
    EXPECT_EQ(code, 99);
    int status = 0;
    errno = 0;
    // Once a child has been reaped, waitpid no longer knows it and fails with ECHILD. WNOHANG
    // keeps the test from hanging here if the child were still running.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, TheChildStartsInTheGivenFolder)
{
    ScratchDir dir;
    fs::create_directories(dir / "there");
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // how.folder is a bare pointer, so both paths need named strings that outlive the calls using
    // them.
    const std::string there = (dir / "there").string(), missing = (dir / "missing").string();
    psx::ProcessStart how;
    how.out = fd;
    how.folder = there.c_str();
    int code = -1;
    EXPECT_TRUE(psx::process_wait(psx::process_start({"pwd", "-P"}, how), 20000, &code));
    ::close(fd);
    EXPECT_EQ(code, 0);
    // pwd -P prints the path with links resolved, hence the comparison with the canonical path;
    // the temporary folder may itself be reached through a link.
    EXPECT_EQ(read_text(dir / "out"), fs::canonical(dir / "there").string() + "\n");
    how.folder = missing.c_str();
    EXPECT_EQ(psx::process_start({"pwd"}, how), -1);
}

TEST(Process, ANewSessionLeavesThisProcessGroup)
{
    ScratchDir dir;
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    psx::ProcessStart how;
    how.out = fd;
    how.new_session = true;
    // In /proc/PID/stat the sixth field is the session id. Splitting at blanks works because the
    // second field, the command name in brackets, has none for sh; rest takes all remaining
    // fields.
    const pid_t pid = psx::process_start({"sh", "-c", "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; echo $$ $sid"}, how);
    ::close(fd);
    int code = -1;
    ASSERT_TRUE(psx::process_wait(pid, 20000, &code));
    EXPECT_EQ(code, 0);
    // The child leads its own session: its session id is its own id.
    const std::string out = read_text(dir / "out");
    // For a child 4711 the output is "4711 4711": the part before the blank must be the id
    // process_start returned, and the same id must follow the blank.
    const std::string own = std::to_string(pid);
    EXPECT_EQ(out.substr(0, out.find(' ')), own) << out;
    EXPECT_NE(out.find(' ' + own), std::string::npos) << out;
}

TEST(Process, FindOnPathTakesExecutableFilesFromAbsoluteFolders)
{
    ScratchDir dir;
    fs::create_directories(dir / "a");
    // A folder usually has its execute bits set, so a lookup that tested the permission alone
    // would accept tool-dir.
    fs::create_directories(dir / "b/tool-dir");
    test_files::write_text(dir / "a/tool", "#!/bin/sh\n");
    test_files::write_text(dir / "b/tool", "#!/bin/sh\n");
    fs::permissions(dir / "b/tool", fs::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ("relative:" + (dir / "a").string() + ":" + (dir / "b").string()).c_str(), 1);
    // The results are collected first and checked after PATH has been put back.
    const std::string tool = psx::process_find_on_path("tool");
    const std::string folder = psx::process_find_on_path("tool-dir");
    const std::string none = psx::process_find_on_path("absent");
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(tool, (dir / "b/tool").string()); // a/tool is not executable
    EXPECT_EQ(folder, "");
    EXPECT_EQ(none, "");
    EXPECT_EQ(psx::process_find_on_path("a/tool"), "");
}

} // namespace
