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

// Expected state after one command (funct of cmd) on inputs within range.
GTEState run(const GTEState &in, uint32_t cmd);

} // namespace gte_reference
