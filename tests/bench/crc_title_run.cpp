#include "crc_title_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {
namespace {

// The next TTY answer line ("tty: crc XXXXXXXX") of the program's standard
// error, other lines skipped; false at its end.
bool next_answer(TitleRun &title, uint32_t *answer)
{
    char line[512];
    while (std::fgets(line, sizeof line, title.tty)) {
        unsigned value = 0;
        if (std::sscanf(line, "tty: crc %8x", &value) == 1) {
            *answer = value;
            return true;
        }
    }
    return false;
}

// The program and its BIOS image staged in folder (linked where the file
// system allows, else copied), so that what the program keeps beside
// itself (its mods folder, its reports) lands there, not in the build
// folder; the staged program's path, empty on failure.
std::string stage_program(const std::string &program, const std::string &folder)
{
    namespace fs = std::filesystem;
    const fs::path from(program), to = fs::path(folder) / from.filename();
    const fs::path bios = from.parent_path() / "bios" / "openbios.bin", bios_to = fs::path(folder) / "bios" / "openbios.bin";
    std::error_code ec;
    fs::create_directories(bios_to.parent_path(), ec);
    for (const auto &[source, target] : {std::pair{from, to}, std::pair{bios, bios_to}}) {
        fs::create_hard_link(source, target, ec);
        if (ec && !fs::copy_file(source, target, ec))
            return {};
    }
    return to.string();
}

} // namespace

bool title_start(TitleRun &title, const std::string &program, const std::string &disc, const std::string &config,
                 const std::string &folder)
{
    const std::string staged = stage_program(program, folder);
    int err[2];
    if (staged.empty() || pipe(err) != 0)
        return false;
    std::vector<std::string> args = {staged, "--headless", "--no-launcher", "--disc", disc, "--game", config};
    title.pid = fork();
    if (title.pid == 0) {
        const int out = open((folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(folder.c_str()) != 0 || out < 0 || dup2(out, 1) < 0 || dup2(err[1], 2) < 0)
            _exit(127);
        close(err[0]);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(staged.c_str(), argv.data());
        _exit(127);
    }
    close(err[1]);
    if (title.pid < 0) {
        close(err[0]);
        std::fprintf(stderr, "the title program could not start\n");
        return false;
    }
    title.tty = fdopen(err[0], "r");
    uint32_t answer = 0;
    if (!title.tty || !next_answer(title, &answer)) {
        std::fprintf(stderr, "the title program gave no answer\n");
        title_stop(title);
        return false;
    }
    kill(title.pid, SIGSTOP);
    return true;
}

bool title_timed_run(TitleRun &title, double *seconds, uint32_t *answer)
{
    kill(title.pid, SIGCONT);
    uint32_t partial = 0;
    const bool ok = next_answer(title, &partial);
    const auto t0 = std::chrono::steady_clock::now();
    const bool timed = ok && next_answer(title, answer);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(title.pid, SIGSTOP);
    return timed && partial == *answer;
}

void title_stop(TitleRun &title)
{
    if (title.pid > 0) {
        kill(title.pid, SIGKILL);
        kill(title.pid, SIGCONT);
        waitpid(title.pid, nullptr, 0);
        title.pid = -1;
    }
    if (title.tty) {
        std::fclose(title.tty);
        title.tty = nullptr;
    }
}

} // namespace bench
