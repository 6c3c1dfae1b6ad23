// Running a program as a child process in a folder of the test's own, with
// its standard output and error kept in files there, until it ends or until
// its output shows a given text.
#pragma once

#include "scratch_files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace test_process {

struct Outcome {
    int code = -1; // the exit code, -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args (each handed over as it is) in folder, with the
// environment's entries ("NAME=value") added. With until not empty the
// program is asked to stop (SIGTERM) once out or err shows it; a program
// still running after a minute is killed. The output goes to "out.txt" and
// "err.txt" in folder.
Outcome run(const std::filesystem::path &program, const std::vector<std::string> &args,
            const std::filesystem::path &folder, const std::vector<std::string> &environment = {},
            const std::string &until = "");

// Waits up to ten seconds for a file another process writes; false when it
// does not appear.
bool wait_for_file(const std::filesystem::path &file);

using test_files::read_text;

} // namespace test_process
