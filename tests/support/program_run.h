// Running a program as a child process in a folder of the test's own, with
// its standard output and error kept in files there, until it ends or until
// its output shows a given text.
#pragma once

#include "scratch_files.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_process {

struct Outcome {
    int code = -1; // the exit code, -1 when it did not exit normally
    std::string out;
    std::string err;
    int signal = 0; // the signal that ended it, 0 when it exited
};

// Runs program with args (each handed over as it is) in folder, with the
// environment's entries ("NAME=value") added. With until not empty the
// program is asked to stop (SIGTERM) once out or err shows it; a program
// still running after a minute is killed, failing the test. The output goes
// to "out.txt" and "err.txt" in folder.
Outcome run(const std::filesystem::path &program, const std::vector<std::string> &args,
            const std::filesystem::path &folder, const std::vector<std::string> &environment = {},
            const std::string &until = "");

// A program run as run() does, but in the background while the test talks
// to it; the destructor ends it when the test did not.
class Background {
public:
    Background(const std::filesystem::path &program, const std::vector<std::string> &args,
               const std::filesystem::path &folder, const std::vector<std::string> &environment = {});
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // Waits up to limit_ms for out or err to show text; false when the time
    // passes or the program ends first.
    bool wait_for(const std::string &text, int limit_ms = 60000);
    // Asks the program to stop (SIGTERM; killed when still running after
    // ten seconds) and waits for its end.
    Outcome stop();
    // Waits up to limit_ms for the program to end by itself; then as stop().
    Outcome wait_end(int limit_ms = 20000);

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Waits up to limit_ms for the child pid to end, its wait status in
// *status. A child still running then is killed (SIGKILL) and reaped, and
// the test fails saying so with what names it; false then, true when it
// ended by itself.
bool wait_child(pid_t pid, const std::string &what, int *status, int limit_ms = 60000);

// Waits up to ten seconds for a file another process writes; false when it
// does not appear.
bool wait_for_file(const std::filesystem::path &file);

using test_files::read_text;

} // namespace test_process
