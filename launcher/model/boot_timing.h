/*
 * Boot timing marks: with PSX_LAUNCHER_BOOT_TIMING (or LQX_BOOT_TIMING) set,
 * each mark prints the milliseconds since the previous mark and since the
 * first one, so the stages of start-up and the launcher can be timed.
 */
#ifndef VELMORANT_BOOT_TIMING_H
#define VELMORANT_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "[boot-timing] +<since previous> ms  total <since first> ms  <label>"
 * on standard error when the marks are on ("?" for a null or empty label);
 * does nothing otherwise. */
void launcher_boot_timing_mark(const char *label);

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_BOOT_TIMING_H */
