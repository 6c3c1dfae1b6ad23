/*
 * The path the launcher names for the restart after a rebuild request: the
 * launcher remembers it when its run ends with the relaunch code, and the
 * code-generation host asks for it when start-up relaunches.
 */
#ifndef KESTAL_LAUNCHER_RELAUNCH_H
#define KESTAL_LAUNCHER_RELAUNCH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the remembered path into buf (at most size bytes with the
 * terminator); 1, or 0 for a null buf, a size of 0 or no path. */
int kestal_launcher_relaunch_exe(char *buf, size_t size);

/* Remembers path (at most 511 characters; null or empty forgets it). */
void kestal_launcher_remember_relaunch_exe(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* KESTAL_LAUNCHER_RELAUNCH_H */
