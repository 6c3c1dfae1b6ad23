// Restarting the running program: a forked child of this test program
// relaunches itself; the relaunched program only reports what it got (its
// process id, arguments, which descriptors it inherited) and ends.
#include "platform/relaunch.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char *kReportVar = "VELMORANT_RELAUNCH_REPORT";
constexpr const char *kProbeVar = "VELMORANT_RELAUNCH_PROBE_FDS";

using test_files::read_text;

bool descriptor_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// In the relaunched program, before any test runs: writes "<pid>\n<each
// probe descriptor still open, comma-separated>\n<its /proc/self/cmdline>"
// to the report file, says so on standard output and ends.
const bool kRelaunchedReport = [] {
    const char *report = std::getenv(kReportVar);
    if (!report)
        return false;
    std::string open_fds;
    std::istringstream probes(std::getenv(kProbeVar) ? std::getenv(kProbeVar) : "");
    for (std::string fd; std::getline(probes, fd, ',');)
        if (descriptor_open(std::stoi(fd)))
            open_fds += fd + ",";
    std::ofstream(report, std::ios::binary)
        << ::getpid() << "\n" << open_fds << "\n" << read_text("/proc/self/cmdline");
    std::fputs("relaunched\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

TEST(Relaunch, RunsItselfAgainInPlaceWithItsArgumentsAndNoInheritedDescriptors)
{
    ASSERT_FALSE(kRelaunchedReport);
    test_files::ScratchDir dir;
    const fs::path report = dir / "report.txt", out = dir / "stdout.txt";
    // Output still buffered here would be written again by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Descriptors the runtime might hold: a file, a socket, a pipe.
        int sockets[2], pipe_ends[2];
        const int file = ::open("/dev/null", O_RDONLY);
        if (file < 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || ::pipe(pipe_ends) != 0)
            std::_Exit(98);
        const std::string probes = std::to_string(file) + "," + std::to_string(sockets[0]) + "," +
                                   std::to_string(sockets[1]) + "," + std::to_string(pipe_ends[1]) + ",1";
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0)
            std::_Exit(98);
        ::setenv(kReportVar, report.c_str(), 1);
        ::setenv(kProbeVar, probes.c_str(), 1);
        // Buffered output must reach the file before the program is replaced.
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        std::fputs("before the restart\n", stdout);
        char fallback0[] = "not-used";
        char *fallback[] = {fallback0, nullptr};
        psx_relaunch_self(1, fallback);
        std::_Exit(99);
    }
    int status = 0;
    ASSERT_TRUE(test_process::wait_child(child, "the relaunching child", &status));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "98: set-up failed, 99: the relaunch returned";

    const std::string text = read_text(report);
    const size_t first = text.find('\n'), second = text.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, first), std::to_string(child)) << "the same process runs the program again";
    EXPECT_EQ(text.substr(first + 1, second - first - 1), "1,") << "only standard output of the probes is inherited";
    EXPECT_EQ(text.substr(second + 1), read_text("/proc/self/cmdline")) << "the arguments the process started with";
    EXPECT_EQ(read_text(out), "before the restart\nrelaunched\n");
}

TEST(Relaunch, MarksDescriptorsAboveStandardErrorCloseOnExec)
{
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    const int std_flags[] = {::fcntl(0, F_GETFD), ::fcntl(1, F_GETFD), ::fcntl(2, F_GETFD)};
    psx_mark_descriptors_close_on_exec();
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    for (int std_fd = 0; std_fd < 3; ++std_fd)
        EXPECT_EQ(::fcntl(std_fd, F_GETFD), std_flags[std_fd]) << "standard streams stay inherited";
    ::close(fd);
}

// "Return to launcher" starts the program again with its launcher: the run's
// own arguments, without any launcher switch, then --launcher.
TEST(Relaunch, TheLauncherRelaunchAsksForTheLauncherAndKeepsTheRest)
{
    using Args = std::vector<std::string>;
    const struct {
        Args in, out;
    } cases[] = {
        {{"./velmorant", "--no-launcher", "--disc", "a.cue"}, {"./velmorant", "--disc", "a.cue", "--launcher"}},
        {{"./velmorant"}, {"./velmorant", "--launcher"}},
        {{"./velmorant", "--launcher", "--renderer", "software", "--no-launcher"},
         {"./velmorant", "--renderer", "software", "--launcher"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(psx_launcher_arguments(c.in), c.out) << (c.in.empty() ? "" : c.in.back());
}

} // namespace
