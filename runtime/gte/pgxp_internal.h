// What the PGXP files share among themselves: the statistics being counted,
// the trace rings being written, the shadow copy rules and the acceptance
// test of a precise half against its native coordinate.
#pragma once
#include "pgxp.h"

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

// The current shadow or null (absent, stale).
inline PGXPValue *current(PGXPValue *value) { return pgxp_value_current(value) ? value : nullptr; }
// dst becomes src validated against native, or a plain native when src is
// absent or stale.
void copy_validated(PGXPValue *dst, PGXPValue *src, uint32_t native);
// A scalar shadow current and of this native value; writing one.
bool scalar_current(const PGXPScalar *scalar, uint32_t native);
void set_scalar(PGXPScalar *scalar, double value, uint32_t native);
// The precise value of a register holding v: its scalar when current and of
// v, else a current shadow of v with both halves valid whose high half is
// v's (a 16-bit value, sign- or zero-extended) gives its low half; valid
// false (and (double)v) when neither.
double register_scalar(const PGXPScalar *scalar, const PGXPValue *shadow, uint32_t v, bool *valid);
// Drops a scalar shadow.
inline void drop(PGXPScalar *scalar)
{
    if (scalar)
        scalar->generation = 0;
}

// Step 1 of the acceptance test for one half: whether the precise value
// agrees with the native coordinate (fraction bit `near`, native half bits).
bool half_consistent(int32_t precise, int32_t native, bool near, uint32_t native_half);

} // namespace Velmorant::PGXP
