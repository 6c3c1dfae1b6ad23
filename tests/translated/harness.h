// Runs a translated guest program on the booted bus: the test BIOS active,
// the program's PS-X EXE loaded into RAM and registered as the text image,
// and the scheduler loop driving the translated functions through the
// dispatcher until the program returns to address 0.
#pragma once

#include "guest_program.h"

#include "psx_game.h"
#include "core/time/cycles.h"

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

using test_support::ExeImage;
using test_support::read_exe;

// The instruction-shape facts a block's cost rests on.
bool insn_is_transfer(uint32_t word);
bool insn_is_break(uint32_t word);
bool insn_is_load(uint32_t word);

class TranslatedTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override;

    // The little-endian word of the image (the translated bytes) at a KSEG0
    // address.
    uint32_t image_word(uint32_t address) const;

    // The block a row starts: instruction count and loads, taken from the
    // image by the rule the generator follows (to the end of the block's
    // transfer and delay slot, a BREAK, the next dispatch row or the end of
    // the function's code range).
    void expected_block(const PsxGameDispatchEntry &row, uint32_t *count, uint32_t *loads) const;

    // Calls fn with cpu->pc = resume and stops it at its first block charge:
    // the cycles that charge asked for, or 0 when it returned without one.
    uint32_t first_charge(PsxTranslatedFn fn, uint32_t resume);
};

} // namespace translated
