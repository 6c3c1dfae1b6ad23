// Precision geometry. No vertices are tracked yet, so there is nothing to
// invalidate and the GTE's notifications are dropped.
#include "pgxp.h"

extern "C" {
void pgxp_invalidate_word(uint32_t) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
void pgxp_gte_mvmva(const PgxpMvmvaRecord *) {}
}
