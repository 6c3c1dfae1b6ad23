// Cycle charging of interpreted code: the guest time translated code would
// charge for the same instructions, at the same points, on the same clock.
//
// Translated code charges each block's constant cost when the block begins:
// one cycle per instruction (twenty for code that runs from the BIOS ROM,
// whose instruction fetches go over its 8-bit bus), two more per load. The
// interpreter charges the same cost when it enters a block, where a block
// runs from where control arrived to the delay slot of the first branch or
// jump, or to the word before the next block start compiled code knows (a
// row of the game's dispatch table), whichever comes first. Multiply/divide
// and GTE timing, the LWL/LWR load-delay model and MFC0's pending load are
// the routines translated code calls too.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Guest cycles of one instruction word at pc, as a translated block counts it.
uint32_t psx_interp_insn_cost(uint32_t pc, uint32_t word);
}

// The physical window of the BIOS ROM, where every instruction costs the
// fetch of its four bytes over the ROM's 8-bit bus.
constexpr uint32_t kInterpRomLo = 0x1FC00000u, kInterpRomHi = 0x1FC80000u;
constexpr uint32_t kInterpRomInsnCycles = 20;
constexpr uint32_t kInterpLoadExtraCycles = 2;

PSX_INLINE bool psx_interp_is_load_word(uint32_t word)
{
    const uint32_t op = word >> 26;
    return (op >= 32 && op <= 38) || op == 50; // LB .. LWR, LWC2
}

PSX_INLINE uint32_t psx_interp_cost_inline(uint32_t pc, uint32_t word)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const uint32_t base = phys - kInterpRomLo < kInterpRomHi - kInterpRomLo ? kInterpRomInsnCycles : 1u;
    return base + (psx_interp_is_load_word(word) ? kInterpLoadExtraCycles : 0u);
}

// A branch or jump: the word after it (its delay slot) ends its block.
PSX_INLINE bool psx_interp_ends_block(uint32_t word)
{
    const uint32_t op = word >> 26;
    if (op >= 1 && op <= 7)
        return true;
    return op == 0 && ((word & 63) == 8 || (word & 63) == 9);
}

// The block being run: the pc of its next word (0 once its last word has
// begun) and the pc of its last word.
struct InterpBlock {
    uint32_t next;
    uint32_t last;
};

// Whether the word at pc continues the block b (which then moves on past it).
PSX_INLINE bool psx_interp_block_continues(InterpBlock &b, uint32_t pc)
{
    if (pc != b.next)
        return false;
    b.next = pc == b.last ? 0 : pc + 4;
    return true;
}

// A block entered at pc whose last word is at last.
PSX_INLINE void psx_interp_block_enter(InterpBlock &b, uint32_t pc, uint32_t last)
{
    b.last = last;
    b.next = pc == last ? 0 : pc + 4;
}
