// Runs a translated guest program on the booted bus: the test BIOS active,
// the program's PS-X EXE loaded into RAM and registered as the text image,
// and the scheduler loop driving the translated functions through the
// dispatcher until the program returns to address 0.
#pragma once

#include "dispatch_fixture.h"

#include "core/cycles.h"
#include "psx_game.h"

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
}

namespace translated {

// A PS-X EXE: header fields and the memory image.
struct ExeImage {
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t load = 0;  // KSEG0 load address
    uint32_t stack = 0; // initial $sp from the header
    std::vector<uint8_t> payload;
};

// Reads a PS-X EXE; fails the current test on a bad file.
ExeImage read_exe(const std::string &path);

// The instruction-shape facts a block's cost rests on.
bool insn_is_transfer(uint32_t word);
bool insn_is_break(uint32_t word);
bool insn_is_load(uint32_t word);

class TranslatedTest : public test_support::DispatchTest {
protected:
    // Cycles a run may take before it is stopped as runaway.
    static constexpr uint64_t kCycleBudget = 400000000;

    void SetUp() override;
    void TearDown() override;

    // Runs the program from its entry with a0 and a1 and $ra = 0 until it
    // returns there; false when the cycle budget ran out first.
    bool run(uint32_t a0, uint32_t a1 = 0);

    // Runs body(cpu) with the runaway guard armed (outside the scheduler
    // loop); false when the cycle budget ran out first.
    bool guarded(void (*body)(CPUState *cpu, uint32_t arg), uint32_t arg, uint64_t budget = 20000000);

    // The little-endian word of the image (the translated bytes) at a KSEG0
    // address.
    uint32_t image_word(uint32_t address) const;
    static uint32_t guest_word(uint32_t address);
    static void put_guest_word(uint32_t address, uint32_t value);

    // The block a row starts: instruction count and loads, taken from the
    // image by the rule the generator follows (to the end of the block's
    // transfer and delay slot, a BREAK, the next dispatch row or the end of
    // the function's code range).
    void expected_block(const PsxGameDispatchEntry &row, uint32_t *count, uint32_t *loads) const;

    // Calls fn with cpu->pc = resume and stops it at its first block charge:
    // the cycles that charge asked for, or 0 when it returned without one.
    uint32_t first_charge(PsxTranslatedFn fn, uint32_t resume);

    ExeImage exe_;

private:
    uint32_t saved_floor_ = 0;
    uint32_t saved_text_lo_ = 0;
};

} // namespace translated
