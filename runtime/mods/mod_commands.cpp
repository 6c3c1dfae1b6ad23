// Plugin commands and counters, and the empty override and resident-pack
// tables (see mod_commands.h).
#include "mod_commands.h"
#include "mod_hooks.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Keeps plugin commands and named counters in two fixed tables inside one shared state, and each
// function here takes that state's lock before touching them. Registering and counting search by
// name and append while a slot is free. Running a command only looks up the handler under the lock
// and calls it after release. Reset just zeroes the counts and the overflow total, so old slots
// stay in memory but are no longer reached.
struct ModCommandEntry {
    char name[kModCommandNameBytes];
    PsxModCommand handler;
};

struct ModCounter {
    const char *name;
    uint64_t count;
    uint64_t last_vblank;
};

struct ModCommandState {
    std::mutex lock; // guards every member below
    ModCommandEntry commands[kModCommandSlots];
    int command_count;
    ModCounter counters[kModCounterSlots];
    int counter_count;
    uint64_t counter_overflow;
};

ModCommandState s_mc;

} // namespace

extern "C" {

int psx_mod_register_command(const char *name, PsxModCommand handler)
{
    // A name that is too long is refused, not shortened: 63 characters and the terminator fill the
    // 64-byte slot, so the copy below never cuts a name.
    if (!name || !*name || std::strlen(name) >= kModCommandNameBytes || !handler)
        return 0;
    std::lock_guard<std::mutex> guard(s_mc.lock);
    for (int i = 0; i < s_mc.command_count; ++i) {
        if (std::strcmp(s_mc.commands[i].name, name) == 0) {
            s_mc.commands[i].handler = handler;
            return 1;
        }
    }
    if (s_mc.command_count == kModCommandSlots)
        return 0;
    ModCommandEntry &e = s_mc.commands[s_mc.command_count++];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.handler = handler;
    return 1;
}

int psx_mod_run_command(const char *name, const char *argument, char *reply, int size)
{
    if (!reply || size <= 0)
        return -1;
    PsxModCommand handler = nullptr;
    {
        // The lock ends with this block, before the handler runs. A handler may therefore register
        // commands or add to counters; calling it under this non-recursive mutex would deadlock.
        std::lock_guard<std::mutex> guard(s_mc.lock);
        for (int i = 0; name && i < s_mc.command_count && !handler; ++i)
            if (std::strcmp(s_mc.commands[i].name, name) == 0)
                handler = s_mc.commands[i].handler;
    }
    reply[0] = '\0';
    if (!handler)
        return -1;
    const int result = handler(argument ? argument : "", reply, static_cast<unsigned>(size));
    // Ends the reply even if the handler filled the whole buffer, at the cost of its last byte.
    reply[size - 1] = '\0';
    return result;
}

void psx_mod_counter_add(const char *name, uint32_t delta)
{
    if (!name || !*name)
        return;
    std::lock_guard<std::mutex> guard(s_mc.lock);
    for (int i = 0; i < s_mc.counter_count; ++i) {
        ModCounter &c = s_mc.counters[i];
        // Equal pointers settle the usual repeated call cheaply; the text comparison joins equal
        // names stored at different addresses.
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.count += delta;
            c.last_vblank = g_mod_vblanks;
            return;
        }
    }
    if (s_mc.counter_count == kModCounterSlots) {
        s_mc.counter_overflow += delta;
        return;
    }
    s_mc.counters[s_mc.counter_count++] = {name, delta, g_mod_vblanks};
}

int psx_mod_counters_snapshot(const char **names, uint64_t *counts, uint64_t *last_frames, int max,
                              uint64_t *overflow)
{
    std::lock_guard<std::mutex> guard(s_mc.lock);
    for (int i = 0; i < s_mc.counter_count && i < max; ++i) {
        const ModCounter &c = s_mc.counters[i];
        if (names)
            names[i] = c.name;
        if (counts)
            counts[i] = c.count;
        if (last_frames)
            last_frames[i] = c.last_vblank;
    }
    if (overflow)
        *overflow = s_mc.counter_overflow;
    // The full count, even above max, so a caller can tell that its arrays were too short.
    return s_mc.counter_count;
}

void psx_mod_commands_reset(void)
{
    std::lock_guard<std::mutex> guard(s_mc.lock);
    s_mc.command_count = 0;
    s_mc.counter_count = 0;
    s_mc.counter_overflow = 0;
}
}
