// PSX_VERBOSE: developer diagnostics on standard output.
#include "verbose.h"

#include "psx_env.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Prints diagnostics only while the switch is on; both functions share this record, so its cached
// state spares parsing the environment on every call.
PsxEnvSwitch s_verbose = PSX_ENV_SWITCH("PSX_VERBOSE", PSX_ENV_SET_NOT_ZERO);
} // namespace

extern "C" int psx_verbose(void)
{
    return psx_env_switch(&s_verbose);
}

extern "C" void psx_verbose_printf(const char *format, ...)
{
    if (!psx_verbose())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}
