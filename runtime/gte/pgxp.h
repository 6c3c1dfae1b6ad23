// Precision geometry: a precise shadow of guest values for renderers.
#pragma once
#include <stdint.h>

extern "C" {

// What MVMVA computed, for the precise shadow of its results.
typedef struct PgxpMvmvaRecord {
    uint32_t mx, v, cv, shift;
    int32_t matrix[9];
    int32_t vector[3];
    int64_t translation[3]; // translation terms x 4096
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
} PgxpMvmvaRecord;

void pgxp_invalidate_word(uint32_t phys);

// GTE hooks: a screen register written by MTC2/LWC2 (12-15), a screen register
// stored by SWC2, the end of a command, a projected point (16.16, clamped),
// and an MVMVA result.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
void pgxp_gte_op_end(uint32_t funct);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy2);
void pgxp_gte_mvmva(const PgxpMvmvaRecord *record);
}
