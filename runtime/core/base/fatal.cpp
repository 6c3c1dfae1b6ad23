// Fatal exits: every path that must end the program comes here, so that a
// crash report can reach them all through one hook.
#include "fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
void (*s_hook)(const char *line) = nullptr;
bool s_exiting = false;
} // namespace

extern "C" {

void psx_fatal_exit(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stdout);
    std::fflush(stderr);
    // A hook that fails fatally itself must not come back here.
    if (s_hook && !s_exiting) {
        s_exiting = true;
        s_hook(line);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

void psx_fatal_set_hook(void (*hook)(const char *line))
{
    s_hook = hook;
}
}
