// Interrupt and exception delivery. Delivery itself is not in place yet;
// until it is, no handler is ever running.
#include "core/exception.h"

static int s_in_exception = 0;

extern "C" int psx_get_in_exception(void)
{
    return s_in_exception;
}
