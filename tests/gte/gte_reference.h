// A plain reference model of the GTE commands for inputs whose sums stay
// within 44 bits: each command written directly as matrix and vector
// formulas with one saturation helper, to check the runtime against.
#pragma once
#include "gte/gte.h"

#include <cstdint>

namespace gte_reference {

using Velmorant::GTE::GTEState;

// Reciprocal seed by the fixed-point Newton iteration (independent of the
// closed form the runtime uses).
int64_t newton_seed(int i);

// The perspective division h / sz3 as the hardware's reciprocal gives it.
uint32_t divide(uint32_t h, uint32_t sz3);

// The projection's extras: a horizontal ratio applied to IR1 * F and a
// scale num / den of the projection distance H.
struct Projection {
    int64_t xnum = 1, xden = 1;
    int64_t hnum = 1, hden = 1;
};

// A small deterministic generator of test inputs.
struct Rng {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    int16_t s16() { return static_cast<int16_t>(next() >> 16); }
    int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>((next() >> 8) % static_cast<uint32_t>(hi - lo + 1)); }
};

// Random registers whose sums stay within 44 bits.
GTEState random_state(Rng &r);

// Runs one command on a context, the way translated code does; FLAG read
// back from the context.
GTEState execute(const GTEState &in, uint32_t cmd);

// Expected state after one command (funct of cmd) on inputs within range.
GTEState run(const GTEState &in, uint32_t cmd, const Projection &projection = {});

} // namespace gte_reference
