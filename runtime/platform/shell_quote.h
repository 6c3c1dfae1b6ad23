// Text made into one word of a POSIX shell command line.
#pragma once

#include <string>

// value as one single-quoted shell word: no character of it is interpreted
// by the shell (a single quote inside is written as '\'').
std::string shell_quote(const std::string &value);
