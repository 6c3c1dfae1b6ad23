// A guest program (a PS-X EXE built by the guest toolchain) on the booted bus
// with the test BIOS active: its image copied into RAM, and runs from its
// entry through the scheduler loop, as start-up would enter a game, until
// the program returns to address 0. A device whose only event is the end of
// a cycle budget stops a run that does not end.
//
// How the loaded code may run (registered as translated text, or marked as
// changed code for the interpreter) is the deriving fixture's choice.
#pragma once

#include "dispatch_fixture.h"

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A PS-X EXE: header fields and the memory image.
struct ExeImage {
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t load = 0;  // KSEG0 load address
    uint32_t stack = 0; // initial $sp from the header
    std::vector<uint8_t> payload;

    uint32_t phys() const { return load & 0x1FFFFFFFu; }
    uint32_t size() const { return static_cast<uint32_t>(payload.size()); }
};

// Reads a PS-X EXE; fails the current test on a bad file.
ExeImage read_exe(const std::string &path);

class GuestProgramTest : public DispatchTest {
protected:
    // Cycles a run may take before it is stopped as runaway.
    static constexpr uint64_t kCycleBudget = 400000000;

    using ProgramFn = uint32_t (*)(uint32_t *);

    void SetUp() override;
    void TearDown() override;

    // Reads the EXE at path into exe_ and copies its image into RAM at its
    // load address (host copy: no bus side effects); false on a bad file.
    bool load_program(const std::string &path);

    // Runs the program from its entry with a0 and a1 and $ra = 0 until it
    // returns there; false when the cycle budget ran out first. The second
    // form runs another image already in RAM the same way.
    bool run(uint32_t a0, uint32_t a1 = 0);
    bool run(const ExeImage &exe, uint32_t a0, uint32_t a1 = 0);

    // Runs body(cpu) with the runaway guard armed (outside the scheduler
    // loop); false when the cycle budget ran out first.
    bool guarded(void (*body)(CPUState *cpu, uint32_t arg), uint32_t arg, uint64_t budget = 20000000);

    // Runs the test-program driver's main(which) (demo/tests/common/
    // guest_test.h) and expects its result words to equal those of the host
    // build of the same program.
    void expect_same_as_host(uint32_t which, ProgramFn host);

    // Runs the multiply-and-divide program and expects the CPU's answers to
    // INT_MIN / -1 and to division by zero in its edge words.
    void expect_division_edge_cases();

    // Registers the loaded image as the translated text: compiled code runs
    // while RAM equals it, and RAM below it and from the overlay floor up
    // always counts as changed, so the floor is raised above the image.
    // TearDown forgets the image and puts the floor and text start back.
    void keep_translated_text();

    // The software GPU at scale 1 and the DMA controller as at power-on,
    // for programs that draw; the second form puts both back at their end.
    static void start_gpu_and_dma();
    static void stop_gpu_and_dma();

    // The budget device, installed again after a test swapped devices.
    static void install_budget_device();
    // The DMA controller on the guest time line beside the budget device,
    // for programs that wait for a channel.
    static void install_dma_and_budget_devices();
    // The root counters on the guest time line beside the budget device,
    // for programs that read or wait for a timer.
    static void install_timers_and_budget_devices();
    // DMA, the root counters, the vertical blank and the SPU's sample clock
    // beside the budget device, in the console's order, for programs that
    // draw, play or wait as on the console.
    static void install_console_and_budget_devices();

    static uint32_t guest_word(uint32_t address);
    static void put_guest_word(uint32_t address, uint32_t value);

    ExeImage exe_;

private:
    bool text_kept_ = false;
    uint32_t saved_floor_ = 0;
    uint32_t saved_text_lo_ = 0;
};

} // namespace test_support
