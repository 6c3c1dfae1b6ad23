// Precision geometry. No vertices are tracked yet, so there is nothing to
// invalidate.
#include "gte/pgxp.h"

extern "C" void pgxp_invalidate_word(uint32_t) {}
