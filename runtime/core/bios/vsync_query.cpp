// VSync-query fast path. No query site is configured yet, so no call is
// ever answered on the host.
#include "vsync_query.h"

extern "C" int psx_vsync_query_hle_try(CPUState *, uint32_t)
{
    return 0;
}
