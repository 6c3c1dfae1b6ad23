// Rename failures on demand: this test program's own definition of
// rename() takes the place of the C library's for everything linked into
// it, the card files' atomic writer among them. Off, it renames as usual.
#include "sio_test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

namespace {

bool s_fail;
int s_attempts;

} // namespace

namespace sio_test {

void fail_renames(bool on)
{
    s_fail = on;
    s_attempts = 0;
}

int renames_attempted()
{
    return s_attempts;
}

} // namespace sio_test

extern "C" int rename(const char *from, const char *to)
{
    ++s_attempts;
    if (s_fail) {
        errno = EIO;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
