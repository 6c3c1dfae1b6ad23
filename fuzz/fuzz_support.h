// What the fuzz harnesses share: a scratch folder of the process for the
// readers that take a file, a console brought up the way a test machine is
// (2 MiB of RAM, every device at power-on, wired as start-up wires it), and
// the check that stops a run when a property of a reader does not hold.
//
// A harness defines LLVMFuzzerTestOneInput, entering through the function
// the program calls. It is linked either with libFuzzer (clang, the
// VELMORANT_FUZZ build) or with replay_main.cpp, which feeds it every file
// of its seed corpus and saved reproducers as part of the normal tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// The process's scratch folder (in /dev/shm when there is one), made on
// first use and removed at exit; from then on it is also the program's
// folder, so nothing a harness runs writes beside it.
const std::filesystem::path &scratch();
// Writes the input to `name` in the scratch folder, making the folders the
// name holds; returns its path.
std::filesystem::path write_input(const uint8_t *data, size_t size, const std::string &name);
// The input as text.
std::string text_of(const uint8_t *data, size_t size);

// Memory with a zero BIOS image and 2 MiB of RAM, guest time, the root
// counters, interrupts and every device at power-on; the console wired
// once. Quiet: nothing of the bring-up is printed.
void console_power_on();
// The same console for a harness whose inputs write only RAM and the
// scratchpad: powered on at the first call, later ones clear RAM and the
// scratchpad and put time, interrupts and the devices at power-on again,
// keeping the BIOS image they never change (reading and summing it again
// would cost most of such a harness's time).
void console_restart();
// Advances guest time by `cycles` through the device service, as the CPU
// does between blocks.
void run_devices(uint64_t cycles);

// The texture-replacement session the residency harness and its seeds use:
// a numeric-PNG pack of two textures opened from the scratch folder on a
// VRAM of known words, every upload forgotten (its VRAM as at the first
// call). Returns that VRAM; uploads of both textures are made by
// hd_residency_upload_both.
std::vector<uint16_t> &hd_residency_session();
void hd_residency_upload_both();

// Ends the run with a message when a property does not hold: libFuzzer
// keeps the input as a crash, the replay reports the file.
[[noreturn]] void violated(const char *what, const char *file, int line);

// Standard output and error go to /dev/null for the scope (readers report
// what they refuse there, stores what they wrote; a fuzz run would print
// millions of lines).
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    int saved_[2] = {-1, -1}; // standard output and error
};

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::violated(#condition, __FILE__, __LINE__);                                                          \
    } while (0)
