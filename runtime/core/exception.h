// Interrupt and exception delivery into translated code.
#pragma once
#include <stdint.h>

extern "C" {
// Non-zero while a guest exception handler runs nested under delivery.
int psx_get_in_exception(void);
}
