// Restarting the running program: exec of /proc/self/exe.
#include "relaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The arguments the process was started with, from /proc/self/cmdline
// (NUL-terminated texts one after another); empty when unreadable.
std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each NUL ends one argument, so empty ones survive: "a\0\0b\0" gives "a", "" and "b". A last
    // text without a NUL is taken to the end of the block.
    for (size_t start = 0; start < block.size();) {
        const size_t end = block.find('\0', start);
        args.push_back(block.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? block.size() : end + 1;
    }
    return args;
}

void set_close_on_exec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// For kernels without close_range's close-on-exec flag.
void mark_listed_descriptors()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    // The listing's own descriptor is closed below and needs no mark.
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." leave end at the start of the name and drop out here.
        if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != own)
            set_close_on_exec(int(fd));
    }
    ::closedir(dir);
}

// Runs /proc/self/exe with args; returns only when it could not.
void exec_self(std::vector<std::string> args)
{
    // exec_argv points into args, which is a copy of its own because execv takes writable
    // pointers.
    std::vector<char *> exec_argv;
    for (std::string &arg : args)
        exec_argv.push_back(arg.data());
    exec_argv.push_back(nullptr);
    // Marking instead of closing keeps the descriptors usable here when execv fails.
    psx_mark_descriptors_close_on_exec();
    // exec discards the stdio buffers, so unwritten text would be lost.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", exec_argv.data());
}

std::vector<std::string> arguments_or(int argc, char **argv)
{
    std::vector<std::string> args = own_arguments();
    if (args.empty() && argv)
        for (int i = 0; i < argc && argv[i]; ++i)
            args.emplace_back(argv[i]);
    return args;
}

} // namespace

std::vector<std::string> psx_launcher_arguments(const std::vector<std::string> &args)
{
    std::vector<std::string> out;
    // The first argument is the program's name and is kept whatever it says. {"game",
    // "--no-launcher", "x"} gives {"game", "x", "--launcher"}; an empty list stays empty, which
    // makes the relaunch do nothing.
    for (size_t i = 0; i < args.size(); ++i)
        if (i == 0 || (args[i] != "--no-launcher" && args[i] != "--launcher"))
            out.push_back(args[i]);
    if (!out.empty())
        out.push_back("--launcher");
    return out;
}

void psx_relaunch_self_to_launcher(int argc, char **argv)
{
    const std::vector<std::string> args = psx_launcher_arguments(arguments_or(argc, argv));
    if (!args.empty())
        exec_self(args);
}

void psx_mark_descriptors_close_on_exec()
{
    // Covers descriptors 3 up to the largest number in one call; any failure falls back to marking
    // them one by one.
    if (::close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        mark_listed_descriptors();
}

void psx_relaunch_self(int argc, char **argv)
{
    const std::vector<std::string> args = arguments_or(argc, argv);
    if (!args.empty())
        exec_self(args);
}
