// The "func_override" reply over any override table with the mod runtime's
// reading interface (the command reads the mod runtime's own).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct FuncOverrideSource {
    int (*count)(void);
    int (*get_ex)(int i, char *id, size_t len, uint32_t *addr, uint64_t *calls, uint64_t *guard_misses,
                  int32_t *guarded, int32_t *credit);
};

// {"id":N,"ok":true,"count":..,"overrides":[..]}: rows written while the
// text stays below 16,128 bytes, ending at the first index refused.
std::string func_override_reply(int id, const FuncOverrideSource &source);
