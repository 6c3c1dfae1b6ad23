/*
 * PSX_ environment switches and tuning values.
 *
 * Each is read once on first use and cached in a static record at its point
 * of use. The parsing rule belongs to the switch:
 *   PSX_ENV_SET_NOT_ZERO   on when set, not empty and not beginning with "0"
 *   PSX_ENV_UNLESS_ZERO    on unless set to a value beginning with "0"
 *   PSX_ENV_BEGINS_WITH_1  on only when the value begins with "1"
 * Numbers take the value's leading decimal integer (optional sign).
 *
 *   static PsxEnvSwitch s_protect = PSX_ENV_SWITCH("PSX_FOO", PSX_ENV_BEGINS_WITH_1);
 *   if (psx_env_switch(&s_protect)) ...
 */
#ifndef PSX_ENV_H
#define PSX_ENV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PsxEnvRule {
    PSX_ENV_SET_NOT_ZERO = 0,
    PSX_ENV_UNLESS_ZERO = 1,
    PSX_ENV_BEGINS_WITH_1 = 2,
} PsxEnvRule;

typedef struct PsxEnvSwitch {
    const char *name;
    PsxEnvRule rule;
    int state; /* -1 unread, else 0 or 1 */
    struct PsxEnvSwitch *next;
} PsxEnvSwitch;

typedef struct PsxEnvNumber {
    const char *name;
    int64_t fallback; /* value when unset or without a leading integer */
    int64_t value;
    int read;
    struct PsxEnvNumber *next;
} PsxEnvNumber;

#define PSX_ENV_SWITCH(name, rule) {(name), (rule), -1, 0}
#define PSX_ENV_NUMBER(name, fallback) {(name), (fallback), 0, 0, 0}

/* The first read of a switch or number, and any read after
 * psx_env_forget_all: parses the variable and caches the result. */
int psx_env_switch_read(PsxEnvSwitch *sw);
int64_t psx_env_number_read(PsxEnvNumber *num);

/* Cached reads; inline, since hot paths ask on every step. */
static inline int psx_env_switch(PsxEnvSwitch *sw)
{
    const int state = __atomic_load_n(&sw->state, __ATOMIC_ACQUIRE);
    return state >= 0 ? state : psx_env_switch_read(sw);
}

static inline int64_t psx_env_number(PsxEnvNumber *num)
{
    return __atomic_load_n(&num->read, __ATOMIC_ACQUIRE) ? num->value : psx_env_number_read(num);
}

/* Uncached parsing of one variable. */
int psx_env_flag(const char *name, PsxEnvRule rule);
int psx_env_parse_int(const char *text, int64_t *out);
const char *psx_env_text(const char *name); /* null when unset */

/* Forgets every cached value so the next reads see the environment again
 * (tests and tools that change the environment at run time). */
void psx_env_forget_all(void);

#ifdef __cplusplus
}
#endif

#endif /* PSX_ENV_H */
