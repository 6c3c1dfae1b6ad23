/*
 * Developer diagnostics of start-up and the session (which BIOS and
 * renderer were chosen, where the guest starts and ends, the slice
 * counters): printed on standard output only when PSX_VERBOSE is on (set,
 * not empty and not beginning with "0"), so that a normal run prints only
 * what the player needs.
 */
#ifndef PSX_VERBOSE_H
#define PSX_VERBOSE_H

#ifdef __cplusplus
extern "C" {
#endif

int psx_verbose(void);
/* printf to standard output when psx_verbose(). */
void psx_verbose_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* PSX_VERBOSE_H */
