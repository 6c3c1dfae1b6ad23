// The player's moderation list: accounts whose chat is hidden (ignored) or
// who are hidden everywhere and kept away from matchmaking (blocked), kept
// in "moderation.ini" in the folder given to the load. Entries are keyed by
// the lobby server's opaque account id, matched exactly; the label is only
// the name the player last had, for reading the file. One list per
// process, used on the launcher's main thread only.
#pragma once

#include <cstddef>

enum { KESTAL_MODERATION_MAX = 512, KESTAL_MODERATION_ACCOUNT = 40, KESTAL_MODERATION_LABEL = 64 };

// Resets the list, remembers "<folder>/moderation.ini" (folder null or
// empty: ".") and reads the file when there is one.
void kestal_moderation_load(const char *folder);
// 0 when the whole file was replaced; -1 before any load or when it could
// not be written (the list in memory keeps its changes).
int kestal_moderation_save(void);
// The account's state: 0 none, 1 ignored, 2 blocked (0 for null or empty).
int kestal_moderation_level(const char *account);
// 1 when the account has any state (a blocked account is ignored too).
int kestal_moderation_is_ignored(const char *account);
int kestal_moderation_is_blocked(const char *account);
// Adds, changes (state 1 or 2) or removes (state 0) the account's entry
// and saves the file. A label keeps the old one when null or empty; its
// control characters become blanks. An account holding a control
// character, "=" or ";" is refused (it could not be read back as one
// entry); a 513th account is refused unsaved.
void kestal_moderation_set(const char *account, const char *label, int state);
int kestal_moderation_count(void);
// 1 and the entry's copies (each output may be null; a size of 0 skips
// it); 0 for an index outside the list.
int kestal_moderation_get(int index, char *account, size_t account_size, char *label, size_t label_size,
                          int *state);
// The length of the ";"-separated list of every blocked account; out (when
// given) holds the ids that fitted before the first that did not.
int kestal_moderation_blocked_list(char *out, size_t size);
// Back to the state before any load (an empty list, saving refused), for
// tests.
void kestal_moderation_forget(void);
