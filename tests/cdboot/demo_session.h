// The bundled demo in a session started the way the program starts: a
// scratch folder holding the open BIOS and a game.toml for the demo, and a
// child process that enters it and runs start-up's phases in order, while
// the parent waits for the child to end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace demo_session {

// Puts "bios/openbios.bin" and a "game.toml" naming the demo's program and
// disc into dir; extra_toml is appended to the file.
void prepare_folder(const std::filesystem::path &dir, const std::string &extra_toml);

// In the child: makes dir the working folder and the program's folder (the
// settings and memory cards start-up keeps beside the program land there),
// its "out.txt" and "err.txt" standard output and error; ends the child
// with code 2 when it cannot.
void enter_folder(const std::filesystem::path &dir);

// In the child: runs start-up's phases, from startup_enter to
// startup_run_guest, with args as the command line (the program's path
// first), and ends the child with 3 when the guest returned and 4 when a
// phase failed. A test ends the child itself (code 0) once it has seen what
// it waits for.
[[noreturn]] void run_startup(std::vector<std::string> args);

// Runs child in a forked process and waits for it to end, killing it after
// limit_polls polls of 10 ms; returns its wait status.
int run_in_child(const std::function<void()> &child, int limit_polls);

// Runs the current test again in a fresh process of the test program, which
// finds folder as fresh_process_folder(), with its output discarded until
// the session sends it to the folder's files; waits for it to end as
// run_in_child does. A fresh process starts from nothing the tests before
// left in this one, such as SDL's video with an OpenGL context, which a
// forked child cannot use.
int run_test_in_fresh_process(const std::filesystem::path &folder, int limit_polls);
// In a test run again by run_test_in_fresh_process, its folder; empty in the
// test program's own process.
std::filesystem::path fresh_process_folder();

} // namespace demo_session
