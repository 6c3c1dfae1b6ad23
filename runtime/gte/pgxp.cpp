// Precision geometry. No vertices are tracked yet, so there is nothing to
// invalidate and the GTE's notifications are dropped; the switches are kept
// as their setters leave them, the statistics and rings stay empty and the
// register shadows hold nothing.
#include "pgxp.h"

namespace {

constexpr uint32_t kGprShadows = 34;
constexpr uint32_t kGteShadows = 32;

struct PgxpSettings {
    int32_t enabled, cpu_mode, position_fallback, preserve_projection, culling;
    float tolerance;
};

constexpr PgxpSettings settings_power_on()
{
    PgxpSettings s{};
    s.position_fallback = 1;
    s.tolerance = 0.5f;
    return s;
}

PgxpSettings s_pgxp = settings_power_on();

template <class T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

} // namespace

extern "C" {
void pgxp_invalidate_word(uint32_t) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
void pgxp_gte_mvmva(const PgxpMvmvaRecord *) {}

// ---- Switches ----
void pgxp_settings_reset(void)
{
    s_pgxp = settings_power_on();
}

int pgxp_set_enabled(int on)
{
    s_pgxp.enabled = on != 0;
    return 0;
}

int pgxp_enabled(void) { return s_pgxp.enabled; }
void pgxp_set_cpu_mode(int on) { s_pgxp.cpu_mode = on != 0; }
int pgxp_cpu_mode(void) { return s_pgxp.cpu_mode; }
void pgxp_set_position_fallback(int on) { s_pgxp.position_fallback = on != 0; }
int pgxp_position_fallback(void) { return s_pgxp.position_fallback; }
void pgxp_set_preserve_projection(int on) { s_pgxp.preserve_projection = on != 0; }
int pgxp_preserve_projection(void) { return s_pgxp.preserve_projection; }
void pgxp_set_culling(int on) { s_pgxp.culling = on != 0; }
int pgxp_culling(void) { return s_pgxp.culling; }
void pgxp_set_tolerance(float tolerance) { s_pgxp.tolerance = tolerance; }
float pgxp_tolerance(void) { return s_pgxp.tolerance; }
int pgxp_test_suppress_depth(void) { return 0; }
int pgxp_test_active(void) { return 0; }

// ---- Statistics and rings ----
void pgxp_get_stats(PgxpStats *out)
{
    put(out, PgxpStats{});
}

uint64_t pgxp_tri_ring(const PgxpTriRecord **ring, uint32_t *capacity)
{
    put(ring, static_cast<const PgxpTriRecord *>(nullptr));
    put(capacity, kPgxpTriRingCapacity);
    return 0;
}

uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *capacity)
{
    put(ring, static_cast<const PgxpStoreRecord *>(nullptr));
    put(capacity, 0u);
    return 0;
}

uint64_t pgxp_word_miss_ring(const PgxpMissRecord **ring, uint32_t *capacity)
{
    put(ring, static_cast<const PgxpMissRecord *>(nullptr));
    put(capacity, kPgxpMissRingCapacity);
    return 0;
}

// ---- Shadow ----
int pgxp_debug_shadow(int space, uint32_t key, int32_t *live, uint32_t *value, uint32_t *flags, int32_t *x16,
                      int32_t *y16, uint16_t *z)
{
    const bool registers = (space == 1 && key < kGprShadows) || (space == 2 && key < kGteShadows);
    if (!registers)
        return 0;
    put(live, 0);
    put(value, 0u);
    put(flags, 0u);
    put(x16, 0);
    put(y16, 0);
    put(z, uint16_t{0});
    return 1;
}
}
