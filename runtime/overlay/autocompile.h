// Background capture and compilation of RAM code as the rest of the system
// sees it: the auto-capture state, the compiler's status and the active
// code provider. No capture trigger and no compile command are built in, so
// auto-capture stays disabled and the system compiler's provider idle: it
// is not configured and a request starts no job.
#pragma once
#include <stdint.h>

extern "C" {
// The code-provider table: a name and its configured, request (1 when a
// compile job was started), busy and poll operations.
typedef struct PsxCodeProvider {
    const char *name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll)(void);
} PsxCodeProvider;

// The active provider: always the system compiler's, "gcc".
const PsxCodeProvider *code_provider_active(void);

// Auto-capture enabled, captures triggered and the last pressure sample;
// any out may be null.
void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_pressure);
// The back-off multiplier and the futile capture cycles; any out may be null.
void overlay_autocapture_get_futility(uint32_t *backoff_mult, uint32_t *futile_skips);
// Capture active, writer state, a write job held, its failed attempts, a
// snapshot pending for the provider, provider attempts; any out may be null.
void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job_pending,
                                   uint32_t *write_job_attempts, int *provider_pending, uint32_t *provider_attempts);
uint64_t overlay_autocapture_last_insns_delta(void);
// Milliseconds since the last sample, 0 before the first.
uint64_t overlay_autocapture_ms_since_sample(void);
// "none" or the name of the gate holding capture back.
const char *overlay_autocapture_gate_name(void);
// The compiler's status as one JSON object; its length (snprintf-style).
int autocompile_status_json(char *buf, int size);
}
