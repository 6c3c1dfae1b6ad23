// Option texts of the built-in plugins.
#include "builtin_options.h"

#include "mods/host_enh.h"
#include "mods/live_options.h"

#include <cstring>

BuiltinOption::BuiltinOption(const char *package, const char *feature, const char *key, size_t capacity)
{
    // The capacity is capped at the size of text_, so a caller asking for 64 gets 32.
    psx_mod_option_value(package, feature, key, text_, static_cast<unsigned>(capacity < kMax ? capacity : kMax));
}

BuiltinOption::BuiltinOption(const char *key, size_t capacity)
{
    psx_mod_current_option_value(key, text_, static_cast<int>(capacity < kMax ? capacity : kMax));
}

bool BuiltinOption::is_true() const
{
    return std::strcmp(text_, "true") == 0;
}

bool BuiltinOption::is_false() const
{
    return std::strcmp(text_, "false") == 0;
}

uint32_t BuiltinOption::positive_or(uint32_t fallback) const
{
    // The range is checked before narrowing, so a number beyond 32 bits gives the fallback instead
    // of wrapping; "0" gives it too.
    long v = 0;
    return host_enh_whole_decimal(text_, v) && v > 0 && v <= 0xFFFFFFFFL ? static_cast<uint32_t>(v) : fallback;
}

long BuiltinOption::leading_number() const
{
    long v = 0;
    // Stops growing at six digits to avoid overflow: "1234567" reads as 123456.
    for (const char *p = text_; *p >= '0' && *p <= '9' && v < 100000; ++p)
        v = v * 10 + (*p - '0');
    return v;
}
