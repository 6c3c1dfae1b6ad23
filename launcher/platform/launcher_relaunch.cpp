// The remembered relaunch path.
#include "launcher_relaunch.h"

#include "lm_text.h"

namespace {

// Starts zeroed, so until a path is remembered its first byte is null and the query returns 0.
char s_relaunch_path[512];

} // namespace

extern "C" {

int kestal_launcher_relaunch_exe(char *buf, size_t size)
{
    if (!buf || size == 0 || !s_relaunch_path[0])
        return 0;
    lm_copy(buf, size, s_relaunch_path);
    return 1;
}

void kestal_launcher_remember_relaunch_exe(const char *path)
{
    lm_copy(s_relaunch_path, path);
}
}
