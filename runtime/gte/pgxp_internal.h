// What the PGXP files share among themselves: the value model (pgxp_inline.h),
// the statistics being counted, the trace rings being written, the full
// bitwise rule and the acceptance test of a precise half against its native
// coordinate.
#pragma once
#include "pgxp.h"
#include "pgxp_inline.h"

namespace Velmorant::PGXP {

// The live statistics record.
PgxpStats &stats();

// A word-miss record of a failed precise word load (reason 1-4).
void note_word_miss(uint32_t address, uint32_t word, const PGXPValue *record, uint8_t reason);
// A store-ring entry (when the ring exists) for a store of value at address
// by opcode from register reg; src is the source shadow, dst the result.
void note_store(uint32_t address, uint32_t value, uint8_t opcode, uint8_t reg, const PGXPValue *src,
                const PGXPValue *dst);
// Allocates the store ring on the first enable; false when it cannot be had.
bool store_ring_allocate();

// The bitwise rule (AND, OR, XOR, NOR and their immediates; ori for ORI):
// d becomes the result's shadow, carrying the operands' usable halves whose
// low 11 bits match the result's and, from an operand carrying both, its
// depth. d may be one of the operands' shadows.
void alu_bitwise_full(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori);
// The same rule for operands that are absent or whose valid halves are
// their values' own, with no other flag (integer code's, mostly): the same
// shadow, cheaper. False, with d untouched, for other operands.
bool alu_bitwise_native(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori);

// Step 1 of the acceptance test for one half: whether the precise value
// agrees with the native coordinate (fraction bit `near`, native half bits).
inline bool half_consistent(int32_t precise, int32_t native, bool near, uint32_t native_half)
{
    const int64_t d = int64_t{precise} - int64_t{native} * 65536;
    if (near)
        return d >= -0xFFFF && d <= 0x1FFFF;
    const uint32_t sign = native < 0 ? 3u : 0u;
    if (!preserve_projection() || native < -1023 || native > 1022 || ((native_half >> 11) & 3) != sign)
        return (precise >> 16) == native;
    return d >= -0x3FFFF && d <= 0x4FFFF;
}

} // namespace Velmorant::PGXP
