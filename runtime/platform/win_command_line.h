// Windows command lines: an argument quoted so that the system's splitter
// gives it back unchanged, and a whole line joined from an argument vector.
#pragma once

#include <cstddef>

// The quoted form of arg (null counts as empty): unchanged when it is not
// empty and holds no blank, tab, newline, vertical tab or double quote;
// otherwise in double quotes, with each run of backslashes doubled where it
// precedes a double quote (which gets one more backslash) or the closing
// quote. Writes as much as fits in cap bytes with a NUL, like snprintf,
// nothing when out is null, and returns the full length without the NUL.
size_t psx_win_cmdline_quote(const char *arg, char *out, size_t cap);

// The quoted arguments separated by single blanks, NUL-terminated, in a
// block from malloc that the caller frees; an empty line for no arguments;
// null when memory runs out.
char *psx_win_cmdline_join(int argc, char **argv);
